#include "platform/comm/uComm3.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUtf8StringView>
#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/comm/CloseAfterWriting.h"
#include "platform/comm/CommText.h"
#include "platform/comm/HeapTrim.h"

namespace {

Q_LOGGING_CATEGORY(commLog, "orvane.comm")

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 ReadChunk = 16384;
// Accepted connections of every listener in the process.
std::atomic<int> acceptedEverywhere{0};
// Lines of one connection handed on before the next connection's turn.
constexpr int LinesPerRound = 4;

}  // namespace

uComm3::uComm3(QObject* parent) : QObject(parent) {
    m_reconnect = new QTimer(this);
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, &uComm3::StartOutgoing);
    m_pump = new QTimer(this);
    m_pump->setSingleShot(true);
    m_pump->setInterval(0);
    connect(m_pump, &QTimer::timeout, this, &uComm3::Pump);
    m_housekeeping = new QTimer(this);
    m_housekeeping->setInterval(1000);
    connect(m_housekeeping, &QTimer::timeout, this, [this] {
        WriteSummaries();
        CloseSilent();
        if (m_accepted.isEmpty() && !m_throttle.Holding() && m_dropped.isEmpty())
            m_housekeeping->stop();
    });
    SetAllowedPeers(PeerAllowList::DefaultText());
}

uComm3::~uComm3() {
    // Closing here would raise events into an owner that is being destroyed.
    blockSignals(true);
    CloseAll();
}

void uComm3::SetAllowedPeers(const QString& text) {
    QStringList invalid;
    m_allowed = PeerAllowList::Parse(text, &invalid);
    m_allowedText = text;
    for (const QString& entry : invalid) Log(QStringLiteral("Allowed peers: \"%1\" is not an address or range; left out").arg(entry));
}

bool uComm3::Listening() const { return m_server && m_server->isListening(); }

int uComm3::ListeningPort() const { return Listening() ? int(m_server->serverPort()) : 0; }

bool uComm3::Connected() const {
    return (m_outgoing && m_outgoing->state() == QAbstractSocket::ConnectedState) || (m_serial && m_serial->isOpen());
}

QString uComm3::RemoteHostIP() const {
    if (!m_outgoing || m_outgoing->state() != QAbstractSocket::ConnectedState) return QString();
    return CommText::Peer(m_outgoing->peerAddress());
}

QString uComm3::RemoteName(int reference) const {
    if (reference == OutgoingReference) return RemoteHostIP();
    const auto found = m_acceptedInput.constFind(reference - 2);
    return found != m_acceptedInput.cend() ? found->peer : QString();
}

QString uComm3::ConnectionName(int reference) const {
    const QString connection = QStringLiteral("Connection %1 (%2)").arg(reference).arg(RemoteName(reference));
    return ListenerName.isEmpty() ? connection : ListenerName + QStringLiteral(": ") + connection;
}

void uComm3::Log(const QString& text) {
    qCInfo(commLog).noquote() << text;
    emit LogMessage(text);
}

void uComm3::LogLimited(const QString& key, const QString& text) {
    if (m_throttle.Allow(key, NowMs())) Log(text);
    if (!m_housekeeping->isActive()) m_housekeeping->start();
}

void uComm3::WriteSummaries() {
    const QString listener = ListenerName.isEmpty() ? QString() : ListenerName + QStringLiteral(": ");
    // A few connections are named one by one; many make one line, not one each.
    constexpr int NamedOneByOne = 3;
    if (m_dropped.size() <= NamedOneByOne) {
        for (auto it = m_dropped.cbegin(); it != m_dropped.cend(); ++it)
            Log(QStringLiteral("%1: %2 lines dropped, they waited more than %3 ms")
                    .arg(it.key(), LogThrottle::Count(it.value()))
                    .arg(MaxLineWaitMs));
    } else if (!m_dropped.isEmpty()) {
        qint64 total = 0;
        QStringList named;
        for (auto it = m_dropped.cbegin(); it != m_dropped.cend(); ++it) {
            total += it.value();
            if (named.size() < NamedOneByOne) named << it.key().mid(listener.size());
        }
        Log(listener + QStringLiteral("%1 lines dropped from %2 connections (%3, ...), they waited more than %4 ms")
                .arg(LogThrottle::Count(total), LogThrottle::Count(m_dropped.size()), named.join(QStringLiteral(", ")))
                .arg(MaxLineWaitMs));
    }
    m_dropped.clear();
    for (const QString& summary : m_throttle.TakeSummaries(NowMs())) Log(listener + summary);
}

