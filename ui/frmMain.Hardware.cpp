// The main window's side of the hardware: it loads the hardware manager at start-up, unloads
// it at shut-down, and turns every changed input line into the line's action.
#include <limits>

#include "platform/utility/DateTimeUtilities.h"
#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ILinkManager.h"
#include "network/OrvaneNet4_FN.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "ui/frmHardwareManager3.h"
#include "ui/frmMain.h"
#include "common/hvGeneral.h"

namespace {

// The values of the "Miscellaneous" input action.
enum MiscInput : qint32 { miscGenerateRecLogs = 2, miscIgnoreRS232 = 3, miscTagPlayingAudio = 4 };

constexpr qint32 kPlayAdverts = 1;  // "OrvNet:Play Adverts" of action 5

// Setting the system clock needs CAP_SYS_TIME; a station without it keeps running on its own
// clock, and the engineer learns why the line did nothing.
void SetClockFromLine(qint32 offsetSeconds) {
    if (!DateTimeUtilities::SetClock(offsetSeconds))
        hvGeneral::DebugLog(QStringLiteral(
            "Hardware Set Time : the clock was not set (the program lacks the right to set it)"));
}

}  // namespace

// The manager is published through its service before the settings are read and EnsureLoaded runs.
// This window registers as the callback last, so while the hardware is still loading the callback
// service does not yet lead to ProcessHardware.
void frmMain::LoadHardware() {
    auto* manager = new frmHardwareManager3;
    hardwareManager_ = manager;
    Service<IHardwareManager3>::Set(manager);
    Hardware3_FN::ReadHardwareSettings(
        QStringLiteral("SOFTWARE\\Halvane\\Hardware\\Profiles\\") + profileName_, false);
    manager->EnsureLoaded();
    Service<IHardware3Callback>::Set(this);
}

// The callback is withdrawn before the manager is deleted, so a line that changes while the ports
// close can no longer reach this window through the service.
void frmMain::UnloadHardware() {
    Service<IHardware3Callback>::Unset(this);
    // Its going closes the ports and the cards.
    delete hardwareManager_.data();
}

frmHardwareManager3* frmMain::HardwareManager() const { return hardwareManager_.data(); }

// Both reference arguments are left as the caller set them: this window neither changes nor
// refuses the setting of a line.
void frmMain::PreSetHardware(qint16, qint16, qint32&, bool&) {}

void frmMain::PostSetHardware(qint16, qint16, qint32) {}

// Runs one changed line's action. The line's new state picks the branch: off is dealt with first
// and returns, on goes through the second switch. Actions that act on one state alone are missing
// from the other switch, so their second change does nothing.
void frmMain::ProcessHardware(qint16 CardNumber, qint16 LineNumber) {
    if (CardNumber < 1 || CardNumber > HWMaxCards || LineNumber < 1 || LineNumber > HWMaxLines) return;
    if (!splits_) return;
    // A copy: the actions below set lines themselves, and so come back in here.
    const HWLineInfo line = Hardware3_FN::HWCards[CardNumber].Lines[LineNumber];
    cSettings* settings = splits_->Settings();
    // Stays null where there are no settings, so the network actions below test it first;
    // sendPlays is then false and plays remain local.
    INetworkControl* network = settings ? settings->NetworkControl() : nullptr;
    const bool sendPlays = network && network->SendsPlayFromHardware();
    const qint32 value1 = line.ActionData[1];
    const qint32 value2 = line.ActionData[2];
    cCommandProcessor* processor = commandProcessor_.get();

    const auto setLogging = [this, settings](bool on) {
        if (!settings) return;
        settings->GenerateLogFiles = on;
        UpdateLoggingCaption();
    };

    if (!line.State) {
        switch (line.Action) {
            case HWActionSetTime:
                // The second value picks the edge that sets the clock: nonzero means the line
                // going off, 0 means it coming on. A full on and off of the line thus sets the
                // clock once, by the offset in the first value.
                if (value2 != 0) SetClockFromLine(value1);
                break;
            case HWActionMiscInput:
                if (value1 == miscGenerateRecLogs) setLogging(false);
                if (value1 == miscIgnoreRS232 && network) network->SetSerialIgnoreCommands(false);
                break;
            // This action is in both switches, so the line going off leads to the same check as
            // the line coming on.
            case HWActionNetSelMasterBCD:
                if (network) network->CheckHardwareNMBCD();
                break;
            default:
                break;
        }
        return;
    }

    switch (line.Action) {
        case HWActionLogOther:
            // The value is tested before TakePress, so a line set to another value of this action
            // does not use up a press of "Play Break".
            if (value1 != kPlayAdverts || !TakePress(QStringLiteral("Play Break"))) break;
            // The stations are told before the local play starts, with the current break's date
            // read while BreakPlay has not yet run.
            if (sendPlays) LinkManager().SendBreakPlay(splits_->GetCurrentBreakDate());
            splits_->BreakPlay(splits_->GetCurrentBreakDate(), 0);
            break;
        case HWActionSetTime:
            if (value2 == 0) SetClockFromLine(value1);
            break;
        case HWActionCommand:
            if (processor && !line.StringData[1].isEmpty())
                processor->PerformCommand(line.StringData[1],
                                          QStringLiteral("HW:Card=%1,Line=%2").arg(CardNumber).arg(LineNumber), true);
            break;
        case HWActionMiscInput:
            if (value1 == miscGenerateRecLogs) setLogging(true);
            if (value1 == miscIgnoreRS232 && network) network->SetSerialIgnoreCommands(true);
            if (value1 == miscTagPlayingAudio && processor)
                processor->ProcessMacro(QStringLiteral("[Hardware]"), QStringLiteral("PLAYER TAGPLAYINGAUDIO ALL"),
                                        true, true);
            break;
        case HWActionNetMaster:
            if (!network) break;
            network->SelectMaster(1, QString());
            LinkManager().InitialiseNetworkSockets();
            break;
        case HWActionNetSelMaster:
            if (!network) break;
            // Three cases: no name selects with 0; a name that SetMasterByName accepts needs
            // nothing more; a name it turns down is passed on as text with 2. The sockets are
            // initialised afterwards in all three, once the choice is made.
            if (line.StringData[1].isEmpty())
                network->SelectMaster(0, QString());
            else if (!network->SetMasterByName(line.StringData[1]))
                network->SelectMaster(2, line.StringData[1]);
            LinkManager().InitialiseNetworkSockets();
            break;
        case HWActionNetSelMasterBCD:
            if (network) network->CheckHardwareNMBCD();
            break;
        case HWActionNetPlayGroup:
            // No group number of the engine lies outside 16 bits.
            if (value1 < 0 || value1 > std::numeric_limits<qint16>::max()) break;
            // The group number is part of the press's name, so group 12 asks for "Cart Group 12"
            // and group 13 for a different one. The range check before it lets the casts below
            // keep the value: 32767 passes, 32768 has already left.
            if (!TakePress(QStringLiteral("Cart Group %1").arg(value1))) break;
            if (sendPlays) LinkManager().SendCGPlay(qint16(value1));
            splits_->CartGroupPlay(qint16(value1), 0);
            break;
        case HWActionNetKillAll:
            splits_->KillAllOutput(0);
            break;
        default:
            break;
    }
}
