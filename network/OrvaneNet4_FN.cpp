#include "OrvaneNet4_FN.h"

#include "Tools4_Common.h"
#include "cNetworkControl.h"
#include "hvGeneral.h"

namespace OrvaneNet4_FN {

std::unique_ptr<cCommandProcessor> CommandProcessor;

bool InitialiseOrvaneNetwork(qint16& showSplash, std::function<bool()> remoteMacrosAllowed) {
    hvGeneral::DebugLog(QStringLiteral("Started InitialiseOrvaneNetwork"));
    const QString creating = QStringLiteral("Creating Command Processor");
    if (showSplash != 0 && Tools4_Common::Splash())
        Tools4_Common::Splash()->SetCurrentAction(creating);
    hvGeneral::DebugLog(creating);
    CommandProcessor = std::make_unique<cCommandProcessor>();
    CommandProcessor->SetRemoteMacrosAllowed(std::move(remoteMacrosAllowed));
    hvGeneral::DebugLog(QStringLiteral("Finish OK"));
    return true;
}

void InstallNetworkSettings() { cNetworkControl::InstallAsDefault(); }

void TerminateOrvaneNetwork() {
    hvGeneral::DebugLog(QStringLiteral("Starting TerminateOrvaneNetwork"));
    if (CommandProcessor) {
        hvGeneral::DebugLog(QStringLiteral("Closing Command Processor"));
        CommandProcessor.reset();
    }
    hvGeneral::DebugLog(QStringLiteral("Finish TerminateOrvaneNetwork"));
}

bool ProcessRemoteMacro(const QString& commandReference, const QString& macroLine,
                        const QString& caller) {
    if (!CommandProcessor) return false;
    const qint32 result = commandReference == cCommandProcessor::RemoteReference
                              ? CommandProcessor->ProcessRemoteMacro(caller, macroLine)
                              : CommandProcessor->ProcessMacro(commandReference, macroLine, true, true);
    return result == ICommandProcessor::Success;
}

}  // namespace OrvaneNet4_FN
