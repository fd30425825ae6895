/*
 * Sends the splits' end-of-audio notices to the station by hand, with no audio running, and checks
 * when the station passes them on to the master. For each split and player there is an active
 * group number and three moments: near end, extro reached, audio completed. A moment is reported
 * once it holds on all splits, and splits without a group must not hold it up. Tests set up this
 * state, drain the events with Take and then send notices in playing order.
 */
#include "testsupport/cSplitsFixture.h"

namespace {

class SplitsNotificationTest : public SplitsFixture {
protected:
    static constexpr qint16 kPlayer = 2;
    static constexpr qint16 kGroup = 12;

    // Group 12 active in cart-group player 2 of splits 1 and 3, as a group play leaves it; the
    // group-active line is on.
    void GroupActiveOnSplitsOneAndThree() {
        // Clearing also sets the active group back to 0, so it has to come before SetCGActive.
        for (qint16 s = 1; s <= 3; ++s) splits_->ClearGroupNotifications(s, kPlayer);
        splits_->Split(1)->SetCGActive(kPlayer, kGroup);
        splits_->Split(3)->SetCGActive(kPlayer, kGroup);
        // Split 2 plays nothing, so counts as done at once.
        splits_->NotifyCartGroupNearEnd(2, kPlayer, 0);
        splits_->NotifyCartGroupReachedExtro(2, kPlayer);
        splits_->NotifyCartGroupAudioCompleted(2, kPlayer);
        Take();
    }
    // The three moments in playing order, with 0.1 s left. A near end that was already given is
    // ignored, so Ends may follow one.
    void Ends(qint16 split) {
        splits_->NotifyCartGroupNearEnd(split, kPlayer, 0.1f);
        splits_->NotifyCartGroupReachedExtro(split, kPlayer);
        splits_->NotifyCartGroupAudioCompleted(split, kPlayer);
    }
};

TEST_F(SplitsNotificationTest, AGroupOnTwoSplitsIsReportedWhenBothAgree) {
    GroupActiveOnSplitsOneAndThree();
    splits_->NotifyCartGroupNearEnd(1, kPlayer, 9.5f);
    EXPECT_EQ(Take(), QStringList());
    // The message carries the figure of the split that completes the set: 8, not the 9.5 given
    // earlier.
    splits_->NotifyCartGroupNearEnd(3, kPlayer, 8);
    EXPECT_EQ(Take(), QStringList({"CG PLAYENDING 12,8"}));
    splits_->NotifyCartGroupNearEnd(3, kPlayer, 0.1f);  // a repeat is ignored
    Ends(1);
    EXPECT_EQ(Take(), QStringList());
    Ends(3);
    EXPECT_EQ(Take(), QStringList({"CG PLAYED 12", "line 4=0", "line 3=1", "line 1=0",
                                   "CG PLAYCOMPLETE 12"}));
    EXPECT_EQ(splits_->CGActive(kPlayer), kGroup);
    EXPECT_TRUE(splits_->CGAudioCompleted(kPlayer));
}

TEST_F(SplitsNotificationTest, AfterOneSplitDumpsTheOtherDecidesAlone) {
    GroupActiveOnSplitsOneAndThree();
    splits_->ClearGroupNotifications(3, kPlayer);
    EXPECT_EQ(splits_->Split(3)->CGActive(kPlayer), 0);
    Ends(1);
    EXPECT_EQ(Take(), QStringList({"CG PLAYENDING 12,0.1", "CG PLAYED 12", "line 4=0", "line 3=1",
                                   "line 1=0", "CG PLAYCOMPLETE 12"}));
}

TEST_F(SplitsNotificationTest, AGroupPlayingNowhereIsNeverReported) {
    for (qint16 s = 1; s <= 3; ++s) {
        splits_->ClearGroupNotifications(s, kPlayer);
        Ends(s);
    }
    EXPECT_EQ(Take(), QStringList());
}

TEST_F(SplitsNotificationTest, BadSplitOrPlayerNumbersChangeNothing) {
    GroupActiveOnSplitsOneAndThree();
    const struct {
        qint16 split;
        // Splits run from 1 to 3 and players from 1 to 4; each pair has one number just outside.
        qint16 player;
    } cases[] = {{1, 0}, {1, 5}, {0, kPlayer}, {4, kPlayer}};
    for (const auto& c : cases) {
        splits_->NotifyCartGroupNearEnd(c.split, c.player, 0);
        splits_->NotifyCartGroupReachedExtro(c.split, c.player);
        splits_->NotifyCartGroupAudioCompleted(c.split, c.player);
    }
    for (qint16 split : {0, 4}) {
        splits_->NotifyBreakNearEnd(split, 0);
        splits_->NotifyBreakReachedExtro(split);
        splits_->NotifyBreakAudioCompleted(split);
    }
    EXPECT_EQ(Take(), QStringList());
    EXPECT_FALSE(splits_->Split(1)->CGNearEnd(kPlayer));
    EXPECT_EQ(splits_->CGActive(0), 0);
    EXPECT_EQ(splits_->CGStatus(5), 0);
    // The group was only marked active and no cart was cued, so the player itself is closed.
    EXPECT_EQ(splits_->CGStatus(kPlayer), Player::StatusClosed);
}

TEST_F(SplitsNotificationTest, AGroupNearEndWaitsForAnotherGroupInTheSamePlayer) {
    GroupActiveOnSplitsOneAndThree();
    splits_->ClearGroupNotifications(2, kPlayer);
    // Split 2 counted as done after the set-up; clearing and a new group make it wait again. The
    // last notice names its own group and figure, 30 and 4.
    splits_->Split(2)->SetCGActive(kPlayer, 30);
    splits_->NotifyCartGroupNearEnd(1, kPlayer, 5);
    splits_->NotifyCartGroupNearEnd(3, kPlayer, 5);
    EXPECT_EQ(Take(), QStringList());
    splits_->NotifyCartGroupNearEnd(2, kPlayer, 4);
    EXPECT_EQ(Take(), QStringList({"CG PLAYENDING 30,4"}));
}

TEST_F(SplitsNotificationTest, AnXmlMasterReadsTheCartGroupPlayerStatus) {
    link_.usesXML = true;
    GroupActiveOnSplitsOneAndThree();
    splits_->ClearGroupNotifications(3, kPlayer);
    Ends(1);
    // The number is the player, 2, not the group. Each text message is replaced by a status
    // message while the line changes stay the same.
    EXPECT_EQ(Take(), QStringList({"CG STATUSXML 2", "CG STATUSXML 2", "line 4=0", "line 3=1",
                                   "line 1=0", "CG STATUSXML 2"}));
}

TEST_F(SplitsNotificationTest, BreaksEditedIsAlwaysTheTextLine) {
    for (bool xml : {false, true}) {
        link_.usesXML = xml;
        EXPECT_TRUE(splits_->NotifyMasterBreaksChanged(2));
        EXPECT_EQ(Take(), QStringList({"LOG EDITED"})) << xml;
    }
}

}  // namespace
