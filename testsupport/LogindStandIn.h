#pragma once
// A message bus of the test's own (dbus-daemon) with a small stand-in of systemd-logind's
// inhibitor call on it, run on a thread of its own so that the code under test may call it
// and wait. Each lock handed out is the write end of a pipe: the lock is released when every
// copy of that end is closed, which the stand-in sees as the end of its read end.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTemporaryDir>
#include <memory>

class LogindStandInService;

class LogindStandIn {
public:
    LogindStandIn();
    ~LogindStandIn();

    // Starts the bus and, when `withLogind`, the stand-in on it. False when dbus-daemon could
    // not be started.
    bool Start(bool withLogind = true);
    // The bus's address, as DBUS_SYSTEM_BUS_ADDRESS takes it.
    QString Address() const { return address_; }
    // The arguments of every Inhibit call so far, "what|who|why|mode".
    QStringList Calls() const;
    // Whether the lock of call `index` (0-based) is still held by anyone.
    bool Held(int index) const;

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QThread thread_;
    LogindStandInService* service_ = nullptr;
};
