#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include "PeerAllowList.h"

class QIODevice;
class QSerialPort;
class QTcpServer;
class QTcpSocket;
class QTimer;

// A TCP listener, one outgoing TCP link and a serial port in one control. Every connection has a
// reference: 1 the serial port, 2 the outgoing link, n + 2 the listener's connection n (from 1).
// Received text is handed on in whole lines (each piece ends with CR or LF); a connection that
// sends more than MaxLineBytes without a line end is closed. Events are raised on the thread
// that owns the control.
class uComm3 : public QObject {
    Q_OBJECT

public:
    static constexpr int SerialReference = 1;
    static constexpr int OutgoingReference = 2;
    static constexpr int FirstAcceptedReference = 3;
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    // Output waiting for a peer that does not read; past this the connection is closed.
    static constexpr qint64 MaxQueuedBytes = 4 * 1024 * 1024;
    static constexpr int MaxAcceptedConnections = 256;
    static constexpr int DefaultReconnectMs = 3000;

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
    void CloseConnection(int reference);

    static QPair<QString, quint16> SplitHostPort(const QString& address, bool* ok);

signals:
    void DataArrival(const QString& text, int reference);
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
        QByteArray pending;
        bool skipping = false;  // dropping an overlong line up to its end
    };

    void Log(const QString& text);
    void Fail(int reference, const QString& description);
    void OnNewConnection();
    void OnAcceptedReadyRead(int index);
    void OnAcceptedGone(int index);
    void DropAccepted(int index);
    void StartOutgoing();
    void OnOutgoingConnected();
    void OnOutgoingGone(bool closedByPeer, const QString& reason);
    void ReadFrom(QIODevice* device, Input& input, int reference);
    bool Write(QIODevice* device, const QString& text, int reference);
    bool OpenSerial();
    void DropOutgoing();
    void DropSerial();
    int FreeIndex() const;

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
};
