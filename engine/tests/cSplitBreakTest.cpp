/*
 * Checks the list of breaks a split keeps for the opened day and how one of them becomes current.
 * AddBreak sorts by time, the lookups turn times into indexes counted from 1, and BreakCueSD finds
 * a break, opening another day's log if needed, and loads its playable entries as the current
 * break. Stored breaks and the current break are separate collections, so loading must leave the
 * stored one as it was. A day has to be opened before breaks are added, as SetUp does.
 */
#include "engine/AdvertLog_FN.h"
#include "testsupport/cSplitFixture.h"

namespace {

class SplitBreakTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        Configure(split_);
        split_.status = 0;
        split_.OpenLogFileByDate(kToday);  // no log yet: an empty day
        // A cue drops carts without audio, so the tests that count what was loaded use these
        // three.
        for (const char* cart : {"201", "202", "203"}) AddPlayableCart(cart, 20);
    }
    // "HH:MM:SS.mmm cart" of every stored break's first entry.
    QStringList Order() const {
        QStringList order;
        for (qint16 i = 1; i <= split_.BreakCount(); ++i) {
            const LogItemPtr first = split_.StoredBreak(i)->Item(1);
            // The time has two decimals here, so 36000 and 36000.005 read the same and the cart
            // tells them apart.
            order << QStringLiteral("%1 %2")
                         .arg(DateTimeUtilities::SecondsToText(first->BreakTime(), 1))
                         .arg(first->HDReference());
        }
        return order;
    }

    // The split's own break cue, the collection exposed.
    class Split : public TestSplit {
    public:
        bool BreakCueSD(const SDate& date, bool forceSet, bool updateDisplay) override {
            // The qualified call runs cSplit's own code, past whatever TestSplit does for this
            // method.
            return cSplit::BreakCueSD(date, forceSet, updateDisplay);
        }
    };
    Split split_;
};

// A new break goes behind those of an earlier or equal time. Its key holds the time to the second
// and then a number among the breaks of that second, so 10:00:00 and 10:00:00.005 get 001 and 002.
TEST_F(SplitBreakTest, AddBreakKeepsTimeOrderAfterEqualTimes) {
    const struct {
        const char* name;
        // Floats of this size are 1/256 s apart: 36000.005f is held as 36000.00390625, which still
        // sorts after 36000.
        std::vector<std::pair<float, const char*>> added;
        QStringList order;
        QStringList keys;
    } cases[] = {
        {"a break of the same time goes after the one there",
         {{36000, "101"}, {36000, "102"}},
         {"10:00:00.00 101", "10:00:00.00 102"},
         {"10:00:00-001-001", "10:00:00-002-001"}},
        {"10:00:00.005 goes after 10:00",
         {{36000, "101"}, {36000.005f, "102"}},
         {"10:00:00.00 101", "10:00:00.00 102"},
         {"10:00:00-001-001", "10:00:00-002-001"}},
        {"an earlier break goes first",
         {{39600, "101"}, {36000, "102"}, {37800, "103"}},
         {"10:00:00.00 102", "10:30:00.00 103", "11:00:00.00 101"},
         {"10:00:00-001-001", "10:30:00-001-001", "11:00:00-001-001"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening the day drops the breaks of the row before and the current break with them.
        split_.OpenLogFileByDate(kToday);
        for (const auto& [time, cart] : c.added) split_.AddBreak(MakeBreak(time, {{cart, 30}}));
        EXPECT_EQ(Order(), c.order);
        QStringList keys;
        for (qint16 i = 1; i <= split_.BreakCount(); ++i) keys << split_.BreakKey(i);
        EXPECT_EQ(keys, c.keys);
        // The first break of the day became the current one.
        EXPECT_EQ(split_.GetCurrentBreakIndex(), 1);
        // Later insertions leave index and date alone: in the third row the date stays 39600, from
        // the break added first, although the 36000 break now has index 1.
        EXPECT_EQ(split_.GetCurrentBreakDate().Seconds, c.added.front().first);
    }
    // Empty and null breaks are ignored, so the three of the last row remain.
    split_.AddBreak(std::make_shared<LogItems>());
    split_.AddBreak(nullptr);
    EXPECT_EQ(split_.BreakCount(), 3);
}

// Index 0 means not found. The exact lookup takes the first of equal times; the other two search
// back or forward from the given time and write the time they found into their argument, or leave
// it alone when they find none.
TEST_F(SplitBreakTest, LookupsByTimeAndDate) {
    split_.AddBreak(MakeBreak(36000, {{"101", 30}}));
    split_.AddBreak(MakeBreak(36000, {{"102", 30}}));
    split_.AddBreak(MakeBreak(39600, {{"103", 30}}));

    EXPECT_EQ(split_.GetBreakIndexByTime(36000), 1);
    EXPECT_EQ(split_.GetBreakIndexByTime(39600), 3);
    EXPECT_EQ(split_.GetBreakIndexByTime(37800), 0);

    // The nearest time before 38000 is 36000, and of the two breaks there the last one, index 2,
    // is returned.
    float latest = 38000;
    EXPECT_EQ(split_.GetLastBreakIndexByTime(latest), 2);
    EXPECT_EQ(latest, 36000);
    latest = 100;
    EXPECT_EQ(split_.GetLastBreakIndexByTime(latest), 0);
    EXPECT_EQ(latest, 100);

    // The day of the argument does not count: the loaded log's day comes back.
    SDate earliest{kToday + 5, 37000};
    EXPECT_EQ(split_.GetFirstBreakIndexBySDate(earliest), 3);
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(earliest, SDate{kToday, 39600}));
    SDate late{kToday + 5, 40000};
    EXPECT_EQ(split_.GetFirstBreakIndexBySDate(late), 0);
    EXPECT_EQ(late.Day, kToday + 5);

    EXPECT_TRUE(DateTimeUtilities::StampsEqual(split_.GetBreakTimeSd(3), SDate{kToday, 39600}));
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(split_.GetBreakTimeSd(4), SDate{0, 0}));
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(split_.GetBreakTimeSd(0), SDate{0, 0}));
}

