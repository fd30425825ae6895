/*
 * Builds the messages for the card, cuts its answers into replies and moves both over a
 * QSerialPort. Incoming bytes go from ReadArrived into the ReplyBuffer, then OnReceived tells the
 * owner, who fetches replies with TakeReply and may pass them to ParseInputReply. The buffer
 * upper-cases everything, which is why the parser can look for a capital "!I" alone. Sending and
 * receiving both rely on a running Qt event loop.
 */
#include "platform/hwdrivers/SerialIOCard.h"

#include <QSerialPort>

#include "platform/comm/PeerAllowList.h"

namespace SerialIOProtocol {

namespace {
// The mask travels as decimal text: 15 after "!C" gives "!C15" and the CR.
QByteArray Message(const char* command, int mask) {
    return QByteArray(command) + QByteArray::number(mask) + '\r';
}
}  // namespace

QByteArray ConfigureMessage(quint8 inputMask) { return Message("!C", inputMask); }
QByteArray WriteMessage(quint8 outputMask) { return Message("!W", outputMask); }
QByteArray ReadMessage() { return QByteArrayLiteral("!R\r"); }

bool ParseInputReply(const QByteArray& reply, quint8& levels) {
    if (!reply.startsWith("!I")) return false;
    int at = 2;
    bool negative = false;
    if (at < reply.size() && (reply[at] == '-' || reply[at] == '+')) negative = reply[at++] == '-';
    // Only the low eight bits count, so the number is kept modulo 256 however long it is.
    unsigned value = 0;
    // Reducing at each digit prevents overflow and gives the same low bits: 300 goes 3, 30, then
    // 300 & 255 = 44.
    for (; at < reply.size() && reply[at] >= '0' && reply[at] <= '9'; ++at)
        value = (value * 10 + unsigned(reply[at] - '0')) & 0xFFu;
    // A negative number wraps as in two's complement, so -1 becomes 255.
    levels = static_cast<quint8>(negative ? (0u - value) & 0xFFu : value);
    return true;
}

// Afterwards the buffer is either empty or begins with "!", and its first reply, finished or not,
// is within MaxPending.
void ReplyBuffer::Append(const QByteArray& received) {
    pending_ += received.toUpper();
    DropBeforeBang();
    // A reply longer than any the card sends is noise: drop it up to the next "!".
    for (;;) {
        const qsizetype end = pending_.indexOf('\r');
        if ((end < 0 ? pending_.size() : end + 1) <= MaxPending) break;
        // Removing the leading "!" first makes DropBeforeBang move on to the next one instead of
        // stopping at the same place.
        pending_.remove(0, 1);
        DropBeforeBang();
    }
    while (pending_.size() > MaxBuffered) {
        pending_.remove(0, 1);
        DropBeforeBang();
    }
}

// Text between the CR and the next "!", such as a line feed, is thrown away with the reply taken.
bool ReplyBuffer::TakeReply(QByteArray& reply) {
    const qsizetype end = pending_.indexOf('\r');
    if (end < 0) return false;
    reply = pending_.left(end + 1);
    pending_.remove(0, end + 1);
    DropBeforeBang();
    return true;
}

void ReplyBuffer::DropBeforeBang() {
    const qsizetype bang = pending_.indexOf('!');
    if (bang < 0)
        pending_.clear();
    else if (bang > 0)
        pending_.remove(0, bang);
}

}  // namespace SerialIOProtocol

// The port is a child of this object, so QObject deletes it.
SerialIOCard::SerialIOCard(QObject* parent) : QObject(parent), port_(new QSerialPort(this)) {
    connect(port_, &QSerialPort::readyRead, this, &SerialIOCard::ReadArrived);
}

SerialIOCard::~SerialIOCard() { Close(); }

bool SerialIOCard::Open(qint32 comNumber, QString& error) {
    Close();
    const QString path = SerialDevicePath(comNumber, SerialDeviceMap);
    if (path.isEmpty()) {
        error = QStringLiteral("No such port COM%1").arg(comNumber);
        return false;
    }
    port_->setPortName(path);
    port_->setBaudRate(QSerialPort::Baud9600);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        error = port_->errorString();
        return false;
    }
    return true;
}

bool SerialIOCard::IsOpen() const { return port_->isOpen(); }

void SerialIOCard::Close() {
    if (port_->isOpen()) port_->close();
    // Clears leftovers even when the port was already closed, so a newly opened port never
    // delivers replies of the previous one.
    replies_.Clear();
}

// The write is buffered and goes out from the event loop. On a closed port the message is dropped
// silently.
void SerialIOCard::Send(const QByteArray& message) {
    if (port_->isOpen()) port_->write(message);
}

bool SerialIOCard::TakeReply(QByteArray& reply) { return replies_.TakeReply(reply); }

// The bytes are stored before the callback so that it can take replies at once. It may also run
// when no reply is complete yet.
void SerialIOCard::ReadArrived() {
    replies_.Append(port_->readAll());
    if (OnReceived) OnReceived();
}
