/*
 * Drives the one global application log on a test clock and reads the files it leaves behind.
 * OpenAppLog takes the folder and the flags that decide the file name, WriteAppLog adds lines, and
 * ResetAppLog followed by a new opening stands for another run of the program. A line written
 * before the opening is refused. The last two tests also set limits after opening, which hold back
 * repeated lines or move full files aside.
 */
#include <QDir>
#include <QFileInfo>

#include "testsupport/LogFixture.h"
#include "platform/utility/SystemInformation.h"
#include "common/Tools4_Common.h"

using namespace Tools4_Common;

// The application log of a program on the computer STUDIO1, 7 March 2014 at 14:00.
class AppLogTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        ResetAppLog();
        SystemInformation::SetTestComputerName("STUDIO1");
        SetTime(14, 0, 0);
    }
    void TearDown() override {
        ResetAppLog();
        SystemInformation::SetTestComputerName(QString());
        LogFixture::TearDown();
    }

    // Local time is used so that the day in the file names is the same in whatever time zone the
    // tests run.
    static void SetTime(int hour, int minute, int second, int day = 7) {
        Clock::SetTestTime(
            QDateTime(QDate(2014, 3, day), QTime(hour, minute, second), Qt::LocalTime));
    }
    QString Folder() const { return Root() + "/Logs/Cartrix Processor"; }
    QString File(const QString& name) const { return Folder() + "/" + name; }

    // A new run of the program opens its log afresh.
    void NewRun(qint32 flags) {
        ResetAppLog();
        // A failed ASSERT leaves NewRun alone; the calling test carries on.
        ASSERT_TRUE(OpenAppLog(Folder(), flags));
    }
};

TEST_F(AppLogTest, FileNamesFollowTheFlags) {
    // Flag 4 adds the computer name and flag 1 a three-digit run number, so 5 gives both in that
    // order. Flag 2 makes no difference to the name.
    const std::pair<qint32, const char*> cases[] = {
        {0, "2014-03-07.log"},         {2, "2014-03-07.log"},     {4, "2014-03-07-STUDIO1.log"},
        {6, "2014-03-07-STUDIO1.log"}, {1, "2014-03-07-001.log"}, {5, "2014-03-07-STUDIO1-001.log"},
    };
    for (const auto& [flags, name] : cases) {
        NewRun(flags);
        EXPECT_EQ(AppLogFileName(), File(name)) << flags;
    }
    // Opening is enough to make the folder, as no line has been written so far.
    EXPECT_TRUE(QDir(Folder()).exists());
}

TEST_F(AppLogTest, RunCounterNeverReusesAFileWhileDailyFilesAreShared) {
    // With flag 1 the second run takes the next number, 002, and the text of the first stays as it
    // was.
    NewRun(5);
    ASSERT_TRUE(WriteAppLog("", "first run"));
    NewRun(5);
    ASSERT_TRUE(WriteAppLog("", "second run"));
    EXPECT_EQ(AppLogFileName(), File("2014-03-07-STUDIO1-002.log"));
    EXPECT_EQ(Read(File("2014-03-07-STUDIO1-001.log")), "first run\r\n");
    EXPECT_EQ(Read(File("2014-03-07-STUDIO1-002.log")), "second run\r\n");

    // Without flag 1 both runs share the day's file, so the second opening must append and not
    // truncate.
    NewRun(6);
    ASSERT_TRUE(WriteAppLog("", "first run"));
    NewRun(6);
    ASSERT_TRUE(WriteAppLog("", "second run"));
    EXPECT_EQ(Read(File("2014-03-07-STUDIO1.log")), "first run\r\nsecond run\r\n");
}

