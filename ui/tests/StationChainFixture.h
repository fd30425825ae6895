// Stations as processes in a chain over loopback, and the lines a test exchanges with them:
// each station on an address of its own, following the one above it, with cart group 5 on
// its two splits. The test is the master of the top station.
#pragma once

#include <gtest/gtest.h>
#include <array>
#include <iostream>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "testsupport/CoreApplication.h"
#include "testsupport/StationProcess.h"

namespace StationChain {

using TestSupport::StationProcess;
using TestSupport::WaitUntil;

inline quint16 UnusedPort(const QString& address) {
    QTcpServer probe;
    return probe.listen(QHostAddress(address), 0) ? probe.serverPort() : 0;
}

inline bool WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Adds to a file the program has written; the file must be there already.
inline bool AppendFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.exists() && file.open(QIODevice::Append) && file.write(text) == text.size();
}

// Every file below `folder` whose name ends so, read and joined.
inline QString FilesText(const QString& folder, const QString& suffix) {
    QString text;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (path.endsWith(suffix) && file.size() < 8 * 1024 * 1024 && file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

constexpr qint16 kGroup = 5;

// One station of the chain: its address, its slave port and its process.
class ChainStation {
public:
    explicit ChainStation(QString address)
        : address_(std::move(address)), port_(UnusedPort(address_)), process_(ORVANENET4_PROGRAM) {}

    QString Address() const { return address_ + QStringLiteral(":%1").arg(port_); }
    QString Ip() const { return address_; }
    quint16 Port() const { return port_; }

    // Its network settings (following `master`).
    bool Prepare(const QString& master) {
        const QString folder = process_.ProfileFolder();
        const QByteArray network =
            "[Network]\r\nMasterMode=2\r\nMasterAddress=" + master.toUtf8() +
            "\r\nAllowSlaveConnections=1\r\nSlaveConnectionPort=" + QByteArray::number(port_) +
            "\r\nListenAddress=" + address_.toUtf8() +
            "\r\nRespondMasterPlayCommands=1\r\nRespondMasterOtherCommands=1\r\n";
        return WriteFile(folder + "/Settings.ini", network);
    }
    // The demo profile made once, then kept with automatic play off, so that only the
    // commands play breaks. The demo writes its own cart groups, so group 5 goes in after it.
    bool Install() {
        if (!process_.Start() || !process_.Stop()) return false;
        const QString folder = process_.ProfileFolder();
        QFile file(folder + "/Settings.ini");
        if (!file.open(QIODevice::ReadOnly)) return false;
        QByteArray text = file.readAll();
        file.close();
        if (!text.contains("AutoPlayLogItems=1")) return false;
        return WriteFile(file.fileName(), text.replace("AutoPlayLogItems=1", "AutoPlayLogItems=0")) &&
               AppendFile(folder + "/CartGroups.ini", "[CartGroup5]\r\nName=Chain Group\r\n") &&
               AppendFile(folder + "/SplitCartGroups1.ini", "[CartGroup5]\r\nHDReference1=901\r\n") &&
               AppendFile(folder + "/SplitCartGroups2.ini", "[CartGroup5]\r\nHDReference1=903\r\n");
    }
    bool Start() { return process_.Start({QStringLiteral("/Profile=Demo")}); }
    void Kill() { process_.Kill(); }
    bool Stop() { return process_.Stop(); }
    bool Running() const { return process_.Running(); }

    // The comm log of every run so far (the application logs).
    QString CommLog() const { return FilesText(process_.Root(), QStringLiteral(".log")); }
    bool WaitForLog(const QString& text, int count = 1, int timeoutMs = 60000) {
        return WaitUntil([&] { return CommLog().count(text) >= count; }, timeoutMs, &process_.Process());
    }
    // What the splits' reconcile files hold.
    QString Reconciled(int split) const {
        return FilesText(process_.ProfileFolder() + QStringLiteral("/Demo Logs/Split %1").arg(split),
                         QStringLiteral(".rec"));
    }
    // The break times of today's log of split 1, in seconds after midnight.
    QList<int> BreakTimes() const {
        QList<int> times;
        const QString name = QDate::currentDate().toString(QStringLiteral("yyMMdd")) + ".log";
        QFile file(process_.ProfileFolder() + "/Split 1 LogFiles/" + name);
        if (!file.open(QIODevice::ReadOnly)) return times;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QTime time = QTime::fromString(QString::fromLatin1(line.left(8)), QStringLiteral("HH:mm:ss"));
            if (time.isValid() && !times.contains(time.msecsSinceStartOfDay() / 1000))
                times << time.msecsSinceStartOfDay() / 1000;
        }
        return times;
    }

private:
    QString address_;
    quint16 port_;
    StationProcess process_;
};

// Lines over one socket: sent with CR LF, read up to CR LF.
class LineLink {
public:
    // A socket the server made: owned here, no longer by the server.
    void Take(QTcpSocket* socket) {
        socket->setParent(nullptr);
        socket_.reset(socket);
    }
    bool ConnectFrom(const QString& from, const QString& host, quint16 port) {
        socket_ = std::make_unique<QTcpSocket>();
        socket_->bind(QHostAddress(from));
        socket_->connectToHost(host, port);
        return socket_->waitForConnected(5000);
    }
    bool Connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }
    void Send(const QString& line) {
        socket_->write(line.toUtf8() + "\r\n");
        socket_->flush();
    }
    // The first line from now on that begins with one of the texts; empty when none came.
    QString WaitFor(const QStringList& starts, int timeoutMs = 90000) {
        QString found;
        WaitUntil(
            [&] {
                socket_->waitForReadyRead(20);
                pending_ += socket_->readAll();
                for (qsizetype end; found.isEmpty() && (end = pending_.indexOf("\r\n")) >= 0;) {
                    const QString line = QString::fromUtf8(pending_.left(end));
                    pending_.remove(0, end + 2);
                    for (const QString& start : starts)
                        if (line.startsWith(start)) found = line;
                }
                return !found.isEmpty();
            },
            timeoutMs);
        return found;
    }
    QString WaitFor(const QString& start, int timeoutMs = 90000) {
        return WaitFor(QStringList{start}, timeoutMs);
    }
    // The answer to a GET line: the SET line of the same words, or the refusal of the line.
    QString Ask(const QString& query) {
        Send(query);
        const QString head = QStringLiteral("SET ") + query.mid(4).section(QLatin1Char(','), 0, 0);
        return WaitFor({head, QStringLiteral("+FAIL ") + query}, 10000);
    }

private:
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray pending_;
};

