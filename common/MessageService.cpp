/*
 * Decides how a message is answered: by the installed presenter, by the box that asks a person, or
 * by a logged default answer. Show tries them in that order, and exceptions from the first two end
 * in a default answer. The presenter and the box are shared by all threads behind one mutex, while
 * the button table tells which answers are valid for a message.
 */
#include "common/MessageService.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>

#include "platform/utility/Attendance.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/hvGeneral.h"

namespace MessageService {

namespace {

std::mutex g_presenterMutex;
Presenter g_presenter;
Presenter g_box;

struct ButtonSet {
    Buttons buttons;
    Answer answers[3];
};

// In the order the Windows box shows them; NoAnswer fills the unused places.
constexpr ButtonSet kButtonSets[] = {
    {Buttons::OK, {OK, NoAnswer, NoAnswer}},
    {Buttons::OKCancel, {OK, Cancel, NoAnswer}},
    {Buttons::AbortRetryIgnore, {Abort, Retry, Ignore}},
    {Buttons::YesNoCancel, {Yes, No, Cancel}},
    {Buttons::YesNo, {Yes, No, NoAnswer}},
    {Buttons::RetryCancel, {Retry, Cancel, NoAnswer}},
};

const ButtonSet& SetOf(Buttons buttons) {
    for (const ButtonSet& set : kButtonSets)
        if (set.buttons == buttons) return set;
    // A value outside the table is treated as a plain OK box.
    return kButtonSets[0];
}

bool Offers(const ButtonSet& set, Answer answer) {
    // Unused places in the table hold NoAnswer, so without this test NoAnswer would pass as a
    // button of most sets.
    if (answer == NoAnswer) return false;
    for (Answer offered : set.answers)
        if (offered == answer) return true;
    return false;
}

struct AnswerEntry {
    Answer answer;
    const char* name;
};

constexpr AnswerEntry kAnswers[] = {
    {OK, "OK"},         {Cancel, "Cancel"}, {Abort, "Abort"}, {Retry, "Retry"},
    {Ignore, "Ignore"}, {Yes, "Yes"},       {No, "No"},
};

const AnswerEntry* EntryOf(Answer answer) {
    for (const AnswerEntry& entry : kAnswers)
        if (entry.answer == answer) return &entry;
    return nullptr;
}

}  // namespace

bool Unattended() { return !Attendance::Attended(); }

Answer DefaultAnswer(const Message& message) {
    const ButtonSet& set = SetOf(message.buttons);
    // With YesNo, a default of No is kept, while Cancel is not offered and becomes Yes, the first
    // button.
    return Offers(set, message.defaultAnswer) ? message.defaultAnswer : set.answers[0];
}

QString AnswerName(Answer answer) {
    const AnswerEntry* entry = EntryOf(answer);
    return entry ? QString::fromLatin1(entry->name) : QString();
}

Answer Show(const Message& message) {
    Presenter presenter, box;
    {
        // Copied under the lock but called after it is released, so a presenter may itself call
        // Show or SetPresenter without locking the mutex twice.
        std::lock_guard lock(g_presenterMutex);
        presenter = g_presenter;
        box = g_box;
    }
    try {
        // The presenter comes before the check for a person, so it also answers when unattended.
        if (presenter) return presenter(message);
        if (box && !Unattended()) {
            // A box is a window: from a worker it shows on the application's thread, and the
            // worker waits for the answer.
            QCoreApplication* application = QCoreApplication::instance();
            // A blocking call queued to the thread it comes from would wait for itself forever, so
            // on the application's thread the box is called directly.
            if (!application || QThread::currentThread() == application->thread()) return box(message);
            // Set beforehand, so the worker still gets a valid answer if the box throws.
            Answer answer = DefaultAnswer(message);
            QMetaObject::invokeMethod(
                application,
                [&] {
                    // Caught inside the call, because it runs in the application's event loop and
                    // not on the worker's stack, where the outer catch would not see it.
                    try {
                        answer = box(message);
                    } catch (...) {
                    }
                },
                Qt::BlockingQueuedConnection);
            return answer;
        }
    } catch (...) {
        // A message must never take its caller down; fall through to the logged default.
    }
    const Answer answer = DefaultAnswer(message);
    hvGeneral::DebugLog(QStringLiteral("Message box not shown (unattended): ") + message.text +
                            QStringLiteral(" - answer ") + AnswerName(answer),
                        hvGeneral::dbmNormal, hvGeneral::hvNone);
    return answer;
}

Answer Show(const QString& text, Icon icon, Buttons buttons, Answer defaultAnswer) {
    Message message;
    message.text = text;
    message.icon = icon;
    message.buttons = buttons;
    message.defaultAnswer = defaultAnswer;
    return Show(message);
}

void SetPresenter(Presenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

void SetBox(Presenter box) {
    std::lock_guard lock(g_presenterMutex);
    g_box = std::move(box);
}

bool Offers(Buttons buttons, Answer answer) { return Offers(SetOf(buttons), answer); }

QList<Answer> ButtonsOf(Buttons buttons) {
    QList<Answer> answers;
    for (Answer answer : SetOf(buttons).answers)
        if (answer != NoAnswer) answers << answer;
    return answers;
}

}  // namespace MessageService
