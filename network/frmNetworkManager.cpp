/*
 * Owns a station's network links and keeps them in step with the configuration: a control server
 * for Orvane, one link that both dials the master and accepts slaves, a serial control link and a
 * monitor port. The constructor creates and wires them, InitialiseNetworkSockets opens or closes
 * them from the current settings, and Unload takes them down. Received text reaches ProcessMessage
 * with a source tag and a reference, and that reference also picks the peer's record in
 * ConnectionTable. HasMaster and the other master flags are shared by the control server and the
 * outgoing link. A periodic timer checks for a silent master, renews and expires loop reports, and
 * reopens the links when serial data stops.
 */
#include "platform/comm/CommText.h"
#include "network/frmNetworkManager.h"

#include <QHostAddress>
#include <QTimer>

#include "platform/utility/Clock.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/audioengine/LogItems.h"
#include "network/NetworkProtocol.h"
#include "platform/utility/SystemInformation.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"
#include "platform/comm/uNetControlServer.h"

namespace {

QString ClientText(const NetControlClientInfo& client) {
    return client.ClientName + QStringLiteral(", ") + client.ClientDescription +
           QStringLiteral(", ") + client.ClientAddress;
}

}  // namespace

// Only builds and wires the objects: no link is opened and the timer does not run until
// InitialiseNetworkSockets. The links and the timer are children of this object, so Qt deletes
// them with it.
frmNetworkManager::frmNetworkManager(INetworkControl* networkControl, QObject* parent)
    : QObject(parent), mclsNetworkControl(networkControl) {
    // Slot 0 exists from the start in both tables. Higher slots are added by GrowTable when a
    // reference is first used.
    ConnectionTable.resize(1);
    MonitorTable.resize(1);
    orvNetControl = new uNetControlServer(this);
    hvCommRemote = new uComm3(this);
    hvcommSerial = new uComm3(this);
    hvCommMonitor = new uComm3(this);
    // Serial masters and RCS systems frame their own messages, without line ends.
    hvcommSerial->RawText = true;
    hvCommMonitor->RawText = true;
    // Stations and directors greet as they connect: a connection silent for a minute is none.
    hvCommRemote->SilentLimitMs = SilentPeerMs;
    tmrPeriodic = new QTimer(this);
    tmrPeriodic->setInterval(PeriodicMs);
    ConnectControls();
}

frmNetworkManager::~frmNetworkManager() { Unload(); }

