/*
 * Plays carts on a split's players against a test clock and checks what the player events cause:
 * notices to the host, reconciled carts, the station play log, item commands and hardware lines.
 * Events come about through Run, which moves the clock and ticks the players, or by calling
 * mclsEvPlayers_PlayerEvent directly with a chosen event and value. Player 1 is the log player;
 * players 2 and 3 appear in the notices as cart groups 1 and 2.
 */
#include "engine/AdvertLog_FN.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ICommandProcessor.h"
#include "hardware/IHardware3Callback.h"
#include "platform/utility/TextFile.h"
#include "testsupport/cSplitFixture.h"

namespace {

// Seconds since midnight: 10 * 3600 is 10:00:00.
constexpr float kTen = 36000;

// Keeps each command as "command|caller", with "|silent" added for a silent one, and reports
// Success without running anything.
class RecordingProcessor : public ICommandProcessor {
public:
    QStringList commands;
    qint32 PerformCommand(const QString& command, const QString& caller, bool silent) override {
        commands << command + '|' + caller + (silent ? "|silent" : "");
        return Success;
    }
};

class RecordingHardware : public IHardware3Callback {
public:
    QStringList lines;
    void ProcessHardware(qint16, qint16) override {}
    void PreSetHardware(qint16 card, qint16 line, qint32& value, bool&) override {
        lines << QStringLiteral("%1.%2=%3").arg(card).arg(line).arg(value);
    }
    void PostSetHardware(qint16, qint16, qint32) override {}
};

class SplitEventsTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        AddPlayableCart("201", 20);
        AddPlayableCart("202", 15);
        HDItem tail;  // reaches its extro at 5 s, ends at 10 s
        tail.SetTitle("Tail");
        tail.SetAudioLength(1, 10);
        tail.SetAudioEnd(1, 10);
        tail.SetExtro(1, 5);
        tail.SetFileType(2);
        ASSERT_TRUE(store_->SaveItem("400", tail, HDItem::PartAll));
        ASSERT_TRUE(WriteFile(store_->AudioPath("400", 2), "audio"));
        playout_ = OpenStore(false);
        ASSERT_TRUE(playout_);
        split_.SetPlayout(playout_);
        settings_.GenerateLogFiles = true;
        settings_.LogCartGroupPlays = true;
        settings_.LogFilesRecInDestDirectory = 1;
        // The host gets the address, not a copy, so a test can change a setting after audio has
        // started.
        host_.settings = &settings_;
        host_.flagsOf = &split_;
        Configure(split_);
        ASSERT_TRUE(split_.InitialiseAudio());
        ASSERT_NE(split_.Players(), nullptr);
        SetCommandProcessor(&processor_);
        Service<IHardware3Callback>::Set(&hardware_);
    }
    void TearDown() override {
        split_.TerminateAudio();
        SplitFixture::TearDown();
    }

    Player* EnginePlayer(int p) const { return split_.Players()->Item(p); }
    HDItemPtr Cart(const QString& cart) const { return store_->ReadItem(cart, HDItem::PartAll); }
    void Run(double seconds) {
        // Steps of 100 ms, as one big jump would leap over markers and item ends. Adding 0.5
        // rounds to the nearest step, so Run(2) gives 20 ticks.
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            Clock::Advance(100);
            split_.Players()->Tick();
        }
    }
    // Starts a break at 10:00 today. It has to be added before it can be cued by its stamp, and
    // cued before it plays. The return type is void because the ASSERT macros return from the
    // function they stand in.
    void PlayBreak(std::initializer_list<Entry> entries) {
        split_.OpenLogFileByDate(kToday);
        split_.AddBreak(MakeBreak(kTen, entries));
        ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, kTen}, true, false));
        ASSERT_TRUE(split_.BreakPlay(false));
    }
    QStringList Reconciled() const { return ReconciledCarts(split_); }
    // The carts of the station play log.
    QStringList StationPlays() const {
        QStringList carts;
        for (const QString& file : playout_->StationPlayLog().AllFiles()) {
            QStringList lines;
            TextFile::ReadLines(file, lines);
            for (const QString& line : lines) carts << line.section('\t', 2, 2);
        }
        return carts;
    }

    // Declared before split_ and so destroyed after it, because the host keeps pointing at these
    // settings.
    cSettings settings_;
    PlayingSplit split_;
    std::shared_ptr<PlaySysGeneral> playout_;
    RecordingProcessor processor_;
    RecordingHardware hardware_;
};

