/*
 * Reports why a tool ends and prepares it to run without a screen. Refusal picks the reason, Tell
 * sends it to stderr, the debug log and the application log, and Refuse joins the two for main.
 * EchoMessages turns message boxes into stderr lines for the rest of the run.
 */
#include "tools/common/ToolStartup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "common/MessageService.h"
#include "platform/profiles/ProfileLibrary.h"
#include "common/Tools4_Common.h"
#include "common/hvGeneral.h"

namespace ToolStartup {

namespace {

QString& OwnRefusal() {
    static QString why;
    return why;
}

// The store's data folder of the program's profile: the open store's, or, once the start-up
// has let it go, the one the profile's playout settings name.
QString DataFolder() {
    // With the store gone, a temporary playout system is opened just to read the folder. An
    // invalid profile name or a failed open gives an empty string, on which WriteToAppLog gives
    // up.
    if (CartStore) return CartStore->DataFolder();
    if (!ProfileLibrary::IsValidProfileName(ProfileName)) return QString();
    PlaySysGeneral playout;
    return playout.Open(ProfileName, PlaySysGeneral::GroupCartStore) ? playout.DataFolder()
                                                                     : QString();
}

void WriteToStderr(const QString& text) {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString line = (program.isEmpty() ? QString() : program + QStringLiteral(": ")) + text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Runs of white space, line breaks included, shrink to one blank, so each message is a single
    // line for whoever reads the output.
    const QByteArray bytes = (line.simplified() + QLatin1Char('\n')).toLocal8Bit();
    std::fputs(bytes.constData(), stderr);
    std::fflush(stderr);
}

void WriteToAppLog(const Tool& tool, const QString& why) {
    // A log that is already open is used as it is; the tool's key and flags count only when it is
    // opened here.
    if (Tools4_Common::AppLogFileName().isEmpty()) {
        const QString data = DataFolder();
        if (data.isEmpty()) return;
        Tools4_Common::OpenAppLog(data + QStringLiteral("/Logs/") + QString::fromLatin1(tool.key),
                                  tool.logFlags);
    }
    Tools4_Common::WriteAppLogRecord(QString(), why);
    Tools4_Common::FlushAppLog();
}

}  // namespace

void ChooseDisplay() {
    // A variable that is set but empty counts as not set.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void SetRefusal(const QString& why) { OwnRefusal() = why; }

QString Refusal() {
    // An empty text passed to SetRefusal therefore brings the start-up's reason back.
    if (!OwnRefusal().isEmpty()) return OwnRefusal();
    const QString common = Tools4_Common::StartupRefusal();
    return common.isEmpty() ? QStringLiteral("The program could not start.") : common;
}

void Tell(const Tool& tool, const QString& why) {
    // Stderr comes first because it needs neither a profile nor a store.
    WriteToStderr(why);
    hvGeneral::DebugLog(QStringLiteral("Ended: ") + why, hvGeneral::dbmNormal, hvGeneral::hvNone);
    WriteToAppLog(tool, why);
}

int Refuse(const Tool& tool) {
    Tell(tool, Refusal());
    return kCouldNotStart;
}

void EchoMessages() {
    MessageService::SetPresenter([](const MessageService::Message& message) {
        WriteToStderr(message.text);
        const MessageService::Answer answer = MessageService::DefaultAnswer(message);
        hvGeneral::DebugLog(QStringLiteral("Message box not shown (command line): ") +
                                message.text + QStringLiteral(" - answer ") +
                                MessageService::AnswerName(answer),
                            hvGeneral::dbmNormal, hvGeneral::hvNone);
        return answer;
    });
}

}  // namespace ToolStartup
