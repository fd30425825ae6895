/*
 * Drives cart-group cueing, playing, dumping and querying on a split that has engine players, and
 * checks what each call leaves in those players. SetUp fills the store, reads the settings and
 * only then gives groups 1 to 5 their carts, because the group states have to be loaded before a
 * list can be put in them. The tests then pass a group and a player, where player 0 leaves the
 * choice to the split, and look at the result, the player's status and tag, and the debug log.
 * Time stands still unless a test runs the clock.
 */
#include <array>
#include <map>
#include <utility>

#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "testsupport/cSplitFixture.h"

namespace {

// A split with real players on the clock-paced null output.
class GroupSplit : public TestSplit {
public:
    // Names the cSplit version outright, so the one TestSplit supplies is bypassed; SetUp relies
    // on this when it asserts that Players() is not null.
    bool InitialiseAudio() override { return cSplit::InitialiseAudio(); }
};

class SplitCartGroupPlayTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        AddCart("200", "Thirty", 30);
        AddCart("201", "Twenty Five", 25);
        AddCart("300", "Silent", 0);
        HDItem tail;  // reaches its extro at 5 s, ends at 10 s
        tail.SetAudioLength(1, 10);
        tail.SetExtro(1, 5);
        ASSERT_TRUE(store_->SaveItem("400", tail, HDItem::PartAll));
        // The extro is left unset, which the stretch test uses as an extro at 0 s.
        HDItem noExtro;
        noExtro.SetAudioLength(1, 30);
        ASSERT_TRUE(store_->SaveItem("401", noExtro, HDItem::PartAll));

        settings_.TimeStretchCartGroups = true;
        settings_.TimeStretchMaxPercentage = 10;
        // The host is handed addresses of fixture members, so a test can change a setting or a
        // definition later and the split sees it without reading its settings again.
        host_.settings = &settings_;
        host_.cartGroups = &definitions_;
        ASSERT_TRUE(definitions_.ReadCartGroupInfo());
        ASSERT_TRUE(split_.ReadSettings("Profile1", 1));
        ASSERT_NE(split_.Players(), nullptr);
        // Five groups for four players: groups 2 to 5 can fill every player while group 1 still
        // has carts to ask for.
        for (qint16 g = 1; g <= 5; ++g) Carts(g, {"101", "102"});
    }
    void TearDown() override {
        split_.TerminateAudio();
        SplitFixture::TearDown();
    }

    // Replaces the list in the live group state and leaves LastItemPlayed as it was, so a test
    // that swaps lists midway also keeps the old position.
    void Carts(qint16 group, const QStringList& carts) {
        split_.CartGroupSplit(group)->HDReferences = carts;
    }
    // Cart-group player k is the engine's player k + 1, so players 1 to 4 are engine players 2 to
    // 5. Event numbers from the engine need the reverse step, n - 1.
    Player* EnginePlayer(qint16 k) const { return split_.Players()->Item(k + 1); }
    std::array<qint32, 4> Statuses() const {
        return {split_.CGStatus(1), split_.CGStatus(2), split_.CGStatus(3), split_.CGStatus(4)};
    }
    // Moves time in steps of 100 ms, so 6 seconds make 60 ticks. The clock advances before each
    // tick so that the players see the new time, and a fraction below a tenth of a second is
    // dropped.
    void RunClock(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
            Clock::Advance(100);
            split_.Players()->Tick();
        }
    }

    // split_ is declared last and so destroyed first, while the settings and definitions that the
    // host points to still exist.
    cSettings settings_;
    cCartGroups definitions_;
    GroupSplit split_;
};

constexpr qint32 C = Player::StatusClosed;
constexpr qint32 Q = Player::StatusCued;
constexpr qint32 P = Player::StatusPlaying;

