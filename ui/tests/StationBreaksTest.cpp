// The station benchmark's twelve-split tick measures what it says: every split is playing its
// break from the first tick to the last.
#include <gtest/gtest.h>

#include "ui/tests/StationBreaksFixture.h"

namespace {

using namespace StationBreaks;

TEST(StationBreaksTest, EveryOneOfTwelveSplitsPlaysItsBreakThroughTheBenchmarksTicks) {
    TwelveBreaks station(44100);
    ASSERT_TRUE(station.ok);
    station.Recue();
    station.run.Tick();
    const std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // As many ticks as the benchmark runs, and a few more.
    for (int tick = 0; tick < 330; ++tick) {
        station.run.Step(100);
        if (tick % 30 == 0) {
            ASSERT_EQ(station.Playing(), all) << "tick " << tick;
        }
    }
    EXPECT_EQ(station.Playing(), all);
}

}  // namespace