void uComm3::Fail(int reference, const QString& description) {
    m_lastError = description;
    Log(description);
    emit ConnectionError(0, description, reference);
}

bool uComm3::Listen() {
    StopListening();
    QHostAddress address(QHostAddress::Any);
    if (!LocalAddress.trimmed().isEmpty() && !address.setAddress(LocalAddress.trimmed())) {
        Fail(0, QStringLiteral("Cannot listen: \"%1\" is not an address").arg(LocalAddress));
        return false;
    }
    if (LocalPort < 0 || LocalPort > 65535) {
        Fail(0, QStringLiteral("Cannot listen: port %1 is out of range").arg(LocalPort));
        return false;
    }
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &uComm3::OnNewConnection);
    if (!m_server->listen(address, quint16(LocalPort))) {
        const QString reason = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        Fail(0, QStringLiteral("Cannot listen on %1 port %2: %3").arg(address.toString()).arg(LocalPort).arg(reason));
        return false;
    }
    emit ListenerStateChanged();
    return true;
}

void uComm3::StopListening() {
    if (!m_server) return;
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
    emit ListenerStateChanged();
}

int uComm3::FreeIndex() const {
    int index = 1;
    while (m_accepted.contains(index)) ++index;
    return index;
}

bool uComm3::Preferred(const QHostAddress& peer) const {
    if (PeerAllowList::Names(m_allowed, peer)) return true;
    for (const QString& address : PreferredPeers)
        if (QHostAddress(address).isEqual(peer, QHostAddress::TolerantConversion)) return true;
    return false;
}

QSet<int> uComm3::KeptSelfDeclared() const {
    // The earliest to say who they are keep their slots, a few per address and a bounded part
    // of the listener; a crowd that greets from one address does not outrank anyone.
    QList<QPair<qint64, int>> declared;
    for (auto it = m_acceptedInput.cbegin(); it != m_acceptedInput.cend(); ++it)
        if (it->identified && !it->draining && !Preferred(QHostAddress(it->peer)))
            declared.append({it->identifiedMs, it.key()});
    std::sort(declared.begin(), declared.end());
    QSet<int> kept;
    QHash<QString, int> perAddress;
    for (const auto& [when, index] : declared) {
        if (kept.size() >= MaxSelfDeclared) break;
        int& count = perAddress[m_acceptedInput[index].peer];
        if (count >= SelfDeclaredPerAddress) continue;
        ++count;
        kept.insert(index);
    }
    return kept;
}

bool uComm3::MakeRoomFor(const QHostAddress& peer, QString* refusal) {
    int fromPeer = 0;
    for (auto it = m_accepted.cbegin(); it != m_accepted.cend(); ++it)
        if (QHostAddress(m_acceptedInput[it.key()].peer).isEqual(peer, QHostAddress::TolerantConversion)) ++fromPeer;
    // The last few slots are kept for the peers this station expects.
    const bool preferred = Preferred(peer);
    const int open = preferred ? MaxAcceptedConnections : MaxAcceptedConnections - ReservedConnections;
    const bool addressFull = fromPeer >= MaxConnectionsPerAddress;
    const bool listenerFull = m_accepted.size() >= open;
    if (!addressFull && !listenerFull) return true;
    // A configured peer keeps its slot. An expected newcomer takes the slot of any other: an
    // anonymous one first, then one that only said who it is. For any other newcomer, a
    // connection gives way when it is silent, or has not said who it is in IdentifyWithinMs (or
    // said so beyond its address's part); of that address only when the address is full. Of
    // those that give way, the one heard from longest ago goes.
    const QSet<int> kept = KeptSelfDeclared();
    const qint64 now = NowMs();
    int oldest = 0;
    int oldestRank = 0;
    qint64 oldestHeard = 0;
    for (auto it = m_accepted.cbegin(); it != m_accepted.cend(); ++it) {
        const Input& input = m_acceptedInput[it.key()];
        if (input.draining || Configured(it.key() + 2)) continue;
        if (addressFull && !QHostAddress(input.peer).isEqual(peer, QHostAddress::TolerantConversion)) continue;
        const bool keeps = kept.contains(it.key());
        const bool givesWay = preferred || (!keeps && (now - input.lastHeardMs >= SilentEvictMs ||
                                                       now - input.connectedMs >= IdentifyWithinMs));
        if (!givesWay) continue;
        // Anonymous before self-declared, those beyond their part before those within it.
        const int rank = !input.identified ? 0 : keeps ? 2 : 1;
        if (oldest == 0 || rank < oldestRank || (rank == oldestRank && input.lastHeardMs < oldestHeard)) {
            oldest = it.key();
            oldestRank = rank;
            oldestHeard = input.lastHeardMs;
        }
    }
    if (oldest != 0) {
        LogLimited(QStringLiteral("closed to make room from ") + RemoteName(oldest + 2),
                   QStringLiteral("%1 closed to make room: %2, last heard %3 s ago")
                       .arg(ConnectionName(oldest + 2),
                            oldestRank == 0 ? QStringLiteral("not identified") : QStringLiteral("not a configured peer"),
                            QString::number((now - oldestHeard) / 1000)));
        DropAccepted(oldest);
        return true;
    }
    *refusal = addressFull ? QStringLiteral("%1 connections open from that address").arg(fromPeer)
                           : QStringLiteral("%1 connections open").arg(m_accepted.size());
    return false;
}

