#pragma once
// The stored commands of the playout system's command library: the operator picks one and runs
// it through the program's command processor.
#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPushButton;

class frmCommandLibrary : public QDialog {
    Q_OBJECT
public:
    explicit frmCommandLibrary(const QString& folder, QWidget* owner = nullptr);

    QListWidget* List() const { return lstCommands; }
    // Runs the selected command; the processor's answer (-1 success), 0 without a selection or
    // a processor.
    qint32 RunSelected();

private:
    void ShowDescription();

    QString folder_;
    QListWidget* lstCommands = nullptr;
    QLabel* lblDescription = nullptr;
    QPushButton* cmdRun = nullptr;
};
