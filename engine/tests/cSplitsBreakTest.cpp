/*
 * Runs three splits through whole breaks and compares, in order, the notices sent to the master
 * and the output lines switched. Tests usually cue and play the 10:00 break, move time on with
 * Run, and use Take to collect the events since the last look. A notice about the break goes out
 * once for all splits, so the longest one decides when it is near its end or finished. Ending,
 * dumping or killing a run frees the lines and makes another break current, which the tests check
 * along with the player states.
 */
#include "testsupport/cSplitsFixture.h"

namespace {

bool Same(const SDate& a, const SDate& b) { return DateTimeUtilities::StampsEqual(a, b); }

// Splits 1 and 2 carry the 10:00 break, split 3 does not.
class SplitsBreakTest : public SplitsFixture {
protected:
    void PlayTen() {
        ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, kTen}, true, false, 0, false));
        ASSERT_TRUE(splits_->BreakPlay(SDate{kToday, kTen}, 0));
    }
    // What the end of a run sends and switches, in order.
    static QStringList Ended(float breakTime) {
        // LOG PLAYED comes before the lines are switched and LOG PLAYCOMPLETE after them. A dump
        // switches the same three lines in the same order but starts with LOG DUMPED and has no
        // closing notice.
        return {"LOG PLAYED " + Date(breakTime), "line 2=3", "line 3=1", "line 1=0",
                "LOG PLAYCOMPLETE " + Date(breakTime)};
    }
};

TEST_F(SplitsBreakTest, BreakPlayedToTheEndTellsTheMasterOnceEverySplitAgreesThenCuesTheNext) {
    PlayTen();
    EXPECT_EQ(Take(), QStringList({"line 3=0", "line 1=1"}));
    EXPECT_TRUE(splits_->LogRunning());
    EXPECT_TRUE(splits_->Split(1)->CorrectBreak());
    EXPECT_TRUE(splits_->Split(2)->CorrectBreak());
    // Split 3 does not carry the break, and it must not hold back the notices of the other two.
    EXPECT_FALSE(splits_->Split(3)->CorrectBreak());

    Run(9.5);  // split 2 (15 s) is near its end, split 1 (20 s) is not
    EXPECT_TRUE(splits_->Split(2)->NearEnd());
    EXPECT_EQ(Take(), QStringList());
    Run(1);
    // After 10.5 s split 1 has passed the mark of ten seconds left, and only now do all carrying
    // splits agree. The 9.9 is what split 1 had left when this was noticed.
    EXPECT_EQ(Take(), QStringList({"LOG PLAYENDING " + Date(kTen) + ",9.9"}));
    Run(5);  // split 2 has ended, split 1 still plays
    EXPECT_EQ(Take(), QStringList());
    EXPECT_TRUE(splits_->LogRunning());
    // 20.5 s in all, just past the 20 s of split 1, so the run can end.
    Run(5);
    EXPECT_EQ(Take(), Ended(kTen));

    EXPECT_FALSE(splits_->LogRunning());
    // The next break was cued by the end of the run, without a command.
    EXPECT_TRUE(Same(Current(), SDate{kToday, kEleven}));
    // Taken when split 1 completed, about 20 s into the run.
    EXPECT_EQ(splits_->LastLogFileCheck.Day, kToday);
    EXPECT_NEAR(splits_->LastLogFileCheck.Seconds, kTen + 20, 0.5);
}

TEST_F(SplitsBreakTest, DumpEndsTheRunAndCuesTheQueuedBreakInsteadOfTheNext) {
    PlayTen();
    Run(3);
    Take();
    // Queued while running: no split is touched.
    EXPECT_TRUE(splits_->BreakCueSD(SDate{kToday, kEleven}, false, false, 0, true));
    EXPECT_TRUE(Same(splits_->QueuedBreak(), SDate{kToday, kEleven}));
    EXPECT_TRUE(Same(Current(), SDate{kToday, kTen}));
    EXPECT_EQ(LogPlayer(1)->Status(), Player::StatusPlaying);

    // The queued break is taken up only after the run has ended, and the queue is then empty,
    // shown by day 0.
    EXPECT_TRUE(splits_->BreakDump(false, 0));
    EXPECT_EQ(Take(),
              QStringList({"LOG DUMPED " + Date(kTen), "line 2=3", "line 3=1", "line 1=0"}));
    EXPECT_FALSE(splits_->LogRunning());
    EXPECT_EQ(splits_->QueuedBreak().Day, 0);
    EXPECT_TRUE(Same(Current(), SDate{kToday, kEleven}));
    EXPECT_EQ(LogPlayer(1)->Status(), Player::StatusClosed);
    // Long enough for the dumped break to have reached its end, so a late notice from it would
    // show up here.
    Run(30);
    EXPECT_EQ(Take(), QStringList());
}

TEST_F(SplitsBreakTest, KillDumpsTheRunningBreakCuesTheNextAndDumpsTheGroups) {
    PlayTen();
    Run(3);
    Take();
    EXPECT_TRUE(splits_->KillAllOutput(0));
    const QStringList events = Take();
    ASSERT_GE(events.size(), 4);
    // Only these four have a fixed place; the dump of the groups may come anywhere among the other
    // events.
    EXPECT_EQ(events.mid(0, 4),
              QStringList({"LOG DUMPED " + Date(kTen), "line 2=3", "line 3=1", "line 1=0"}));
    EXPECT_TRUE(events.contains("CG DUMPED ALL"));
    EXPECT_FALSE(splits_->LogRunning());
    EXPECT_TRUE(Same(Current(), SDate{kToday, kEleven}));
    for (qint16 s = 1; s <= 3; ++s) EXPECT_NE(LogPlayer(s)->Status(), Player::StatusPlaying) << s;
}