void uComm3::CloseSilent() {
    if (SilentLimitMs <= 0) return;
    const qint64 now = NowMs();
    const QList<int> indexes = m_accepted.keys();
    for (int index : indexes) {
        const Input& input = m_acceptedInput[index];
        if (input.spoke || input.draining || now - input.connectedMs < SilentLimitMs) continue;
        LogLimited(QStringLiteral("closed silent from ") + RemoteName(index + 2),
                   QStringLiteral("%1 closed: nothing received in %2 s").arg(ConnectionName(index + 2), QString::number(SilentLimitMs / 1000)));
        DropAccepted(index);
    }
}

void uComm3::OnNewConnection() {
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        const QString peer = CommText::Peer(socket->peerAddress());
        QString refusal;
        if (!PeerAllowList::Allows(m_allowed, socket->peerAddress()))
            refusal = QStringLiteral("not an allowed peer");
        else
            MakeRoomFor(socket->peerAddress(), &refusal);
        if (!refusal.isEmpty()) {
            LogLimited(QStringLiteral("refused from ") + peer,
                       QStringLiteral("Refused connection from %1: %2").arg(peer, refusal) +
                           (ListenerName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(ListenerName)));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int index = FreeIndex();
        socket->setParent(this);
        // Beyond this Qt leaves the bytes to the kernel, and TCP slows the peer down; what is
        // read ahead waits in the framer, bounded there.
        socket->setReadBufferSize(ReadChunk);
        m_accepted.insert(index, socket);
        Input& input = m_acceptedInput[index];
        ResetInput(input);
        input.connectedMs = input.lastHeardMs = NowMs();
        input.tail = new PeerTail(socket->socketDescriptor(), this);
        input.peer = peer;
        ++acceptedEverywhere;
        if (!m_housekeeping->isActive()) m_housekeeping->start();
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { OnAcceptedReadyRead(index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, index] { OnAcceptedGone(index); });
        emit ClientConnected(index, peer);
        if (m_accepted.value(index) == socket && socket->bytesAvailable() > 0) OnAcceptedReadyRead(index);
    }
}

void uComm3::OnAcceptedReadyRead(int index) {
    if (!m_accepted.contains(index)) return;
    if (Fill(index + 2)) MarkReady(index + 2);
}

// The peer closed: what it sent is still handed on (its answers go out while the socket can
// take them), then the connection goes.
void uComm3::OnAcceptedGone(int index) {
    Input* input = InputOf(index + 2);
    if (!input) return;
    Fill(index + 2);
    input = InputOf(index + 2);
    if (!input) return;
    QIODevice* device = DeviceOf(index + 2);
    if (input->framer.LinesWaiting() == 0 && (!device || !device->isOpen() || device->bytesAvailable() == 0))
        return DropAccepted(index);
    input->draining = true;
    input->ended = true;
    MarkReady(index + 2);
}

