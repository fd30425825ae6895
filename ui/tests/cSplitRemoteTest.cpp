// A split's remote-control server in this process, on split 1 of the demo profile, with bare
// TCP clients on an address of each test's own (apart from the station tests' 127.0.0.1).
// It stays beside the program's tests because it runs on the demo profile, which the program
// writes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <memory>

#include "testsupport/BreakDateTexts.h"
#include "ui/tests/DemoFixture.h"
#include "engine/ILinkManager.h"
#include "testsupport/LateBreakCases.h"
#include "platform/comm/LogThrottle.h"
#include "platform/audioengine/Player.h"
#include "platform/audioengine/Players.h"
#include "network/OrvaneNet4_FN.h"
#include "network/cNetworkControl.h"
#include "engine/cSplit.h"
#include "network/cSplitRemote.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"

namespace {

int argc = 1;
char name[] = "orvane_ui_tests";
char* argv[] = {name, nullptr};

// Each test runs as a process of its own, next to the others: each has its own address.
QString Address() {
    static const QStringList tests{"AClientThatLeavesLeavesNoRecord",
                                   "LinesAreAssembledWithBackspacesAndRunInOrder",
                                   "EachClientGetsPositionsAtItsOwnInterval",
                                   "RefusedLinesAreAnsweredAndChangeNothing",
                                   "RangeChangesGoToSubscribedClients",
                                   "LogItemPushesFollowTheLargestCount",
                                   "OtherLinesRunAsMacrosOnlyWhenTheSettingsAllowThem",
                                   "RefusedPeersAreWrittenToTheCommLogAFewTimes",
                                   "ALongRefusedLineIsEchoedCut",
                                   "APlayCommandPastTheLateBreakLimitDoesNotStartTheBreak",
                                   "APlayCommandNamesItsBreakInEveryFormOfTime",
                                   "EveryFirstWordReachesItsHandler"};
    const QString test =
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    return QStringLiteral("127.0.0.%1").arg(20 + std::max<qsizetype>(0, tests.indexOf(test)));
}

class Client {
public:
    explicit Client(quint16 port) {
        socket_.connectToHost(Address(), port);
        socket_.waitForConnected(5000);
    }
    void Send(const QByteArray& bytes) {
        socket_.write(bytes);
        socket_.flush();
    }
    // What arrived while the events ran for a while, line by line.
    QStringList Lines(int ms = 150) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket_.waitForReadyRead(5);
        }
        buffer_ += socket_.readAll();
        QStringList lines = QString::fromUtf8(buffer_).split("\r\n");
        buffer_ = lines.takeLast().toUtf8();
        return lines;
    }
    // The next line, waited for; empty when none comes within five seconds.
    QString NextLine() {
        QElapsedTimer timer;
        timer.start();
        while (!buffer_.contains("\r\n") && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket_.waitForReadyRead(5);
            buffer_ += socket_.readAll();
        }
        const qsizetype end = buffer_.indexOf("\r\n");
        if (end < 0) return {};
        const QString line = QString::fromUtf8(buffer_.left(end));
        buffer_.remove(0, end + 2);
        return line;
    }
    void Close() {
        socket_.disconnectFromHost();
        Lines(100);
    }

private:
    QTcpSocket socket_;
    QByteArray buffer_;
};

