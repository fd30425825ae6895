/*
 * Plays breaks through the log player and checks how long they last when time-stretched, when play
 * is refused, what a dump leaves, which audio counts as running and what a play record holds. The
 * host points at the fixture's settings, so a test steers the split by changing settings_. Load
 * puts a break into the day's log and makes it current; cueing, playing and dumping follow in that
 * order. PlayedSeconds moves the clock and ticks the players by hand to measure the time on air.
 */
#include "hardware/Hardware3_FN.h"
#include "platform/utility/SystemInformation.h"
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroups.h"
#include "testsupport/cSplitFixture.h"

namespace {

// 10:00:00 as seconds since midnight, 10 * 3600.
constexpr float kTen = 36000;

class SplitBreakPlayTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        // The sums below rest on these lengths: 201, 202 and 203 give 29.6 + 29.6 + 28 = 87.2 s of
        // audio, and 204 gives 25 s for the capping rows.
        AddPlayableCart("201", 29.6f);
        AddPlayableCart("202", 29.6f);
        AddPlayableCart("203", 28);
        AddPlayableCart("204", 25);
        settings_.TimeStretchLogItems = true;
        settings_.TimeStretchMaxPercentage = 10;
        host_.settings = &settings_;
        ASSERT_TRUE(split_.WriteSettings("Profile1", 1));
        ASSERT_TRUE(split_.InitialiseAudio());
        split_.OpenLogFileByDate(kToday);  // an empty day
    }
    void TearDown() override {
        split_.TerminateAudio();
        SplitFixture::TearDown();
    }

    // The break made current, as the splits object does.
    void Load(const LogItemsPtr& items) {
        // Opening the day again empties its list, so a break from an earlier table row does not
        // stay in front of the new one.
        split_.OpenLogFileByDate(kToday);
        split_.AddBreak(items);
        // Forced, so that the carts are loaded even when this date is already current.
        ASSERT_TRUE(split_.BreakCueSD(SDate{kToday, kTen}, true, false));
    }
    Player* LogPlayer() const { return split_.Players()->Item(1); }
    // Seconds of clock until the log player stops playing, in steps of 0.1 s.
    double PlayedSeconds() {
        double seconds = 0;
        // The 600 s bound turns a player that does not finish into a wrong length instead of a
        // hang.
        while (LogPlayer()->Status() == Player::StatusPlaying && seconds < 600) {
            Clock::Advance(100);
            split_.Players()->Tick();
            seconds += 0.1;
        }
        return seconds;
    }

    cSettings settings_;
    cSplit split_;
};