void uComm3::DropAccepted(int index, bool abandon) {
    QTcpSocket* socket = m_accepted.take(index);
    PeerTail* tail = nullptr;
    if (auto found = m_acceptedInput.find(index); found != m_acceptedInput.end()) {
        ++found->generation;
        tail = found->tail;
        if (const qsizetype unanswered = found->framer.LinesWaiting(); unanswered > 0)
            LogLimited(QStringLiteral("unanswered from ") + found->peer,
                       QStringLiteral("%1: %2 received lines dropped unanswered as it closed")
                           .arg(ConnectionName(index + 2), LogThrottle::Count(unanswered)));
    }
    m_acceptedInput.remove(index);
    m_ready.removeAll(index + 2);
    const bool peerEnded = socket && socket->state() != QAbstractSocket::ConnectedState;
    if (tail) {
        // A peer that ended its side gets what is still queued for it; otherwise Qt's own
        // close below ends the connection, which this descriptor must not hold open.
        if (peerEnded && !abandon) tail->Finish();
        else delete tail;
    }
    if (!socket) return;
    --acceptedEverywhere;
    HeapTrim::Soon();
    socket->disconnect(this);
    if (abandon) {
        // Nothing is owed to a peer that does not read or floods: what waits for it goes now.
        socket->abort();
        socket->deleteLater();
    } else {
        // Answers already made still go out; nothing more is read.
        CloseAfterWriting(socket);
    }
    emit ClientDisconnected(index);
}

void uComm3::Abandon(int reference) {
    if (reference >= FirstAcceptedReference) DropAccepted(reference - 2, true);
    else CloseConnection(reference);
}

void uComm3::CloseConnection(int reference) {
    if (reference >= FirstAcceptedReference) {
        DropAccepted(reference - 2);
    } else if (reference == OutgoingReference && m_outgoing) {
        // The link stays open: it comes back by itself like after any other drop.
        ResetInput(m_outgoingInput);
        m_outgoing->abort();
    } else if (reference == SerialReference) {
        ResetInput(m_serialInput);
    }
}

QIODevice* uComm3::DeviceOf(int reference) const {
    if (reference == SerialReference) return m_serial;
    if (reference == OutgoingReference) return m_outgoing;
    return m_accepted.value(reference - 2, nullptr);
}

uComm3::Input* uComm3::InputOf(int reference) {
    if (reference == SerialReference) return m_serial ? &m_serialInput : nullptr;
    if (reference == OutgoingReference) return m_outgoing ? &m_outgoingInput : nullptr;
    auto found = m_acceptedInput.find(reference - 2);
    return found == m_acceptedInput.end() ? nullptr : &*found;
}

void uComm3::ResetInput(Input& input) {
    LineFramer::Options options;
    options.maxLineBytes = MaxLineBytes;
    input.framer = LineFramer(options);
    input.spoke = false;
    input.draining = false;
    input.ended = false;
    input.identified = false;
    ++input.generation;
}

bool uComm3::Fill(int reference) {
    QIODevice* device = DeviceOf(reference);
    Input* input = InputOf(reference);
    if (!device || !input || RawText || (input->draining && !input->ended)) return true;
    const qint64 now = NowMs();
    char chunk[ReadChunk];
    const qint64 limit = BacklogLimit(reference);
    // Qt closes a socket whose peer ended once its buffer is read out. A line being built is
    // always read on to its end (or MaxLineBytes).
    while (device->isOpen() && (input->framer.BytesWaiting() < limit || input->framer.LinesWaiting() == 0)) {
        const qint64 got = device->read(chunk, sizeof chunk);
        if (got <= 0) break;
        input->spoke = true;
        input->lastHeardMs = now;
        if (input->framer.Append(QByteArrayView(chunk, got), now)) continue;
        // A serial master cannot be hung up on: its overlong line is dropped instead.
        if (reference == SerialReference) {
            Log(QStringLiteral("Serial port %1 sent more than %2 bytes without a line end; dropped up to the next line end")
                    .arg(RemoteAddress).arg(MaxLineBytes));
            continue;
        }
        // A known peer's (or the master's) overlong line costs that line, not the link.
        if ((reference == OutgoingReference && KeepLinkOnOverlongLine) || input->identified) {
            LogLimited(QStringLiteral("overlong from ") + RemoteName(reference),
                       QStringLiteral("%1 sent more than %2 bytes without a line end; that line dropped").arg(ConnectionName(reference), QString::number(MaxLineBytes)));
            continue;
        }
        LogLimited(QStringLiteral("overlong from ") + RemoteName(reference),
                   QStringLiteral("%1 sent more than %2 bytes without a line end; closed").arg(ConnectionName(reference), QString::number(MaxLineBytes)));
        if (reference >= FirstAcceptedReference && input->framer.LinesWaiting() > 0) {
            // The whole lines before it are still handed on; nothing more is read.
            input->draining = true;
            input->ended = false;
            return true;
        }
        CloseConnection(reference);
        return false;
    }
    // An anonymous peer that sends faster than the station handles it is not waited for: what
    // it sent and was not handled goes with it, never handed on.
    if (reference >= FirstAcceptedReference && !input->identified && !input->draining && device->isOpen() &&
        device->bytesAvailable() > 0 && input->framer.BytesWaiting() >= limit) {
        LogLimited(QStringLiteral("too fast from ") + RemoteName(reference),
                   QStringLiteral("%1 sent more than the station handles; closed with %2 lines not handled")
                       .arg(ConnectionName(reference), LogThrottle::Count(input->framer.LinesWaiting())));
        input->framer.DropWaiting();
        Abandon(reference);
        return false;
    }
    return true;
}