class cSplitRemoteTest : public DemoFixture {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        cNetworkControl::InstallAsDefault([this](cNetworkControl& made) { network_ = &made; });
        WriteDemo(36000, 3);
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::LocalTime));
        LoadSplits();
        ASSERT_NE(network_, nullptr);
        ASSERT_EQ(splits_->Settings()->NetworkControl(), network_);
        cNetworkControl* network = network_;
        network->AllowTCPControl = true;
        network->ListenAddress = Address();
        network->AllowedPeers = "127.0.0.0/8";
        remote_ = std::make_unique<cSplitRemote>();
        remote_->SetHost({[this] { return base_; },
                          [this](qint16 base) {
                              if (base > 380) return false;
                              base_ = static_cast<qint16>(base / 20 * 20);
                              remote_->SendCurrentDisplayInformation(0, false);
                              return true;
                          },
                          {}});
        remote_->SetSplits(splits_.get());
        remote_->SetSplit(splits_->Split(1));
        remote_->RestartListener();
        ASSERT_TRUE(remote_->Listening()) << remote_->LastNetError.toStdString();
    }
    void TearDown() override {
        remote_.reset();
        DemoFixture::TearDown();
    }
    std::unique_ptr<Client> Connect() {
        auto client = std::make_unique<Client>(static_cast<quint16>(6951));
        EXPECT_TRUE(client->Lines().value(0).startsWith("+Connected AppName=\"OrvaneNet4\""));
        return client;
    }
    void Tick(float position) {
        emit splits_->Split(1)->Players()->PlayerEvent(1, Player::EventPosition, "901", position,
                                                        0, {}, {});
    }

    std::unique_ptr<cSplitRemote> remote_;
    cNetworkControl* network_ = nullptr;  // the settings' own, made as they were read
    qint16 base_ = 0;
};

TEST_F(cSplitRemoteTest, AClientThatLeavesLeavesNoRecord) {
    auto one = Connect();
    auto two = Connect();
    EXPECT_EQ(remote_->RemoteStatusText(), "2 remotes");
    one->Send("REQUEST PLAYERPOSITIONS -1\r\nREQUEST LOGITEMS 8\r\n");
    one->Lines();
    ASSERT_EQ(remote_->Clients().size(), 2);
    one->Close();
    EXPECT_EQ(remote_->Clients().size(), 1);
    EXPECT_TRUE(remote_->RemoteStatusText().endsWith(" connected"));
    two->Close();
    EXPECT_TRUE(remote_->Clients().isEmpty());
    EXPECT_EQ(remote_->RemoteStatusText(), "No Remote");
    // The next client on the same reference starts with nothing asked for.
    auto three = Connect();
    ASSERT_EQ(remote_->Clients().size(), 1);
    EXPECT_EQ(remote_->Clients().first().PositionInterval, 0);
    EXPECT_EQ(remote_->Clients().first().LogItemCount, 0);
}

TEST_F(cSplitRemoteTest, LinesAreAssembledWithBackspacesAndRunInOrder) {
    auto client = Connect();
    client->Send("GET TIM\bME\r\nGET NUMBERPLAYERS\r\n");
    const QStringList lines = client->Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("SET TIME 2026-01-15T09:00:"));
    EXPECT_EQ(lines[1], "SET NUMBERPLAYERS 5");
}

TEST_F(cSplitRemoteTest, EachClientGetsPositionsAtItsOwnInterval) {
    auto every = Connect();
    auto fives = Connect();
    auto none = Connect();
    every->Send("REQUEST PLAYERPOSITIONS -1\r\n");
    fives->Send("REQUEST PLAYERPOSITIONS 5\r\n");
    none->Send("REQUEST PLAYEREVENTS 1\r\n");
    every->Lines();
    for (float position : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) Tick(position);
    EXPECT_EQ(every->Lines().filter("SET PLAYER POSITIONVOLUME,1,").size(), 5);
    EXPECT_EQ(fives->Lines().filter("SET PLAYER POSITIONVOLUME,1,").size(), 1);
    EXPECT_TRUE(none->Lines().isEmpty());
}

TEST_F(cSplitRemoteTest, RefusedLinesAreAnsweredAndChangeNothing) {
    auto client = Connect();
    client->Send("REQUEST LOGITEMS 3\r\n");
    client->Lines();
    for (const QByteArray& line :
         {QByteArray("REQUEST LOGITEMS 70000"), QByteArray("GET CG INS,1,99999"),
          QByteArray("GET LOG SCRIPT"), QByteArray("GET CG INFO,1"), QByteArray("LOG DUMP 2001-01-01T10:00:00Z")}) {
        client->Send(line + "\r\n");
        EXPECT_EQ(client->Lines(), QStringList{"+FAIL " + QString::fromUtf8(line)});
    }
    EXPECT_EQ(remote_->Clients().first().LogItemCount, 3);
}

