// orvanenet4 as a process while crowds of peers press on its listeners from other loopback
// addresses: what they send and it has not handled stays bounded in memory whatever the lines'
// lengths, a peer that only says who it is does not outrank the peers the station keeps room
// for, a flood leaves nothing queued behind it, and its logs stay bounded per listener.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTcpSocket>
#include <iostream>
#include <sys/ioctl.h>
#include <linux/sockios.h>

#include "platform/comm/uNetControlServer.h"
#include "network/frmNetworkManager.h"
#include "testsupport/CoreApplication.h"
#include "testsupport/PlayoutControlClient.h"
#include "testsupport/StationFlood.h"

namespace {

using TestSupport::Crowd;
using TestSupport::FloodStation;
using TestSupport::MemoryWatch;
using TestSupport::WaitUntil;

// What the station may hold at the most under any of the crowds here; a station past it is
// killed at once, and its test fails.
constexpr qint64 kCeilingKiB = 128 * 1024;
// A station that grows without bound fails on its own well before it could take the machine.
constexpr qint64 kAddressSpace = qint64(6) * 1024 * 1024 * 1024;

const QByteArray kDirector = "+Connected AppName=\"OrvaneNetDir3\" Version=\"3.0.0\" GUID=\"\"\r\n";

bool Listening(const QString& address, quint16 port) {
    return WaitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(address, port);
            return probe.waitForConnected(1000);
        },
        60000);
}

// Connects from `from`, sends the request and waits for a line that starts with `answer`,
// connecting again while the station refuses; the line, or empty when none came in the time.
QString Ask(const QString& from, const QString& host, quint16 port, const QByteArray& request, const QString& answer,
            int timeoutMs = 30000) {
    QString found;
    WaitUntil(
        [&] {
            QTcpSocket socket;
            socket.bind(QHostAddress(from));
            socket.connectToHost(host, port);
            if (!socket.waitForConnected(2000)) return false;
            socket.write(request);
            QByteArray received;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 3000 && socket.state() == QAbstractSocket::ConnectedState) {
                socket.waitForReadyRead(50);
                received += socket.readAll();
                for (const QByteArray& line : received.split('\n'))
                    if (line.startsWith(answer.toUtf8())) return !(found = QString::fromUtf8(line.trimmed())).isEmpty();
            }
            return false;
        },
        timeoutMs);
    return found;
}

class LinkPressureProcessTest : public ::testing::Test {
protected:
    // A station of its own address (the split remote's port is the same in every station).
    void Start(const QString& address, const QList<QByteArrayList>& settings = {}) {
        EnsureCoreApplication();
        station = std::make_unique<FloodStation>(ORVANENET4_PROGRAM, address);
        station->Process().LimitAddressSpace(kAddressSpace);
        ASSERT_TRUE(station->Install());
        // One break, hours away: a break on air holds its audio, which is not what is measured.
        const int now = QTime::currentTime().msecsSinceStartOfDay() / 1000;
        ASSERT_TRUE(station->ScheduleBreaks({now + 3 * 3600 < 86400 ? now + 3 * 3600 : now - 3 * 3600}));
        for (const QByteArrayList& setting : settings) ASSERT_TRUE(station->SetSetting(setting[0], setting[1], setting[2]));
        ASSERT_TRUE(station->Start());
        ASSERT_TRUE(Listening(address, station->LinkPort()));
        ASSERT_TRUE(Listening(address, FloodStation::RemotePortOfSplit1));
        // The listeners may open again while the station reads its settings.
        QThread::sleep(3);
    }
    // The station started, and its memory watched from then on.
    void StartWatched(const QString& address, const QList<QByteArrayList>& settings = {}) {
        Start(address, settings);
        if (station && station->Pid() != 0) watch = std::make_unique<MemoryWatch>(station->Pid(), kCeilingKiB);
    }
    // A crowd presses on a port of the watched station for a while; the station stays within
    // its ceiling.
    struct Pressure {
        const char* name;
        quint16 port;
        Crowd::Options crowd;
    };
    void Press(const Pressure& pressure, int ms) {
        SCOPED_TRACE(pressure.name);
        const qint64 before = TestSupport::ResidentKiB(station->Pid());
        watch->ResetPeak();
        {
            Crowd crowd(station->Address(), pressure.port, pressure.crowd);
            QElapsedTimer pressing;
            pressing.start();
            while (pressing.elapsed() < ms && !watch->Killed()) QThread::msleep(100);
        }
        ASSERT_FALSE(watch->Killed()) << "the station grew past " << kCeilingKiB / 1024 << " MiB";
        std::cout << pressure.name << ": " << before / 1024 << " MiB before, " << watch->PeakKiB() / 1024
                  << " MiB at most\n";
    }
    void TearDown() override {
        // What the station holds while it shuts down is not bounded here.
        watch.reset();
        if (station) {
            EXPECT_TRUE(station->Process().Stop());
        }
    }

    std::unique_ptr<FloodStation> station;
    std::unique_ptr<MemoryWatch> watch;
};

