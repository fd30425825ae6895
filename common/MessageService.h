#pragma once
#include <QList>
#include <QString>
#include <functional>

// Every message box and question of the programs goes through here, so that a program that
// runs without a person in front of it never stops to wait for one.
//
// Unattended means any of: the environment variable ORVANE_UNATTENDED set to anything but
// "" or "0" (the test runner sets it); no widget application in the process; a display-less
// platform ("offscreen" or "minimal"); a call from a thread other than the application's.
// Then the box is not shown: its text goes to the debug log at level 5 as
//   Message box not shown (unattended): <text> - answer <OK|Cancel|Abort|Retry|Ignore|Yes|No>
// and the default answer is returned at once.
//
// Otherwise the box is shown modally with the program's title as caption (unless the caller
// gives one); while it is open the mouse pointer is the ordinary arrow, whatever the program
// had set, and it is restored afterwards.
namespace MessageService {

// The icon and button sets of the Windows message box, with its numbers.
enum class Icon { None = 0, Stop = 16, Question = 32, Warning = 48, Information = 64 };
enum class Buttons {
    OK = 0,
    OKCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5
};
enum Answer { NoAnswer = 0, OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct Message {
    QString text;
    QString caption;  // empty: the program's title
    Icon icon = Icon::None;
    Buttons buttons = Buttons::OK;
    // The answer taken by Enter, and unattended. One that is not among the buttons (NoAnswer
    // by default) stands for the first button.
    Answer defaultAnswer = NoAnswer;
};

// The button the person pressed, or the default answer when unattended. Closing the box
// without a button gives Cancel where there is one, otherwise the default.
Answer Show(const Message& message);
Answer Show(const QString& text, Icon icon, Buttons buttons = Buttons::OK,
            Answer defaultAnswer = NoAnswer);

bool Unattended();

// What a message becomes when unattended: the default answer, made valid for its buttons.
Answer DefaultAnswer(const Message& message);
// "OK", "Cancel", ... ; "" for NoAnswer.
QString AnswerName(Answer answer);

// A presenter takes the place of the box and of the unattended path (a host without widgets
// that shows messages its own way; tests that check what would be asked). An empty one
// restores the standard behaviour.
using Presenter = std::function<Answer(const Message&)>;
void SetPresenter(Presenter presenter);
// The window that asks a person when one is there; the widgets part installs the standard
// box (CommonWidgets::Install). Without one every message takes the unattended path.
void SetBox(Presenter box);
// The answers of a button set in the order the box shows them, and whether it offers one.
QList<Answer> ButtonsOf(Buttons buttons);
bool Offers(Buttons buttons, Answer answer);

}  // namespace MessageService
