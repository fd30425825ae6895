// The log files of a split on their own: settings given as plain fields, no split, no players.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "engine/AdvertLog_FN.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/QStringPrinter.h"
#include "engine/cSplitLogFiles.h"

namespace {

// Day numbers count from 30 December 1899, so 46023 is 1 January 2026 and 14 more give this day.
constexpr qint32 kJan15 = 46037;  // 15 January 2026

// The fixture owns the plain fields and hands them to files_ once. The tests then change those
// fields and expect the next call to follow, and they watch busy_ being set and cleared from
// inside a copy. So files_ must go on seeing these very variables, not values taken when it was
// built.
class SplitLogFilesUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One case expects the month as "Jan". Month names follow the locale, so it is fixed here
        // and does not depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(root_.isValid());
        source_ = root_.path() + "/In";
        destination_ = root_.path() + "/Out";
        ASSERT_TRUE(QDir().mkpath(source_));
        ASSERT_TRUE(QDir().mkpath(destination_));
        QObject::connect(&files_, &cSplitLogFiles::ImportingLogFileStart,
                         [this] { events_ << "start"; });
        // Latches: once busy_ has been seen true during a progress signal, later signals leave the
        // result alone. The test can then ask after the copy, when busy_ itself is false again.
        QObject::connect(&files_, &cSplitLogFiles::ImportingLogFileProgress, [this](qint16) {
            if (!busyWhileCopying_) busyWhileCopying_ = busy_;
        });
        QObject::connect(&files_, &cSplitLogFiles::ImportingLogFileFinish,
                         [this] { events_ << "finish"; });
    }

    // Writes a file and dates it back by secondsAgo, so a larger number means an older file. The
    // ASSERT macros return only from this helper, which is why it returns void; a caller runs on
    // after a failure here.
    static void Put(const QString& path, const QByteArray& bytes, qint64 secondsAgo) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        ASSERT_TRUE(file.flush());  // a later flush would stamp the file anew
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                     QFileDevice::FileModificationTime));
    }
    // A missing file and an empty one both give an empty array, so compare with real content to
    // prove that a file exists.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // One log line without its line end; callers add "\r\n" themselves, which lets them build
    // blank lines and gaps too.
    static QByteArray Line(const char* time, const char* cart) {
        return AdvertLog_FN::MakeLogLine(time, "AB", cart, "Title", "REF", 30, QString(), 0)
            .toUtf8();
    }

    QTemporaryDir root_;
    qint16 number_ = 3;
    QString source_, destination_, prefix_, format_ = "yymmdd", suffix_, extension_ = "log",
                                            recExtension_ = "rec";
    bool busy_ = false;
    std::shared_ptr<PlaySysAudio> store_;
    // Declared after the fields it is given, because members are built in the order of their
    // declaration. Moving it above them would hand over fields that are not yet constructed.
    cSplitLogFiles files_{cSplitLogFiles::Fields{number_, source_, destination_, prefix_, format_,
                                                 suffix_, extension_, recExtension_, busy_,
                                                 store_}};
    QStringList events_;
    bool busyWhileCopying_ = false;
    ProcessStateGuard state_;
};

TEST_F(SplitLogFilesUnitTest, NamesFollowTheFieldsAsTheyStandAtEachCall) {
    qputenv("ORVANE_LOGROOT", root_.path().toUtf8());
    const struct {
        const char* name;
        QString source, prefix, format, suffix;
        QString log, rec, sourceLog;
    } cases[] = {
        {"defaults", source_, "", "yymmdd", "", "260115.log", "260115.rec",
         source_ + "/260115.log"},
        {"prefix, pattern and suffix", source_, "S", "dd-mmm-yyyy q", "x", "S15-Jan-2026 1x.log",
         "S15-Jan-2026 1x.rec", source_ + "/S15-Jan-2026 1x.log"},
        {"an environment variable", "%ORVANE_LOGROOT%/In", "", "yymmdd", "", "260115.log",
         "260115.rec", source_ + "/260115.log"},
        {"no source folder", "", "", "yymmdd", "", "260115.log", "260115.rec", ""},
    };
    // files_ is not rebuilt between cases; only the fields change. In the second case "S", the
    // pattern and "x" join up: "dd-mmm-yyyy q" gives "15-Jan-2026 1", where q is the quarter and
    // January lies in the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source_ = c.source;
        prefix_ = c.prefix;
        format_ = c.format;
        suffix_ = c.suffix;
        EXPECT_EQ(files_.GetLogFileName(kJan15, false), c.log);
        EXPECT_EQ(files_.GetLogFileName(kJan15, true), c.rec);
        // cleanPath makes the comparison independent of doubled separators. It leaves an empty
        // path empty, so the case without a source folder still has to give no name at all.
        EXPECT_EQ(QDir::cleanPath(files_.GetSourceLogFileName(kJan15, false)), c.sourceLog);
        // Goes the other way: from the path of a destination file to the source file of the same
        // name.
        EXPECT_EQ(QDir::cleanPath(files_.SourceOf(destination_ + "/" + c.log)), c.sourceLog);
        EXPECT_EQ(files_.GetDestLogFileName(kJan15, true), destination_ + "/" + c.rec);
    }
    qunsetenv("ORVANE_LOGROOT");
}

