#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>

#include "platform/comm/LineFramer.h"
#include "platform/comm/LogThrottle.h"
#include "platform/comm/PeerAllowList.h"
#include "platform/comm/PeerTail.h"

class QIODevice;
class QSerialPort;
class QTcpServer;
class QTcpSocket;
class QTimer;

// A TCP listener, one outgoing TCP link and a serial port in one control. Every connection has a
// reference: 1 the serial port, 2 the outgoing link, n + 2 the listener's connection n (from 1).
// Received text is handed on in whole lines; a connection that sends more than MaxLineBytes
// without a line end is closed. Events are raised on the thread that owns the control.
//
// Peers cannot hold that thread: received lines are handed on a slice at a time (TurnBudgetMs
// per turn of the event loop, the connections in turn), and lines that waited longer than
// MaxLineWaitMs are dropped with a summary in the log. What a connection sent and the station
// has not handled yet is bounded in bytes of memory, whatever the lines' lengths: a configured
// peer (the master, an expected peer that said who it is) may have MaxBacklogBytes read ahead,
// every other connection a share of MaxBacklogTotalBytes. Past that a peer that said who it is
// is slowed by TCP itself; an anonymous one is closed, and what it sent and was not handled is
// dropped, never handed on. Answers go out as they are made; a peer that closes its sending side
// gets the answers to what it sent.
//
// Who keeps a slot: a configured peer always; a peer that only said who it is (a greeting, a
// subscription) while it is among the first SelfDeclaredPerAddress of its address and the
// first MaxSelfDeclared of the listener; the others give way to newcomers as anonymous ones do.
class uComm3 : public QObject {
    Q_OBJECT

public:
    static constexpr int SerialReference = 1;
    static constexpr int OutgoingReference = 2;
    static constexpr int FirstAcceptedReference = 3;
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // Output waiting for a peer that does not read; past this the connection is closed.
    static constexpr qint64 MaxQueuedBytes = 4 * 1024 * 1024;
    // What waits for the peers of every listener together: each connection's share is this
    // divided among all of them, never less than MinQueuedShare. Configured peers and the
    // outgoing link may have MaxQueuedBytes.
    static constexpr qint64 MaxQueuedTotalBytes = 16 * 1024 * 1024;
    static constexpr qint64 MinQueuedShare = 64 * 1024;
    static qint64 QueueShare();
    static constexpr int MaxAcceptedConnections = 256;
    static constexpr int MaxConnectionsPerAddress = 32;
    static constexpr int DefaultReconnectMs = 3000;
    // Read ahead of a configured peer, the outgoing link and the serial port; the other
    // connections share MaxBacklogTotalBytes in the same way as their output (at least
    // MinBacklogShare, and always room for one line of MaxLineBytes).
    static constexpr qint64 MaxBacklogBytes = 256 * 1024;
    static constexpr qint64 MaxBacklogTotalBytes = 8 * 1024 * 1024;
    static constexpr qint64 MinBacklogShare = 16 * 1024;
    static qint64 BacklogShare();
    static constexpr int TurnBudgetMs = 5;
    static constexpr int MaxLineWaitMs = 5000;
    // A connection that has sent nothing for this long gives its slot to a newcomer when the
    // listener or its address is full.
    static constexpr int SilentEvictMs = 2000;
    // A connection that has not said who it is after this long gives its slot to a newcomer
    // too, however much it sends; the last ReservedConnections slots are for expected peers
    // (single addresses of the allow-list, PreferredPeers), and an expected newcomer takes the
    // slot of any peer that is not configured.
    static constexpr int IdentifyWithinMs = 10000;
    static constexpr int ReservedConnections = 16;
    static constexpr int SelfDeclaredPerAddress = 4;
    static constexpr int MaxSelfDeclared = 64;

    explicit uComm3(QObject* parent = nullptr);
    ~uComm3() override;

    // Settings; read when the listener, the link or the port is next opened.
    int DebugLevel = 0;
    int LocalPort = 0;
    QString LocalAddress;             // address the listener and the outgoing link bind to; empty: any
    QString RemoteAddress;            // "host:port" ("[v6]:port"), or the COM number for the serial port
    int Handshaking = 0;              // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both (as RTS/CTS)
    QString CommSettings = QStringLiteral("9600,n,8,1");
    QString SerialDeviceMap;          // "COM<n>=<device path>;..."; empty: the machine's SerialDeviceMapSetting
    bool UseSerialPort = false;       // Connect opens COM RemoteAddress instead of a TCP link
    // Received text is handed on as it arrives, one character per byte (Latin-1), for peers
    // that frame their own messages (serial masters, the RCS monitor port); the owner bounds it.
    bool RawText = false;
    int ReconnectMs = DefaultReconnectMs;
    // Accepted connections that have sent nothing after this long are closed; 0 never.
    int SilentLimitMs = 0;
    // Addresses of peers the station expects (its master, ...): room is kept for them.
    QStringList PreferredPeers;
    // An overlong line on the outgoing link costs that line only, not the link (a station's
    // master, whose other lines matter); otherwise the link is dropped and made again.
    bool KeepLinkOnOverlongLine = false;
    // What the log calls this control ("Link port", "Split 1 remote control"); empty: nothing.
    QString ListenerName;

    // Peers the listener accepts (addresses and CIDR ranges); invalid entries are logged and left out.
    void SetAllowedPeers(const QString& text);
    QString AllowedPeers() const { return m_allowedText; }

    bool Listening() const;
    int ListeningPort() const;  // the port really bound (LocalPort 0 picks a free one)
    bool Connected() const;
    bool LinkOpen() const { return m_linkOpen; }
    int ConnectionCount() const { return int(m_accepted.size()); }
    QString RemoteHostIP() const;
    QString LastError() const { return m_lastError; }
    QString RemoteName(int reference) const;
    // "<ListenerName>: Connection <reference> (<peer>)", as log lines name a connection.
    QString ConnectionName(int reference) const;

