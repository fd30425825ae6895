// Stations as processes, linked over loopback: a master on 127.0.0.2 and a slave on 127.0.0.3,
// each with its network settings written into its profile before it starts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTcpSocket>

#include "testsupport/PlayoutControlClient.h"
#include "platform/utility/ProgramIdentity.h"
#include "network/frmNetworkManager.h"
#include "testsupport/StationFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#include <cerrno>
#include <vector>

namespace {

using TestSupport::StationProcess;
using TestSupport::WaitUntil;

void App() {
    static int argc = 1;
    static char name[] = "network_process_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A port that nothing listens on at the moment, on that address.
quint16 FreePort(const QString& address) {
    QTcpServer probe;
    return probe.listen(QHostAddress(address), 0) ? probe.serverPort() : 0;
}

// Sends the bytes from `from` to host:port, ends its sending side (shutdown) and reads until
// the station closes; what came back. Empty when it could not connect.
QByteArray SendThenHalfClose(const char* from, const char* host, quint16 port, const QByteArray& bytes) {
    const int fd = TestSupport::ConnectFrom(from, host, port);
    QByteArray got;
    if (fd >= 0) {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t put = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
            if (put <= 0) break;
            at += put;
        }
        ::shutdown(fd, SHUT_WR);
        char chunk[65536];
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            got.append(chunk, n);
        }
        ::close(fd);
    }
    return got;
}

// Many clients from loopback addresses of their own (up to 30 each from 127.0.0.<first>
// on) that send a line now and then, read and drop what comes, and never say who they are.
class Chatter {
public:
    Chatter(int count, int first, const char* host, quint16 port) {
        for (int i = 0; i < count; ++i) {
            const int fd = TestSupport::ConnectFrom(QStringLiteral("127.0.0.%1").arg(first + i / 30).toLatin1(), host, port);
            if (fd < 0) continue;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            fds_.push_back(fd);
        }
    }
    ~Chatter() {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    // Each open client sends the line (when `send`) and reads what waits; how many are open.
    int Round(const QByteArray& line, bool send = true) {
        int open = 0;
        char sink[65536];
        for (int& fd : fds_) {
            if (fd < 0) continue;
            if (send) (void)::write(fd, line.constData(), size_t(line.size()));
            ssize_t got;
            while ((got = ::read(fd, sink, sizeof sink)) > 0) {}
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                ::close(fd);
                fd = -1;
                continue;
            }
            ++open;
        }
        return open;
    }

private:
    std::vector<int> fds_;
};

// A station with its own root, its network settings and its application log.
class Station {
public:
    Station() : process_(ORVANENET4_PROGRAM) {}

