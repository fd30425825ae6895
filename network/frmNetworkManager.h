#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "platform/utility/DateTimeUtilities.h"
#include "engine/ILinkManager.h"
#include "network/serialinput/cSerialPacketReader.h"

class QTimer;
namespace NetworkProtocol {
struct LineFields;
}
class INetworkControl;
class cSplits;
class uComm3;
class uNetControlServer;
struct NetControlClientInfo;

// One connection of the link manager's tables, indexed by its CommReference.
struct ConnectionRecord {
    QString AppName;          // from the peer's greeting; empty: no identified peer
    QString Version;
    QString Name;             // the remote name the listener reported on accept
    QString GUID;
    qint32 VersionClass = 0;  // 0 not identified, 3 or 4
    qint16 NumberSlaves = 0;  // from "SET SPLITS COUNTALL"
    qint16 NumberSplits = 0;
    QString SlaveGUIDs;       // from "SET SLAVES GUIDS"
    bool IsDirector = false;
    bool Greeted = false;     // the peer has said who it is on this connection
    QString ReceiveBuffer;    // monitor port: received text not yet taken as elements
    QString History;          // the connection's own log, at most HistoryLimit characters
};

// What the link manager asks of the main window. The main window implements it and hands it
// over (SetHost); without one the calls do nothing and report that nothing changed.
class INetworkManagerHost {
public:
    virtual ~INetworkManagerHost() = default;
    virtual void UpdateNetMasterCaption() {}
    virtual qint16 DisplayCartGroupRangeBase() const { return 0; }
    virtual bool SetDisplayCartGroupRangeBase(qint16 /*NewBase*/, bool /*NotifyNetwork*/) {
        return false;
    }
    virtual bool CartGroupRangesVisible() const { return false; }
    virtual void ToggleCartGroupRangeDisplay() {}
    virtual void HideCartGroupRangeDisplay() {}
};

// The station's link manager: the playout program's control server, the remote link (outgoing
// link to the network master and the listener of slaves, directors and clients), the serial
// control port and the RCS monitor port, the connection tables, everything sent and received
// on them and the comm log. Not a window, whatever its name says: a headless object, shown by
// the window frmNetworkManagerView (ui/), which follows its signals. Everything runs on the
// thread that created it; nothing here throws.
//
// Sources, by file: this header's own sections and frmNetworkManager.cpp (links, events, timer),
// frmNetworkManager.Send.cpp (sending, counters, logs), frmNetworkManager.Protocol.cpp (line
// dispatch and greetings), frmNetworkManager.Commands.cpp (break and cart-group commands),
// frmNetworkManager.Queries.cpp (GET, SET and CFG), frmNetworkManager.Serial.cpp (serial
// control input and the monitor port).
class frmNetworkManager : public QObject, public ILinkManager {
    Q_OBJECT
public:
    static constexpr qint32 DefaultSlavePort = 6931;
    static constexpr int CommLogLimit = 20000;   // characters kept in txtLog
    static constexpr int CommLogLineLimit = 1024;  // characters of one comm log line
    // Comm log lines written in a burst, and then each second; the rest are counted.
    static constexpr int CommLogBurstLines = 1000;
    static constexpr int CommLogLinesPerSecond = 100;
    // What the traffic of one peer may write to the comm log in a minute; the rest is counted.
    static constexpr int PeerLogLinesPerMinute = 600;
    static constexpr qint64 PeerLogBytesPerMinute = 128 * 1024;
    // What the traffic of the link port's peers together may write in a minute (the peers the
    // station expects aside), however many there are: the rotated logs keep hours, not minutes.
    static constexpr int ListenerLogLinesPerMinute = 4 * PeerLogLinesPerMinute;
    static constexpr qint64 ListenerLogBytesPerMinute = 4 * PeerLogBytesPerMinute;
    static constexpr int HistoryLimit = 20480;   // characters kept in a connection's History
    static constexpr int PeriodicMs = 2000;
    static constexpr int SilentPeerMs = 60000;
    static constexpr int SerialSilenceSeconds = 40;
    // A network master whose last answer to "?" is this old is asked again, whatever else its
    // link carries; one that has answered before and not for MasterSilenceSeconds is taken for
    // gone: the link is made afresh.
    static constexpr int MasterQuietSeconds = 4;
    static constexpr int MasterSilenceSeconds = 10;
    // A loop report ends unless repeated within this; a slave repeats its list every
    // LoopRenewSeconds.
    static constexpr int LoopReportSeconds = 30;
    static constexpr int LoopRenewSeconds = 10;
    // The name peers know this program by, whatever the binary is called.
    static inline const QString AppName = QStringLiteral("OrvaneNet4");

