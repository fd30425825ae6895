/*
 * Checks the order, keys, limits and lookups of cBreakCollection with breaks of one entry made by
 * BreakAt. Fixed tables cover the placing and the refusals. Two further tests compare results:
 * InsertAll against repeated Insert calls, and the lookups against a plain walk over a vector.
 * Positions count from 1 throughout, and 0 means that nothing was found.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/tests/BreakAt.h"
#include "testsupport/QStringPrinter.h"
#include "engine/cBreakCollection.h"

namespace {

// Gathers the keys in collection order, so one comparison covers both the keys and their places.
QStringList Keys(const cBreakCollection& breaks) {
    QStringList keys;
    for (cBreakCollection::Index i = 1; i <= breaks.Count(); ++i) keys << breaks.KeyAt(i);
    return keys;
}

// The first counter in a key numbers the breaks within one second: two breaks at 36000 get
// 10:00:00-001 and 10:00:00-002, while 11:00:00 starts again at 001. A new break also goes behind
// one that is less than about a hundredth later, so 36000 put in after 36000.005 stays second
// although its time is smaller.
TEST(cBreakCollection, BreaksGoAfterEveryBreakOfNearlyTheirTimeUnderCountedKeys) {
    const struct {
        const char* name;
        std::vector<float> inserted;
        std::vector<float> order;
        QStringList keys;
    } cases[] = {
        {"equal times keep their order",
         {36000, 39600, 36000},
         {36000, 36000, 39600},
         {"10:00:00-001-001", "10:00:00-002-001", "11:00:00-001-001"}},
        {"a fraction later goes after",
         {36000, 36000.005f},
         {36000, 36000.005f},
         {"10:00:00-001-001", "10:00:00-002-001"}},
        {"a fraction earlier still goes after",
         {36000.005f, 36000},
         {36000.005f, 36000},
         {"10:00:00-001-001", "10:00:00-002-001"}},
        {"backwards",
         {39600, 37800, 36000},
         {36000, 37800, 39600},
         {"10:00:00-001-001", "10:30:00-001-001", "11:00:00-001-001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cBreakCollection breaks;
        for (const float time : c.inserted) ASSERT_TRUE(breaks.Insert(BreakAt(time)));
        std::vector<float> order;
        for (cBreakCollection::Index i = 1; i <= breaks.Count(); ++i)
            order.push_back(breaks.TimeAt(i));
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(Keys(breaks), c.keys);
    }
}

// A null or empty list has no entry to take a time from, and NaN or infinity has no place in the
// order. A full collection refuses a further break and keeps its count, even for a time such as 5
// that would belong near the front.
TEST(cBreakCollection, RefusesWhatHasNoTimeAndWhatIsOverADay) {
    cBreakCollection breaks;
    EXPECT_FALSE(breaks.Insert(nullptr));
    EXPECT_FALSE(breaks.Insert(std::make_shared<LogItems>()));
    EXPECT_FALSE(breaks.Insert(BreakAt(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FALSE(breaks.Insert(BreakAt(std::numeric_limits<float>::infinity())));
    EXPECT_TRUE(breaks.IsEmpty());

    for (cBreakCollection::Index i = 0; i < cBreakCollection::kMaxBreaks; ++i)
        ASSERT_TRUE(breaks.Insert(BreakAt(static_cast<float>(i * 10))));
    EXPECT_TRUE(breaks.IsFull());
    EXPECT_FALSE(breaks.Insert(BreakAt(5)));
    EXPECT_EQ(breaks.Count(), cBreakCollection::kMaxBreaks);

    // Past the last break every lookup ends.
    const float last = breaks.TimeAt(breaks.Count());
    EXPECT_EQ(breaks.IndexOfTime(last + 1), 0);
    EXPECT_EQ(breaks.IndexOfTime(last), breaks.Count());
    // The lookups take the time by reference and replace it with the time found. A search that
    // finds nothing leaves it alone, so the same variable still holds last + 1 for the second
    // lookup.
    float after = last + 1;
    EXPECT_EQ(breaks.FirstAtOrAfter(after), 0);
    EXPECT_EQ(breaks.LastAtOrBefore(after), breaks.Count());
    EXPECT_EQ(breaks.At(breaks.Count() + 1), nullptr);
    EXPECT_EQ(breaks.TimeAt(0), -1);

    // Clearing must also restart the key counters: a break at 0 was in before, and its successor
    // gets 001 again.
    breaks.Clear();
    EXPECT_TRUE(breaks.IsEmpty());
    ASSERT_TRUE(breaks.Insert(BreakAt(0)));
    EXPECT_EQ(breaks.KeyAt(1), "00:00:00-001-001");
}

// Lists put in all at once stand as they stand put in one by one: the same order, keys,
// refusals and lookups, whether their times are whole seconds (placed by a sort) or not.
TEST(cBreakCollection, InsertAllPlacesAsInsertingOneByOne) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Floats of this size are 2 apart, so adding 0.01 changes nothing, and late - 2 is the next
    // smaller value.
    const float late = 3.0e7f;  // a hundredth above it is itself
    // Leaves room for two more breaks. Of 9, 3, 8 and 1 the first two in list order go in and the
    // rest are refused, so the room must not go to the earliest times.
    const std::vector<float> nearlyFull(cBreakCollection::kMaxBreaks - 2, 7.0f);
    const struct {
        const char* name;
        std::vector<float> before;  // put in one by one first
        std::vector<float> lists;   // NaN: a list Insert refuses
    } cases[] = {
        {"in order", {}, {0, 10, 20, 30}},
        {"two alternating times", {}, {21600, 21601, 21600, 21601, 21600, 21601, 21600}},
        {"backwards with equals", {}, {300, 200, 300, 100, 200}},
        {"onto breaks already in", {150, 50, 150}, {100, 150, 0, 50}},
        {"hundredths apart", {}, {36000.005f, 36000, 36000.01f, 36000, 36000.02f}},
        {"onto breaks hundredths apart", {36000.005f, 36000}, {36000, 36001}},
        {"so late the hundredth is lost", {}, {late, late, late - 2, late}},
        {"refused lists among them", {}, {10, nan, 5, std::numeric_limits<float>::infinity(), 5}},
        {"more than there is room for", nearlyFull, {9, 3, 8, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cBreakCollection one, all;
        for (const float time : c.before) {
            // Both collections get the same shared list, which lets the comparison of At(i)
            // further down tell breaks of equal time apart.
            const LogItemsPtr items = BreakAt(time);
            ASSERT_TRUE(one.Insert(items));
            ASSERT_TRUE(all.Insert(items));
        }
        // The leading null puts a refused list into every case, so the number taken has to differ
        // from the number handed over.
        std::vector<LogItemsPtr> lists{nullptr};
        for (const float time : c.lists) lists.push_back(BreakAt(time));
        cBreakCollection::Index taken = 0;
        for (const LogItemsPtr& items : lists) taken += one.Insert(items) ? 1 : 0;

        EXPECT_EQ(all.InsertAll(lists), taken);
        ASSERT_EQ(all.Count(), one.Count());
        EXPECT_EQ(Keys(all), Keys(one));
        for (cBreakCollection::Index i = 1; i <= one.Count(); ++i) {
            EXPECT_EQ(all.At(i), one.At(i)) << i;
            EXPECT_EQ(all.TimeAt(i), one.TimeAt(i)) << i;
        }
        for (const float time : c.lists) {
            // Probes half a hundredth to either side test the lookups between neighbouring times.
            // Each call gets its own copy of the probe because a lookup may overwrite it.
            for (const float probe : {time - 0.005f, time, time + 0.005f}) {
                float earliestOne = probe, earliestAll = probe, latestOne = probe, latestAll = probe;
                EXPECT_EQ(all.FirstAtOrAfter(earliestAll), one.FirstAtOrAfter(earliestOne));
                EXPECT_EQ(all.LastAtOrBefore(latestAll), one.LastAtOrBefore(latestOne));
                EXPECT_EQ(all.IndexOfTime(probe), one.IndexOfTime(probe));
            }
        }
    }
}

// The lookups by halving against a walk over the breaks, on times out of order and a few
// hundredths apart, where the order of the collection is not the order of the times.
TEST(cBreakCollection, LookupsAnswerAsAWalkOverTheBreaksWould) {
    // The fixed seed repeats the same times on each run. Sixty draws from 301 possible values
    // within three seconds give equal and nearly equal times.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> hundredths(0, 300);
    for (int round = 0; round < 20; ++round) {
        cBreakCollection breaks;
        std::vector<float> walk;  // the times in collection order, kept by a walk
        for (int n = 0; n < 60; ++n) {
            const float time = 36000 + hundredths(random) / 100.0f;
            // The new time goes before the first entry that is not below it by the added
            // hundredth. This can leave times out of order: with 36000.02 in the list, stored as
            // 36000 + 5/256, a new 36000.01 is 36000 + 3/256, and a hundredth more rounds to
            // 6/256, so it goes behind.
            size_t at = 0;
            while (at < walk.size() && walk[at] < time + 0.01f) ++at;
            walk.insert(walk.begin() + static_cast<std::ptrdiff_t>(at), time);
            ASSERT_TRUE(breaks.Insert(BreakAt(time)));
        }
        // The order is settled before the lookups are tried, since the positions found in walk
        // mean nothing for a collection in another order.
        for (cBreakCollection::Index i = 1; i <= breaks.Count(); ++i)
            ASSERT_EQ(breaks.TimeAt(i), walk[static_cast<size_t>(i - 1)]);
        // Probes start below the earliest possible time and end above the latest, so lookups that
        // find nothing are covered at both ends. They are computed like the times themselves,
        // which makes exact matches possible.
        for (int h = -1; h <= 302; ++h) {
            const float probe = 36000 + h / 100.0f;
            SCOPED_TRACE(testing::Message() << "round " << round << " probe " << probe);
            qsizetype first = 0, last = 0, exact = 0;
            for (size_t i = 0; i < walk.size() && !first; ++i)
                if (walk[i] >= probe) first = static_cast<qsizetype>(i) + 1;
            for (size_t i = walk.size(); i > 0 && !last; --i)
                if (walk[i - 1] <= probe) last = static_cast<qsizetype>(i);
            // An exact match counts only where the first time at or after the probe equals it. In
            // the order 36000.02, 36000.01 a probe of 36000.01 stops at the first entry, so the
            // answer is 0 although the time is there.
            if (first && walk[static_cast<size_t>(first - 1)] == probe) exact = first;

            // Besides the position, each lookup hands back the time found through its argument, or
            // leaves the probe as it was.
            float earliest = probe, latest = probe;
            EXPECT_EQ(breaks.FirstAtOrAfter(earliest), first);
            EXPECT_EQ(earliest, first ? walk[static_cast<size_t>(first - 1)] : probe);
            EXPECT_EQ(breaks.LastAtOrBefore(latest), last);
            EXPECT_EQ(latest, last ? walk[static_cast<size_t>(last - 1)] : probe);
            EXPECT_EQ(breaks.IndexOfTime(probe), exact);
        }
    }
}

}  // namespace
