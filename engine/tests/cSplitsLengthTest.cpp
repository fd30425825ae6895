/*
 * Checks how the station combines the lengths of a break or a cart group over its splits into a
 * shortest, a longest and a priority value. SetUp writes log files into the splits' local folders,
 * but the station stays unloaded until Load, so a test can probe that state or rewrite the logs
 * first. A split without the item counts as length 0 towards the shortest. Priority is -1 for a
 * single break or cart group, while range entries repeat the longest there.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <optional>

#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "testsupport/cSplitFixture.h"
#include "engine/cSplits.h"

namespace {

// Three splits with logs written by the test into their local folders:
//   split 1  10:00 = 120 s   11:00 = 30 s   12:00 = 30 s   13:00 three carts
//   split 2  10:00 = 95 s    11:00 = 30 s   12:00 = 30 s   13:00 three carts
//   split 3  09:00 = 30 s                   12:00 = 30 s   13:00 two carts
class SplitsLengthTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        splits_.SetCartStore(store_);
        splits_.SetProfileFolder(ProfileDataFolder);
        SetSplitsHost(&splits_);
        AddCart("601", "Sixty A", 60);
        AddCart("602", "Sixty B", 60);
        AddCart("603", "Thirty", 30);
        AddCart("604", "Ninety Five", 95);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_TEST_DATA "/splits/Settings.ini"),
                                ProfileDataFolder + "/Settings.ini"));
        // Lines with the same time form one break: two 60 s carts make the 120 s at 10:00.
        PutLog(1, kToday,
               {{"10:00:00", "601"},
                {"10:00:00", "602"},
                {"11:00:00", "603"},
                {"12:00:00", "603"},
                {"13:00:00", "101"},
                {"13:00:00", "102"},
                {"13:00:00", "103"}});
        // The 13:00 carts are split 1's in reverse order, so the lengths tie while the first cart
        // tells which split was picked.
        PutLog(2, kToday,
               {{"10:00:00", "604"},
                {"11:00:00", "603"},
                {"12:00:00", "603"},
                {"13:00:00", "103"},
                {"13:00:00", "102"},
                {"13:00:00", "101"}});
        PutLog(
            3, kToday,
            {{"09:00:00", "603"}, {"12:00:00", "603"}, {"13:00:00", "101"}, {"13:00:00", "102"}});
    }

    struct Line {
        const char* time;
        const char* cart;
        const char* chain = "";
    };
    // Writes one day's log of a split in fixed columns. Negative widths align to the left, so the
    // chain is padded behind to 4 characters, while the cart number is padded in front to 8. The
    // length column says 30 on each line; the lengths the tests expect come from the cart store,
    // such as 95 s for cart 604.
    void PutLog(int split, qint32 day, std::initializer_list<Line> lines) {
        const QString folder = ProfileDataFolder + QStringLiteral("/Split %1 LogFiles").arg(split);
        ASSERT_TRUE(QDir().mkpath(folder));
        QByteArray text;
        for (const Line& line : lines) {
            text += QStringLiteral("%1|%2|%3|%4|  30|SCHED\r\n")
                        .arg(QLatin1String(line.time))
                        .arg(QLatin1String(line.chain), -4)
                        .arg(QLatin1String(line.cart), 8)
                        .arg(QStringLiteral("Advert"), -30)
                        .toUtf8();
        }
        // File names count from kToday: kToday + 1 gives 260116.log.
        const QString name = QDate(2026, 1, 15).addDays(day - kToday).toString("yyMMdd") + ".log";
        ASSERT_TRUE(WriteFile(folder + "/" + name, text));
    }

    // Loaded with the logs of `day` open.
    void Load(qint32 day = kToday) {
        // The settings are read before the profile is loaded, and the splits have to exist before
        // their logs are opened. An ASSERT that fails in here leaves this helper only; the calling
        // test goes on.
        ASSERT_TRUE(splits_.ReadSettings("Profile1"));
        ASSERT_TRUE(splits_.LoadProfile("Profile1"));
        ASSERT_EQ(splits_.NumberSplits(), 3);
        splits_.OpenLogFileByDate(day);
    }

    // Builds a stamp from a day and whole seconds since midnight: "10:00:00" gives 36000. Whole
    // seconds below 86400 fit a float exactly.
    static SDate At(qint32 day, const char* time) {
        return SDate{day, static_cast<float>(
                              QTime::fromString(time, "HH:mm:ss").msecsSinceStartOfDay() / 1000)};
    }

    cSplits splits_;
};

struct Lengths {
    float shortest, longest, priority;
};

TEST_F(SplitsLengthTest, BreakLengthsOverTheSplits) {
    Load();
    const struct {
        const char* name;
        SDate when;
        // One missing split pulls the shortest to 0: 120, 95 and none give 0 and 120. At 13:00 the
        // splits have 60, 60 and 49.6, so the shortest is a real length.
        Lengths expected;
    } cases[] = {
        {"two splits carry it, one lacks it", At(kToday, "10:00:00"), {0, 120, -1}},
        {"the last split lacks it", At(kToday, "11:00:00"), {0, 30, -1}},
        {"every split carries it alike", At(kToday, "12:00:00"), {30, 30, -1}},
        {"every split gives a positive length", At(kToday, "13:00:00"), {49.6f, 60, -1}},
        {"no split carries it", At(kToday, "14:00:00"), {0, 0, -1}},
        {"another day is read from its log file", At(kToday - 1, "10:00:00"), {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 7 is in none of the expected results, so an output left unwritten is noticed.
        Lengths got{7, 7, 7};
        // A break found on no split still succeeds, with both lengths 0.
        ASSERT_TRUE(splits_.GetBreakLengths(c.when, got.shortest, got.longest, got.priority));
        EXPECT_FLOAT_EQ(got.shortest, c.expected.shortest);
        EXPECT_FLOAT_EQ(got.longest, c.expected.longest);
        EXPECT_FLOAT_EQ(got.priority, c.expected.priority);
    }

    // Tomorrow's logs are files: split 2 carries a 10:00 break there, the others do not.
    PutLog(2, kToday + 1, {{"10:00:00", "604"}});
    Lengths got{7, 7, 7};
    ASSERT_TRUE(splits_.GetBreakLengths(At(kToday + 1, "10:00:00"), got.shortest, got.longest,
                                        got.priority));
    EXPECT_FLOAT_EQ(got.shortest, 0);
    EXPECT_FLOAT_EQ(got.longest, 95);
}

TEST_F(SplitsLengthTest, RefusalsLeaveTheCallersValues) {
    Lengths got{7, 8, 9};
    EXPECT_FALSE(
        splits_.GetBreakLengths(At(kToday, "10:00:00"), got.shortest, got.longest, got.priority));
    // Refusal is an empty optional here and an empty string in XML; a valid range without breaks
    // gives an empty list and an element without children instead.
    EXPECT_FALSE(splits_.GetBreakLengthsRange(At(kToday, "09:00:00"), At(kToday, "12:00:00")));
    EXPECT_EQ(splits_.GetBreakLengthsRangeXML(At(kToday, "09:00:00"), At(kToday, "12:00:00")),
              QString());

    Load();
    // The splits are loaded and 36000 is a valid time of day, so the refusal is due to day 0.
    EXPECT_FALSE(splits_.GetBreakLengths(SDate{0, 36000}, got.shortest, got.longest, got.priority));
    EXPECT_FLOAT_EQ(got.shortest, 7);
    EXPECT_FLOAT_EQ(got.longest, 8);
    EXPECT_FLOAT_EQ(got.priority, 9);

    const struct {
        const char* name;
        // In the second row the end has the later time of day but the earlier day, so the days
        // have to be compared first.
        SDate start, end;
    } ranges[] = {
        {"end before start", At(kToday, "12:00:00"), At(kToday, "11:00:00")},
        {"end day before start day", At(kToday, "09:00:00"), At(kToday - 1, "12:00:00")},
        {"start day 0", SDate{0, 0}, At(kToday, "12:00:00")},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(splits_.GetBreakLengthsRange(r.start, r.end));
        EXPECT_EQ(splits_.GetBreakLengthsRangeXML(r.start, r.end), QString());
    }
}

TEST_F(SplitsLengthTest, RangeMergesTheSplitsBreaks) {
    Load();
    // Both ends belong to the range: the breaks at 09:00 and 12:00 are in it, the one at 13:00 is
    // not.
    const std::optional<QList<BreakLengthEntry>> range =
        splits_.GetBreakLengthsRange(At(kToday, "09:00:00"), At(kToday, "12:00:00"));
    ASSERT_TRUE(range);
    // A break on a single split gets an entry as well: 09:00 exists on split 3 alone, hence 0 and
    // 30.
    const struct {
        const char* time;
        Lengths lengths;
    } expected[] = {
        {"09:00:00", {0, 30, 30}},
        {"10:00:00", {0, 120, 120}},
        {"11:00:00", {0, 30, 30}},
        {"12:00:00", {30, 30, 30}},
    };
    ASSERT_EQ(range->size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].time);
        const BreakLengthEntry& entry = range->at(i);
        EXPECT_TRUE(DateTimeUtilities::StampsEqual(DateTimeUtilities::DateToStamp(entry.BreakDate),
                                                   At(kToday, expected[i].time)));
        EXPECT_FLOAT_EQ(entry.ShortestLength, expected[i].lengths.shortest);
        EXPECT_FLOAT_EQ(entry.LongestLength, expected[i].lengths.longest);
        EXPECT_FLOAT_EQ(entry.PriorityLength, expected[i].lengths.priority);
    }

    // A range without breaks is an empty collection, and empty elements in XML.
    const std::optional<QList<BreakLengthEntry>> none =
        splits_.GetBreakLengthsRange(At(kToday, "14:00:00"), At(kToday, "15:00:00"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(SplitsLengthTest, RangeAsXml) {
    Load();
    const auto iso = [](const SDate& when) { return hvGeneral::FormatISO8601(when, true, true); };
    const SDate start = At(kToday, "10:00:00");
    const SDate end = At(kToday, "12:00:00");
    // The longest element is left out when it equals the shortest, as at 12:00 with 30 and 30. The
    // priority length does not appear in the text.
    const QString expected =
        "<logBreaksRange start=\"" + iso(start) + "\" end=\"" + iso(end) + "\">" +
        "<break><itemDate>" + iso(At(kToday, "10:00:00")) +
        "</itemDate><itemLength><shortest>0</shortest><longest>120</longest></itemLength></break>"
        "<break><itemDate>" +
        iso(At(kToday, "11:00:00")) +
        "</itemDate><itemLength><shortest>0</shortest><longest>30</longest></itemLength></break>"
        "<break><itemDate>" +
        iso(At(kToday, "12:00:00")) +
        "</itemDate><itemLength><shortest>30</shortest></itemLength></break>"
        "</logBreaksRange>";
    EXPECT_EQ(splits_.GetBreakLengthsRangeXML(start, end), expected);
    EXPECT_TRUE(iso(start).endsWith('Z'));

    const SDate late = At(kToday, "14:00:00");
    EXPECT_EQ(
        splits_.GetBreakLengthsRangeXML(late, late),
        "<logBreaksRange start=\"" + iso(late) + "\" end=\"" + iso(late) + "\"></logBreaksRange>");
}

// 23:00 of one day to 01:00 of the next, with the first day loaded and with the second day
// loaded: the same breaks either way.
TEST_F(SplitsLengthTest, RangeOverMidnightFromLogAndFromFile) {
    // Split 1 plays chain "A" only; a break of chain "B" lies between its breaks.
    PutLog(1, kToday,
           {{"22:59:59", "603", "A"}, {"23:00:00", "603", "A"}, {"23:30:00", "601", "A"}});
    // 22:59:59 and 01:00:01 lie one second outside the range and must stay out. If the chain B
    // break at 00:30 were counted, it would be a fifth entry, since splits 2 and 3 have nothing
    // then.
    PutLog(1, kToday + 1,
           {{"00:00:00", "603", "A"},
            {"00:30:00", "602", "B"},
            {"01:00:00", "604", "A"},
            {"01:00:01", "603", "A"}});
    for (int split = 2; split <= 3; ++split) {
        PutLog(split, kToday, {{"22:59:59", "603"}, {"23:00:00", "603"}, {"23:30:00", "601"}});
        PutLog(split, kToday + 1, {{"00:00:00", "603"}, {"01:00:00", "604"}, {"01:00:01", "603"}});
    }
    for (qint32 loaded : {kToday, kToday + 1}) {
        SCOPED_TRACE(loaded == kToday ? "first day loaded" : "second day loaded");
        Load(loaded);
        // Load opened the log without the chain code, so it is opened again with the code in
        // place.
        splits_.Split(1)->TXChainCode = "A";
        splits_.OpenLogFileByDate(loaded);
        const std::optional<QList<BreakLengthEntry>> range =
            splits_.GetBreakLengthsRange(At(kToday, "23:00:00"), At(kToday + 1, "01:00:00"));
        ASSERT_TRUE(range);
        const SDate expected[] = {At(kToday, "23:00:00"), At(kToday, "23:30:00"),
                                  At(kToday + 1, "00:00:00"), At(kToday + 1, "01:00:00")};
        const float lengths[] = {30, 60, 30, 95};
        ASSERT_EQ(range->size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(DateTimeUtilities::StampsEqual(
                DateTimeUtilities::DateToStamp(range->at(i).BreakDate), expected[i]))
                << i;
            EXPECT_FLOAT_EQ(range->at(i).ShortestLength, lengths[i]) << i;
            EXPECT_FLOAT_EQ(range->at(i).LongestLength, lengths[i]) << i;
        }
    }
}

TEST_F(SplitsLengthTest, LargestBreakPrefersTheLowerSplitOnATie) {
    Load();
    // The time is in seconds since midnight. Splits 1 and 2 tie at 60 s; split 2 would begin with
    // cart 103.
    const LogItemsPtr largest = splits_.GetLargestBreak(13 * 3600);
    ASSERT_TRUE(largest);
    ASSERT_EQ(largest->Count(), 3);
    EXPECT_EQ(largest->Item(1)->HDReference(), QStringLiteral("101"));  // split 1's first cart

    const LogItemsPtr only = splits_.GetLargestBreak(9 * 3600);  // split 3 alone
    ASSERT_TRUE(only);
    EXPECT_EQ(only->Item(1)->HDReference(), QStringLiteral("603"));
    // One second late finds nothing: the time has to match a break exactly, and the result is a
    // null pointer.
    EXPECT_FALSE(splits_.GetLargestBreak(13 * 3600 + 1));
}

TEST_F(SplitsLengthTest, CartGroupLengths) {
    Load();
    // Stretching is on for the whole test, but of the groups used here group 5 alone has a
    // required length: its 95, 30 and 60 s count as 30 each unless actual lengths are asked for.
    splits_.Settings()->TimeStretchCartGroups = true;
    splits_.CartGroups()->CartGroup(5)->RequiredLength = 30;
    const struct {
        const char* name;
        qint16 group;
        QStringList carts[3];
        bool actual;
        Lengths expected;
    } cases[] = {
        {"stretched to the required length", 5, {{"604"}, {"603"}, {"601"}}, false, {30, 30, -1}},
        {"actual lengths asked for", 5, {{"604"}, {"603"}, {"601"}}, true, {30, 95, -1}},
        {"no required length", 6, {{"604"}, {"603"}, {"601"}}, false, {30, 95, -1}},
        {"a split without carts", 6, {{"603"}, {}, {"601"}}, false, {0, 60, -1}},
        {"the last split without carts", 6, {{"603"}, {"601"}, {}}, false, {0, 60, -1}},
        {"no split with carts", 7, {{}, {}, {}}, false, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are replaced for each case. An empty one counts as 0 wherever the split
        // stands: 30, none, 60 and 30, 60, none both give 0 and 60.
        for (qint16 s = 1; s <= 3; ++s)
            splits_.Split(s)->CartGroupSplit(c.group)->HDReferences = c.carts[s - 1];
        Lengths got{7, 7, 7};
        ASSERT_TRUE(
            splits_.GetCartGroupLength(c.group, got.shortest, got.longest, got.priority, c.actual));
        EXPECT_FLOAT_EQ(got.shortest, c.expected.shortest);
        EXPECT_FLOAT_EQ(got.longest, c.expected.longest);
        EXPECT_FLOAT_EQ(got.priority, c.expected.priority);
    }

    for (qint16 group : {0, 401}) {
        Lengths got{7, 7, 7};
        // Unlike GetBreakLengths, a refusal here does write the outputs: 0, 0 and -1 replace the
        // 7s.
        EXPECT_FALSE(
            splits_.GetCartGroupLength(group, got.shortest, got.longest, got.priority, false));
        EXPECT_FLOAT_EQ(got.shortest, 0);
        EXPECT_FLOAT_EQ(got.longest, 0);
        EXPECT_FLOAT_EQ(got.priority, -1);
    }
}

}  // namespace
