#include "uComm3.h"

#include <QLoggingCategory>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUtf8StringView>

#include "CommText.h"

namespace {

Q_LOGGING_CATEGORY(commLog, "orvane.comm")

qsizetype FirstLineEnd(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') return i;
    }
    return -1;
}

qsizetype LastLineEnd(const QByteArray& bytes) {
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') return i;
    }
    return -1;
}

}  // namespace

uComm3::uComm3(QObject* parent) : QObject(parent) {
    m_reconnect = new QTimer(this);
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, &uComm3::StartOutgoing);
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

void uComm3::OnNewConnection() {
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        const QString peer = CommText::Peer(socket->peerAddress());
        QString refusal;
        if (!PeerAllowList::Allows(m_allowed, socket->peerAddress()))
            refusal = QStringLiteral("Refused connection from %1: not an allowed peer").arg(peer);
        else if (m_accepted.size() >= MaxAcceptedConnections)
            refusal = QStringLiteral("Refused connection from %1: %2 connections open").arg(peer).arg(m_accepted.size());
        if (!refusal.isEmpty()) {
            Log(refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int index = FreeIndex();
        socket->setParent(this);
        m_accepted.insert(index, socket);
        m_acceptedInput.insert(index, Input());
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { OnAcceptedReadyRead(index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, index] { OnAcceptedGone(index); });
        emit ClientConnected(index, peer);
        if (m_accepted.value(index) == socket && socket->bytesAvailable() > 0) OnAcceptedReadyRead(index);
    }
}

void uComm3::OnAcceptedReadyRead(int index) {
    QTcpSocket* socket = m_accepted.value(index, nullptr);
    if (!socket) return;
    ReadFrom(socket, m_acceptedInput[index], index + 2);
}

void uComm3::OnAcceptedGone(int index) { DropAccepted(index); }

void uComm3::DropAccepted(int index) {
    QTcpSocket* socket = m_accepted.take(index);
    m_acceptedInput.remove(index);
    if (!socket) return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit ClientDisconnected(index);
}

void uComm3::CloseConnection(int reference) {
    if (reference >= FirstAcceptedReference) {
        DropAccepted(reference - 2);
    } else if (reference == OutgoingReference && m_outgoing) {
        // The link stays open: it comes back by itself like after any other drop.
        m_outgoing->abort();
    } else if (reference == SerialReference) {
        m_serialInput = Input();
    }
}

void uComm3::ReadFrom(QIODevice* device, Input& input, int reference) {
    char chunk[16384];
    for (;;) {
        const qint64 got = device->read(chunk, sizeof chunk);
        if (got <= 0) break;
        if (RawText) {
            QPointer<QIODevice> alive(device);
            emit DataArrival(QString::fromLatin1(chunk, got), reference);
            if (!alive || !device->isOpen()) return;
            continue;
        }
        input.pending.append(chunk, got);
        if (input.skipping) {
            qsizetype first = FirstLineEnd(input.pending);
            if (first >= 0 && input.pending.mid(first, 2) == "\r\n") ++first;
            input.pending.remove(0, first >= 0 ? first + 1 : input.pending.size());
            input.skipping = first < 0;
        }
        const qsizetype end = LastLineEnd(input.pending);
        if (end >= 0) {
            const QString text = CommText::Decode(input.pending.left(end + 1));
            input.pending.remove(0, end + 1);
            QPointer<QIODevice> alive(device);
            emit DataArrival(text, reference);
            if (!alive || !device->isOpen()) return;
        }
        if (input.pending.size() > MaxLineBytes) {
            input.pending.clear();
            // A serial master cannot be hung up on: its overlong line is dropped instead.
            if (reference == SerialReference) {
                Log(QStringLiteral("Serial port %1 sent more than %2 bytes without a line end; dropped up to the next line end")
                        .arg(RemoteAddress).arg(MaxLineBytes));
                input.skipping = true;
                continue;
            }
            Log(QStringLiteral("Connection %1 (%2) sent more than %3 bytes without a line end; closed")
                    .arg(reference).arg(RemoteName(reference)).arg(MaxLineBytes));
            CloseConnection(reference);
            return;
        }
    }
}

bool uComm3::Write(QIODevice* device, const QString& text, int reference) {
    const QByteArray bytes = text.toUtf8();
    if (device->bytesToWrite() + bytes.size() > MaxQueuedBytes) {
        Log(QStringLiteral("Connection %1 (%2) is not reading its data; closed").arg(reference).arg(RemoteName(reference)));
        CloseConnection(reference);
        return false;
    }
    if (device->write(bytes) != bytes.size()) return false;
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
        connect(m_outgoing, &QTcpSocket::readyRead, this, [this] { ReadFrom(m_outgoing, m_outgoingInput, OutgoingReference); });
        connect(m_outgoing, &QTcpSocket::disconnected, this, [this] {
            OnOutgoingGone(m_outgoing->error() == QAbstractSocket::RemoteHostClosedError, m_outgoing->errorString());
        });
        connect(m_outgoing, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // A drop of a live link ends in `disconnected`; this is a connect attempt that failed.
            if (m_outgoing->state() != QAbstractSocket::ConnectedState && m_outgoing->state() != QAbstractSocket::ClosingState)
                OnOutgoingGone(false, m_outgoing->errorString());
        });
    }
    m_outgoingInput = Input();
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
    m_outgoingInput = Input();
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
    connect(m_serial, &QSerialPort::readyRead, this, [this] { ReadFrom(m_serial, m_serialInput, SerialReference); });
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
    m_serialInput = Input();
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
