#include "uNetControlServer.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "CommText.h"

namespace {
Q_LOGGING_CATEGORY(controlLog, "orvane.netcontrol")
}

uNetControlServer::uNetControlServer(QObject* parent) : QObject(parent) {
    SetAllowedPeers(PeerAllowList::DefaultText());
}

uNetControlServer::~uNetControlServer() {
    // Closing here would raise events into an owner that is being destroyed.
    blockSignals(true);
    StopListening();
    CloseAll();
}

void uNetControlServer::SetAllowedPeers(const QString& text) {
    QStringList invalid;
    m_allowed = PeerAllowList::Parse(text, &invalid);
    for (const QString& entry : invalid)
        emit LogMessage(QStringLiteral("Allowed peers: \"%1\" is not an address or range; left out")
                            .arg(entry));
}

bool uNetControlServer::Listen(int port) {
    StopListening();
    QHostAddress address(QHostAddress::Any);
    if (!LocalAddress.trimmed().isEmpty() && !address.setAddress(LocalAddress.trimmed())) {
        m_lastError = QStringLiteral("Cannot listen: \"%1\" is not an address").arg(LocalAddress);
        return false;
    }
    if (port < 0 || port > 65535) {
        m_lastError = QStringLiteral("Cannot listen: port %1 is out of range").arg(port);
        return false;
    }
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &uNetControlServer::OnNewConnection);
    if (!m_server->listen(address, quint16(port))) {
        m_lastError = QStringLiteral("Cannot listen on %1 port %2: %3")
                          .arg(address.toString())
                          .arg(port)
                          .arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

void uNetControlServer::StopListening() {
    if (!m_server) return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

void uNetControlServer::CloseAll() {
    const QList<QTcpSocket*> sockets = m_clients.keys();
    for (QTcpSocket* socket : sockets) OnGone(socket);
}

bool uNetControlServer::Listening() const { return m_server && m_server->isListening(); }

int uNetControlServer::ListeningPort() const {
    return Listening() ? int(m_server->serverPort()) : 0;
}

int uNetControlServer::State() const { return m_holder ? 2 : Listening() ? 1 : 0; }

const NetControlClientInfo* uNetControlServer::CurrentClient() const {
    return m_holder ? &m_holderInfo : nullptr;
}

bool uNetControlServer::SendMessage(const QString& text) {
    if (!m_holder) return false;
    // One message is one line: a line end inside it would split it on the wire.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Write(m_holder, QStringLiteral("MSG ") + line);
    return true;
}

void uNetControlServer::OnNewConnection() {
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        const QString peer = CommText::Peer(socket->peerAddress());
        QString refusal;
        if (!PeerAllowList::Allows(m_allowed, socket->peerAddress()))
            refusal = QStringLiteral("Control server refused %1: not an allowed peer").arg(peer);
        else if (m_clients.size() >= MaxClients)
            refusal = QStringLiteral("Control server refused %1: %2 clients open")
                          .arg(peer)
                          .arg(m_clients.size());
        if (!refusal.isEmpty()) {
            qCInfo(controlLog).noquote() << refusal;
            emit LogMessage(refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        Client client;
        client.socket = socket;
        client.info.ClientAddress = peer;
        m_clients.insert(socket, client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnGone(socket); });
    }
}

void uNetControlServer::OnReadyRead(QTcpSocket* socket) {
    QPointer<QTcpSocket> alive(socket);
    while (alive && m_clients.contains(socket)) {
        const QByteArray bytes = socket->read(16384);
        if (bytes.isEmpty()) return;
        QByteArray& pending = m_clients[socket].pending;
        pending.append(bytes);
        qsizetype end;
        while (alive && m_clients.contains(socket) &&
               (end = m_clients[socket].pending.indexOf('\n')) >= 0) {
            QByteArray line = m_clients[socket].pending.left(end);
            m_clients[socket].pending.remove(0, end + 1);
            if (line.endsWith('\r')) line.chop(1);
            HandleLine(socket, CommText::Decode(line));
        }
        if (alive && m_clients.contains(socket) &&
            m_clients[socket].pending.size() > MaxLineBytes) {
            const QString text =
                QStringLiteral(
                    "Control client %1 sent more than %2 bytes without a line end; closed")
                    .arg(m_clients[socket].info.ClientAddress)
                    .arg(MaxLineBytes);
            qCInfo(controlLog).noquote() << text;
            emit LogMessage(text);
            OnGone(socket);
            return;
        }
    }
}

void uNetControlServer::HandleLine(QTcpSocket* socket, const QString& line) {
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString word = (blank < 0 ? line : line.left(blank)).toUpper();
    const QString rest = blank < 0 ? QString() : line.mid(blank + 1);
    Client& client = m_clients[socket];
    if (word == QLatin1String("CONTROL")) {
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        client.info.ClientName = (comma < 0 ? rest : rest.left(comma)).trimmed();
        client.info.ClientDescription = comma < 0 ? QString() : rest.mid(comma + 1).trimmed();
        if (m_holder && m_holder != socket) {
            const NetControlClientInfo asking = client.info;
            Write(socket, QStringLiteral("+DENIED held by ") + m_holderInfo.ClientName);
            emit ControlDenied(&asking);
            return;
        }
        m_holder = socket;
        m_holderInfo = client.info;
        Write(socket, QStringLiteral("+GRANTED"));
        emit ControlGranted(&m_holderInfo);
    } else if (word == QLatin1String("MSG")) {
        if (m_holder != socket) {
            Write(socket, QStringLiteral("+DENIED not in control"));
            return;
        }
        emit MessageReceived(rest);
    } else if (word == QLatin1String("STATUS")) {
        QString status;
        emit StatusRequested(status);
        QStringList lines = status.split(QLatin1String("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        Write(socket, QStringLiteral("+STATUS %1").arg(lines.size()));
        for (const QString& text : lines) Write(socket, text);
    } else if (word == QLatin1String("RELEASE")) {
        if (m_holder == socket) {
            Write(socket, QStringLiteral("+RELEASED"));
            EndControl();
        } else {
            Write(socket, QStringLiteral("+DENIED not in control"));
        }
    } else {
        Write(socket, QStringLiteral("+ERROR ") + line);
    }
}

void uNetControlServer::Write(QTcpSocket* socket, const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    if (socket->bytesToWrite() + bytes.size() > MaxQueuedBytes) {
        const QString text = QStringLiteral("Control client %1 is not reading its data; closed")
                                 .arg(m_clients.value(socket).info.ClientAddress);
        qCInfo(controlLog).noquote() << text;
        emit LogMessage(text);
        // Dropped once the current event is done, so that no caller loses the socket under it.
        QMetaObject::invokeMethod(
            this,
            [this, alive = QPointer<QTcpSocket>(socket)] {
                if (alive) OnGone(alive);
            },
            Qt::QueuedConnection);
        return;
    }
    socket->write(bytes);
}

void uNetControlServer::EndControl() {
    if (!m_holder) return;
    m_holder = nullptr;
    const NetControlClientInfo ended = m_holderInfo;
    m_holderInfo = NetControlClientInfo();
    emit ControlEnded(&ended);
}

void uNetControlServer::OnGone(QTcpSocket* socket) {
    if (!m_clients.contains(socket)) return;
    m_clients.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (m_holder == socket) EndControl();
}
