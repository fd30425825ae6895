#pragma once
// The small always-on-top window that shows the migration's current task and a progress bar.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace migration {

class frmProgress : public QDialog {
    Q_OBJECT
public:
    explicit frmProgress(QWidget* owner = nullptr);

    bool BeenCancelled = false;
    // What the Cancel button does: once, then the button is off.
    void Cancel();
    bool ShowCancel() const { return showCancel_; }
    void SetShowCancel(bool show);
    void SetBackColour(const QColor& colour);
    void SetCurrentTaskCaption(const QString& caption);
    void SetWindowCaption(const QString& caption);
    // Limited to the bar's range.
    void SetProgress(int value);
    int Progress() const;
    QString CurrentTask() const;

signals:
    void Cancelled();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLabel* lblCurrentTaskDesc;
    QLabel* lblCurrentTask;
    QProgressBar* progOverallProcess;
    QPushButton* cmdCancel;
    bool showCancel_ = false;
};

}  // namespace migration
