/*
 * Checks how a split keeps its settings in one ini file per split number, and what follows from
 * reading, updating or confirming them. Values are mostly written by one split and read by a fresh
 * one, so they can only arrive through the file. Signals, cues and audio starts are watched on the
 * split to see that a change is announced once and a refusal not at all. The profile folder, the
 * host and the settings window are shared between splits, so tests put them in place before the
 * call they check.
 */
#include "platform/utility/FileSystemUtilities.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/SettingsTableChecks.h"
#include "testsupport/cSplitFixture.h"

namespace {

class SplitSettingsTest : public SplitFixture {
protected:
    QString IniFile(int number = 1) const {
        return ProfileDataFolder + QStringLiteral("/Split%1.ini").arg(number);
    }
    // Gives each field that Fields lists a value other than its default, so a setting lost on the
    // way to or from the file shows up in the comparison.
    static void Fill(cSplit& split) {
        split.SplitName = "Morning North";
        split.TXChainCode = "NTH";
        // The raw form keeps the variable's name; it is this text, not the folder it stands for,
        // that must reach the file.
        split.LogSourceDirectoryRaw = "%LOGROOT%\\In";
        split.LogDestinationDirectoryRaw = "/var/tmp/orvane-out";
        split.LogFileExtension = "txt";
        split.LogFileRecExtension = "rcn";
        split.LogFileDateFormat = "yyyymmdd";
        split.LogFilePrefix = "N-";
        split.LogFileSuffix = "-a";
        split.AudioHDOffset = 1000;
        split.ZPRServerName = "zpr-host";
        split.ZPRControlPort = 7;
    }
    // The order matters: a test below replaces single entries by position, 0 and 1 for the name
    // and chain code, 10 and 11 for the ZPR server and port.
    static QStringList Fields(const cSplit& split) {
        return {split.SplitName,
                split.TXChainCode,
                split.LogSourceDirectoryRaw,
                split.LogDestinationDirectoryRaw,
                split.LogFileExtension,
                split.LogFileRecExtension,
                split.LogFileDateFormat,
                split.LogFilePrefix,
                split.LogFileSuffix,
                QString::number(split.AudioHDOffset),
                split.ZPRServerName,
                QString::number(split.ZPRControlPort)};
    }
};

TEST_F(SplitSettingsTest, NewProfileGivesTheDefaultsAndMakesTheFolders) {
    // This folder does not exist yet, so what is found in it afterwards was made by the read.
    ProfileDataFolder = Root() + "/New Profile";
    TestSplit split(ProfileDataFolder);
    int changed = 0;
    QObject::connect(&split, &cSplit::SettingsChanged, [&changed] { ++changed; });

    ASSERT_TRUE(split.ReadSettings("", 1));

    const QString destination = ProfileDataFolder + "/Split 1 LogFiles";
    // The defaults depend on the split number: split 1 is named "Split 1" and its log folder
    // "Split 1 LogFiles", inside the profile folder.
    EXPECT_EQ(Fields(split), (QStringList{"Split 1", "", "", destination, "log", "rec", "yymmdd",
                                          "", "", "0", "", "1"}));
    EXPECT_TRUE(FileSystemUtilities::FolderExists(destination));
    EXPECT_EQ(split.SplitNumber(), 1);
    // One signal for the whole read, not one for each setting.
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(split.CurrentLogFileName.isEmpty());  // reading opens no log
}

TEST_F(SplitSettingsTest, WrittenSettingsReadBackTheSame) {
    // The variable has a real value here, so a path that had been expanded before writing would
    // differ from the expected text.
    qputenv("LOGROOT", Root().toUtf8());
    TestSplit written(ProfileDataFolder);
    Fill(written);
    ASSERT_TRUE(written.WriteSettings("Profile1", 3));

    // A second object, so that nothing can be carried over in memory.
    TestSplit read(ProfileDataFolder);
    ASSERT_TRUE(read.ReadSettings("Profile1", 3));
    EXPECT_EQ(Fields(read), Fields(written));
    EXPECT_EQ(PrivateProfile::GetString("LogFiles", "SourceDirectory", "", IniFile(3)),
              "%LOGROOT%\\In");
    // The environment belongs to the whole process and would otherwise reach the tests that
    // follow.
    qunsetenv("LOGROOT");
}

TEST_F(SplitSettingsTest, EveryKeyIsWrittenAlsoWhenItHoldsItsDefault) {
    TestSplit split(ProfileDataFolder);
    // Reading first loads the defaults, since no file exists yet; writing them back must then
    // produce every section and key.
    ASSERT_TRUE(split.ReadSettings("Profile1", 1));
    ASSERT_TRUE(split.WriteSettings("Profile1", 1));

    EXPECT_EQ(PrivateProfile::GetSectionNames(IniFile()),
              (QStringList{"General", "LogFiles", "Audio", "ZPR"}));
    EXPECT_EQ(PrivateProfile::GetSection("Audio", IniFile()), QStringList{"HDOffset=0"});
    EXPECT_EQ(PrivateProfile::GetSection("ZPR", IniFile()),
              (QStringList{"ServerName=", "ControlPort=1"}));
    // The two folders, the two extensions, the date format, the prefix and the suffix.
    EXPECT_EQ(PrivateProfile::GetKeys("LogFiles", IniFile()).size(), 7);
}

TEST_F(SplitSettingsTest, WithTheLogSwitchedOffOnlyGeneralAndZprAreTouched) {
    TestSplit written(ProfileDataFolder);
    Fill(written);
    written.SetLogFeatureEnabled(false);
    ASSERT_TRUE(written.WriteSettings("Profile1", 1));
    // The LogFiles and Audio sections are missing, although the split holds values for them.
    EXPECT_EQ(PrivateProfile::GetSectionNames(IniFile()), (QStringList{"General", "ZPR"}));

    // The file's log settings are not read: the split keeps its own.
    TestSplit other(ProfileDataFolder);
    other.SplitName = "Other";
    other.LogFileExtension = "other";
    other.AudioHDOffset = 5;
    other.ZPRControlPort = 3;
    // This split has the log switched on, so the file now holds log settings that differ from
    // those of the reader.
    ASSERT_TRUE(other.WriteSettings("Profile1", 1));
    TestSplit read(ProfileDataFolder);
    read.SetLogFeatureEnabled(false);
    Fill(read);
    ASSERT_TRUE(read.ReadSettings("Profile1", 1));
    // Starts from the values of Fill, which the reader holds too, and changes only what General
    // and ZPR supply. The extension stays txt and the offset 1000, although the file says other
    // and 5.
    QStringList expected = Fields(written);
    expected[0] = "Other";
    expected[1] = "";
    expected[10] = "";
    expected[11] = "3";
    EXPECT_EQ(Fields(read), expected);
}

TEST_F(SplitSettingsTest, SplitNumberBelowOneTouchesNoFile) {
    // A folder that does not exist makes even a single stray write visible.
    ProfileDataFolder = Root() + "/Untouched";
    TestSplit split(ProfileDataFolder);
    Fill(split);
    EXPECT_FALSE(split.ReadSettings("Profile1", 0));
    EXPECT_FALSE(split.WriteSettings("Profile1", -1));
    EXPECT_FALSE(QFile::exists(ProfileDataFolder));
    EXPECT_EQ(split.SplitName, "Morning North");
}

TEST_F(SplitSettingsTest, ControlPortThatDoesNotFitReadsOne) {
    const struct {
        const char* value;
        qint16 port;
    } cases[] = {{"20", 20}, {"70000", 1}, {"-32769", 1}, {"-3", -3}, {"x", 0}};
    for (const auto& c : cases) {
        // Only this key is written; the other settings come from their defaults.
        ASSERT_TRUE(PrivateProfile::WriteString("ZPR", "ControlPort", c.value, IniFile()));
        TestSplit split(ProfileDataFolder);
        ASSERT_TRUE(split.ReadSettings("Profile1", 1));
        EXPECT_EQ(split.ZPRControlPort, c.port) << c.value;
    }
}

TEST_F(SplitSettingsTest, AudioThatCannotStartOffersItsDialogAndTriesOnce) {
    const struct {
        const char* name;
        // The answers of the audio start, one for each attempt. {false, true} fails first and
        // succeeds after the dialog, and a cancelled dialog leaves no second attempt.
        std::vector<bool> starts;
        bool dialogAnswer;
        bool result;
        int dialogShown;
    } cases[] = {
        {"starts", {true}, false, true, 0},
        {"dialog cancelled", {false}, false, false, 1},
        {"starts after the dialog", {false, true}, true, true, 1},
        {"fails again after the dialog", {false, false}, true, false, 1},
    };
    for (const auto& c : cases) {
        TestSplit split(ProfileDataFolder);
        split.audioStarts = c.starts;
        split.audioDialogAnswer = c.dialogAnswer;
        int changed = 0;
        QObject::connect(&split, &cSplit::SettingsChanged, [&changed] { ++changed; });
        EXPECT_EQ(split.ReadSettings("Profile1", 1), c.result) << c.name;
        EXPECT_EQ(split.audioDialogShown, c.dialogShown) << c.name;
        // A read that fails because of the audio must not announce changed settings.
        EXPECT_EQ(changed, c.result ? 1 : 0) << c.name;
    }
}

TEST_F(SplitSettingsTest, UpdateSettingsOpensTodaysLogOnlyWithTheLogSwitchedOn) {
    for (const bool logOn : {true, false}) {
        TestSplit split(ProfileDataFolder);
        Configure(split);
        split.SetLogFeatureEnabled(logOn);
        int changed = 0;
        QObject::connect(&split, &cSplit::SettingsChanged, [&changed] { ++changed; });
        split.UpdateSettings(true);
        // The change is announced with the log on or off; only the opening of the log depends on
        // the switch.
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(split.CurrentLogFileName, logOn ? DestFolder() + "/260115.log" : QString());
        // Day 0 means that no break is current, as expected when no log was opened.
        EXPECT_EQ(split.GetCurrentBreakDate().Day, logOn ? kToday : 0);
    }
}

TEST_F(SplitSettingsTest, ConfirmedWindowWritesReopensAndCuesTheBreakThatWasCurrent) {
    // Now is 10:00, the host's current break 11:00 and its first break 10:30. The split's own
    // break is at 09:00 (32400 s), so each case can only be met by one source.
    const SDate now{kToday, 36000};
    const SDate hostBreak{kToday, 39600};
    const SDate firstBreak{kToday, 37800};
    const struct {
        const char* name;
        bool ownBreak;
        SDate hostCurrent;
        SDate cued;
    } cases[] = {
        {"the split's own break", true, hostBreak, SDate{kToday, 32400}},
        {"the splits' current break", false, hostBreak, hostBreak},
        {"the first break from now", false, SDate{0, -1}, firstBreak},
    };
    for (const auto& c : cases) {
        TestSplit split(ProfileDataFolder);
        Configure(split);
        ASSERT_TRUE(
            WriteFile(DestFolder() + "/260115.log", "09:00:00|    |     101|Soap|  30|\r\n"));
        if (c.ownBreak) {
            // Opening the log makes its single 09:00 break current before the window is shown. In
            // the other cases the split has no break of its own.
            ASSERT_TRUE(split.OpenLogFileByDate(kToday));
        }
        host_.currentBreak = c.hostCurrent;
        host_.firstBreak = firstBreak;
        // The host is shared by all cases, so questions from the case before must be forgotten.
        host_.firstBreakAsked.clear();
        // Plays the user: it edits the split directly, and true confirms the edit.
        cSplit::SetSettingsWindow([](cSplit& edited) {
            edited.SplitName = "Edited";
            return true;
        });
        std::vector<bool> display;
        QObject::connect(&split, &cSplit::UpdateDisplay,
                         [&display](bool jump) { display.push_back(jump); });

        EXPECT_TRUE(split.DisplaySettings()) << c.name;

        EXPECT_EQ(PrivateProfile::GetString("General", "SplitName", "", IniFile()), "Edited");
        EXPECT_EQ(split.CurrentLogFileName, DestFolder() + "/260115.log");
        // The reopened log must lead to one cue only, not one for opening and another for the
        // break wanted.
        ASSERT_EQ(split.cues.size(), 1u) << c.name;
        EXPECT_TRUE(DateTimeUtilities::StampsEqual(split.cues[0].date, c.cued)) << c.name;
        EXPECT_TRUE(split.cues[0].forceSet && split.cues[0].updateDisplay);
        EXPECT_EQ(display, std::vector<bool>{true});
        // The host is asked only when no current break is known, and then with the time of the
        // test clock.
        if (!host_.firstBreakAsked.empty()) {
            EXPECT_TRUE(DateTimeUtilities::StampsEqual(host_.firstBreakAsked[0], now));
        }
    }
}

TEST_F(SplitSettingsTest, CancelledOrMissingWindowChangesNothing) {
    for (const bool withWindow : {true, false}) {
        TestSplit split(ProfileDataFolder);
        Configure(split);
        const QByteArray before = ReadFile(IniFile());
        if (withWindow) {
            cSplit::SetSettingsWindow([](cSplit& edited) {
                edited.SplitName = "Edited";
                // False cancels the window, so the edited name must not reach the file.
                return false;
            });
        } else {
            // An empty function means that no window was installed, which has the same outcome as
            // a cancel.
            cSplit::SetSettingsWindow({});
        }
        int changed = 0;
        QObject::connect(&split, &cSplit::SettingsChanged, [&changed] { ++changed; });
        EXPECT_FALSE(split.DisplaySettings());
        EXPECT_EQ(ReadFile(IniFile()), before);
        EXPECT_TRUE(split.cues.empty());
        EXPECT_EQ(changed, 0);
    }
}

TEST_F(SplitSettingsTest, ErrorLogLiesBesideTodaysReconcileFile) {
    cSettings settings;
    const struct {
        const char* name;
        bool withSettings;
        // 0 picks the source folder and -1 the destination, so the destination is not tied to the
        // value 1.
        qint16 recInDest;
        QString expected;  // relative to the root; empty: nothing written
    } cases[] = {
        {"source folder", true, 0, "/In/N-260115-a.ERR"},
        {"destination folder", true, -1, "/Out/N-260115-a.ERR"},
        {"no general settings yet", false, -1, ""},
    };
    for (const auto& c : cases) {
        TestSplit split(ProfileDataFolder);
        Configure(split);
        split.LogFilePrefix = "N-";
        split.LogFileSuffix = "-a";
        settings.LogFilesRecInDestDirectory = c.recInDest;
        host_.settings = c.withSettings ? &settings : nullptr;
        // Both places are cleared, so a file found later was written by this case.
        QFile::remove(SourceFolder() + "/N-260115-a.ERR");
        QFile::remove(DestFolder() + "/N-260115-a.ERR");

        split.WriteToErrorLog("[Code:E53]First");
        // A second line shows that the log is added to and keeps its order.
        split.WriteToErrorLog("[Code:E53]Second");

        if (!c.expected.isEmpty()) {
            EXPECT_EQ(ReadFile(Root() + c.expected), "[Code:E53]First\r\n[Code:E53]Second\r\n")
                << c.name;
        } else {
            EXPECT_FALSE(QFile::exists(SourceFolder() + "/N-260115-a.ERR")) << c.name;
            EXPECT_FALSE(QFile::exists(DestFolder() + "/N-260115-a.ERR")) << c.name;
        }
        // The debug output gets the line in every case, also when no folder is known for the file.
        EXPECT_TRUE(DebugText().contains("(1) AppendToErrorLog:[Code:E53]First")) << c.name;
    }
    // The settings are local to this test, and the host would keep pointing at them after they are
    // gone.
    host_.settings = nullptr;
}

}  // namespace

TEST_F(SplitSettingsTest, EveryKeyOfTheFileRoundTrips) {
    // The number 2 in the path must match the one given to both calls, or the check would look at
    // a different file from the one read and written. Both also set the profile folder first,
    // since the file is looked up in it.
    SettingsTableChecks::CheckRoundTrip<TestSplit>(
        IniFile(2),
        [](TestSplit& split) {
            split.SetProfileFolder(ProfileDataFolder);
            return split.ReadSettings("Profile1", 2);
        },
        [](TestSplit& split) {
            split.SetProfileFolder(ProfileDataFolder);
            return split.WriteSettings("Profile1", 2);
        });
}