// With player 0 the split first looks for a player that already holds the group's cue, then for
// the lowest closed one: group 1 cued in player 3 is answered with 3 although player 1 is closed.
// A player given by number is used even when another group occupies it, and 0 comes back when
// there is nothing to use.
TEST_F(SplitCartGroupPlayTest, CueAndPlayChooseTheirPlayer) {
    const struct {
        const char* name;
        std::vector<std::pair<qint16, qint16>> cued;  // group, player
        bool play;
        qint16 group;
        qint16 player;
        qint16 result;
        std::array<qint32, 4> statuses;
    } cases[] = {
        {"cue with 0 takes the first closed player", {}, false, 1, 0, 1, {Q, C, C, C}},
        {"cue with 0 passes busy players", {{2, 1}}, false, 1, 0, 2, {Q, Q, C, C}},
        {"cue with 0 cues the group again in its player", {{1, 3}}, false, 1, 0, 3, {C, C, Q, C}},
        {"cue into a given busy player", {{2, 1}}, false, 1, 1, 1, {Q, C, C, C}},
        {"play with 0 plays the cued cart in its player", {{1, 3}}, true, 1, 0, 3, {C, C, P, C}},
        {"play in the cued player", {{1, 3}}, true, 1, 3, 3, {C, C, P, C}},
        {"play in another player leaves the cue", {{1, 3}}, true, 1, 2, 2, {C, P, Q, C}},
        {"play with 0 takes the first closed player", {{2, 1}}, true, 1, 0, 2, {Q, P, C, C}},
        {"no closed player: play", {{2, 1}, {3, 2}, {4, 3}, {5, 4}}, true, 1, 0, 0, {Q, Q, Q, Q}},
        {"no closed player: cue", {{2, 1}, {3, 2}, {4, 3}, {5, 4}}, false, 1, 0, 0, {Q, Q, Q, Q}},
        {"player 5 is no cart-group player", {}, true, 1, 5, 0, {C, C, C, C}},
        {"group 0", {}, true, 0, 0, 0, {C, C, C, C}},
        {"group 401", {}, false, 401, 0, 0, {C, C, C, C}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closes what the previous row left behind. It returns true in the first row too, where no
        // player holds a cart.
        ASSERT_TRUE(split_.CartGroupDumpAll());
        for (const auto& [group, player] : c.cued)
            ASSERT_EQ(split_.CartGroupCue(group, player), player);

        const qint16 result = c.play ? split_.CartGroupPlay(c.group, c.player)
                                     : split_.CartGroupCue(c.group, c.player);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Statuses(), c.statuses);
        // A result of 0 names no player, and EnginePlayer(0) would be engine player 1, which is
        // outside the cart-group players.
        if (result != 0) {
            EXPECT_EQ(EnginePlayer(result)->Tag(), QStringLiteral("GRP:%1").arg(c.group));
        }
    }
}

TEST_F(SplitCartGroupPlayTest, TheCuedCartPlaysAsCuedAndRecordsItsPosition) {
    // The ratio is worked out at the cue, so the definition has to be set before it: 33 / 30 =
    // 1.1, exactly at the 10 percent limit.
    definitions_.CartGroup(1)->RequiredLength = 33;
    Carts(1, {"200", "101"});
    ASSERT_EQ(split_.CartGroupCue(1, 3), 3);
    EXPECT_FLOAT_EQ(EnginePlayer(3)->TimeStretchRatio(), 1.1f);

    // Neither the store nor the definition is consulted again.
    ASSERT_TRUE(store_->DeleteItem("200", 0));
    definitions_.CartGroup(1)->RequiredLength = 0;
    ASSERT_EQ(split_.CartGroupPlay(1, 0), 3);
    EXPECT_EQ(EnginePlayer(3)->CurrentReference(), "200");
    EXPECT_FLOAT_EQ(EnginePlayer(3)->TimeStretchRatio(), 1.1f);
    // Positions count from 1, so cart "200" at the head of the list is recorded as 1.
    EXPECT_EQ(split_.CartGroupSplit(1)->LastItemPlayed, 1);

    // The next play goes on with the second cart, a cue records nothing.
    ASSERT_EQ(split_.CartGroupCue(1, 0), 1);
    EXPECT_EQ(EnginePlayer(1)->CurrentReference(), "101");
    // The position stays at 1 although the second cart is now waiting in a player; it moves when a
    // cart is played.
    EXPECT_EQ(split_.CartGroupSplit(1)->LastItemPlayed, 1);
}