void uComm3::MarkReady(int reference) {
    if (!m_ready.contains(reference)) m_ready.append(reference);
    // An idle control hands a few lines on at once, so that a peer's request and its close
    // arrive together without losing the answer; a busy one waits for its turn.
    if (!m_pump->isActive()) Pump();
}

bool uComm3::HandOn(int reference, int most) {
    QIODevice* device = DeviceOf(reference);
    Input* input = InputOf(reference);
    if (!input) return false;
    if (RawText) {
        if (!device) return false;
        char chunk[ReadChunk];
        const qint64 got = device->read(chunk, sizeof chunk);
        if (got <= 0) return false;
        input->spoke = true;
        input->lastHeardMs = NowMs();
        QPointer<QIODevice> alive(device);
        emit DataArrival(QString::fromLatin1(chunk, got), reference);
        return alive && alive->isOpen() && alive->bytesAvailable() > 0;
    }
    const quint64 generation = input->generation;
    const qint64 now = NowMs();
    QString line;
    qint64 stamp = 0;
    for (int n = 0; n < most; ++n) {
        if (input->framer.LinesWaiting() == 0 && (!input->draining || input->ended) && !Fill(reference))
            return false;
        input = InputOf(reference);
        if (!input || input->generation != generation || input->framer.LinesWaiting() == 0) break;
        if (now - input->framer.NextStamp() > MaxLineWaitMs) {
            // The station cannot keep up with this peer: what waited too long is not carried out.
            input->framer.Skip();
            ++m_dropped[ConnectionName(reference)];
            if (!m_housekeeping->isActive()) m_housekeeping->start();
            continue;
        }
        input->framer.Next(line, &stamp);
        emit LineReceived(line, reference);
        emit DataArrival(line + QStringLiteral("\r\n"), reference);
        input = InputOf(reference);
        if (!input || input->generation != generation) return false;
    }
    input = InputOf(reference);
    if (!input || input->generation != generation) return false;
    if (input->framer.LinesWaiting() > 0) return true;
    device = DeviceOf(reference);
    if (input->draining) {
        if (input->ended && device && device->isOpen() && device->bytesAvailable() > 0) return true;
        DropAccepted(reference - 2);
        return false;
    }
    return device && device->bytesAvailable() > 0;
}

void uComm3::Pump() {
    static thread_local bool pumping = false;
    if (pumping) {
        m_pump->start();
        return;
    }
    pumping = true;
    QPointer<uComm3> self(this);
    QElapsedTimer clock;
    clock.start();
    while (self && !m_ready.isEmpty() && clock.elapsed() < TurnBudgetMs) {
        const int reference = m_ready.takeFirst();
        if (HandOn(reference, LinesPerRound) && self && !m_ready.contains(reference))
            m_ready.append(reference);
    }
    pumping = false;
    if (self && !m_ready.isEmpty()) m_pump->start();
}

