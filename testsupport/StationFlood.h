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
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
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

// Many connections to host:port from loopback addresses of their own (`perAddress` a piece from
// 127.0.0.<firstAddress> on), all driven by one thread: each says its greeting once it is
// connected, then sends its line over and over as fast as the station takes it, reads and drops
// what comes back (or leaves it unread), and connects again when the station closes it.
class Crowd {
public:
    struct Options {
        int clients = 1;
        int firstAddress = 10;
        int perAddress = 1;
        QByteArray greeting = {};  // sent once on each connection
        QByteArray line = {};      // sent over and over after it; empty: nothing more
        bool reads = true;      // false: answers are left unread, and little room is kept for them
        bool reconnect = true;  // a connection the station closed is made again
        int perSecond = 0;      // lines a second on each connection; 0: as fast as TCP takes them
    };

    Crowd(const QString& host, quint16 port, Options options)
        : host_(host.toLatin1()), port_(port), options_(std::move(options)) {
        while (!options_.line.isEmpty() && out_.size() < 64 * 1024 && options_.perSecond == 0) out_ += options_.line;
        if (options_.perSecond > 0) out_ = options_.line;
        connections_.resize(size_t(options_.clients));
        thread_ = std::thread([this] { Run(); });
    }
    ~Crowd() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (Connection& c : connections_)
            if (c.fd >= 0) ::close(c.fd);
        connections_.clear();
    }
    qint64 BytesSent() const { return sent_; }
    // Connections made so far, and closed by the station.
    qint64 Made() const { return made_; }
    qint64 Closed() const { return closed_; }
    // Connections open and through their greeting.
    int Ready() const { return ready_; }

private:
    struct Connection {
        int fd = -1;
        bool connecting = false;
        qsizetype greeted = 0;  // bytes of the greeting sent
        qsizetype at = 0;       // place in the repeated lines
        qint64 retryMs = 0;
        qint64 dueMs = 0;       // paced: when the next line is due
    };

    static qint64 Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void Open(size_t index) {
        Connection& c = connections_[index];
        c = Connection{};
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (c.fd < 0) return;
        if (!options_.reads) {
            // Little room on this side: what the station cannot send waits at the station.
            const int small = 4096;
            ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        const QByteArray from = QByteArray("127.0.0.") + QByteArray::number(options_.firstAddress + int(index) / options_.perAddress);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.constData(), &local.sin_addr);
        ::bind(c.fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port_);
        ::inet_pton(AF_INET, host_.constData(), &remote.sin_addr);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
            Drop(c);
            return;
        }
        c.connecting = true;
        ++made_;
    }
    void Drop(Connection& c) {
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
        c.retryMs = Now() + 100;
    }

    void Run() {
        for (size_t i = 0; i < connections_.size(); ++i) Open(i);
        std::vector<pollfd> polls;
        std::vector<size_t> owners;
        char sink[65536];
        while (!stop_) {
            polls.clear();
            owners.clear();
            int ready = 0;
            for (size_t i = 0; i < connections_.size(); ++i) {
                Connection& c = connections_[i];
                if (c.fd < 0) {
                    if (options_.reconnect && Now() >= c.retryMs) Open(i);
                    if (c.fd < 0) continue;
                }
                // Paced: a line goes whole once it is due.
                const bool due = options_.perSecond == 0 || c.at > 0 || Now() >= c.dueMs;
                const bool writing = c.connecting || c.greeted < options_.greeting.size() || (!out_.isEmpty() && due);
                ready += !c.connecting && c.greeted == options_.greeting.size();
                polls.push_back(pollfd{c.fd, short((writing ? POLLOUT : 0) | (options_.reads ? POLLIN : 0)), 0});
                owners.push_back(i);
            }
            ready_ = ready;
            if (polls.empty() || ::poll(polls.data(), nfds_t(polls.size()), 20) <= 0) {
                if (polls.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            for (size_t p = 0; p < polls.size(); ++p) {
                Connection& c = connections_[owners[p]];
                const short events = polls[p].revents;
                if (events == 0) continue;
                if (c.connecting) {
                    int error = 0;
                    socklen_t length = sizeof error;
                    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    if (error != 0 || (events & (POLLERR | POLLHUP))) {
                        Drop(c);
                        continue;
                    }
                    if (!(events & POLLOUT)) continue;
                    c.connecting = false;
                }
                bool gone = (events & (POLLERR | POLLHUP)) != 0;
                if (!gone && (events & POLLIN)) {
                    const ssize_t got = ::read(c.fd, sink, sizeof sink);
                    gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                }
                if (!gone && (events & POLLOUT)) {
                    const bool greeting = c.greeted < options_.greeting.size();
                    const QByteArray& bytes = greeting ? options_.greeting : out_;
                    const qsizetype from = greeting ? c.greeted : c.at;
                    if (!bytes.isEmpty()) {
                        const ssize_t put = ::send(c.fd, bytes.constData() + from, size_t(bytes.size() - from), MSG_NOSIGNAL);
                        if (put > 0) {
                            sent_ += put;
                            if (greeting) {
                                c.greeted += put;
                            } else {
                                c.at = (c.at + put) % out_.size();
                                if (c.at == 0 && options_.perSecond > 0) c.dueMs = std::max(c.dueMs + 1000 / options_.perSecond, Now() - 1000);
                            }
                        }
                        gone = put < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
                    }
                }
                if (gone) {
                    ++closed_;
                    Drop(c);
                }
            }
        }
    }

    QByteArray host_;
    quint16 port_;
    Options options_;
    QByteArray out_;
    std::vector<Connection> connections_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
    std::atomic<qint64> made_{0};
    std::atomic<qint64> closed_{0};
    std::atomic<int> ready_{0};
    std::thread thread_;
};

// Resident memory of a process in KiB (VmRSS); 0 when it cannot be read.
inline qint64 ResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Every comm log line a station below `root` has written so far (its application log, source
// "COMMLog"); `found` keeps the log's path from one call to the next.
inline QString ReadCommLog(const QString& root, QString& found) {
    if (found.isEmpty()) {
        QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.size() < 4 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && file.readAll().contains("COMMLog")) {
                found = path;
                break;
            }
        }
    }
    QFile file(found);
    return !found.isEmpty() && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// CPU time a process has used, in clock ticks (user and system); -1 when it cannot be read.
inline qint64 CpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // The fields after the program's name, which may hold blanks, from the state on.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// Milliseconds until the process has used less than a tenth of a core over half a second; -1
// when it did not come to rest within the time.
inline qint64 MsUntilIdle(qint64 pid, int timeoutMs) {
    const qint64 window = ::sysconf(_SC_CLK_TCK) / 2;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const qint64 before = CpuTicks(pid);
        const qint64 started = waited.elapsed();
        QThread::msleep(500);
        if (before >= 0 && CpuTicks(pid) - before <= window / 10) return started;
    }
    return -1;
}