    // The window's load: both tables hold entry 0; listens to the settings' ConfigurationChanged.
    explicit frmNetworkManager(INetworkControl* networkControl, QObject* parent = nullptr);
    ~frmNetworkManager() override;

    // ---- Owner's wiring --------------------------------------------------------------------
    void SetSplits(cSplits* splits) { Splits = splits; }
    void SetHost(INetworkManagerHost* host) { Host = host; }
    // Closes every link and empties the tables (the window's unload); idempotent.
    void Unload();

    // ---- Public state ----------------------------------------------------------------------
    QString SerialDataBuffer;
    QString SerialRemoteUID;
    bool HasMaster = false;
    bool LoopDetected = false;
    bool MasterIsOrvNetMaster = false;
    bool MasterUsesXML() const override { return masterUsesXML_; }
    void SetMasterUsesXML(bool value) { masterUsesXML_ = value; }

    // ---- Links (links and events) ----------------------------------------------------------
    bool LoadSettings();
    bool InitialiseNetworkSockets() override;
    // The peer of an accepted connection (3 and up) or of the outgoing link (2) is this
    // computer itself: 127.0.0.1, ::1 or the station's own listen address. Other loopback
    // addresses stand for other stations (several run on one machine in tests).
    bool IsLoopbackPeer(qint32 reference) const;

    // ---- Sending and logs ------------------------------------------------------------------
    bool SendMessageToNetwork(const QString& Message, qint32 Destination, bool AddToLog) override;
    bool SendMessageToMaster(const QString& Message) override;
    bool SendMessageToSlaves(const QString& Message);
    void SendNetworkStatusToMaster();
    bool SendSplitNamesToMaster();
    bool SendMasterSettings(qint32 Destination);
    bool SendLogPlayerStatusXML(qint32 Destination);
    bool SendCGPlayerStatusXML(qint16 Player, qint32 Destination);
    bool SendLogPlayerStatusXMLToMaster() override;
    bool SendCGPlayerStatusXMLToMaster(qint16 Player) override;
    qint16 GetNumberSplitsConnected(bool IncludeOwn) const override;
    qint16 GetNumberSlavesConnected() const override;
    qint16 NumberConnections() const;
    ConnectionRecord GetConnection(qint16 n) const;
    bool SendKill();
    bool SendBreakReCue() override;
    bool SendBreakCue(const SDate& sdBreak, bool CueAudioInPlayers) override;
    bool SendBreakPlay(const SDate& sdBreak) override;
    bool SendBreakDump(const SDate& sdBreak) override;
    bool SendBreakDumpAll();
    bool SendCGDumpAll() override;
    bool SendCGDumpAllCued();
    bool SendCGDump(qint16 GroupNumber);
    bool SendCGPlay(qint16 GroupNumber) override;
    bool SendCGCue(qint16 GroupNumber);
    bool SendSlaveStatusToRCS(qint32 Destination);
    void AddToCommLog(const QString& RawMessage) override;
    void AddToConnectionLog(ConnectionRecord& Record, const QString& Text, qint32 Direction);
    LinkStates GetLinkStates() const override;
    // The greeting line this station sends: "+Connected AppName=... Version=... GUID=...".
    QString GreetingText() const;

    // ---- Text command protocol (netproto) --------------------------------------------------
    bool ProcessMessage(const QString& MessageReference, const QString& strMessage,
                        qint32 SourceReference, bool FailNotification);
    // A "+Connected" line received on a remote link.
    void ProcessGreeting(const QString& strMessage, qint32 SourceReference);