// The required length is a running sum: a cart adds its scheduled length, or its audio length when
// that is 0, and TSTRETCH replaces the sum so far. The ratio is required over audio length, 88 /
// 87.2 in the first row.
TEST_F(SplitBreakPlayTest, TheBreakIsStretchedToItsRequiredLengthWithinTheLimit) {
    const struct {
        const char* name;
        LogItemsPtr items;
        bool stretch;
        // Milliseconds added when the required length is above 30 s: 88 becomes 88.5 and 30.01
        // becomes 30.51, while 30 stays 30.
        qint32 adjustMs;
        // How far, in percent, the ratio may leave 1 either way. With 10, 28 / 25 = 1.12 becomes
        // 1.1 and 21.25 / 25 = 0.85 becomes 0.9. The rows with 50 and 100 need the room for 60 /
        // 87.2 = 0.69 and 148 / 87.2 = 1.70.
        qint16 limit;
        float ratio;
        // Audio length times the ratio, so a capped row misses its required length: 25 * 1.1 =
        // 27.5 s, not 28.
        float length;  // on air, and as expected beforehand
    } cases[] = {
        {"scheduled 30, 30 and the last cart's 28 s",
         MakeBreak(kTen, {{"201", 30}, {"202", 30}, {"203", 0}}), true, 0, 10, 88 / 87.2f, 88},
        {"a long break gets the adjustment",
         MakeBreak(kTen, {{"201", 30}, {"202", 30}, {"203", 0}}), true, 500, 10, 88.5f / 87.2f,
         88.5f},
        {"30 s exactly gets none", MakeBreak(kTen, {{"201", 30}}), true, 500, 10, 30 / 29.6f, 30},
        {"30.01 s gets it", MakeBreak(kTen, {{"201", 30.01f}}), true, 500, 10, 30.51f / 29.6f,
         30.51f},
        {"TSTRETCH last replaces the sum",
         MakeBreak(kTen, {{"201", 30}, {"202", 30}, {"203", 0}, {"TSTRETCH", 60}}), true, 0, 50,
         60 / 87.2f, 60},
        {"TSTRETCH first is added to",
         MakeBreak(kTen, {{"TSTRETCH", 60}, {"201", 30}, {"202", 30}, {"203", 0}}), true, 0, 100,
         148 / 87.2f, 148},
        {"1.12 is capped to 1.1", MakeBreak(kTen, {{"204", 0}, {"TSTRETCH", 28}}), true, 0, 10,
         1.1f, 27.5f},
        {"0.85 is capped to 0.9", MakeBreak(kTen, {{"204", 0}, {"TSTRETCH", 21.25f}}), true, 0, 10,
         0.9f, 22.5f},
        {"a limit of 0 plays as it is", MakeBreak(kTen, {{"204", 0}, {"TSTRETCH", 28}}), true, 0, 0,
         1, 25},
        {"stretch off", MakeBreak(kTen, {{"204", 0}, {"TSTRETCH", 28}}), false, 0, 10, 1, 25},
        {"nothing asks for a length", MakeBreak(kTen, {{"204", 0}, {"TSTRETCH", 0}}), true, 0, 10,
         1, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.TimeStretchLogItems = c.stretch;
        settings_.TimeStretchAdjustMS = c.adjustMs;
        settings_.TimeStretchMaxPercentage = c.limit;
        Load(c.items);
        EXPECT_NEAR(split_.GetBreakLength(kTen), c.length, 0.001);

        ASSERT_TRUE(split_.BreakCueCurrentIntoPlayer());
        EXPECT_EQ(LogPlayer()->Status(), Player::StatusCued);
        EXPECT_FLOAT_EQ(LogPlayer()->TimeStretchRatio(), c.ratio);
        ASSERT_TRUE(split_.BreakPlay(false));
        // The clock moves in steps of 0.1 s, so the measured time may be one step over.
        EXPECT_NEAR(PlayedSeconds(), c.length, 0.15);
        split_.BreakDump(false);
    }
    const QString debug = DebugText();
    EXPECT_TRUE(debug.contains("TimeStretchAdjust? - RequiredLength=88.5, CurrentLength=87.2"));
    EXPECT_TRUE(debug.contains("TimeStretchRatio capped to 1.1"));
    EXPECT_TRUE(debug.contains("TimeStretchRatio capped to 0.9"));
}

TEST_F(SplitBreakPlayTest, ExpectedLengthWithoutStretchOrAudio) {
    // Carts that were never read: only the scheduled lengths tell.
    const LogItemsPtr unread = MakeBreak(kTen, {{"201", 30}, {"TSTRETCH", 40}, {"202", 20}});
    // TSTRETCH replaces the 30 s before it and the cart behind it is added: 40 + 20 = 60.
    EXPECT_FLOAT_EQ(OrvaneNet4_FN::GetBreakExpectedLength(unread, store_.get()), 60);
    split_.OpenLogFileByDate(kToday);
    split_.AddBreak(unread);
    // Read, the carts give 59.2 s of audio; 60 s is within the limit.
    EXPECT_NEAR(split_.GetBreakLength(kTen), 60, 0.001);
    EXPECT_EQ(split_.GetBreakLength(kTen + 1), 0);

    settings_.TimeStretchLogItems = false;
    EXPECT_NEAR(split_.GetBreakLength(kTen), 59.2, 0.001);  // the shown length of the audio
    host_.settings = nullptr;
    EXPECT_EQ(split_.GetBreakLength(kTen), 0);
    EXPECT_EQ(OrvaneNet4_FN::GetBreakExpectedLength(nullptr, store_.get()), 0);
}

// A closed player is cued by BreakPlay itself, a cued one is just started. The count of cue events
// tells the two apart.
TEST_F(SplitBreakPlayTest, PlayCuesAClosedPlayerAndPlaysACuedOneAtOnce) {
    Load(MakeBreak(kTen, {{"201", 0}, {"204", 0}}));
    int cues = 0;
    // The count goes with the test body; the split's players outlive it into TearDown.
    QObject counting;
    QObject::connect(split_.Players(), &Players::PlayerEvent, &counting,
                     [&cues](qint16, qint32 code, const QString&, float, float, const QString&,
                             const QString&) { cues += code == Player::EventCued; });

    ASSERT_EQ(LogPlayer()->Status(), Player::StatusClosed);
    EXPECT_TRUE(split_.BreakPlay(false));
    EXPECT_EQ(cues, 1);
    EXPECT_EQ(LogPlayer()->Status(), Player::StatusPlaying);
    EXPECT_EQ(split_.CurrentAdvert(), 1);
    EXPECT_FALSE(split_.BreakPlay(false));  // already running
    EXPECT_TRUE(DebugText().contains("(1) BreakPlay:Log Running so ignoring"));

    split_.BreakReCueCurrent(false);  // ejects and loads the break again
    EXPECT_EQ(LogPlayer()->Status(), Player::StatusClosed);
    // Cued separately this time, which makes the count 2; the play that follows must leave it
    // there.
    ASSERT_TRUE(split_.BreakCueCurrentIntoPlayer());
    EXPECT_EQ(cues, 2);
    EXPECT_TRUE(split_.BreakPlay(false));
    EXPECT_EQ(cues, 2);
    EXPECT_EQ(LogPlayer()->Status(), Player::StatusPlaying);
}

TEST_F(SplitBreakPlayTest, PlayRefusesAnEmptyBreak) {
    EXPECT_FALSE(split_.BreakPlay(false));  // no breaks at all
    Load(MakeBreak(kTen, {{"101", 0}}));    // a cart without audio is dropped
    EXPECT_EQ(split_.CurrentBreak()->Count(), 0);
    EXPECT_FALSE(split_.BreakPlay(false));
    EXPECT_TRUE(DebugText().contains("(1) BreakPlay:No Adverts in current break so exit"));
    EXPECT_EQ(LogPlayer()->Status(), Player::StatusClosed);
}

// On a closed player the dump keeps the loaded break. After play it empties the break, closes the
// player and clears the extro mark, yet the index still points at the break in the log.
TEST_F(SplitBreakPlayTest, DumpOfAClosedPlayerDoesNothing) {
    Load(MakeBreak(kTen, {{"201", 0}}));
    split_.BreakDump(false);
    EXPECT_EQ(split_.CurrentBreak()->Count(), 1);

    ASSERT_TRUE(split_.BreakPlay(false));
    split_.SetReached(cSplit::Moment::ReachedExtro, true);
    split_.BreakDump(false);
    EXPECT_EQ(split_.CurrentBreak()->Count(), 0);
    EXPECT_EQ(LogPlayer()->Status(), Player::StatusClosed);
    EXPECT_FALSE(split_.ReachedExtro());
    EXPECT_EQ(split_.GetCurrentBreakIndex(), 1);
}

// Audio counts as running until its extro is reached. Whether it is also mutable depends, for a
// break, on SourceMuteDuringLogPlay and, for a group, on the Mute field of the cart group named in
// the player's tag.
TEST_F(SplitBreakPlayTest, AudioRunningMatrix) {
    cCartGroups groups;
    ASSERT_TRUE(groups.ReadCartGroupInfo());
    groups.CartGroup(12)->Mute = -1;
    host_.cartGroups = &groups;
    const struct {
        const char* name;
        bool logPlaying;
        bool reachedExtro;
        bool sourceMute;
        // The tag needs GRP in capitals and a valid group number: 12 and 13 count, 0 and 401 do
        // not, even though the player is playing.
        const char* groupTag;  // of cart-group player 1; none: it plays nothing
        bool groupExtro;
        bool running;
        bool mutableRunning;
    } cases[] = {
        {"nothing plays", false, false, true, nullptr, false, false, false},
        {"a break without source mute", true, false, false, nullptr, false, true, false},
        {"a break with source mute", true, false, true, nullptr, false, true, true},
        {"a break past its extro", true, true, true, nullptr, false, false, false},
        {"a muting group", false, false, false, "GRP:12", false, true, true},
        {"a group that does not mute", false, false, true, "GRP:13", false, true, false},
        {"a group past its extro", false, false, true, "GRP:12", true, false, false},
        {"a tag in lower case", false, false, true, "grp:12", false, false, false},
        {"group 0", false, false, true, "GRP:0", false, false, false},
        {"group 401", false, false, true, "GRP:401", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.SourceMuteDuringLogPlay = c.sourceMute;
        Load(MakeBreak(kTen, {{"201", 0}}));
        if (c.logPlaying) {
            ASSERT_TRUE(split_.BreakPlay(false));
        }
        split_.SetReached(cSplit::Moment::ReachedExtro, c.reachedExtro);
        Player* group = split_.Players()->Item(2);
        if (c.groupTag) {
            group->SetTag(c.groupTag);
            ASSERT_TRUE(group->PlayItem(store_->ReadItem("204", HDItem::PartAll), -1));
        }
        split_.SetCGReachedExtro(1, c.groupExtro);
        EXPECT_EQ(split_.IsAudioRunning(), c.running);
        EXPECT_EQ(split_.IsMutableAudioRunning(), c.mutableRunning);
        // A group left playing would still count as running in the next row.
        group->CloseItem(0);
        split_.BreakDump(false);
    }
    cSplit silent;
    EXPECT_FALSE(silent.IsAudioRunning());
}

// The lines are packed as bits, 100 to a card and lowest bit first, at position (card - 1) * 100 +
// line - 1. Three cards make 300 bits, hence 38 bytes.
TEST_F(SplitBreakPlayTest, PlayRecordsTellTheComputerUserAndHardwareLines) {
    auto record = std::make_shared<PlayLog>();
    record->SetHDItem(store_->ReadItem("201", HDItem::PartAll));
    record->SetFlags(PlayLog::FlagPlayLogValue);
    record->HDItem()->SetPlayLogValue(1, 2.5f);
    auto& lines = Hardware3_FN::HWCards;
    // State, Flash and a set PulseEnd are three ways for a line to count as on.
    lines[1].Lines[1].State = true;
    lines[1].Lines[8].State = true;
    lines[1].Lines[9].Flash = true;
    lines[3].Lines[100].PulseEnd = SDate{kToday, 1};

    OrvaneNet4_FN::FillPlayLogDetails(record, nullptr, nullptr);

    QByteArray expected(38, '\0');
    expected[0] = char(129);
    expected[1] = 1;
    expected[37] = 8;
    EXPECT_EQ(record->HardwareLines(), expected);
    EXPECT_EQ(record->UserName(), "<Unknown>");
    EXPECT_EQ(record->ComputerName(), SystemInformation::ComputerName());
    EXPECT_EQ(record->ExtraValue(), 2.5f);
    // A null record must be accepted; getting past this call is the check.
    OrvaneNet4_FN::FillPlayLogDetails(nullptr, nullptr, nullptr);
}

}  // namespace