// The wanted day is not the open one, so the cue opens that day's log before it looks for the
// time.
TEST_F(SplitBreakTest, CueOfTomorrowsBreakOpensTomorrowsLog) {
    auto line = [](const char* time, const char* cart) {
        return (AdvertLog_FN::MakeLogLine(time, "", cart, "Title", "", 30) + "\r\n").toUtf8();
    };
    ASSERT_TRUE(
        WriteFile(DestFolder() + "/260116.log", line("09:00:00", "201") + line("10:00:00", "202")));
    // Same time, but today and with another cart: finding 202 below proves that the break came
    // from the new log.
    split_.AddBreak(MakeBreak(36000, {{"203", 30}}));

    EXPECT_TRUE(split_.BreakCueSD(SDate{kToday + 1, 36000}, false, false));
    EXPECT_TRUE(
        DateTimeUtilities::StampsEqual(split_.GetCurrentBreakDate(), SDate{kToday + 1, 36000}));
    EXPECT_EQ(split_.GetCurrentBreakIndex(), 2);
    ASSERT_EQ(split_.CurrentBreak()->Count(), 1);
    EXPECT_EQ(split_.CurrentBreak()->Item(1)->HDReference(), "202");

    // A day without a log.
    EXPECT_FALSE(split_.BreakCueSD(SDate{kToday + 2, 36000}, false, false));
    EXPECT_TRUE(DebugText().contains("(1) Exit: Couldn't open new log file"));
}