    // The [Network] section of the profile's Settings.ini; the demo keeps it.
    bool WriteNetwork(const QStringList& keys) {
        if (!QDir().mkpath(process_.ProfileFolder())) return false;
        QFile file(process_.ProfileFolder() + "/Settings.ini");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write("[Network]\r\n" + keys.join("\r\n").toUtf8() + "\r\n");
        return true;
    }
    QString SettingsText() const {
        QFile file(process_.ProfileFolder() + "/Settings.ini");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool Start() { return process_.Start(); }
    bool Stop() { return process_.Stop(); }
    // SIGSTOP and SIGCONT: a station that hangs and comes back.
    void Signal(int signal) { ::kill(static_cast<pid_t>(process_.Process().processId()), signal); }

    // Every comm log line written so far (application log, source "COMMLog").
    QString CommLog() { return TestSupport::ReadCommLog(process_.Root(), appLog_); }
    bool WaitForLog(const QString& text, int timeoutMs = 30000) {
        return WaitUntil([&] { return CommLog().contains(text); }, timeoutMs, &process_.Process());
    }

private:
    StationProcess process_;
    QString appLog_;
};

// A bare TCP peer: reads lines, sends lines, from an address of its choice.
class Peer {
public:
    bool Connect(const QString& from, const QString& host, quint16 port) {
        socket_.abort();
        if (!from.isEmpty()) socket_.bind(QHostAddress(from));
        socket_.connectToHost(host, port);
        return socket_.waitForConnected(5000);
    }
    void Send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    // The first line received that contains the text; empty on time-out or close.
    QString WaitForLine(const QString& text, int timeoutMs = 10000) {
        QString found;
        WaitUntil(
            [&] {
                socket_.waitForReadyRead(20);
                received_ += QString::fromUtf8(socket_.readAll());
                for (const QString& line : received_.split("\r\n"))
                    if (line.contains(text)) return !(found = line).isEmpty();
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        return found;
    }
    bool WaitClosed(int timeoutMs = 10000) {
        return WaitUntil(
            [&] {
                socket_.waitForReadyRead(20);
                socket_.readAll();
                return socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    QString Error() const { return socket_.errorString(); }
    // How many of the lines received so far contain the text.
    int Count(const QString& text) const {
        int count = 0;
        for (const QString& line : received_.split("\r\n")) count += line.contains(text) ? 1 : 0;
        return count;
    }
    void Close() {
        socket_.disconnectFromHost();
        if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.waitForDisconnected(5000);
    }

private:
    QTcpSocket socket_;
    QString received_;
};

class NetworkProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        masterPort = FreePort("127.0.0.2");
        slavePort = FreePort("127.0.0.3");
        ASSERT_NE(masterPort, 0);
        ASSERT_NE(slavePort, 0);
    }
    // The master lets slaves connect on 127.0.0.2; the slave follows it from 127.0.0.3 and
    // lets its own clients connect.
    void WriteSettings(const QString& masterAllowed = QString()) {
        QStringList master{"MasterMode=0", "AllowSlaveConnections=1",
                           "SlaveConnectionPort=" + QString::number(masterPort),
                           "ListenAddress=127.0.0.2"};
        if (!masterAllowed.isEmpty()) master << "AllowedPeers=" + masterAllowed;
        ASSERT_TRUE(this->master.WriteNetwork(master));
        ASSERT_TRUE(slave.WriteNetwork(
            {"MasterMode=2", "MasterAddress=" + MasterAddress(), "AllowSlaveConnections=1",
             "SlaveConnectionPort=" + QString::number(slavePort), "ListenAddress=127.0.0.3"}));
    }
    QString MasterAddress() const { return "127.0.0.2:" + QString::number(masterPort); }

    quint16 masterPort = 0;
    quint16 slavePort = 0;
    Station master;
    Station slave;
};

TEST_F(NetworkProcessTest, MasterAndSlaveLinkAndTheLinkComesBackAfterTheMasterRestarts) {
    WriteSettings();
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());

    ASSERT_TRUE(master.WaitForLog("NewCon:[I:127.0.0.3]")) << master.CommLog().toStdString();
    // The program's one version, the build's.
    EXPECT_TRUE(master.WaitForLog("MsgOut:[T:127.0.0.3]:+Connected AppName=\"OrvaneNet4\" Version=\"" +
                                  ProgramIdentity::BuildVersion() + "\""));
    const QString toMaster = "MsgOut:[T:" + MasterAddress() + "(NM)]:";
    ASSERT_TRUE(slave.WaitForLog("RecMsg:[F:002]:+Connected AppName=\"OrvaneNet4\""))
        << slave.CommLog().toStdString();
    EXPECT_TRUE(slave.CommLog().contains(toMaster + "+Connected AppName=\"OrvaneNet4\""));
    EXPECT_TRUE(slave.CommLog().contains(toMaster + "GET LOG CURRENTITEMS"));

    ASSERT_TRUE(master.Stop());
    ASSERT_TRUE(slave.WaitForLog("Link:Link to " + MasterAddress() + " lost"));
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.WaitForLog("Link:Link to " + MasterAddress() + " is back", 60000))
        << slave.CommLog().toStdString();
    EXPECT_TRUE(
        WaitUntil([&] { return slave.CommLog().count(toMaster + "+Connected") == 2; }, 30000));
    EXPECT_EQ(slave.CommLog().count("Link:Link to " + MasterAddress() + " lost"), 1);
    EXPECT_TRUE(
        WaitUntil([&] { return master.CommLog().count("NewCon:[I:127.0.0.3]") == 2; }, 30000));
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

TEST_F(NetworkProcessTest, APeerOutsideTheAllowListIsRefusedAndTheSlaveStillLinks) {
    WriteSettings("127.0.0.3");
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(master.WaitForLog("NewCon:[I:127.0.0.3]"));

    Peer stranger;
    stranger.Connect("127.0.0.4", "127.0.0.2", masterPort);
    EXPECT_TRUE(stranger.WaitClosed());
    EXPECT_TRUE(master.WaitForLog("Refused connection from 127.0.0.4: not an allowed peer"));
    EXPECT_FALSE(master.CommLog().contains("NewCon:[I:127.0.0.4]"));
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

TEST_F(NetworkProcessTest, AReconfigurationFromAPeerThatIsNotTheMasterIsRefused) {
    WriteSettings();
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(slave.WaitForLog("RecMsg:[F:002]:+Connected"));

    Peer client;
    ASSERT_TRUE(client.Connect("127.0.0.4", "127.0.0.3", slavePort));
    EXPECT_FALSE(client.WaitForLine("+Connected AppName=\"OrvaneNet4\"").isEmpty());
    client.Send("CFG SYS NM,2,127.0.0.9:7000\r\n");
    EXPECT_EQ(client.WaitForLine("CFG SYS"), "+FAIL CFG SYS NM,2,127.0.0.9:7000");
    const QString settings = slave.SettingsText();
    EXPECT_TRUE(settings.contains("MasterAddress=" + MasterAddress())) << settings.toStdString();
    EXPECT_FALSE(settings.contains("127.0.0.9"));
    EXPECT_FALSE(slave.CommLog().contains("127.0.0.9:7000 lost"));
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

TEST_F(NetworkProcessTest, AMebibyteWithoutALineEndClosesOnlyThatConnection) {
    WriteSettings();
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(master.WaitForLog("NewCon:[I:127.0.0.3]"));

    Peer quiet;
    ASSERT_TRUE(quiet.Connect("127.0.0.5", "127.0.0.2", masterPort));
    EXPECT_FALSE(quiet.WaitForLine("+Connected").isEmpty());
    Peer flooder;
    ASSERT_TRUE(flooder.Connect("127.0.0.6", "127.0.0.2", masterPort));
    flooder.Send(QByteArray(1024 * 1024, 'x'));
    EXPECT_TRUE(flooder.WaitClosed());
    EXPECT_TRUE(
        master.WaitForLog("(127.0.0.6) sent more than 65536 bytes without a line end; closed"));

    // The other links are untouched: the quiet peer is answered, the slave stays linked.
    quiet.Send("GET TIME\r\n");
    EXPECT_FALSE(quiet.WaitForLine("TIME").isEmpty());
    EXPECT_TRUE(quiet.Connected());
    EXPECT_FALSE(slave.CommLog().contains(" lost"));
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

TEST_F(NetworkProcessTest, ThePlayoutProgramTakesControlThroughTheControlServer) {
    const quint16 controlPort = FreePort("127.0.0.2");
    ASSERT_TRUE(master.WriteNetwork({"MasterMode=1",
                                     "MasterOrvaneControlPort=" + QString::number(controlPort),
                                     "ListenAddress=127.0.0.2"}));
    ASSERT_TRUE(master.Start());
    TestSupport::PlayoutControlClient playout;
    ASSERT_TRUE(WaitUntil([&] { return playout.Connect("127.0.0.2", controlPort, 1000); }, 30000));
    ASSERT_TRUE(playout.TakeControl("Playout", "Studio A"));
    EXPECT_EQ(playout.WaitForMessage([](const QString& t) { return t.startsWith("GET"); }),
              "GET LOG CURRENTITEMS");
    const QStringList status = playout.Status();
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.first(), "-Number Splits : 2");
    EXPECT_EQ(status.last(), "-Number Slaves      : 0");
    EXPECT_TRUE(master.WaitForLog("NetControl Granted:  Playout, Studio A, 127.0.0.1"));
    playout.Send("RELEASE");
    EXPECT_TRUE(master.WaitForLog("NetControl Ended: Playout, Studio A, 127.0.0.1"));
    EXPECT_TRUE(master.Stop());
}

// A peer that greets as a station and reports this station below it holds the commands only
// while it stays connected; the report is logged with its address and ends with it.
TEST_F(NetworkProcessTest, ALoopReportHoldsOnlyWhileItsConnectionStays) {
    // 127.0.0.4 is a slave this station expects.
    ASSERT_TRUE(master.WriteNetwork({"MasterMode=0", "AllowSlaveConnections=1",
                                     "SlaveConnectionPort=" + QString::number(masterPort),
                                     "ListenAddress=127.0.0.2", "AllowedPeers=127.0.0.0/8 127.0.0.4"}));
    ASSERT_TRUE(master.Start());

    Peer spoofer;
    // The listener opens, and may open again, while the station reads its settings.
    QString greeting;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return spoofer.Connect("127.0.0.4", "127.0.0.2", masterPort) &&
                   !(greeting = spoofer.WaitForLine("+Connected AppName=", 3000)).isEmpty();
        },
        30000));
    const qsizetype at = greeting.indexOf("GUID=\"");
    ASSERT_GE(at, 0) << greeting.toStdString();
    const QString guid = greeting.mid(at + 6).section('"', 0, 0);
    ASSERT_FALSE(guid.isEmpty());
    spoofer.Send("+Connected AppName=\"OrvaneNet4\" Version=\"4.0.1\" GUID=\"{5P00F}\"\r\n"
                 "SET SLAVES GUIDS," + guid.toUtf8() + "\r\n");
    const QString reported = "Loop:Loop reported by 127.0.0.4 (connection ";
    ASSERT_TRUE(master.WaitForLog(reported)) << master.CommLog().toStdString();
    const QString connection =
        master.CommLog().section(reported, 1, 1).section(')', 0, 0);

    Peer client;
    ASSERT_TRUE(client.Connect("127.0.0.5", "127.0.0.2", masterPort));
    ASSERT_FALSE(client.WaitForLine("+Connected").isEmpty());
    client.Send("KILL\r\n");
    EXPECT_EQ(client.WaitForLine("KILL"), "+FAIL KILL");

    spoofer.Close();
    ASSERT_TRUE(master.WaitForLog("Loop:Loop report of connection " + connection +
                                  " ended: its connection closed"))
        << master.CommLog().toStdString();
    client.Send("KILL\r\nGET TIME\r\n");
    EXPECT_FALSE(client.WaitForLine("TIME").isEmpty());
    EXPECT_EQ(client.Count("+FAIL KILL"), 1);
    EXPECT_TRUE(master.CommLog().contains("PrcMsg:[F:127.0.0.5]:KILL"));
    EXPECT_TRUE(master.Stop());
}

// A master that hangs (SIGSTOP) keeps its TCP connections open; its slave notices the silence
// by the "?" query within seconds and links again once it is back.
TEST_F(NetworkProcessTest, AFrozenMasterIsNoticedWithinSecondsAndTheLinkComesBack) {
    WriteSettings();
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(slave.WaitForLog("RecMsg:[F:002]:+Connected AppName=\"OrvaneNet4\""));
    // Long enough for a query and its answer on a quiet link.
    QThread::sleep(2 * (frmNetworkManager::MasterQuietSeconds + 1));

    master.Signal(SIGSTOP);
    QElapsedTimer frozen;
    frozen.start();
    const QString silent = "Link:Master " + MasterAddress() + " silent for ";
    EXPECT_TRUE(slave.WaitForLog(silent, 30000)) << slave.CommLog().toStdString();
    // Silent for the limit, noticed by the next check of the 2 s timer.
    EXPECT_LT(frozen.elapsed(), (frmNetworkManager::MasterSilenceSeconds + 2 * 2 + 2) * 1000);
    master.Signal(SIGCONT);
    const QString greeting = "MsgOut:[T:" + MasterAddress() + "(NM)]:+Connected";
    EXPECT_TRUE(WaitUntil([&] { return master.CommLog().count("NewCon:[I:127.0.0.3]") >= 2; },
                          30000));
    EXPECT_GE(slave.CommLog().count(greeting), 2);
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

// A 40,000-byte line in a one-byte code page, relayed by the master, doubles in UTF-8; the
// slave gets it as it was sent and keeps its link, and the next relayed line follows.
TEST_F(NetworkProcessTest, ALongLineInACodePageIsRelayedAsItCameAndTheSlaveKeepsItsLink) {
    WriteSettings();
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(slave.WaitForLog("RecMsg:[F:002]:+Connected AppName=\"OrvaneNet4\""));
    ASSERT_TRUE(master.WaitForLog("NewCon:[I:127.0.0.3]"));

    Peer director;
    ASSERT_TRUE(director.Connect("127.0.0.4", "127.0.0.2", masterPort));
    ASSERT_FALSE(director.WaitForLine("+Connected").isEmpty());
    director.Send("DIS CG RG,0 " + QByteArray(40000, '\xE9') + "\r\nDIS CG RG,1 after\r\n");
    ASSERT_TRUE(slave.WaitForLog("PrcMsg:[F:002]:DIS CG RG,1 after")) << slave.CommLog().right(3000).toStdString();
    EXPECT_TRUE(slave.CommLog().contains("PrcMsg:[F:002]:DIS CG RG,0 " + QString(100, QChar(0xE9))));
    EXPECT_FALSE(slave.CommLog().contains(" lost")) << slave.CommLog().right(3000).toStdString();
    EXPECT_EQ(master.CommLog().count("NewCon:[I:127.0.0.3]"), 1);
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

// A line from the master longer than the slave takes costs that line only: the link stays and
// the line after it is carried out.
TEST_F(NetworkProcessTest, AnOverlongLineFromTheMasterCostsThatLineNotTheLink) {
    QTcpServer fakeMaster;
    ASSERT_TRUE(fakeMaster.listen(QHostAddress("127.0.0.2"), masterPort));
    ASSERT_TRUE(slave.WriteNetwork({"MasterMode=2", "MasterAddress=" + MasterAddress(),
                                    "ListenAddress=127.0.0.3"}));
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(fakeMaster.waitForNewConnection(30000));
    QTcpSocket* link = fakeMaster.nextPendingConnection();
    ASSERT_TRUE(slave.WaitForLog("MsgOut:[T:" + MasterAddress() + "(NM)]:+Connected"));
    link->write("+Connected AppName=\"OrvaneNet4\" Version=\"4.0.0\" GUID=\"{7E57}\"\r\n" +
                QByteArray(70000, 'x') + "\r\nDIS CG RG,3\r\n");
    link->flush();
    EXPECT_TRUE(WaitUntil(
        [&] {
            link->waitForReadyRead(20);
            link->readAll();
            return slave.CommLog().contains("PrcMsg:[F:002]:DIS CG RG,3");
        },
        15000))
        << slave.CommLog().right(3000).toStdString();
    EXPECT_EQ(link->state(), QAbstractSocket::ConnectedState);
    EXPECT_FALSE(slave.CommLog().contains(" lost"));
    EXPECT_FALSE(fakeMaster.hasPendingConnections());
    EXPECT_TRUE(slave.Stop());
}

// A director on the master keeps the link busy with relayed lines; a hang of the master is
// still noticed, by its own silence.
TEST_F(NetworkProcessTest, AFrozenMasterBehindABusyLinkIsNoticed) {
    WriteSettings();
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(slave.WaitForLog("RecMsg:[F:002]:+Connected AppName=\"OrvaneNet4\""));
    Peer director;
    ASSERT_TRUE(director.Connect("127.0.0.4", "127.0.0.2", masterPort));
    ASSERT_FALSE(director.WaitForLine("+Connected").isEmpty());
    const auto busy = [&](int seconds) {
        for (int i = 0; i < seconds * 2; ++i) {
            director.Send("DIS CG RG,0\r\n");
            director.WaitForLine("no such line", 500);
        }
    };
    busy(2 * (frmNetworkManager::MasterQuietSeconds + 1));
    ASSERT_TRUE(slave.CommLog().contains("PrcMsg:[F:002]:DIS CG RG,0"));

    master.Signal(SIGSTOP);
    QElapsedTimer frozen;
    frozen.start();
    const QString silent = "Link:Master " + MasterAddress() + " silent for ";
    while (!slave.CommLog().contains(silent) && frozen.elapsed() < 30000) busy(1);
    EXPECT_TRUE(slave.CommLog().contains(silent)) << slave.CommLog().right(3000).toStdString();
    EXPECT_LT(frozen.elapsed(), (frmNetworkManager::MasterSilenceSeconds + 2 * 2 + 2) * 1000);
    master.Signal(SIGCONT);
    EXPECT_TRUE(WaitUntil([&] { return master.CommLog().count("NewCon:[I:127.0.0.3]") >= 2; }, 30000));
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

// A burst followed by the end of the client's sending: every line is answered before the
// station closes, on the link port, a split's remote control and the control server.
TEST_F(NetworkProcessTest, ABurstThenAHalfCloseIsAnsweredWholeOnEveryPort) {
    // An address of its own: a split's remote-control port is the same in every station.
    const QString address = "127.0.0.31";
    const quint16 controlPort = FreePort(address);
    const quint16 linkPort = FreePort(address);
    ASSERT_TRUE(master.WriteNetwork({"MasterMode=1", "MasterOrvaneControlPort=" + QString::number(controlPort),
                                     "AllowSlaveConnections=1", "SlaveConnectionPort=" + QString::number(linkPort),
                                     "ListenAddress=" + address, "AllowTCPControl=1"}));
    ASSERT_TRUE(master.Start());
    struct Case {
        const char* port;
        quint16 number;
        QByteArray line;
        int lines;
        QByteArray answer;
    };
    const QList<Case> cases{
        {"link port", linkPort, "GET TIME\r\n", 1000, "SET TIME "},
        {"split 1 remote control", 6951, "GET TIME\r\n", 1000, "SET TIME "},
        {"control server", controlPort, "STATUS\n", 200, "+STATUS "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_TRUE(WaitUntil(
            [&] {
                QTcpSocket probe;
                probe.connectToHost(address, c.number);
                return probe.waitForConnected(1000);
            },
            30000));
        const QByteArray got = SendThenHalfClose("127.0.0.4", address.toLatin1().constData(), c.number, c.line.repeated(c.lines));
        EXPECT_EQ(got.count("\n" + c.answer) + (got.startsWith(c.answer) ? 1 : 0), c.lines) << got.right(300).toStdString();
    }
    EXPECT_TRUE(master.Stop());
}

// Three hundred connections that keep talking and never say who they are: the linked slave
// keeps its link, and a newcomer gets in once they have had their time to identify.
TEST_F(NetworkProcessTest, ChattyAnonymousConnectionsNeitherDropTheSlaveNorLockOutNewcomers) {
    WriteSettings();
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(slave.WaitForLog("RecMsg:[F:002]:+Connected AppName=\"OrvaneNet4\""));
    ASSERT_TRUE(master.WaitForLog("NewCon:[I:127.0.0.3]"));

    Chatter chatter(300, 10, "127.0.0.2", masterPort);
    QElapsedTimer chatting;
    chatting.start();
    while (chatting.elapsed() < 14000) {
        chatter.Round("GET TIME\r\n");
        QThread::msleep(300);
    }
    Peer newcomer;
    ASSERT_TRUE(newcomer.Connect("127.0.0.5", "127.0.0.2", masterPort));
    EXPECT_FALSE(newcomer.WaitForLine("+Connected", 5000).isEmpty()) << master.CommLog().right(2000).toStdString();
    newcomer.Send("GET TIME\r\n");
    EXPECT_FALSE(newcomer.WaitForLine("SET TIME", 5000).isEmpty());
    chatter.Round("GET TIME\r\n");
    EXPECT_FALSE(slave.CommLog().contains(" lost")) << slave.CommLog().right(2000).toStdString();
    EXPECT_EQ(master.CommLog().count("NewCon:[I:127.0.0.3]"), 1);
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

// Connections that greet as directors and then only read hold no slot against a real station
// beyond a few per address: a slave restarted while they fill the master's listener links
// again, with the allow-list in its default form of ranges.
TEST_F(NetworkProcessTest, ACrowdThatCallsItselfDirectorsCannotKeepARestartedSlaveOut) {
    WriteSettings();
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    const QString greeted = "RecMsg:[F:002]:+Connected AppName=\"OrvaneNet4\"";
    ASSERT_TRUE(slave.WaitForLog(greeted));

    TestSupport::Crowd directors(
        "127.0.0.2", masterPort,
        {.clients = 256, .perAddress = 32, .greeting = "+Connected AppName=\"OrvaneNetDir3\" Version=\"3.0.0\" GUID=\"\"\r\n"});
    ASSERT_TRUE(WaitUntil([&] { return directors.Made() >= 256; }, 30000));
    QThread::sleep(3);
    ASSERT_TRUE(slave.Stop());
    ASSERT_TRUE(slave.Start());
    EXPECT_TRUE(WaitUntil([&] { return slave.CommLog().count(greeted) == 2; }, 60000))
        << master.CommLog().right(2000).toStdString();
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

// The same on a split's remote control: the client that watches the players keeps its
// connection, and a newcomer is answered.
TEST_F(NetworkProcessTest, ChattyAnonymousConnectionsNeitherDropTheWatchingRemoteClientNorLockOutNewcomers) {
    // An address of its own: a split's remote-control port is the same in every station.
    ASSERT_TRUE(master.WriteNetwork({"MasterMode=0", "ListenAddress=127.0.0.32", "AllowTCPControl=1"}));
    ASSERT_TRUE(master.Start());
    const quint16 remotePort = 6951;
    Peer watcher;
    ASSERT_TRUE(WaitUntil([&] { return watcher.Connect("127.0.0.6", "127.0.0.32", remotePort); }, 30000));
    // The listener may open again while the station reads its settings: the watcher connects
    // to the one that stays.
    QThread::sleep(3);
    ASSERT_TRUE(watcher.Connect("127.0.0.6", "127.0.0.32", remotePort));
    watcher.Send("REQUEST PLAYEREVENTS START\r\n");
    watcher.Send("GET TIME\r\n");
    ASSERT_FALSE(watcher.WaitForLine("SET TIME").isEmpty());

    Chatter chatter(300, 10, "127.0.0.32", remotePort);
    QElapsedTimer chatting;
    chatting.start();
    while (chatting.elapsed() < 14000 && watcher.Connected()) {
        chatter.Round("GET TIME\r\n");
        watcher.WaitForLine("no such line", 300);
    }
    Peer newcomer;
    ASSERT_TRUE(newcomer.Connect("127.0.0.5", "127.0.0.32", remotePort));
    newcomer.Send("GET TIME\r\n");
    EXPECT_FALSE(newcomer.WaitForLine("SET TIME", 5000).isEmpty());
    watcher.WaitForLine("no such line", 1000);
    EXPECT_TRUE(watcher.Connected()) << master.CommLog().split('\n').filter("127.0.0.6").join('\n').toStdString();
    EXPECT_TRUE(master.Stop());
}

// Sixteen connections that say nothing do not lock the playout program out of the control server.
TEST_F(NetworkProcessTest, IdleConnectionsGiveTheControlServerSlotToThePlayoutProgram) {
    const quint16 controlPort = FreePort("127.0.0.2");
    ASSERT_TRUE(master.WriteNetwork({"MasterMode=1", "MasterOrvaneControlPort=" + QString::number(controlPort),
                                     "ListenAddress=127.0.0.2"}));
    ASSERT_TRUE(master.Start());
    std::vector<std::unique_ptr<Peer>> idle;
    ASSERT_TRUE(WaitUntil(
        [&] {
            auto peer = std::make_unique<Peer>();
            const bool connected = peer->Connect("127.0.0.6", "127.0.0.2", controlPort);
            if (connected) idle.push_back(std::move(peer));
            return connected;
        },
        30000));
    while (idle.size() < 16) {
        idle.push_back(std::make_unique<Peer>());
        ASSERT_TRUE(idle.back()->Connect("127.0.0.6", "127.0.0.2", controlPort));
    }
    QThread::msleep(3000);
    TestSupport::PlayoutControlClient playout;
    EXPECT_TRUE(WaitUntil([&] { return playout.Connect("127.0.0.2", controlPort, 1000) && playout.TakeControl("Playout", "Studio A", 2000); },
                          10000))
        << master.CommLog().right(2000).toStdString();
    EXPECT_TRUE(master.WaitForLog("NetControl Granted:  Playout, Studio A"));
    EXPECT_TRUE(master.Stop());
}

// A peer that greets as a station and names this one below it holds the commands only when
// this station expects it as a slave, and only while it repeats the report.
TEST_F(NetworkProcessTest, ALoopReportCountsOnlyFromAnExpectedSlaveAndEndsUnlessRepeated) {
    ASSERT_TRUE(master.WriteNetwork({"MasterMode=0", "AllowSlaveConnections=1",
                                     "SlaveConnectionPort=" + QString::number(masterPort),
                                     "ListenAddress=127.0.0.2", "AllowedPeers=127.0.0.0/8 127.0.0.4"}));
    ASSERT_TRUE(master.Start());
    const auto report = [&](Peer& peer, const QString& from, const QString& guid) {
        QString greeting;
        EXPECT_TRUE(WaitUntil(
            [&] {
                return peer.Connect(from, "127.0.0.2", masterPort) &&
                       !(greeting = peer.WaitForLine("+Connected AppName=", 3000)).isEmpty();
            },
            30000));
        const QString own = greeting.section("GUID=\"", 1, 1).section('"', 0, 0);
        peer.Send("+Connected AppName=\"OrvaneNet4\" Version=\"4.0.1\" GUID=\"" + guid.toUtf8() + "\"\r\n"
                  "SET SLAVES GUIDS," + own.toUtf8() + "\r\n");
    };
    Peer spoofer;
    report(spoofer, "127.0.0.6", "{5P00F}");
    ASSERT_TRUE(master.WaitForLog("Loop:Loop report by 127.0.0.6 (connection ")) << master.CommLog().toStdString();
    Peer client;
    ASSERT_TRUE(client.Connect("127.0.0.5", "127.0.0.2", masterPort));
    client.Send("KILL\r\nGET TIME\r\n");
    EXPECT_FALSE(client.WaitForLine("SET TIME").isEmpty());
    EXPECT_EQ(client.Count("+FAIL KILL"), 0);

    Peer slaveOfThis;
    report(slaveOfThis, "127.0.0.4", "{5LAVE}");
    ASSERT_TRUE(master.WaitForLog("Loop:Loop reported by 127.0.0.4 (connection "));
    client.Send("KILL\r\n");
    EXPECT_EQ(client.WaitForLine("+FAIL KILL"), "+FAIL KILL");
    // It keeps talking but does not repeat its report: the report ends.
    QElapsedTimer talking;
    talking.start();
    while (!master.CommLog().contains("ended: not repeated in") && talking.elapsed() < (frmNetworkManager::LoopReportSeconds + 10) * 1000) {
        slaveOfThis.Send("GET TIME\r\n");
        slaveOfThis.WaitForLine("no such line", 2000);
    }
    EXPECT_TRUE(master.CommLog().contains("ended: not repeated in")) << master.CommLog().right(2000).toStdString();
    EXPECT_GE(talking.elapsed(), (frmNetworkManager::LoopReportSeconds - 5) * 1000);
    client.Send("KILL\r\nGET TIME\r\n");
    client.WaitForLine("no such line", 2000);
    EXPECT_EQ(client.Count("+FAIL KILL"), 1);
    EXPECT_TRUE(master.Stop());
}

// One peer's flood writes a bounded share of the comm log, the flood is summed up at most
// once a second, and every summary names its listener and peer.
TEST_F(NetworkProcessTest, AFloodFromOnePeerWritesItsShareOfTheLogAndOneSummaryASecond) {
    ASSERT_TRUE(master.WriteNetwork({"MasterMode=0", "AllowSlaveConnections=1",
                                     "SlaveConnectionPort=" + QString::number(masterPort), "ListenAddress=127.0.0.2"}));
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(WaitUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.2", masterPort);
            return probe.waitForConnected(1000);
        },
        30000));
    QElapsedTimer flooding;
    flooding.start();
    {
        TestSupport::FloodKind kind{"FOO BAR", 1, "FOO BAR\r\n"};
        TestSupport::Flooder flood("127.0.0.2", masterPort, kind, 7);
        QThread::msleep(10000);
    }
    QThread::msleep(2000);
    const qint64 seconds = flooding.elapsed() / 1000 + 1;
    const QString log = master.CommLog();
    const QStringList lines = log.split('\n');
    const qsizetype aboutPeer = lines.filter("[F:127.0.0.7]").size() + lines.filter("[T:127.0.0.7]").size();
    EXPECT_GT(aboutPeer, 0);
    EXPECT_LE(aboutPeer, frmNetworkManager::PeerLogLinesPerMinute + 5);
    EXPECT_LE(lines.filter("more comm log lines not written").size(), seconds) << log.right(2000).toStdString();
    EXPECT_FALSE(log.contains(QRegularExpression("Connection [0-9]+ \\(\\)")));
    EXPECT_TRUE(master.Stop());
}

}  // namespace