bool uComm3::Write(QIODevice* device, const QByteArray& bytes, const QString& text, int reference) {
    auto* socket = qobject_cast<QAbstractSocket*>(device);
    if (socket && socket->state() != QAbstractSocket::ConnectedState) {
        // The peer ended its sending: the answers to what it sent go out through the tail.
        const Input* input = reference >= FirstAcceptedReference ? InputOf(reference) : nullptr;
        if (!input || !input->draining || !input->tail) return false;
        if (!input->tail->Write(bytes, QueueLimit(reference))) {
            if (!input->tail->Failed())
                LogLimited(QStringLiteral("not reading from ") + RemoteName(reference),
                           QStringLiteral("%1 is not reading its data; closed").arg(ConnectionName(reference)));
            Abandon(reference);
            return false;
        }
        emit DataSent(text, reference);
        return true;
    }
    // What the kernel holds for the peer is not counted: only what the peer has left unread
    // and the kernel could not take.
    // A line goes whole to a peer that has read what came before, however long it is.
    const qint64 limit = QueueLimit(reference);
    if (device->bytesToWrite() > 0 && device->bytesToWrite() + bytes.size() > limit) {
        if (socket) socket->flush();
        if (device->bytesToWrite() > 0 && device->bytesToWrite() + bytes.size() > limit) {
            LogLimited(QStringLiteral("not reading from ") + RemoteName(reference),
                       QStringLiteral("%1 is not reading its data; closed").arg(ConnectionName(reference)));
            Abandon(reference);
            return false;
        }
    }
    if (device->write(bytes) != bytes.size()) return false;
    if (socket) socket->flush();
    emit DataSent(text, reference);
    return true;
}

bool uComm3::SendData(const QString& text, int destination, int leaveOut) {
    return SendBytes(text.toUtf8(), text, destination, leaveOut);
}

bool uComm3::SendLine(const QString& line, int destination, int leaveOut) {
    static const QString crlf = QStringLiteral("\r\n");
    QByteArray bytes = line.toUtf8();
    if (bytes.size() > MaxLineBytes) {
        // A line that arrived byte for byte (not UTF-8) doubles in UTF-8; its own bytes fit.
        const bool byteForByte =
            std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() < 0x100; });
        if (!byteForByte || line.size() > MaxLineBytes) {
            LogLimited(QStringLiteral("overlong to send"),
                       QStringLiteral("A line of %1 bytes was not sent: longer than the %2 bytes a peer takes")
                           .arg(LogThrottle::Count(bytes.size()))
                           .arg(MaxLineBytes));
            return false;
        }
        bytes = line.toLatin1();
    }
    bytes += "\r\n";
    return SendBytes(bytes, line + crlf, destination, leaveOut);
}

bool uComm3::SendBytes(const QByteArray& bytes, const QString& text, int destination, int leaveOut) {
    bool sent = false;
    if ((destination == 0 || destination == SerialReference) && leaveOut != SerialReference && m_serial &&
        m_serial->isOpen())
        sent |= Write(m_serial, bytes, text, SerialReference);
    if ((destination == 0 || destination == OutgoingReference) && leaveOut != OutgoingReference && m_outgoing &&
        m_outgoing->state() == QAbstractSocket::ConnectedState)
        sent |= Write(m_outgoing, bytes, text, OutgoingReference);
    if (destination == 0) {
        for (int index : m_accepted.keys()) {
            QTcpSocket* socket = m_accepted.value(index, nullptr);
            if (socket && index + 2 != leaveOut) sent |= Write(socket, bytes, text, index + 2);
        }
    } else if (destination >= FirstAcceptedReference) {
        QTcpSocket* socket = m_accepted.value(destination - 2, nullptr);
        if (socket) sent |= Write(socket, bytes, text, destination);
    }
    return sent;
}

qint64 uComm3::QueueShare() {
    const qint64 share = MaxQueuedTotalBytes / std::max(1, acceptedEverywhere.load());
    return std::clamp(share, MinQueuedShare, MaxQueuedBytes);
}

qint64 uComm3::QueueLimit(int reference) const {
    return reference < FirstAcceptedReference || Configured(reference) ? MaxQueuedBytes : QueueShare();
}

qint64 uComm3::BacklogShare() {
    const qint64 share = MaxBacklogTotalBytes / std::max(1, acceptedEverywhere.load());
    return std::clamp(share, MinBacklogShare, MaxBacklogBytes);
}

