/*
 * Connects the message service, which knows nothing of widgets, with a Qt message box. Install
 * hands over ShowBox as the function that shows a message and gives the platform dialogs two
 * prompts that go through the same service. ShowBox turns the message's buttons and icon into
 * Qt's, waits for the person and turns the pressed button back into an answer. The button table
 * serves both directions.
 */
#include "common/widgets/CommonWidgets.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>

#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "platform/controls/PlatformDialogs.h"

namespace CommonWidgets {

namespace {

using MessageService::Answer;
using MessageService::Icon;
using MessageService::Message;

struct ButtonEntry {
    Answer answer;
    QMessageBox::StandardButton button;
};

constexpr ButtonEntry kButtons[] = {
    {MessageService::OK, QMessageBox::Ok},         {MessageService::Cancel, QMessageBox::Cancel},
    {MessageService::Abort, QMessageBox::Abort},   {MessageService::Retry, QMessageBox::Retry},
    {MessageService::Ignore, QMessageBox::Ignore}, {MessageService::Yes, QMessageBox::Yes},
    {MessageService::No, QMessageBox::No},
};

// An answer that isn't in the table gives NoButton, which adds nothing when the buttons are
// combined.
QMessageBox::StandardButton StandardButtonOf(Answer answer) {
    for (const ButtonEntry& entry : kButtons)
        if (entry.answer == answer) return entry.button;
    return QMessageBox::NoButton;
}

QMessageBox::Icon QtIconOf(Icon icon) {
    switch (icon) {
        case Icon::Stop:
            return QMessageBox::Critical;
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Information:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

Answer ShowBox(const Message& message) {
    const QList<Answer> offered = MessageService::ButtonsOf(message.buttons);
    // The default answer is the button that Enter presses, and it also stands in for Cancel where
    // the message offers none.
    const Answer fallback = MessageService::DefaultAnswer(message);
    const bool cancels = MessageService::Offers(message.buttons, MessageService::Cancel);
    QMessageBox box;
    box.setIcon(QtIconOf(message.icon));
    box.setWindowTitle(message.caption.isEmpty() ? GeneralUtilities::App().Title : message.caption);
    box.setText(message.text);
    QMessageBox::StandardButtons buttons;
    for (Answer answer : offered) buttons |= StandardButtonOf(answer);
    box.setStandardButtons(buttons);
    box.setDefaultButton(StandardButtonOf(fallback));
    // Escape and the close box need a button to stand for: Cancel if it is offered, otherwise the
    // default. A Yes/No question with No as default thus answers No.
    box.setEscapeButton(StandardButtonOf(cancels ? MessageService::Cancel : fallback));

    // Override pointers form a stack. If one is set, such as an hourglass, an arrow goes on top
    // while the box is open. The check is kept in a variable so that exactly the arrow pushed here
    // is taken off again.
    const bool pointerSet = QGuiApplication::overrideCursor() != nullptr;
    if (pointerSet) QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const int pressed = box.exec();
    if (pointerSet) QGuiApplication::restoreOverrideCursor();

    for (Answer answer : offered)
        if (pressed == StandardButtonOf(answer)) return answer;
    // Reached when no offered button matches the result; the answer is then the same as for
    // Escape.
    return cancels ? MessageService::Cancel : fallback;
}

}  // namespace

void Install() {
    MessageService::SetBox(ShowBox);
    StandInPrompts prompts;
    // Only Yes counts as consent; No is the default, so closing the box declines.
    prompts.Ask = [](const QString& question) {
        return MessageService::Show(question, Icon::Question, MessageService::Buttons::YesNo,
                                    MessageService::No) == MessageService::Yes;
    };
    prompts.Warn = [](const QString& warning) { MessageService::Show(warning, Icon::Warning); };
    PlatformDialogs::Install(std::move(prompts));
}

}  // namespace CommonWidgets