TEST_F(cSplitRemoteTest, RangeChangesGoToSubscribedClients) {
    auto watching = Connect();
    auto asking = Connect();
    watching->Send("REQUEST DIS START\r\n");
    EXPECT_EQ(watching->Lines(), QStringList{"SET DIS CGR,0"});
    asking->Send("DIS CG RG,45\r\n");
    EXPECT_TRUE(asking->Lines().isEmpty());
    EXPECT_EQ(watching->Lines(), QStringList{"SET DIS CGR,40"});
    asking->Send("DIS CG RG,390\r\nGET DIS CGR\r\n");
    EXPECT_EQ(asking->Lines(), QStringList{"SET DIS CGR,40"});
    EXPECT_TRUE(watching->Lines().isEmpty());
}

TEST_F(cSplitRemoteTest, LogItemPushesFollowTheLargestCount) {
    ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
    ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, 36000}, true, false, 0, false));
    auto few = Connect();
    auto many = Connect();
    few->Send("REQUEST LOGITEMS 1\r\n");
    EXPECT_EQ(few->Lines().filter("SET LOG CURRENTITEMS,").size(), 1);
    few->Send("REQUEST LOGITEMS 1\r\n");
    EXPECT_TRUE(few->Lines().isEmpty());
    many->Send("REQUEST LOGITEMS 30\r\n");
    const QStringList pushed = many->Lines();
    ASSERT_EQ(pushed.size(), 1);
    // Whole breaks of the 3-break log: split 1's breaks hold two carts each.
    EXPECT_EQ(pushed[0].count(QLatin1Char(',')), 6) << pushed[0].toStdString();
    remote_->SendCurrentLogItemInformation(0);
    EXPECT_EQ(few->Lines(), many->Lines());
}

TEST_F(cSplitRemoteTest, OtherLinesRunAsMacrosOnlyWhenTheSettingsAllowThem) {
    cNetworkControl* network = network_;
    qint16 splash = 0;
    std::unique_ptr<cCommandProcessor> processor = OrvaneNet4_FN::InitialiseOrvaneNetwork(
        splash, [network] { return network->AllowRemoteMacros; });
    auto client = Connect();
    client->Send("REM from a client\r\n");
    EXPECT_EQ(client->Lines(), QStringList{"+Failed REM from a client"});
    network->AllowRemoteMacros = true;
    client->Send("REM from a client\r\nCARTGROUP PLAY 5\r\n+CONNECTED AppName=\"X\"\r\n");
    // CARTGROUP is a macro here, not a cart-group command; the client's own greeting is let be.
    const QStringList lines = client->Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "+Success");
    EXPECT_TRUE(lines[1].startsWith("+")) << lines[1].toStdString();
    OrvaneNet4_FN::TerminateOrvaneNetwork(processor);
}

// Each first word of the protocol reaches its own handler, whatever the case of its letters: a
// line that the handler refuses is answered "+FAIL", one that the macro interpreter refuses
// (remote macros are off) "+Failed". CARTGROUP, arriving on a line, is a macro.
TEST_F(cSplitRemoteTest, EveryFirstWordReachesItsHandler) {
    auto client = Connect();
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"GET NUMBERPLAYERS", "SET NUMBERPLAYERS 5"},
        {"request DIS START", "SET DIS CGR,0"},
        {"DIS CG RG,45", "SET DIS CGR,40"},
        {"display cg rg,60", "SET DIS CGR,60"},
        {"DIS CG RG,999", "+FAIL DIS CG RG,999"},
        {"Cg NOSUCH 1", "+FAIL Cg NOSUCH 1"},
        {"LOG NOSUCH", "+FAIL LOG NOSUCH"},
        {"CARTGROUP PLAY 5", "+Failed CARTGROUP PLAY 5"},
        {"NOSUCH WORD", "+Failed NOSUCH WORD"},
    };
    for (const auto& c : cases) {
        client->Send(QByteArray(c.line) + "\r\n");
        EXPECT_EQ(client->NextLine(), QString::fromLatin1(c.answer)) << c.line;
    }
}