// Watches a process's resident memory from a thread of its own: notes the most it held, and
// kills it at once when it passes the limit, so that a station that grows without bound fails
// its test instead of taking the machine.
class MemoryWatch {
public:
    MemoryWatch(qint64 pid, qint64 limitKiB) : pid_(pid), limitKiB_(limitKiB), thread_([this] { Run(); }) {}
    ~MemoryWatch() {
        stop_ = true;
        thread_.join();
    }
    qint64 PeakKiB() const { return peak_; }
    bool Killed() const { return killed_; }
    void ResetPeak() { peak_ = 0; }

private:
    void Run() {
        while (!stop_ && !killed_) {
            const qint64 now = ResidentKiB(pid_);
            if (now > peak_) peak_ = now;
            if (now > limitKiB_) {
                ::kill(pid_t(pid_), SIGKILL);
                killed_ = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    qint64 pid_;
    qint64 limitKiB_;
    std::atomic<qint64> peak_{0};
    std::atomic<bool> killed_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A station on its own address with a link port, remote control of its splits and breaks
// at the times a test sets.
class FloodStation {
public:
    FloodStation(QString program, QString address)
        : address_(std::move(address)), process_(std::move(program)) {
        QTcpServer probe;
        if (probe.listen(QHostAddress(address_), 0)) port_ = probe.serverPort();
        QTcpServer control;
        if (control.listen(QHostAddress(address_), 0)) controlPort_ = control.serverPort();
    }

    StationProcess& Process() { return process_; }
    qint64 Pid() { return process_.Running() ? qint64(process_.Process().processId()) : 0; }
    QString Address() const { return address_; }
    quint16 LinkPort() const { return port_; }
    // The playout program's control port, open with MasterMode=1.
    quint16 ControlPort() const { return controlPort_; }
    static constexpr quint16 RemotePortOfSplit1 = 6951;

    // Sets one key of the profile's Settings.ini (after Install), adding it, or its section,
    // where it is missing.
    bool SetSetting(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
        const QString path = process_.ProfileFolder() + QStringLiteral("/Settings.ini");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        const QByteArray header = '[' + section.toLower() + ']';
        qsizetype at = -1;
        qsizetype end = lines.size();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed().toLower();
            if (line.startsWith('[')) {
                if (at >= 0) {
                    end = i;
                    break;
                }
                if (line == header) at = i;
            } else if (at >= 0 && line.startsWith(key.toLower() + '=')) {
                lines[i] = key + '=' + value + '\r';
                return Write(path, lines.join('\n'));
            }
        }
        if (at < 0) {
            lines.append('[' + section + "]\r");
            end = lines.size();
        }
        while (end > 0 && lines[end - 1].trimmed().isEmpty()) --end;
        lines.insert(end, key + '=' + value + '\r');
        return Write(path, lines.join('\n'));
    }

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
                "\r\nAllowTCPControl=1\r\nMasterOrvaneControlPort=" + QByteArray::number(controlPort_) + "\r\n";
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

    QString CommLog() { return ReadCommLog(process_.Root(), commLog_); }
    bool WaitForLog(const QString& text, int timeoutMs = 30000) {
        return WaitUntil([&] { return CommLog().contains(text); }, timeoutMs, &process_.Process());
    }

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
    quint16 controlPort_ = 0;
    StationProcess process_;
    QString commLog_;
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
