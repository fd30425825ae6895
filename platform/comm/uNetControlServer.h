#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include "platform/comm/LineFramer.h"
#include "platform/comm/LogThrottle.h"
#include "platform/comm/PeerAllowList.h"
#include "platform/comm/PeerTail.h"

class QTcpServer;
class QTcpSocket;

// The playout program that holds (or asked for) control.
struct NetControlClientInfo {
    QString ClientName;
    QString ClientDescription;
    QString ClientAddress;
};

// The server through which the playout program takes control of the station. One client at a
// time holds control. The line protocol (lines end with LF; CR LF is accepted):
//   client  CONTROL <name>[,<description>]   ask for control   -> +GRANTED | +DENIED <reason>
//   client  MSG <text>                       one text for the station (needs control)
//   client  STATUS                           -> +STATUS <n>, then n lines of the status report
//   client  RELEASE                          give control up -> +RELEASED
//   server  MSG <text>                       one text from the station (SendMessage)
// Anything else is answered "+ERROR <line>". A client that drops while holding control ends
// it. A line longer than MaxLineBytes closes that client. Only peers on the allow-list are
// accepted; the listener binds to LocalAddress.
//
// Slots: the client holding control keeps its slot. Naming oneself (CONTROL) without getting
// control keeps a slot only for the first NamedPerAddress of an address and MaxNamed in all;
// one address has at most MaxClientsPerAddress; a peer the allow-list names by its own address
// always gets in, in the place of any client but the one holding control.
class uNetControlServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype MaxLineBytes = 64 * 1024;
    static constexpr int MaxClients = 16;
    static constexpr int MaxClientsPerAddress = 4;
    static constexpr int NamedPerAddress = 1;
    static constexpr int MaxNamed = MaxClients / 2;
    static constexpr int SilentEvictMs = 2000;
    static constexpr int IdentifyWithinMs = 10000;
    static constexpr int TurnBudgetMs = 5;
    // Output waiting for one client that does not read; past this it is closed.
    static constexpr qint64 MaxQueuedBytes = 1024 * 1024;

    explicit uNetControlServer(QObject* parent = nullptr);
    ~uNetControlServer() override;

    QObject* App = nullptr;  // the program's application object
    QString LocalAddress;    // address the listener binds to; empty: every address
    void SetAllowedPeers(const QString& text);

    // False (with LastError set) when the port cannot be opened.
    bool Listen(int port);
    void StopListening();
    // Drops every client; the one holding control ends it (ControlEnded).
    void CloseAll();
    // One text to the client holding control; false when none does.
    bool SendMessage(const QString& text);
    // The client holding control; none without one.
    const NetControlClientInfo* CurrentClient() const;

    bool Listening() const;
    int ListeningPort() const;
    // 2 while a client holds control, 1 while listening without one, 0 closed.
    int State() const;
    QString LastError() const { return m_lastError; }

    // A client's line read into its request; the words are compared without case.
    struct Request {
        enum Kind { Control, Message, Status, Release, Other } kind = Other;
        QString rest;         // after the first blank
        QString name;         // CONTROL: the name, trimmed
        QString description;  // CONTROL: after the first comma, trimmed
    };
    static Request ReadRequest(const QString& line);

signals:
    void ControlGranted(const NetControlClientInfo* client);
    void ControlDenied(const NetControlClientInfo* client);
    void ControlEnded(const NetControlClientInfo* client);
    void MessageReceived(const QString& text);
    void StatusRequested(QString& statusText);
    void LogMessage(const QString& text);

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        LineFramer framer{LineFramer::Options{LineFramer::Ends::Lf, MaxLineBytes, false}};
        NetControlClientInfo info;
        PeerTail* tail = nullptr;  // the answers after the peer ended its sending
        qint64 connectedMs = 0;
        qint64 lastHeardMs = 0;
        qint64 namedMs = 0;  // when it named itself; 0 not yet
    };
    // When every slot, or every slot of the newcomer's address, is taken: a client gives way
    // once it is silent SilentEvictMs or connected IdentifyWithinMs, unless it holds control or
    // keeps its name's slot; for a peer the allow-list names, any client but the holder. Of
    // those, an unnamed one first, then the one heard from longest ago.
    bool MakeRoom(const QHostAddress& address, const QString& peer, QString* refusal);
    // The clients that named themselves and keep their slots for it.
    QSet<QTcpSocket*> KeptNamed() const;
    void OnNewConnection();
    void OnReadyRead(QTcpSocket* socket);
    // A line a peer can cause at will, limited per key (refusals, closes).
    void LogLimited(const QString& key, const QString& text);
    // `abandon`: what waits for the client is dropped with it (it does not read).
    void OnGone(QTcpSocket* socket, bool abandon = false);
    void OnPeerClosed(QTcpSocket* socket);
    void HandleLine(QTcpSocket* socket, const QString& line);
    void Write(QTcpSocket* socket, const QString& line);
    void EndControl();

    QTcpServer* m_server = nullptr;
    QList<PeerAllowList::Range> m_allowed;
    QMap<QTcpSocket*, Client> m_clients;
    QTcpSocket* m_holder = nullptr;
    NetControlClientInfo m_holderInfo;
    QString m_lastError;
    LogThrottle m_throttle;
    bool m_summaryPending = false;
};
