#pragma once
// This computer as support asks about it: the operating system's release, the kernel, the
// processors, the memory and the sound cards, read from what Linux gives every program
// (/etc/os-release, uname, /proc, ALSA's /proc/asound). The About window shows it.
#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

class frmSystemInformation : public QDialog {
    Q_OBJECT
public:
    explicit frmSystemInformation(QWidget* owner = nullptr);

    // The report, one "Name: value" line each, the sound cards listed below theirs. `root`
    // stands for "/" (tests read a folder of their own); what cannot be read says so.
    static QString Collect(const QString& root = QStringLiteral("/"));

    QPlainTextEdit* Text() const { return txtInformation; }

private:
    QPlainTextEdit* txtInformation = nullptr;
    QPushButton* cmdCopy = nullptr;
    QPushButton* cmdClose = nullptr;
};
