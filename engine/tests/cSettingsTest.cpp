/*
 * Checks how cSettings loads, holds and saves Settings.ini in a temporary profile. The usual path
 * is to set the profile folder and the feature switches, read by profile name, change fields,
 * write, and then look at the file directly or through a second object. The switches come before
 * the read because they decide which fields it touches. ProfileDataFolder, the dialog and the
 * network factory are shared by the whole process, not held by one object. The warning table for
 * the week is handled as 168 digits, one for each hour from Monday on.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <cfloat>
#include <functional>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/registry/PrivateProfile.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/QStringPrinter.h"
#include "testsupport/SettingsTableChecks.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"

namespace {

// No slash at the end, so each use adds its own before the file name.
const QString kData = QStringLiteral(ORVANE_TEST_DATA "/settings");

// A fresh root with the profile "Test" as the start-up leaves it, both features on.
class SettingsTest : public ::testing::Test {
protected:
    // Names the profile folder without creating it. That is the state of a new profile, and tests
    // that need files there have to make the folder first.
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        ProfileName = "Test";
        ProfileDataFolder = root_.path() + "/profiles/Test";
    }

    QString Ini() const { return ProfileDataFolder + "/Settings.ini"; }
    QString Root() const { return root_.path(); }
    void Put(const QString& section, const QString& key, const QString& value) {
        // SetUp leaves the folder out, so it is made here before the key is written.
        ASSERT_TRUE(QDir().mkpath(ProfileDataFolder));
        ASSERT_TRUE(PrivateProfile::WriteString(section, key, value, Ini()));
    }
    QString Get(const QString& section, const QString& key) const {
        // "<absent>" stands for a missing key, so a test can tell it from a key stored with an
        // empty value.
        return PrivateProfile::GetString(section, key, "<absent>", Ini());
    }
    QStringList SortedKeys(const QString& section) const {
        QStringList keys = PrivateProfile::GetKeys(section, Ini());
        // The tests using this ask which keys exist, not in which order they were written.
        keys.sort();
        return keys;
    }

private:
    TempRoot root_;
    ProcessStateGuard state_;
};

QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

// The week table as 168 digits, as GetLogWarningDays reads it.
QString WeekDigits(const cSettings& settings) {
    // The digit for a day and hour sits at (day - 1) * 24 + hour, so day 3 at hour 8 is at index
    // 56.
    QString digits;
    for (qint16 day = 1; day <= 7; ++day)
        for (qint16 hour = 0; hour < 24; ++hour)
            digits += QString::number(settings.GetLogWarningDays(day, hour));
    return digits;
}

// Every field the file keeps, as "name=value", so that whole objects compare at once.
QStringList Fields(const cSettings& s) {
    // Nine significant digits are enough to tell any two different floats apart. QString::number
    // ignores the default locale, so the strings stay comparable in the test that switches to
    // German. Booleans come out as 0 or 1.
    const auto n = [](double value) { return QString::number(value, 'g', 9); };
    return {"NumberSplits=" + n(s.NumberSplits()),
            "TimeStretchAdjustMS=" + n(s.TimeStretchAdjustMS),
            "TimeStretchMaxPercentage=" + n(s.TimeStretchMaxPercentage),
            "LogFilesCheckMode=" + n(s.LogFilesCheckMode),
            "LogFilesCheckInterval=" + n(s.LogFilesCheckInterval),
            "LogResyncMode=" + n(s.LogResyncMode),
            "LogReSyncInterval=" + n(s.LogReSyncInterval),
            "LogFilesRecInDestDirectory=" + n(s.LogFilesRecInDestDirectory),
            "LogFilesRecAudioStartRef=" + s.LogFilesRecAudioStartRef,
            "LogFilesRecAudioEndRef=" + s.LogFilesRecAudioEndRef,
            "TimeStretchLogItems=" + n(s.TimeStretchLogItems),
            "DropLateLogItems=" + n(s.DropLateLogItems),
            "AutoPlayLogItems=" + n(s.AutoPlayLogItems),
            "CueLogItemsImmediately=" + n(s.CueLogItemsImmediately),
            "LogWhenController=" + n(s.LogWhenController),
            "DisplayLogUseLargeFont=" + n(s.DisplayLogUseLargeFont),
            "TimeStretchCartGroups=" + n(s.TimeStretchCartGroups),
            "DisplayCartGroupsAtStartup=" + n(s.DisplayCartGroupsAtStartup),
            "LogCartGroupPlays=" + n(s.LogCartGroupPlays),
            "BreakLengthMismatchThreshold=" + n(s.BreakLengthMismatchThreshold),
            "AudioLengthMismatchThreshold=" + n(s.AudioLengthMismatchThreshold),
            "AudioDisplayErrors=" + n(s.AudioDisplayErrors),
            "SourceLine=" + n(s.SourceLine),
            "SourceMuteDuringLogPlay=" + n(s.SourceMuteDuringLogPlay),
            "LogWarningDays=" + WeekDigits(s)};
}

qint32 DayNumber(const QDate& date) {
    // Day 0 is 30 December 1899, and earlier dates give negative numbers. 4 March 2024 becomes
    // 45355.
    return static_cast<qint32>(QDate(1899, 12, 30).daysTo(date));
}

// The network settings as the network library will provide them, recording what they were
// asked.
class RecordingNetworkControl : public INetworkControl {
public:
    // Kept outside the object because the factory hands the control over in a unique_ptr. The test
    // reads the log through its own Calls, which must outlive the settings that use it.
    struct Calls {
        QStringList log;
        bool readResult = true;
    };
    explicit RecordingNetworkControl(Calls* calls) : calls_(calls) {}
    bool ReadSettings(const QString& profileName) override {
        calls_->log << "read " + profileName;
        // Lets a test make the network read fail while the call is still logged.
        return calls_->readResult;
    }
    bool WriteSettings(QString& profileName) override {
        calls_->log << "write " + profileName;
        return true;
    }
    bool ReloadSerialProfile(const QString& folder) override {
        calls_->log << "serial " + folder;
        return true;
    }

private:
    Calls* calls_;
};

}  // namespace

TEST_F(SettingsTest, NewProfileReadsTheDefaultsAndKeepsOneNewGuid) {
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    // Neither the folder nor the file exists yet, and the read is still expected to succeed.
    ASSERT_TRUE(settings.ReadSettings("Test"));

    EXPECT_EQ(settings.IniFileGeneral, Ini());
    EXPECT_EQ(Fields(settings),
              QStringList({"NumberSplits=1",
                           "TimeStretchAdjustMS=0",
                           "TimeStretchMaxPercentage=10",
                           "LogFilesCheckMode=1",
                           "LogFilesCheckInterval=20",
                           "LogResyncMode=0",
                           "LogReSyncInterval=300",
                           "LogFilesRecInDestDirectory=0",
                           "LogFilesRecAudioStartRef=",
                           "LogFilesRecAudioEndRef=",
                           "TimeStretchLogItems=0",
                           "DropLateLogItems=0",
                           "AutoPlayLogItems=0",
                           "CueLogItemsImmediately=0",
                           "LogWhenController=0",
                           "DisplayLogUseLargeFont=0",
                           "TimeStretchCartGroups=0",
                           "DisplayCartGroupsAtStartup=1",
                           "LogCartGroupPlays=0",
                           "BreakLengthMismatchThreshold=0.5",
                           "AudioLengthMismatchThreshold=0.5",
                           "AudioDisplayErrors=1",
                           "SourceLine=0",
                           "SourceMuteDuringLogPlay=1",
                           "LogWarningDays=" + cSettings::DefaultLogWarningDays()}));
    // Logging is on at once because LogWhenController is off by default.
    EXPECT_TRUE(settings.GenerateLogFiles);
    // Without a factory there is no network part, and reading works without one.
    EXPECT_EQ(settings.NetworkControl(), nullptr);

    // Braces around 36 characters, hexadecimal digits in upper case and hyphens.
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(settings.GUID).hasMatch())
        << settings.GUID.toStdString();
    // The read itself stores the new GUID, with no WriteSettings call. Otherwise the profile would
    // get another identity at the next start.
    EXPECT_EQ(Get("General", "GUID"), settings.GUID);
    cSettings again;
    again.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(again.ReadSettings("Test"));
    EXPECT_EQ(again.GUID, settings.GUID);
}

TEST_F(SettingsTest, EmptyProfileNameReadsNothing) {
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    EXPECT_FALSE(settings.ReadSettings(""));
    EXPECT_EQ(settings.IniFileGeneral, "");
    EXPECT_EQ(settings.GUID, "");
    // The default for this field is 10, so 0 shows that the refused read did not even fill in
    // defaults.
    EXPECT_EQ(settings.TimeStretchMaxPercentage, 0);
    EXPECT_FALSE(QFile::exists(Ini()));
}

TEST_F(SettingsTest, StoredValuesReadClampedToTheirFields) {
    using Field = std::function<double(const cSettings&)>;
    // Each accessor turns its field into a double, so one table can cover integers, floats and
    // booleans.
    const Field splits = [](const cSettings& s) { return s.NumberSplits(); };
    const Field percentage = [](const cSettings& s) { return s.TimeStretchMaxPercentage; };
    const Field adjust = [](const cSettings& s) { return s.TimeStretchAdjustMS; };
    const Field sourceLine = [](const cSettings& s) { return s.SourceLine; };
    const Field drop = [](const cSettings& s) { return s.DropLateLogItems; };
    const Field interval = [](const cSettings& s) { return s.LogFilesCheckInterval; };
    const Field threshold = [](const cSettings& s) { return s.BreakLengthMismatchThreshold; };
    // This flag is read as a real number and is on for anything but zero: "0.4" turns it on, where
    // cutting to a whole number first would turn it off.
    const Field errors = [](const cSettings& s) { return s.AudioDisplayErrors; };
    const Field showGroups = [](const cSettings& s) { return s.DisplayCartGroupsAtStartup; };
    // Numbers are taken from the start of the text as far as they go, so "7 splits" gives 7,
    // "12,5" gives 12 and "many" gives 0. The result is then held to the range of the field and
    // not wrapped: 99999 in a 16-bit field becomes 32767, and splits stay within 1 to 12. A key
    // that is present but unreadable gives 0, not the default of the field, so an empty
    // ShowCartGroups turns off what is on by default.
    const struct {
        const char* name;
        const char* section;
        const char* key;
        const char* stored;
        Field field;
        double expected;
    } cases[] = {
        {"no splits gives one", "General", "NumberSplits", "0", splits, 1},
        {"twenty splits give twelve", "General", "NumberSplits", "20", splits, 12},
        {"negative splits give one", "General", "NumberSplits", "-3", splits, 1},
        {"text for splits gives one", "General", "NumberSplits", "many", splits, 1},
        {"leading number of splits", "General", "NumberSplits", "7 splits", splits, 7},
        {"percentage beyond 16 bits", "General", "TimeStretchMaxPercentage", "99999", percentage,
         32767},
        {"percentage below 16 bits", "General", "TimeStretchMaxPercentage", "-99999", percentage,
         -32768},
        {"percentage as text", "General", "TimeStretchMaxPercentage", "ten", percentage, 0},
        {"adjust beyond 32 bits", "General", "TimeStretchAdjustMS", "9999999999", adjust,
         2147483647},
        {"adjust negative", "General", "TimeStretchAdjustMS", "-250", adjust, -250},
        {"source line beyond 16 bits", "General", "SourceLine", "70000", sourceLine, 32767},
        {"drop minutes below 16 bits", "General", "DropLateLogItems", "-70000", drop, -32768},
        {"real with a fraction", "LogFiles", "CheckInterval", "12.75 s", interval, 12.75},
        {"real with a comma takes the whole part", "LogFiles", "CheckInterval", "12,5", interval,
         12},
        {"real as text", "LogFiles", "CheckInterval", "often", interval, 0},
        {"real too large for a single", "Audio", "BreakLengthMismatchThreshold", "1e999", threshold,
         FLT_MAX},
        {"real too small for a single", "Audio", "BreakLengthMismatchThreshold", "1e-999",
         threshold, 0},
        {"real with an exponent", "Audio", "BreakLengthMismatchThreshold", "2.5E+01", threshold,
         25},
        {"real without a whole part", "Audio", "BreakLengthMismatchThreshold", "-.25", threshold,
         -0.25},
        {"errors off as a real zero", "Audio", "DisplayErrors", "0.0", errors, 0},
        {"errors on as a fraction", "Audio", "DisplayErrors", "0.4", errors, 1},
        {"errors as text", "Audio", "DisplayErrors", "no", errors, 0},
        {"boolean as text is false", "General", "ShowCartGroups", "yes", showGroups, 0},
        {"boolean present but empty is false", "General", "ShowCartGroups", "", showGroups, 0},
        {"boolean as -1 is true", "General", "ShowCartGroups", "-1", showGroups, 1},
    };
    for (const auto& c : cases) {
        // Starts each case from an empty profile, so that a key left by the case before cannot
        // affect it.
        QFile::remove(Ini());
        Put(c.section, c.key, c.stored);
        cSettings settings;
        settings.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(settings.ReadSettings("Test")) << c.name;
        EXPECT_FLOAT_EQ(c.field(settings), c.expected) << c.name;
    }
}

TEST_F(SettingsTest, OldFileWithOddValuesReadsClamped) {
    ASSERT_TRUE(QDir().mkpath(ProfileDataFolder));
    ASSERT_TRUE(QFile::copy(kData + "/OddValues.ini", Ini()));
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));

    // A GUID already in the file is kept and no new one is made.
    EXPECT_EQ(settings.GUID, "{0F8A2C3E-1B2D-4C5E-8F90-A1B2C3D4E5F6}");
    // Out of range held to the field, text in a number key 0, a short week table 0 for the
    // hours it lacks.
    EXPECT_EQ(Fields(settings),
              QStringList({"NumberSplits=12",
                           "TimeStretchAdjustMS=250",
                           "TimeStretchMaxPercentage=32767",
                           "LogFilesCheckMode=0",
                           "LogFilesCheckInterval=12",
                           "LogResyncMode=0",
                           "LogReSyncInterval=3600.25",
                           "LogFilesRecInDestDirectory=32767",
                           "LogFilesRecAudioStartRef=5000",
                           "LogFilesRecAudioEndRef=",
                           "TimeStretchLogItems=1",
                           "DropLateLogItems=-32768",
                           "AutoPlayLogItems=0",
                           "CueLogItemsImmediately=1",
                           "LogWhenController=0",
                           "DisplayLogUseLargeFont=0",
                           "TimeStretchCartGroups=0",
                           "DisplayCartGroupsAtStartup=0",
                           "LogCartGroupPlays=0",
                           "BreakLengthMismatchThreshold=" + QString::number(FLT_MAX, 'g', 9),
                           "AudioLengthMismatchThreshold=0.75",
                           "AudioDisplayErrors=0",
                           "SourceLine=12",
                           "SourceMuteDuringLogPlay=0",
                           "LogWarningDays=1234" + QString(164, '0')}));
    // LogWhenController reads as 0 here, so logging does not wait for control.
    EXPECT_TRUE(settings.GenerateLogFiles);
}

TEST_F(SettingsTest, WrittenFileReadsBackTheSame) {
    // Numbers go into the file with "." whatever the locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    cSettings written;
    written.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(written.ReadSettings("Test"));
    // Each value from here to the write differs from its default. A key that was not written or
    // not read would come back as the default and show up when the two lists are compared.
    written.SetNumberSplits(5);
    written.TimeStretchAdjustMS = -250;
    written.TimeStretchMaxPercentage = 15;
    written.LogFilesCheckMode = 2;
    written.LogFilesCheckInterval = 605;
    written.LogResyncMode = 1;
    written.LogReSyncInterval = 3600.5f;
    written.LogFilesRecInDestDirectory = 1;
    written.LogFilesRecAudioStartRef = "5000";
    written.LogFilesRecAudioEndRef = "5999";
    written.TimeStretchLogItems = true;
    written.TimeStretchCartGroups = true;
    written.DropLateLogItems = 12;
    written.AutoPlayLogItems = true;
    written.CueLogItemsImmediately = true;
    written.LogCartGroupPlays = true;
    written.LogWhenController = true;
    written.DisplayLogUseLargeFont = true;
    written.DisplayCartGroupsAtStartup = false;
    // This and the other fractions set here are exact in binary, so they can be compared as text
    // without rounding noise.
    written.BreakLengthMismatchThreshold = 0.25f;
    written.AudioLengthMismatchThreshold = 1.125f;
    written.AudioDisplayErrors = false;
    written.SourceLine = 300;
    written.SourceMuteDuringLogPlay = false;
    // One hour is enough to make the table differ from the default one.
    ASSERT_TRUE(written.SetLogWarningDays(3, 8, 7));
    ASSERT_TRUE(written.WriteSettings());

    // A comma from the German locale would give "0,25", which reads back as 0, since a number ends
    // at the first character that does not fit.
    EXPECT_EQ(Get("Audio", "BreakLengthMismatchThreshold"), "0.25");
    EXPECT_EQ(Get("LogFiles", "ResyncInterval"), "3600.5");

    // A separate object, so nothing can be carried over in memory.
    cSettings read;
    read.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(read.ReadSettings("Test"));
    EXPECT_EQ(read.GUID, written.GUID);
    EXPECT_EQ(Fields(read), Fields(written));
    EXPECT_EQ(read.GetLogWarningDays(3, 8), 7);
    // Logging waits for on-air control when it is tied to it.
    EXPECT_FALSE(read.GenerateLogFiles);
}

TEST_F(SettingsTest, WritingDefaultsLeavesOutTheKeysThatMayBeLeftOut) {
    // These keys are written even at their defaults as long as the log feature is on. Others, such
    // as TimeStretchAdjustMS, are left out at the default and must not show up in the lists below.
    const QStringList logGeneral = {"DropLateLogItems",       "AutoPlayLogItems",
                                    "CueLogItemsImmediately", "LogWhenController",
                                    "LogWarningDays",         "SourceMuteDuringLogPlay"};
    const QStringList logFiles = {"RecInDestDirectory", "RecAudioStartRef", "RecAudioEndRef"};
    const struct {
        const char* name;
        bool log;
        bool cartGroups;
        QStringList general;
        QStringList logFiles;
    } cases[] = {
        {"both features", true, true,
         logGeneral + QStringList{"ShowCartGroups", "LogCartGroupPlays"}, logFiles},
        {"log feature only", true, false, logGeneral, logFiles},
        {"cart-group feature only", false, true, {"ShowCartGroups"}, {}},
        {"neither feature", false, false, {}, {}},
    };
    for (const auto& c : cases) {
        // A file from the case before would keep its keys, as writing leaves those of a
        // switched-off feature alone.
        QFile::remove(Ini());
        cSettings settings;
        settings.SetProfileFolder(ProfileDataFolder);
        // Both switches are set before the read, which uses them to decide which fields to load.
        settings.SetCartGroupFeatureEnabled(c.cartGroups);
        settings.SetLogFeatureEnabled(c.log);
        ASSERT_TRUE(settings.ReadSettings("Test")) << c.name;
        ASSERT_TRUE(settings.WriteSettings()) << c.name;

        // GUID, NumberSplits and SourceLine are expected in every case, whichever features are on.
        EXPECT_EQ(SortedKeys("General"),
                  Sorted(c.general + QStringList{"GUID", "NumberSplits", "SourceLine"}))
            << c.name;
        EXPECT_EQ(SortedKeys("LogFiles"), Sorted(c.logFiles)) << c.name;
        // With the log feature off, not even an empty [LogFiles] section may appear.
        EXPECT_EQ(PrivateProfile::GetSectionNames(Ini()).contains("LogFiles"), c.log) << c.name;
        EXPECT_EQ(SortedKeys("Display"), QStringList()) << c.name;
        EXPECT_EQ(SortedKeys("Audio"), QStringList()) << c.name;
    }
}

TEST_F(SettingsTest, WritingRemovesKeysBackAtTheirDefaultsAndKeepsEveryOtherKey) {
    ASSERT_TRUE(QDir().mkpath(ProfileDataFolder));
    ASSERT_TRUE(QFile::copy(kData + "/OddValues.ini", Ini()));
    // The copied fixture may have come over read-only, and this test writes to it.
    QFile(Ini()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));
    // The file holds other values for the six fields set here, for example 250 for this one and 12
    // for CheckInterval. Each one goes back to its default.
    settings.TimeStretchAdjustMS = 0;
    settings.TimeStretchLogItems = false;
    settings.LogFilesCheckInterval = 20;
    settings.BreakLengthMismatchThreshold = 0.5f;
    settings.AudioDisplayErrors = true;
    // Blanks around the zero must not matter: this still counts as no start reference, so its key
    // has to go.
    settings.LogFilesRecAudioStartRef = " 0 ";
    ASSERT_TRUE(settings.WriteSettings());

    // Skipping a default on writing is not enough when the file already has the key: the old
    // CheckInterval of 12 would come back at the next read. The key has to be deleted.
    for (const auto& [section, key] : {std::pair{"General", "TimeStretchAdjustMS"},
                                       {"General", "TimeStretchLogItems"},
                                       {"LogFiles", "CheckInterval"},
                                       {"Audio", "BreakLengthMismatchThreshold"},
                                       {"Audio", "DisplayErrors"},
                                       {"LogFiles", "RecAudioStartRef"}})
        EXPECT_EQ(Get(section, key), "<absent>") << key;
    EXPECT_EQ(Get("General", "GUID"), "{0F8A2C3E-1B2D-4C5E-8F90-A1B2C3D4E5F6}");
    // This key belongs to the network settings, so the general write has to carry it through
    // unchanged.
    EXPECT_EQ(Get("Network", "MasterMode"), "2");
    EXPECT_EQ(Get("General", "NumberSplits"), "12");

    // A reconcile start of "0" means every cart, as an absent one does.
    cSettings read;
    read.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(read.ReadSettings("Test"));
    EXPECT_EQ(read.LogFilesRecAudioStartRef, "");
}

TEST_F(SettingsTest, SwitchedOffLogFeatureKeepsItsKeysAndFields) {
    // Values other than the defaults are stored, so that a read or a write that ignored the switch
    // would show.
    Put("General", "AutoPlayLogItems", "1");
    Put("General", "LogWarningDays", QString(168, '5'));
    Put("LogFiles", "CheckMode", "2");
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    settings.SetLogFeatureEnabled(false);
    // Set before the read as a marker. Finding 7 afterwards shows that the read leaves the fields
    // of a switched-off feature alone and does not reset them.
    settings.DropLateLogItems = 7;
    ASSERT_TRUE(settings.ReadSettings("Test"));

    EXPECT_FALSE(settings.AutoPlayLogItems);
    // The default is 1 and the file holds 2, so 0 means that neither was applied.
    EXPECT_EQ(settings.LogFilesCheckMode, 0);
    EXPECT_EQ(settings.DropLateLogItems, 7);
    // Without the log feature nothing is logged, whatever LogWhenController says.
    EXPECT_FALSE(settings.GenerateLogFiles);
    // The table was not loaded either, and an hour without a digit reads as 0.
    EXPECT_EQ(WeekDigits(settings), QString(168, '0'));

    ASSERT_TRUE(settings.WriteSettings());
    // Writing skips the keys of a switched-off feature altogether: the stored ones stay, and the 7
    // held in DropLateLogItems is not added. Switching the feature on again finds the old
    // settings.
    EXPECT_EQ(Get("General", "AutoPlayLogItems"), "1");
    EXPECT_EQ(Get("General", "LogWarningDays"), QString(168, '5'));
    EXPECT_EQ(Get("LogFiles", "CheckMode"), "2");
    EXPECT_EQ(Get("General", "DropLateLogItems"), "<absent>");
}

TEST_F(SettingsTest, CartGroupPlaysAreLoggedOnlyWithBothFeatures) {
    Put("General", "LogCartGroupPlays", "1");
    const struct {
        bool log;
        bool cartGroups;
        bool expected;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        cSettings settings;
        settings.SetProfileFolder(ProfileDataFolder);
        settings.SetCartGroupFeatureEnabled(c.cartGroups);
        settings.SetLogFeatureEnabled(c.log);
        // Preset to true, so the two false results must come from the read clearing it. This
        // differs from the fields that a switched-off feature leaves as they were.
        settings.LogCartGroupPlays = true;
        ASSERT_TRUE(settings.ReadSettings("Test"));
        EXPECT_EQ(settings.LogCartGroupPlays, c.expected) << c.log << c.cartGroups;
    }
}

TEST_F(SettingsTest, WeekTableLookups) {
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));
    // Weekdays count from 1 for Monday to 7 for Sunday. The default table changes within a day,
    // for example on Friday from 0 at hour 14 to 3 at hour 15. A day or hour outside the table
    // gives 0 and not a neighbouring digit.
    const struct {
        qint16 weekDay;
        qint16 hour;
        qint16 expected;
    } cases[] = {
        {1, 15, 1}, {1, 14, 0}, {4, 23, 1}, {5, 15, 3}, {5, 14, 0}, {6, 0, 2},
        {7, 23, 1}, {0, 15, 0}, {8, 15, 0}, {1, -1, 0}, {1, 24, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings.GetLogWarningDays(c.weekDay, c.hour), c.expected)
            << c.weekDay << " " << c.hour;

    // Day 0 was a Saturday, so the remainder by 7 gives the weekday: 45355 leaves 2, a Monday. For
    // day -6 the C++ remainder is -6, and the lookup has to bring it up to 1, a Sunday.
    const struct {
        QDate date;
        qint16 hour;
        qint16 expected;
    } dates[] = {
        {QDate(2024, 3, 4), 15, 1},    // Monday
        {QDate(2024, 3, 8), 15, 3},    // Friday
        {QDate(2024, 3, 8), 14, 0},    // Friday morning
        {QDate(2024, 3, 9), 3, 2},     // Saturday
        {QDate(2024, 3, 10), 12, 1},   // Sunday
        {QDate(1899, 12, 30), 12, 2},  // day 0, a Saturday
        {QDate(1899, 12, 24), 12, 1},  // a negative day, a Sunday
        {QDate(2024, 3, 8), 24, 0},
    };
    for (const auto& d : dates)
        EXPECT_EQ(settings.GetLogWarningDaysForDate(DayNumber(d.date), d.hour), d.expected)
            << d.date.toString(Qt::ISODate).toStdString() << " " << d.hour;
}

TEST_F(SettingsTest, SetLogWarningDaysHoldsTheDigitAndRefusesOtherHours) {
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));
    // Each hour has room for one digit, so 12 is held at 9 and -4 at 0, and both calls still
    // succeed. A wrong day or hour is refused.
    const struct {
        qint16 weekDay;
        qint16 hour;
        qint16 value;
        bool accepted;
        qint16 stored;
    } cases[] = {
        {7, 23, 12, true, 9}, {1, 0, -4, true, 0}, {3, 9, 6, true, 6},
        {8, 0, 5, false, 0},  {0, 0, 5, false, 0}, {1, 24, 5, false, 0},
    };
    for (const auto& c : cases) {
        const QString before = WeekDigits(settings);
        EXPECT_EQ(settings.SetLogWarningDays(c.weekDay, c.hour, c.value), c.accepted)
            << c.weekDay << " " << c.hour;
        if (c.accepted)
            EXPECT_EQ(settings.GetLogWarningDays(c.weekDay, c.hour), c.stored);
        else
            EXPECT_EQ(WeekDigits(settings), before);
    }
}

TEST_F(SettingsTest, WeekTableWithBlanksKeepsItsHoursThroughAFile) {
    // A table that was never read starts blank; a blank first hour must not shift the others.
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    // The object is deliberately not read first, so every hour other than the two set here stays
    // blank. These two sit at index 5 and at the last index, 167.
    ASSERT_TRUE(settings.SetLogWarningDays(1, 5, 4));
    ASSERT_TRUE(settings.SetLogWarningDays(7, 23, 2));
    ASSERT_TRUE(settings.WriteSettings());

    cSettings read;
    read.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(read.ReadSettings("Test"));
    // Blank hours read as 0 on both sides. Leading blanks lost in the file would move every later
    // digit forward and show up here.
    EXPECT_EQ(WeekDigits(read), WeekDigits(settings));
    EXPECT_EQ(read.GetLogWarningDays(1, 5), 4);
    EXPECT_EQ(read.GetLogWarningDays(7, 23), 2);

    // A longer stored table is cut to the week.
    Put("General", "LogWarningDays", QString(168, '1') + "999");
    // Reading again into the same object replaces the table it held from the first file.
    ASSERT_TRUE(read.ReadSettings("Test"));
    EXPECT_EQ(WeekDigits(read), QString(168, '1'));
}

TEST_F(SettingsTest, NumberSplitsSetterHoldsTheSplitSlots) {
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    // The setter holds a number to 1 to 12, the same limits that reading applies to a stored one.
    const struct {
        qint16 given;
        qint16 held;
    } cases[] = {{1, 1}, {12, 12}, {0, 1}, {13, 12}, {-1, 1}};
    for (const auto& c : cases) {
        settings.SetNumberSplits(c.given);
        EXPECT_EQ(settings.NumberSplits(), c.held) << c.given;
    }
}

TEST_F(SettingsTest, WriteFailsWithoutAProfileFolderItCanCreate) {
    // A file where the folder should be.
    QFile blocker(Root() + "/blocked");
    // Opening for writing creates the empty file that stands in the way of the folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ProfileDataFolder = Root() + "/blocked/Test";
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    EXPECT_FALSE(settings.WriteSettings());
    // The path is set even when the write fails, so a caller can still say which file was meant.
    EXPECT_EQ(settings.IniFileGeneral, ProfileDataFolder + "/Settings.ini");

    // With an empty folder the path would become "/Settings.ini", at the root of the file system.
    // Both the write and the read have to refuse before they touch it.
    ProfileDataFolder.clear();
    settings.SetProfileFolder(ProfileDataFolder);
    EXPECT_FALSE(settings.WriteSettings());
    EXPECT_FALSE(settings.ReadSettings("Test"));
    EXPECT_FALSE(QFile::exists("/Settings.ini"));
}

TEST_F(SettingsTest, WriteReportsAFileItCouldNotWrite) {
    ASSERT_TRUE(QDir().mkpath(Ini()));  // a folder in the file's place
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    // The profile folder exists this time, so the failure has to come from writing the file
    // itself.
    EXPECT_FALSE(settings.WriteSettings());
}

TEST_F(SettingsTest, MissingSettingsTakeOverTheEarlierVersionOnce) {
    const QString v3 =
        FileSystemUtilities::SpecialFolder(35) + "/Halvane/Orvane Network v3/Profiles/Test";
    ASSERT_TRUE(QDir().mkpath(v3));
    for (const char* name : {"Settings.ini", "CartGroups.ini"})
        ASSERT_TRUE(QFile::copy(kData + "/v3/" + name, v3 + "/" + QString(name)));
    // This version's own file stays.
    Put("CartGroup1", "Name", "Own");
    // Put wrote to Settings.ini. Renaming that file gives this version its own CartGroups.ini and
    // leaves Settings.ini missing, which is what starts the takeover.
    ASSERT_TRUE(QFile::rename(Ini(), ProfileDataFolder + "/CartGroups.ini"));

    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));
    // The value 3 and the GUID below come from the earlier profile. Defaults would give 1 split
    // and a newly made GUID.
    EXPECT_EQ(settings.NumberSplits(), 3);
    EXPECT_TRUE(settings.AutoPlayLogItems);
    EXPECT_EQ(settings.GUID, "{6B1D7C2A-90E4-4F11-A3B5-0C9D8E7F6A5B}");
    // The takeover fills in missing files and does not replace one that is already there.
    EXPECT_EQ(
        PrivateProfile::GetString("CartGroup1", "Name", "", ProfileDataFolder + "/CartGroups.ini"),
        "Own");

    // Once this version has its settings, the earlier ones are not looked at again.
    settings.SetNumberSplits(2);
    // Settings.ini now says 2 where the earlier version says 3, so the next read shows which of
    // them was used.
    ASSERT_TRUE(settings.WriteSettings());
    ASSERT_TRUE(settings.ReadSettings("Test"));
    EXPECT_EQ(settings.NumberSplits(), 2);
}

TEST_F(SettingsTest, EarlierVersionIsNotSoughtOutsideItsProfiles) {
    const QString common = FileSystemUtilities::SpecialFolder(35);
    ASSERT_TRUE(QDir().mkpath(common + "/Halvane/Outside"));
    // This is where "../../Outside" leads from the Profiles folder of the earlier version. With a
    // real file in place, the test cannot pass merely because nothing was found.
    ASSERT_TRUE(QFile::copy(kData + "/v3/Settings.ini", common + "/Halvane/Outside/Settings.ini"));
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    // The name is not followed for the takeover, but the read goes on with the given profile
    // folder and its defaults.
    ASSERT_TRUE(settings.ReadSettings("../../Outside"));
    // The earlier settings hold 3 splits, so 1 shows that they were not taken over.
    EXPECT_EQ(settings.NumberSplits(), 1);
    EXPECT_NE(settings.GUID, "{6B1D7C2A-90E4-4F11-A3B5-0C9D8E7F6A5B}");
}

TEST_F(SettingsTest, DisplaySettingsWritesOnlyWhenConfirmed) {
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(settings.ReadSettings("Test"));
    // Keeps the bytes as they stand after the read, which has already stored the GUID. The lambda
    // closes the file before the settings are used again.
    const QByteArray before = [&] {
        QFile file(Ini());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    EXPECT_FALSE(settings.DisplaySettings());  // no window: cancelled

    // The dialog is set on the class and not on one object. This one changes the settings and then
    // reports a cancel.
    cSettings::SetDialog([](cSettings& s) {
        s.SetNumberSplits(4);
        return false;
    });
    EXPECT_FALSE(settings.DisplaySettings());
    // The dialog did change the object, so the missing key shows that the return value decides
    // about writing, not the change.
    EXPECT_EQ(Get("General", "NumberSplits"), "<absent>");
    QFile file(Ini());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing the whole file also catches a write that merely rearranged it.
    EXPECT_EQ(file.readAll(), before);
    file.close();

    cSettings::SetDialog([](cSettings& s) {
        s.SetNumberSplits(6);
        return true;
    });
    // A confirmed dialog leads straight to the write, with no WriteSettings call by the test.
    EXPECT_TRUE(settings.DisplaySettings());
    EXPECT_EQ(Get("General", "NumberSplits"), "6");
}

TEST_F(SettingsTest, NetworkSettingsAreReadAndWrittenWithTheGeneralOnes) {
    // Declared before the settings, so it is destroyed after them and the control never holds a
    // dangling pointer.
    RecordingNetworkControl::Calls calls;
    cSettings::SetNetworkControlFactory(
        [&] { return std::make_unique<RecordingNetworkControl>(&calls); });
    cSettings::SetDialog([](cSettings&) { return true; });
    cSettings settings;
    settings.SetProfileFolder(ProfileDataFolder);
    ASSERT_NE(settings.NetworkControl(), nullptr);

    EXPECT_TRUE(settings.ReadSettings("Test"));
    EXPECT_TRUE(settings.DisplaySettings());
    // The order counts: reading the settings reads the network part, and confirming the dialog
    // writes it under the profile name and then reloads the serial profile from the folder.
    EXPECT_EQ(calls.log, QStringList({"read Test", "write Test", "serial " + ProfileDataFolder}));

    // A failed network read makes the whole ReadSettings fail, even though the general settings
    // are there to be read.
    calls.readResult = false;
    EXPECT_FALSE(settings.ReadSettings("Test"));
}

TEST_F(SettingsTest, EveryKeyOfTheFileRoundTrips) {
    // The helper gets the file, one callable that loads an object and one that saves it, each
    // returning whether it worked. The loader sets the folder first, since a read without one
    // fails. It needs no capture because ProfileDataFolder is a global.
    SettingsTableChecks::CheckRoundTrip<cSettings>(
        Ini(),
        [](cSettings& s) {
            s.SetProfileFolder(ProfileDataFolder);
            return s.ReadSettings("Test");
        },
        [](cSettings& s) { return s.WriteSettings(); }, {"[General] GUID"});
}
