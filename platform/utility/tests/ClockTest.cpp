/*
 * Checks the clock's two readings: a wall time that tests can set, advance and turn back, and a
 * monotonic count that must not fall whatever the wall time does, even on a switch between test
 * and system clock.
 */
#include <gtest/gtest.h>

#include "platform/utility/Clock.h"
#include "testsupport/ProcessStateGuard.h"

namespace {

class TestClock : public ::testing::Test {
protected:
    const QDateTime noon{QDate(2024, 7, 1), QTime(12, 0), Qt::UTC};

private:
    ProcessStateGuard state_;
};

}  // namespace

TEST_F(TestClock, StandsStillUntilAdvanced) {
    Clock::SetTestTime(noon);
    EXPECT_TRUE(Clock::IsTestClock());
    EXPECT_EQ(Clock::NowMs(), noon.toMSecsSinceEpoch());
    EXPECT_EQ(Clock::Now(), noon);
    const qint64 monotonic = Clock::MonotonicMs();
    EXPECT_EQ(Clock::MonotonicMs(), monotonic);

    Clock::Advance(1500);
    EXPECT_EQ(Clock::Now(), noon.addMSecs(1500));
    EXPECT_EQ(Clock::MonotonicMs(), monotonic + 1500);
}

TEST_F(TestClock, MonotonicReadingNeverGoesBack) {
    Clock::SetTestTime(noon);
    const qint64 start = Clock::MonotonicMs();
    // Wall time drops by a minute, but the monotonic count holds its value.
    Clock::Advance(-60000);
    EXPECT_EQ(Clock::Now(), noon.addSecs(-60));
    EXPECT_EQ(Clock::MonotonicMs(), start);
    Clock::SetTestTime(noon.addYears(-10));
    EXPECT_EQ(Clock::MonotonicMs(), start);

    // Far ahead on the test clock, then back on the system clock: still no step back.
    Clock::Advance(365LL * 24 * 3600 * 1000);
    const qint64 ahead = Clock::MonotonicMs();
    Clock::UseSystemClock();
    EXPECT_FALSE(Clock::IsTestClock());
    // At least, not equal: the system clock runs on between the two readings.
    EXPECT_GE(Clock::MonotonicMs(), ahead);
    Clock::SetTestTime(noon);
    EXPECT_GE(Clock::MonotonicMs(), ahead);
}

TEST_F(TestClock, SetTimeMovesOnlyTheTestClock) {
    Clock::SetTestTime(noon);
    const qint64 monotonic = Clock::MonotonicMs();
    // SetTime corrects the wall time, here by 90 seconds, without counting as elapsed time.
    EXPECT_TRUE(Clock::SetTime(noon.addSecs(90).toMSecsSinceEpoch()));
    EXPECT_EQ(Clock::Now(), noon.addSecs(90));
    EXPECT_EQ(Clock::MonotonicMs(), monotonic);
}

TEST_F(TestClock, AdvanceLeavesTheSystemClockAlone) {
    // No test time is set, so the ten years passed to Advance must have no effect; the hour leaves
    // room for real time passing.
    const qint64 before = Clock::NowMs();
    Clock::Advance(10LL * 365 * 24 * 3600 * 1000);
    EXPECT_LT(Clock::NowMs() - before, 3600LL * 1000);
}