// A cue that finds no break still moves the split: the asked date is kept, the index becomes 0 and
// the current break is emptied.
TEST_F(SplitBreakTest, CueOfATimeNotInTheLogKeepsTheDateWithoutABreak) {
    split_.AddBreak(MakeBreak(36000, {{"201", 30}}));
    ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, 36000}, true, false));
    ASSERT_EQ(split_.CurrentBreak()->Count(), 1);
    int displayUpdates = 0;
    QObject::connect(&split_, &cSplit::UpdateDisplay, [&](bool) { ++displayUpdates; });

    EXPECT_FALSE(split_.BreakCueSD(SDate{kToday, 37800}, false, false));
    EXPECT_EQ(split_.CurrentBreak()->Count(), 0);
    EXPECT_EQ(split_.GetCurrentBreakIndex(), 0);
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(split_.GetCurrentBreakDate(), SDate{kToday, 37800}));
    // The display is told even though the call passed false for updateDisplay.
    EXPECT_EQ(displayUpdates, 1);
    EXPECT_TRUE(DebugText().contains("(1) Exit: Couldn't find break in log"));

    // The same date again counts as already on the break.
    EXPECT_TRUE(split_.BreakCueSD(SDate{kToday, 37800}, false, false));
    EXPECT_TRUE(DebugText().contains("(1) Exit: Already on break"));
    EXPECT_FALSE(split_.BreakCueSD(SDate{-1, 36000}, true, false));
    EXPECT_TRUE(DebugText().contains("(1) Exit: Invalid date"));
}

TEST_F(SplitBreakTest, CueOfTheFirstBreakOfAFreshLogLoadsItsCarts) {
    // The first break of a log that was just read is current, but nothing of it is loaded.
    split_.AddBreak(MakeBreak(36000, {{"201", 30}, {"202", 30}}));
    ASSERT_EQ(split_.GetCurrentBreakIndex(), 1);
    ASSERT_EQ(split_.CurrentBreak()->Count(), 0);

    // Date and index already match and nothing is forced, yet the carts must be loaded. Returning
    // early on the date alone would leave the break empty.
    EXPECT_TRUE(split_.BreakCueSD(SDate{kToday, 36000}, false, false));
    ASSERT_EQ(split_.CurrentBreak()->Count(), 2);
    EXPECT_EQ(split_.CurrentBreak()->Item(1)->HDReference(), "201");
}

TEST_F(SplitBreakTest, CueOfTheCurrentBreakWithoutForceChangesNothing) {
    split_.AddBreak(MakeBreak(36000, {{"101", 30}}));
    split_.AddBreak(MakeBreak(39600, {{"102", 30}}));
    ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, 39600}, false, false));
    // Holding the old collection keeps its address from being reused, so the comparison after the
    // forced cue cannot match by chance.
    const LogItemsPtr current = split_.CurrentBreak();
    int displayUpdates = 0;
    int changes = 0;
    QObject::connect(&split_, &cSplit::UpdateDisplay, [&](bool jump) { displayUpdates += jump; });
    QObject::connect(&split_, &cSplit::CurrentBreakChanged, [&] { ++changes; });

    EXPECT_TRUE(split_.BreakCueSD(SDate{kToday, 39600}, true, true));
    EXPECT_NE(split_.CurrentBreak(), current);  // forced: loaded again
    const LogItemsPtr reloaded = split_.CurrentBreak();
    EXPECT_GT(changes, 0);

    changes = 0;
    EXPECT_TRUE(split_.BreakCueSD(SDate{kToday, 39600}, false, true));
    EXPECT_EQ(split_.CurrentBreak(), reloaded);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(DebugText().contains("(1) Start BreakCueIndex:2:ForceSet:Yes:UpdateDisplay:Yes"));
    EXPECT_TRUE(DebugText().contains("(1) Finished BreakCueIndex "));
}