qint64 uComm3::BacklogLimit(int reference) const {
    return reference < FirstAcceptedReference || Configured(reference) ? MaxBacklogBytes : BacklogShare();
}

void uComm3::SetIdentified(int reference, bool identified) {
    Input* input = InputOf(reference);
    if (!input) return;
    if (identified && !input->identified) input->identifiedMs = NowMs();
    input->identified = identified;
}

bool uComm3::Configured(int reference) const {
    if (reference < FirstAcceptedReference) return reference == OutgoingReference ? m_outgoing != nullptr : m_serial != nullptr;
    const auto found = m_acceptedInput.constFind(reference - 2);
    return found != m_acceptedInput.cend() && found->identified && Preferred(QHostAddress(found->peer));
}

bool uComm3::Identified(int reference) const {
    if (reference == OutgoingReference) return m_outgoing != nullptr;
    const auto found = m_acceptedInput.constFind(reference - 2);
    return found != m_acceptedInput.cend() && found->identified;
}

QPair<QString, quint16> uComm3::SplitHostPort(const QString& address, bool* ok) {
    *ok = false;
    const QString text = address.trimmed();
    QString host;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1String("]:"));
        if (close < 0) return {};
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0 || text.indexOf(QLatin1Char(':')) != colon) return {};
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    bool portOk = false;
    const uint number = port.toUInt(&portOk);
    if (host.isEmpty() || !portOk || number == 0 || number > 65535) return {};
    *ok = true;
    return {host, quint16(number)};
}

bool uComm3::Connect() {
    Disconnect();
    if (UseSerialPort) return OpenSerial();
    bool ok = false;
    SplitHostPort(RemoteAddress, &ok);
    if (!ok) {
        Fail(OutgoingReference, QStringLiteral("Cannot connect: \"%1\" is not host:port").arg(RemoteAddress));
        return false;
    }
    m_linkOpen = true;
    m_outageLogged = false;
    StartOutgoing();
    return true;
}

void uComm3::StartOutgoing() {
    if (!m_linkOpen) return;
    bool ok = false;
    const auto [host, port] = SplitHostPort(RemoteAddress, &ok);
    if (!m_outgoing) {
        m_outgoing = new QTcpSocket(this);
        connect(m_outgoing, &QTcpSocket::connected, this, &uComm3::OnOutgoingConnected);
        connect(m_outgoing, &QTcpSocket::readyRead, this, [this] {
            if (Fill(OutgoingReference)) MarkReady(OutgoingReference);
        });
        connect(m_outgoing, &QTcpSocket::disconnected, this, [this] {
            OnOutgoingGone(m_outgoing->error() == QAbstractSocket::RemoteHostClosedError, m_outgoing->errorString());
        });
        connect(m_outgoing, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // A drop of a live link ends in `disconnected`; this is a connect attempt that failed.
            if (m_outgoing->state() != QAbstractSocket::ConnectedState && m_outgoing->state() != QAbstractSocket::ClosingState)
                OnOutgoingGone(false, m_outgoing->errorString());
        });
    }
    ResetInput(m_outgoingInput);
    m_outgoing->setReadBufferSize(ReadChunk);
    m_outgoing->abort();
    // A station bound to one address also links out from it, so that its peers see that address.
    QHostAddress local;
    if (!LocalAddress.trimmed().isEmpty() && local.setAddress(LocalAddress.trimmed())) m_outgoing->bind(local);
    m_outgoing->connectToHost(host, port);
}

void uComm3::OnOutgoingConnected() {
    if (m_outageLogged) Log(QStringLiteral("Link to %1 is back").arg(RemoteAddress));
    m_outageLogged = false;
    m_outgoingUp = true;
    emit RemoteConnected();
}

void uComm3::OnOutgoingGone(bool closedByPeer, const QString& reason) {
    // A failed attempt can report through more than one signal; one retry per failure.
    if (!m_linkOpen || m_reconnect->isActive()) return;
    const QString description = QStringLiteral("Link to %1 lost: %2").arg(RemoteAddress, reason);
    if (!m_outageLogged) {
        m_outageLogged = true;
        Fail(OutgoingReference, description + QStringLiteral("; retrying every %1 ms").arg(ReconnectMs));
    } else {
        m_lastError = description;
    }
    // Events for a link that was up; a failed attempt only retries.
    if (m_outgoingUp) {
        m_outgoingUp = false;
        if (closedByPeer) emit RemoteClosed();
        else emit RemoteDisconnected();
    }
    m_reconnect->start(qMax(100, ReconnectMs));
}

