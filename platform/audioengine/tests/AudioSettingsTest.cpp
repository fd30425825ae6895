/*
 * Checks that audio settings kept under a profile name come back from storage as they were set,
 * that a profile never saved yields defaults, and that bad profile names and format strings are
 * refused. The profile tests write with one AudioSettings object and read with another inside a
 * root of their own, while the format test works on AudioFormat values alone.
 */
#include <gtest/gtest.h>

#include "platform/audioengine/AudioSettings.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"

namespace {

class AudioSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }
    // A member of the fixture, so each test gets a new root that lasts from before SetUp until the
    // test is over.
    TempRoot root_;
};

TEST_F(AudioSettingsTest, ANeverSavedProfileHasDefaultsAndNoPlayerCountInTheRegistry) {
    AudioSettings settings;
    ASSERT_TRUE(settings.LoadProfile(QStringLiteral("03-OrvNetSplitProfile1"), 0, 12));
    EXPECT_EQ(settings.NumberPlayers(), 12);
    EXPECT_EQ(settings.PlayerOutput(3), 3);
    EXPECT_EQ(settings.PlayerOutputName(3), QStringLiteral("Output 3"));
    EXPECT_EQ(settings.PlayerVolume(1), 100);
    EXPECT_EQ(settings.BufferMs(), AudioSettings::DefaultBufferMs);
    // The fallback of -1 tells a missing value from a stored one: the 12 players seen above came
    // from the LoadProfile argument, and loading must not write them.
    EXPECT_EQ(RegistryAccess::ReadRegistryLong(
                  Registry::Hive::LocalMachine,
                  AudioSettings::PlayersKey(QStringLiteral("03-OrvNetSplitProfile1")),
                  QStringLiteral("NumberPlayers"), -1),
              -1);
}

TEST_F(AudioSettingsTest, ASavedProfileReadsBackAsSaved) {
    AudioSettings settings;
    ASSERT_TRUE(settings.LoadProfile(QStringLiteral("Studio A"), 0, 12));
    settings.SetNumberPlayers(5);
    // The volumes run from 61 to 65, one for each player, so a value stored under the wrong player
    // number would show.
    for (int p = 1; p <= 5; ++p) {
        settings.SetPlayerOutput(p, 2);
        settings.SetPlayerVolume(p, 60 + p);
    }
    settings.SetPlayerOutputName(1, QStringLiteral("hw:1,0"));
    settings.SetLogVolume(80);
    settings.SetCartGroupVolume(70);
    settings.SetProfileOption(3);
    settings.SetUseStoreFormat(true);
    settings.SetBufferMs(750);
    ASSERT_TRUE(settings.AudioFormat().SetFormatString(
        QStringLiteral("Type=4;Tag=85;Rate=48000;Channels=1;Bits=0;Kbps=128")));
    ASSERT_TRUE(settings.SaveProfile());

    // A second object is loaded, so the values can only match if SaveProfile stored them.
    AudioSettings loaded;
    ASSERT_TRUE(loaded.LoadProfile(QStringLiteral("Studio A"), 0, 12));
    EXPECT_EQ(loaded.NumberPlayers(), 5);
    for (int p = 1; p <= 5; ++p) {
        EXPECT_EQ(loaded.PlayerOutput(p), 2);
        EXPECT_EQ(loaded.PlayerVolume(p), 60 + p);
    }
    EXPECT_EQ(loaded.PlayerOutputName(1), QStringLiteral("hw:1,0"));
    // Only output 1 was given a name, so output 2 must still fall back to its default.
    EXPECT_EQ(loaded.PlayerOutputName(2), QStringLiteral("Output 2"));
    EXPECT_EQ(loaded.LogVolume(), 80);
    EXPECT_EQ(loaded.CartGroupVolume(), 70);
    EXPECT_EQ(loaded.ProfileOption(), 3);
    EXPECT_TRUE(loaded.UseStoreFormat());
    EXPECT_EQ(loaded.BufferMs(), 750);
    EXPECT_TRUE(loaded.AudioFormat() == settings.AudioFormat());
}

TEST_F(AudioSettingsTest, NamesThatAreNoKeyNameAreRefused) {
    for (const char* name : {"", "a\\b", "../x", "tab\there"}) {
        AudioSettings settings;
        EXPECT_FALSE(settings.LoadProfile(QString::fromLatin1(name), 0, 12)) << name;
    }
}

TEST(AudioFormat, FormatStringReadsBackAndRefusesWhatItCannotHold) {
    AudioFormat f;
    f.SetTypeCode(8);
    f.SetSampleRate(22050);
    f.SetBitrate(96);
    AudioFormat g;
    ASSERT_TRUE(g.SetFormatString(f.FormatString()));
    EXPECT_TRUE(g == f);
    for (const char* bad : {"", "Type=2", "Type=3;Tag=1;Rate=44100;Channels=2;Bits=16;Kbps=0",
                            "Type=2;Tag=1;Rate=0;Channels=2;Bits=16;Kbps=0",
                            "Type=2;Tag=1;Rate=44100;Channels=99;Bits=16;Kbps=0",
                            "Type=2;Type=2;Rate=44100;Channels=2;Bits=16;Kbps=0",
                            "Type=2;Tag=1;Rate=44100;Channels=2;Bits=16;Kbps=0;Extra=1"}) {
        EXPECT_FALSE(g.SetFormatString(QString::fromLatin1(bad))) << bad;
        // A refusal must leave the format untouched. The type code held is 8 and the bad strings
        // carry 2 or 3, so a string applied in part before it was refused would be noticed.
        EXPECT_TRUE(g == f);
    }
}

}  // namespace
