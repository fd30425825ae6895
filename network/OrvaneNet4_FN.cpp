/*
 * Creates and closes the command processor that the caller owns through a unique_ptr, and leads
 * remote macro lines to whichever processor is registered at that moment. ProcessRemoteMacro looks
 * the processor up on each call and keeps no pointer, so it simply returns false when there is
 * none.
 */
#include "network/OrvaneNet4_FN.h"

#include "platform/utility/Service.h"
#include "common/Tools4_Common.h"
#include "network/cNetworkControl.h"
#include "common/hvGeneral.h"

namespace OrvaneNet4_FN {

std::unique_ptr<cCommandProcessor> InitialiseOrvaneNetwork(qint16& showSplash,
                                                           std::function<bool()> remoteMacrosAllowed) {
    hvGeneral::DebugLog(QStringLiteral("Started InitialiseOrvaneNetwork"));
    const QString creating = QStringLiteral("Creating Command Processor");
    if (showSplash != 0 && Tools4_Common::Splash())
        Tools4_Common::Splash()->SetCurrentAction(creating);
    hvGeneral::DebugLog(creating);
    auto processor = std::make_unique<cCommandProcessor>();
    processor->SetRemoteMacrosAllowed(std::move(remoteMacrosAllowed));
    hvGeneral::DebugLog(QStringLiteral("Finish OK"));
    return processor;
}

void InstallNetworkSettings() { cNetworkControl::InstallAsDefault(); }

void TerminateOrvaneNetwork(std::unique_ptr<cCommandProcessor>& processor) {
    hvGeneral::DebugLog(QStringLiteral("Starting TerminateOrvaneNetwork"));
    if (processor) {
        hvGeneral::DebugLog(QStringLiteral("Closing Command Processor"));
        // Resetting leaves the caller's pointer null, so a second call only writes the start and
        // finish log lines.
        processor.reset();
    }
    hvGeneral::DebugLog(QStringLiteral("Finish TerminateOrvaneNetwork"));
}

bool ProcessRemoteMacro(const QString& commandReference, const QString& macroLine,
                        const QString& caller) {
    // The cast gives null both when nothing is registered and when the registered processor is of
    // another class.
    auto* processor = dynamic_cast<cCommandProcessor*>(Service<ICommandProcessor>::Registered());
    if (!processor) return false;
    // Only the exact RemoteReference takes the route that passes the caller on; with another
    // reference the caller is not used.
    const qint32 result = commandReference == cCommandProcessor::RemoteReference
                              ? processor->ProcessRemoteMacro(caller, macroLine)
                              : processor->ProcessMacro(commandReference, macroLine, true, true);
    return result == ICommandProcessor::Success;
}

}  // namespace OrvaneNet4_FN