// Empty lines and one-byte lines cost the station many times their bytes when it counts only
// what they hold: whatever the lines, the station stays within its ceiling and still answers.
TEST_F(LinkPressureProcessTest, WhatPeersSentAndTheStationHasNotHandledStaysBoundedWhateverTheLines) {
    StartWatched("127.0.0.41");
    ASSERT_TRUE(watch);
    const quint16 link = station->LinkPort();
    const quint16 split = FloodStation::RemotePortOfSplit1;
    for (const Pressure& p : {Pressure{"one connection of empty lines on the link port", link, {.line = "\n"}},
                              Pressure{"one connection of empty lines on a split's remote control", split, {.line = "\n"}},
                              Pressure{"twenty connections of one-byte lines on the link port", link,
                                       {.clients = 20, .line = "X\r\n"}},
                              Pressure{"twenty connections of one-byte lines on a split's remote control", split,
                                       {.clients = 20, .line = "X\r\n"}}}) {
        Press(p, 8000);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(Ask("127.0.0.5", station->Address(), link, "GET TIME\r\n", "SET TIME").isEmpty()) << p.name;
    }
}

// A crowd that subscribes to the players of a split (and so says it is a watching client) holds
// no slot against a newcomer beyond a few per address.
TEST_F(LinkPressureProcessTest, SubscribersCannotKeepANewcomerOffASplitsRemoteControl) {
    Start("127.0.0.42");
    Crowd crowd(station->Address(), FloodStation::RemotePortOfSplit1,
                {.clients = 256, .perAddress = 32, .greeting = "REQUEST PLAYEREVENTS 1\r\n"});
    ASSERT_TRUE(WaitUntil([&] { return crowd.Made() >= 256; }, 30000));
    QThread::sleep(3);
    EXPECT_FALSE(Ask("127.0.0.5", station->Address(), FloodStation::RemotePortOfSplit1, "GET TIME\r\n", "SET TIME").isEmpty());
}

// Sixteen connections from one address that each name themselves to the control server do not
// shut the playout program out: it is let in and answered (control itself goes to the first to
// ask).
TEST_F(LinkPressureProcessTest, NamedClientsFromOneAddressDoNotShutThePlayoutProgramOut) {
    Start("127.0.0.43", {{"Network", "MasterMode", "1"}});
    const quint16 port = station->ControlPort();
    std::vector<int> named;
    for (int i = 0; i < uNetControlServer::MaxClients; ++i) {
        const int fd = TestSupport::ConnectFrom("127.0.0.6", station->Address().toLatin1(), port);
        if (fd < 0) continue;
        const QByteArray request = "CONTROL x" + QByteArray::number(i) + "\n";
        (void)::write(fd, request.constData(), size_t(request.size()));
        named.push_back(fd);
    }
    QThread::sleep(1);
    TestSupport::PlayoutControlClient playout;
    QString answer;
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (!playout.Connect(station->Address(), port, 1000)) return false;
            playout.Send("CONTROL Playout,Studio A");
            answer = playout.NextLine([](const QString& line) { return line.startsWith('+'); }, 2000);
            return !answer.isEmpty();
        },
        30000))
        << station->CommLog().right(2000).toStdString();
    EXPECT_EQ(answer, "+DENIED held by x0");
    for (int fd : named) ::close(fd);
}

// Peers that only say who they are and never read what they asked for share the room of the
// anonymous ones, on the link port and on a split's remote control alike.
TEST_F(LinkPressureProcessTest, UnreadOutputOfPeersThatOnlySayWhoTheyAreStaysBounded) {
    StartWatched("127.0.0.44");
    ASSERT_TRUE(watch);
    Press({"200 directors on the link port", station->LinkPort(),
           {.clients = 200, .perAddress = 25, .greeting = kDirector, .line = "GET STATUSXML\r\n", .reads = false}},
          30000);
    if (HasFatalFailure()) return;
    Press({"200 subscribers on a split's remote control", FloodStation::RemotePortOfSplit1,
           {.clients = 200, .perAddress = 25, .greeting = "REQUEST PLAYEREVENTS 1\r\n", .line = "GET PLAYER STATUS\r\n",
            .reads = false}},
          30000);
}