// The second argument of GetBreak rules the reading of carts: 1 reads again once the last read is
// over five seconds old, -1 reads at once. The third gives the stored break when true and a copy
// when false.
TEST_F(SplitBreakTest, CartsAreReadAgainOnlyAfterFiveSeconds) {
    split_.AddBreak(MakeBreak(36000, {{"101", 30}, {"TSTRETCH", 60}}));
    const LogItemsPtr stored = split_.GetBreak(1, 1, true);
    const HDItemPtr first = stored->Item(1)->HDItem();
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ(stored->Item(1)->AudioLength(), 29.6f);
    EXPECT_FALSE(stored->Item(2)->HDItem());  // the stretch line has no cart

    // After 3 s the same cart object comes back, while -1 replaces it whatever its age.
    Clock::Advance(3000);
    EXPECT_EQ(split_.GetBreak(1, 1, true)->Item(1)->HDItem(), first);
    EXPECT_NE(split_.GetBreak(1, -1, true)->Item(1)->HDItem(), first);

    const HDItemPtr second = stored->Item(1)->HDItem();
    Clock::Advance(6000);
    EXPECT_NE(split_.GetBreak(1, 1, true)->Item(1)->HDItem(), second);

    // A copy never changes the stored break.
    const HDItemPtr kept = stored->Item(1)->HDItem();
    const LogItemsPtr copy = split_.GetBreak(1, -1, false);
    EXPECT_NE(copy->Item(1), stored->Item(1));
    EXPECT_EQ(copy->Item(2)->TimeStretchLength(), 60);
    EXPECT_EQ(stored->Item(1)->HDItem(), kept);
    EXPECT_EQ(split_.GetBreak(1, 0, false)->Item(1)->HDItem()->HDReference(), kept->HDReference());
    EXPECT_FALSE(split_.GetBreak(2, 0, false));
}

TEST_F(SplitBreakTest, LoadingTheBreakDropsWhatCannotPlay) {
    // 101 is stored without audio, 999 is not in the store.
    split_.AddBreak(MakeBreak(36000, {{"TSTRETCH", 60}, {"101", 30}, {"999", 30}, {"201", 20}}));
    // With no cart on the stored entry, the load has to read 201 from the store for the current
    // break.
    split_.StoredBreak(1)->Item(4)->SetHDItem(nullptr);

    ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, 36000}, true, false));

    const LogItemsPtr current = split_.CurrentBreak();
    ASSERT_EQ(current->Count(), 2);
    // The stretch line stays although it has no cart; it carries a length, not audio.
    EXPECT_EQ(current->Item(1)->HDReference(), "TSTRETCH");
    EXPECT_EQ(current->Item(2)->HDReference(), "201");
    EXPECT_EQ(current->Item(2)->HDItem()->PlayFactor(), 1);
    EXPECT_FALSE(split_.StoredBreak(1)->Item(4)->HDItem());  // the stored break untouched
}

// A damaged record is named in the day's error file, once, while a cart that is not there is left
// out with no entry.
TEST_F(SplitBreakTest, ADamagedCartIsNamedNotTakenForMissing) {
    cSettings settings;
    settings.LogFilesRecInDestDirectory = 1;
    host_.settings = &settings;
    // One byte of cart 202's record changed in its list file; 999 is simply not there.
    QFile list(StoreRoot() + "/1-1000/Carts1.lst");
    ASSERT_TRUE(list.open(QIODevice::ReadWrite));
    // Records take 300 bytes and cart 1 is at offset 0, so cart 202 begins at 201 * 300 = 60300
    // and this is offset 10 within it.
    ASSERT_TRUE(list.seek(201 * 300 + 10));
    ASSERT_TRUE(list.putChar('\x7f'));
    // Closing writes the changed byte out before the cue reads the list.
    list.close();
    split_.AddBreak(MakeBreak(36000, {{"201", 20}, {"202", 20}, {"999", 20}, {"203", 20}}));

    ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, 36000}, true, false));
    // A second forced load meets the damage again; the count of 1 below shows that the message is
    // not repeated.
    ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, 36000}, true, false));

    const LogItemsPtr current = split_.CurrentBreak();
    ASSERT_EQ(current->Count(), 2);
    EXPECT_EQ(current->Item(2)->HDReference(), "203");
    const QString errors = QString::fromUtf8(ReadFile(DestFolder() + "/260115.ERR"));
    const QString named =
        "Cart 202 is left out of its break: its record in the cart store is damaged";
    EXPECT_EQ(errors.count(named), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains("999"));
    EXPECT_TRUE(DebugText().contains(named));
    // The settings are local to this test, so the host lets go of them before they are destroyed.
    host_.settings = nullptr;
}

}  // namespace
