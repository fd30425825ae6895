/*
 * Drives a whole set of players and its recorder through setup, settings, playing and shutdown.
 * Most tests call Setup first, since the set is empty before it, then attach an EventLog, start
 * carts and compare the logged changes with the state the players report. Where time matters,
 * RunClock moves it, so end times can be checked to the millisecond without waiting for them. The
 * last test runs twelve such sets on one clock, with end times worked out beforehand.
 */
#include <gtest/gtest.h>

#include <array>

#include "testsupport/PlayerFixture.h"

using namespace PlayerFixture;

namespace {

using PlayersTest = ClockTest;

TEST_F(PlayersTest, SetupMakesFivePlayersAndARecorder) {
    Players players;
    EXPECT_EQ(players.Count(), 0);
    EXPECT_FALSE(players.Item(1));
    EXPECT_FALSE(players.Recorder());

    ASSERT_TRUE(players.Setup(0));
    ASSERT_EQ(players.Count(), Players::DefaultPlayers);
    for (int n = 1; n <= players.Count(); ++n) {
        ASSERT_TRUE(players.Item(n));
        EXPECT_EQ(players.Item(n)->Number(), n);
        EXPECT_EQ(players.Item(n)->Status(), Player::StatusClosed);
    }
    // Players are numbered from 1, so 0 and 6 lie just outside a set of five and give a null
    // pointer, not a neighbour.
    EXPECT_FALSE(players.Item(0));
    EXPECT_FALSE(players.Item(6));
    EXPECT_TRUE(players.Recorder());
    // A second Setup succeeds and leaves the count as it was; it must not add five more players.
    EXPECT_TRUE(players.Setup(0));
    EXPECT_EQ(players.Count(), Players::DefaultPlayers);
}

TEST_F(PlayersTest, EventsCarryTheNumberOfThePlayer) {
    Players players;
    players.Setup(0);
    EventLog log(players);
    ASSERT_TRUE(players.Item(3)->PlayItem(Cart({"3", 10}), -1));
    const auto changes = log.Changes();
    // Starting a cart logs exactly one change, the playing event, carrying both the player's
    // number and the cart's reference.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].player, 3);
    EXPECT_EQ(changes[0].code, Player::EventPlaying);
    EXPECT_EQ(changes[0].reference, "3");
}

TEST_F(PlayersTest, SettingsGiveTheCountOutputsAndVolumes) {
    Players players;
    players.Setup(0);
    EventLog log(players);

    auto six = std::make_shared<AudioSettings>();
    six->SetNumberPlayers(6);
    for (int n = 1; n <= 6; ++n) {
        // Outputs 11 to 16 and volumes 51 to 56 differ from player to player, so values given to
        // the wrong player would show.
        six->SetPlayerOutput(n, 10 + n);
        six->SetPlayerVolume(n, 50 + n);
    }
    players.SetAudioSettings(six);
    // Compares pointers: the set hands back the very settings object it was given.
    EXPECT_EQ(players.AudioSettings(), six);
    ASSERT_EQ(players.Count(), 6);
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(players.Item(n)->Output(), 10 + n);
        EXPECT_EQ(players.Item(n)->Volume(), 50 + n);
    }

    // Settings that name no players keep the players there are; none is refused.
    players.SetAudioSettings(std::make_shared<AudioSettings>());
    EXPECT_EQ(players.Count(), 6);
    players.SetAudioSettings(nullptr);
    EXPECT_TRUE(players.AudioSettings());

    // Fewer players: the dropped ones are closed first.
    ASSERT_TRUE(players.Item(5)->PlayItem(Cart({"5", 10}), -1));
    auto three = std::make_shared<AudioSettings>();
    three->SetNumberPlayers(3);
    players.SetAudioSettings(three);
    EXPECT_EQ(players.Count(), 3);
    const auto closed = log.Of(Player::EventClosed);
    // Players 4, 5 and 6 are dropped, but only 5 was playing, so a single closed event is
    // expected; dropping an idle player logs none.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].player, 5);
}