// Cart 201 lasts 20 s, so 10000 ms leave exactly 10.0 s and no notice; 10 ms more leave 9.99 s and
// bring the only one.
TEST_F(SplitEventsTest, NearEndIsBelowTenSecondsAndOnce) {
    const struct {
        const char* name;
        int player;
        std::vector<QString> expected;
    } cases[] = {
        {"log player", 1, {"BreakNearEnd 1 9.99"}},
        {"cart-group player", 3, {"GroupNearEnd 1 2 9.99"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.notified.clear();
        Player* player = EnginePlayer(c.player);
        ASSERT_TRUE(player->PlayItem(Cart("201")));
        Clock::Advance(10000);
        split_.Players()->Tick();  // 10.0 s left: not yet
        EXPECT_TRUE(host_.notified.empty());
        Clock::Advance(10);
        split_.Players()->Tick();
        Run(1);  // no repeat once near the end
        EXPECT_EQ(host_.notified, c.expected);
        player->CloseItem(0);
    }
}

TEST_F(SplitEventsTest, APausedCartGroupPlayerIsNeverNearItsEnd) {
    const struct {
        const char* name;
        int player;
        std::vector<QString> expected;
    } cases[] = {
        {"log player", 1, {"BreakNearEnd 1 3"}},
        {"cart-group player", 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player* player = EnginePlayer(c.player);
        ASSERT_TRUE(player->PlayItem(Cart("201")));
        Run(17);
        ASSERT_TRUE(player->PauseItem());
        // The 17 s run has already taken the player below 10 s. Left set, the flags would hold
        // back the notice whether or not the pause mattered.
        split_.SetReached(cSplit::Moment::NearEnd, false);
        split_.SetCGNearEnd(2, false);
        host_.notified.clear();
        // The position tick as the engine gives it.
        split_.mclsEvPlayers_PlayerEvent(c.player, Player::EventPosition, "201", 17, 3, {}, {});
        EXPECT_EQ(host_.notified, c.expected);
        player->CloseItem(0);
    }
}

// The break lasts 20 + 15 = 35 s, so 40 s of ticks carry it past its end, and the first near-end
// notice falls just after 25 s, some 5 s into cart 202.
TEST_F(SplitEventsTest, ARunningBreakTakesTheSplitsThroughAllThreeStatesAndReconcilesEachItem) {
    host_.logRunning = true;
    PlayBreak({{"201", 20}, {"202", 15}});
    Run(40);
    ASSERT_EQ(EnginePlayer(1)->Status(), Player::StatusClosed);
    // The tick below 10 s of the break's remaining time, then its last item's extro, its
    // end as the last item, and the close.
    ASSERT_EQ(host_.notified.size(), 8u);
    EXPECT_TRUE(host_.notified.front().startsWith("BreakNearEnd 1 9.9"));
    EXPECT_EQ(std::vector<QString>(host_.notified.begin() + 1, host_.notified.end()),
              std::vector<QString>({"BreakNearEnd 1 0.1", "BreakReachedExtro 1",
                                    "BreakNearEnd 1 0.1", "BreakReachedExtro 1",
                                    "BreakNearEnd 1 0.1", "BreakReachedExtro 1",
                                    "BreakAudioCompleted 1"}));
    // Each item once, at its end; the close after the extro adds none, nor the list's record.
    EXPECT_EQ(Reconciled(), QStringList({"201", "202"}));
    EXPECT_EQ(StationPlays(), QStringList({"201", "202"}));
}

// Stopped 5 s into cart 202. The close still reconciles 202, but the station play log has only
// 201, the item that finished.
TEST_F(SplitEventsTest, ABreakStoppedEarlyIsReconciledAtItsCloseButNotItsListRecord) {
    host_.logRunning = true;
    PlayBreak({{"201", 20}, {"202", 15}});
    Run(25);  // into the second item
    EnginePlayer(1)->CloseItem(0);
    EXPECT_EQ(std::vector<QString>(host_.notified.end() - 3, host_.notified.end()),
              std::vector<QString>({"BreakNearEnd 1 0.1", "BreakReachedExtro 1",
                                    "BreakAudioCompleted 1"}));
    EXPECT_EQ(Reconciled(), QStringList({"201", "202"}));
    EXPECT_EQ(StationPlays(), QStringList({"201"}));
}

// Cart 202 lasts 15 s and is closed at 3 s, so with 12 s left no near-end notice is due either.
TEST_F(SplitEventsTest, WithoutARunningBreakTheLogPlayerOnlyWritesThePlayLog) {
    ASSERT_TRUE(EnginePlayer(1)->PlayItem(Cart("202")));
    Run(3);
    EnginePlayer(1)->CloseItem(0);
    EXPECT_EQ(StationPlays(), QStringList({"202"}));
    EXPECT_TRUE(host_.notified.empty());
    EXPECT_TRUE(Reconciled().isEmpty());
}

// Closed at 7 s, the tagged player has sent the near-end and extro pair twice, at the extro and at
// the close, yet is reconciled once. Closed at 2 s, it sends the pair at the close only. The
// single record depends on the tag: without it two are expected. With LogCartGroupPlays off there
// is none, though the notices stay the same.
TEST_F(SplitEventsTest, CartGroupPlaysAreReconciledOnceAtTheirExtroOrAtTheirClose) {
    const struct {
        const char* name;
        QString tag;
        bool logGroups;
        double seconds;  // played before the close; the extro is at 5 s
        std::vector<QString> expected;
        QStringList reconciled;
    } cases[] = {
        {"past its extro",
         "GRP:12",
         true,
         7,
         {"GroupNearEnd 1 1 0.1", "GroupReachedExtro 1 1", "GroupNearEnd 1 1 0.1",
          "GroupReachedExtro 1 1", "GroupAudioCompleted 1 1"},
         {"400"}},
        {"stopped before its extro",
         "GRP:12",
         true,
         2,
         {"GroupNearEnd 1 1 0.1", "GroupReachedExtro 1 1", "GroupAudioCompleted 1 1"},
         {"400"}},
        {"without a group tag", "", true, 7,
         {"GroupNearEnd 1 1 0.1", "GroupReachedExtro 1 1", "GroupAudioCompleted 1 1"},
         {"400", "400"}},
        {"group plays not logged",
         "GRP:12",
         false,
         2,
         {"GroupNearEnd 1 1 0.1", "GroupReachedExtro 1 1", "GroupAudioCompleted 1 1"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reconciled() would otherwise still show the carts of the case before. The flags of group
        // 1, which is player 2, are reset so that its notices can come again.
        QFile::remove(split_.GetDestLogFileName(kToday, true));
        settings_.LogCartGroupPlays = c.logGroups;
        split_.SetCGNearEnd(1, false);
        split_.SetCGReachedExtro(1, false);
        host_.notified.clear();
        Player* player = EnginePlayer(2);
        player->SetTag(c.tag);
        ASSERT_TRUE(player->PlayItem(Cart("400")));
        Run(c.seconds);
        // The near-end tick below 10 s comes first, whatever follows.
        ASSERT_FALSE(host_.notified.empty());
        EXPECT_TRUE(host_.notified.front().startsWith("GroupNearEnd 1 1 "));
        host_.notified.erase(host_.notified.begin());
        player->CloseItem(0);
        EXPECT_EQ(host_.notified, c.expected);
        EXPECT_EQ(Reconciled(), c.reconciled);
    }
}

// After 21 s the 20 s cart 201 has ended and 202 is playing. With GenerateLogFiles off the station
// play log still gets 201, while the refused record leaves a line in the debug text.
TEST_F(SplitEventsTest, AFinishedBreakItemIsNotReconciledWithoutLogFilesOrARecord) {
    settings_.GenerateLogFiles = false;
    PlayBreak({{"201", 20}, {"202", 15}});
    Run(21);
    EXPECT_TRUE(Reconciled().isEmpty());
    EXPECT_EQ(StationPlays(), QStringList({"201"}));
    EXPECT_TRUE(DebugText().contains(
        "(1) PlayerListItemFinished - Add To Rec Fail: GenFiles=False Duration=20"));

    // Only the finish of the break's last position ends the break.
    EnginePlayer(1)->CloseItem(0);
    settings_.GenerateLogFiles = true;
    host_.logRunning = true;
    // Loads the two-item break again, so the events below have a list to be measured against:
    // their value is the item's position, 1 the first and 2 the last.
    ASSERT_TRUE(split_.BreakCueCurrentIntoPlayer());
    host_.notified.clear();
    split_.mclsEvPlayers_PlayerEvent(1, Player::EventItemFinished, "201", 1, 0, {}, {});
    EXPECT_TRUE(host_.notified.empty());
    split_.mclsEvPlayers_PlayerEvent(1, Player::EventItemFinished, "202", 2, 0, {}, {});
    EXPECT_EQ(host_.notified,
              std::vector<QString>({"BreakNearEnd 1 0.1", "BreakReachedExtro 1"}));
}

// A start command names its item as the caller, "HDItem:" and the cart. Cueing alone must move the
// current item without running the command.
TEST_F(SplitEventsTest, ItemStartCommandsRunSilentlyUnlessSkippedOrNotFromTheStart) {
    for (const char* cart : {"201", "202"}) {
        HDItemPtr item = Cart(cart);
        ItemAction action;
        action.SetCommandText(QStringLiteral("CMD") + cart);
        item->SetAction(HDItem::Action::Start, 1, action);
        ASSERT_TRUE(store_->SaveItem(cart, *item, HDItem::PartAll));
    }
    int changed = 0;
    QObject::connect(&split_, &cSplit::CurrentBreakItemChanged, [&changed] { ++changed; });
    split_.OpenLogFileByDate(kToday);
    split_.AddBreak(MakeBreak(kTen, {{"201", 20}, {"202", 15}}));
    ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, kTen}, true, false));
    ASSERT_TRUE(split_.BreakCueCurrentIntoPlayer());
    // The cue moves to item 1 without a start (224 with 0): position only.
    EXPECT_EQ(split_.CurrentAdvert(), 1);
    EXPECT_GE(changed, 1);
    EXPECT_TRUE(processor_.commands.isEmpty());

    ASSERT_TRUE(split_.BreakPlay(false));
    // 22 s is 2 s into cart 202, so both items have started by now.
    Run(22);
    EXPECT_EQ(split_.CurrentAdvert(), 2);
    EXPECT_EQ(processor_.commands,
              QStringList({"CMD201|HDItem:201|silent", "CMD202|HDItem:202|silent"}));

    processor_.commands.clear();
    Player* group = EnginePlayer(2);
    group->SetSkipItemCommands(true);
    ASSERT_TRUE(group->PlayItem(Cart("201")));
    EXPECT_TRUE(processor_.commands.isEmpty());
    group->SetSkipItemCommands(false);
    ASSERT_TRUE(group->PlayItem(Cart("202")));
    EXPECT_EQ(processor_.commands, QStringList({"CMD202|HDItem:202|silent"}));
}

// Value 3 closes the player only along with EventNotice: notice 2, and event 226 with the same 3,
// leave it playing.
TEST_F(SplitEventsTest, CloseRequestsAndNotices) {
    const struct {
        const char* name;
        qint32 event;
        float value;
        qint32 status;
    } cases[] = {
        {"close request", Player::EventCloseRequest, 0, Player::StatusClosed},
        {"notice 3 closes", Player::EventNotice, 3, Player::StatusClosed},
        {"other notice", Player::EventNotice, 2, Player::StatusPlaying},
        {"event 226", 226, 3, Player::StatusPlaying},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(EnginePlayer(3)->PlayItem(Cart("201")));
        split_.mclsEvPlayers_PlayerEvent(3, c.event, "201", c.value, 0, {}, {});
        EXPECT_EQ(EnginePlayer(3)->Status(), c.status);
        EnginePlayer(3)->CloseItem(0);
    }
}

TEST_F(SplitEventsTest, MarkerPointsSetTheirHardwareLines) {
    HDItemPtr item = Cart("400");
    item->SetIntroStart(1, 1);
    item->SetHookEnd(1, 3);
    ItemAction intro, hook, extro;
    intro.SetHardwareNumber(5);
    intro.SetHardwareValue(1);
    hook.SetHardwareNumber(150);
    hook.SetHardwareValue(3);
    extro.SetHardwareNumber(6);
    extro.SetHardwareValue(0);
    item->SetAction(HDItem::Action::Marker31, 1, intro);
    item->SetAction(HDItem::Action::Marker42, 1, hook);
    item->SetAction(HDItem::Action::Extro, 1, extro);
    ASSERT_TRUE(store_->SaveItem("400", *item, HDItem::PartAll));

    ASSERT_TRUE(EnginePlayer(2)->PlayItem(Cart("400")));
    Run(6);
    EXPECT_EQ(hardware_.lines, QStringList({"1.5=1", "2.50=3", "1.6=0"}));

    // With AutoClose the hook end closes the item first: no line is set.
    hardware_.lines.clear();
    EnginePlayer(3)->SetAutoClose(true);
    ASSERT_TRUE(EnginePlayer(3)->PlayItem(Cart("400")));
    // 4 s takes in the hook end at 3 s but not the extro at 5 s, so the extro cannot be what
    // closed the player.
    Run(4);
    EXPECT_EQ(EnginePlayer(3)->Status(), Player::StatusClosed);
    EXPECT_EQ(hardware_.lines, QStringList({"1.5=1"}));
}

TEST_F(SplitEventsTest, ASplitWithoutANumberIgnoresEveryEvent) {
    // Audio is not started on this split, so the event has no players to work on and the call must
    // simply return.
    PlayingSplit unnumbered;
    unnumbered.mclsEvPlayers_PlayerEvent(1, Player::EventClosed, "201", 0, 0, {}, {});
    ASSERT_TRUE(EnginePlayer(4)->PlayItem(Cart("201")));
    split_.mclsEvPlayers_PlayerEvent(9, Player::EventCloseRequest, "201", 0, 0, {}, {});
    EXPECT_EQ(EnginePlayer(4)->Status(), Player::StatusPlaying);
    EXPECT_TRUE(host_.notified.empty());
}

}  // namespace
