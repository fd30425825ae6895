#pragma once
// The small box that asks the operator for one line of text, above all other windows.
// GoodInputBox opens a fresh one for each question; the window itself can be driven directly.
#include <QDialog>
#include <QIcon>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class frmGoodInputBox : public QDialog {
    Q_OBJECT
public:
    explicit frmGoodInputBox(QWidget* owner = nullptr);

    // Prompt and title lose their outer blanks. A maximum length of 0 (or less) means no limit;
    // a default longer than the maximum is shown whole and may shrink but not grow. Only the
    // first character of `passwordChar` is used; empty shows what is typed.
    void Prepare(const QString& prompt, const QString& title, const QString& defaultText,
                 int maxLength, const QString& passwordChar, int backColour, const QIcon& icon);

    // True until OK is pressed; Cancel, Esc and the close box set it again.
    bool Cancelled() const { return cancelled_; }
    // The confirmed text; empty after a cancel.
    QString Answer() const { return cancelled_ ? QString() : answer_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Ok();
    void Cancel();
    void FitLength();

    QLabel* lblCaption = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    int maxLength_ = 0;
    bool cancelled_ = true;
    QString answer_;
};

// Asks for a line of text. Returns true when the operator cancelled (result empty), false
// when confirmed (result = the text). Modeless keeps the other windows usable while it
// waits. Unattended, nobody can answer: it returns true at once without showing anything.
bool GoodInputBox(const QString& prompt, const QString& title, const QString& defaultText,
                  int maxLength, QString& result, QWidget* owner = nullptr,
                  const QString& passwordChar = QString(), bool modal = true, int backColour = -1,
                  const QIcon& icon = QIcon());