    // False (with LastError set and ConnectionError raised) when it cannot be started.
    bool Listen();
    void StopListening();
    // Opens the outgoing link to RemoteAddress, which keeps reconnecting until Disconnect, or
    // the serial port when UseSerialPort is set.
    bool Connect();
    void Disconnect();
    void CloseAll();

    // To one connection, or with destination 0 to the outgoing link and every accepted connection
    // except `leaveOut`. The text goes as it stands (the caller adds the line end). False when
    // no connection took it.
    bool SendData(const QString& text, int destination, int leaveOut = 0);
    // One line (without its end) as every receiver takes it: UTF-8, or byte for byte when only
    // that keeps it within MaxLineBytes (a line that came so is passed on as it came). False,
    // with a log line, when no receiver would take a line that long; nothing is sent then.
    bool SendLine(const QString& line, int destination, int leaveOut = 0);
    // A peer that said who it is (a linked station, a director, a subscribed client): an
    // overlong line from it costs that line only, and it is slowed, not closed, when it sends
    // faster than the station handles. It outranks anonymous peers; it is a configured peer,
    // with the room and slot of one, only when its address is expected.
    void SetIdentified(int reference, bool identified = true);
    bool Identified(int reference) const;
    bool Configured(int reference) const;
    // A peer the station expects: a single address of the allow-list, or one of PreferredPeers.
    bool Expected(const QString& address) const { return !address.isEmpty() && Preferred(QHostAddress(address)); }
    void CloseConnection(int reference);

    static QPair<QString, quint16> SplitHostPort(const QString& address, bool* ok);

signals:
    // Received text: raw pieces with RawText, otherwise each whole line with CR LF.
    void DataArrival(const QString& text, int reference);
    // One received line without its end (not with RawText).
    void LineReceived(const QString& line, int reference);
    void DataSent(const QString& text, int reference);
    void ClientConnected(int index, const QString& remoteName);
    void ClientDisconnected(int index);
    void RemoteConnected();
    void RemoteDisconnected();
    void RemoteClosed();
    void ListenerStateChanged();
    void ConnectionError(int code, const QString& description, int reference);
    // Refused peers, overlong lines, link outages; the owner writes them to its debug log.
    void LogMessage(const QString& text);

private:
    struct Input {
        LineFramer framer;
        qint64 connectedMs = 0;
        qint64 lastHeardMs = 0;
        bool spoke = false;
        bool draining = false;    // nothing more is taken; the lines read are still handed on
        bool ended = false;       // the peer ended its sending; what Qt read before is taken
        bool identified = false;  // see SetIdentified
        qint64 identifiedMs = 0;
        PeerTail* tail = nullptr; // accepted connections: answers after the peer's end
        QString peer;             // accepted connections: the peer's address, kept past its close
        quint64 generation = 0;   // changes when the input is reset under a handler
    };

    void Log(const QString& text);
    // A log line a peer can cause at will: limited per key, the rest summed up later.
    void LogLimited(const QString& key, const QString& text);
    void WriteSummaries();
    QIODevice* DeviceOf(int reference) const;
    Input* InputOf(int reference);
    void ResetInput(Input& input);
    // Reads what the connection sent into its framer, within MaxBacklogBytes; false when it
    // was closed for an overlong line.
    bool Fill(int reference);
    void MarkReady(int reference);
    void Pump();
    // Hands on up to `most` lines of one connection; true when it has more.
    bool HandOn(int reference, int most);
    bool MakeRoomFor(const QHostAddress& peer, QString* refusal);
    // The accepted connections that only said who they are and keep their slots all the same.
    QSet<int> KeptSelfDeclared() const;
    qint64 BacklogLimit(int reference) const;
    bool Preferred(const QHostAddress& peer) const;
    void CloseSilent();
    void Fail(int reference, const QString& description);
    void OnNewConnection();
    void OnAcceptedReadyRead(int index);
    void OnAcceptedGone(int index);
    // `abandon`: what waits for the peer is dropped with it (a peer that does not read, or
    // floods); otherwise it still goes out.
    void DropAccepted(int index, bool abandon = false);
    void Abandon(int reference);
    void StartOutgoing();
    void OnOutgoingConnected();
    void OnOutgoingGone(bool closedByPeer, const QString& reason);
    bool Write(QIODevice* device, const QByteArray& bytes, const QString& text, int reference);
    bool SendBytes(const QByteArray& bytes, const QString& text, int destination, int leaveOut);
    bool OpenSerial();
    void DropOutgoing();
    void DropSerial();
    int FreeIndex() const;
    qint64 QueueLimit(int reference) const;

    QTcpServer* m_server = nullptr;
    QList<PeerAllowList::Range> m_allowed;
    QString m_allowedText;
    QMap<int, QTcpSocket*> m_accepted;   // by listener connection number
    QMap<int, Input> m_acceptedInput;
    QTcpSocket* m_outgoing = nullptr;
    Input m_outgoingInput;
    QTimer* m_reconnect = nullptr;
    bool m_linkOpen = false;
    bool m_outageLogged = false;
    bool m_outgoingUp = false;
    QSerialPort* m_serial = nullptr;
    Input m_serialInput;
    QString m_lastError;
    QTimer* m_pump = nullptr;
    QTimer* m_housekeeping = nullptr;
    QList<int> m_ready;          // references with input to hand on, in turn
    LogThrottle m_throttle;
    QHash<QString, qint64> m_dropped;  // lines dropped for waiting too long, by connection
};