// Called once, from the constructor. A second call would connect the signals again.
void frmNetworkManager::ConnectControls() {
    using hvGeneral::ConnectGuarded;
    using Self = frmNetworkManager;
    ConnectGuarded(orvNetControl, &uNetControlServer::ControlGranted, this,
                   &Self::orvNetControl_ControlGranted);
    ConnectGuarded(orvNetControl, &uNetControlServer::ControlDenied, this,
                   &Self::orvNetControl_ControlDenied);
    ConnectGuarded(orvNetControl, &uNetControlServer::ControlEnded, this,
                   &Self::orvNetControl_ControlEnded);
    ConnectGuarded(orvNetControl, &uNetControlServer::MessageReceived, this,
                   &Self::orvNetControl_MessageReceived);
    ConnectGuarded(orvNetControl, &uNetControlServer::StatusRequested, this,
                   &Self::orvNetControl_StatusRequested);
    ConnectGuarded(orvNetControl, &uNetControlServer::LogMessage, this, &Self::LinkLog);

    ConnectGuarded(hvCommRemote, &uComm3::ClientConnected, this,
                   &Self::hvCommRemote_ClientConnected);
    ConnectGuarded(hvCommRemote, &uComm3::ClientDisconnected, this,
                   &Self::hvCommRemote_ClientDisconnected);
    ConnectGuarded(hvCommRemote, &uComm3::LineReceived, this, &Self::hvCommRemote_LineReceived);
    ConnectGuarded(hvCommRemote, &uComm3::DataSent, this, &Self::hvCommRemote_DataSent);
    ConnectGuarded(hvCommRemote, &uComm3::RemoteConnected, this,
                   &Self::hvCommRemote_RemoteConnected);
    ConnectGuarded(hvCommRemote, &uComm3::RemoteDisconnected, this,
                   &Self::hvCommRemote_RemoteDisconnected);
    ConnectGuarded(hvCommRemote, &uComm3::RemoteClosed, this, &Self::hvCommRemote_RemoteClosed);
    // The caption and the link display depend on whether the slave listener is up, which can
    // change without a client connecting or leaving.
    ConnectGuarded(hvCommRemote, &uComm3::ListenerStateChanged, this, [this] {
        if (Host) Host->UpdateNetMasterCaption();
        emit LinksChanged();
    });
    ConnectGuarded(hvCommRemote, &uComm3::ConnectionError, this,
                   &Self::hvCommRemote_ConnectionError);

    // The connection index is dropped: serial data is handled alike whichever connection of this
    // link brought it.
    ConnectGuarded(hvcommSerial, &uComm3::DataArrival, this,
                   [this](const QString& text, int) { hvcommSerial_DataArrival(text); });
    ConnectGuarded(hvcommSerial, &uComm3::RemoteConnected, this,
                   &Self::hvcommSerial_RemoteConnected);
    ConnectGuarded(hvcommSerial, &uComm3::RemoteClosed, this, &Self::hvcommSerial_LinkChanged);
    ConnectGuarded(hvcommSerial, &uComm3::RemoteDisconnected, this,
                   &Self::hvcommSerial_LinkChanged);
    ConnectGuarded(hvcommSerial, &uComm3::ClientConnected, this,
                   [this] { hvcommSerial_LinkChanged(); });
    ConnectGuarded(hvcommSerial, &uComm3::ClientDisconnected, this,
                   [this] { hvcommSerial_LinkChanged(); });

    ConnectGuarded(hvCommMonitor, &uComm3::DataArrival, this, &Self::hvCommMonitor_DataArrival);
    ConnectGuarded(hvCommMonitor, &uComm3::RemoteConnected, this,
                   &Self::hvCommMonitor_RemoteConnected);
    ConnectGuarded(hvCommMonitor, &uComm3::ClientConnected, this,
                   [this](int index, const QString&) { hvCommMonitor_ClientConnected(index); });
    ConnectGuarded(hvCommMonitor, &uComm3::ClientDisconnected, this,
                   &Self::hvCommMonitor_ClientDisconnected);

    for (uComm3* link : {hvCommRemote, hvcommSerial, hvCommMonitor})
        ConnectGuarded(link, &uComm3::LogMessage, this, &Self::LinkLog);
    hvCommRemote->ListenerName = QStringLiteral("Link port");
    hvCommRemote->KeepLinkOnOverlongLine = true;
    hvcommSerial->ListenerName = QStringLiteral("Serial control port");
    hvCommMonitor->ListenerName = QStringLiteral("Monitor port");

    ConnectGuarded(tmrPeriodic, &QTimer::timeout, this, &Self::tmrPeriodic_Timer);
    // The connection handle is kept so that Unload can cut it. A configuration change arriving
    // during shutdown then no longer starts InitialiseNetworkSockets.
    if (mclsNetworkControl)
        configurationChanged_ = mclsNetworkControl->OnConfigurationChanged(
            this, [this] { mclsNetworkControl_ConfigurationChanged(); });
}

// Runs at most once, whether called early by the owner or by the destructor.
void frmNetworkManager::Unload() {
    if (unloaded_) return;
    // Set before anything is closed, so that a handler triggered by the closing finds the flag: a
    // nested Unload returns at once, and InitialiseNetworkSockets opens nothing.
    unloaded_ = true;
    QObject::disconnect(configurationChanged_);
    // The timer goes before the links, since its handler could otherwise dial the master again or
    // reopen everything.
    tmrPeriodic->stop();
    orvNetControl->StopListening();
    orvNetControl->CloseAll();
    if (hvCommRemote->LinkOpen()) hvCommRemote->Disconnect();
    hvCommRemote->StopListening();
    hvCommRemote->CloseAll();
    if (hvcommSerial->Listening()) hvcommSerial->StopListening();
    if (hvcommSerial->LinkOpen()) hvcommSerial->Disconnect();
    hvcommSerial->CloseAll();
    // The monitor port is left to the control's own end; the tables go.
    ConnectionTable.clear();
    // The tables are emptied after the links are closed, because disconnect handlers still read
    // and reset their records. Code that runs later has to check the table size, as SourceTag
    // does.
    MonitorTable.clear();
    Service<ILinkManager>::Unset(this);
}

