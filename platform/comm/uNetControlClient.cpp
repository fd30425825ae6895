/*
 * Keeps one outgoing line-based link to a now-playing server and tracks whether this client holds
 * control there. Connect starts the link through the comm control, and once it is up the client
 * greets the server and, if asked to, requests control. Received lines then either move the status
 * or are passed on as messages; a line that fits no known form costs the link. Sending and
 * receiving both depend on the status having reached Connected.
 */
#include "platform/comm/uNetControlClient.h"

#include <QRegularExpression>

#include "platform/comm/uComm3.h"

namespace {

const QString kControlGranted = QStringLiteral("CONTROL GRANTED");
const QString kControlLost = QStringLiteral("CONTROL LOST");
const QString kMessage = QStringLiteral("MSG ");

bool HasControlCharacters(const QString& line) {
    for (const QChar ch : line)
        if (ch.unicode() < 0x20 && ch != QLatin1Char('\t')) return true;
    // U+FFFD is what Qt's UTF-8 decoder puts in place of invalid bytes, so such a line is rejected
    // like one with control characters.
    return line.contains(QChar::ReplacementCharacter);
}

}  // namespace

uNetControlClient::uNetControlClient(QObject* parent) : QObject(parent), comm_(new uComm3(this)) {
    connect(comm_, &uComm3::RemoteConnected, this, &uNetControlClient::OnConnected);
    connect(comm_, &uComm3::RemoteDisconnected, this, &uNetControlClient::OnDropped);
    connect(comm_, &uComm3::RemoteClosed, this, &uNetControlClient::OnDropped);
    connect(comm_, &uComm3::LineReceived, this,
            [this](const QString& line, int) { OnLine(line); });
    connect(comm_, &uComm3::LogMessage, this, &uNetControlClient::LogMessage);
}

// The comm control is a child, destroyed only in the QObject destructor, when this class's members
// are already gone; cutting its signals first keeps them from reaching a half-destroyed object.
uNetControlClient::~uNetControlClient() { comm_->disconnect(this); }

bool uNetControlClient::Connect(const QString& ServerName, quint16 Port, int RequestControl,
                                int AutoReconnect, const QString& ClientName) {
    Disconnect();
    server_ = ServerName.trimmed();
    clientName_ = ClientName;
    clientName_.replace(QRegularExpression(QStringLiteral("[\\r\\n]")), QStringLiteral(" "));
    requestControl_ = RequestControl != 0;
    autoReconnect_ = AutoReconnect != 0;
    // A colon marks an IPv6 address, which needs brackets to keep the port apart: "::1" with port
    // 5000 becomes "[::1]:5000".
    const bool v6 = server_.contains(QLatin1Char(':'));
    comm_->RemoteAddress = (v6 ? QLatin1Char('[') + server_ + QLatin1Char(']') : server_) +
                           QLatin1Char(':') + QString::number(Port);
    comm_->ReconnectMs = ReconnectMs;
    if (!comm_->Connect()) return false;
    SetStatus(Connecting);
    return true;
}

void uNetControlClient::Disconnect() {
    const bool hadControl = status_ == Controlling;
    comm_->Disconnect();
    SetStatus(Disconnected);
    if (hadControl) emit ControlLost(QStringLiteral("Disconnected"));
}

bool uNetControlClient::SendMessage(const QString& Text) {
    QString text = Text;
    // A line break in the text would start a second protocol line. Each CR and LF becomes its own
    // space, so "a\r\nb" is sent as "a  b".
    text.replace(QRegularExpression(QStringLiteral("[\\r\\n]")), QStringLiteral(" "));
    return SendLine(kMessage + text);
}

bool uNetControlClient::SendLine(const QString& line) {
    if (status_ < Connected) return false;
    return comm_->SendData(line + QStringLiteral("\r\n"), uComm3::OutgoingReference);
}

void uNetControlClient::SetStatus(qint32 status) {
    if (status == status_) return;
    status_ = status;
    emit StatusChanged();
}

void uNetControlClient::OnConnected() {
    // The status must be raised first, because SendLine refuses anything below Connected.
    SetStatus(Connected);
    SendLine(QStringLiteral("HELLO ") + clientName_);
    if (requestControl_ && SendLine(QStringLiteral("CONTROL REQUEST"))) SetStatus(Requesting);
}

void uNetControlClient::OnDropped() {
    const bool hadControl = status_ == Controlling;
    // The comm control would otherwise keep reconnecting by itself until told to disconnect.
    if (!autoReconnect_) comm_->Disconnect();
    SetStatus(Disconnected);
    if (hadControl) emit ControlLost(QStringLiteral("Disconnected"));
    if (!autoReconnect_) emit ReconnectRequired();
}

// Lines come framed by the comm control, one at a time; it closes a link whose line grows
// past its limit.
void uNetControlClient::OnLine(const QString& line) {
    if (line.isEmpty() || status_ < Connected) return;
    if (!Handle(line)) {
        emit LogMessage(QStringLiteral("Now-playing server %1 sent a line that is not of "
                                       "its protocol; link dropped: %2")
                            .arg(server_, line.left(80)));
        comm_->CloseConnection(uComm3::OutgoingReference);
    }
}

bool uNetControlClient::Handle(const QString& line) {
    if (HasControlCharacters(line)) return false;
    if (line.startsWith(kMessage)) {
        emit MessageReceived(line.mid(kMessage.size()));
        return true;
    }
    if (line == kControlGranted) {
        // A repeated grant is accepted but raises no second ControlGained.
        if (status_ != Controlling) {
            SetStatus(Controlling);
            emit ControlGained();
        }
        return true;
    }
    // The space keeps the match to whole words: "CONTROL LOST taken" gives the reason "taken", a
    // bare "CONTROL LOST" an empty one, and "CONTROL LOSTX" is refused.
    if (line == kControlLost || line.startsWith(kControlLost + QLatin1Char(' '))) {
        if (status_ == Controlling) {
            // Going back to Requesting sends no new request; the client just waits for another
            // grant.
            SetStatus(requestControl_ ? Requesting : Connected);
            emit ControlLost(line.mid(kControlLost.size()).trimmed());
        }
        return true;
    }
    return false;
}
