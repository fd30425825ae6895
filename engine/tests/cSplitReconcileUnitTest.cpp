// The reconcile writer of a split on its own: settings given as plain fields, no split, no
// players.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/Clock.h"
#include "engine/ISplitsHost.h"
#include "common/MessageService.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/QStringPrinter.h"
#include "engine/cSettings.h"
#include "engine/cSplitLogFiles.h"
#include "engine/cSplitReconcile.h"

namespace {

// Answers the splits' host interface with fixed values. The writer gets its general settings from
// here, and a null pointer acts as settings that are not there.
class SettingsHost : public ISplitsHost {
public:
    cSettings* settings = nullptr;
    cSettings* Settings() const override { return settings; }
    SDate GetCurrentBreakDate() const override { return {0, -1}; }
    SDate GetFirstBreak(const SDate&) const override { return {0, 0}; }
};

// Builds the writer and its file naming from plain members, with no split around them. Messages to
// the user and lines for the error log are caught in two lists, so a test can see which way a
// failure was reported.
class SplitReconcileUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        source_ = root_.path() + "/In";
        destination_ = root_.path() + "/Out";
        ASSERT_TRUE(QDir().mkpath(source_));
        ASSERT_TRUE(QDir().mkpath(destination_));
        // Today is fixed at 15 January 2026, which gives the 260115 in the file names. As a day
        // number counted from 30 December 1899 it is 46037, the value passed in the tests.
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
        host_.settings = &settings_;
        SetSplitsHost(&host_);
        // Answers every message with OK at once, so a reported failure does not wait for a user.
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_ << message.text;
            return MessageService::OK;
        });
        QObject::connect(&writer_, &cSplitReconcile::ErrorLogLine,
                         [this](const QString& line) { errors_ << line; });
    }

    // A missing file reads as empty bytes here, so tests that care about the difference ask for
    // the file's existence.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // True only when all bytes were taken. The file closes on return, before the writer under test
    // opens it.
    static bool Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // Every line has a length of 30 and the reference REF, which the items of an edited break must
    // match.
    static QByteArray L(const char* time, const char* chain, const char* cart, int extra = 0) {
        return AdvertLog_FN::MakeLogLine(time, chain, cart, QStringLiteral("Title ") + cart, "REF",
                                         30, QString(), extra)
                   .toUtf8() +
               "\r\n";
    }
    // Makes the item directly, without a store, and the reconcile text becomes the title column.
    // The start of 36005 s is written as 10:00:05 and 29.6 s as 30.
    static PlayLogPtr Played(const QString& cart, const QString& title) {
        auto item = std::make_shared<HDItem>();
        item->SetHDReference(cart);
        item->SetReconcileText(title);
        auto log = std::make_shared<PlayLog>();
        log->SetHDItem(item);
        log->SetStartTime(36005);
        log->SetDuration(29.6f);
        log->SetSchedulerReference("SCH-77");
        return log;
    }

    // These members come before the two objects built on them, because members are constructed in
    // order of declaration. The folders are filled in later by SetUp and the offset by a test, and
    // both must still reach the writer.
    QTemporaryDir root_;
    qint16 number_ = 2;
    QString source_, destination_, prefix_, format_ = "yymmdd", suffix_, extension_ = "log",
                                            recExtension_ = "rec";
    QString chain_ = "AB";
    qint32 offset_ = 0;
    bool busy_ = false;
    std::shared_ptr<PlaySysAudio> store_;
    cSplitLogFiles files_{cSplitLogFiles::Fields{number_, source_, destination_, prefix_, format_,
                                                 suffix_, extension_, recExtension_, busy_,
                                                 store_}};
    cSplitReconcile writer_{cSplitReconcile::Fields{
        number_, chain_, offset_, files_,
        [this](const AdvertLog_FN::LogLine& line) {
            // Tells the writer which log lines are the split's own. It compares chain codes, so a
            // CD line is left in place when an AB break is replaced.
            return AdvertLog_FN::GetLogLineChainCode(line) == chain_;
        },
        busy_, store_}};
    cSettings settings_;
    SettingsHost host_;
    QStringList messages_, errors_;
    ProcessStateGuard state_;
};