// Refused peers, overlong lines and outages of the link layer.
void frmNetworkManager::LinkLog(const QString& text) {
    hvGeneral::DebugLog(QStringLiteral("Link : ") + text);
    AddToCommLog(QStringLiteral("Link:") + text);
}

// The debug levels are set first so that they already apply while the links open. The status goes
// to the master only once the links have been set up.
bool frmNetworkManager::LoadSettings() {
    hvGeneral::Trace trace(QStringLiteral("frmNetworkManager:LoadSettings"));
    hvCommMonitor->DebugLevel = GeneralUtilities::DebugMode();
    hvcommSerial->DebugLevel = GeneralUtilities::DebugMode();
    if (!InitialiseNetworkSockets()) return false;
    SendNetworkStatusToMaster();
    return true;
}

// Keeps the description in LastLinkError as well as showing it, so the reason can still be read
// after the message is gone.
void frmNetworkManager::ReportLinkFailure(const QString& context, const QString& description) {
    LastLinkError = description;
    hvGeneral::ShowProblem(context, description, false);
}

// Ends both roles a link can have, the outgoing connection and the listener.
// InitialiseNetworkSockets uses it for the serial and monitor links only, since the remote link
// has to keep its slaves across a reconfiguration.
void frmNetworkManager::CloseLink(uComm3* link) {
    if (link->LinkOpen()) link->Disconnect();
    if (link->Listening()) link->StopListening();
}

