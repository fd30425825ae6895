#pragma once
// A small window above the others with two progress bars, the current item and the whole
// job, and a Cancel button that the caller polls between steps.
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class frmZipStatus : public QWidget {
    Q_OBJECT
public:
    explicit frmZipStatus(QWidget* owner = nullptr);

    // Percentages; below 0 counts as 0 and above 100 as 100.
    void SetMinorProgress(qint16 percent);
    void SetMajorProgress(qint16 percent);
    // The text above the item bar, set by the caller.
    void SetMinorCaption(const QString& text);

    // True once Cancel (or the close box) was pressed; the window stays open. Each window
    // starts with it false.
    bool CancelOption = false;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* lblMinor = nullptr;
    QProgressBar* prgMinor = nullptr;
    QLabel* lblMajor = nullptr;
    QProgressBar* prgMajor = nullptr;
    QPushButton* cmdCancel = nullptr;
};