TEST_F(SplitReconcileUnitTest, PlaysGoToTodaysReconcileFileInTheFolderTheSettingsName) {
    const struct {
        const char* name;
        qint32 inDestination;
        QString file;
    } cases[] = {
        {"destination folder", 1, destination_ + "/260115.rec"},
        {"source folder", 0, source_ + "/260115.rec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.LogFilesRecInDestDirectory = c.inDestination;
        // The path is cleaned first, so a doubled or trailing separator does not count as a
        // difference.
        EXPECT_EQ(QDir::cleanPath(writer_.ReconcileFileName(46037)), c.file);
        ASSERT_TRUE(writer_.AppendToReconcile(Played("101", "Soap Advert 30s")));
        // The second play must follow the first in the same file, not replace it.
        ASSERT_TRUE(writer_.AppendToReconcile(Played("102", "Car Dealer")));
        EXPECT_EQ(Read(c.file),
                  "10:00:05|AB  |     101|Soap Advert 30s               |  30|SCH-77\r\n"
                  "10:00:05|AB  |     102|Car Dealer                    |  30|SCH-77\r\n");
    }
    EXPECT_TRUE(errors_.isEmpty());

    // A folder where the file should be: the play goes into the error log instead.
    ASSERT_TRUE(QFile::remove(destination_ + "/260115.rec"));
    ASSERT_TRUE(QDir().mkpath(destination_ + "/260115.rec"));
    settings_.LogFilesRecInDestDirectory = 1;
    EXPECT_FALSE(writer_.AppendToReconcile(Played("101", "Soap Advert 30s")));
    // The refused play is handed over as exactly one error line, and its text still names the
    // title.
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_TRUE(errors_[0].contains("Soap Advert 30s"));

    // Without settings the folder cannot be chosen, so the name is empty and the append is
    // refused.
    host_.settings = nullptr;
    EXPECT_TRUE(writer_.ReconcileFileName(46037).isEmpty());
    EXPECT_FALSE(writer_.AppendToReconcile(Played("101", "Soap Advert 30s")));
}

TEST_F(SplitReconcileUnitTest, AnEditedBreakReplacesTheSplitsLinesAndIsReadBackWhileBusy) {
    const QString log = destination_ + "/260115.log";
    ASSERT_TRUE(Write(
        log, L("10:00:00", "AB", "500") + L("10:00:00", "CD", "600") + L("11:00:00", "AB", "502")));
    // Set after the writer was built, and still applied: carts 1101 and 1102 are written as 101
    // and 102.
    offset_ = 1000;
    auto items = std::make_shared<LogItems>();
    for (const char* cart : {"1101", "1102"}) {
        auto item = std::make_shared<LogItem>();
        item->SetHDReference(cart);
        // The title is taken over unchanged, so it is made from the number without the offset:
        // 1101 - 1000 gives "Title 101", as L writes it.
        item->SetTitle(QStringLiteral("Title ") + QString::number(QString(cart).toInt() - 1000));
        item->SetSchedulerReference("REF");
        item->SetScheduledLength(30);
        items->Add(item);
    }
    bool busyWhileReread = false;
    int rereads = 0;
    // The callback is where the owner reads the log again. It runs once, while the busy mark is
    // still set, and the mark is cleared before the call returns.
    ASSERT_TRUE(writer_.SaveBreakIntoLog(log, 36000, *items, [&] {
        busyWhileReread = busy_;
        ++rereads;
    }));
    EXPECT_EQ(rereads, 1);
    EXPECT_TRUE(busyWhileReread);
    EXPECT_FALSE(busy_);
    // The new lines stand where cart 500 was. The CD line of the same time and the AB line of
    // 11:00 are kept.
    EXPECT_EQ(Read(log), L("10:00:00", "AB", "101", 1) + L("10:00:00", "AB", "102", 2) +
                             L("10:00:00", "CD", "600") + L("11:00:00", "AB", "502"));

    // A log that cannot be read is reported and left alone.
    const QString missing = destination_ + "/260116.log";
    // The same items with a log that does not exist: the save fails before the callback, so the
    // count stays at 1, the busy mark is clear and no file is created.
    EXPECT_FALSE(writer_.SaveBreakIntoLog(missing, 36000, *items, [&] { ++rereads; }));
    EXPECT_EQ(rereads, 1);
    EXPECT_FALSE(busy_);
    EXPECT_FALSE(QFile::exists(missing));
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains("opening the current Log File"))
        << messages_[0].toStdString();
}

}  // namespace
