// Stations as processes in a chain over loopback: the test is the master of the top station
// (127.0.0.2), which is the master of 127.0.0.3, which is the master of 127.0.0.4. Commands go
// in at the top and must be carried out by every station; the top's status reports come back
// to the test. Each station runs the demo profile with a cart group added.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "QStringPrinter.h"
#include "StationProcess.h"

namespace {

using TestSupport::StationProcess;
using TestSupport::WaitUntil;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "network_chain_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

quint16 UnusedPort(const QString& address) {
    QTcpServer probe;
    return probe.listen(QHostAddress(address), 0) ? probe.serverPort() : 0;
}

bool WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Every file below `folder` whose name ends so, read and joined.
QString FilesText(const QString& folder, const QString& suffix) {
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

    // Its network settings (following `master`) and cart group 5 with a cart on each split.
    bool Prepare(const QString& master) {
        const QString folder = process_.ProfileFolder();
        const QByteArray network =
            "[Network]\r\nMasterMode=2\r\nMasterAddress=" + master.toUtf8() +
            "\r\nAllowSlaveConnections=1\r\nSlaveConnectionPort=" + QByteArray::number(port_) +
            "\r\nListenAddress=" + address_.toUtf8() +
            "\r\nRespondMasterPlayCommands=1\r\nRespondMasterOtherCommands=1\r\n";
        return WriteFile(folder + "/Settings.ini", network) &&
               WriteFile(folder + "/CartGroups.ini", "[CartGroup5]\r\nName=Chain Group\r\n") &&
               WriteFile(folder + "/SplitCartGroups1.ini", "[CartGroup5]\r\nHDReference1=901\r\n") &&
               WriteFile(folder + "/SplitCartGroups2.ini", "[CartGroup5]\r\nHDReference1=903\r\n");
    }
    // The demo profile made once, then kept with automatic play off, so that only the
    // commands play breaks.
    bool Install() {
        if (!process_.Start() || !process_.Stop()) return false;
        QFile file(process_.ProfileFolder() + "/Settings.ini");
        if (!file.open(QIODevice::ReadOnly)) return false;
        QByteArray text = file.readAll();
        file.close();
        if (!text.contains("AutoPlayLogItems=1")) return false;
        return WriteFile(file.fileName(), text.replace("AutoPlayLogItems=1", "AutoPlayLogItems=0"));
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

private:
    QTcpServer server_;
    quint16 port_ = UnusedPort(QStringLiteral("127.0.0.1"));
};

QString Iso(int seconds) {
    return QDateTime(QDate::currentDate(), QTime(0, 0).addSecs(seconds), Qt::LocalTime)
        .toUTC()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

class NetworkChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_TRUE(top_.Prepare(master_.Address()));
        ASSERT_TRUE(middle_.Prepare(top_.Address()));
        ASSERT_TRUE(bottom_.Prepare(middle_.Address()));
        for (ChainStation* station : Stations()) ASSERT_TRUE(station->Install());
        ASSERT_TRUE(master_.Listen());
        for (ChainStation* station : Stations()) ASSERT_TRUE(station->Start());
        ASSERT_TRUE(master_.WaitForLink());
        ASSERT_TRUE(Linked(1));
    }
    void TearDown() override {
        if (HasFailure())
            for (ChainStation* station : Stations())
                std::cerr << station->Ip().toStdString() << ":\n" << station->CommLog().right(3000).toStdString() << "\n";
        for (ChainStation* station : Stations()) station->Stop();
    }
    std::array<ChainStation*, 3> Stations() { return {&top_, &middle_, &bottom_}; }
    // Every station has accepted its slave `times` times.
    bool Linked(int times) {
        return top_.WaitForLog("NewCon:[I:" + middle_.Ip() + "]", times) &&
               middle_.WaitForLog("NewCon:[I:" + bottom_.Ip() + "]", times);
    }
    // Each station told its own master this report as often.
    void ExpectReported(const QString& report, int count) {
        EXPECT_TRUE(middle_.WaitForLog("(NM)]:" + report, count)) << report.toStdString();
        EXPECT_TRUE(bottom_.WaitForLog("(NM)]:" + report, count)) << report.toStdString();
    }
    // A break of the demo logs at least ten minutes away, so that the demo's own automatic
    // play of the next break stays out of the way; `later` picks the ones after it.
    int FarBreak(int later = 0) {
        const int now = QTime::currentTime().msecsSinceStartOfDay() / 1000;
        for (int time : top_.BreakTimes())
            if (time > now + 600 && later-- == 0) return time;
        return -1;
    }

    TestMaster master_;
    ChainStation top_{QStringLiteral("127.0.0.2")};
    ChainStation middle_{QStringLiteral("127.0.0.3")};
    ChainStation bottom_{QStringLiteral("127.0.0.4")};
};

TEST_F(NetworkChainTest, ABreakPlayedAtTheTopPlaysOnEveryStationAndAfterARestartToo) {
    const int first = FarBreak();
    const int second = FarBreak(1);
    if (first < 0 || second < 0) GTEST_SKIP() << "too close to midnight for two demo breaks";

    master_.Send("LOG PLAY " + Iso(first));
    // The top reports once every split of its own is there.
    EXPECT_FALSE(master_.WaitFor("LOG PLAYENDING ").isEmpty());
    EXPECT_FALSE(master_.WaitFor("LOG PLAYED ").isEmpty());
    EXPECT_FALSE(master_.WaitFor("LOG PLAYCOMPLETE ").isEmpty());
    ExpectReported("LOG PLAYCOMPLETE", 1);
    for (ChainStation* station : Stations()) {
        EXPECT_TRUE(WaitUntil([&] { return station->Reconciled(1).count("902") == 1; }, 10000));
        EXPECT_EQ(station->Reconciled(1).count("901"), 1);
        EXPECT_EQ(station->Reconciled(2).count("903"), 1);
    }

    // The middle station dies and comes back; its links return and the chain plays again.
    middle_.Kill();
    ASSERT_TRUE(middle_.Start());
    ASSERT_TRUE(Linked(2));
    master_.Send("LOG PLAY " + Iso(second));
    EXPECT_FALSE(master_.WaitFor("LOG PLAYCOMPLETE ").isEmpty());
    EXPECT_TRUE(middle_.WaitForLog("(NM)]:LOG PLAYCOMPLETE", 2));
    EXPECT_TRUE(bottom_.WaitForLog("(NM)]:LOG PLAYCOMPLETE", 2));
    for (ChainStation* station : Stations()) {
        EXPECT_TRUE(WaitUntil([&] { return station->Reconciled(1).count("902") == 2; }, 10000));
        EXPECT_EQ(station->Reconciled(2).count("903"), 2);
    }
}

TEST_F(NetworkChainTest, CartGroupCommandsFromTheTopReachEveryStation) {
    const QString group = QString::number(kGroup);
    master_.Send("CG CUE " + group);
    master_.Send("CG DUMP " + group);
    EXPECT_FALSE(master_.WaitFor("CG DUMPED " + group).isEmpty());
    ExpectReported("CG DUMPED " + group, 1);

    master_.Send("CG PLAY " + group);
    EXPECT_FALSE(master_.WaitFor("CG PLAYED " + group).isEmpty());
    EXPECT_FALSE(master_.WaitFor("CG PLAYCOMPLETE " + group).isEmpty());
    ExpectReported("CG PLAYCOMPLETE " + group, 1);
    for (ChainStation* station : Stations()) {
        const QString log = station->CommLog();
        for (const QString& line : {"CG CUE " + group, "CG DUMP " + group, "CG PLAY " + group}) {
            EXPECT_TRUE(log.contains("]:" + line + "\n") || log.contains("]:" + line + "\r\n"))
                << line.toStdString();
            EXPECT_FALSE(log.contains("+FAIL " + line)) << line.toStdString();
        }
    }
}

}  // namespace

