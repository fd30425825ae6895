// Stations as processes in a chain over loopback: the test is the master of the top station
// (127.0.0.2), which is the master of 127.0.0.3, which is the master of 127.0.0.4. Commands go
// in at the top and must be carried out by every station; the top's status reports come back
// to the test. Each station runs the demo profile with a cart group added.
#include <gtest/gtest.h>

#include "testsupport/QStringPrinter.h"
#include "ui/tests/StationChainFixture.h"

using namespace StationChain;

namespace {

class NetworkChainTest : public ChainTest {
protected:
    void SetUp() override {
        StartChain();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Linked(1));
    }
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
    EnsureCoreApplication();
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
