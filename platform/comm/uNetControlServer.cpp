/*
 * Accepts TCP clients, cuts what they send into lines, and lets one client at a time hold control
 * while the owner hears of it through signals. A connection passes the allow-list and MakeRoom
 * before it gets an entry in m_clients; from then on OnReadyRead feeds its framer and HandleLine
 * answers through Write. An accepted client leaves through OnGone, which removes the entry and,
 * for the holder, ends control. Signal handlers run inside these methods and may close clients, so
 * the read loops look the socket up in m_clients again on each pass instead of keeping a
 * reference.
 */
#include "platform/comm/uNetControlServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>

#include "platform/comm/CloseAfterWriting.h"
#include "platform/comm/CommText.h"
#include "platform/comm/HeapTrim.h"

namespace {
Q_LOGGING_CATEGORY(controlLog, "orvane.netcontrol")

qint64 MonotonicMs() {
    // The steady clock keeps ages right when the system time is changed; its values mean something
    // only when compared with each other.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Sorts the named clients by when they first named themselves and gives out places in that order
// until a limit is met. With NamedPerAddress 1, two named clients of one address leave the earlier
// one kept and the later one open to eviction. The holder is skipped, so it uses up none of these
// places.
QSet<QTcpSocket*> uNetControlServer::KeptNamed() const {
    QList<QPair<qint64, QTcpSocket*>> named;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
        if (it->namedMs != 0 && it.key() != m_holder) named.append({it->namedMs, it.key()});
    std::sort(named.begin(), named.end());
    QSet<QTcpSocket*> kept;
    QHash<QString, int> perAddress;
    for (const auto& [when, socket] : named) {
        int& count = perAddress[m_clients.value(socket).info.ClientAddress];
        if (kept.size() >= MaxNamed || count >= NamedPerAddress) continue;
        ++count;
        kept.insert(socket);
    }
    return kept;
}

// Returns true at once while both limits have room. Otherwise it closes one client, which is
// enough because the counts stand at their limits, or it fills refusal and returns false.
bool uNetControlServer::MakeRoom(const QHostAddress& address, const QString& peer, QString* refusal) {
    int fromPeer = 0;
    for (const Client& client : std::as_const(m_clients)) fromPeer += client.info.ClientAddress == peer ? 1 : 0;
    const bool addressFull = fromPeer >= MaxClientsPerAddress;
    if (!addressFull && m_clients.size() < MaxClients) return true;
    const bool expected = PeerAllowList::Names(m_allowed, address);
    const QSet<QTcpSocket*> kept = KeptNamed();
    const qint64 now = MonotonicMs();
    QTcpSocket* oldest = nullptr;
    bool oldestNamed = false;
    qint64 oldestHeard = 0;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        const Client& client = it.value();
        // A socket that is no longer connected is passed over; its own disconnected signal takes
        // it out.
        if (it.key() == m_holder || it.key()->state() != QAbstractSocket::ConnectedState) continue;
        // When the address is what is full, closing a client from elsewhere would not help the
        // newcomer, so the search stays within that address.
        if (addressFull && client.info.ClientAddress != peer) continue;
        // An unnamed client connected 12 s ago and heard 1 s ago gives way: 1000 ms is under
        // SilentEvictMs, but 12000 ms is past IdentifyWithinMs. One connected 3 s ago and heard 1
        // s ago stays, unless the newcomer is expected.
        const bool givesWay = expected || (!kept.contains(it.key()) && (now - client.lastHeardMs >= SilentEvictMs ||
                                                                        now - client.connectedMs >= IdentifyWithinMs));
        if (!givesWay) continue;
        const bool named = client.namedMs != 0;
        // An unnamed candidate replaces a named one whatever their times; between two of the same
        // sort the smaller lastHeardMs wins.
        if (!oldest || (!named && oldestNamed) || (named == oldestNamed && client.lastHeardMs < oldestHeard)) {
            oldest = it.key();
            oldestNamed = named;
            oldestHeard = client.lastHeardMs;
        }
    }
    if (!oldest) {
        *refusal = addressFull ? QStringLiteral("Control server refused %1: %2 clients open from that address").arg(peer).arg(fromPeer)
                               : QStringLiteral("Control server refused %1: %2 clients open").arg(peer).arg(m_clients.size());
        return false;
    }
    LogLimited(QStringLiteral("closed to make room from ") + m_clients.value(oldest).info.ClientAddress,
               QStringLiteral("Control server: client %1 closed to make room for %2: last heard %3 s ago")
                   .arg(m_clients.value(oldest).info.ClientAddress, peer, QString::number((now - oldestHeard) / 1000)));
    // The entry leaves m_clients inside this call, so the slot is free at once even if the socket
    // still has output to finish.
    OnGone(oldest);
    return true;
}

// The default list is in force from the start, so newcomers are filtered even if the owner sets no
// list.
uNetControlServer::uNetControlServer(QObject* parent) : QObject(parent) {
    SetAllowedPeers(PeerAllowList::DefaultText());
}

uNetControlServer::~uNetControlServer() {
    // Closing here would raise events into an owner that is being destroyed.
    blockSignals(true);
    StopListening();
    CloseAll();
}

// Replaces the whole list. It is consulted when a connection arrives, so clients already accepted
// stay even if the new text no longer covers them.
void uNetControlServer::SetAllowedPeers(const QString& text) {
    QStringList invalid;
    m_allowed = PeerAllowList::Parse(text, &invalid);
    for (const QString& entry : invalid)
        emit LogMessage(QStringLiteral("Allowed peers: \"%1\" is not an address or range; left out")
                            .arg(entry));
}

// The old listener is closed before anything is checked, so a failed call leaves the server not
// listening; clients already connected are not touched. Port 0 passes the range check and lets the
// system pick a free port, which ListeningPort then reports.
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
        // Deleted only after errorString has been read for the message above.
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

void uNetControlServer::StopListening() {
    if (!m_server) return;
    m_server->close();
    // Deferred because a handler of LogMessage may call this from within OnNewConnection, while
    // the listener's own signal is still being delivered.
    m_server->deleteLater();
    m_server = nullptr;
}

void uNetControlServer::CloseAll() {
    // Works on a copy of the keys, since OnGone removes entries from the map; a socket that a
    // handler has closed meanwhile is ignored there.
    const QList<QTcpSocket*> sockets = m_clients.keys();
    for (QTcpSocket* socket : sockets) OnGone(socket);
}

bool uNetControlServer::Listening() const { return m_server && m_server->isListening(); }

int uNetControlServer::ListeningPort() const {
    return Listening() ? int(m_server->serverPort()) : 0;
}

// The holder is tested first, so the state stays 2 after StopListening as long as that client
// keeps control.
int uNetControlServer::State() const { return m_holder ? 2 : Listening() ? 1 : 0; }

// The pointer leads to a member that the next grant overwrites and EndControl empties; a caller
// that needs the data longer must copy it.
const NetControlClientInfo* uNetControlServer::CurrentClient() const {
    return m_holder ? &m_holderInfo : nullptr;
}

// True means that there was a holder to write to, not that the text arrived.
bool uNetControlServer::SendMessage(const QString& text) {
    if (!m_holder) return false;
    // One message is one line: a line end inside it would split it on the wire.
    QString line = text;
    // CR LF goes first so that the pair becomes one blank: "a\r\nb" gives "a b", where replacing
    // single characters first would give two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Write(m_holder, QStringLiteral("MSG ") + line);
    return true;
}

void uNetControlServer::OnNewConnection() {
    // m_server is tested on each pass because a log handler may stop the listener in between.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        const QString peer = CommText::Peer(socket->peerAddress());
        QString refusal;
        if (!PeerAllowList::Allows(m_allowed, socket->peerAddress()))
            refusal = QStringLiteral("Control server refused %1: not an allowed peer").arg(peer);
        else
            MakeRoom(socket->peerAddress(), peer, &refusal);
        // The refusal text, not MakeRoom's result, decides here, so both kinds of refusal take the
        // same way out.
        if (!refusal.isEmpty()) {
            LogLimited(QStringLiteral("refused from ") + peer, refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A pending socket is a child of its QTcpServer and would be deleted with it; taking it
        // over lets clients outlive StopListening.
        socket->setParent(this);
        socket->setReadBufferSize(256 * 1024);
        Client client;
        client.socket = socket;
        client.info.ClientAddress = peer;
        client.tail = new PeerTail(socket->socketDescriptor(), this);
        // Both times start now; a lastHeardMs of 0 would make a client that has just arrived look
        // silent to MakeRoom.
        client.connectedMs = client.lastHeardMs = MonotonicMs();
        m_clients.insert(socket, client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { OnPeerClosed(socket); });
    }
}

// Every call first puts out the summaries that are due, then asks the throttle whether this key
// may log again. A line that is held back arms one timer, shared by all keys, so that its summary
// comes out without further traffic.
void uNetControlServer::LogLimited(const QString& key, const QString& text) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QStringList summaries = m_throttle.TakeSummaries(now);
    for (const QString& summary : summaries) {
        qCInfo(controlLog).noquote() << QStringLiteral("Control server: ") + summary;
        emit LogMessage(QStringLiteral("Control server: ") + summary);
    }
    if (!m_throttle.Allow(key, now)) {
        // The held lines are summed up once their period is over, even if no more come.
        if (!m_summaryPending) {
            m_summaryPending = true;
            QTimer::singleShot(m_throttle.PeriodMs() + 10, this, [this] {
                m_summaryPending = false;
                for (const QString& summary : m_throttle.TakeSummaries(QDateTime::currentMSecsSinceEpoch())) {
                    qCInfo(controlLog).noquote() << QStringLiteral("Control server: ") + summary;
                    emit LogMessage(QStringLiteral("Control server: ") + summary);
                }
            });
        }
        return;
    }
    qCInfo(controlLog).noquote() << text;
    emit LogMessage(text);
}

void uNetControlServer::OnReadyRead(QTcpSocket* socket) {
    QPointer<QTcpSocket> alive(socket);
    QElapsedTimer clock;
    clock.start();
    // A slice per turn of the event loop; the rest waits in the socket (and TCP slows the peer).
    while (alive && m_clients.contains(socket)) {
        if (clock.elapsed() >= TurnBudgetMs) {
            // Data already buffered raises no new readyRead, so the rest has to be scheduled here.
            // The guarded pointer covers a socket deleted before the timer runs.
            QTimer::singleShot(0, this, [this, alive] {
                if (alive) OnReadyRead(alive);
            });
            return;
        }
        QString line;
        // Complete lines are used up before more is read, so Append adds to an unfinished line at
        // most.
        if (m_clients[socket].framer.Next(line)) {
            HandleLine(socket, line);
            continue;
        }
        const QByteArray bytes = socket->read(16384);
        if (bytes.isEmpty()) return;
        m_clients[socket].lastHeardMs = MonotonicMs();
        if (!m_clients[socket].framer.Append(bytes)) {
            LogLimited(QStringLiteral("overlong from ") + m_clients[socket].info.ClientAddress,
                       QStringLiteral("Control client %1 sent more than %2 bytes without a line end; closed")
                           .arg(m_clients[socket].info.ClientAddress)
                           .arg(MaxLineBytes));
            OnGone(socket);
            return;
        }
    }
}

// "control Studio A, Main, north" gives the kind Control, the name "Studio A" and the description
// "Main, north", as only the first comma divides. A line that begins with a blank has an empty
// word and stays Other.
uNetControlServer::Request uNetControlServer::ReadRequest(const QString& line) {
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString word = (blank < 0 ? line : line.left(blank)).toUpper();
    Request request;
    request.rest = blank < 0 ? QString() : line.mid(blank + 1);
    if (word == QLatin1String("CONTROL")) {
        request.kind = Request::Control;
        const qsizetype comma = request.rest.indexOf(QLatin1Char(','));
        request.name = (comma < 0 ? request.rest : request.rest.left(comma)).trimmed();
        request.description = comma < 0 ? QString() : request.rest.mid(comma + 1).trimmed();
    } else if (word == QLatin1String("MSG")) {
        request.kind = Request::Message;
    } else if (word == QLatin1String("STATUS")) {
        request.kind = Request::Status;
    } else if (word == QLatin1String("RELEASE")) {
        request.kind = Request::Release;
    }
    return request;
}

void uNetControlServer::HandleLine(QTcpSocket* socket, const QString& line) {
    const Request request = ReadRequest(line);
    Client& client = m_clients[socket];
    switch (request.kind) {
    case Request::Control: {
        // Set once only, so a client that sends CONTROL again, even under another name, keeps its
        // rank in KeptNamed.
        if (client.namedMs == 0) client.namedMs = MonotonicMs();
        client.info.ClientName = request.name;
        client.info.ClientDescription = request.description;
        if (m_holder && m_holder != socket) {
            // A copy, because a handler of ControlDenied may close this client and so destroy its
            // entry.
            const NetControlClientInfo asking = client.info;
            Write(socket, QStringLiteral("+DENIED held by ") + m_holderInfo.ClientName);
            emit ControlDenied(&asking);
            return;
        }
        // Control is recorded and the answer written before the signal, so a handler that calls
        // SendMessage reaches this client, and its text follows +GRANTED. The holder may repeat
        // CONTROL: its details are updated and the signal is raised again.
        m_holder = socket;
        m_holderInfo = client.info;
        Write(socket, QStringLiteral("+GRANTED"));
        emit ControlGranted(&m_holderInfo);
        return;
    }
    case Request::Message:
        if (m_holder != socket) {
            Write(socket, QStringLiteral("+DENIED not in control"));
            return;
        }
        emit MessageReceived(request.rest);
        return;
    case Request::Status: {
        QString status;
        // The handler fills status by reference, so it must be connected directly. With none
        // connected the text stays empty and the answer is "+STATUS 0".
        emit StatusRequested(status);
        QStringList lines = status.split(QLatin1String("\r\n"));
        // A report ending in CR LF splits into one empty part too many: "a\r\nb\r\n" gives three
        // parts, and two are announced and sent.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        Write(socket, QStringLiteral("+STATUS %1").arg(lines.size()));
        for (const QString& text : lines) Write(socket, text);
        return;
    }
    case Request::Release:
        if (m_holder == socket) {
            // Written before EndControl, so the answer precedes whatever handlers of ControlEnded
            // send.
            Write(socket, QStringLiteral("+RELEASED"));
            EndControl();
        } else {
            Write(socket, QStringLiteral("+DENIED not in control"));
        }
        return;
    case Request::Other:
        Write(socket, QStringLiteral("+ERROR ") + CommText::CutForEcho(line));
        return;
    }
}

// Sends through the socket while it is connected and through the client's tail afterwards. A line
// that would take the waiting output past MaxQueuedBytes is not sent even in part: with 1,048,000
// bytes waiting, one of 1,000 bytes exceeds 1,048,576 and the client is dropped.
void uNetControlServer::Write(QTcpSocket* socket, const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    PeerTail* tail = m_clients.value(socket).tail;
    const bool ended = socket->state() != QAbstractSocket::ConnectedState;
    if (ended && !tail) return;
    if (ended ? !tail->Write(bytes, MaxQueuedBytes) : socket->bytesToWrite() + bytes.size() > MaxQueuedBytes) {
        const QString peer = m_clients.value(socket).info.ClientAddress;
        LogLimited(QStringLiteral("not reading from ") + peer,
                   QStringLiteral("Control client %1 is not reading its data; closed").arg(peer));
        // Dropped once the current event is done, so that no caller loses the socket under it.
        QMetaObject::invokeMethod(
            this,
            [this, alive = QPointer<QTcpSocket>(socket)] {
                if (alive) OnGone(alive, true);
            },
            Qt::QueuedConnection);
        return;
    }
    if (ended) return;
    socket->write(bytes);
    // Out as it is made: only what the peer leaves unread stays queued.
    socket->flush();
}

void uNetControlServer::EndControl() {
    if (!m_holder) return;
    // Cleared before the signal, so handlers already see a server without a holder; the copy keeps
    // the details alive for them.
    m_holder = nullptr;
    const NetControlClientInfo ended = m_holderInfo;
    m_holderInfo = NetControlClientInfo();
    emit ControlEnded(&ended);
}

void uNetControlServer::OnPeerClosed(QTcpSocket* socket) {
    // What the peer sent before it closed is carried out and answered while the socket takes it.
    QPointer<QTcpSocket> alive(socket);
    QString line;
    while (alive && m_clients.contains(socket)) {
        if (m_clients[socket].framer.Next(line)) {
            HandleLine(socket, line);
            continue;
        }
        // A handler may have closed the socket, and a closed device cannot be read.
        if (!socket->isOpen()) break;
        const QByteArray bytes = socket->read(16384);
        if (bytes.isEmpty() || !m_clients[socket].framer.Append(bytes)) break;
    }
    if (alive) OnGone(socket);
}

// Safe to call twice for one socket, which happens when several writes have queued a drop: without
// an entry it returns at once.
void uNetControlServer::OnGone(QTcpSocket* socket, bool abandon) {
    if (!m_clients.contains(socket)) return;
    if (PeerTail* tail = m_clients.value(socket).tail) {
        // Only a peer that ended its side is still owed what the tail holds; otherwise the
        // descriptor must not keep the connection open past Qt's close.
        if (socket->state() != QAbstractSocket::ConnectedState && !abandon) tail->Finish();
        else delete tail;
    }
    m_clients.remove(socket);
    // Must come before the close, whose disconnected signal would otherwise lead into
    // OnPeerClosed.
    socket->disconnect(this);
    if (abandon) {
        // A client that does not read is owed nothing: what waits for it goes now.
        socket->abort();
        socket->deleteLater();
    } else {
        CloseAfterWriting(socket);
    }
    HeapTrim::Soon();
    // Last, so that handlers of ControlEnded find the client gone from the map and its slot free.
    if (m_holder == socket) EndControl();
}