void uComm3::DropOutgoing() {
    m_reconnect->stop();
    m_outgoingUp = false;
    if (!m_outgoing) return;
    m_outgoing->disconnect(this);
    m_outgoing->abort();
    m_outgoing->deleteLater();
    m_outgoing = nullptr;
    ResetInput(m_outgoingInput);
    m_ready.removeAll(OutgoingReference);
}

bool uComm3::OpenSerial() {
    QString number = RemoteAddress.trimmed();
    if (number.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) number = number.mid(3);
    const QString path = SerialDevicePath(
        number.toInt(), SerialDeviceMap.isEmpty() ? SerialDeviceMapSetting() : SerialDeviceMap);
    const QStringList fields = CommSettings.split(QLatin1Char(','));
    bool baudOk = false;
    const int baud = fields.value(0).trimmed().toInt(&baudOk);
    const QString parity = fields.value(1, QStringLiteral("n")).trimmed().toLower();
    const int dataBits = fields.value(2, QStringLiteral("8")).trimmed().toInt();
    const QString stopBits = fields.value(3, QStringLiteral("1")).trimmed();
    static const QMap<QString, QSerialPort::Parity> parities{
        {QStringLiteral("n"), QSerialPort::NoParity},   {QStringLiteral("e"), QSerialPort::EvenParity},
        {QStringLiteral("o"), QSerialPort::OddParity},  {QStringLiteral("m"), QSerialPort::MarkParity},
        {QStringLiteral("s"), QSerialPort::SpaceParity}};
    static const QMap<QString, QSerialPort::StopBits> stops{{QStringLiteral("1"), QSerialPort::OneStop},
                                                            {QStringLiteral("1.5"), QSerialPort::OneAndHalfStop},
                                                            {QStringLiteral("2"), QSerialPort::TwoStop}};
    if (path.isEmpty() || !baudOk || baud <= 0 || !parities.contains(parity) || dataBits < 5 || dataBits > 8 ||
        !stops.contains(stopBits)) {
        Fail(SerialReference, QStringLiteral("Cannot open serial port \"%1\" with \"%2\"").arg(RemoteAddress, CommSettings));
        return false;
    }
    m_serial = new QSerialPort(this);
    m_serial->setPortName(path);
    if (!m_serial->open(QIODevice::ReadWrite) || !m_serial->setBaudRate(baud) ||
        !m_serial->setParity(parities.value(parity)) || !m_serial->setDataBits(QSerialPort::DataBits(dataBits)) ||
        !m_serial->setStopBits(stops.value(stopBits)) ||
        !m_serial->setFlowControl(Handshaking == 1   ? QSerialPort::SoftwareControl
                                  : Handshaking >= 2 ? QSerialPort::HardwareControl
                                                     : QSerialPort::NoFlowControl)) {
        const QString reason = m_serial->errorString();
        DropSerial();
        Fail(SerialReference, QStringLiteral("Cannot open serial port %1 (%2): %3").arg(RemoteAddress, path, reason));
        return false;
    }
    ResetInput(m_serialInput);
    connect(m_serial, &QSerialPort::readyRead, this, [this] {
        if (Fill(SerialReference)) MarkReady(SerialReference);
    });
    connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::ResourceError) return;
        const QString reason = m_serial->errorString();
        DropSerial();
        m_linkOpen = false;
        Fail(SerialReference, QStringLiteral("Serial port %1 closed: %2").arg(RemoteAddress, reason));
        emit RemoteDisconnected();
    });
    m_linkOpen = true;
    emit RemoteConnected();
    return true;
}

void uComm3::DropSerial() {
    if (!m_serial) return;
    m_serial->disconnect(this);
    m_serial->close();
    m_serial->deleteLater();
    m_serial = nullptr;
    ResetInput(m_serialInput);
    m_ready.removeAll(SerialReference);
}

void uComm3::Disconnect() {
    m_linkOpen = false;
    m_outageLogged = false;
    DropOutgoing();
    DropSerial();
}

void uComm3::CloseAll() {
    Disconnect();
    StopListening();
    for (int index : m_accepted.keys()) DropAccepted(index);
}