// The top station's master: accepts its link and exchanges lines with it.
class TestMaster : public LineLink {
public:
    // Listens only once the stations are installed, so that the link it takes is theirs.
    bool Listen() { return server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), port_); }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    bool WaitForLink(int timeoutMs = 60000) {
        return WaitUntil(
            [&] {
                server_.waitForNewConnection(20);
                while (server_.hasPendingConnections()) Take(server_.nextPendingConnection());
                return Connected();
            },
            timeoutMs);
    }
    // After the station restarted: its old socket may not have seen the close yet.
    bool WaitForNewLink(int timeoutMs = 60000) {
        return server_.waitForNewConnection(timeoutMs) && WaitForLink(1000);
    }

private:
    QTcpServer server_;
    quint16 port_ = UnusedPort(QStringLiteral("127.0.0.1"));
};

inline QString Iso(int seconds) {
    return QDateTime(QDate::currentDate(), QTime(0, 0).addSecs(seconds), Qt::LocalTime)
        .toUTC()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

// Three stations chained under the test master: top on 127.0.0.2, middle on .3, bottom on .4.
// Each test's SetUp starts them with StartChain(); their comm logs are shown when it failed.
class ChainTest : public ::testing::Test {
protected:
    void StartChain() {
        EnsureCoreApplication();
        ASSERT_TRUE(top_.Prepare(master_.Address()));
        ASSERT_TRUE(middle_.Prepare(top_.Address()));
        ASSERT_TRUE(bottom_.Prepare(middle_.Address()));
        for (ChainStation* station : Stations()) ASSERT_TRUE(station->Install());
        ASSERT_TRUE(master_.Listen());
        for (ChainStation* station : Stations()) ASSERT_TRUE(station->Start());
        ASSERT_TRUE(master_.WaitForLink());
    }
    void TearDown() override {
        if (HasFailure())
            for (ChainStation* station : Stations())
                std::cerr << station->Ip().toStdString() << ":\n"
                          << station->CommLog().right(3000).toStdString() << "\n";
        for (ChainStation* station : Stations()) station->Stop();
    }
    std::array<ChainStation*, 3> Stations() { return {&top_, &middle_, &bottom_}; }

    TestMaster master_;
    ChainStation top_{QStringLiteral("127.0.0.2")};
    ChainStation middle_{QStringLiteral("127.0.0.3")};
    ChainStation bottom_{QStringLiteral("127.0.0.4")};
};
}  // namespace StationChain
