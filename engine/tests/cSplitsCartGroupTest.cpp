/*
 * Plays, cues and dumps cart groups on a three-split station and checks both the state each split
 * keeps per player and the ordered list of line changes and messages to the master. SetUp hands
 * out the carts; a test then issues a command through splits_, moves the clock with Run and drains
 * the recorded events with Take. Events left undrained would show up in the next comparison, so
 * tests also call Take to discard the part they do not look at.
 */
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "testsupport/cSplitsFixture.h"

namespace {

// Group 12 (the group of the group-active line 4) has cart 201 (20 s) on split 1 and cart 202
// (15 s) on split 2; split 3 has no cart for it.
class SplitsCartGroupTest : public SplitsFixture {
protected:
    static constexpr qint16 kGroup = 12;

    void SetUp() override {
        // Carts writes through splits_, so the base fixture has to be set up first.
        SplitsFixture::SetUp();
        Carts(1, kGroup, {"201"});
        Carts(2, kGroup, {"202"});
        // Groups 1 to 4 have a cart on all three splits, so a refusal to cue one of them comes
        // from the players and not from a lack of carts.
        for (qint16 group = 1; group <= 4; ++group)
            for (qint16 split = 1; split <= 3; ++split) Carts(split, group, {"203"});
    }
    void Carts(qint16 split, qint16 group, const QStringList& carts) {
        // The list is replaced, not extended: an empty list takes the group off this split.
        splits_->Split(split)->CartGroupSplit(group)->HDReferences = carts;
    }
    cSplit& S(qint16 split) const { return *splits_->Split(split); }
    // The clock run until something happens, and what happened.
    QStringList RunUntilEvent(int maxSeconds) {
        // An event already waiting ends the loop before the clock moves. With 30 seconds the loop
        // makes up to 300 steps of 0.1 s, then an empty list is returned.
        for (int i = 0; i < maxSeconds * 10 && events_.isEmpty(); ++i) Run(0.1);
        return Take();
    }
};

TEST_F(SplitsCartGroupTest, PlayedGroupRunsToItsEndOnTheSplitsThatHaveIt) {
    ASSERT_TRUE(splits_->CartGroupPlay(kGroup, 0));
    EXPECT_EQ(Take(), QStringList({"line 4=1", "line 1=1"}));
    for (qint16 split : {1, 2}) {
        EXPECT_EQ(S(split).CGActive(1), kGroup) << split;
        EXPECT_EQ(S(split).IsCartGroupPlayerActive(1), kGroup) << split;
    }
    // Split 3 takes no part and holds nobody up.
    EXPECT_EQ(S(3).CGActive(1), 0);
    EXPECT_TRUE(S(3).CGNearEnd(1));
    EXPECT_TRUE(S(3).CGReachedExtro(1));
    EXPECT_TRUE(S(3).CGAudioCompleted(1));

    // Split 2's 15 s cart nears its end first, but the message waits for split 1; 9.9 is what
    // remains of the 20 s there.
    EXPECT_EQ(RunUntilEvent(30), QStringList({"CG PLAYENDING 12,9.9"}));
    EXPECT_EQ(RunUntilEvent(30), QStringList({"CG PLAYED 12", "line 4=0", "line 3=1", "line 1=0",
                                              "CG PLAYCOMPLETE 12"}));
    EXPECT_EQ(splits_->GetCartGroupInPlayer(1), 0);
}

TEST_F(SplitsCartGroupTest, MutedGroupDumpedBringsTheSourceLineBack) {
    splits_->CartGroups()->CartGroup(kGroup)->Mute = 1;
    ASSERT_TRUE(splits_->CartGroupPlay(kGroup, 0));
    EXPECT_EQ(Take(), QStringList({"line 4=1", "line 1=1", "line 3=0"}));
    Run(2);
    EXPECT_EQ(Take(), QStringList());

    ASSERT_TRUE(splits_->CartGroupDump(kGroup, 0));
    EXPECT_EQ(Take(), QStringList({"line 4=0", "line 3=1", "line 1=0", "CG DUMPED 12"}));
    for (qint16 split = 1; split <= 3; ++split) {
        EXPECT_EQ(S(split).IsCartGroupPlayerInUse(1), 0) << split;
        EXPECT_EQ(S(split).CGActive(1), 0) << split;
    }
    // The dumped group never reports its end.
    EXPECT_EQ(RunUntilEvent(30), QStringList());
}

TEST_F(SplitsCartGroupTest, ReleasingTheSplitsWhileAGroupPlaysEndsTheirAudioFirst) {
    ASSERT_TRUE(splits_->CartGroupPlay(kGroup, 0));
    Run(2);
    Take();
    // The players' closing notices look at every split; none may be gone yet.
    splits_.reset();
    // Nothing is compared: the test passes when the destruction above runs through.
    SUCCEED();
}

TEST_F(SplitsCartGroupTest, PlayThatCuesNowhereChangesNothing) {
    for (qint16 split = 1; split <= 3; ++split) Carts(split, kGroup, {});
    splits_->CartGroups()->CartGroup(kGroup)->Mute = 1;
    EXPECT_FALSE(splits_->CartGroupPlay(kGroup, 0));
    EXPECT_FALSE(splits_->CartGroupCue(kGroup, 0));
    EXPECT_EQ(Take(), QStringList());
    EXPECT_EQ(RunUntilEvent(30), QStringList());
    EXPECT_EQ(splits_->GetAvailableCartGroupPlayer(), 1);
}

TEST_F(SplitsCartGroupTest, OnePlayerServesEverySplit) {
    // Cued in player 3 of split 2 only: player 3 everywhere, although player 1 is free.
    ASSERT_EQ(S(2).CartGroupCue(kGroup, 3), 3);
    // One split is enough for the station to find the group, and the play below then uses that
    // player on split 1 too.
    EXPECT_EQ(splits_->IsGroupCuedInPlayer(kGroup), 3);
    ASSERT_TRUE(splits_->CartGroupPlay(kGroup, 0));
    EXPECT_EQ(S(1).IsCartGroupPlayerActive(3), kGroup);
    EXPECT_EQ(S(2).IsCartGroupPlayerActive(3), kGroup);
    EXPECT_EQ(splits_->GetCartGroupInPlayer(3), kGroup);
    EXPECT_EQ(splits_->GetAvailableCartGroupPlayer(), 1);

    // A player busy on any one split is ruled out; one closed everywhere is free.
    ASSERT_EQ(S(1).CartGroupCue(1, 1), 1);
    ASSERT_EQ(S(3).CartGroupCue(2, 2), 2);
    // Player 1 is busy on split 1, player 2 on split 3 and player 3 plays group 12, which leaves
    // player 4.
    EXPECT_EQ(splits_->GetAvailableCartGroupPlayer(), 4);
    ASSERT_TRUE(splits_->CartGroupCue(4, 0));
    EXPECT_EQ(splits_->IsGroupCuedInPlayer(4), 4);
    Take();
    // Players 1 to 4 are all taken now.
    EXPECT_FALSE(splits_->CartGroupPlay(3, 0));
    EXPECT_FALSE(splits_->CartGroupCue(3, 0));
    EXPECT_EQ(Take(), QStringList());
}

TEST_F(SplitsCartGroupTest, DumpsSettleTheLinesAndTellTheMaster) {
    const struct {
        const char* name;
        bool xml;
        std::function<bool(cSplits&)> dump;
        QStringList events;
        qint32 statusOfPlayer1;  // the playing group
        qint32 statusOfPlayer2;  // a cued group
    } cases[] = {
        {"a group that nowhere plays",
         false,
         [](cSplits& s) { return s.CartGroupDump(7, 0); },
         {"line 3=1", "CG DUMPED 7"},
         Player::StatusPlaying,
         Player::StatusCued},
        {"all cued groups",
         false,
         [](cSplits& s) { return s.CartGroupDumpAllCued(0); },
         {"line 3=1", "CG DUMPED ALLCUED"},
         Player::StatusPlaying,
         Player::StatusClosed},
        {"all groups",
         false,
         [](cSplits& s) { return s.CartGroupDumpAll(0); },
         {"line 4=0", "line 3=1", "line 1=0", "CG DUMPED ALL"},
         Player::StatusClosed,
         Player::StatusClosed},
        {"all groups, master reading XML",
         true,
         [](cSplits& s) { return s.CartGroupDumpAll(0); },
         {"line 4=0", "line 3=1", "line 1=0", "CG STATUSXML 0"},
         Player::StatusClosed,
         Player::StatusClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link_.usesXML = c.xml;
        ASSERT_TRUE(splits_->CartGroupPlay(kGroup, 0));
        ASSERT_TRUE(splits_->CartGroupCue(1, 0));
        Take();
        EXPECT_TRUE(c.dump(*splits_));
        EXPECT_EQ(Take(), c.events);
        // Split 1 is read because it has carts for both group 12 and group 1.
        EXPECT_EQ(S(1).CGStatus(1), c.statusOfPlayer1);
        EXPECT_EQ(S(1).CGStatus(2), c.statusOfPlayer2);
        // Closes both players, so that the next case gets players 1 and 2 again.
        ASSERT_TRUE(splits_->CartGroupDumpAll(0));
        Take();
    }
}

TEST_F(SplitsCartGroupTest, RefusedCommandsChangeNothing) {
    const std::function<bool(cSplits&, qint16)> commands[] = {
        [](cSplits& s, qint16 g) { return s.CartGroupPlay(g, 0); },
        [](cSplits& s, qint16 g) { return s.CartGroupCue(g, 0); },
        [](cSplits& s, qint16 g) { return s.CartGroupDump(g, 0); },
    };
    cSplits unloaded;
    unloaded.SetProfileFolder(ProfileDataFolder);
    SetSplitsHost(splits_.get());
    for (const auto& command : commands) {
        EXPECT_FALSE(command(unloaded, kGroup));
        for (qint16 group : {0, 401}) EXPECT_FALSE(command(*splits_, group)) << group;
        splits_->SetCartGroupFeatureEnabled(false);
        EXPECT_FALSE(command(*splits_, kGroup));
        // Switched back on so that the next command's group numbers are refused for their value
        // and not for the switch.
        splits_->SetCartGroupFeatureEnabled(true);
    }
    EXPECT_FALSE(unloaded.CartGroupDumpAll(0));
    EXPECT_FALSE(unloaded.CartGroupDumpAllCued(0));
    splits_->SetCartGroupFeatureEnabled(false);
    EXPECT_FALSE(splits_->CartGroupDumpAll(0));
    EXPECT_FALSE(splits_->CartGroupDumpAllCued(0));
    EXPECT_EQ(Take(), QStringList());
    EXPECT_EQ(splits_->GetCartGroupInPlayer(1), 0);
}

}  // namespace
