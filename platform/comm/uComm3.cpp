#include "uComm3.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUtf8StringView>
#include <chrono>

#include "CloseAfterWriting.h"
#include "CommText.h"

namespace {

Q_LOGGING_CATEGORY(commLog, "orvane.comm")

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr qint64 ReadChunk = 16384;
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
        if (m_accepted.isEmpty() && !m_throttle.Holding() && m_dropped.isEmpty()) m_housekeeping->stop();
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
    const QTcpSocket* socket = m_accepted.value(reference - 2, nullptr);
    return socket ? CommText::Peer(socket->peerAddress()) : QString();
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
    for (auto it = m_dropped.cbegin(); it != m_dropped.cend(); ++it)
        Log(QStringLiteral("%1: %2 lines dropped, they waited more than %3 ms")
                .arg(it.key(), LogThrottle::Count(it.value()))
                .arg(MaxLineWaitMs));
    m_dropped.clear();
    for (const QString& summary : m_throttle.TakeSummaries(NowMs())) Log(summary);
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

bool uComm3::MakeRoomFor(const QHostAddress& peer, QString* refusal) {
    int fromPeer = 0;
    for (QTcpSocket* socket : std::as_const(m_accepted))
        if (socket->peerAddress().isEqual(peer, QHostAddress::TolerantConversion)) ++fromPeer;
    const bool addressFull = fromPeer >= MaxConnectionsPerAddress;
    const bool listenerFull = m_accepted.size() >= MaxAcceptedConnections;
    if (!addressFull && !listenerFull) return true;
    // The slot of the longest silent connection (of that address, when the address is full).
    const qint64 now = NowMs();
    int oldest = 0;
    qint64 oldestHeard = 0;
    for (auto it = m_accepted.cbegin(); it != m_accepted.cend(); ++it) {
        const Input& input = m_acceptedInput[it.key()];
        if (input.draining || now - input.lastHeardMs < SilentEvictMs) continue;
        if (addressFull && !it.value()->peerAddress().isEqual(peer, QHostAddress::TolerantConversion))
            continue;
        if (oldest == 0 || input.lastHeardMs < oldestHeard) {
            oldest = it.key();
            oldestHeard = input.lastHeardMs;
        }
    }
    if (oldest != 0) {
        LogLimited(QStringLiteral("closed to make room from ") + RemoteName(oldest + 2),
                   QStringLiteral("Connection %1 (%2) closed to make room: silent for %3 s")
                       .arg(oldest + 2)
                       .arg(RemoteName(oldest + 2))
                       .arg((now - oldestHeard) / 1000));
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
                   QStringLiteral("Connection %1 (%2) closed: nothing received in %3 s")
                       .arg(index + 2)
                       .arg(RemoteName(index + 2))
                       .arg(SilentLimitMs / 1000));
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
                       QStringLiteral("Refused connection from %1: %2").arg(peer, refusal));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int index = FreeIndex();
        socket->setParent(this);
        // Beyond this Qt leaves the bytes to the kernel, and TCP slows the peer down.
        socket->setReadBufferSize(MaxBacklogBytes);
        m_accepted.insert(index, socket);
        Input& input = m_acceptedInput[index];
        ResetInput(input);
        input.connectedMs = input.lastHeardMs = NowMs();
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
    if (input->framer.LinesWaiting() == 0) return DropAccepted(index);
    input->draining = true;
    MarkReady(index + 2);
}

void uComm3::DropAccepted(int index) {
    QTcpSocket* socket = m_accepted.take(index);
    if (m_acceptedInput.contains(index)) ++m_acceptedInput[index].generation;
    m_acceptedInput.remove(index);
    m_ready.removeAll(index + 2);
    if (!socket) return;
    socket->disconnect(this);
    // Answers already made still go out; nothing more is read.
    CloseAfterWriting(socket);
    emit ClientDisconnected(index);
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
    ++input.generation;
}