// Safe to repeat: it runs at start, on each configuration change and after serial silence. Every
// path returns true, so a link that fails to open is made known through ReportLinkFailure and
// LastLinkError, not through the result.
bool frmNetworkManager::InitialiseNetworkSockets() {
    hvGeneral::Trace trace(QStringLiteral("frmNetworkManager:InitialiseNetworkSockets"));
    // The switch leaves all links and the timer as they are and counts as success. The comma
    // expression writes the trace exit first and then yields true.
    if (GeneralUtilities::CommandLine().contains(QLatin1String("/NONETWORK"), Qt::CaseInsensitive))
        return trace.Exit(QStringLiteral(" : /NONETWORK")), true;
    if (unloaded_ || !mclsNetworkControl) return trace.Exit(QStringLiteral(" : no settings")), true;
    const INetworkControl::LinkSettings settings = mclsNetworkControl->Links();
    QString pending;  // the last failure, kept as LastLinkError
    try {
        hvCommRemote->DebugLevel = GeneralUtilities::DebugMode();
        // Whatever was known of the former master and of loops is void once links are reopened.
        // HasMaster comes back when the outgoing link connects or control is granted.
        HasMaster = false;
        MasterIsOrvNetMaster = false;
        masterUsesXML_ = false;
        LoopDetected = false;
        LoopSources.clear();
        SetLoopPanel(false);

        // An empty list would shut every peer out unnoticed; it means the default ranges.
        const QString allowed = settings.AllowedPeers.trimmed().isEmpty()
                                    ? PeerAllowList::DefaultText()
                                    : settings.AllowedPeers;
        // Room is kept on the link port for the master this station follows (a CFG reply).
        const QString masterHost = settings.MasterAddress.section(QLatin1Char(':'), 0, 0).trimmed();
        // Addresses and peer rules are set before any Connect or Listen below, so that the new
        // settings govern the links as they open. The preferred peer is the host without its port:
        // "studio1:5000" gives "studio1".
        for (uComm3* link : {hvCommRemote, hvcommSerial, hvCommMonitor}) {
            link->LocalAddress = settings.ListenAddress.trimmed();
            link->SetAllowedPeers(allowed);
            link->PreferredPeers = masterHost.isEmpty() ? QStringList() : QStringList{masterHost};
        }
        orvNetControl->LocalAddress = settings.ListenAddress.trimmed();
        orvNetControl->SetAllowedPeers(allowed);
        hvcommSerial->SerialDeviceMap = settings.SerialDeviceMap;

        CloseLink(hvCommMonitor);
        CloseLink(hvcommSerial);

        // With several failures in one run each is reported, and pending ends up with the last of
        // them.
        const auto fail = [&](const QString& context, const QString& description) {
            pending = description;
            ReportLinkFailure(context, description);
        };
        // The modes exclude each other, so each case also shuts down what the others may have left
        // open. On the remote link only Disconnect is used, not CloseAll, because connected slaves
        // are independent of how this station is mastered.
        switch (settings.MasterMode) {
            case 0:
                if (hvCommRemote->LinkOpen()) hvCommRemote->Disconnect();
                orvNetControl->StopListening();
                orvNetControl->CloseAll();
                break;
            // Here the master comes to this station: Orvane connects to the control server and
            // HasMaster is set only when control is granted.
            case 1:
                if (hvCommRemote->LinkOpen()) hvCommRemote->Disconnect();
                if (!orvNetControl->App) orvNetControl->App = parent();
                if (!orvNetControl->Listen(settings.MasterOrvaneControlPort))
                    fail(QStringLiteral("opening the connection that allows Orvane to connect"),
                         orvNetControl->LastError());
                break;
            // Here this station dials its master over the remote link.
            case 2: {
                orvNetControl->StopListening();
                orvNetControl->CloseAll();
                if (hvCommRemote->LinkOpen()) hvCommRemote->Disconnect();
                const QString address = settings.MasterAddress.trimmed();
                // An empty address, or this computer's own name in either letter case, is not
                // dialled; a station following itself would send its messages back to itself.
                if (!address.isEmpty() &&
                    settings.MasterAddress.compare(SystemInformation::ComputerName(),
                                                   Qt::CaseInsensitive) != 0) {
                    QString remote = settings.MasterAddress;
                    // An address that names its own port is kept; a bare "studio1" gets a colon
                    // and DefaultSlavePort appended.
                    if (!remote.contains(QLatin1Char(':')))
                        remote += QLatin1Char(':') + QString::number(DefaultSlavePort);
                    hvCommRemote->RemoteAddress = remote.trimmed();
                    hvCommRemote->UseSerialPort = false;
                    if (!hvCommRemote->Connect())
                        fail(QStringLiteral(
                                 "opening the connection to the Orvane Network Master on '") +
                                 settings.MasterAddress + QLatin1Char('\''),
                             hvCommRemote->LastError());
                }
                break;
            }
            case 3:
                if (hvCommRemote->LinkOpen()) hvCommRemote->Disconnect();
                orvNetControl->StopListening();
                orvNetControl->CloseAll();
                // SerialMode chooses the carrier: 0 dials a network address, 1 listens on a
                // network port, 2 opens a serial port. Despite its name the link is thus a socket
                // in the first two modes.
                if (settings.SerialEnabled) {
                    bool opened = true;
                    // Tells an attempt that failed from settings too incomplete to try. Mode 1
                    // with port number 0, for example, leaves tried false and reports nothing.
                    bool tried = false;
                    if (settings.SerialMode == 0 && !settings.SerialRemoteAddress.isEmpty()) {
                        hvcommSerial->UseSerialPort = false;
                        hvcommSerial->RemoteAddress = settings.SerialRemoteAddress;
                        tried = true;
                        opened = hvcommSerial->Connect();
                    } else if (settings.SerialMode == 1 && settings.SerialPortNumber >= 1) {
                        hvcommSerial->LocalPort = settings.SerialPortNumber;
                        tried = true;
                        opened = hvcommSerial->Listen();
                    } else if (settings.SerialMode == 2 && settings.SerialPortNumber >= 1) {
                        hvcommSerial->UseSerialPort = true;
                        // For a serial port the remote address carries just the port number as
                        // text, so port 3 becomes "3".
                        hvcommSerial->RemoteAddress = QString::number(settings.SerialPortNumber);
                        hvcommSerial->Handshaking = settings.SerialCommHandshaking;
                        hvcommSerial->CommSettings = settings.SerialCommSettings;
                        tried = true;
                        opened = hvcommSerial->Connect();
                    }
                    if (tried && !opened)
                        fail(QStringLiteral("opening the Serial control port"),
                             hvcommSerial->LastError());
                }
                break;
            default:
                break;
        }

        // Independent of MasterMode: the monitor port opens whenever serial control is enabled and
        // a port of 1 or more is set.
        if (settings.SerialEnabled && settings.SerialMonitorPort >= 1) {
            hvCommMonitor->LocalPort = settings.SerialMonitorPort;
            if (hvCommMonitor->Listen())
                SendSlaveStatusToRCS(0);
            else
                fail(QStringLiteral("opening the Monitor control port"),
                     hvCommMonitor->LastError());
        }

        // Reopening the listener keeps the connections it accepted.
        hvCommRemote->LocalPort = settings.SlaveConnectionPort;
        // The failure is held until after SendMasterSettings, so the settings go out before the
        // problem is shown. Slaves accepted earlier may still be connected even if listening again
        // fails.
        bool slaveListenerFailed = false;
        QString slaveFailure;
        if (settings.AllowSlaveConnections) {
            if (!hvCommRemote->Listen()) {
                slaveListenerFailed = true;
                slaveFailure = hvCommRemote->LastError();
            }
        } else {
            hvCommRemote->StopListening();
        }

        // Sent on every run, because the settings that brought us here may have changed what the
        // peers were told before.
        SendMasterSettings(0);

        if (slaveListenerFailed)
            fail(QStringLiteral("opening the connection that allows Network Slaves to connect"),
                 slaveFailure);
    } catch (...) {
        // An exception ends the opening part way but not the method: the caption, timer and
        // LinksChanged below still follow, so the display matches the links that did open. This
        // text replaces any earlier failure in pending.
        pending = QStringLiteral("unexpected failure while opening the links");
        hvGeneral::DebugLog(QStringLiteral("InitialiseNetworkSockets : ") + pending);
    }
    // ConnectionError signals write LastLinkError too. Setting it again here makes a failure of
    // this run the one that remains.
    if (!pending.isEmpty()) LastLinkError = pending;
    if (Host) Host->UpdateNetMasterCaption();
    // Starting a timer that already runs restarts its interval, so the first tick comes a full
    // PeriodicMs after the links were set up.
    tmrPeriodic->start();
    emit LinksChanged();
    return true;
}

