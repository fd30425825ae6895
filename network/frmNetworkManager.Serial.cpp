// Serial control input: what a serial master (COM port, TCP listener or TCP client) sends, read
// by the serial profile in use, and the RCS monitor port.
#include <QHostAddress>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/comm/PeerAllowList.h"
#include "common/Tools4_Common.h"
#include "network/cCommandProcessor.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "network/frmNetworkManager.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"

namespace {

// The CommReference of commands from the serial master.
constexpr qint32 kSerialMaster = 1;
// These match the SerialMode numbers that SendMasterSettings tells apart; 0, the remaining one
// there, sends a remote address.
constexpr qint32 kSerialModeListener = 1;
constexpr qint32 kSerialModeComPort = 2;
constexpr qint16 kGroupsPerRange = 20;
// Upper limit for a GR command, equal to 20 ranges of kGroupsPerRange groups.
constexpr qint64 kLastCartGroup = 400;

using Message = cSerialPacketReader::Message;

bool HasSettings(const cSplits* splits) { return splits && splits->Settings(); }

// A serial master that anyone may connect to as a TCP listener is held to the acceptance
// settings of a network master.
bool SerialCommandAccepted(const INetworkControl* settings, bool isPlayCommand,
                           const QString& what) {
    // Only the listener mode is checked. A COM port, an outgoing TCP link or a missing settings
    // object lets the command through.
    if (!settings || settings->Links().SerialMode != kSerialModeListener) return true;
    if (settings->RespondToCommandType(kSerialMaster, isPlayCommand)) return true;
    hvGeneral::DebugLog(QStringLiteral("Serial command refused by the network settings : ") +
                        what);
    return false;
}

// The break a break cue names: today at its time or, with an offset, the break that many
// places after the one at that time in split 1.
SDate BreakCueDate(const cSplits& splits, const Message& message) {
    SDate when = DateTimeUtilities::MakeStamp(DateTimeUtilities::Now().Day, message.Seconds);
    // Without a positive offset the stamp itself is the answer. Each later step that finds no
    // break also returns this unchanged stamp.
    if (message.Offset <= 0) return when;
    const cSplit* first = splits.Split(1);
    if (!first) return when;
    const auto index = first->GetBreakIndexByTime(static_cast<float>(message.Seconds));
    if (index <= 0) return when;
    // A break at index 4 with an offset of 2 leads to index 6. The sum is kept as a double and
    // compared with kMaxBreaks before the cast, so an oversized offset can't wrap into a valid
    // index.
    const double later = Conversions::RoundHalfEven(index + message.Offset);
    if (later > cSplit::kMaxBreaks) return when;
    const float time = first->GetBreakTime(static_cast<cSplit::BreakIndex>(later));
    // A negative time means there is nothing to take over, so the time from the message stays.
    if (time >= 0) when.Seconds = time;
    return when;
}

}  // namespace

// ---- The serial link ------------------------------------------------------------------------

void frmNetworkManager::hvcommSerial_DataArrival(const QString& Text) {
    // Logs what arrived, adds it to SerialDataBuffer and runs the parser. The buffer gets the raw
    // Text, while the log gets the version from SerialProcessString; if that is empty, nothing is
    // logged but the text is still parsed.
    LastSerialDataTime = DateTimeUtilities::Now();
    const QString logText = HasSettings(Splits) && mclsNetworkControl
                                ? mclsNetworkControl->SerialProcessString(Text)
                                : Text;
    if (!logText.isEmpty()) AddToCommLog(QStringLiteral("Msg-In:[F:Serial]") + logText);
    // The buffer has a bound, and characters that did not fit are reported with their number in a
    // log of their own.
    const qsizetype dropped = cSerialPacketReader::AppendBounded(SerialDataBuffer, Text);
    if (dropped > 0)
        Tools4_Common::WriteAppLog(
            QStringLiteral("SerialBuffer"),
            QStringLiteral("DISCARD : %1 characters : BUFFER FULL").arg(dropped));
    ProcessSerialBuffer();
}

void frmNetworkManager::hvcommSerial_RemoteConnected() {
    if (HasSettings(Splits)) {
        // A new remote has not identified itself yet; its UID is set when a MasterIdentity message
        // is read.
        SerialRemoteUID.clear();
        LastSerialDataTime = SDate{};
    }
    if (mclsNetworkControl && mclsNetworkControl->Links().SerialProfileMode == cSerialPacketReader::RCSMode) {
        // A COM port is reference 1; a TCP link is the control's only connection.
        const int destination =
            mclsNetworkControl->Links().SerialMode == kSerialModeComPort ? uComm3::SerialReference : 0;
        hvcommSerial->SendData(QStringLiteral("<Control cmd=\"STATUS?\" />"), destination);
    }
    if (Host) Host->UpdateNetMasterCaption();
}

void frmNetworkManager::hvcommSerial_LinkChanged() {
    SerialRemoteUID.clear();
    LastSerialDataTime = SDate{};
    if (Host) Host->UpdateNetMasterCaption();
}

