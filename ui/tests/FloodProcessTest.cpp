// orvanenet4 as a process on 127.0.0.5 while clients from other loopback addresses flood its
// link port: a break due during each flood starts on time, and SIGTERM ends the run at once.
#include <gtest/gtest.h>

#include <QTime>
#include <algorithm>
#include <iostream>

#include "testsupport/CoreApplication.h"
#include "testsupport/StationFlood.h"

namespace {

using TestSupport::BreakWatch;
using TestSupport::FloodStation;
using TestSupport::Flooder;
using TestSupport::Floods;

// How much later than the unloaded break a break in a flood may start here. The benchmark
// measures the real figure on a quiet machine; this leaves room for the test command's other
// tests running beside it.
constexpr qint64 kToleranceMs = 1000;
constexpr int kSpacingS = 26;  // longer than the breaks, so that none is still on air

qint64 NowMs() { return QTime::currentTime().msecsSinceStartOfDay(); }

void SleepUntil(qint64 ms) {
    while (NowMs() < ms) QThread::msleep(20);
}

TEST(FloodProcessTest, ABreakDueDuringEachFloodStartsOnTime) {
    EnsureCoreApplication();
    const int start = int(NowMs() / 1000);
    if (start + 40 + 5 * kSpacingS >= 86400) GTEST_SKIP() << "too close to midnight";
    FloodStation station(ORVANENET4_PROGRAM, QStringLiteral("127.0.0.5"));
    ASSERT_TRUE(station.Install());
    QList<int> times;
    const int first = int(NowMs() / 1000) + 20;
    for (int i = 0; i <= Floods().size(); ++i) times << first + i * kSpacingS;
    ASSERT_TRUE(station.ScheduleBreaks(times));
    ASSERT_TRUE(station.Start());
    BreakWatch watch;
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return watch.Connect(station.Address(), QStringLiteral("127.0.0.6")); }, 15000));

    const qint64 unloaded = watch.NextStart(times[0] * 1000LL - 3000, kSpacingS * 1000) - times[0] * 1000LL;
    ASSERT_GT(unloaded + times[0] * 1000LL, 0) << "the unloaded break did not start";
    std::cout << "unloaded break started " << unloaded << " ms after its time\n";
    for (int i = 0; i < Floods().size(); ++i) {
        const qint64 due = times[i + 1] * 1000LL;
        SleepUntil(due - 6000);
        Flooder flood(station.Address(), station.LinkPort(), Floods()[i], 10 + 4 * i);
        const qint64 started = watch.NextStart(due - 3000, 15000);
        flood.Stop();
        ASSERT_GE(started, 0) << Floods()[i].name << ": the break did not start";
        std::cout << Floods()[i].name << ": started " << started - due << " ms after its time ("
                  << flood.BytesSent() / 1024 << " KiB sent)\n";
        EXPECT_LT(started - due, unloaded + kToleranceMs) << Floods()[i].name;
    }

    // Shut-down answers SIGTERM at once, flood or not.
    Flooder flood(station.Address(), station.LinkPort(), Floods()[2], 40);
    QThread::msleep(2000);
    QElapsedTimer stopping;
    stopping.start();
    EXPECT_TRUE(station.Process().Stop(10000));
    EXPECT_LT(stopping.elapsed(), 5000);
    flood.Stop();
}

// Memory the station may hold while a few hundred clients ask for its status and never read,
// and how near its start it must be once they are gone.
constexpr qint64 kCeilingKiB = 128 * 1024;
constexpr qint64 kReturnedKiB = 24 * 1024;

TEST(FloodProcessTest, ClientsThatNeverReadCannotGrowTheStationAndItsMemoryComesBack) {
    EnsureCoreApplication();
    // An address of its own: ctest runs the two flood tests at once, and the split remote's
    // port is fixed.
    FloodStation station(ORVANENET4_PROGRAM, QStringLiteral("127.0.0.15"));
    ASSERT_TRUE(station.Install());
    ASSERT_TRUE(station.Start());
    BreakWatch watch;
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return watch.Connect(station.Address(), QStringLiteral("127.0.0.6")); }, 15000));
    QThread::msleep(3000);
    const qint64 pid = station.Process().Process().processId();
    const qint64 unloaded = TestSupport::ResidentKiB(pid);
    ASSERT_GT(unloaded, 0);

    qint64 peak = 0;
    {
        TestSupport::NonReaders clients(station.Address(), station.LinkPort(), 240, 10, "GET STATUSXML\r\n");
        QElapsedTimer asking;
        asking.start();
        while (asking.elapsed() < 40000) {
            clients.Round();
            peak = std::max(peak, TestSupport::ResidentKiB(pid));
            QThread::msleep(200);
        }
    }
    QThread::msleep(8000);
    const qint64 after = TestSupport::ResidentKiB(pid);
    std::cout << "resident: " << unloaded / 1024 << " MiB unloaded, " << peak / 1024 << " MiB at most under the clients, "
              << after / 1024 << " MiB after\n";
    EXPECT_LT(peak, kCeilingKiB);
    EXPECT_LT(after, unloaded + kReturnedKiB);
    EXPECT_TRUE(station.Process().Stop(20000));
}

}  // namespace