bool frmNetworkManager::IsLoopbackPeer(qint32 reference) const {
    if (reference < uComm3::OutgoingReference) return false;
    // QHostAddress parses literal addresses only and does no lookup. A host name gives a null
    // address, which is answered with false.
    const QHostAddress peer(hvCommRemote->RemoteName(reference));
    if (peer.isNull()) return false;
    if (peer == QHostAddress(QHostAddress::LocalHost) ||
        peer == QHostAddress(QHostAddress::LocalHostIPv6))
        return true;
    // With no listen address configured this is null, and only the two loopback addresses count.
    const QHostAddress own(hvCommRemote->LocalAddress);
    return !own.isNull() && peer == own;
}

// Must succeed before a table is indexed with a reference from the link layer. The upper bound
// keeps a stray value from allocating a huge table. Growing may move the records, so do not hold a
// reference to one across a call.
bool frmNetworkManager::GrowTable(QList<ConnectionRecord>& table, qint32 reference) {
    if (reference < 0 || reference > MaxTableReference) return false;
    // A table of size 1 asked for reference 4 grows to 5, with slots 1 to 4 default records. It
    // never shrinks here.
    if (table.size() <= reference) table.resize(reference + 1);
    return true;
}

// Emits only on a real change, so callers can set the state freely without flooding the listeners.
void frmNetworkManager::SetLoopPanel(bool visible) {
    if (pnlLoopVisible == visible) return;
    pnlLoopVisible = visible;
    emit LoopPanelChanged(visible);
}

// Gives the peer's name if its record has one, otherwise the reference padded to three digits: 7
// without a name becomes "[F:007]". A reference outside the table is treated as nameless.
QString frmNetworkManager::SourceTag(qint32 reference) const {
    const QString name = reference >= 0 && reference < ConnectionTable.size()
                             ? ConnectionTable[reference].Name
                             : QString();
    return QStringLiteral("[F:") +
           (name.isEmpty() ? QStringLiteral("%1").arg(reference, 3, 10, QLatin1Char('0')) : name) +
           QLatin1Char(']');
}

// ---- Control server -----------------------------------------------------------------------

