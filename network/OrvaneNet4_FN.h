#pragma once
#include <QString>
#include <functional>
#include <memory>

#include "network/cCommandProcessor.h"

// The network side of the main program's start-up and shut-down, and the way of the split
// displays' remote-control clients to the command processor.
namespace OrvaneNet4_FN {

// Creates the program's command processor (splash text "Creating Command Processor" when
// `showSplash` is not 0), for the main window to own; it registers itself as the program's
// processor while it lives. `remoteMacrosAllowed` tells, at every line of a remote client,
// whether such lines may run (the network setting AllowRemoteMacros); without it they never
// run.
std::unique_ptr<cCommandProcessor> InitialiseOrvaneNetwork(
    qint16& showSplash, std::function<bool()> remoteMacrosAllowed = {});
// Closes the processor, if any.
void TerminateOrvaneNetwork(std::unique_ptr<cCommandProcessor>& processor);
// Makes every cSettings created from now on own the station's network settings ([Network],
// [ZPR], [Serial]), reached through INetworkControl.
void InstallNetworkSettings();

// Runs a line of a remote client as "[Remote]" (silent, the processor busy) on the registered
// processor; true exactly when it succeeded. False without a processor. `caller` tells the clients apart (their address).
bool ProcessRemoteMacro(const QString& commandReference, const QString& macroLine,
                        const QString& caller = QString());

}  // namespace OrvaneNet4_FN