bool uComm3::Fill(int reference) {
    QIODevice* device = DeviceOf(reference);
    Input* input = InputOf(reference);
    if (!device || !input || RawText || input->draining) return true;
    const qint64 now = NowMs();
    char chunk[ReadChunk];
    while (input->framer.BytesWaiting() < MaxBacklogBytes) {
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
        LogLimited(QStringLiteral("overlong from ") + RemoteName(reference),
                   QStringLiteral("Connection %1 (%2) sent more than %3 bytes without a line end; closed")
                       .arg(reference).arg(RemoteName(reference)).arg(MaxLineBytes));
        if (reference >= FirstAcceptedReference && input->framer.LinesWaiting() > 0) {
            // The whole lines before it are still handed on; nothing more is read.
            input->draining = true;
            return true;
        }
        CloseConnection(reference);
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
        if (input->framer.LinesWaiting() == 0 && !input->draining && !Fill(reference)) return false;
        input = InputOf(reference);
        if (!input || input->generation != generation || !input->framer.Next(line, &stamp)) break;
        if (now - stamp > MaxLineWaitMs) {
            // The station cannot keep up with this peer: what waited too long is not carried out.
            ++m_dropped[QStringLiteral("Connection %1 (%2)").arg(reference).arg(RemoteName(reference))];
            if (!m_housekeeping->isActive()) m_housekeeping->start();
            continue;
        }
        emit LineReceived(line, reference);
        emit DataArrival(line + QStringLiteral("\r\n"), reference);
        input = InputOf(reference);
        if (!input || input->generation != generation) return false;
    }
    input = InputOf(reference);
    if (!input || input->generation != generation) return false;
    if (input->framer.LinesWaiting() > 0) return true;
    if (input->draining) {
        DropAccepted(reference - 2);
        return false;
    }
    device = DeviceOf(reference);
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

bool uComm3::Write(QIODevice* device, const QString& text, int reference) {
    auto* socket = qobject_cast<QAbstractSocket*>(device);
    if (socket && socket->state() != QAbstractSocket::ConnectedState) return false;
    const QByteArray bytes = text.toUtf8();
    // What the kernel holds for the peer is not counted: only what the peer has left unread
    // and the kernel could not take.
    if (device->bytesToWrite() + bytes.size() > MaxQueuedBytes) {
        if (socket) socket->flush();
        if (device->bytesToWrite() + bytes.size() > MaxQueuedBytes) {
            LogLimited(QStringLiteral("not reading from ") + RemoteName(reference),
                       QStringLiteral("Connection %1 (%2) is not reading its data; closed")
                           .arg(reference)
                           .arg(RemoteName(reference)));
            CloseConnection(reference);
            return false;
        }
    }
    if (device->write(bytes) != bytes.size()) return false;
    if (socket) socket->flush();
    emit DataSent(text, reference);
    return true;
}

bool uComm3::SendData(const QString& text, int destination, int leaveOut) {
    bool sent = false;
    if ((destination == 0 || destination == SerialReference) && leaveOut != SerialReference && m_serial &&
        m_serial->isOpen())
        sent |= Write(m_serial, text, SerialReference);
    if ((destination == 0 || destination == OutgoingReference) && leaveOut != OutgoingReference && m_outgoing &&
        m_outgoing->state() == QAbstractSocket::ConnectedState)
        sent |= Write(m_outgoing, text, OutgoingReference);
    if (destination == 0) {
        for (int index : m_accepted.keys()) {
            QTcpSocket* socket = m_accepted.value(index, nullptr);
            if (socket && index + 2 != leaveOut) sent |= Write(socket, text, index + 2);
        }
    } else if (destination >= FirstAcceptedReference) {
        QTcpSocket* socket = m_accepted.value(destination - 2, nullptr);
        if (socket) sent |= Write(socket, text, destination);
    }
    return sent;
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
    m_outgoing->setReadBufferSize(MaxBacklogBytes);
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