void frmNetworkManager::orvNetControl_ControlGranted(const NetControlClientInfo* Client) {
    // A client may be granted control without its details being known, so Client can be null;
    // control counts as held either way.
    HasMaster = true;
    AddToCommLog(Client ? QStringLiteral("NetControl Granted:  ") + ClientText(*Client)
                        : QStringLiteral("NetControl Granted: (Unknown)"));
    SendNetworkStatusToMaster();
    if (Host) Host->UpdateNetMasterCaption();
    SendMessageToNetwork(QStringLiteral("GET LOG CURRENTITEMS"), -1, true);
    emit LinksChanged();
}

// HasMaster is left alone: refusing one client does not end control that another already holds.
void frmNetworkManager::orvNetControl_ControlDenied(const NetControlClientInfo* Client) {
    AddToCommLog(Client ? QStringLiteral("NetControl Denied: ") + ClientText(*Client)
                        : QStringLiteral("NetControl Denied: (Unknown)"));
    if (Host) Host->UpdateNetMasterCaption();
}

void frmNetworkManager::orvNetControl_ControlEnded(const NetControlClientInfo* Client) {
    AddToCommLog(Client ? QStringLiteral("NetControl Ended: ") + ClientText(*Client)
                        : QStringLiteral("NetControl Ended: (Unknown)"));
    // The cued cart groups are dumped on the network and in the local splits while HasMaster is
    // still set, as nobody is left to release what the departing client had cued.
    if (Splits) {
        SendCGDumpAllCued();
        Splits->CartGroupDumpAllCued(-1);
    }
    HasMaster = false;
    if (Host) Host->UpdateNetMasterCaption();
    emit LinksChanged();
}

// Control server text has no slot in the connection table, hence reference -1 and a fixed tag. The
// result is ignored, so unlike on the remote link no "+FAIL" goes back from here.
void frmNetworkManager::orvNetControl_MessageReceived(const QString& Text) {
    ProcessMessage(QStringLiteral("[F:Orvane]"), Text, -1, false);
}

void frmNetworkManager::orvNetControl_StatusRequested(QString& StatusText) {
    StatusText = StatusReport();
}

QString frmNetworkManager::StatusReport() const {
    const QString crlf = QStringLiteral("\r\n");
    const qint16 count = Splits ? Splits->NumberSplits() : 0;
    QString report = QStringLiteral("-Number Splits : ") + QString::number(count) + crlf;
    // Splits are numbered from 1. A missing one is skipped but still counted in the total above,
    // so the report can hold fewer sections than it announces.
    for (qint16 i = 1; i <= count; ++i) {
        const cSplit* split = Splits->Split(i);
        if (!split) continue;
        report += QStringLiteral("-Split ") + QString::number(i) + QStringLiteral(" - ") + crlf;
        report += QStringLiteral("-Service Name       : ") + split->SplitName + crlf;
        report += (split->HasLogItems() ? QStringLiteral("-Log File           : ")
                                        : QStringLiteral("-Log File           : Cannot Find ")) +
                  split->CurrentLogFileName + crlf;
        if (!split->ZPRServerName.isEmpty()) {
            report += QStringLiteral("-") + crlf;
            report += QStringLiteral("-ZPR Server         : ") + split->ZPRServerName + crlf;
            report += QStringLiteral("-ZPR Server Port    : ") +
                      QString::number(split->ZPRControlPort) + crlf;
        }
        report += QStringLiteral("-") + crlf;
        // No current break is reported as 0 adverts, the same as an empty one.
        const LogItemsPtr next = split->CurrentBreak();
        report += QStringLiteral("-Next Break  : ") + QString::number(next ? next->Count() : 0) +
                  QStringLiteral(" adverts") + crlf;
    }
    report += QStringLiteral("-Number Slaves      : ") +
              QString::number(hvCommRemote->ConnectionCount()) + crlf;
    return report;
}

// ---- Remote link --------------------------------------------------------------------------