TEST_F(PlayersTest, ShutDownClosesAndLocksEverything) {
    Players players;
    players.Setup(0);
    EventLog log(players);
    ASSERT_TRUE(players.Item(2)->PlayItem(Cart({"2", 10}), -1));
    ASSERT_TRUE(players.Recorder()->StartRecording(Cart({"9000", 0}), QString()));

    players.ShutDown();
    const auto changes = log.Changes(2);
    // The three changes of player 2 are playing, closed and locked: a playing player is closed
    // before it is locked.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[1].code, Player::EventClosed);
    EXPECT_EQ(changes[2].code, Player::EventLocked);
    for (int n = 1; n <= players.Count(); ++n) {
        EXPECT_EQ(players.Item(n)->Status(), Player::StatusLocked);
        EXPECT_FALSE(players.Item(n)->PlayItem(Cart({"1", 10}), -1));
        // A locked player refuses even an empty list.
        EXPECT_FALSE(players.Item(n)->ListAddList(HDItemList()));
    }
    EXPECT_EQ(players.Recorder()->Status(), Recorder::StatusLocked);
    // Remembers the count after the shutdown, to show that another second of clock time brings no
    // further events.
    const size_t before = log.events.size();
    RunClock(players, 1);
    EXPECT_EQ(log.events.size(), before);
}

// Twelve splits of five players at once: a break of three carts in player 1 and a cart in
// each cart-group player, every split with its own lengths and stretch.
TEST_F(PlayersTest, TwelveSplitsPlayAtOnceOnTheClock) {
    constexpr int kSplits = 12;
    std::array<Players, kSplits> splits;
    std::vector<std::unique_ptr<EventLog>> logs;
    std::vector<Players*> all;
    // Index 0 stays unused, because players are numbered from 1.
    std::array<std::array<qint64, 6>, kSplits> expectedEndMs{};
    for (int s = 0; s < kSplits; ++s) {
        Players& players = splits[static_cast<size_t>(s)];
        players.Setup(0);
        logs.push_back(std::make_unique<EventLog>(players));
        all.push_back(&players);
        // Lets a player close by itself at its end, so that the time of its closed event can be
        // compared with the expected end.
        for (int n = 1; n <= players.Count(); ++n) players.Item(n)->SetAutoClose(true);

        HDItemList list;
        for (int i = 0; i < 3; ++i) list.Add(Cart({"10", 10.0f + s, 9.0f + s}));
        ASSERT_TRUE(players.Item(1)->ListAddList(list));
        ASSERT_TRUE(players.Item(1)->List()->CueItems(-1));
        ASSERT_TRUE(players.Item(1)->PlayItem(nullptr, -1));
        // The first two carts count up to their extro and the last one for its full length. Split
        // 0 gives 2 * 9 + 10 = 28 s, the last split 2 * 20 + 21 = 61 s.
        expectedEndMs[static_cast<size_t>(s)][1] = (2 * (9 + s) + (10 + s)) * 1000;

        for (int n = 2; n <= 5; ++n) {
            Player* p = players.Item(n);
            p->SetTimeStretchRatio(n % 2 ? 1.1f : 1.0f);
            ASSERT_TRUE(p->PlayItem(Cart({"20", 20.0f + s + n}), -1));
            const int seconds = 20 + s + n;
            // Players 3 and 5 are stretched by 1.1, written as 1100 ms a second to keep the sum in
            // whole numbers: player 3 of split 0 ends after 23 * 1100 = 25300 ms.
            expectedEndMs[static_cast<size_t>(s)][static_cast<size_t>(n)] =
                n % 2 ? seconds * 1100 : seconds * 1000;
        }
    }

    // 70 s is past the latest expected end, the 61 s of player 1 in the last split.
    RunClock(all, 70);

    for (int s = 0; s < kSplits; ++s) {
        const EventLog& log = *logs[static_cast<size_t>(s)];
        for (int n = 1; n <= 5; ++n) {
            SCOPED_TRACE(testing::Message() << "split " << s + 1 << " player " << n);
            const auto closed = log.Of(Player::EventClosed, n);
            ASSERT_EQ(closed.size(), 1u);
            EXPECT_EQ(closed[0].atMs,
                      expectedEndMs[static_cast<size_t>(s)][static_cast<size_t>(n)]);
            // Player 1 passes an extro in each of its three carts, the others in their single one.
            EXPECT_EQ(log.Of(Player::EventExtro, n).size(), n == 1 ? 3u : 1u);
        }
        EXPECT_EQ(log.Of(Player::EventItemFinished, 1).size(), 3u);
    }
}

}  // namespace