// A client's play command keeps the late-break rule as the links' does: past DropLateLogItems
// minutes the break, named or current, is not started; with 0 a late break is never refused.
TEST_F(cSplitRemoteTest, APlayCommandPastTheLateBreakLimitDoesNotStartTheBreak) {
    network_->RespondSplitConnPlayCommands = true;
    ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
    const SDate ten{kToday, 36000};
    const QString named = "LOG PLAY " + hvGeneral::FormatISO8601(ten, true, true);
    for (const LateBreakCase& c : kLateBreakCases) {
        SCOPED_TRACE(c.name);
        splits_->BreakDump(false, 0);
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(9, 59), Qt::LocalTime));
        ASSERT_TRUE(splits_->BreakCueSD(ten, true, false, 0, false));
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), c.now, Qt::LocalTime));
        splits_->Settings()->DropLateLogItems = c.dropLate;
        const QString line = c.withTime ? named : QStringLiteral("LOG PLAY");
        EXPECT_EQ(remote_->ProcessRemoteMessage("[Remote]", line, true, 1), c.played);
        EXPECT_EQ(splits_->LogRunning(), c.played);
    }
}

// A client names the break to play in any form a time is read in, as the links do; a text that
// is no time plays the split's current break.
TEST_F(cSplitRemoteTest, APlayCommandNamesItsBreakInEveryFormOfTime) {
    network_->RespondSplitConnPlayCommands = true;
    splits_->Settings()->DropLateLogItems = 0;
    ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
    const float ten = 36000, next = ten + DemoProfile::kSpacing;
    for (const BreakDateText& date : BreakDateTexts(kToday, ten)) {
        SCOPED_TRACE(date.form);
        splits_->BreakDump(false, 0);
        ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, next}, true, false, 0, false));
        EXPECT_TRUE(remote_->ProcessRemoteMessage("[Remote]", "LOG PLAY " + date.text, true, 1))
            << date.text.toStdString();
        EXPECT_TRUE(splits_->LogRunning());
        EXPECT_EQ(splits_->GetCurrentBreakDate().Seconds, date.namesTheBreak ? ten : next);
    }
}

}  // namespace

namespace {

// The comm log of a link manager, as the split remote control reaches it.
struct CommLogRecorder : ILinkManager {
    void AddToCommLog(const QString& text) override { lines << text; }
    QStringList lines;
};

// Refused peers of a split's remote port are written where the station links' refusals go,
// limited as theirs are.
TEST_F(cSplitRemoteTest, RefusedPeersAreWrittenToTheCommLogAFewTimes) {
    CommLogRecorder commLog;
    SetLinkManager(&commLog);
    network_->AllowedPeers = "127.0.0.250";
    remote_->RestartListener();
    ASSERT_TRUE(remote_->Listening());
    for (int i = 0; i < 30; ++i) {
        QTcpSocket refused;
        refused.connectToHost(Address(), 6951);
        ASSERT_TRUE(refused.waitForConnected(5000));
        QElapsedTimer timer;
        timer.start();
        while (refused.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            refused.waitForDisconnected(5);
        }
    }
    SetLinkManager(nullptr);
    const QStringList refusals = commLog.lines.filter("Refused connection from 127.0.0.1");
    EXPECT_GE(refusals.size(), 1) << commLog.lines.join('\n').toStdString();
    EXPECT_LE(refusals.size(), LogThrottle::DefaultPerPeriod);
}

TEST_F(cSplitRemoteTest, ALongRefusedLineIsEchoedCut) {
    auto client = Connect();
    client->Send("GET " + QByteArray(60000, 'z') + "\r\n");
    const QStringList lines = client->Lines(500);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("+FAIL GET zzz"));
    EXPECT_LT(lines[0].size(), 2048);
}

}  // namespace