void frmNetworkManager::hvCommRemote_LineReceived(const QString& line, int Index) {
    if (!GrowTable(ConnectionTable, Index)) return;
    const QString source = SourceTag(Index);
    // The "*" is the answer to the "?" sent by CheckMasterSilence. Noting the address along with
    // the time ties the proof to that master, so a newly configured one is not judged by its
    // predecessor's answers.
    if (Index == uComm3::OutgoingReference) {
        // Only the master's own answer counts: lines it relays from others keep coming from
        // its link even while it hangs no more than they prove it is alive.
        if (line == QLatin1String("*")) {
            masterHeardMs_ = Clock::MonotonicMs();
            masterAnswering_ = hvCommRemote->RemoteAddress;
        }
    }
    // Lines arrive without their end, so it is put back for the log. The last argument is 0 for
    // received text and 1 for sent text.
    AddToConnectionLog(ConnectionTable[Index], line + QStringLiteral("\r\n"), 0);
    const NetworkProtocol::LineFields fields = NetworkProtocol::SplitCommandLine(line);
    const QString word = fields.Command.toUpper();
    if (word == QLatin1String("+SUCCESS") || word == QLatin1String("+OK")) {
        AddToCommLog(QStringLiteral("RecMsg:") + source + QLatin1Char(':') + line);
    } else if (word == QLatin1String("+FAILED") || word == QLatin1String("+FAIL")) {
        AddToCommLog(QStringLiteral("RecMsg:") + source + QLatin1Char(':') + line);
        const QString& rest = fields.AfterCommand;
        // The text behind the failure word is handled as a message of its own, tagged "(FAIL)".
        // Its result is ignored on purpose of the exchange: answering a failure with another
        // "+FAIL" could bounce between two stations without end.
        if (!rest.isEmpty()) ProcessMessage(source + QStringLiteral("(FAIL)"), rest, Index, true);
    } else if (word == QLatin1String("+CONNECTED")) {
        AddToCommLog(QStringLiteral("RecMsg:") + source + QLatin1Char(':') + line);
        ProcessGreeting(line, Index);
    } else if (!ProcessMessage(source, line, Index, false)) {
        // The peer knows its own line: a long one comes back cut.
        SendMessageToNetwork(QStringLiteral("+FAIL ") + CommText::CutForEcho(line), Index, true);
    }
}

void frmNetworkManager::hvCommRemote_ClientConnected(int Index, const QString& RemoteName) {
    // This signal counts accepted clients from 0, while the table and the sending methods use
    // references. Client 0 is reference 2; the lower slots are not for accepted clients.
    const qint32 reference = Index + 2;
    if (!GrowTable(ConnectionTable, reference)) return;
    ConnectionTable[reference].Name = RemoteName;
    SendMessageToNetwork(GreetingText(), reference, true);
    AddToCommLog(QStringLiteral("NewCon:[I:") +
                 (RemoteName.isEmpty()
                      ? QStringLiteral("%1").arg(reference, 3, 10, QLatin1Char('0'))
                      : RemoteName) +
                 QLatin1Char(']'));
    if (Host) Host->UpdateNetMasterCaption();
    SendMasterSettings(reference);
    emit LinksChanged();
}

void frmNetworkManager::hvCommRemote_ClientDisconnected(int Index) {
    const qint32 reference = Index + 2;
    if (!GrowTable(ConnectionTable, reference)) return;
    // Done while the record is still filled, before it is reset below.
    EndLoopReport(reference, QStringLiteral("its connection closed"));
    ConnectionRecord& record = ConnectionTable[reference];
    // Both values are read before the record is wiped, since they decide what is announced
    // afterwards. The status and the slave count that follow then no longer include this client.
    const qint32 previousClass = record.VersionClass;
    const bool counted = record.NumberSlaves > 0 || record.NumberSplits > 0;
    record = ConnectionRecord();
    if (counted) SendNetworkStatusToMaster();
    // When a client with a version class leaves and no slave remains, the master is told that the
    // cart groups changed and the local splits are notified. A client that never had a class
    // causes neither.
    if (previousClass != 0 && GetNumberSlavesConnected() == 0) {
        SendMessageToMaster(QStringLiteral("CG EDITED"));
        if (Splits) Splits->NotifyMasterBreaksChanged(0);
    }
    if (Host) Host->UpdateNetMasterCaption();
    emit LinksChanged();
}

// Only text sent to accepted clients is kept here; text sent on the outgoing link fails the test.
void frmNetworkManager::hvCommRemote_DataSent(const QString& Text, int Index) {
    if (Index >= uComm3::FirstAcceptedReference && GrowTable(ConnectionTable, Index))
        AddToConnectionLog(ConnectionTable[Index], Text, 1);
}

