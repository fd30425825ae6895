/*
 * Start launches a private dbus-daemon, reads its address and, if asked, registers a service
 * object living on thread_ under logind's name. D-Bus calls reach Inhibit on that thread, while
 * the test asks Calls and Held from its own, so a mutex guards the records they share. Inhibit
 * keeps the read end of a pipe and hands out the write end, and Held polls the read end to see
 * whether a write end is still open. The destructor takes the connection, the service, the thread
 * and the daemon down in that order.
 */
#include "testsupport/LogindStandIn.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QMutex>
#include <QObject>

// The slots are what the bus exports, under the interface name given in the class info.
class LogindStandInService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~LogindStandInService() override;
    QStringList Calls() const;
    bool Held(int index) const;

public slots:
    // The lock's descriptor as logind hands it out.
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    mutable QMutex mutex_;
    QStringList calls_;
    // Grows together with calls_ under the lock, so one index names both a call and its pipe.
    QList<int> readEnds_;
};

namespace {
const QString kConnection = QStringLiteral("logind-stand-in");
}

LogindStandIn::LogindStandIn() = default;

LogindStandIn::~LogindStandIn() {
    if (service_) {
        // connectToBus with a name already in use returns that existing connection, so this is the
        // one Start opened.
        QDBusConnection::connectToBus(address_, kConnection)
            .unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(kConnection);
        // The service belongs to the other thread and is deleted there; the request is posted
        // before quit(), and a finishing thread still carries out deferred deletions.
        service_->deleteLater();
    }
    thread_.quit();
    // A QThread must not be destroyed while it runs. For one that was never started, this returns
    // at once.
    thread_.wait();
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

// A false return may leave the daemon or the thread running; the destructor ends whatever was
// started.
bool LogindStandIn::Start(bool withLogind) {
    if (!folder_.isValid()) return false;
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The bus puts its socket in the temporary folder. The policy lets a client own any name,
    // which registering logind's name below depends on.
    file.write(QStringLiteral("<busconfig><type>system</type><listen>unix:dir=%1</listen>"
                              "<auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                              "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>")
                   .arg(folder_.path())
                   .toUtf8());
    file.close();
    // With --nofork the daemon stays the process that QProcess started, so terminate() reaches it;
    // the address is printed on descriptor 1, its standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000)) return false;
    // The address may arrive in pieces, so it waits for a whole line and gives up when 10 s pass
    // without output or the daemon ends.
    while (!daemon_.canReadLine())
        if (!daemon_.waitForReadyRead(10000)) return false;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) return false;
    if (!withLogind) return true;

    // Created without a parent, because an object with a parent cannot be moved to another thread.
    service_ = new LogindStandInService;
    service_->moveToThread(&thread_);
    thread_.start();
    QDBusConnection connection = QDBusConnection::connectToBus(address_, kConnection);
    // The object is registered before the name, so a client that sees the name also finds the
    // object.
    return connection.isConnected() &&
           connection.registerObject(QStringLiteral("/org/freedesktop/login1"), service_,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.login1"));
}

QStringList LogindStandIn::Calls() const { return service_ ? service_->Calls() : QStringList(); }

bool LogindStandIn::Held(int index) const { return service_ && service_->Held(index); }

LogindStandInService::~LogindStandInService() {
    for (int fd : readEnds_) ::close(fd);
}

QDBusUnixFileDescriptor LogindStandInService::Inhibit(const QString& what, const QString& who,
                                                      const QString& why, const QString& mode) {
    int ends[2];
    // O_CLOEXEC keeps programs started later from inheriting the ends; an inherited write end
    // would make a released lock look held. Without a pipe the reply is an invalid descriptor and
    // no call is recorded.
    if (::pipe2(ends, O_CLOEXEC) != 0) return QDBusUnixFileDescriptor();
    QMutexLocker lock(&mutex_);
    // The arguments "sleep", "app", "on air" and "block" are noted as "sleep|app|on air|block".
    calls_ << QStringList{what, who, why, mode}.join(QLatin1Char('|'));
    readEnds_ << ends[0];
    const QDBusUnixFileDescriptor handed(ends[1]);  // a copy of its own goes out
    ::close(ends[1]);
    // The duplicate inside `handed` closes with its last copy once the reply is sent, leaving the
    // caller's descriptor as the one that holds the lock.
    return handed;
}

QStringList LogindStandInService::Calls() const {
    QMutexLocker lock(&mutex_);
    return calls_;
}

// An index with no call yet gives false, the same as a released lock, so check Calls first. The
// zero timeout makes poll return at once: 0 means nothing to report, so a write end is still open.
bool LogindStandInService::Held(int index) const {
    QMutexLocker lock(&mutex_);
    if (index < 0 || index >= readEnds_.size()) return false;
    pollfd end{readEnds_[index], POLLIN, 0};
    // The end of the pipe (every write end closed) reads as ready with nothing in it.
    return ::poll(&end, 1, 0) == 0;
}

#include "LogindStandIn.moc"
