#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;
class QTimer;

// Qt closes its socket as soon as it reads the end of the peer's sending, although a peer that
// closed only its sending side still waits for the answers to what it sent. A second descriptor
// of the socket, taken when it is accepted, keeps the connection open for them: what is written
// after Qt let go goes out through it, and it is closed once that is out.
class PeerTail : public QObject {
public:
    // A descriptor of its own for the socket; Valid() is false when none could be had.
    PeerTail(qintptr socketDescriptor, QObject* parent);
    ~PeerTail() override;
    PeerTail(const PeerTail&) = delete;
    PeerTail& operator=(const PeerTail&) = delete;

    bool Valid() const { return fd_ >= 0; }
    // Sends or queues the bytes; false when the peer is gone or more than `limit` bytes would
    // wait for it.
    bool Write(const QByteArray& bytes, qint64 limit);
    qint64 Pending() const { return queued_.size() - sent_; }
    // The peer is gone altogether (reset): nothing more reaches it.
    bool Failed() const { return failed_ || fd_ < 0; }
    // Ends the connection once everything queued is out, after `graceMs` at the latest, and
    // deletes itself.
    void Finish(int graceMs = 5000);

private:
    void Flush();
    void Close();

    int fd_ = -1;
    QByteArray queued_;
    qsizetype sent_ = 0;
    bool failed_ = false;
    bool finishing_ = false;
    QSocketNotifier* writable_ = nullptr;
    QTimer* grace_ = nullptr;
};