TEST_F(AppLogTest, DailyFilesRollOverAtMidnightOthersKeepTheirFile) {
    const std::pair<qint32, QList<std::pair<const char*, const char*>>> cases[] = {
        {6, {{"2014-03-07-STUDIO1.log", "before\r\n"}, {"2014-03-08-STUDIO1.log", "after\r\n"}}},
        {5, {{"2014-03-07-STUDIO1-001.log", "before\r\nafter\r\n"}}},
    };
    for (const auto& [flags, files] : cases) {
        // The clock is set anew for each case because the previous one left it at midnight on 8
        // March.
        SetTime(23, 59, 59);
        NewRun(flags);
        WriteAppLog("", "before");
        // 1000 ms turn 23:59:59 into 00:00:00 of the next day, while the log stays open.
        Clock::Advance(1000);
        WriteAppLog("", "after");
        for (const auto& [name, content] : files) EXPECT_EQ(Read(File(name)), content) << name;
        // The last file listed is the one in use after midnight: the second for flags 6, the one
        // and only for flags 5.
        EXPECT_EQ(AppLogFileName(), File(files.last().first)) << flags;
    }
}

TEST_F(AppLogTest, LinesCarryTheirSourceAndGoToTheDebugLogToo) {
    // The copy in the debug log depends on the debug mode, so it is set before the first line.
    GeneralUtilities::SetDebugMode(hvGeneral::dbmNormal);
    NewRun(0);
    WriteAppLog("COMMLog", "LOG PLAY");
    WriteAppLog("", "[Code:ADT1] Automatically dumped");

    // Source and text are joined by a colon; with an empty source the colon is left out as well.
    EXPECT_EQ(Read(File("2014-03-07.log")),
              "COMMLog:LOG PLAY\r\n[Code:ADT1] Automatically dumped\r\n");
    const QByteArray debug = Read(LogFolder() + "OrvaneNet4.20140307.log");
    EXPECT_TRUE(debug.contains(" AppLog: COMMLog:LOG PLAY\r\n"));
    EXPECT_TRUE(debug.contains(" AppLog: [Code:ADT1] Automatically dumped\r\n"));
}

TEST_F(AppLogTest, WritingBeforeTheLogIsOpenWarnsAndWritesNothing) {
    QList<MessageService::Message> shown;
    // Records the message and answers with the one button it offers, so the test does not wait for
    // a user.
    MessageService::SetPresenter([&](const MessageService::Message& message) {
        shown.append(message);
        return MessageService::OK;
    });

    // SetUp reset the log and no NewRun follows, so there is no file to write to. The caller gets
    // false, the user one warning, and not even the folder is made.
    EXPECT_FALSE(WriteAppLog("Source", "lost"));

    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].text,
              "Internal problem writing to Application Log File, please contact Halvane");
    EXPECT_EQ(shown[0].icon, MessageService::Icon::Warning);
    EXPECT_EQ(shown[0].buttons, MessageService::Buttons::OK);
    EXPECT_FALSE(QDir(Folder()).exists());
}

TEST_F(AppLogTest, AnEmptyFolderChangesNothing) {
    NewRun(6);
    const QString before = AppLogFileName();

    // The flags 5 are turned down together with the empty folder, so the log that is already open
    // keeps its file and its flags 6.
    EXPECT_FALSE(OpenAppLog("", 5));

    EXPECT_EQ(AppLogFileName(), before);
    EXPECT_EQ(AppLogFlags(), 6);
}

TEST_F(AppLogTest, ListAppLogFilesFindsTheDaysThatHaveAFile) {
    // An invalid QTime counts as midnight, so this is the whole number 41704.
    const DateValue march6 = DateTimeUtilities::DateValueOf(QDateTime(QDate(2014, 3, 6), QTime()));
    NewRun(6);
    WriteAppLog("", "x");
    // The range covers days 41704 to 41706, of which 41705 alone has a file. Ends in reverse order
    // give an empty list, not an error.
    EXPECT_EQ(ListAppLogFiles(march6, march6 + 2), QStringList({File("2014-03-07-STUDIO1.log")}));
    EXPECT_EQ(ListAppLogFiles(march6 + 2, march6), QStringList());
    // Each date goes to its nearest day, halves to even: 6 March is day 41704.
    EXPECT_EQ(ListAppLogFiles(march6 + 0.5, march6 + 0.5), QStringList());
    // 41704.6 goes to 41705, the day with the file, whereas 41704.5 above goes to the even 41704,
    // which has none.
    EXPECT_EQ(ListAppLogFiles(march6 + 0.6, march6 + 0.6).size(), 1);

    NewRun(5);
    WriteAppLog("", "x");
    EXPECT_EQ(ListAppLogFiles(march6, march6 + 2),
              QStringList({File("2014-03-07-STUDIO1-???.log")}));
}

