/*
 * Drives a split's reconcile and log writing through the shared fixture and compares the resulting
 * files byte for byte with expected text. One path appends finished plays to today's reconcile
 * file, subject to the cart range and folder choice in the settings that the host points to. The
 * other path reads a log into the split, saves an edited break over the chain's old lines and
 * reads the file again. The last tests cover the refusals and a write that runs out of room, where
 * the log must come through unchanged.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/FileSystemUtilities.h"
#include "testsupport/cSplitFixture.h"

namespace {

constexpr float kTen = 36000;

class SplitReconcileTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        AddCart("1500", "In Range", 10);
        AddCart("2500", "Out Of Range", 10);
        // 1 puts the reconcile file in the destination folder, which is where the tests look for
        // it.
        settings_.LogFilesRecInDestDirectory = 1;
        host_.settings = &settings_;
        Configure(split_);
        // The chain code decides which log lines belong to this split: AB lines may be replaced by
        // an edit, CD lines must survive it.
        split_.TXChainCode = "AB";
    }

    // The fractions are deliberate: a start of 36005.4 s must come out as 10:00:05, and a length
    // of 29.6 s as 30.
    PlayLogPtr Played(const QString& cart, float seconds, qint32 number) const {
        auto log = std::make_shared<PlayLog>();
        log->SetHDItem(store_->ReadItem(cart, HDItem::PartAll));
        log->SetStartTime(kTen + 5.4f);
        log->SetDuration(seconds);
        log->SetSchedulerReference("SCH-77");
        log->SetPlayNumber(number);
        return log;
    }
    // The last argument picks between the reconcile file (true) and the log (false) of the same
    // day.
    QString RecFile() const { return split_.GetDestLogFileName(kToday, true); }
    QString LogFile() const { return split_.GetDestLogFileName(kToday, false); }

    // A log line of the current layout.
    static QByteArray L(const char* time, const char* chain, const char* cart, int extra = 0,
                        float length = 30) {
        // Uses the production formatter, so an expected line follows the layout by itself. The
        // extra number is the item's position in the break, as in the edited lines numbered 1 and
        // 2.
        return AdvertLog_FN::MakeLogLine(time, chain, cart, QStringLiteral("Title ") + cart,
                                         "REF", length, QString(), extra)
                   .toUtf8() +
               "\r\n";
    }
    // The log of today, read into the split.
    void PutLog(const QByteArray& bytes) {
        // The bytes must be on disk first, because opening by date reads them from there.
        ASSERT_TRUE(WriteFile(LogFile(), bytes));
        ASSERT_TRUE(split_.OpenLogFileByDate(kToday));
    }
    static LogItemsPtr Edited(float time) {
        LogItemsPtr items = MakeBreak(time, {{"101", 30}, {"102", 20}});
        // Items count from 1. Titles and references are set to what L puts in its lines, so a
        // saved break can be compared with L(time, "AB", "101", 1) and L(time, "AB", "102", 2,
        // 20).
        for (int i = 1; i <= items->Count(); ++i)
            items->Item(i)->SetTitle("Title " + items->Item(i)->HDReference());
        for (int i = 1; i <= items->Count(); ++i) items->Item(i)->SetSchedulerReference("REF");
        return items;
    }

    // The host keeps a bare pointer to this object, so a test can take the settings away by
    // nulling that pointer.
    cSettings settings_;
    TestSplit split_;
};

TEST_F(SplitReconcileTest, ALineForEveryPlayedItemInTheCurrentLayout) {
    ASSERT_TRUE(split_.AppendToReconcile(Played("101", 29.6f, 0)));
    ASSERT_TRUE(split_.AppendToReconcile(Played("102", 20, 7)));
    // Play number 0 ends the line right after the reference, while 7 first pads the reference
    // column and then adds its own field.
    EXPECT_EQ(ReadFile(RecFile()),
              "10:00:05|AB  |     101|Soap Advert 30s               |  30|SCH-77\r\n"
              "10:00:05|AB  |     102|Car Dealer                    |  20|SCH-77"
              "                             |7\r\n");
}

TEST_F(SplitReconcileTest, OnlyCartsInTheReconcileRange) {
    // With both ends empty the range lets cart 2500 through. From 1000 to 1999 it lets 1500
    // through and turns 2500 away.
    const struct {
        const char* name;
        const char* first;
        const char* last;
        const char* cart;
        bool written;
    } cases[] = {
        {"no range", "", "", "2500", true},
        {"inside", "1000", "1999", "1500", true},
        {"outside", "1000", "1999", "2500", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Appending would keep the file of the case before, and the check for existence would then
        // say nothing about this one.
        QFile::remove(RecFile());
        settings_.LogFilesRecAudioStartRef = c.first;
        settings_.LogFilesRecAudioEndRef = c.last;
        EXPECT_EQ(split_.AppendToReconcile(Played(c.cart, 10, 0)), c.written);
        EXPECT_EQ(QFile::exists(RecFile()), c.written);
    }
}

TEST_F(SplitReconcileTest, NothingIsWrittenWithoutSettingsPlayLogOrCart) {
    EXPECT_FALSE(split_.AppendToReconcile(nullptr));
    EXPECT_FALSE(split_.AppendToReconcile(std::make_shared<PlayLog>()));
    // The play offered next is complete, so the missing settings alone must be the reason for the
    // refusal.
    host_.settings = nullptr;
    EXPECT_FALSE(split_.AppendToReconcile(Played("101", 10, 0)));
    EXPECT_FALSE(QFile::exists(RecFile()));
}

TEST_F(SplitReconcileTest, AFailedAppendGoesIntoTheSplitErrorLog) {
    ASSERT_TRUE(QDir().mkpath(RecFile()));  // a folder where the file should be
    EXPECT_FALSE(split_.AppendToReconcile(Played("101", 10, 0)));
    // The error log takes the reconcile file's name with .ERR in place of its extension, and holds
    // the play that could not be written.
    const QString errors = QString::fromUtf8(
        ReadFile(FileSystemUtilities::PathWithoutExtension(RecFile()) + ".ERR"));
    EXPECT_TRUE(errors.contains("reconcile file")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Soap Advert 30s"));
}

TEST_F(SplitReconcileTest, AnEditedBreakTakesItsPlaceInTheLog) {
    const QByteArray other = L("10:00:00", "CD", "600");
    // In the first case both AB lines of 10:00 go and the new ones stand where the first was,
    // ahead of CD. In the second, 10:30 is new to the log and goes before the AB line of 11:00,
    // not before the CD line of that time, and the blank line stays. In the third, no later AB
    // line exists, so 23:00 lands at the end, even after a CD line of 23:30.
    const struct {
        const char* name;
        float time;
        QByteArray log;
        QByteArray expected;
    } cases[] = {
        {"replaces only its own chain's lines",
         kTen,
         L("10:00:00", "AB", "500") + other + L("10:00:00", "AB", "501") +
             L("11:00:00", "AB", "502"),
         L("10:00:00", "AB", "101", 1) + L("10:00:00", "AB", "102", 2, 20) + other +
             L("11:00:00", "AB", "502")},
        {"before the first later line of the split",
         kTen + 1800,
         L("10:00:00", "AB", "500") + "\r\n" + L("11:00:00", "CD", "601") +
             L("11:00:00", "AB", "502"),
         L("10:00:00", "AB", "500") + "\r\n" + L("11:00:00", "CD", "601") +
             L("10:30:00", "AB", "101", 1) + L("10:30:00", "AB", "102", 2, 20) +
             L("11:00:00", "AB", "502")},
        {"at the end",
         23 * 3600,
         L("18:00:00", "AB", "500") + L("23:30:00", "CD", "601"),
         L("18:00:00", "AB", "500") + L("23:30:00", "CD", "601") + L("23:00:00", "AB", "101", 1) +
             L("23:00:00", "AB", "102", 2, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutLog(c.log);
        float time = c.time;
        split_.cues.clear();
        EXPECT_TRUE(split_.SaveBreakIntoLog(time, Edited(c.time)));
        EXPECT_EQ(ReadFile(LogFile()), c.expected);
        // The mark must be dropped after a save, since a split that still carries it refuses the
        // next edit.
        EXPECT_FALSE(split_.LogCopyInProgress());
    }
}

TEST_F(SplitReconcileTest, AnEditedBreakIsWrittenWithoutTheOffsetAndNumberedFromOne) {
    split_.AudioHDOffset = 1000;
    PutLog(L("10:00:00", "AB", "500"));
    // With an offset of 1000, cart 13345 is written as 12345. TSTRETCH is not a number and stays
    // as it is.
    LogItemsPtr items = MakeBreak(kTen, {{"13345", 30}, {"TSTRETCH", 95}});
    float time = kTen;
    ASSERT_TRUE(split_.SaveBreakIntoLog(time, items));
    const QStringList lines = QString::fromUtf8(ReadFile(LogFile())).split("\r\n");
    // Two item lines and the empty piece after the last line break; the old line for cart 500 is
    // gone.
    ASSERT_EQ(lines.size(), 3);
    // Columns are 8 for the time, 4 chain, 8 cart, 30 title, 4 length and 35 reference, with a bar
    // between. The cart thus starts at 8+1+4+1 = 14, the length at 14+8+1+30+1 = 54, and the
    // number's bar at 54+4+1+35 = 94.
    EXPECT_EQ(lines[0].mid(14, 8), "   12345");
    EXPECT_EQ(lines[1].mid(14, 8), "TSTRETCH");
    EXPECT_EQ(lines[1].mid(54, 4), "  95");
    EXPECT_EQ(lines[0].mid(94), "|1");
    EXPECT_EQ(lines[1].mid(94), "|2");
}

TEST_F(SplitReconcileTest, NoEditWhileTheLogPlayerHoldsABreakOrWithoutALog) {
    const QByteArray log = L("10:00:00", "AB", "500");
    PutLog(log);
    float time = kTen;
    split_.status = Player::StatusPlaying;
    EXPECT_FALSE(split_.SaveBreakIntoLog(time, Edited(kTen)));
    // Closing the player again leaves the negative time as the only ground for the next refusal.
    split_.status = Player::StatusClosed;
    float early = -1;
    EXPECT_FALSE(split_.SaveBreakIntoLog(early, Edited(kTen)));
    EXPECT_FALSE(split_.SaveBreakIntoLog(time, nullptr));
    // A copy of the log in progress blocks the edit as well, though time, items and player are in
    // order.
    split_.SetLogCopyInProgress(true);
    EXPECT_FALSE(split_.SaveBreakIntoLog(time, Edited(kTen)));
    split_.SetLogCopyInProgress(false);
    EXPECT_EQ(ReadFile(LogFile()), log);
}

TEST_F(SplitReconcileTest, AFullDiskLeavesTheLogAsItWas) {
    QByteArray log;
    // The other chain's lines make the log long, so that the limit of half its size is reached
    // while they are copied.
    for (int i = 0; i < 400; ++i) log += L("09:00:00", "CD", "600");
    log += L("10:00:00", "AB", "500");
    PutLog(log);
    // The size limit holds for a whole process, so a child takes it on and the parent can still
    // write and check files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Any file may grow only to half the log: the edited copy cannot be written.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(log.size() / 2), static_cast<rlim_t>(log.size() / 2)};
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process, so the save can return false.
        setrlimit(RLIMIT_FSIZE, &limit);
        float time = kTen;
        const bool saved = split_.SaveBreakIntoLog(time, Edited(kTen));
        // Leaves without running destructors, which would otherwise clean up the fixture's folder
        // under the parent. Exit code 0 means the save was refused.
        _exit(saved ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Rules out a child ended by a signal, whose exit code would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(LogFile()), log);
    // The log is the only file left: the unfinished copy must not stay beside it.
    EXPECT_EQ(QDir(DestFolder()).entryList(QDir::Files), QStringList({"260115.log"}));
}

}  // namespace
