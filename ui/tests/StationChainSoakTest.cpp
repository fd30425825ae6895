// The three-station chain on the real clock under faults: a break is commanded at the top
// every few seconds while, in turn, a client floods garbage at the middle station's listener,
// the middle station is killed and restarted, and the top station is restarted (its link to
// its slave drops and returns). Scaled for the test command by default; scripts/chain-soak.sh
// runs the full half hour through ORVANE_CHAIN_SOAK_SECONDS and ORVANE_CHAIN_SOAK_INTERVAL.
//
// A command is carried down the chain as it arrives and nothing queues it for a station that is
// not there: while the middle station is down, the break commanded then plays on the top only,
// and neither the middle nor the bottom (whose master is the one that is down) ever plays it.
// Every other break plays once on every split of every station.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <iostream>

#include "testsupport/QStringPrinter.h"
#include "ui/tests/StationChainFixture.h"

using namespace StationChain;

namespace {

int EnvSeconds(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Random bytes, half lines and a line far longer than any the protocol has, then gone.
void FloodGarbage(const QString& host, quint16 port) {
    QTcpSocket client;
    client.bind(QHostAddress(QStringLiteral("127.0.0.5")));
    client.connectToHost(host, port);
    if (!client.waitForConnected(5000)) return;
    QByteArray noise(64 * 1024, '\0');
    for (int round = 0; round < 16; ++round) {
        for (char& byte : noise) byte = static_cast<char>(QRandomGenerator::global()->generate());
        client.write(noise);
        client.write("LOG PL");
        client.write(QByteArray(256 * 1024, 'A'));
        client.write("\r\nLOG PLAY 99");
        client.waitForBytesWritten(2000);
    }
    client.write("LOG PLAY");
    client.flush();
    client.waitForBytesWritten(2000);
    client.abort();
}

enum class Fault { None, Flood, MiddleDown, TopRestarted };

class StationChainSoakTest : public ChainTest {
protected:
    void SetUp() override {
        StartChain();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(LinkedAgain(top_, middle_, 0));
        ASSERT_TRUE(LinkedAgain(middle_, bottom_, 0));
    }
    static QString Accepted(const ChainStation& slave) { return "NewCon:[I:" + slave.Ip() + "]"; }
    // The master has accepted its slave once more than `before` times.
    static bool LinkedAgain(ChainStation& master, ChainStation& slave, int before) {
        return master.WaitForLog(Accepted(slave), before + 1, 60000);
    }
    // Breaks of today's log far enough ahead that the demo's own schedule stays out of the way.
    QList<int> FarBreaks() {
        const int now = QTime::currentTime().msecsSinceStartOfDay() / 1000;
        QList<int> found;
        for (int time : top_.BreakTimes())
            if (time > now + 600) found << time;
        return found;
    }
    static void Figure(const std::string& text) { std::cout << "[chain soak] " << text << std::endl; }
};

TEST_F(StationChainSoakTest, EveryBreakCommandedAtTheTopPlaysOnEverySplitOfEveryStationThatWasUp) {
    const int seconds = EnvSeconds("ORVANE_CHAIN_SOAK_SECONDS", 80);
    const int interval = EnvSeconds("ORVANE_CHAIN_SOAK_INTERVAL", 20);
    const int count = std::max(4, seconds / interval);
    const QList<int> breaks = FarBreaks();
    if (breaks.size() < count) GTEST_SKIP() << "too few demo breaks left today for " << count << " commands";

    QElapsedTimer clock;
    clock.start();
    int expectedTop = 0;
    int expectedBelow = 0;
    for (int k = 0; k < count; ++k) {
        // Commands go out on the real clock, one slot each, whatever the faults took.
        const qint64 due = qint64(k) * interval * 1000;
        if (clock.elapsed() < due) QThread::msleep(static_cast<unsigned long>(due - clock.elapsed()));
        const Fault fault = static_cast<Fault>(k % 4);
        const QString command = "LOG PLAY " + Iso(breaks[k]);

        if (fault == Fault::Flood) FloodGarbage(middle_.Ip(), middle_.Port());
        if (fault == Fault::TopRestarted) {
            const int before = top_.CommLog().count(Accepted(middle_));
            QElapsedTimer down;
            down.start();
            ASSERT_TRUE(top_.Stop()) << "the top station did not stop cleanly";
            ASSERT_TRUE(top_.Start());
            ASSERT_TRUE(master_.WaitForNewLink());
            ASSERT_TRUE(LinkedAgain(top_, middle_, before));
            Figure("top restarted: its slave linked again after " + std::to_string(down.elapsed()) + " ms");
        }
        if (fault == Fault::MiddleDown) middle_.Kill();

        master_.Send(command);
        ++expectedTop;
        if (fault != Fault::MiddleDown) ++expectedBelow;
        EXPECT_FALSE(master_.WaitFor("LOG PLAYCOMPLETE ").isEmpty()) << command.toStdString();
        Figure("break " + std::to_string(k + 1) + " at +" + std::to_string(clock.elapsed() / 1000) + " s: " +
               command.toStdString() + (fault == Fault::MiddleDown ? " (middle down)" : ""));

        if (fault == Fault::MiddleDown) {
            const int top = top_.CommLog().count(Accepted(middle_));
            const int middle = middle_.CommLog().count(Accepted(bottom_));
            QElapsedTimer down;
            down.start();
            ASSERT_TRUE(middle_.Start());
            ASSERT_TRUE(LinkedAgain(top_, middle_, top));
            ASSERT_TRUE(LinkedAgain(middle_, bottom_, middle));
            Figure("middle restarted: both its links back after " + std::to_string(down.elapsed()) + " ms");
        } else {
            // The stations below report the break up the chain once it has played there.
            EXPECT_TRUE(middle_.WaitForLog("(NM)]:LOG PLAYCOMPLETE", expectedBelow)) << command.toStdString();
            EXPECT_TRUE(bottom_.WaitForLog("(NM)]:LOG PLAYCOMPLETE", expectedBelow)) << command.toStdString();
        }
    }
    Figure("commanded " + std::to_string(count) + " breaks in " + std::to_string(clock.elapsed() / 1000) + " s");

    // Every item of every played break is in the split's reconcile file once.
    for (ChainStation* station : Stations()) {
        const int expected = station == &top_ ? expectedTop : expectedBelow;
        EXPECT_TRUE(WaitUntil([&] { return station->Reconciled(1).count("902") >= expected; }, 10000));
        const int played1 = static_cast<int>(station->Reconciled(1).count("902"));
        const int played2 = static_cast<int>(station->Reconciled(2).count("903"));
        EXPECT_EQ(played1, expected) << station->Ip().toStdString();
        EXPECT_EQ(station->Reconciled(1).count("901"), expected) << station->Ip().toStdString();
        EXPECT_EQ(played2, expected) << station->Ip().toStdString();
        Figure(station->Ip().toStdString() + ": expected " + std::to_string(expected) + ", split 1 played " +
               std::to_string(played1) + ", split 2 played " + std::to_string(played2));
    }

    // Nothing crashed: every station is still up and stops in order.
    for (ChainStation* station : Stations()) {
        EXPECT_TRUE(station->Running()) << station->Ip().toStdString();
        EXPECT_TRUE(station->Stop()) << station->Ip().toStdString();
    }
}

}  // namespace
