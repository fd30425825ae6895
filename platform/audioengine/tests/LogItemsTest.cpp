/*
 * Checks the length sums and the positions of a LogItems list. Break turns plain rows into
 * entries, and the length test compares three totals for each table case, which differ in how they
 * treat missing audio, missing schedules and time-stretch lines.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/audioengine/LogItems.h"

namespace {

struct Line {
    const char* reference;
    float scheduled;
    float audio;
    float stretch;
};

LogItems Break(const std::vector<Line>& lines) {
    LogItems items;
    for (const Line& l : lines) {
        auto e = std::make_shared<LogItem>();
        e->SetHDReference(QString::fromLatin1(l.reference));
        e->SetScheduledLength(l.scheduled);
        e->SetAudioLength(l.audio);
        e->SetTimeStretchLength(l.stretch);
        items.Add(e);
    }
    return items;
}

struct LengthCase {
    const char* name;
    std::vector<Line> lines;
    float byAudio;  // TotalLength(false)
    float shown;    // TotalLength(true)
    float aimed;    // Length20
};

// In the third case cart 999 has a schedule of 20 and no audio: by audio the sum is 29.5, shown it
// is 29.5 + 20 = 49.5, and aimed it is 30 + 20 = 50. A stretch line replaces the aimed sum before
// it (190, not 60 + 190), and later carts add to it (60 + 30 = 90).
const LengthCase kLengths[] = {
    {"empty break", {}, 0, 0, 0},
    {"carts read", {{"1", 30, 29.5f, 0}, {"2", 30, 30.5f, 0}}, 60, 60, 60},
    {"a cart not read counts its schedule only where shown",
     {{"1", 30, 29.5f, 0}, {"999", 20, 0, 0}},
     29.5f,
     49.5f,
     50},
    {"unscheduled cart counts its audio", {{"1", 0, 28, 0}, {"2", 30, 30, 0}}, 58, 58, 58},
    {"time-stretch line last sets the aimed length",
     {{"1", 30, 30, 0}, {"2", 30, 30, 0}, {"TSTRETCH", 0, 0, 190}},
     60,
     60,
     190},
    {"time-stretch line first is added to", {{"TSTRETCH", 0, 0, 60}, {"1", 30, 29, 0}}, 29, 29, 90},
};

TEST(LogItems, LengthsFollowTheirDocumentedMeanings) {
    for (const LengthCase& c : kLengths) {
        SCOPED_TRACE(c.name);
        const LogItems items = Break(c.lines);
        EXPECT_FLOAT_EQ(items.TotalLength(false), c.byAudio);
        EXPECT_FLOAT_EQ(items.TotalLength(true), c.shown);
        EXPECT_FLOAT_EQ(items.Length20(), c.aimed);
    }
}

TEST(LogItems, PositionsCountFromOneAndMayHoldNoEntry) {
    LogItems items = Break({{"1", 1, 0, 0}, {"2", 2, 0, 0}});
    items.Insert(Break({{"0", 0, 0, 0}}).Item(1), 1);
    // A position past the end, here 99, appends the entry instead of failing.
    items.Insert(Break({{"9", 0, 0, 0}}).Item(1), 99);
    items.Add(nullptr);
    ASSERT_EQ(items.Count(), 5);
    EXPECT_EQ(items.Item(1)->HDReference(), QStringLiteral("0"));
    EXPECT_EQ(items.Item(4)->HDReference(), QStringLiteral("9"));
    EXPECT_EQ(items.Item(5), nullptr);
    EXPECT_EQ(items.Item(0), nullptr);
    EXPECT_EQ(items.Item(6), nullptr);
    EXPECT_FALSE(items.Remove(0));
    EXPECT_FALSE(items.Remove(6));
    EXPECT_TRUE(items.Remove(1));
    EXPECT_EQ(items.Item(1)->HDReference(), QStringLiteral("1"));
    // Entries 1, 2, 9 and the null one remain, which gives 1 + 2 + 0 = 3, so the sum has to skip
    // the null entry.
    EXPECT_FLOAT_EQ(items.TotalLength(true), 3);
}

}  // namespace
