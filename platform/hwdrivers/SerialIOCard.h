#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>

class QSerialPort;

// The RS232 controller of eight lines. Every message is ASCII, starts with "!" and ends with
// CR; a mask's bit i-1 stands for line i.
//   to the card:   "!C<mask>" the input lines, "!W<mask>" the output levels, "!R" read inputs
//   from the card: "!I<mask>" the input levels; "!A...", "!N..." and anything else are ignored
namespace SerialIOProtocol {

QByteArray ConfigureMessage(quint8 inputMask);
QByteArray WriteMessage(quint8 outputMask);
QByteArray ReadMessage();

// The input levels of a "!I" reply (upper-cased, CR included or not): the decimal number after
// "!I" up to the first character that cannot belong to it, 0 when there is none; the lines
// need only its low eight bits. False for any other reply.
bool ParseInputReply(const QByteArray& reply, quint8& levels);

// What has arrived from a card, cut into replies. Letters are upper-cased; characters before
// a "!" are thrown away; a reply runs to its CR. A reply longer than MaxPending is no reply of
// this card and is dropped; while nobody takes replies, the oldest give way beyond MaxBuffered.
class ReplyBuffer {
public:
    static constexpr int MaxPending = 256;
    static constexpr int MaxBuffered = 4096;
    void Append(const QByteArray& received);
    // The oldest complete reply, CR included; false when none is complete.
    bool TakeReply(QByteArray& reply);
    const QByteArray& Pending() const { return pending_; }
    void Clear() { pending_.clear(); }

private:
    void DropBeforeBang();
    QByteArray pending_;
};

}  // namespace SerialIOProtocol

// One serial I/O card as the hardware manager drives it.
class ISerialIOCard {
public:
    virtual ~ISerialIOCard() = default;
    // Opens COM<comNumber> (1 to 16) at 9600 baud, 8 data bits, no parity, one stop bit; false
    // with the reason when it cannot be opened. An open card is closed first.
    virtual bool Open(qint32 comNumber, QString& error) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // Queues a message for sending; never waits for the port.
    virtual void Send(const QByteArray& message) = 0;
    // The next complete reply received, oldest first; replies wait here until taken.
    virtual bool TakeReply(QByteArray& reply) = 0;
    // Called on the owner's thread whenever characters have arrived.
    std::function<void()> OnReceived;
};

// The card on a real serial port.
class SerialIOCard : public QObject, public ISerialIOCard {
    Q_OBJECT
public:
    explicit SerialIOCard(QObject* parent = nullptr);
    ~SerialIOCard() override;

    bool Open(qint32 comNumber, QString& error) override;
    bool IsOpen() const override;
    void Close() override;
    void Send(const QByteArray& message) override;
    bool TakeReply(QByteArray& reply) override;

    // Where ports are: "COM<n>=<device path>" entries as the comm control takes them; a port
    // not named is /dev/ttyS<n-1>.
    QString SerialDeviceMap;

private:
    void ReadArrived();
    QSerialPort* port_;
    SerialIOProtocol::ReplyBuffer replies_;
};