namespace {

// A master station and its slave; a client of the master asks it.
TEST(NetworkQueryProcessTest, AMasterAnswersQueriesAboutItselfAndItsSlave) {
    EnsureApp();
    ChainStation master(QStringLiteral("127.0.0.2"));
    ChainStation slave(QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(master.Prepare(QString()));
    ASSERT_TRUE(slave.Prepare(master.Address()));
    ASSERT_TRUE(master.Install());
    ASSERT_TRUE(slave.Install());
    ASSERT_TRUE(master.Start());
    ASSERT_TRUE(slave.Start());
    ASSERT_TRUE(master.WaitForLog("NewCon:[I:127.0.0.3]"));

    LineLink client;
    ASSERT_TRUE(client.ConnectFrom(QStringLiteral("127.0.0.5"), master.Ip(), master.Port()));
    EXPECT_EQ(client.Ask("GET SPLITS COUNT"), "SET SPLITS COUNT,2");
    EXPECT_EQ(client.Ask("GET SPLITS NAMES"), "SET SPLITS NAMES,North,South");
    // The slave reports its splits once it has greeted.
    EXPECT_TRUE(WaitUntil([&] { return client.Ask("GET SPLITS COUNTALL") == "SET SPLITS COUNTALL,4,1"; },
                          30000));
    EXPECT_EQ(client.Ask("GET CG IN,5"), "SET CG IN,5,20,25,Chain Group,-1");
    EXPECT_EQ(client.Ask("GET CG IN,401"), "+FAIL GET CG IN,401");
    const QList<int> breaks = master.BreakTimes();
    ASSERT_FALSE(breaks.isEmpty());
    const QString when = Iso(breaks.last());
    EXPECT_EQ(client.Ask("GET LOG BL," + when), "SET LOG BL," + when + ",25,35,-1");
    EXPECT_TRUE(client.Ask("GET TIME").startsWith("SET TIME " + QDate::currentDate().toString("yyyy")));
    EXPECT_TRUE(slave.Stop());
    EXPECT_TRUE(master.Stop());
}

}  // namespace