// ---- The serial buffer ----------------------------------------------------------------------

void frmNetworkManager::ProcessSerialBuffer() {
    // Text arriving while a parser runs (an engine call lets events through) only joins the
    // buffer; the running parser reads it.
    if (!mclsNetworkControl || SerialBusy) return;
    // Held for the whole parse and cleared right after it. If it stayed set, later input would
    // only collect in the buffer.
    SerialBusy = true;
    hvGeneral::Guarded([&] {
        if (mclsNetworkControl->Links().SerialProfileMode == cSerialPacketReader::PacketMode)
            ProcessSerialPackets();
        else if (mclsNetworkControl->Links().SerialProfileMode == cSerialPacketReader::RCSMode)
            ProcessRCSSerialBuffer();
    });
    SerialBusy = false;
}

void frmNetworkManager::ProcessSerialPackets() {
    // One copy of the settings configures the reader for this run, whereas the ignore flag is read
    // again for each message, as a command may change the settings.
    const INetworkControl::LinkSettings settings = mclsNetworkControl->Links();
    SerialReader.OnLog = [](const QString& line) {
        Tools4_Common::WriteAppLog(QStringLiteral("SerialBuffer"), line);
    };
    SerialReader.SetProfile(cSerialPacketReader::PacketMode, settings.SerialStartCode,
                            settings.SerialEndCode, settings.SerialPacketLength,
                            settings.SerialControlString);
    Message message;
    while (SerialReader.Next(SerialDataBuffer, message)) {
        // Ignored commands are still taken out of the buffer, so they do not run later when
        // ignoring is switched off.
        if (!mclsNetworkControl->Links().SerialIgnoreCommands) PerformSerialCommand(message.Code);
    }
}

void frmNetworkManager::ProcessRCSSerialBuffer() {
    SerialReader.OnLog = [](const QString& line) {
        Tools4_Common::WriteAppLog(QStringLiteral("SerialBuffer"), line);
    };
    // This profile takes no start code, end code or packet length, so they are passed as empty and
    // 0.
    SerialReader.SetProfile(cSerialPacketReader::RCSMode, QString(), QString(), 0,
                            mclsNetworkControl->Links().SerialControlString);
    Message message;
    while (SerialReader.Next(SerialDataBuffer, message)) {
        // The master identification counts also while commands are ignored.
        if (message.kind == Message::Kind::MasterIdentity) {
            SerialRemoteUID = message.UID;
            // Answers on the monitor link, not on the serial line the identification came from,
            // and only if SendSlaveStatusToRCS finds its own conditions met.
            SendSlaveStatusToRCS(0);
            continue;
        }
        if (mclsNetworkControl->Links().SerialIgnoreCommands) continue;
        switch (message.kind) {
        case Message::Kind::Code:
            PerformSerialCommand(message.Code);
            break;
        case Message::Kind::RangeToggle:
            if (Host) Host->ToggleCartGroupRangeDisplay();
            break;
        case Message::Kind::CartGroupKey:
            // The keys have two meanings. While the range display is up, a key picks a range: key
            // 3 sets the base to (3 - 1) * 20 = 40 and closes the display. Afterwards key 5 plays
            // group 40 + 5 = 45. Picking a range is not checked against the acceptance settings,
            // playing is.
            if (Host && Host->CartGroupRangesVisible()) {
                Host->SetDisplayCartGroupRangeBase((message.Key - 1) * kGroupsPerRange, true);
                Host->HideCartGroupRangeDisplay();
            } else if (Splits && SerialCommandAccepted(mclsNetworkControl, true, message.Text)) {
                // Without a Host there is no range to choose, so the keys address the first groups
                // directly.
                const qint16 base = Host ? Host->DisplayCartGroupRangeBase() : 0;
                Splits->CartGroupPlay(static_cast<qint16>(base + message.Key), kSerialMaster);
            }
            break;
        case Message::Kind::BreakCue:
            // Checked as a command that is not a play command, since it only cues.
            if (Splits && SerialCommandAccepted(mclsNetworkControl, false, message.Text))
                Splits->BreakCueSD(BreakCueDate(*Splits, message), false, true, kSerialMaster,
                                   true);
            break;
        // Already handled before the switch; listed so that each kind has a case.
        case Message::Kind::MasterIdentity:
            break;
        }
    }
}

