/*
 * Drives one player through carts and lists on a test clock and checks the events, positions and
 * play records that come out. RunClock moves the clock and the player reacts on ticks, while
 * EventLog notes each event with its time since the log began, so expected times are exact
 * milliseconds. Some tests also connect handlers that read records or close the player while an
 * event is being raised. Others put their own output or decoder factory into AudioBackend, which
 * must happen before the cart is loaded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/audioengine/AudioBackend.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/audioengine/NullAudioOutput.h"
#include "testsupport/PlayerFixture.h"

using namespace PlayerFixture;

namespace {

class PlayerTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        players.Setup(0);
        log = std::make_unique<EventLog>(players);
        player = players.Item(1);
    }
    // Closes a player that asks for it, as the split does.
    void CloseOnRequest() {
        // The connection has no context object, so the handler runs directly inside the raising of
        // the request. The player is therefore closed in the middle of its own tick, and Closed
        // carries the same time as CloseRequest.
        QObject::connect(&players, &Players::PlayerEvent,
                         [this](qint16 n, qint32 code, const QString&, float, float, const QString&,
                                const QString&) {
                             if (code == Player::EventCloseRequest) players.Item(n)->CloseItem(0);
                         });
    }
    // Time of the latest Closed event, counted from the start of the log, or -1 when none was
    // raised. A test that plays several carts has to subtract the time at which each began.
    qint64 ClosedAtMs() const {
        const auto closed = log->Of(Player::EventClosed);
        return closed.empty() ? -1 : closed.back().atMs;
    }

    // Declared before the log, so the log, which was built on these players, is destroyed first.
    Players players;
    std::unique_ptr<EventLog> log;
    Player* player = nullptr;
};

// What the two values mean depends on the code. ItemChanged carries the list position in value1,
// and Playing carries 1 in value2 for a fresh start and 0 for a resume.
struct Expected {
    int code;
    float value1;
    float value2;
    qint64 atMs;
};

TEST_F(PlayerTest, ListOfThreeCartsCuesPlaysAndEnds) {
    CloseOnRequest();
    HDItemList list;
    list.Add(Cart({"101", 30, 28, 0, 5, 10, 12}), 1, 0, QStringLiteral("SCHED-A"), 11);
    list.Add(Cart({"102", 20, 20, 2, 4}), 1, 0, QStringLiteral("SCHED-B"), 12);
    list.Add(Cart({"103", 15, 12}), 1, 0, QStringLiteral("SCHED-C"), 13);

    struct Finished {
        QString reference;
        QString scheduler;
        float start;
        float duration;
    };
    std::vector<Finished> finished;
    PlayLogPtr closedLog, currentAtClose;
    QObject::connect(
        player, &Player::PlayerEvent,
        [&](qint32 code, const QString&, float, float, const QString&, const QString&) {
            if (code == Player::EventItemFinished) {
                // The finished item's record is read while the event is being raised, since the
                // next item to finish takes its place as the previous one. The last cart is found
                // the same way, although nothing follows it.
                const PlayLogPtr done = player->List()->PreviousListItemPlayLog();
                finished.push_back({done->HDItem()->HDReference(), done->SchedulerReference(),
                                    done->StartTime(), done->Duration()});
            } else if (code == Player::EventClosed) {
                // At Closed the two records differ: the closed one covers the whole list, while
                // the list's current one still belongs to the last cart.
                closedLog = player->ClosedItemPlayLog();
                currentAtClose = player->List()->CurrentListItemPlayLog();
            }
        });

    ASSERT_TRUE(player->ListAddList(list));
    EXPECT_EQ(player->Status(), Player::StatusOpen);
    EXPECT_TRUE(player->ListMode());
    ASSERT_TRUE(player->List()->CueItems(80));
    EXPECT_EQ(player->Status(), Player::StatusCued);
    EXPECT_EQ(player->List()->CurrentIndex(), 1);
    EXPECT_EQ(player->List()->Count(), 3);
    EXPECT_EQ(player->VolumePercent(), 80);
    // A null cart plays what is already loaded, and a volume of -1 keeps the 80 given to CueItems.
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    EXPECT_EQ(player->Status(), Player::StatusPlaying);
    EXPECT_EQ(player->VolumePercent(), 80);

    // Runs past the end at 63 s, so an event raised after the close would upset the count below.
    RunClock(players, 70);

    // A cart gives way to the next at its extro, but the last one plays to its full length: 28,
    // then 28 + 20 = 48, then 48 + 15 = 63 s. Points inside a cart are offset by its start, so the
    // intro start at 2 s of cart 102 comes at 30 s. Cart 101 has its intro start at 0 and raises
    // no IntroStart.
    const Expected expected[] = {
        {Player::EventOpen, 0, 0, 0},
        {Player::EventCued, 1, 0, 0},
        {Player::EventItemChanged, 1, 0, 0},
        {Player::EventPlaying, 1, 1, 0},
        {Player::EventIntroEnd, 5, 0, 5000},
        {Player::EventHookStart, 10, 0, 10000},
        {Player::EventHookEnd, 12, 0, 12000},
        {Player::EventExtro, 28, 0, 28000},
        {Player::EventItemFinished, 1, 0, 28000},
        {Player::EventItemChanged, 2, 1, 28000},
        {Player::EventIntroStart, 2, 0, 30000},
        {Player::EventIntroEnd, 4, 0, 32000},
        {Player::EventExtro, 20, 0, 48000},
        {Player::EventItemFinished, 2, 0, 48000},
        {Player::EventItemChanged, 3, 1, 48000},
        {Player::EventExtro, 12, 0, 60000},
        {Player::EventItemFinished, 3, 0, 63000},
        {Player::EventCloseRequest, 15, 0, 63000},
        {Player::EventClosed, 0, 0, 63000},
    };
    const auto changes = log->Changes();
    ASSERT_EQ(changes.size(), std::size(expected));
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "event " << i << " code " << changes[i].code);
        EXPECT_EQ(changes[i].code, expected[i].code);
        EXPECT_FLOAT_EQ(changes[i].value1, expected[i].value1);
        EXPECT_FLOAT_EQ(changes[i].value2, expected[i].value2);
        EXPECT_EQ(changes[i].atMs, expected[i].atMs);
    }
    EXPECT_EQ(player->Status(), Player::StatusClosed);

    // A tick every 100 ms while playing; the time left falls until the last extro.
    const auto ticks = log->Of(Player::EventPosition);
    // 63 s hold 630 ticks of 100 ms, and the one that ends the list raises no position. The time
    // left counts to the last extro, 28 + 20 + 12 = 60 s, so the first tick shows 59.9.
    ASSERT_EQ(ticks.size(), 629u);
    EXPECT_FLOAT_EQ(ticks.front().value2, 59.9f);
    for (size_t i = 1; i < ticks.size() && ticks[i].atMs < 60000; ++i)
        EXPECT_LT(ticks[i].value2, ticks[i - 1].value2) << "at " << ticks[i].atMs;

    const float day = 36000;  // 10:00 in seconds since midnight
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished[0].reference, "101");
    EXPECT_EQ(finished[0].scheduler, "SCHED-A");
    EXPECT_FLOAT_EQ(finished[0].start, day);
    EXPECT_FLOAT_EQ(finished[0].duration, 28);
    EXPECT_EQ(finished[1].reference, "102");
    EXPECT_FLOAT_EQ(finished[1].start, day + 28);
    EXPECT_FLOAT_EQ(finished[1].duration, 20);
    EXPECT_EQ(finished[2].reference, "103");
    EXPECT_FLOAT_EQ(finished[2].start, day + 48);
    EXPECT_FLOAT_EQ(finished[2].duration, 15);

    ASSERT_TRUE(closedLog);
    EXPECT_EQ(closedLog->HDItem()->HDReference(), "LIST");
    EXPECT_FLOAT_EQ(closedLog->Duration(), 63);
    EXPECT_EQ(closedLog->StartDay(), DateTimeUtilities::DateToStamp(kStart).Day);
    ASSERT_TRUE(currentAtClose);
    EXPECT_EQ(currentAtClose->HDItem()->HDReference(), "103");
}

TEST_F(PlayerTest, CloseItemRaisesClosedBeforeItReturns) {
    // Set only around the CloseItem call, so a Closed event delivered later, for instance through
    // a queue, would be recorded as false.
    bool insideClose = false;
    std::vector<std::pair<bool, int>> seen;  // inside CloseItem, status
    PlayLogPtr closedLog;
    QObject::connect(
        player, &Player::PlayerEvent,
        [&](qint32 code, const QString&, float, float, const QString&, const QString&) {
            if (code != Player::EventClosed) return;
            seen.push_back({insideClose, player->Status()});
            closedLog = player->ClosedItemPlayLog();
        });
    ASSERT_TRUE(player->PlayItem(Cart({"200", 30, 28}), 70));
    RunClock(players, 5);

    insideClose = true;
    EXPECT_TRUE(player->CloseItem(0));
    insideClose = false;

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].first);
    // The status is already Closed and the record already readable while the handler runs, so
    // handlers may rely on both.
    EXPECT_EQ(seen[0].second, Player::StatusClosed);
    ASSERT_TRUE(closedLog);
    EXPECT_EQ(closedLog->HDItem()->HDReference(), "200");
    EXPECT_FLOAT_EQ(closedLog->Duration(), 5);
    EXPECT_FALSE(player->CurrentItem());
    EXPECT_EQ(player->SubStatus(), 0);

    // Closing a closed player raises nothing.
    EXPECT_TRUE(player->CloseItem(0));
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PlayerTest, ClosingWhatNeverPlayedLeavesNoRecord) {
    ASSERT_TRUE(player->CueItem(Cart({"201", 30}), -1));
    EXPECT_EQ(player->Status(), Player::StatusCued);
    ASSERT_TRUE(player->CloseItem(0));
    EXPECT_EQ(log->Of(Player::EventClosed).size(), 1u);
    // Closed is still raised for a cart that was only cued, but there is no play record to go with
    // it.
    EXPECT_FALSE(player->ClosedItemPlayLog());
}

struct StretchCase {
    const char* name;
    float ratio;
    CartShape cart;
    qint64 lastsMs;
};

TEST_F(PlayerTest, StretchRatioScalesTheClockTimeOfACart) {
    // Only the part that plays is stretched: cart 303 starts at 2 s, so it lasts (30 - 2) * 1.1 =
    // 30.8 s. The extro at 25 s does not shorten cart 304, because a single cart plays to its end:
    // 30 * 1.1 = 33 s.
    const StretchCase cases[] = {
        {"none", 1.0f, {"300", 30}, 30000},
        {"longer by a tenth", 1.1f, {"301", 30}, 33000},
        {"shorter by a tenth", 0.9f, {"302", 30}, 27000},
        {"from its audio start", 1.1f, {"303", 30, 0, 0, 0, 0, 0, 2}, 30800},
        {"extro earlier than the end", 1.1f, {"304", 30, 25}, 33000},
    };
    player->SetAutoClose(true);
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.name);
        log->events.clear();
        // The clock runs on from case to case, so each duration is measured from the start of its
        // own cart.
        const qint64 began = Clock::MonotonicMs() - log->startMs;
        player->SetTimeStretchRatio(c.ratio);
        ASSERT_TRUE(player->PlayItem(Cart(c.cart), -1));
        EXPECT_FLOAT_EQ(player->SpeedFactor(), c.ratio);
        RunClock(players, 40);
        EXPECT_EQ(ClosedAtMs() - began, c.lastsMs);
        // A cart given without an extro still raises the event, and exactly once.
        ASSERT_EQ(log->Of(Player::EventExtro).size(), 1u);
    }
}

TEST_F(PlayerTest, PositionAndRemainingAreCartSecondsOfAStretchedCart) {
    player->SetTimeStretchRatio(1.1f);
    ASSERT_TRUE(player->PlayItem(Cart({"310", 30, 28}), -1));
    RunClock(players, 11);
    // 11 s on the clock at ratio 1.1 are 10 s of the cart. The time left runs to the extro, 28 -
    // 10 = 18 cart seconds, and multiplying by the ratio turns it into 19.8 s of clock time.
    EXPECT_NEAR(player->Position(), 10, 1e-4);
    EXPECT_NEAR(player->SecondsRemaining(), 18, 1e-4);
    EXPECT_NEAR(player->SecondsRemaining() * player->SpeedFactor(), 19.8, 1e-4);
    EXPECT_DOUBLE_EQ(player->Length(), 30);
}

TEST_F(PlayerTest, StretchRatioAppliesToWhatIsLoadedAfterIt) {
    player->SetAutoClose(true);
    player->SetTimeStretchRatio(1.1f);
    ASSERT_TRUE(player->CueItem(Cart({"320", 30}), -1));
    // The cued cart keeps the ratio it was loaded with and still lasts 30 * 1.1 = 33 s; the new
    // ratio counts for the next load only.
    player->SetTimeStretchRatio(1.0f);
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    RunClock(players, 40);
    EXPECT_EQ(ClosedAtMs(), 33000);
}

TEST_F(PlayerTest, StretchRatioIsKeptInTheEnginesRange) {
    // Zero, negative and non-finite ratios fall back to 1, while a positive finite one outside the
    // range is moved to the nearer limit.
    const struct {
        float given;
        float kept;
    } cases[] = {{1.05f, 1.05f},
                 {0.0f, 1.0f},
                 {-1.2f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f},
                 {3000.0f, Player::MaxRatio},
                 {0.01f, Player::MinRatio}};
    for (const auto& c : cases) {
        player->SetTimeStretchRatio(c.given);
        EXPECT_FLOAT_EQ(player->TimeStretchRatio(), c.kept) << c.given;
    }
}

TEST_F(PlayerTest, SubStatusFollowsTheIntroAndTheExtro) {
    // A stage begins exactly on its point: with the intro end at 6 s, 5.9 is still intro and 6 is
    // body. The late stage needs an intro start above 0, so cart 401 stays in StageIntro up to its
    // intro end. Cart 402 has no extro of its own and is still in the body one second before its
    // end.
    const struct {
        CartShape cart;
        double atSeconds;
        int stage;
    } cases[] = {
        {{"400", 25, 20, 2, 6}, 1, Player::StageIntro},
        {{"400", 25, 20, 2, 6}, 3, Player::StageIntroLate},
        {{"400", 25, 20, 2, 6}, 10, Player::StageBody},
        {{"400", 25, 20, 2, 6}, 22, Player::StageTail},
        {{"401", 25, 20, 0, 6}, 5.9, Player::StageIntro},
        {{"401", 25, 20, 0, 6}, 6, Player::StageBody},
        {{"402", 25}, 24, Player::StageBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cart.reference << " at " << c.atSeconds);
        ASSERT_TRUE(player->PlayItem(Cart(c.cart), -1));
        RunClock(players, c.atSeconds);
        EXPECT_EQ(player->SubStatus(), c.stage);
        // Closes the cart so that the next case starts from a closed player, not in the middle of
        // a cart.
        player->CloseItem(0);
    }
}

TEST_F(PlayerTest, WithoutAutoCloseTheEndAsksToBeClosed) {
    ASSERT_TRUE(player->PlayItem(Cart({"500", 10, 8}), -1));
    RunClock(players, 12);
    const auto changes = log->Changes();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().code, Player::EventCloseRequest);
    EXPECT_EQ(changes.back().atMs, 10000);
    // The cart stays loaded at its end until someone closes it, which is why the position still
    // reads 10 and the player can be started again below.
    EXPECT_EQ(player->Status(), Player::StatusOpen);
    EXPECT_DOUBLE_EQ(player->Position(), 10);
    EXPECT_EQ(player->SubStatus(), Player::StageTail);
    EXPECT_TRUE(log->Of(Player::EventClosed).empty());

    // Played again from its start: a fresh start of the item.
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    const auto starts = log->Of(Player::EventPlaying);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_FLOAT_EQ(starts.back().value2, 1);
    EXPECT_DOUBLE_EQ(player->Position(), 0);
}

TEST_F(PlayerTest, PauseHoldsThePositionAndResumeRunsNoStartCommand) {
    player->SetAutoClose(true);
    ASSERT_TRUE(player->PlayItem(Cart({"600", 30}), -1));
    RunClock(players, 10);
    ASSERT_TRUE(player->PauseItem());
    EXPECT_EQ(player->Status(), Player::StatusPaused);
    // Counted before the pause runs, as the 20 s that follow must not add a single position event.
    const size_t ticksBefore = log->Of(Player::EventPosition).size();
    RunClock(players, 20);
    EXPECT_EQ(log->Of(Player::EventPosition).size(), ticksBefore);
    EXPECT_DOUBLE_EQ(player->Position(), 10);
    // Pausing a player that is already paused is refused.
    EXPECT_FALSE(player->PauseItem());

    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    const auto starts = log->Of(Player::EventPlaying);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_FLOAT_EQ(starts.back().value2, 0);
    PlayLogPtr closedLog;
    QObject::connect(
        player, &Player::PlayerEvent,
        [&](qint32 code, const QString&, float, float, const QString&, const QString&) {
            if (code == Player::EventClosed) closedLog = player->ClosedItemPlayLog();
        });
    RunClock(players, 25);
    // 10 s played, 20 s paused and 20 s played to the end make 50 s on the clock, while the record
    // counts only the 30 s played.
    EXPECT_EQ(ClosedAtMs(), 50000);
    ASSERT_TRUE(closedLog);
    EXPECT_FLOAT_EQ(closedLog->Duration(), 30);
}

TEST_F(PlayerTest, SeekSkipsThePointsItJumpsOver) {
    ASSERT_TRUE(player->PlayItem(Cart({"700", 30, 28, 0, 0, 10, 12}), -1));
    RunClock(players, 1);
    ASSERT_TRUE(player->Seek(25));
    EXPECT_DOUBLE_EQ(player->Position(), 25);
    // The seek from 1 s to 25 s passes both hook points, which must not be raised late. The extro
    // at 28 s is three seconds further on, so it comes at 1 + 3 = 4 s.
    RunClock(players, 4);
    EXPECT_TRUE(log->Of(Player::EventHookStart).empty());
    EXPECT_TRUE(log->Of(Player::EventHookEnd).empty());
    const auto extro = log->Of(Player::EventExtro);
    ASSERT_EQ(extro.size(), 1u);
    EXPECT_EQ(extro[0].atMs, 4000);

    // A position past the end is accepted and held to the cart's length. Once the player is closed
    // there is nothing to move in, and Seek fails.
    EXPECT_TRUE(player->Seek(1e9));
    EXPECT_DOUBLE_EQ(player->Position(), 30);
    player->CloseItem(0);
    EXPECT_FALSE(player->Seek(5));
}

TEST_F(PlayerTest, AHandlerThatClosesThePlayerEndsTheTick) {
    QObject::connect(
        player, &Player::PlayerEvent,
        [&](qint32 code, const QString&, float value1, float, const QString&, const QString&) {
            // For ItemChanged value1 is the position of the new item, so this closes the player
            // just as the second cart takes over.
            if (code == Player::EventItemChanged && value1 == 2) player->CloseItem(0);
        });
    HDItemList list;
    list.Add(Cart({"801", 2}));
    list.Add(Cart({"802", 2}));
    list.Add(Cart({"803", 2}));
    ASSERT_TRUE(player->ListAddList(list));
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    // One tick passes the end of the first item and would pass the second as well.
    RunClock(players, 3, 3000);

    // The player has to notice, after raising an event, that a handler closed it. Here the 3 s
    // step ends cart 801 at 2 s, the handler closes on the change, and the rest of the tick is
    // dropped: no second finish and no position event.
    const auto changes = log->Changes();
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[changes.size() - 2].code, Player::EventItemChanged);
    EXPECT_EQ(changes.back().code, Player::EventClosed);
    EXPECT_EQ(log->Of(Player::EventItemFinished).size(), 1u);
    EXPECT_TRUE(log->Of(Player::EventPosition).empty());
    EXPECT_EQ(player->Status(), Player::StatusClosed);
}

TEST_F(PlayerTest, ListsAcceptCartsOnlyWhereTheyBelong) {
    HDItemList empty;
    // An empty list can be added, but it can be neither cued nor played.
    ASSERT_TRUE(player->ListAddList(empty));
    EXPECT_FALSE(player->List()->CueItems(-1));
    EXPECT_FALSE(player->PlayItem(nullptr, -1));

    HDItemList list;
    list.Add(Cart({"901", 10}));
    list.Add(nullptr);
    list.Add(Cart({"902", 10}));
    ASSERT_TRUE(player->ListAddList(list));
    // The null entry is dropped and the numbering closes up, so cart 902 is item 2.
    EXPECT_EQ(player->List()->Count(), 2);
    EXPECT_EQ(player->List()->Item(2)->HDReference(), "902");
    EXPECT_FALSE(player->List()->Item(3));

    // Carts added while playing lengthen the list.
    ASSERT_TRUE(player->PlayItem(nullptr, 50));
    RunClock(players, 1);
    // Two carts of 10 s less the second played leave 19 s, and the cart of 5 s added below raises
    // that to 24.
    EXPECT_NEAR(player->SecondsRemaining(), 19, 1e-4);
    HDItemList more;
    more.Add(Cart({"903", 5}));
    ASSERT_TRUE(player->ListAddList(more));
    EXPECT_NEAR(player->SecondsRemaining(), 24, 1e-4);
    // A list that is already playing cannot be cued again.
    EXPECT_FALSE(player->List()->CueItems(-1));

    // A single cart is no list.
    ASSERT_TRUE(player->CueItem(Cart({"904", 10}), -1));
    // Cueing a single cart replaces the playing list and ends list mode, after which lists are no
    // longer taken.
    EXPECT_FALSE(player->ListMode());
    EXPECT_EQ(player->List()->CurrentIndex(), 0);
    EXPECT_FALSE(player->ListAddList(more));
}

TEST_F(PlayerTest, TickWithoutClockTimeRaisesNothing) {
    ASSERT_TRUE(player->PlayItem(Cart({"950", 10}), -1));
    const size_t before = log->events.size();
    // The clock has not moved since the start, so a tick covers no time and must not repeat the
    // start events or report a position.
    players.Tick();
    players.Tick();
    EXPECT_EQ(log->events.size(), before);
}

// An output whose device can be pulled out.
struct LosableOutput : NullAudioOutput {
    // The flag is shared with the test, which can still set it after the player has taken
    // ownership of the output.
    explicit LosableOutput(std::shared_ptr<bool> lost) : lost_(std::move(lost)) {}
    bool Failed() const override { return *lost_; }
    std::shared_ptr<bool> lost_;
};

// An output that notes the buffer it is given.
struct BufferedOutput : NullAudioOutput {
    explicit BufferedOutput(std::vector<int>* given) : given_(given) {}
    void SetBufferMs(int ms) override { given_->push_back(ms); }
    std::vector<int>* given_;
};

TEST_F(PlayerTest, AnOutputOpensWithTheBufferOfTheAudioSettings) {
    std::vector<int> given;
    AudioBackend::SetOutputFactory([&given](int) { return std::make_unique<BufferedOutput>(&given); });
    auto settings = std::make_shared<AudioSettings>();
    // The number of players stays as it is, and the check below makes sure that `player` still
    // points to the first one after the settings are applied.
    settings->SetNumberPlayers(players.Count());
    settings->SetBufferMs(750);
    players.SetAudioSettings(settings);
    ASSERT_EQ(players.Item(1), player);
    ASSERT_TRUE(player->PlayItem(Cart({"961", 30}), -1));
    // Playing hands the buffer length to the output exactly once.
    EXPECT_EQ(given, std::vector<int>{750});
    AudioBackend::SetOutputFactory(nullptr);
}

TEST_F(PlayerTest, ALostOutputStopsThePlayerWithANotice) {
    auto lost = std::make_shared<bool>(false);
    AudioBackend::SetOutputFactory([lost](int) { return std::make_unique<LosableOutput>(lost); });
    ASSERT_TRUE(player->PlayItem(Cart({"960", 30}), -1));
    RunClock(players, 2);
    *lost = true;
    // The loss is noticed at the first tick after it, at 2.1 s, which is the duration the record
    // shows. The later ticks of this second must not repeat the notice.
    RunClock(players, 1);
    const auto notices = log->Of(Player::EventNotice);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FLOAT_EQ(notices[0].value1, Player::NoticeOutputFailed);
    EXPECT_EQ(player->Status(), Player::StatusOpen);
    ASSERT_TRUE(player->CloseItem(0));
    ASSERT_TRUE(player->ClosedItemPlayLog());
    EXPECT_FLOAT_EQ(player->ClosedItemPlayLog()->Duration(), 2.1f);
}

// A decoder that finds 10 s of audio in every file and cannot open cart "BAD".
struct TenSecondDecoder : AudioDecoder {
    // Read gives no samples, so the tests with this decoder rest only on whether a cart opens and
    // on the length it reports.
    bool Open(const HDItem& item) override { return item.HDReference() != "BAD"; }
    double Length() const override { return 10; }
    int SampleRate() const override { return 44100; }
    int Channels() const override { return 2; }
    int Read(float*, int) override { return 0; }
    bool Seek(double) override { return true; }
};

TEST_F(PlayerTest, TheDecodedLengthLimitsTheCart) {
    AudioBackend::SetDecoderFactory([] { return std::make_unique<TenSecondDecoder>(); });
    player->SetAutoClose(true);
    // A single cart that cannot be opened is refused at once, and the player stays closed.
    EXPECT_FALSE(player->PlayItem(Cart({"BAD", 30}), -1));
    EXPECT_EQ(player->Status(), Player::StatusClosed);
    ASSERT_TRUE(player->PlayItem(Cart({"970", 30, 28}), -1));
    RunClock(players, 12);
    // The cart claims 30 s with an extro at 28, but only 10 s can be decoded, so it ends at 10 s.
    EXPECT_EQ(ClosedAtMs(), 10000);

    // In a list the undecodable cart passes at once.
    log->events.clear();
    HDItemList list;
    list.Add(Cart({"971", 30}));
    list.Add(Cart({"BAD", 30}));
    list.Add(Cart({"972", 30}));
    ASSERT_TRUE(player->ListAddList(list));
    ASSERT_TRUE(player->PlayItem(nullptr, -1));
    RunClock(players, 25);
    const auto finished = log->Of(Player::EventItemFinished);
    ASSERT_EQ(finished.size(), 3u);
    // The clock has run on since the first part, so times are taken from the first event after the
    // log was cleared. The unreadable cart finishes in the same millisecond as the one before it,
    // and cart 972 then takes its full 10 s.
    EXPECT_EQ(finished[0].atMs - log->events.front().atMs, 10000);
    EXPECT_EQ(finished[1].atMs, finished[0].atMs);
    EXPECT_EQ(finished[2].atMs - finished[0].atMs, 10000);
}

}  // namespace
