#pragma once

#include <QObject>
#include <QString>

class uComm3;

// The client of the now-playing (on-air) application: one TCP link on which a station reports
// what it plays and is granted or refused on-air control. Lines end in CR LF, UTF-8:
//
//   client -> server   HELLO <client name>       once the link is up
//                      CONTROL REQUEST           asks for on-air control
//                      MSG <text>                one message
//   server -> client   CONTROL GRANTED           this client has control now
//                      CONTROL LOST [<reason>]   it has not any more
//                      MSG <text>                one message
//
// A server line of any other form, or one longer than uComm3::MaxLineBytes, is logged and the
// link is dropped; it then comes back like after any other outage. Output waiting for a
// server that does not read is bounded by uComm3::MaxQueuedBytes.
class uNetControlClient : public QObject {
    Q_OBJECT

public:
    enum State { Disconnected = 0, Connecting = 1, Connected = 2, Requesting = 3, Controlling = 4 };

    explicit uNetControlClient(QObject* parent = nullptr);
    ~uNetControlClient() override;

    // Pause between attempts while the server cannot be reached.
    int ReconnectMs = 3000;

    // Opens the link to ServerName:Port as ClientName. RequestControl 1 asks for control as
    // soon as the link is up (and again after losing it); AutoReconnect 1 keeps trying after a
    // drop, 0 raises ReconnectRequired instead. False when the address is not usable.
    bool Connect(const QString& ServerName, quint16 Port, int RequestControl, int AutoReconnect,
                 const QString& ClientName);
    void Disconnect();
    // One message; line ends in it become blanks so that it stays one line. False when the
    // link is not up or the server does not read.
    bool SendMessage(const QString& Text);
    qint32 Status() const { return status_; }
    QString ServerName() const { return server_; }

signals:
    void StatusChanged();
    void ControlGained();
    void ControlLost(const QString& reason);
    void ReconnectRequired();
    void MessageReceived(const QString& Text);
    // Refused server lines and outages, for the owner's debug log.
    void LogMessage(const QString& text);

private:
    void SetStatus(qint32 status);
    void OnConnected();
    void OnDropped();
    void OnLine(const QString& line);
    // False when the line is not of the protocol.
    bool Handle(const QString& line);
    bool SendLine(const QString& line);

    uComm3* comm_ = nullptr;
    qint32 status_ = Disconnected;
    QString server_;
    QString clientName_;
    bool requestControl_ = false;
    bool autoReconnect_ = true;
};