// Only the first two characters select the command, in upper or lower case, and unknown ones are
// ignored. TE comes before the Splits test because it only emits a signal.
void frmNetworkManager::PerformSerialCommand(const QString& Code) {
    const QString head = Code.left(2).toUpper();
    if (head == QLatin1String("TE")) {
        emit TestCommandReceived();
        return;
    }
    if (!Splits) return;
    if (head == QLatin1String("GR")) {
        const qint64 group = Conversions::RoundHalfEven(Conversions::FiniteLeadingNumber(Code.mid(2)));
        // The range is tested on the 64-bit value before the cast to 16 bits, so a large number
        // can't wrap into an existing group. "GR12" plays group 12, while 0 and 401 are dropped.
        if (group < 1 || group > kLastCartGroup) return;
        if (SerialCommandAccepted(mclsNetworkControl, true, Code))
            Splits->CartGroupPlay(static_cast<qint16>(group), kSerialMaster);
    } else if (head == QLatin1String("BR")) {
        if (SerialCommandAccepted(mclsNetworkControl, true, Code))
            Splits->BreakPlay(Splits->GetCurrentBreakDate(), kSerialMaster);
    } else if (head == QLatin1String("KI")) {
        // KI is checked as a non-play command, unlike GR and BR.
        if (SerialCommandAccepted(mclsNetworkControl, false, Code))
            Splits->KillAllOutput(kSerialMaster);
    }
}

// ---- The RCS monitor port -------------------------------------------------------------------

namespace {

// "host:port" of a CONNECT element; empty unless both are there and make an address.
QString ConnectAddress(const QString& element) {
    const QString host = cSerialPacketReader::AttributeValue(element, QStringLiteral("host"));
    const QString port = cSerialPacketReader::AttributeValue(element, QStringLiteral("port"));
    if (host.isEmpty() || port.isEmpty()) return {};
    bool ok = false;
    const QString address = host + QLatin1Char(':') + port;
    // Called only for its verdict; the split parts are not used and the joined text is returned.
    uComm3::SplitHostPort(address, &ok);
    return ok ? address : QString();
}

}  // namespace

void frmNetworkManager::hvCommMonitor_DataArrival(const QString& Text, int Index) {
    if (!HasSettings(Splits) || !mclsNetworkControl) return;
    // Makes room for this reference first, since the receive buffer is kept per connection in
    // MonitorTable.
    if (!GrowTable(MonitorTable, Index)) return;
    cSerialPacketReader::AppendMonitorText(MonitorTable[Index].ReceiveBuffer, Text);
    if (mclsNetworkControl->Links().SerialProfileMode != cSerialPacketReader::RCSMode) return;
    // The finished elements are moved into a list of their own, so the loop does not depend on the
    // table while its commands run.
    const QStringList elements =
        cSerialPacketReader::TakeMonitorElements(MonitorTable[Index].ReceiveBuffer);
    for (const QString& element : elements) {
        const QString cmd = cSerialPacketReader::AttributeValue(element, QStringLiteral("cmd"));
        if (cmd.compare(QLatin1String("STATUS?"), Qt::CaseInsensitive) == 0) {
            SendSlaveStatusToRCS(Index);
        } else if (cmd.compare(QLatin1String("CONNECT"), Qt::CaseInsensitive) == 0) {
            const QString address = ConnectAddress(element);
            // An incomplete CONNECT is skipped without a log line; later elements are still read.
            if (address.isEmpty()) continue;
            // Whoever may redirect the station's serial master: this computer or an allowed peer.
            const QString peerName = hvCommMonitor->RemoteName(Index);
            const QHostAddress peer(peerName);
            // The remote name has to parse as an IP address. One that does not gives a null
            // address and is refused, whatever the allow list holds.
            const bool allowed =
                !peer.isNull() &&
                (peer.isLoopback() ||
                 PeerAllowList::Allows(PeerAllowList::Parse(hvCommMonitor->AllowedPeers()), peer));
            // Logged before anything is changed, for taken and refused requests alike.
            AddToCommLog(QStringLiteral("RCS CONNECT %1 from %2 %3")
                             .arg(address, peerName,
                                  allowed ? QStringLiteral("taken") : QStringLiteral("refused")));
            if (!allowed) continue;
            // The address is first tried as the name of a known master; only if that fails is it
            // stored as the serial remote address.
            if (!mclsNetworkControl->SetMasterByName(address)) {
                mclsNetworkControl->SetSerialRemoteAddress(address);
            }
            // The links, this one too, are reopened: nothing more is read from it.
            InitialiseNetworkSockets();
            return;
        }
    }
}

void frmNetworkManager::hvCommMonitor_RemoteConnected() { SendSlaveStatusToRCS(1); }

void frmNetworkManager::hvCommMonitor_ClientConnected(int Index) {
    // References 0 and 1 are not used for accepted clients, so client index 0 becomes reference 2.
    const qint32 reference = Index + 2;
    if (!GrowTable(MonitorTable, reference)) return;
    SendSlaveStatusToRCS(reference);
}

void frmNetworkManager::hvCommMonitor_ClientDisconnected(int Index) {
    const qint32 reference = Index + 2;
    if (!GrowTable(MonitorTable, reference)) return;
    // Resetting the record drops its receive buffer too, so a later client on the same reference
    // does not continue a half-received element.
    MonitorTable[reference] = ConnectionRecord();
    SendNetworkStatusToMaster();
    if (Host) Host->UpdateNetMasterCaption();
}
