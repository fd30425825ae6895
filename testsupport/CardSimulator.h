#pragma once
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QSocketNotifier>
#include <functional>
#include <memory>

// The far end of a serial I/O card on a pseudo-terminal: it keeps eight input levels, notes
// every message it is sent, and answers "!R" with "!I" and its levels.
class CardSimulator {
public:
    CardSimulator() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = QString::fromLocal8Bit(name);
        notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Receive(); });
    }
    ~CardSimulator() {
        notifier_.reset();
        ::close(master_);
        ::close(slave_);
    }
    QString Path() const { return path_; }
    void Send(const QByteArray& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), text.size()); }

    QList<QByteArray> Received;
    quint8 InputLevels = 0;

private:
    void Receive() {
        char chunk[256];
        const ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got <= 0) return;
        pending_ += QByteArray(chunk, int(got));
        for (qsizetype end; (end = pending_.indexOf('\r')) >= 0;) {
            const QByteArray message = pending_.left(end + 1);
            pending_.remove(0, end + 1);
            Received << message;
            if (message == "!R\r") Send("!I" + QByteArray::number(InputLevels) + '\r');
        }
    }
    int master_ = -1;
    int slave_ = -1;
    QString path_;
    QByteArray pending_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Runs the event loop until `done` holds, for at most five seconds.
inline bool WaitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    for (;;) {
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}