    // ---- Break and cart-group commands (netproto) ------------------------------------------
    bool ProcessLogMessage(const NetworkProtocol::LineFields& line, qint32 SourceReference);
    bool ProcessCartGroupMessage(const NetworkProtocol::LineFields& line, qint32 SourceReference);

    // ---- Queries, status and configuration (netproto) --------------------------------------
    bool ProcessGetLogMessage(const NetworkProtocol::LineFields& line, qint32 SourceReference);
    bool ProcessGetCartGroupMessage(const NetworkProtocol::LineFields& line, qint32 SourceReference);
    bool ProcessSetMessage(const NetworkProtocol::LineFields& line, qint32 SourceReference);
    bool ProcessConfigMessage(const NetworkProtocol::LineFields& line, qint32 SourceReference);
    // The network loop reaction for a SET SLAVES GUIDS line from that source. The loop holds
    // while that connection stays and repeats its report within LoopReportSeconds
    // (LoopSources); it is shown as a status, never as a box. Only a report from a slave this
    // station expects (a single address of AllowedPeers) or from its own master counts.
    void NetworkLoopDetected(qint32 SourceReference);
    // The accepted connections whose reports hold the loop state.
    QList<qint32> LoopSources;

    // ---- Serial control input (serialctl) --------------------------------------------------
    void ProcessSerialBuffer();
    void ProcessSerialPackets();
    void ProcessRCSSerialBuffer();
    void PerformSerialCommand(const QString& Code);
    // Reads the serial buffer by the serial profile in use.
    cSerialPacketReader SerialReader;

    // ---- State the window shows; public so that the view and tests read it -----------------
    QList<ConnectionRecord> ConnectionTable;
    QList<ConnectionRecord> MonitorTable;
    SDate LastSerialDataTime;  // day 0: none
    bool SerialBusy = false;
    QString LastLinkError;
    bool pnlLoopVisible = false;   // "Network Disabled - Loop Detected!"
    QString txtLog;                // the comm log window's text

    // The controls; children of this object.
    uNetControlServer* orvNetControl = nullptr;
    uComm3* hvCommRemote = nullptr;
    uComm3* hvcommSerial = nullptr;
    uComm3* hvCommMonitor = nullptr;
    QTimer* tmrPeriodic = nullptr;

    INetworkControl* mclsNetworkControl = nullptr;
    QMetaObject::Connection configurationChanged_;
    cSplits* Splits = nullptr;
    INetworkManagerHost* Host = nullptr;

    // Grows the table until reference is inside it; false (nothing grown) for a reference
    // outside 0..MaxTableReference.
    static bool GrowTable(QList<ConnectionRecord>& table, qint32 reference);
    static constexpr qint32 MaxTableReference = 2 + 4096;

signals:
    // One line appended to the comm log window (time, blank, text, CR LF).
    void CommLogAppended(const QString& line);
    // The comm log window's text was trimmed and rewritten.
    void CommLogReset(const QString& text);
    void LoopPanelChanged(bool visible);
    // The window is to be restored, shown and put in front (loop warning).
    void ShowRequested();
    // The window is to come to the front if it is shown (every comm log line).
    void BringToFrontRequested();
    // A test command arrived on the serial link ("TE").
    void TestCommandReceived();
    // Connection tables, counters or link states changed.
    void LinksChanged();

public:
    // ---- Event handlers (links and events) ---------------------------------------------------
    void orvNetControl_ControlGranted(const NetControlClientInfo* Client);
    void orvNetControl_ControlDenied(const NetControlClientInfo* Client);
    void orvNetControl_ControlEnded(const NetControlClientInfo* Client);
    void orvNetControl_MessageReceived(const QString& Text);
    void orvNetControl_StatusRequested(QString& StatusText);
    void hvCommRemote_ClientConnected(int Index, const QString& RemoteName);
    void hvCommRemote_ClientDisconnected(int Index);
    // One line received on the remote link (the link layer frames them).
    void hvCommRemote_LineReceived(const QString& line, int Index);
    void hvCommRemote_DataSent(const QString& Text, int Index);
    void hvCommRemote_RemoteConnected();
    void hvCommRemote_RemoteDisconnected();
    void hvCommRemote_RemoteClosed();
    void hvCommRemote_ConnectionError(int Number, const QString& Description, int Reference);
    void mclsNetworkControl_ConfigurationChanged();
    void tmrPeriodic_Timer();
    // The StatusReport the control server answers a status request with.
    QString StatusReport() const;