// An item stopped on air by a dump or a kill went to air: it is reconciled as an item stopped
// before its extro, while the dump's notices stay as they are.
TEST_F(SplitsBreakTest, ABreakDumpedOrKilledOnAirReconcilesTheItemThatAired) {
    const struct {
        const char* name;
        double seconds;
        bool kill;
    } cases[] = {{"dump after 5 s", 5, false}, {"kill after 3 s", 3, true}};
    // Both moments lie before the end of either break, 15 s and 20 s, so each carrying split is
    // stopped with an item on air.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reconcile files are added to, so lines from the first case would be counted in the
        // second.
        for (qint16 s = 1; s <= 2; ++s) QFile::remove(splits_->Split(s)->GetDestLogFileName(kToday, true));
        splits_->Settings()->GenerateLogFiles = true;
        splits_->Settings()->LogFilesRecInDestDirectory = 1;
        PlayTen();
        Run(c.seconds);
        Take();
        EXPECT_TRUE(c.kill ? splits_->KillAllOutput(0) : splits_->BreakDump(true, 0));
        EXPECT_EQ(Take().mid(0, 4),
                  QStringList({"LOG DUMPED " + Date(kTen), "line 2=3", "line 3=1", "line 1=0"}));
        // Each split reconciles its own item in its own file, and split 3, which had nothing on
        // air, gets no entry.
        EXPECT_EQ(ReconciledCarts(*splits_->Split(1)), QStringList({"201"}));
        EXPECT_EQ(ReconciledCarts(*splits_->Split(2)), QStringList({"202"}));
        EXPECT_TRUE(ReconciledCarts(*splits_->Split(3)).isEmpty());
        // The next break's cue plays nothing and reconciles nothing.
        Run(30);
        EXPECT_EQ(ReconciledCarts(*splits_->Split(1)), QStringList({"201"}));
        splits_->BreakDump(false, 0);
    }
}

TEST_F(SplitsBreakTest, ABreakNoSplitCarriesEndsAtOnceWithOneNearEndNotice) {
    // 37800 s is 10:30, a time that none of the splits has in its log.
    const float halfPast = 37800;
    EXPECT_TRUE(splits_->BreakPlay(SDate{kToday, halfPast}, 0));
    // All of this happens inside the play command, as no time has been run: start, near end with 0
    // s left, and end.
    EXPECT_EQ(Take(),
              QStringList({"line 3=0", "line 1=1", "LOG PLAYENDING " + Date(halfPast) + ",0"}) +
                  Ended(halfPast));
    EXPECT_FALSE(splits_->LogRunning());
    EXPECT_FALSE(splits_->CorrectBreak());
    EXPECT_TRUE(Same(Current(), SDate{kToday, kEleven}));
}

TEST_F(SplitsBreakTest, PlayWhilePlayingDumpsTheRunningBreakFirst) {
    PlayTen();
    Run(3);
    Take();
    EXPECT_TRUE(splits_->BreakPlay(SDate{kToday, kEleven}, 0));
    // The old run is closed completely, lines included, before the lines are switched for the new
    // one.
    EXPECT_EQ(Take(), QStringList({"LOG DUMPED " + Date(kTen), "line 2=3", "line 3=1", "line 1=0",
                                   "line 3=0", "line 1=1"}));
    EXPECT_TRUE(splits_->LogRunning());
    // All three splits carry the 11:00 break, unlike the one at 10:00.
    for (qint16 s = 1; s <= 3; ++s) EXPECT_EQ(LogPlayer(s)->Status(), Player::StatusPlaying) << s;
    // The break is over within these 10.5 s, so the near-end notice and the end arrive together.
    Run(10.5);
    EXPECT_EQ(Take(), QStringList({"LOG PLAYENDING " + Date(kEleven) + ",9.9"}) + Ended(kEleven));
}

TEST_F(SplitsBreakTest, AnXmlMasterReadsTheLogPlayerStatus) {
    link_.usesXML = true;
    PlayTen();
    Run(20);
    // The text notices give way to LOG STATUSXML, which names neither break nor time, while the
    // lines are switched in the same order as for a text master.
    EXPECT_EQ(Take(), QStringList({"LOG STATUSXML", "line 3=0", "line 1=1", "LOG STATUSXML",
                                   "LOG STATUSXML", "LOG STATUSXML", "line 2=3", "line 3=1",
                                   "line 1=0", "LOG STATUSXML", "LOG STATUSXML"}));
}

TEST_F(SplitsBreakTest, CommandsRefuseBadInputAndTheSwitchedOffLog) {
    // Day 0 is no date, so the cue is refused although the log is on and the time is valid.
    EXPECT_FALSE(splits_->BreakCueSD(SDate{0, kTen}, false, false, 0, false));
    splits_->SetLogFeatureEnabled(false);
    EXPECT_FALSE(splits_->BreakPlay(SDate{kToday, kTen}, 0));
    EXPECT_FALSE(splits_->BreakDump(true, 0));
    EXPECT_FALSE(splits_->BreakCueNext());
    // A refused command must leave no trace: no notice and no switched line.
    EXPECT_EQ(Take(), QStringList());
    EXPECT_FALSE(splits_->LogRunning());

    // Has a profile folder but has loaded no splits. It must refuse to play or kill and report a
    // closed log player.
    cSplits unloaded;
    unloaded.SetProfileFolder(ProfileDataFolder);
    EXPECT_FALSE(unloaded.BreakPlay(SDate{kToday, kTen}, 0));
    EXPECT_FALSE(unloaded.KillAllOutput(0));
    EXPECT_EQ(unloaded.LogStatus(), Player::StatusClosed);
}

}  // namespace
