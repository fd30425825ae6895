/*
 * Checks how a split gets its players from an audio profile and how it lets them go. Settings are
 * written first, because the split's number and profile name together form the name of the audio
 * profile; InitialiseAudio then loads or fills that profile and creates the players.
 * TerminateAudio closes what is playing and drops the players, after which the log status is 0.
 */
#include "platform/audioengine/AudioSettings.h"
#include "testsupport/cSplitFixture.h"

namespace {

class SplitPlayersTest : public SplitFixture {
protected:
    // A profile saved with these outputs for its players.
    static void SaveProfile(const QString& name, const std::vector<int>& outputs) {
        // The number of players is set before their outputs, and players count from 1, so
        // outputs[0] belongs to player 1.
        AudioSettings settings;
        ASSERT_TRUE(settings.LoadProfile(name, 0, 12));
        settings.SetNumberPlayers(static_cast<int>(outputs.size()));
        for (size_t i = 0; i < outputs.size(); ++i)
            settings.SetPlayerOutput(static_cast<int>(i) + 1, outputs[i]);
        ASSERT_TRUE(settings.SaveProfile());
    }
    // Needs a split whose players exist, as Players() is used without a check.
    static std::vector<int> Outputs(const cSplit& split) {
        std::vector<int> outputs;
        for (int n = 1; n <= split.Players()->Count(); ++n)
            outputs.push_back(split.Players()->Item(n)->Output());
        return outputs;
    }
};

// A profile with fewer than five players is filled up to five, and one with more is left alone:
// {7, 8, 9} becomes {7, 8, 9, 9, 9}, while six players stay six.
TEST_F(SplitPlayersTest, PlayersFollowTheSplitsAudioProfile) {
    const struct {
        const char* name;
        qint16 split;
        std::vector<int> saved;  // empty: never saved
        const char* profile;
        std::vector<int> outputs;
    } cases[] = {
        {"a new profile sends every player to the split's own output",
         3,
         {},
         "03-OrvNetSplitProfile1",
         {3, 3, 3, 3, 3}},
        {"split 12 names its profile with two digits",
         12,
         {},
         "12-OrvNetSplitProfile1",
         {12, 12, 12, 12, 12}},
        {"players added to a smaller profile take its last output",
         3,
         {7, 8, 9},
         "03-OrvNetSplitProfile1",
         {7, 8, 9, 9, 9}},
        {"a larger profile keeps its players",
         2,
         {4, 5, 6, 7, 8, 9},
         "02-OrvNetSplitProfile1",
         {4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved before the split starts, so that InitialiseAudio finds it. Two cases share the
        // name for split 3; the one that expects a new profile must run before the one that saves
        // it.
        if (!c.saved.empty()) SaveProfile(c.profile, c.saved);
        cSplit split;
        split.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(split.WriteSettings("Profile1", c.split));
        ASSERT_TRUE(split.InitialiseAudio());
        EXPECT_EQ(split.AudioProfileName(), c.profile);
        ASSERT_TRUE(split.Players());
        EXPECT_EQ(split.Players()->AudioSettings()->ProfileName(), c.profile);
        EXPECT_EQ(Outputs(split), c.outputs);
        EXPECT_EQ(split.LogStatus(), Player::StatusClosed);
    }
}

// Ending audio that was never started also succeeds, so callers need not check first.
TEST_F(SplitPlayersTest, TerminateClosesWhatPlaysAndDropsThePlayers) {
    cSplit idle;
    idle.SetProfileFolder(ProfileDataFolder);
    EXPECT_TRUE(idle.TerminateAudio());
    EXPECT_FALSE(idle.Players());
    EXPECT_EQ(idle.LogStatus(), 0);

    AddPlayableCart("201", 20);
    cSplit split;
    split.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(split.WriteSettings("Profile1", 1));
    ASSERT_TRUE(split.InitialiseAudio());
    Player* groupPlayer = split.Players()->Item(2);
    ASSERT_TRUE(groupPlayer->PlayItem(store_->ReadItem("201", HDItem::PartAll), -1));
    std::vector<qint32> closed;
    // Connected after the player has started and before the end, so the list holds only closings
    // that happen from here on.
    QObject::connect(split.Players(), &Players::PlayerEvent,
                     [&closed](qint16 player, qint32 code, const QString&, float, float,
                               const QString&, const QString&) {
                         if (code == Player::EventClosed) closed.push_back(player);
                     });

    EXPECT_TRUE(split.TerminateAudio());
    // Only player 2 was playing, so only it reports a closing; the idle players go without one.
    EXPECT_EQ(closed, std::vector<qint32>{2});
    EXPECT_FALSE(split.Players());
    EXPECT_EQ(split.LogStatus(), 0);
    EXPECT_TRUE(DebugText().contains("Start cSplit.TerminateAudio"));
}

TEST_F(SplitPlayersTest, AProfileTheEngineRefusesFailsTheStart) {
    cSplit split;
    split.SetProfileFolder(ProfileDataFolder);
    // Writing the settings accepts this name. The refusal comes later, from InitialiseAudio, and
    // has to reach the caller as false.
    ASSERT_TRUE(split.WriteSettings("bad/name", 1));
    EXPECT_FALSE(split.InitialiseAudio());
}

}  // namespace