    // ---- Event handlers (serialctl) ----------------------------------------------------------
    void hvcommSerial_DataArrival(const QString& Text);
    void hvcommSerial_RemoteConnected();
    // RemoteClosed, ClientConnected and ClientDisconnected of the serial link.
    void hvcommSerial_LinkChanged();
    void hvCommMonitor_DataArrival(const QString& Text, int Index);
    void hvCommMonitor_RemoteConnected();
    void hvCommMonitor_ClientConnected(int Index);
    void hvCommMonitor_ClientDisconnected(int Index);

private:
    // ---- Private helpers (links and events) ----------------------------------------------------
    void ReportLinkFailure(const QString& context, const QString& description);
    void SetLoopPanel(bool visible);
    // The connection's loop report ends (it closed or no longer lists this station).
    void EndLoopReport(qint32 reference, const QString& why);
    bool LoopReportCounts(qint32 reference) const;
    void ExpireLoopReports();
    // The list of the stations below this one, to its master.
    void RenewLoopReport();
    // The address of a connection's peer (the name it was accepted under when it is gone).
    QString PeerName(qint32 reference) const;
    QString SourceTag(qint32 reference) const;
    void ConnectControls();
    void LinkLog(const QString& text);
    void CloseLink(uComm3* link);
    void MasterLinkLost();
    void CheckMasterSilence();
    QString LogPlayerStatusXMLText() const;
    QString CGPlayerStatusXMLText(qint16 Player) const;

    // ---- Text command protocol helpers (netproto) ---------------------------------------------
    // The line with CR LF to every connection of the remote link except its source.
    void RelayLine(const QString& strMessage, qint32 SourceReference);
    // Another accepted connection already greeted with this GUID (an empty GUID matches none).
    bool GuidInUse(const QString& guid, qint32 except) const;
    bool AnswerQuery(const NetworkProtocol::LineFields& line, const QString& strMessage,
                     qint32 SourceReference);
    // "<group><sep><shortest><sep><longest><sep><name><sep><priority>" of a cart group.
    QString CartGroupAnswer(qint16 group, QChar separator) const;
    // The splits exist and the network settings obey this source for this kind of command.
    bool Accepts(qint32 SourceReference, bool IsPlayCommand) const;
    // The line came over the link of this station's current master, or from this computer.
    bool FromMasterOrLoopback(qint32 SourceReference) const;

    // The line's peer's share of a minute and the comm log's share of a second; false when
    // this line is only counted.
    bool CommLogAdmits(const QString& line);
    void WriteCommLogSummary();
    void ScheduleCommLogSummary();
    void WriteCommLogLine(const QString& RawMessage);

    bool masterUsesXML_ = false;
    bool unloaded_ = false;
    qint64 masterHeardMs_ = 0;      // when the master last answered "?" (or the link came up)
    QString masterAnswering_;       // the master address that has answered "?"
    double commLogTokens_ = CommLogBurstLines;
    qint64 commLogRefilled_ = 0;
    qint64 commLogHeld_ = 0;
    struct PeerLogBudget {
        qint64 periodStartMs = 0;
        int lines = 0;
        qint64 bytes = 0;
        qint64 heldLines = 0;
        qint64 heldBytes = 0;
    };
    QHash<QString, PeerLogBudget> peerLog_;  // by peer address
    PeerLogBudget listenerLog_;              // the link port's peers together
    // A comm log line's peer is one of the link port's, and not one the station expects.
    bool CountsForLinkPort(const QString& peer) const;
    // Starts the budget's minute afresh when it is over; false when the line is past it.
    static bool WithinBudget(PeerLogBudget& budget, qint64 now, int lines, qint64 bytes, qint64 lineBytes);
    bool commLogSummaryDue_ = false;
    QHash<qint32, qint64> loopRenewedMs_;  // when each loop report was last made
    qint64 loopRenewSentMs_ = 0;
};
