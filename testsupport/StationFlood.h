// A station process with breaks due at chosen times, the floods that careless or hostile peers
// send to its listeners, and a watch on when its breaks really start. The process tests and
// the flood benchmark share it.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <cerrno>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport/StationProcess.h"

namespace TestSupport {

// A blocking TCP connection from the loopback address `from` to host:port; -1 when it fails.
inline int ConnectFrom(const QByteArray& from, const QByteArray& host, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, host.constData(), &remote.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What peers pour into the station's link port, each client from a loopback address of its own.
struct FloodKind {
    const char* name;
    int clients;
    QByteArray line;  // sent over and over, with its CR LF
};

inline const QList<FloodKind>& Floods() {
    static const QList<FloodKind> floods{
        {"one client of \"FOO BAR\"", 1, "FOO BAR\r\n"},
        {"one client of \"GET TIME\"", 1, "GET TIME\r\n"},
        {"four clients of \"GET STATUSXML\"", 4, "GET STATUSXML\r\n"},
        {"four links of 64 KiB lines", 4, QByteArray(64 * 1024 - 2, 'G') + "\r\n"},
    };
    return floods;
}

// Clients on threads of their own that send as fast as the station takes it and read (and
// drop) whatever comes back, until stopped.
class Flooder {
public:
    Flooder(const QString& host, quint16 port, const FloodKind& kind, int firstClientAddress) {
        for (int i = 0; i < kind.clients; ++i) {
            const QByteArray from = QStringLiteral("127.0.0.%1").arg(firstClientAddress + i).toLatin1();
            threads_.emplace_back([this, host = host.toLatin1(), port, from, line = kind.line] {
                Run(host, port, from, line);
            });
        }
    }
    ~Flooder() { Stop(); }
    void Stop() {
        stop_ = true;
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }
    qint64 BytesSent() const { return sent_; }

private:
    void Run(const QByteArray& host, quint16 port, const QByteArray& from, const QByteArray& line) {
        const int fd = ConnectFrom(from, host, port);
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        QByteArray out;
        while (out.size() < 256 * 1024) out += line;
        qsizetype at = 0;
        char sink[65536];
        while (!stop_) {
            pollfd p{fd, short(POLLIN | POLLOUT), 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (p.revents & POLLIN) {
                const ssize_t got = ::read(fd, sink, sizeof sink);
                if (got == 0) break;
            }
            if (p.revents & (POLLERR | POLLHUP)) break;
            if (p.revents & POLLOUT) {
                const ssize_t put = ::write(fd, out.constData() + at, size_t(out.size() - at));
                if (put > 0) {
                    sent_ += put;
                    at = (at + put) % out.size();
                }
            }
        }
        ::close(fd);
    }

    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
};

// Clients that ask and never read: each sends the request over and over while TCP takes it, and
// leaves every answer unread, from loopback addresses of their own (30 a piece from
// 127.0.0.<first> on).
class NonReaders {
public:
    NonReaders(const QString& host, quint16 port, int clients, int firstAddress, const QByteArray& request) {
        for (int i = 0; i < clients; ++i) {
            const int fd = ConnectFrom(QStringLiteral("127.0.0.%1").arg(firstAddress + i / 30).toLatin1(), host.toLatin1(), port);
            if (fd < 0) continue;
            // Little room on this side: what the station cannot send waits at the station.
            const int small = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            fds_.push_back(fd);
        }
        burst_ = request.repeated(64);
    }
    ~NonReaders() { Close(); }
    // One round of requests from every client still open; how many are open.
    int Round() {
        int open = 0;
        for (int& fd : fds_) {
            if (fd < 0) continue;
            const ssize_t put = ::send(fd, burst_.constData(), size_t(burst_.size()), MSG_NOSIGNAL);
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                ::close(fd);
                fd = -1;
                continue;
            }
            ++open;
        }
        return open;
    }
    void Close() {
        for (int& fd : fds_)
            if (fd >= 0) ::close(fd);
        fds_.clear();
    }

private:
    std::vector<int> fds_;
    QByteArray burst_;
};

// Resident memory of a process in KiB (VmRSS); 0 when it cannot be read.
inline qint64 ResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A station on its own address with a link port, remote control of its splits and breaks
// at the times a test sets.
class FloodStation {
public:
    FloodStation(QString program, QString address)
        : address_(std::move(address)), process_(std::move(program)) {
        QTcpServer probe;
        if (probe.listen(QHostAddress(address_), 0)) port_ = probe.serverPort();
    }

    StationProcess& Process() { return process_; }
    QString Address() const { return address_; }
    quint16 LinkPort() const { return port_; }
    static constexpr quint16 RemotePortOfSplit1 = 6951;

    // The demo profile made once, then kept with the links of a station that takes slaves
    // and remote control.
    bool Install() {
        if (!process_.Start() || !process_.Stop()) return false;
        const QString path = process_.ProfileFolder() + QStringLiteral("/Settings.ini");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        QByteArray text = file.readAll();
        file.close();
        text += "[Network]\r\nMasterMode=0\r\nAllowSlaveConnections=1\r\nSlaveConnectionPort=" +
                QByteArray::number(port_) + "\r\nListenAddress=" + address_.toUtf8() +
                "\r\nAllowTCPControl=1\r\n";
        return Write(path, text);
    }

    // Today's logs of both splits hold breaks at these times (seconds after midnight) only.
    bool ScheduleBreaks(const QList<int>& times) {
        for (int split = 1; split <= 2; ++split) {
            const QString name = QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".log");
            const QString own = process_.ProfileFolder() + QStringLiteral("/Split %1 LogFiles/").arg(split) + name;
            QFile file(own);
            if (!file.open(QIODevice::ReadOnly)) return false;
            const QList<QByteArray> lines = file.readAll().split('\n');
            file.close();
            // The first cart of the demo's first break stands for every break: short breaks
            // that end before the next one is due.
            QByteArray first;
            for (const QByteArray& line : lines)
                if (first.isEmpty() && line.size() > 8) first = line.mid(8).trimmed();
            if (first.isEmpty()) return false;
            QByteArray log;
            for (int time : times)
                log += QTime(0, 0).addSecs(time).toString(QStringLiteral("HH:mm:ss")).toLatin1() + first + "\r\n";
            if (!Write(own, log)) return false;
            const QString source = process_.ProfileFolder() + QStringLiteral("/Demo Logs/Split %1/").arg(split) + name;
            if (!Write(source, log)) return false;
        }
        return true;
    }

    bool Start() { return process_.Start({QStringLiteral("/Profile=Demo")}); }

    // Bytes of every log file below the station's root (application, debug and comm logs).
    qint64 LogBytes() const {
        qint64 bytes = 0;
        QDirIterator files(process_.Root(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith(QLatin1String(".log")) && !path.contains(QLatin1String("LogFiles")) &&
                !path.contains(QLatin1String("Demo Logs")))
                bytes += QFileInfo(path).size();
        }
        return bytes;
    }

private:
    static bool Write(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    QString address_;
    quint16 port_ = 0;
    StationProcess process_;
};

// A remote-control client of split 1 that notes when the split's players start.
class BreakWatch {
public:
    ~BreakWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connect(const QString& address, const QString& from) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.toLatin1().constData(), &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(FloodStation::RemotePortOfSplit1);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &remote.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) return false;
        const char request[] = "REQUEST PLAYEREVENTS START\r\n";
        return ::write(fd_, request, sizeof request - 1) == ssize_t(sizeof request - 1);
    }
    // The local time of day (ms) at which a player of split 1 next reported that it plays, not
    // before `notBeforeMs`; -1 when none did within the time.
    qint64 NextStart(qint64 notBeforeMs, int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        char chunk[65536];
        while (waited.elapsed() < timeoutMs) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0) return -1;
            const qint64 now = QTime::currentTime().msecsSinceStartOfDay();
            pending_.append(chunk, got);
            for (qsizetype end; (end = pending_.indexOf("\r\n")) >= 0;) {
                const QByteArray line = pending_.left(end);
                pending_.remove(0, end + 2);
                if (line.startsWith("SET PLAYER STATUS,") && line.split(',').value(2) == "5" &&
                    now >= notBeforeMs)
                    return now;
            }
        }
        return -1;
    }

private:
    int fd_ = -1;
    QByteArray pending_;
};

}  // namespace TestSupport