// The ages are seconds before now, so 3600 against 7200 means that the source is an hour newer.
// Equal ages must not copy: Put reads the clock for each file, and the destination, written
// second, gets the same stamp or one slightly later.
TEST_F(SplitLogFilesUnitTest, OnlyANewerSourceIsCopied) {
    const QString source = source_ + "/260115.log";
    const QString destination = destination_ + "/260115.log";
    const struct {
        const char* name;
        const char* source;  // none: no source file
        qint64 sourceAge;
        qint64 destinationAge;  // negative: no destination file
        bool copied;
    } cases[] = {
        {"no destination yet", "new", 3600, -1, true}, {"source newer", "new", 3600, 7200, true},
        {"same time", "new", 3600, 3600, false},       {"source older", "new", 7200, 3600, false},
        {"empty source", "", 60, 7200, false},         {"no source", nullptr, 0, 7200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events_.clear();
        QFile::remove(source);
        QFile::remove(destination);
        // An empty text in the table makes a file of 0 bytes. At 60 seconds old it is newer than
        // the destination, yet it must not replace a log that has content.
        if (c.source) Put(source, c.source[0] ? Line("10:00:00", "101") + "\r\n" : "", c.sourceAge);
        if (c.destinationAge >= 0) Put(destination, "old\r\n", c.destinationAge);
        // Starts as true so that the cases expecting false prove that the call sets it.
        bool copied = true;
        // The result tells failure from success, not whether a copy was made: having nothing to
        // copy also returns true, and only copied tells the two apart.
        EXPECT_TRUE(files_.CopyIfNewer(source, destination, copied));
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(events_, c.copied ? QStringList({"start", "finish"}) : QStringList());
        if (c.copied) {
            EXPECT_EQ(Read(destination), Line("10:00:00", "101") + "\r\n");
        } else if (c.destinationAge >= 0) {
            EXPECT_EQ(Read(destination), "old\r\n");
        }
    }
}

TEST_F(SplitLogFilesUnitTest, ACopyKeepsTheBusyFlagSetUntilItEnds) {
    const QString source = source_ + "/260115.log";
    const QString destination = destination_ + "/260115.log";
    Put(source,
        "\r\n" + Line("10:00:00", "101") + "\r\n" + Line("10:00:00", "102") + "\r\n  \r\n" +
            Line("10:30:00", "103") + "\r\n",
        3600);
    // The copy tidies blank lines: the leading one goes, and the line of two spaces between
    // 10:00:00 and 10:30:00 becomes an empty one. Lines of the same time stay together.
    ASSERT_TRUE(files_.CopyNewLogFile(source, destination));
    EXPECT_TRUE(busyWhileCopying_);
    EXPECT_FALSE(busy_);
    EXPECT_EQ(Read(destination), Line("10:00:00", "101") + "\r\n" + Line("10:00:00", "102") +
                                     "\r\n\r\n" + Line("10:30:00", "103") + "\r\n");

    // A source that changed a moment ago may still be being written: left for the next check.
    // The copy is made older first, so that the source is newer than it even when both were
    // stamped within the same millisecond.
    {
        QFile copy(destination);
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    Put(source, Line("11:00:00", "104") + "\r\n", 0);
    bool copied = true;
    EXPECT_FALSE(files_.CopyIfNewer(source, destination, copied));
    EXPECT_FALSE(copied);
    EXPECT_FALSE(busy_);
    // The second pair comes from the refused attempt: it too announces a start and a finish and
    // leaves busy_ false, while the destination keeps its old content.
    EXPECT_EQ(events_, QStringList({"start", "finish", "start", "finish"}));
    EXPECT_TRUE(Read(destination).startsWith(Line("10:00:00", "101")));
}

}  // namespace
