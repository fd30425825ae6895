/*
 * Checks helpers for small stored values and files: INI keys that vanish when they equal their
 * default, temporary files, ISO 8601 texts of dates, and the updates file with the date on which
 * it was last seen. The date tests run partly under a fixed time zone, which their fixture sets
 * and puts back. In the updates tests a file gets a chosen modification time, marking it seen
 * stores that time as UTC text in the registry, and later questions compare the file with the
 * stored text.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <string>

#include "testsupport/LogFixture.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"

using namespace hvGeneral;

// Adds nothing to LogFixture but gives these tests a suite name and the two fixtures further down
// a common base.
class SettingsFilesTest : public LogFixture {};

TEST_F(SettingsFilesTest, WriteINIStringDeletesAKeyEqualToItsDefault) {
    const QString ini = Root() + "/Settings.ini";
    struct Case {
        const char* name;
        QString value;
        QString defaultValue;
        bool present;
    };
    const Case cases[] = {
        {"equal to the default: deleted", "1", "1", false},
        {"differs from the default: written", "0", "1", true},
        {"differs only in case: written", "Logs", "LOGS", true},
        {"empty default and empty value: deleted", "", "", false},
    };
    for (const Case& c : cases) {
        // Each case starts from no file, so it cannot inherit keys from the one before; on the
        // first pass there is nothing to remove and the result is ignored.
        QFile::remove(ini);
        ASSERT_TRUE(PrivateProfile::WriteString("General", "Before", "b", ini));
        ASSERT_TRUE(PrivateProfile::WriteString("General", "AutoPlay", "old", ini));
        ASSERT_TRUE(PrivateProfile::WriteString("General", "After", "a", ini));

        // Deleting the key counts as success just as writing it does. The neighbours Before and
        // After show that a deletion takes this key alone and that a rewritten key keeps its
        // place.
        EXPECT_TRUE(WriteINIString("General", "AutoPlay", c.value, ini, c.defaultValue)) << c.name;
        const QStringList expected = c.present
                                         ? QStringList{"Before=b", "AutoPlay=" + c.value, "After=a"}
                                         : QStringList{"Before=b", "After=a"};
        EXPECT_EQ(PrivateProfile::GetSection("General", ini), expected) << c.name;
    }
}

TEST_F(SettingsFilesTest, GetTempFileCreatesAPrivateEmptyFileWithTheExtension) {
    GeneralUtilities::AppInfo app = GeneralUtilities::App();
    // The file name's prefix comes from this title: its first three letters in capitals, ORV.
    app.Title = "Orvane Net 4";
    GeneralUtilities::SetApp(app);
    const QString folder = Root() + "/dest";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The extension keeps its case, and an empty one still leaves the dot at the end of the name.
    const std::pair<QString, QString> cases[] = {{"mp3", ".mp3"}, {"TMP", ".TMP"}, {"", "."}};
    for (const auto& [extension, ending] : cases) {
        const QString path = GetTempFile(folder, extension);
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), folder) << extension.toStdString();
        EXPECT_TRUE(info.fileName().startsWith("ORV")) << path.toStdString();
        EXPECT_TRUE(path.endsWith(ending)) << path.toStdString();
        ASSERT_TRUE(info.isFile()) << path.toStdString();
        EXPECT_EQ(info.size(), 0);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        // st_mode also holds the file type, so the mask keeps just the permission bits; 0600 lets
        // the owner read and write and gives others nothing.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << path.toStdString();
    }
    EXPECT_NE(GetTempFile(folder, "TMP"), GetTempFile(folder, "TMP"));
}

TEST_F(SettingsFilesTest, GetTempFileUsesTheTemporaryFolderWhenNoneIsGiven) {
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QString tmp = Root() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(tmp));
    // The folder is looked up during the call, so TMPDIR needs to point into the root just for
    // that one line.
    qputenv("TMPDIR", tmp.toUtf8());
    const QString path = GetTempFile(QString(), "wav");
    qputenv("TMPDIR", oldTmp);
    EXPECT_EQ(QFileInfo(path).absolutePath(), tmp);
    EXPECT_TRUE(path.endsWith(".wav"));
}

TEST_F(SettingsFilesTest, GetTempFileLogsItsStepsAndFailsInAMissingFolder) {
    // Debug mode has to be on before the call, or the steps would not be logged. The End line
    // shows that the logged block is closed on failure too.
    GeneralUtilities::SetDebugMode(dbmNormal);
    // An empty path is the sign of failure. QString() equals any empty text, so this does not tell
    // a null string from an empty one.
    EXPECT_EQ(GetTempFile(Root() + "/missing", "TMP"), QString());
    EXPECT_EQ(Read(LogFile()),
              "14:05:09.37 Start GetTempFile\r\n"
              "14:05:09.37     Assign a string\r\n"
              "14:05:09.37     AlphaNum the app.title\r\n"
              "14:05:09.37     Call GetTempFilename\r\n"
              "14:05:09.37     Process the return\r\n"
              "14:05:09.37 End GetTempFile\r\n");
}

// Berlin is one hour east of UTC in winter and two in summer.
class BerlinTime : public SettingsFilesTest {
protected:
    void SetUp() override {
        SettingsFilesTest::SetUp();
        const char* old = std::getenv("TZ");
        // An unset TZ and an empty one mean different things to the C library, so whether it was
        // set is remembered apart from its text.
        hadTz_ = old != nullptr;
        // The text is copied before setenv, which may change or release what getenv pointed to.
        if (hadTz_) oldTz_ = old;
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library take up the changed TZ; TearDown needs the same after putting the
        // old value back.
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        SettingsFilesTest::TearDown();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(BerlinTime, FormatISO8601ConvertsAndMarksUtc) {
    // An SDate is a day number and the seconds since midnight, in local time. Day 0 is 30 December
    // 1899, so day -1 prints as 1899-12-29.
    const SDate winter{45358, 14 * 3600 + 5 * 60 + 9};  // 7 March 2024, 14:05:09
    const SDate summer{45474, 12 * 3600 + 0.4f};        // 1 July 2024, 12:00:00.4
    const SDate none{-1, -1};
    struct Case {
        const char* name;
        SDate stamp;
        bool utc;
        bool zone;
        QString text;
    };
    // Winter 14:05:09 loses one hour to give 13:05:09Z; summer 12:00:00.4 loses two and rounds
    // down to 10:00:00Z. A -1 in the seconds alone is enough for "no date", and the valid day
    // 45358 is then dropped.
    const Case cases[] = {
        {"network form", winter, true, true, "2024-03-07T13:05:09Z"},
        {"UTC without the zone letter", winter, true, false, "2024-03-07T13:05:09"},
        {"local: the zone flag alone has no effect", winter, false, true, "2024-03-07T14:05:09"},
        {"local, no flags", winter, false, false, "2024-03-07T14:05:09"},
        {"summer time, seconds rounded", summer, true, true, "2024-07-01T10:00:00Z"},
        {"no date", none, false, false, "1899-12-29T00:00:00"},
        {"no date only in the seconds", SDate{45358, -1}, false, true, "1899-12-29T00:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatISO8601(c.stamp, c.utc, c.zone), c.text) << c.name;
}

TEST_F(SettingsFilesTest, DateFromSDateRoundsToTheSecond) {
    // 50,400 seconds are 14 hours. A float of that size has steps of 1/256 second, fine enough to
    // keep .4 and .6 on their own sides of the half. Both sides are read as UTC, so the machine's
    // time zone plays no part.
    EXPECT_EQ(DateTimeUtilities::DateTimeOf(DateFromSDate(SDate{45358, 50400.4f}), Qt::UTC),
              QDateTime(QDate(2024, 3, 7), QTime(14, 0, 0), Qt::UTC));
    EXPECT_EQ(DateTimeUtilities::DateTimeOf(DateFromSDate(SDate{45358, 50400.6f}), Qt::UTC),
              QDateTime(QDate(2024, 3, 7), QTime(14, 0, 1), Qt::UTC));
    EXPECT_EQ(DateFromSDate(SDate{-1, 3600}), -1);
    // 50,709 is 14 x 3600 + 5 x 60 + 9. The second date, 32,400 or nine hours, shows that the hour
    // gets its leading zero.
    EXPECT_EQ(FormatDateTimeISO(SDate{45358, 50709}), "2024-03-07T14:05:09");
    EXPECT_EQ(FormatDateTimeISO(SDate{45358, 32400}), "2024-03-07T09:00:00");
}

class UpdatesFileTest : public SettingsFilesTest {
protected:
    const QString key = "Software\\Halvane\\Orvane Network v4";

    QString Program() const { return GeneralUtilities::App().Path; }

    // Creates the file if need be; Append leaves existing content alone. The file is closed before
    // its times are set, so nothing done through the handle can move them afterwards. extraMs
    // becomes nanoseconds, 640 giving 640,000,000, and must stay below 1000 because tv_nsec has to
    // be less than a second.
    static void Touch(const QString& path, qint64 secondsSinceEpoch, int extraMs = 0) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.close();
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = secondsSinceEpoch;
        times[0].tv_nsec = times[1].tv_nsec = extraMs * 1000000L;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
};

TEST_F(UpdatesFileTest, TheProgramsOwnFileComesBeforeUpdatesRtf) {
    ASSERT_TRUE(QDir().mkpath(Program()));
    // Neither file exists yet, so a returned name is no proof that there is a file to open.
    EXPECT_EQ(GetUpdatesFileName(), Program() + "/Updates.rtf");
    Touch(Program() + "/OrvaneNet4.rtf", 1709816709);
    EXPECT_EQ(GetUpdatesFileName(), Program() + "/OrvaneNet4.rtf");
}

TEST_F(UpdatesFileTest, AFileIsNewUntilMarkedSeenAndAgainAfterItChanges) {
    ASSERT_TRUE(QDir().mkpath(Program()));
    const QString file = Program() + "/OrvaneNet4.rtf";
    EXPECT_FALSE(HasUpdatesFileChanged(key)) << "missing file";

    Touch(file, 1709816709, 640);  // 2024-03-07T13:05:09.640Z
    EXPECT_TRUE(HasUpdatesFileChanged(key)) << "never stored";

    MarkUpdatesFileSeen(key);
    EXPECT_EQ(RegistryAccess::ReadRegistryString(Registry::Hive::CurrentUser, key,
                                                 "UpdateInformationFileDateUTC"),
              "2024-03-07T13:05:09");
    // The stored text has no fraction while the file is 640 ms later. The comparison must
    // therefore work in whole seconds, or a file with a fraction would look new however often it
    // was marked.
    EXPECT_FALSE(HasUpdatesFileChanged(key)) << "unchanged since marked";

    // One second is the smallest change that the stored text can show: 13:05:10 against 13:05:09.
    Touch(file, 1709816710);
    EXPECT_TRUE(HasUpdatesFileChanged(key)) << "written a second later";
}

TEST_F(UpdatesFileTest, MarkingAMissingFileChangesNothing) {
    // A date is stored beforehand so that an overwrite and a deletion would both be noticed.
    ASSERT_TRUE(RegistryAccess::WriteRegistryString(
        Registry::Hive::CurrentUser, key, "UpdateInformationFileDateUTC", "2020-01-01T00:00:00"));
    MarkFileSeen(Program() + "/nothing.rtf", key);
    EXPECT_EQ(RegistryAccess::ReadRegistryString(Registry::Hive::CurrentUser, key,
                                                 "UpdateInformationFileDateUTC"),
              "2020-01-01T00:00:00");
    // A missing file is not newer than anything, even with an old date stored.
    EXPECT_FALSE(IsFileNewerThanSeen(Program() + "/nothing.rtf", key));
}
