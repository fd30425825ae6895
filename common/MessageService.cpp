#include "MessageService.h"

#include "Attendance.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QThread>
#include <mutex>

#include "GeneralUtilities.h"
#include "hvGeneral.h"

namespace MessageService {

namespace {

std::mutex g_presenterMutex;
Presenter g_presenter;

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
    return kButtonSets[0];
}

bool Offers(const ButtonSet& set, Answer answer) {
    if (answer == NoAnswer) return false;
    for (Answer offered : set.answers)
        if (offered == answer) return true;
    return false;
}

struct AnswerEntry {
    Answer answer;
    QMessageBox::StandardButton button;
    const char* name;
};

constexpr AnswerEntry kAnswers[] = {
    {OK, QMessageBox::Ok, "OK"},
    {Cancel, QMessageBox::Cancel, "Cancel"},
    {Abort, QMessageBox::Abort, "Abort"},
    {Retry, QMessageBox::Retry, "Retry"},
    {Ignore, QMessageBox::Ignore, "Ignore"},
    {Yes, QMessageBox::Yes, "Yes"},
    {No, QMessageBox::No, "No"},
};

const AnswerEntry* EntryOf(Answer answer) {
    for (const AnswerEntry& entry : kAnswers)
        if (entry.answer == answer) return &entry;
    return nullptr;
}

QMessageBox::StandardButton StandardButtonOf(Answer answer) {
    const AnswerEntry* entry = EntryOf(answer);
    return entry ? entry->button : QMessageBox::NoButton;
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
    const ButtonSet& set = SetOf(message.buttons);
    const Answer fallback = DefaultAnswer(message);
    QMessageBox box;
    box.setIcon(QtIconOf(message.icon));
    box.setWindowTitle(message.caption.isEmpty() ? GeneralUtilities::App().Title : message.caption);
    box.setText(message.text);
    QMessageBox::StandardButtons buttons;
    for (Answer answer : set.answers)
        if (answer != NoAnswer) buttons |= StandardButtonOf(answer);
    box.setStandardButtons(buttons);
    box.setDefaultButton(StandardButtonOf(fallback));
    box.setEscapeButton(StandardButtonOf(Offers(set, Cancel) ? Cancel : fallback));

    const bool pointerSet = QGuiApplication::overrideCursor() != nullptr;
    if (pointerSet) QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    const int pressed = box.exec();
    if (pointerSet) QGuiApplication::restoreOverrideCursor();

    for (Answer answer : set.answers)
        if (answer != NoAnswer && pressed == StandardButtonOf(answer)) return answer;
    return Offers(set, Cancel) ? Cancel : fallback;
}

}  // namespace

bool Unattended() { return !Attendance::Attended(); }

Answer DefaultAnswer(const Message& message) {
    const ButtonSet& set = SetOf(message.buttons);
    return Offers(set, message.defaultAnswer) ? message.defaultAnswer : set.answers[0];
}

QString AnswerName(Answer answer) {
    const AnswerEntry* entry = EntryOf(answer);
    return entry ? QString::fromLatin1(entry->name) : QString();
}

Answer Show(const Message& message) {
    Presenter presenter;
    {
        std::lock_guard lock(g_presenterMutex);
        presenter = g_presenter;
    }
    try {
        if (presenter) return presenter(message);
        if (!Unattended()) return ShowBox(message);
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

}  // namespace MessageService