// A flood of two alternating lines: each is written a few times, then counted, and summarised
// once its window has passed; a line after the window is written afresh.
TEST_F(AppLogTest, RepeatedLinesAreSummarisedOnceTheirWindowHasPassed) {
    NewRun(0);
    AppLogLimits limits;
    limits.repeatsWritten = 2;
    limits.repeatWindowMs = 10000;
    SetAppLogLimits(limits);
    const QString in = "PrcMsg:[F:127.0.0.7]:FOO BAR";
    const QString out = "MsgOut:[T:127.0.0.7]:+FAIL FOO BAR";
    // As the lines alternate, a comparison with the previous line alone would find no repeat; each
    // text has its own count. Two of 5,000 are written, which leaves the 4,998 of the summary.
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(WriteAppLog("COMMLog", in));
        ASSERT_TRUE(WriteAppLog("COMMLog", out));
    }
    // A different line is written at once, even while repeats of others are being held back.
    WriteAppLog("", "other");
    EXPECT_EQ(Read(File("2014-03-07.log")),
              "COMMLog:" + in + "\r\nCOMMLog:" + out + "\r\nCOMMLog:" + in + "\r\nCOMMLog:" + out +
                  "\r\nother\r\n");
    // Exactly the window's length is enough to end it. Both summaries then stand before the fresh
    // line, which is written in full again.
    Clock::Advance(10000);
    WriteAppLog("COMMLog", in);
    FlushAppLog();
    EXPECT_TRUE(Read(File("2014-03-07.log"))
                    .endsWith("other\r\nCOMMLog:... 4,998 more " + in.toUtf8() +
                              "\r\nCOMMLog:... 4,998 more " + out.toUtf8() + "\r\nCOMMLog:" +
                              in.toUtf8() + "\r\n"));
}

// A file that would outgrow the limit is moved aside; the oldest beyond the kept ones goes.
TEST_F(AppLogTest, AFullFileIsMovedAsideAndTheOldestDropped) {
    NewRun(0);
    AppLogLimits limits;
    limits.maxFileBytes = 1000;
    limits.keptFiles = 2;
    SetAppLogLimits(limits);
    // A line takes 9 + 80 + 2 = 91 bytes, so ten fill 910 and an eleventh would make 1001. A
    // hundred lines thus need ten files, of which the last three remain.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(WriteAppLog("", QString("line %1 ").arg(i, 3, 10, QChar('0')) + QString(80, 'x')));
    const QString name = File("2014-03-07.log");
    const QStringList files = QDir(Folder()).entryList(QDir::Files, QDir::Name);
    // keptFiles counts the files moved aside, not the current one; .1 is the newer of the two.
    EXPECT_EQ(files, QStringList({"2014-03-07.log", "2014-03-07.log.1", "2014-03-07.log.2"}));
    for (const QString& file : files) EXPECT_LE(QFileInfo(Folder() + "/" + file).size(), 1000);
    EXPECT_TRUE(Read(name).endsWith(("line 099 " + QString(80, 'x') + "\r\n").toUtf8()));
    // The newest lines are in order across the files.
    const QByteArray newest = Read(name);
    const QByteArray previous = Read(name + ".1");
    const int first = newest.mid(5, 3).toInt();
    EXPECT_TRUE(previous.endsWith(QString("line %1 ").arg(first - 1, 3, 10, QChar('0')).toUtf8() +
                                  QByteArray(80, 'x') + "\r\n"));
}
