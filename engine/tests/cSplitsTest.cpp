/*
 * Runs cSplits, which loads the splits of a profile and answers questions over all of them, on a
 * profile folder filled from fixture files. A typical test sets the profile folder, then Load
 * places today's logs, reads the settings, loads the profile and opens the logs, in that order.
 * After that the test compares the combined answers with tables worked out from the fixture's
 * break times. The tests also cover reloading, the limit on splits, a load that stops halfway and
 * the shared access through SplitsHost(). Times are seconds since midnight, so 09:30 is 34200 and
 * 11:00 is 39600.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "engine/OrvaneNet4_CommonFN.h"
#include "platform/registry/PrivateProfile.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "testsupport/cSplitFixture.h"
#include "engine/cSplits.h"

namespace {

bool Same(const SDate& a, const SDate& b) { return DateTimeUtilities::StampsEqual(a, b); }

// The profile of three splits: split 1 logs breaks at 10:00 and 11:00, split 2 at 09:30 and
// 10:15, split 3 has no logs. Each split keeps its logs in its default local folder.
class SplitsTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        // QFile::copy returns false when the target exists, so the folder must not hold a
        // Settings.ini yet. A failure here keeps the test body from running.
        ASSERT_TRUE(QFile::copy(Fixture("Settings.ini"), ProfileDataFolder + "/Settings.ini"));
    }

    static QString Fixture(const QString& name) {
        return QStringLiteral(ORVANE_TEST_DATA "/splits/") + name;
    }
    QString LocalFolder(int split) const {
        return ProfileDataFolder + QStringLiteral("/Split %1 LogFiles").arg(split);
    }
    // The fixture log of the split as its local log of the day (260115.log for today).
    void PutLog(int split, qint32 day) {
        // mkpath also succeeds on an existing folder, so a split can be given logs for several
        // days.
        ASSERT_TRUE(QDir().mkpath(LocalFolder(split)));
        // The day counts from kToday, which stands for 15 January 2026: kToday + 1 gives
        // 260116.log. The content is the same fixture, so the break times are equal on every day.
        const QString name = QDate(2026, 1, 15).addDays(day - kToday).toString("yyMMdd") + ".log";
        ASSERT_TRUE(QFile::copy(Fixture(QStringLiteral("split%1.log").arg(split)),
                                LocalFolder(split) + "/" + name));
    }
    // Loaded with the logs of today open.
    void Load(cSplits& splits) {
        splits.SetCartStore(store_);
        splits.SetProfileFolder(ProfileDataFolder);
        // The logs must be on disk before OpenLogFileByDate, which fails when no split has a log
        // of the day. Split 3 gets none, and the open still succeeds because one split with a log
        // is enough.
        PutLog(1, kToday);
        PutLog(2, kToday);
        // LoadProfile takes the number of splits from the settings, so they are read first.
        ASSERT_TRUE(splits.ReadSettings("Profile1"));
        ASSERT_TRUE(splits.LoadProfile("Profile1"));
        ASSERT_TRUE(splits.OpenLogFileByDate(kToday));
    }
};

TEST_F(SplitsTest, ThreeSplitsLoadAndOneHoldsNoLog) {
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    Load(splits);

    EXPECT_EQ(splits.NumberSplits(), 3);
    for (qint16 i = 1; i <= 3; ++i) {
        ASSERT_TRUE(splits.Split(i)) << i;
        EXPECT_EQ(splits.Split(i)->SplitNumber(), i);
        EXPECT_EQ(splits.Split(i)->SplitName, QStringLiteral("Split %1").arg(i));
    }
    // Split numbers start at 1 and anything outside the loaded range gives null: 4 is one past the
    // three loaded, 13 one past the upper limit of twelve.
    for (qint16 index : {0, -1, 4, 13}) EXPECT_FALSE(splits.Split(index)) << index;
    EXPECT_TRUE(splits.Split(1)->HasLogItems());
    EXPECT_TRUE(splits.Split(2)->HasLogItems());
    EXPECT_FALSE(splits.Split(3)->HasLogItems());
    EXPECT_EQ(&SplitsHost(), &splits);
    EXPECT_EQ(SplitsHost().Settings(), splits.Settings());
    EXPECT_FALSE(splits.LogCopyInProgress());
    EXPECT_FALSE(SplitsHost().LogRunning());
    // Set on the object and read through the host, which shows that both are the same state.
    splits.SetLogRunning(true);
    EXPECT_TRUE(SplitsHost().LogRunning());

    // No split has a log of that day.
    EXPECT_FALSE(splits.OpenLogFileByDate(kToday + 3));
    // A failed open does not keep the earlier log: the items of today are gone from split 1.
    EXPECT_FALSE(splits.Split(1)->HasLogItems());
}

TEST_F(SplitsTest, BreakTimesOverAllSplits) {
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    Load(splits);

    // "first" is the earliest break at or after the time, "last" the latest at or before it, each
    // over all splits, with -1 for none. Both ends are inclusive, so 36000 finds itself in both
    // directions. At 37800 split 1 offers 36000 and split 2 offers 36900 as the last break, and
    // the later one wins.
    const struct {
        float time;
        float first;
        float last;
    } cases[] = {
        {-1, 34200, -1},        // every log's first break; nothing is before -1
        {30000, 34200, -1},     // before every break
        {36000, 36000, 36000},  // 10:00 in split 1
        {37800, 39600, 36900},  // 10:30: 11:00 of split 1, 10:15 of split 2
        {39601, -1, 39600},     // after the last break of every log
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splits.GetFirstBreakTimeByTime(c.time), c.first) << c.time;
        EXPECT_EQ(splits.GetLastBreakTimeByTime(c.time), c.last) << c.time;
    }
}

TEST_F(SplitsTest, FirstBreakAtOrAfterAStart) {
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    Load(splits);

    // No break is reported as {0, 0} here, unlike the -1 of the time lookups. Only the seconds of
    // the start are compared, but a day of 0 still means there is no start.
    const struct {
        const char* name;
        SDate start;
        SDate expected;
    } cases[] = {
        {"10:30: split 2 has none after, split 1 at 11:00", {kToday, 37800}, {kToday, 39600}},
        {"the earliest over the splits", {kToday, 34000}, {kToday, 34200}},
        {"the start's day is not compared", {kToday + 5, 37800}, {kToday, 39600}},
        {"no break after the start", {kToday, 39601}, {0, 0}},
        {"a start without a day", {0, 37800}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Same(splits.GetFirstBreak(c.start), c.expected)) << c.name;
        EXPECT_TRUE(Same(SplitsHost().GetFirstBreak(c.start), c.expected)) << c.name;
    }

    // A splits object without splits has no first break.
    EXPECT_TRUE(Same(cSplits().GetFirstBreak({kToday, 37800}), SDate{0, 0}));
    EXPECT_TRUE(OrvaneNet4_CommonFN::GetDefaultHDReference().isEmpty());
}

TEST_F(SplitsTest, CurrentBreakDateIsTheEarliestOverTheSplits) {
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    EXPECT_TRUE(Same(splits.GetCurrentBreakDate(), SDate{0, -1}));
    Load(splits);
    // Tomorrow's logs come after Load, so the loop below can open either day in each split.
    PutLog(1, kToday + 1);
    PutLog(2, kToday + 1);

    // The day decides before the seconds. In the third case split 2 starts at 34200, earlier in
    // the day than split 1's 36000, but on the next day, so split 1's break is the current one.
    const struct {
        qint32 day1, day2;
        SDate expected;
    } cases[] = {
        {kToday, kToday, {kToday, 34200}},
        {kToday + 1, kToday, {kToday, 34200}},
        {kToday, kToday + 1, {kToday, 36000}},
        {kToday + 2, kToday + 2, {0, -1}},  // no split holds log items
    };
    for (const auto& c : cases) {
        // Opened split by split, since the call on the whole object would give both the same day.
        // The results are not checked because the last case opens a day without logs.
        splits.Split(1)->OpenLogFileByDate(c.day1);
        splits.Split(2)->OpenLogFileByDate(c.day2);
        const SDate got = splits.GetCurrentBreakDate();
        EXPECT_TRUE(Same(got, c.expected))
            << c.day1 << "/" << c.day2 << ": " << got.Day << " " << got.Seconds;
    }
}

TEST_F(SplitsTest, AReloadWithFewerSplitsReleasesTheSurplus) {
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    Load(splits);
    cSplit* first = splits.Split(1);
    // Changed in memory only and not saved by the test, so the value can reach the ini file below
    // only through the release of split 3.
    splits.Split(3)->CartGroupSplit(5)->HDReferences = QStringList{"101"};

    // This changes just the setting; the splits themselves stay until the next LoadProfile.
    splits.Settings()->SetNumberSplits(2);
    ASSERT_TRUE(splits.LoadProfile("Profile1"));

    EXPECT_EQ(splits.NumberSplits(), 2);
    // A split that survives the reload is the same object, so pointers to it remain valid.
    EXPECT_EQ(splits.Split(1), first);
    EXPECT_TRUE(splits.Split(2));
    EXPECT_FALSE(splits.Split(3));
    EXPECT_EQ(PrivateProfile::GetString("CartGroup5", "HDReference1", "",
                                        ProfileDataFolder + "/SplitCartGroups3.ini"),
              "101");
}

TEST_F(SplitsTest, NoMoreThanTwelveSplits) {
    // Written before ReadSettings so that 13 arrives from the file; the load then cuts it to 12
    // instead of failing.
    ASSERT_TRUE(PrivateProfile::WriteString("General", "NumberSplits", "13",
                                            ProfileDataFolder + "/Settings.ini"));
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(splits.ReadSettings("Profile1"));
    ASSERT_TRUE(splits.LoadProfile("Profile1"));
    EXPECT_EQ(splits.NumberSplits(), 12);
    ASSERT_TRUE(splits.Split(12));
    EXPECT_EQ(splits.Split(12)->SplitNumber(), 12);
    EXPECT_FALSE(splits.Split(13));
}

TEST_F(SplitsTest, UnnamedGroupsInUseAreNamed) {
    AddCart("201", "Morning Promo", 15);
    AddCart("202", "", 15);
    // The name comes from the title of a cart in the group, looking at the splits in order. If
    // that gives no title, the group is named after its number. Cart 999 is never added to the
    // store, so it plays the unreadable one.
    const struct {
        const char* name;
        QString groupName;
        QStringList split1, split2;
        QString expected;
    } cases[] = {
        {"carts only in split 2", "", {}, {"201"}, "Morning Promo"},
        {"the store lacks the cart", "", {}, {"999"}, "Group 17"},
        {"a cart without title", "", {"202"}, {}, "Group 17"},
        {"an unreadable cart moves on to the next split", "", {"999"}, {"201"}, "Morning Promo"},
        {"a named group stays", "Jingles", {}, {"201"}, "Jingles"},
        {"an unnamed group without carts stays unnamed", "", {}, {}, ""},
    };
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    Load(splits);
    for (const auto& c : cases) {
        // The check renames the group itself, so name and carts are all set again for each case;
        // otherwise the result of one case would count as a given name in the next.
        splits.CartGroups()->CartGroup(17)->GroupName = c.groupName;
        splits.Split(1)->CartGroupSplit(17)->HDReferences = c.split1;
        splits.Split(2)->CartGroupSplit(17)->HDReferences = c.split2;
        EXPECT_TRUE(splits.CheckCartGroupNames());
        EXPECT_EQ(splits.CartGroups()->CartGroup(17)->GroupName, c.expected) << c.name;
    }
}

TEST_F(SplitsTest, WhetherAGroupIsInUse) {
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(splits.ReadSettings("Profile1"));
    // A name alone makes the group count as used when the second argument is false. With true,
    // some split must also hold a cart in it, which is why the answer changes once split 3 gets
    // cart 101.
    splits.CartGroups()->CartGroup(3)->GroupName = "News";
    EXPECT_FALSE(splits.IsCartGroupInUse(3, false));  // before the profile is loaded
    EXPECT_FALSE(splits.GetCartGroupFirstHD(3));
    EXPECT_FALSE(splits.OpenLogFileByDate(kToday));
    EXPECT_TRUE(DebugText().contains("Exit : No Splits Profile loaded"));

    ASSERT_TRUE(splits.LoadProfile("Profile1"));
    EXPECT_TRUE(splits.IsCartGroupInUse(3, false));
    EXPECT_FALSE(splits.IsCartGroupInUse(3, true));
    splits.Split(3)->CartGroupSplit(3)->HDReferences = QStringList{"101"};
    EXPECT_TRUE(splits.IsCartGroupInUse(3, true));
    for (qint16 group : {0, -1, 401}) {
        EXPECT_FALSE(splits.IsCartGroupInUse(group, false)) << group;
        EXPECT_FALSE(splits.GetCartGroupFirstHD(group)) << group;
    }
    EXPECT_TRUE(DebugText().contains("Exit : Invalid Group Number"));
}

TEST_F(SplitsTest, ACancelledSplitDialogStopsTheLoad) {
    ASSERT_TRUE(PrivateProfile::WriteString("General", "NumberSplits", "4",
                                            ProfileDataFolder + "/Settings.ini"));
    // Split 2's audio does not start at first; after its split settings dialog it starts as
    // the case says.
    bool audioAfterDialog = false;
    int made = 0;
    // Only the second split made gets a scripted audio start: the first attempt fails and the one
    // after the dialog follows the case.
    cSplits::SetSplitFactory([&]() {
        auto split = std::make_unique<TestSplit>();
        if (++made == 2) split->audioStarts = {false, audioAfterDialog};
        return split;
    });
    int dialogs = 0;
    bool answer = false;
    cSplit::SetSettingsWindow([&](cSplit&) {
        ++dialogs;
        return answer;
    });

    const struct {
        const char* name;
        bool answer;
        bool audioAfterDialog;
        bool loaded;
    } cases[] = {
        {"cancelled", false, true, false},
        {"the audio fails after the dialog", true, false, false},
        {"configured in the dialog", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew per case, so that the failing split is again the second one of the new
        // object.
        made = 0;
        dialogs = 0;
        answer = c.answer;
        audioAfterDialog = c.audioAfterDialog;
        cSplits splits;
        splits.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(splits.ReadSettings("Profile1"));
        EXPECT_EQ(splits.LoadProfile("Profile1"), c.loaded);
        // One dialog in every case: when the audio still fails after it, the load gives up without
        // asking again.
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(splits.Split(1)->SplitNumber(), 1);
        // Splits 3 and 4 exist even after a stopped load, but their number stays 0 because the
        // load never reached them.
        EXPECT_EQ(splits.Split(3)->SplitNumber(), c.loaded ? 3 : 0);
        EXPECT_EQ(splits.Split(4)->SplitNumber(), c.loaded ? 4 : 0);
        splits.CartGroups()->CartGroup(1)->GroupName = "News";
        // A stopped load leaves the profile not loaded, so even a named group is not in use.
        EXPECT_EQ(splits.IsCartGroupInUse(1, false), c.loaded);
    }
}

TEST_F(SplitsTest, LogFilesOfADateRange) {
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    Load(splits);
    PutLog(2, kToday + 1);
    const QString rec = LocalFolder(1) + "/260115.rec";
    ASSERT_TRUE(WriteFile(rec, "x"));
    splits.Settings()->LogFilesRecInDestDirectory = 1;

    const QString today1 = LocalFolder(1) + "/260115.log";
    const QString today2 = LocalFolder(2) + "/260115.log";
    const QString tomorrow2 = LocalFolder(2) + "/260116.log";
    // The kinds are bits: 2 selects local logs, 4 reconcile files, 65535 everything. The files
    // come split by split, and by day within a split. The bounds may have fractions: a last day of
    // kToday + 1.4 still includes tomorrow.
    const struct {
        const char* name;
        double first, last;
        qint32 kinds;
        QStringList expected;
    } cases[] = {
        {"every kind", kToday - 1, kToday + 1, 65535, {today1, rec, today2, tomorrow2}},
        {"local logs only", kToday, kToday + 1.4, 2, {today1, today2, tomorrow2}},
        {"reconcile files only", kToday - 0.4, kToday, 4, {rec}},
        {"first later than last", kToday + 1, kToday, 65535, {}},
    };
    for (const auto& c : cases) {
        qint32 kinds = c.kinds;
        EXPECT_EQ(splits.GetLogFiles(c.first, c.last, kinds), c.expected) << c.name;
    }
    // The .rec file is still in the log folder, but with this setting off that folder is not
    // searched for it.
    splits.Settings()->LogFilesRecInDestDirectory = 0;
    qint32 reconcile = 4;
    EXPECT_TRUE(splits.GetLogFiles(kToday, kToday, reconcile).isEmpty());
}

// Keeps the split numbers in the order of the calls, so a split asked twice, left out or out of
// turn shows up.
class RecordingDisplays : public ISplitDisplays {
public:
    void CheckForFutureLogFiles(qint16 split) override { asked.push_back(split); }
    std::vector<qint16> asked;
};

TEST_F(SplitsTest, EachSplitDisplayLooksForFutureLogs) {
    cSplits splits;
    splits.SetProfileFolder(ProfileDataFolder);
    splits.CheckForFutureLogFiles();  // no displays
    Load(splits);
    RecordingDisplays displays;
    cSplits::SetSplitDisplays(&displays);
    splits.CheckForFutureLogFiles();
    // The pointer is static and displays is local, so it is cleared before displays goes out of
    // scope.
    cSplits::SetSplitDisplays(nullptr);
    EXPECT_EQ(displays.asked, (std::vector<qint16>{1, 2, 3}));
}

TEST_F(SplitsTest, ReleasedObjectLeavesNoHost) {
    {
        cSplits splits;
        splits.SetProfileFolder(ProfileDataFolder);
        EXPECT_EQ(&SplitsHost(), &splits);
    }
    // SplitsHost() still returns a usable reference after the object is gone, but one whose
    // Settings() is null.
    EXPECT_FALSE(SplitsHost().Settings());
}

}  // namespace