TEST_F(SplitCartGroupPlayTest, EmptyGroupsAndCartsPlayNothing) {
    const struct {
        const char* name;
        QStringList carts;
        // All three failures return 0, so the log text is what tells them apart. The texts differ
        // from each other, which is why the log need not be emptied between rows.
        const char* cueExit;
    } cases[] = {
        {"a group without carts", {}, "(1) Exit: Invalid NextToCue"},
        {"a cart missing from the store", {"999"}, "(1) Exit: Could not retrieve HDItem"},
        {"a cart without audio", {"300"}, "(1) Exit: HDItem is Empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Carts(7, c.carts);
        EXPECT_EQ(split_.CartGroupPlay(7, 0), 0);
        EXPECT_EQ(split_.CartGroupCue(7, 0), 0);
        EXPECT_EQ(split_.CartGroupPlay(7, 2), 0);
        EXPECT_EQ(split_.GetCartGroupLength(7), 0.0f);
        EXPECT_EQ(Statuses(), (std::array<qint32, 4>{C, C, C, C}));
        // A play that fails must not move the position, or the group would skip a cart later.
        EXPECT_EQ(split_.CartGroupSplit(7)->LastItemPlayed, 0);
        EXPECT_TRUE(DebugText().contains(c.cueExit));
    }
}

// The ratio is the required length over the cart's extro, held within 1 plus or minus the
// percentage: 33 / 25 = 1.32 becomes 1.1, and 20 / 30 = 0.67 becomes 0.9. With a limit of 0 both
// bounds meet at 1.0 and the ratio still counts as capped, whereas a required length of 0 gives
// 1.0 with no capping.
TEST_F(SplitCartGroupPlayTest, AGroupsCartIsStretchedToItsRequiredLengthWithinTheLimit) {
    const struct {
        const char* name;
        bool stretchGroups;
        float required;
        const char* cart;  // its extro
        qint16 percent;
        float ratio;
        bool capped;
    } cases[] = {
        {"33 s from 30 s", true, 33, "200", 10, 1.1f, false},
        {"33 s from 25 s is capped", true, 33, "201", 10, 1.1f, true},
        {"just above the limit is capped", true, 33.1f, "200", 10, 1.1f, true},
        {"27 s from 30 s is at the lower limit", true, 27, "200", 10, 0.9f, false},
        {"20 s from 30 s is capped", true, 20, "200", 10, 0.9f, true},
        {"an extro at 0 s gives 3000 before the cap", true, 30, "401", 10, 1.1f, true},
        {"no limit allowed", true, 33, "200", 0, 1.0f, true},
        {"no required length", true, 0, "200", 10, 1.0f, false},
        {"groups not stretched", false, 33, "200", 10, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows look for the same text, so a "capped" line left by an earlier row would spoil a
        // row that expects none.
        hvGeneral::ResetDebugLogState();
        QDir(Root() + "/logs").removeRecursively();
        settings_.TimeStretchCartGroups = c.stretchGroups;
        settings_.TimeStretchMaxPercentage = c.percent;
        definitions_.CartGroup(8)->RequiredLength = c.required;
        Carts(8, {c.cart});
        ASSERT_TRUE(split_.CartGroupDumpAll());

        ASSERT_EQ(split_.CartGroupCue(8, 2), 2);
        EXPECT_FLOAT_EQ(EnginePlayer(2)->TimeStretchRatio(), c.ratio);
        // The item in the player has to carry the same factor as the player itself.
        EXPECT_FLOAT_EQ(EnginePlayer(2)->CurrentItem()->PlayFactor(), c.ratio);
        EXPECT_EQ(DebugText().contains("TimeStretchRatio capped to"), c.capped);
        // Just the row with the extro at 0 s requires 30 s; it must log a finite ratio instead of
        // dividing by zero.
        if (c.required == 30) {
            EXPECT_TRUE(DebugText().contains("(1) TimeStretchRatio 3000"));
        }
    }
}

TEST_F(SplitCartGroupPlayTest, ADumpClosesEveryPlayerOfTheGroupWithItsCloseMarkedDumped) {
    ASSERT_EQ(split_.CartGroupCue(1, 2), 2);
    ASSERT_EQ(split_.CartGroupPlay(1, 3), 3);
    ASSERT_EQ(split_.CartGroupPlay(2, 1), 1);
    // Marks all three players alike, so that flags cleared by the dump can be told from those of
    // player 1, which belongs to group 2.
    for (const qint16 k : {1, 2, 3}) {
        split_.SetCGActive(k, 9);
        split_.SetCGNearEnd(k, true);
        split_.SetCGReachedExtro(k, true);
        split_.SetCGAudioCompleted(k, true);
    }
    std::map<int, bool> dumpedAtClose;  // engine player: CGDumped while it raised "closed"
    // The dumped flag is already clear again when CartGroupDump returns, so it has to be sampled
    // from inside the event. The lambda refers to the local map and is never disconnected, so no
    // player may still be open when the body ends.
    QObject::connect(
        split_.Players(), &Players::PlayerEvent,
        [&](qint16 n, qint32 code, const QString&, float, float, const QString&, const QString&) {
            if (code == Player::EventClosed) dumpedAtClose[n] = split_.CGDumped(n - 1);
        });

    EXPECT_TRUE(split_.CartGroupDump(1));
    // Engine players 3 and 4 are cart-group players 2 and 3, one cued and one playing; the dump
    // closes both.
    EXPECT_EQ(dumpedAtClose, (std::map<int, bool>{{3, true}, {4, true}}));
    EXPECT_EQ(Statuses(), (std::array<qint32, 4>{P, C, C, C}));
    for (const qint16 k : {2, 3}) {
        EXPECT_FALSE(split_.CGDumped(k));
        EXPECT_EQ(split_.CGActive(k), 0);
        EXPECT_FALSE(split_.CGNearEnd(k));
        EXPECT_FALSE(split_.CGReachedExtro(k));
        EXPECT_FALSE(split_.CGAudioCompleted(k));
    }
    EXPECT_EQ(split_.CGActive(1), 9);  // another group's player is left alone
    EXPECT_TRUE(DebugText().contains("ClearGroupNotifications 1, 2"));

    // False means that no player was holding the group, and group 0 is not taken as "all groups"
    // here.
    EXPECT_FALSE(split_.CartGroupDump(7));
    EXPECT_FALSE(split_.CartGroupDump(0));

    ASSERT_EQ(split_.CartGroupCue(3, 2), 2);
    // Closes the cued player 2 and leaves player 1 playing.
    EXPECT_TRUE(split_.CartGroupDumpAllCued());
    EXPECT_EQ(Statuses(), (std::array<qint32, 4>{P, C, C, C}));
    EXPECT_TRUE(split_.CartGroupDumpAll());
    EXPECT_EQ(Statuses(), (std::array<qint32, 4>{C, C, C, C}));

    // Without players the calls must answer false or 0. TearDown terminates the audio once more,
    // so a second call has to be harmless.
    split_.TerminateAudio();
    EXPECT_FALSE(split_.CartGroupDumpAll());
    EXPECT_FALSE(split_.CartGroupDumpAllCued());
    EXPECT_EQ(split_.IsCartGroupCued(1), 0);
    EXPECT_EQ(split_.CartGroupPlay(1, 0), 0);
}

TEST_F(SplitCartGroupPlayTest, PlayersAreFoundByTheirGroupTag) {
    Carts(1, {"400"});
    ASSERT_EQ(split_.CartGroupPlay(1, 1), 1);
    ASSERT_EQ(split_.CartGroupCue(2, 2), 2);
    ASSERT_EQ(split_.CartGroupPlay(3, 3), 3);
    EnginePlayer(3)->SetTag("grp:3");

    EXPECT_EQ(split_.IsCartGroupActiveInPlayer(1), 1);
    EXPECT_EQ(split_.IsCartGroupActiveInPlayer(2), 0);  // cued, not playing
    EXPECT_EQ(split_.IsCartGroupActiveInPlayer(3), 3);  // compared in upper case
    // Group 0 matches whichever group is playing; players 1 and 3 both are, and the lower one is
    // returned.
    EXPECT_EQ(split_.IsCartGroupActiveInPlayer(0), 1);
    EXPECT_EQ(split_.IsCartGroupCued(2), 2);
    EXPECT_EQ(split_.GetAvailableCartGroupPlayer(), 4);
    const std::array<qint16, 4> inUse = {
        split_.IsCartGroupPlayerInUse(1), split_.IsCartGroupPlayerInUse(2),
        split_.IsCartGroupPlayerInUse(3), split_.IsCartGroupPlayerInUse(4)};
    EXPECT_EQ(inUse, (std::array<qint16, 4>{1, 2, 3, 0}));
    EXPECT_EQ(split_.IsCartGroupPlayerActive(1), 1);
    EXPECT_EQ(split_.IsCartGroupPlayerActive(2), 0);

    EnginePlayer(2)->SetTag("grp:2");  // the cue test compares exactly
    EXPECT_EQ(split_.IsCartGroupCued(2), 0);
    EnginePlayer(2)->SetTag("LOG");
    // A player that is busy under a tag without a group number above 0 gives -1, which keeps it
    // apart from the 0 of a closed player.
    EXPECT_EQ(split_.IsCartGroupPlayerInUse(2), -1);
    EnginePlayer(2)->SetTag("GRP:0");
    EXPECT_EQ(split_.IsCartGroupPlayerInUse(2), -1);

    // Past its extro a cart no longer counts as playing.
    RunClock(6);
    // Six seconds lie between the extro at 5 s and the end at 10 s, so the player is still playing
    // and in use while both "active" queries already answer 0.
    EXPECT_EQ(EnginePlayer(1)->Status(), P);
    EXPECT_EQ(split_.IsCartGroupActiveInPlayer(1), 0);
    EXPECT_EQ(split_.IsCartGroupPlayerActive(1), 0);
    EXPECT_EQ(split_.IsCartGroupPlayerInUse(1), 1);
}

TEST_F(SplitCartGroupPlayTest, TheLengthIsThatOfTheCartTheNextPlayTakes) {
    Carts(1, {"101", "102", "103"});
    // Position 1 was the last one played, so the next cart is the second, "102", with 20 s.
    split_.CartGroupSplit(1)->SetLastGroupItemPlayed(1);
    EXPECT_FLOAT_EQ(split_.GetCartGroupLength(1), 20.0f);
    EXPECT_TRUE(DebugText().contains("(1) NextToPlayHDRef=102"));
    EXPECT_EQ(split_.GetCartGroupLength(401), 0.0f);

    definitions_.CartGroup(1)->SelectionMode = 1;
    // A fixed seed makes the draws repeatable from run to run.
    cCartGroupSplit::SeedRandomGenerator(7);
    // The three lengths differ, so a length identifies its cart. The lookup compares floats
    // exactly.
    const std::map<float, QString> carts = {{29.6f, "101"}, {20.0f, "102"}, {10.4f, "103"}};
    for (int draw = 0; draw < 5; ++draw) {
        // Asking for the length makes the random draw, and the play that follows has to use that
        // same draw instead of making another.
        const float length = split_.GetCartGroupLength(1);
        ASSERT_EQ(carts.count(length), 1u);
        ASSERT_EQ(split_.CartGroupPlay(1, 1), 1);
        EXPECT_EQ(EnginePlayer(1)->CurrentReference(), carts.at(length));
    }
}

TEST_F(SplitCartGroupPlayTest, FlagsOutsideTheFourPlayersReadZero) {
    for (const qint16 k : {1, 4}) {
        split_.SetCGActive(k, 12);
        split_.SetCGNearEnd(k, true);
        split_.SetCGAudioCompleted(k, true);
        EXPECT_EQ(split_.CGActive(k), 12);
        EXPECT_TRUE(split_.CGNearEnd(k));
        EXPECT_TRUE(split_.CGAudioCompleted(k));
        EXPECT_EQ(split_.CGStatus(k), C);
    }
    // Writes outside players 1 to 4 are dropped without an error, and the reads below give 0 or
    // false.
    for (const qint16 k : {-1, 0, 5}) {
        split_.SetCGActive(k, 12);
        split_.SetCGNearEnd(k, true);
        EXPECT_EQ(split_.CGActive(k), 0);
        EXPECT_FALSE(split_.CGNearEnd(k));
        EXPECT_FALSE(split_.CGAudioCompleted(k));
        EXPECT_FALSE(split_.CGDumped(k));
        EXPECT_EQ(split_.CGStatus(k), 0);
    }
}

}  // namespace
