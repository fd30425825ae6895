/*
 * Checks how a split names its log files, copies a day's source log to the destination folder and
 * reads the copy into breaks. Tests place files in both folders with chosen times, since these
 * decide whether a source counts as newer or as still being written. The copy's events go into one
 * list, so their order can be compared too. To make the last step of a copy fail on demand, the
 * program supplies its own rename, steered by failingRenameTarget.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testsupport/cSplitFixture.h"

namespace {

// The final rename of a replaced file fails for this target while it is set.
std::string failingRenameTarget;

}  // namespace

// Takes the place of the C library's rename for the whole test program, which is why it has C
// linkage and stands outside the unnamed namespace. A target equal to failingRenameTarget fails
// with EIO before anything is moved; other calls go through.
extern "C" int rename(const char* from, const char* to) noexcept {
    using Rename = int (*)(const char*, const char*) noexcept;
    // RTLD_NEXT asks for the next definition after this one; a default lookup could find this
    // function again and recurse without end. Being static, the pointer is looked up once.
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (!failingRenameTarget.empty() && failingRenameTarget == to) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

namespace {

class SplitLogFilesTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        Configure(split_);
        QObject::connect(&split_, &cSplit::ImportingLogFileStart, [this] { events_ << "start"; });
        QObject::connect(&split_, &cSplit::ImportingLogFileProgress,
                         [this](qint16 percent) { events_ << QString::number(percent); });
        QObject::connect(&split_, &cSplit::ImportingLogFileFinish, [this] {
            events_ << "finish";
            // Read inside the handler, to show that the flag is already down when listeners hear
            // of the finish.
            inProgressAtFinish_ = split_.LogCopyInProgress();
        });
    }
    void TearDown() override {
        // The target is a global, so a test that ends early would otherwise pass its failure on to
        // the next.
        failingRenameTarget.clear();
        SplitFixture::TearDown();
    }

    QString Source(const QString& name = "260115.log") const { return SourceFolder() + '/' + name; }
    QString Dest(const QString& name = "260115.log") const { return DestFolder() + '/' + name; }
    QStringList DestLines(const QString& name = "260115.log") const {
        // Splitting keeps empty parts, so a file that ends with a line end yields one more "" as
        // its last entry.
        return QString::fromUtf8(ReadFile(Dest(name))).split("\r\n");
    }
    // Only the start and finish events, in order.
    QStringList Pairs() const {
        QStringList pairs;
        for (const QString& event : events_) {
            if (event == "start" || event == "finish") pairs << event;
        }
        return pairs;
    }

    TestSplit split_;
    QStringList events_;
    // Starts as true, so that a finish handler that did not run fails the check for false.
    bool inProgressAtFinish_ = true;
};

// The date is 15 January 2026, a Thursday. Weekday w counts from Sunday as 1, so it gives 5; ww is
// the week, q the quarter and y the day of the year. A run may be taken in pieces: yyy is yy and
// then y, 26 and 15. Letters without a meaning, as in Log_, are kept.
TEST_F(SplitLogFilesTest, FileNamesFollowTheDatePattern) {
    const struct {
        const char* pattern;
        const char* name;
    } cases[] = {
        {"yymmdd", "260115"},        {"YYYYMMDD", "20260115"},
        {"d-m-yy", "15-1-26"},       {"ddd dddd", "Thu Thursday"},
        {"mmm mmmm", "Jan January"}, {"y", "15"},
        {"w ww q", "5 3 1"},         {"yyy", "2615"},
        {"Log_dd", "Log_15"},
    };
    for (const auto& c : cases) {
        split_.LogFileDateFormat = c.pattern;
        EXPECT_EQ(split_.GetLogFileName(kToday, false), QString(c.name) + ".log") << c.pattern;
    }
    split_.LogFileDateFormat = "yymmdd";
    EXPECT_EQ(split_.GetLogFileName(kToday, true), "260115.rec");
    // 1 March 2026 is a Sunday in week 10.
    split_.LogFileDateFormat = "d m w ww y";
    // 45 days on is day 60 of the year (31 + 28 + 1). Weeks begin on Sunday and 1 January lies in
    // week 1, so 4 January opens week 2 and 1 March, 56 days later, week 10.
    EXPECT_EQ(split_.GetLogFileName(kToday + 45, false), "1 3 1 10 60.log");
}

// A variable between percent signs is expanded and the backslash becomes a slash. A name that
// would lead out of the folder, here through the prefix, gives an empty path, as does a folder
// that is not set.
TEST_F(SplitLogFilesTest, FoldersExpandVariablesAndNamesStayInside) {
    qputenv("LOGROOT", (Root() + "/Logs").toUtf8());
    split_.LogSourceDirectoryRaw = "%LOGROOT%\\In";
    EXPECT_EQ(split_.GetSourceLogFileName(kToday, false), Root() + "/Logs/In/260115.log");
    qunsetenv("LOGROOT");

    split_.LogFilePrefix = "../";
    EXPECT_EQ(split_.GetDestLogFileName(kToday, false), "");
    split_.LogFilePrefix.clear();
    split_.LogSourceDirectoryRaw.clear();
    EXPECT_EQ(split_.GetSourceLogFileName(kToday, false), "");
    EXPECT_EQ(split_.GetDestLogFileName(kToday, true), DestFolder() + "/260115.rec");
}

// OpenLogFileByDate both copies the source and reads it. With chain code abc the ABC and abc lines
// are kept, whatever their case, and the XYZ ones left out. Breaks come out in time order, but two
// separate blocks at 10:00 stay two breaks. An empty source gives no breaks and no destination
// file.
TEST_F(SplitLogFilesTest, SourceLogsCopyAndReadIntoBreaks) {
    const struct {
        const char* name;
        const char* file;
        const char* chainCode;
        QStringList breaks;
    } cases[] = {
        {"current layout", "current.log", "", {"10:00:00 101 102", "10:30:00 103"}},
        {"older layouts",
         "older-layouts.log",
         "",
         {"09:00:00 101", "09:30:00 102", "10:00:00 103"}},
        {"label layout", "label.log", "", {"09:00:00 101", "14:00:00 102 103 TSTRETCH"}},
        {"other chains", "chains.log", "abc", {"10:00:00 101", "10:30:00 103"}},
        {"time stretch", "tstretch.log", "", {"12:00:00 101 102 TSTRETCH"}},
        {"breaks out of order",
         "out-of-order.log",
         "",
         {"10:00:00 101 102", "10:00:00 103", "11:00:00 103", "12:00:00 101"}},
        {"empty", "empty.log", "", {}},
    };
    for (const auto& c : cases) {
        QFile::remove(Source());
        QFile::remove(Dest());
        ASSERT_TRUE(QFile::copy(Data(c.file), Source()));
        // An hour back, so that the source does not count as still being written.
        SetWritten(Source(), HourAgo());
        split_.TXChainCode = c.chainCode;

        EXPECT_EQ(split_.OpenLogFileByDate(kToday), !c.breaks.isEmpty()) << c.name;

        EXPECT_EQ(split_.Breaks(), c.breaks) << c.name;
        EXPECT_EQ(QFile::exists(Dest()), !c.breaks.isEmpty()) << c.name;
    }
}

TEST_F(SplitLogFilesTest, CopyNormalisesAndPutsAnEmptyLineWhereTheTimeChanges) {
    ASSERT_TRUE(QFile::copy(Data("older-layouts.log"), Source()));
    const QByteArray chains = ReadFile(Data("chains.log"));
    PutFile(Source("260116.log"), "\n  \n" + chains + "\n\n", HourAgo());

    ASSERT_TRUE(split_.CopyNewLogFile(Source(), Dest()));
    ASSERT_TRUE(split_.CopyNewLogFile(Source("260116.log"), Dest("260116.log")));

    // The closing "" comes from the end of the file's last line; no empty line follows the last
    // block.
    EXPECT_EQ(DestLines(), (QStringList{
                               "09:00:00|    |     101|Soap Advert 30s               |  30|C-REF",
                               "",
                               "09:30:00|    |     102|Car Dealer                    |  20|",
                               "",
                               "10:00:00|    |     103|Radio Promo                   |  10|S-REF",
                               "",
                           }));
    // Different chains at one time share a block; the copy ends with the last line.
    EXPECT_EQ(DestLines("260116.log"),
              (QStringList{"10:00:00|ABC |     101|Soap Advert 30s               |  30|",
                           "10:00:00|XYZ |     102|Car Dealer                    |  20|", "",
                           "10:15:00|XYZ |     103|Radio Promo                   |  10|", "",
                           "10:30:00|abc |     103|Radio Promo                   |  10|", ""}));
    EXPECT_TRUE(
        DebugText().contains("(1) CopyNewLogFile:SourceFileName:" + Source() + "," + Dest()));
}

// The added 08:00 line already has the layout of the copy and must come through unchanged, ahead
// of the converted ones. The stretch target 00:01:30 also appears as a length, 90 s.
TEST_F(SplitLogFilesTest, LinesBeforeTheLabelLayoutKeepTheirPlace) {
    const QByteArray label = ReadFile(Data("label.log"));
    const QByteArray first = "08:00:00|    |     103|Radio Promo                   |  10|";
    PutFile(Source(), first + "\r\n" + label, HourAgo());

    ASSERT_TRUE(split_.CopyNewLogFile(Source(), Dest()));

    const QStringList lines = DestLines();
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], first);
    EXPECT_TRUE(lines[1].startsWith("09:00:00|    |     101|Soap Advert 30s"));
    EXPECT_EQ(lines[5], "14:00:00|    |TSTRETCH|<< Time Stretch to 00:01:30 >>|  90|");
    // Progress runs on through the conversion, between the start and the finish.
    ASSERT_EQ(Pairs(), (QStringList{"start", "finish"}));
    ASSERT_GE(events_.size(), 4);
    // Entry 0 is the start and the last one the finish, so comparing begins with the second
    // percentage; each must be above the one before it.
    for (qsizetype i = 2; i + 1 < events_.size(); ++i) {
        EXPECT_GT(events_[i].toInt(), events_[i - 1].toInt());
        EXPECT_LE(events_[i].toInt(), 100);
    }
}

// The copies fail at different steps: one at the final rename, the other in the label conversion,
// run without a cart store. Either way the old bytes must survive, the start must still be matched
// by a finish, and one message is raised.
TEST_F(SplitLogFilesTest, FailedCopyLeavesTheDestinationAsItWas) {
    const QByteArray old = "09:00:00|    |     101|Old|  30|\r\n";
    const struct {
        const char* name;
        const char* source;
        bool failRename;
        bool withCartStore;
    } cases[] = {
        {"final rename fails", "current.log", true, true},
        {"label conversion fails", "label.log", false, false},
    };
    for (const auto& c : cases) {
        events_.clear();
        ASSERT_TRUE(WriteFile(Dest(), old));
        QFile::remove(Source());
        ASSERT_TRUE(QFile::copy(Data(c.source), Source()));
        if (c.failRename) failingRenameTarget = QFile::encodeName(Dest()).toStdString();
        split_.SetCartStore(c.withCartStore ? store_ : nullptr);

        EXPECT_FALSE(split_.CopyNewLogFile(Source(), Dest())) << c.name;

        failingRenameTarget.clear();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        EXPECT_EQ(ReadFile(Dest()), old) << c.name;
        // Hidden files are listed too, so a temporary file left behind under a dot name would
        // show.
        EXPECT_EQ(QDir(DestFolder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"260115.log"})
            << c.name;
        EXPECT_EQ(Pairs(), (QStringList{"start", "finish"})) << c.name;
        EXPECT_FALSE(inProgressAtFinish_);
        EXPECT_FALSE(split_.LogCopyInProgress());
        EXPECT_EQ(messages_.size(), 1) << c.name;
        EXPECT_TRUE(messages_.value(0).startsWith("There was a problem writing to the local log"))
            << c.name;
        messages_.clear();
    }
}

// On Linux flock and record locks do not see each other, so each is tried by itself. The third
// case holds no lock but has a change only 1 s old.
TEST_F(SplitLogFilesTest, SourceStillBeingWrittenIsNotCopiedUntilItIsStill) {
    enum Hold { Flock, RecordLock, RecentChange };
    for (const Hold hold : {Flock, RecordLock, RecentChange}) {
        QFile::remove(Dest());
        QFile::remove(Source());
        ASSERT_TRUE(QFile::copy(Data("current.log"), Source()));
        const int writer = ::open(QFile::encodeName(Source()).constData(), O_RDWR);
        ASSERT_GE(writer, 0);
        // The word struct is needed, as flock is also a function. Zeroed start and length make the
        // record lock cover the whole file.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (hold == Flock) {
            ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        } else if (hold == RecordLock) {
            ASSERT_EQ(::fcntl(writer, F_SETLK, &lock), 0);
        }
        if (hold == RecentChange) SetWritten(Source(), Clock::Now().addMSecs(-1000));

        EXPECT_FALSE(split_.CopyNewLogFile(Source(), Dest())) << hold;
        EXPECT_FALSE(QFile::exists(Dest())) << hold;

        ::close(writer);
        // Closing the writer gave up its locks, but a recent change has to age: 1000 ms + 1500 ms
        // makes 2.5 s, enough for the copy to go ahead.
        if (hold == RecentChange) Clock::Advance(1500);
        EXPECT_TRUE(split_.CopyNewLogFile(Source(), Dest())) << hold;
    }
    EXPECT_EQ(DebugText().count("(1) Failed:Locked for Writing"), 3);
    EXPECT_TRUE(messages_.isEmpty());
}

// An empty file, a missing one and an empty name are turned down before the start event, so there
// is no finish to match either.
TEST_F(SplitLogFilesTest, NothingToCopyRaisesNoEvents) {
    PutFile(Source(), "", HourAgo());
    EXPECT_FALSE(split_.CopyNewLogFile(Source(), Dest()));
    EXPECT_FALSE(split_.CopyNewLogFile(Source("missing.log"), Dest()));
    EXPECT_FALSE(split_.CopyNewLogFile("", Dest()));
    EXPECT_TRUE(events_.isEmpty());
    EXPECT_TRUE(DebugText().contains("(1) Exit as no Source/Destination supplied"));
}

// Only a source later than an existing destination is copied; equal times count as unchanged. Even
// a newer one waits while the status is 5, the playing case.
TEST_F(SplitLogFilesTest, CheckCopiesOnlyANewerSourceWhileThePlayerIsIdle) {
    const QDateTime destTime = HourAgo();
    const struct {
        const char* name;
        qint32 status;
        bool destExists;
        qint64 sourceOffsetSeconds;  // against the destination's time
        bool copied;
    } cases[] = {
        {"missing destination", 18, false, 0, true}, {"newer source", 18, true, 60, true},
        {"same time", 18, true, 0, false},           {"older source", 18, true, -60, false},
        {"cued player", 11, true, 60, true},         {"playing", 5, true, 60, false},
        {"no players", 0, false, 0, false},
    };
    for (const auto& c : cases) {
        split_.status = 18;
        QFile::remove(Source());
        QFile::remove(Dest());
        // Opened under status 18 with neither file in place, so the copy can only come from the
        // check below.
        split_.OpenLogFileByDate(kToday);  // no log yet
        PutFile(Source(), ReadFile(Data("current.log")), destTime.addSecs(c.sourceOffsetSeconds));
        if (c.destExists) PutFile(Dest(), "09:00:00|    |     101|Old|  30|\r\n", destTime);
        split_.status = c.status;

        EXPECT_EQ(split_.CheckForUpdatedLogFile(false, false), c.copied) << c.name;
        EXPECT_EQ(ReadFile(Dest()).contains("Radio Promo"), c.copied) << c.name;
    }
}

// The result speaks for today only: it is false although tomorrow's log has been copied. Nothing
// is cued and today's breaks stay.
TEST_F(SplitLogFilesTest, CheckPreparesTomorrowsLogToo) {
    ASSERT_TRUE(WriteFile(Dest(), ReadFile(Data("current.log"))));
    ASSERT_TRUE(split_.OpenLogFileByDate(kToday));
    PutFile(Source("260116.log"), ReadFile(Data("tstretch.log")), HourAgo());

    EXPECT_FALSE(split_.CheckForUpdatedLogFile(true, true));  // today's log unchanged

    EXPECT_TRUE(ReadFile(Dest("260116.log")).contains("TSTRETCH"));
    EXPECT_TRUE(split_.cues.empty());
    EXPECT_EQ(split_.Breaks(), (QStringList{"10:00:00 101 102", "10:30:00 103"}));
}

// The rename fails for today's target only, so its failure alone cannot explain a missing copy for
// tomorrow; that shows the check stopped there.
TEST_F(SplitLogFilesTest, FailedCopyOfTodayEndsTheCheck) {
    PutFile(Source(), ReadFile(Data("current.log")), HourAgo());
    PutFile(Source("260116.log"), ReadFile(Data("tstretch.log")), HourAgo());
    PutFile(Dest(), "09:00:00|    |     101|Old|  30|\r\n", HourAgo().addSecs(-60));
    failingRenameTarget = QFile::encodeName(Dest()).toStdString();

    EXPECT_TRUE(split_.OpenLogFileByDate(kToday));  // the old copy
    EXPECT_FALSE(split_.CheckForUpdatedLogFile(true, true));

    EXPECT_EQ(split_.Breaks(), QStringList{"09:00:00 101"});
    EXPECT_FALSE(QFile::exists(Dest("260116.log")));
    EXPECT_TRUE(split_.cues.empty());
}

// If the old copy's 12:00 break (43200 s) was current, it is cued again from the new log. With no
// log before, the first break from 10:30 on is taken: both 10:00 breaks are past, so it is 11:00
// (39600 s).
TEST_F(SplitLogFilesTest, CopiedLogIsReadAgainAndTheBreakCuedAgain) {
    const struct {
        const char* name;
        bool logBefore;  // the old copy's 12:00 break was current
        SDate cued;
    } cases[] = {
        {"the break that was current", true, SDate{kToday, 43200}},
        {"no current break: the first from 10:30", false, SDate{kToday, 39600}},
    };
    Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 30), Qt::LocalTime));
    for (const auto& c : cases) {
        split_.cues.clear();
        QFile::remove(Source());
        QFile::remove(Dest());
        if (c.logBefore) {
            PutFile(Dest(), "12:00:00|    |     102|Old|  20|\r\n", HourAgo().addSecs(-60));
        }
        split_.OpenLogFileByDate(kToday);
        PutFile(Source(), ReadFile(Data("out-of-order.log")), HourAgo());

        EXPECT_TRUE(split_.CheckForUpdatedLogFile(true, true)) << c.name;

        EXPECT_EQ(split_.BreakCount(), 4) << c.name;
        EXPECT_EQ(split_.GetCurrentBreakIndex(), 0) << c.name;
        ASSERT_EQ(split_.cues.size(), 1u) << c.name;
        EXPECT_TRUE(DateTimeUtilities::StampsEqual(split_.cues[0].date, c.cued)) << c.name;
        EXPECT_TRUE(split_.cues[0].forceSet && split_.cues[0].updateDisplay) << c.name;
    }
}

}  // namespace