void frmNetworkManager::hvCommRemote_RemoteConnected() {
    GrowTable(ConnectionTable, uComm3::OutgoingReference);
    // Restarts the silence clock, so a new link is not condemned for the quiet of the one before
    // it.
    masterHeardMs_ = Clock::MonotonicMs();
    SendMessageToNetwork(GreetingText(), uComm3::OutgoingReference, true);
    HasMaster = true;
    SendMessageToNetwork(QStringLiteral("GET LOG CURRENTITEMS"), uComm3::OutgoingReference, true);
    if (Host) Host->UpdateNetMasterCaption();
    SendSlaveStatusToRCS(0);
    SendMasterSettings(0);
    emit LinksChanged();
}

// Shared by both ways a link can end and by the silence check. masterAnswering_ is kept, so a
// master that has answered before is still held to the silence limit after linking again.
void frmNetworkManager::MasterLinkLost() {
    HasMaster = false;
    MasterIsOrvNetMaster = false;
    masterUsesXML_ = false;
    if (Host) Host->UpdateNetMasterCaption();
    emit LinksChanged();
}

void frmNetworkManager::hvCommRemote_RemoteDisconnected() { MasterLinkLost(); }

// The link layer reports a master that closed the link this way; the link is gone all the same.
void frmNetworkManager::hvCommRemote_RemoteClosed() { MasterLinkLost(); }

void frmNetworkManager::hvCommRemote_ConnectionError(int, const QString& Description, int) {
    LastLinkError = Description;
}

void frmNetworkManager::mclsNetworkControl_ConfigurationChanged() { InitialiseNetworkSockets(); }

// Works in two steps: after MasterQuietSeconds without a "*" it asks with "?" on each tick, and
// after MasterSilenceSeconds it links again. The second step applies only if this same address has
// answered before.
void frmNetworkManager::CheckMasterSilence() {
    const QString address = hvCommRemote->RemoteAddress;
    // Monotonic time, so setting the system clock neither fakes nor hides a silence.
    const qint64 quietMs = Clock::MonotonicMs() - masterHeardMs_;
    if (quietMs < MasterQuietSeconds * 1000) return;
    // A peer that never answered the query is not judged by it.
    if (masterAnswering_.isEmpty() || address.compare(masterAnswering_, Qt::CaseInsensitive) != 0 ||
        quietMs < MasterSilenceSeconds * 1000) {
        SendMessageToNetwork(QStringLiteral("?"), uComm3::OutgoingReference, false);
        return;
    }
    const QString text = QStringLiteral("Master %1 silent for %2 s; linking again")
                             .arg(address)
                             .arg(quietMs / 1000);
    hvGeneral::DebugLog(QStringLiteral("Link : ") + text);
    AddToCommLog(QStringLiteral("Link:") + text);
    // Connect drops the silent link first; the new one greets as after any outage.
    hvCommRemote->Connect();
    MasterLinkLost();
}

void frmNetworkManager::tmrPeriodic_Timer() {
    if (!Splits || !mclsNetworkControl) return;
    const INetworkControl::LinkSettings settings = mclsNetworkControl->Links();
    if (settings.MasterMode == 2 && HasMaster && hvCommRemote->Connected()) {
        CheckMasterSilence();
        // The time is noted before the renewal, so the next one is due a full LoopRenewSeconds
        // later whatever the renewal does.
        if (Clock::MonotonicMs() - loopRenewSentMs_ >= LoopRenewSeconds * 1000) {
            loopRenewSentMs_ = Clock::MonotonicMs();
            RenewLoopReport();
        }
    }
    // Runs in every master mode, since loop reports may come from slaves as well.
    ExpireLoopReports();
    // The Day test holds this back until a serial time has been recorded, so a device that never
    // spoke does not cause reopening. The restart covers all links, not just the serial one.
    if (settings.MasterMode == 3 && settings.SerialProfileMode == 11 &&
        LastSerialDataTime.Day > 0 &&
        DateTimeUtilities::SecondsSince(LastSerialDataTime) > SerialSilenceSeconds)
        InitialiseNetworkSockets();
}
