#include "ui/SleepInhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

SleepInhibitor::SleepInhibitor(const QString& busAddress) : busAddress_(busAddress) {}

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::Take(const QString& who, const QString& why) {
    if (Held()) return true;
    error_.clear();
    // One connection per bus: a name already connected elsewhere would be handed back as it is.
    const QString name = QStringLiteral("sleep-inhibitor ") + busAddress_;
    QDBusConnection bus = busAddress_.isEmpty() ? QDBusConnection::systemBus()
                                                : QDBusConnection::connectToBus(busAddress_, name);
    if (!bus.isConnected()) {
        error_ = QStringLiteral("no system bus");
        if (!busAddress_.isEmpty()) QDBusConnection::disconnectFromBus(name);
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << who << why << QStringLiteral("block");
    // Start-up waits for the answer, but not for long: a station starts whatever the bus does.
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid()) {
        error_ = reply.error().message().isEmpty() ? reply.error().name() : reply.error().message();
        return false;
    }
    // The reply's descriptor closes with it: the lock is held by a copy of its own.
    fd_ = reply.value().isValid() ? ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd_ < 0) error_ = QStringLiteral("logind handed out no lock");
    return fd_ >= 0;
}

void SleepInhibitor::Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}