// A flood from an anonymous peer is not carried on after it ends: what the station had read and
// not handled when it shut the peer out is never passed on to the other connections.
TEST_F(LinkPressureProcessTest, AFloodLeavesNothingQueuedToBePassedOnAfterIt) {
    Start("127.0.0.45");
    QTcpSocket slave;
    slave.bind(QHostAddress("127.0.0.4"));
    slave.connectToHost(station->Address(), station->LinkPort());
    ASSERT_TRUE(slave.waitForConnected(5000));
    slave.write("+Connected AppName=\"OrvaneNet4\" Version=\"4.0.0\" GUID=\"{51A7E}\"\r\n");
    qint64 relayed = 0;
    QByteArray pending;
    const auto read = [&](int ms) {
        QElapsedTimer reading;
        reading.start();
        bool any = false;
        while (reading.elapsed() < ms) {
            if (!slave.waitForReadyRead(20)) continue;
            pending += slave.readAll();
            any = true;
            const qsizetype end = pending.lastIndexOf('\n');
            relayed += pending.left(end + 1).count("FOO BAR\r\n");
            pending.remove(0, end + 1);
        }
        return any;
    };
    qint64 duringFlood = 0;
    {
        Crowd flood(station->Address(), station->LinkPort(), {.firstAddress = 7, .line = "FOO BAR\r\n"});
        read(10000);
        flood.Stop();
        duringFlood = relayed;
    }
    // Until nothing more comes for a few seconds.
    QElapsedTimer after;
    after.start();
    while (read(3000) && after.elapsed() < 60000) {
    }
    const qint64 idleMs = TestSupport::MsUntilIdle(station->Pid(), 60000);
    std::cout << duringFlood << " lines passed on during the flood, " << relayed - duringFlood
              << " after it; idle " << idleMs << " ms after\n";
    EXPECT_GT(duringFlood, 0);
    // At most what one peer may have read ahead, had it been handled.
    EXPECT_LT(relayed - duringFlood, 256 * 1024 / 8);
    EXPECT_EQ(slave.state(), QAbstractSocket::ConnectedState);
}

// A play command too late for the break is written to the comm log on a split's remote control
// as it is on the links.
TEST_F(LinkPressureProcessTest, ALateBreakRefusedOnASplitsRemoteControlIsLogged) {
    Start("127.0.0.46", {{"General", "DropLateLogItems", "1"}});
    const QDateTime late = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QByteArray command = "LOG PLAY " + late.toString("yyyy-MM-ddTHH:mm:ssZ").toLatin1();
    EXPECT_EQ(Ask("127.0.0.5", station->Address(), FloodStation::RemotePortOfSplit1, command + "\r\n", "+FAIL"),
              "+FAIL " + QString::fromLatin1(command));
    const QString logged = "Late:Break " + late.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") + " not played";
    EXPECT_TRUE(station->WaitForLog(logged)) << station->CommLog().right(2000).toStdString();
}

// The control server gives back what its clients made it hold once they are gone: sixteen
// clients ask for the status over and over and never read, until it closes them.
TEST_F(LinkPressureProcessTest, TheControlServerGivesItsMemoryBackWhenItsClientsLeave) {
    StartWatched("127.0.0.47", {{"Network", "MasterMode", "1"}});
    ASSERT_TRUE(watch);
    const qint64 pid = station->Pid();
    QThread::sleep(2);
    const qint64 unloaded = TestSupport::ResidentKiB(pid);
    const QByteArray requests = QByteArray("STATUS\n").repeated(10000);
    std::vector<int> clients;
    for (int i = 0; i < uNetControlServer::MaxClients; ++i) {
        const QByteArray from = "127.0.0." + QByteArray::number(10 + i / uNetControlServer::MaxClientsPerAddress);
        const int fd = TestSupport::ConnectFrom(from, station->Address().toLatin1(), station->ControlPort());
        ASSERT_GE(fd, 0);
        // Little room on this side: what the station cannot send waits at the station.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_EQ(::write(fd, requests.constData(), size_t(requests.size())), requests.size());
        clients.push_back(fd);
    }
    // Until the station has closed them all for not reading.
    WaitUntil(
        [&] {
            for (int fd : clients) {
                pollfd p{fd, POLLRDHUP, 0};
                if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLERR | POLLHUP | POLLRDHUP))) return false;
            }
            return true;
        },
        20000);
    for (int fd : clients) ::close(fd);
    ASSERT_FALSE(watch->Killed());
    qint64 now = 0;
    const bool returned = WaitUntil([&] { return (now = TestSupport::ResidentKiB(pid)) < unloaded + 4 * 1024; }, 30000);
    std::cout << unloaded / 1024 << " MiB unloaded, " << watch->PeakKiB() / 1024 << " MiB under the clients, "
              << now / 1024 << " MiB after\n";
    EXPECT_TRUE(returned);
}

// Thirty peers with long lines write the link port's share of the comm log between them, not
// thirty peers' shares.
TEST_F(LinkPressureProcessTest, ThirtyPeersWriteTheLinkPortsShareOfTheLogBetweenThem) {
    Start("127.0.0.48");
    const QByteArray line = "FOO " + QByteArray(1096, 'x') + "\r\n";
    {
        Crowd peers(station->Address(), station->LinkPort(),
                    {.clients = 30, .firstAddress = 100, .line = line, .perSecond = 20});
        QThread::sleep(20);
    }
    QThread::sleep(2);
    qint64 bytes = 0;
    const QRegularExpression crowd(R"(\[[FTI]:127\.0\.0\.1[0-2][0-9]\])");
    for (const QString& logged : station->CommLog().split('\n'))
        if (logged.contains(crowd)) bytes += logged.toUtf8().size() + 1;
    std::cout << bytes / 1024 << " KiB of comm log about the thirty peers in 20 s\n";
    EXPECT_GT(bytes, 0);
    // Each line as written is a little longer than what the budget counts of it.
    EXPECT_LT(bytes, frmNetworkManager::ListenerLogBytesPerMinute * 5 / 4);
}

}  // namespace
