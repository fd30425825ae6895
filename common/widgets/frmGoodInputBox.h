#pragma once
// The small box that asks the operator for one line of text, above all other windows.
// GoodInputBox opens a fresh one for each question; the window itself can be driven directly.
//
// In place of the text box the window can offer a choice: a caller fills and shows the
// control of the mode and sets its flag before showing the window. The flags are tested in
// the order ReturnCombo, ReturnList, ReturnSortedList, ReturnMultiList, ReturnMultiListNonSel;
// with none set the text box answers. The answers: the text of a drop-down; for the list with
// check boxes the positions (from 1) of the ticked entries joined by "," (empty for none); for
// the single-choice list the position of the selected entry, which OK insists on.
#include <QDialog>
#include <QIcon>
#include <QString>

class QComboBox;
class QLabel;
class QListWidget;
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

    bool ReturnCombo = false;
    bool ReturnList = false;
    bool ReturnText = true;  // never tested: the text box answers whenever no other flag is set
    bool ReturnMultiList = false;
    bool ReturnMultiListNonSel = false;
    bool ReturnSortedList = false;
    bool ReturnSortedMultiList = false;  // has no answer of its own: the text box answers

    // The controls of the choice modes, hidden until a caller shows one.
    QComboBox* comboCombo = nullptr;       // editable
    QComboBox* comboList = nullptr;        // a fixed choice
    QComboBox* comboSortedList = nullptr;  // a fixed choice in sorted order
    QListWidget* listMulti = nullptr;      // check boxes
    QListWidget* listMultiNonSel = nullptr;
    QListWidget* listMultiSorted = nullptr;  // check boxes, sorted

    // Back to the text layout with every flag and drop-down as at load.
    void Unload();

    // True until OK is pressed; Cancel, Esc and the close box set it again.
    bool Cancelled() const { return cancelled_; }
    // The confirmed text; empty after a cancel.
    QString Answer() const { return cancelled_ ? QString() : answer_; }

    static constexpr char kSelectFirst[] = "You must select an item before clicking 'OK'";

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Ok();
    void Cancel();
    void FitLength();
    void Activated();
    // The buttons 120 twips below `above` and the window's bottom 120 below them.
    void PlaceButtonsBelow(QWidget* above);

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
