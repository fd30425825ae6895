#include <gtest/gtest.h>

#include "engine/tests/BreakAt.h"
#include "engine/cSplitBreaks.h"

namespace {

constexpr qint32 kDay = 46037;

bool Same(const SDate& a, const SDate& b) { return DateTimeUtilities::StampsEqual(a, b); }

TEST(cSplitBreaks, TheFirstBreakOfADayBecomesCurrentWithoutItsCarts) {
    cSplitBreaks breaks;
    breaks.OpenDay(kDay);
    EXPECT_TRUE(Same(breaks.CurrentDate(), SDate{kDay, -1}));
    EXPECT_EQ(breaks.CurrentIndex(), 0);

    ASSERT_TRUE(breaks.Add(BreakAt(39600)));
    breaks.MarkCurrentLoaded();
    ASSERT_TRUE(breaks.Add(BreakAt(36000)));  // goes first, but is not made current
    EXPECT_EQ(breaks.CurrentIndex(), 1);
    EXPECT_TRUE(Same(breaks.CurrentDate(), SDate{kDay, 39600}));
    EXPECT_TRUE(breaks.CurrentLoaded());
    EXPECT_FALSE(breaks.Add(nullptr));

    // A log read in its place makes its own first break current, not loaded; an empty one
    // leaves the current break as it was.
    cBreakCollection read;
    ASSERT_TRUE(read.Insert(BreakAt(37800)));
    breaks.Replace(std::move(read));
    EXPECT_EQ(breaks.CurrentIndex(), 1);
    EXPECT_TRUE(Same(breaks.CurrentDate(), SDate{kDay, 37800}));
    EXPECT_FALSE(breaks.CurrentLoaded());
    breaks.MakeCurrent(1);
    breaks.Replace(cBreakCollection());
    EXPECT_TRUE(breaks.Breaks().IsEmpty());
    EXPECT_EQ(breaks.CurrentIndex(), 1);
    EXPECT_TRUE(Same(breaks.CurrentDate(), SDate{kDay, 37800}));
}

TEST(cSplitBreaks, DatesOfBreaksAreOfTheLoadedDay) {
    cSplitBreaks breaks;
    breaks.OpenDay(kDay);
    for (const float time : {36000.0f, 39600.0f}) ASSERT_TRUE(breaks.Add(BreakAt(time)));

    breaks.MakeCurrent(2);
    EXPECT_EQ(breaks.CurrentIndex(), 2);
    EXPECT_TRUE(Same(breaks.CurrentDate(), SDate{kDay, 39600}));
    EXPECT_TRUE(Same(breaks.DateOf(1), SDate{kDay, 36000}));
    EXPECT_TRUE(Same(breaks.DateOf(3), SDate{0, 0}));

    SDate earliest{kDay + 5, 37000};  // the day asked for does not count
    EXPECT_EQ(breaks.FirstAtOrAfter(earliest), 2);
    EXPECT_TRUE(Same(earliest, SDate{kDay, 39600}));
    SDate late{kDay, 40000};
    EXPECT_EQ(breaks.FirstAtOrAfter(late), 0);
    EXPECT_TRUE(Same(late, SDate{kDay, 40000}));

    // A time not in the log: no current break, the date as asked.
    breaks.ClearCurrent(SDate{kDay, 37000});
    EXPECT_EQ(breaks.CurrentIndex(), 0);
    EXPECT_TRUE(Same(breaks.CurrentDate(), SDate{kDay, 37000}));
    breaks.OpenDay(kDay + 1);
    EXPECT_TRUE(breaks.Breaks().IsEmpty());
    EXPECT_TRUE(Same(breaks.CurrentDate(), SDate{kDay + 1, -1}));
}

}  // namespace
