/*
 * Checks how a split turns the text of a day's log into breaks, and how it reads single breaks
 * straight from a file without loading the day. The tests write log files into the local or the
 * source folder, open them by date or by file, and compare the breaks, times, byte positions and
 * lengths. Lines of one time form a break, and the split's chain code decides which lines count.
 * The last tests add general settings, so that skipped lines and refused logs can be checked in
 * the error log.
 */
#include "testsupport/cSplitFixture.h"

namespace {

// Builds a line with fixed column widths: time, chain code (4), cart (8, to the right), title (30)
// and length (4), each followed by a bar. With plain letters that makes 61 bytes including the
// line end. The padding counts characters, so a letter of two bytes in UTF-8 makes the line one
// byte longer.
QByteArray Line(const char* time, const char* chain, const char* cart, const QString& title,
                int length) {
    return QStringLiteral("%1|%2|%3|%4|%5|\r\n")
        .arg(time)
        .arg(QString(chain).leftJustified(4))
        .arg(QString(cart).rightJustified(8))
        .arg(title.leftJustified(30))
        .arg(length, 4)
        .toUtf8();
}

// Holds one configured split with its carts; Dest and Source name the local and the source log of
// a day, by default 15 January 2026.
class SplitReadLogTest : public SplitFixture {
protected:
    void SetUp() override {
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        Configure(split_);
        split_.status = 0;  // reads the local log as it is
    }
    QString Dest(const QString& name = "260115.log") const { return DestFolder() + '/' + name; }
    QString Source(const QString& name = "260115.log") const { return SourceFolder() + '/' + name; }

    TestSplit split_;
};

// The second block of 10:00:00 comes after 11:00:00 in the file. It is sorted ahead of it but not
// merged with the first block: the middle number of its key goes up to 002 instead.
TEST_F(SplitReadLogTest, BreaksAreKeptInTimeOrderUnderCountedKeys) {
    const QByteArray first = Line("10:00:00", "", "101", "Café", 30);
    ASSERT_TRUE(WriteFile(Dest(), first + Line("10:00:00", "", "102", "Car Dealer", 20) + "\r\n" +
                                      Line("11:00:00", "", "103", "Radio Promo", 10) + "\r\n" +
                                      Line("10:00:00", "", "103", "Radio Promo", 10)));

    ASSERT_TRUE(split_.OpenLogFileByDate(kToday));

    EXPECT_EQ(split_.Breaks(), (QStringList{"10:00:00 101 102", "10:00:00 103", "11:00:00 103"}));
    EXPECT_EQ(split_.BreakKey(1), "10:00:00-001-001");
    EXPECT_EQ(split_.BreakKey(2), "10:00:00-002-001");
    EXPECT_EQ(split_.BreakKey(3), "11:00:00-001-001");
    EXPECT_EQ(split_.GetCurrentBreakIndex(), 1);
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(split_.GetCurrentBreakDate(), SDate{kToday, 36000}));
    EXPECT_EQ(split_.CurrentLogFileName, Dest());
    // Byte positions: the "é" takes two bytes.
    const LogItemPtr second = split_.StoredBreak(1)->Item(2);
    // Positions count from 1. The first line has 62 bytes because of its "é", so the second starts
    // at 63.
    EXPECT_EQ(second->FilePosition(), first.size() + 1);
    const qint64 plain = first.size() - 1;  // a line without the "é"
    // Traced: 62 for the first line, 61 for the second, 2 for the blank line, 61 and 2 again for
    // the 11:00:00 block, and 1 because counting starts at 1, which gives 189.
    EXPECT_EQ(split_.StoredBreak(2)->Item(1)->FilePosition(),
              first.size() + plain + 2 + plain + 2 + 1);
    EXPECT_EQ(second->LogDate(), kToday);
}

// A line of another split is left out but still divides: with ABC at 10:00:00, XYZ at 10:30:00 and
// ABC at 10:00:00 again, two breaks result. Blank lines do not divide, so two blocks of the same
// time become one break.
TEST_F(SplitReadLogTest, OnlyTheSplitsLinesMakeBreaks) {
    const struct {
        const char* name;
        const char* chainCode;
        QByteArray log;
        QStringList breaks;
    } cases[] = {
        {"a break of other splits only gives no entry",
         "ABC",
         Line("10:00:00", "XYZ", "101", "A", 30) + Line("11:00:00", "ABC", "102", "B", 20),
         {"11:00:00 102"}},
        {"another split's line still ends the break",
         "ABC",
         Line("10:00:00", "ABC", "101", "A", 30) + Line("10:30:00", "XYZ", "102", "B", 20) +
             Line("10:00:00", "ABC", "103", "C", 10),
         {"10:00:00 101", "10:00:00 103"}},
        {"a code typed in lower case",
         "abc",
         Line("10:00:00", "ABC", "101", "A", 30),
         {"10:00:00 101"}},
        {"an empty chain code reads every line",
         "",
         Line("10:00:00", "ABC", "101", "A", 30) + Line("10:00:00", "XYZ", "102", "B", 20),
         {"10:00:00 101 102"}},
        {"blocks of one time apart form one break",
         "",
         Line("10:00:00", "", "101", "A", 30) + "\r\n  \r\n" + Line("10:00:00", "", "102", "B", 20),
         {"10:00:00 101 102"}},
    };
    // The same split opens the rewritten file each time, so a load has to replace the earlier
    // breaks and not add to them.
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(Dest(), c.log));
        split_.TXChainCode = c.chainCode;
        EXPECT_TRUE(split_.OpenLogFileByDate(kToday)) << c.name;
        EXPECT_EQ(split_.Breaks(), c.breaks) << c.name;
    }
}

TEST_F(SplitReadLogTest, NoLogMeansNoBreaks) {
    EXPECT_FALSE(split_.HasLogItems());
    ASSERT_TRUE(WriteFile(Dest(), Line("10:00:00", "", "101", "A", 30)));
    ASSERT_TRUE(split_.OpenLogFileByDate(kToday));
    EXPECT_TRUE(split_.HasLogItems());

    // A failed open does not keep the old day: the breaks of the 15th are gone, and the current
    // date moves to the day asked for, with -1 as its time.
    EXPECT_FALSE(split_.OpenLogFileByDate(kToday + 1));
    EXPECT_FALSE(split_.HasLogItems());
    EXPECT_TRUE(
        DateTimeUtilities::StampsEqual(split_.GetCurrentBreakDate(), SDate{kToday + 1, -1}));
    // A log that exists but is empty counts as a failed open too.
    ASSERT_TRUE(WriteFile(Dest("260117.log"), ""));
    EXPECT_FALSE(split_.OpenLogFileByDate(kToday + 2));
}

TEST_F(SplitReadLogTest, ItemTakesTheFieldsOfItsLine) {
    // The offset is added to a numeric cart reference: 1 in the line becomes 101.
    split_.AudioHDOffset = 100;
    // The notes are encoded because a bare bar would end the field: "+" stands for a space, "%2B"
    // for a plus and "%7C" for a bar, so the text reads "a b+c|".
    const QString line = "10:30:00|    |       1|Soap Advert 30s               |  30|" +
                         QString("SCHED-0001").leftJustified(34) + " |2   |a+b%2Bc%7C";

    const LogItemPtr item = split_.GetLogItemFromLogLine(line, false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->BreakTime(), 37800);
    // This reference keeps its padding up to 34 characters, while the title loses its own.
    EXPECT_EQ(item->SchedulerReference(), QString("SCHED-0001").leftJustified(34));
    EXPECT_EQ(item->Title(), "Soap Advert 30s");
    EXPECT_EQ(item->HDReference(), "101");
    EXPECT_EQ(item->ScheduledLength(), 30);
    // Without the cart only the scheduled 30 seconds are known. Reading the same line with true
    // looks the cart up and gives its real length of 29.6.
    EXPECT_EQ(item->AudioLength(), 0);
    EXPECT_FALSE(item->HDItem());
    EXPECT_EQ(item->Notes(), "a b+c|");
    EXPECT_EQ(
        (std::vector<int>{item->ItemKind(), item->ItemMode(), item->PresetA(), item->PresetB()}),
        (std::vector<int>{4, 2, 50, 50}));

    const LogItemPtr withCart = split_.GetLogItemFromLogLine(line, true);
    ASSERT_TRUE(withCart->HDItem());
    EXPECT_FLOAT_EQ(withCart->AudioLength(), 29.6f);

    // A time stretch names no cart. Its 45 seconds go into TimeStretchLength and leave the
    // scheduled length at 0, and the offset does not touch its reference.
    const LogItemPtr stretch = split_.GetLogItemFromLogLine(
        "12:00:00|    |TSTRETCH|<< Time Stretch to 00:00:45 >>|  45|", true);
    EXPECT_EQ(stretch->HDReference(), "TSTRETCH");
    EXPECT_EQ(stretch->ScheduledLength(), 0);
    EXPECT_EQ(stretch->TimeStretchLength(), 45);
    EXPECT_FALSE(stretch->HDItem());

    EXPECT_FALSE(split_.GetLogItemFromLogLine("   ", true));
}

TEST_F(SplitReadLogTest, FirstBreakAtOrAfterATime) {
    const QByteArray before = Line("09:00:00", "", "101", "A", 30);
    ASSERT_TRUE(WriteFile(Dest(), before + Line("10:30:00", "", "102", "B", 20) +
                                      Line("10:30:00", "", "103", "C", 10)));
    QFile file(Dest());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    // Passed in as the earliest time wanted and changed to the time found. From 10:00:00 the
    // search passes the 09:00:00 line and stops at 10:30:00, which is 37800, at byte 62.
    float earliest = 36000;
    EXPECT_EQ(split_.GetFirstBreakFromFileNo(&file, earliest), before.size() + 1);
    EXPECT_EQ(earliest, 37800);
    earliest = 40000;
    // Positions start at 1, so 0 is free to mean that nothing was found; the time passed in then
    // stays as it was.
    EXPECT_EQ(split_.GetFirstBreakFromFileNo(&file, earliest), 0);
    EXPECT_EQ(earliest, 40000);
    EXPECT_EQ(split_.GetFirstBreakFromFileNo(nullptr, earliest), 0);

    qint64 next = 0;
    const LogItemsPtr items =
        split_.ReadBreakFromFile(kToday, &file, before.size() + 1, next, false);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->Count(), 2);
    // The break runs to the end of the file, so the next position is one past the last byte.
    // Reading from there gives no break and sets the position to 0, which ends a loop over the
    // file.
    EXPECT_EQ(next, file.size() + 1);
    EXPECT_FALSE(split_.ReadBreakFromFile(kToday, &file, file.size() + 1, next, false));
    EXPECT_EQ(next, 0);
}

TEST_F(SplitReadLogTest, BreaksOfAnotherDayComeFromTheLocalOrTheSourceLog) {
    // Tomorrow has only its source log, with another split's line and a cart that is missing.
    split_.TXChainCode = "ABC";
    ASSERT_TRUE(WriteFile(Source("260116.log"), Line("09:00:00", "ABC", "103", "A", 10) +
                                                    Line("10:30:00", "ABC", "101", "B", 30) +
                                                    Line("10:30:00", "XYZ", "102", "C", 20) +
                                                    Line("10:30:00", "ABC", "999", "D", 5) +
                                                    Line("10:30:00", "ABC", "102", "E", 20)));
    const qint32 tomorrow = kToday + 1;

    EXPECT_EQ(split_.GetBreakLengthFromFile(SDate{tomorrow, 36000}), 0);
    // The sum of the real cart lengths, 29.6 + 20. The line for XYZ is left out, and the missing
    // cart 999 adds nothing, not even its scheduled 5 seconds.
    EXPECT_FLOAT_EQ(split_.GetBreakLengthFromFile(SDate{tomorrow, 37800}), 49.6f);
    EXPECT_EQ(split_.GetBreakLengthFromFile(SDate{kToday + 5, 37800}), 0);

    // The time must match exactly here. The missing cart stays in the break as an entry without a
    // cart, hence three entries.
    const LogItemsPtr exact = split_.GetBreakFromFile(SDate{tomorrow, 37800});
    ASSERT_TRUE(exact);
    ASSERT_EQ(exact->Count(), 3);
    EXPECT_FLOAT_EQ(exact->Item(1)->AudioLength(), 29.6f);
    EXPECT_FALSE(exact->Item(2)->HDItem());
    EXPECT_EQ(exact->Item(3)->LogDate(), tomorrow);
    EXPECT_FALSE(split_.GetBreakFromFile(SDate{tomorrow, 36000}));

    // 33000 is 09:10:00, just past the first break, so the search goes on to the one at 10:30:00.
    float earliest = 33000;
    const LogItemsPtr first = split_.GetFirstBreakFromFile(tomorrow, earliest);
    ASSERT_TRUE(first);
    EXPECT_EQ(earliest, 37800);
    EXPECT_EQ(first->Item(1)->HDReference(), "101");
    EXPECT_FALSE(first->Item(1)->HDItem());  // without carts
    EXPECT_FALSE(split_.GetFirstBreakFromFile(0, earliest));

    // Once it has a local copy, that is read instead.
    ASSERT_TRUE(WriteFile(Dest("260116.log"), Line("10:30:00", "ABC", "103", "A", 10)));
    // The local log holds only cart 103. Its real length of 10.4, not the 10 in the line, is the
    // result.
    EXPECT_FLOAT_EQ(split_.GetBreakLengthFromFile(SDate{tomorrow, 37800}), 10.4f);
}

// The same with the general settings, so that the split error log is written.
class SplitReadLogErrorsTest : public SplitReadLogTest {
protected:
    void SetUp() override {
        SplitReadLogTest::SetUp();
        // With this set, the error log lies in the destination folder, where Errors() looks for
        // it.
        settings_.LogFilesRecInDestDirectory = 1;
        host_.settings = &settings_;
    }
    void TearDown() override {
        // settings_ belongs to this class and is destroyed before the host and the split of the
        // base classes, so the host must let go of it first.
        host_.settings = nullptr;
        SplitReadLogTest::TearDown();
    }
    QString Errors() const { return QString::fromUtf8(ReadFile(DestFolder() + "/260115.ERR")); }

    cSettings settings_;
};

TEST_F(SplitReadLogErrorsTest, LinesThatCannotPlayAreSkippedAndNamedAndTheRestIsRead) {
    const QByteArray first = Line("10:00:00", "", "101", "A", 30);
    // Everything before the title is valid, and the title alone goes past 1 MiB, so the length is
    // the only reason to skip this line.
    const QByteArray tooLong =
        "10:00:00|    |     103|" + QByteArray(1024 * 1024 + 10, 'x') + "\r\n";
    const struct {
        const char* name;
        QByteArray line;
        const char* why;
    } cases[] = {
        {"hours, minutes and seconds past their range", Line("25:61:99", "", "103", "C", 10),
         "its time is not a time of the day"},
        {"midnight at the end of the day", Line("24:00:00", "", "103", "C", 10),
         "its time is not a time of the day"},
        {"sixty minutes", Line("10:60:00", "", "103", "C", 10),
         "its time is not a time of the day"},
        {"NUL bytes", QByteArray(120, '\0') + "\r\n", "its time is not a time of the day"},
        {"letters in the time", Line("1O:00:00", "", "103", "C", 10),
         "its time is not a time of the day"},
        {"a negative time-stretch length", Line("10:00:00", "", "TSTRETCH", "<< Stretch >>", -999),
         "its time-stretch length is not above 0"},
        {"a time-stretch length of 0", Line("10:00:00", "", "TSTRETCH", "<< Stretch >>", 0),
         "its time-stretch length is not above 0"},
        {"over 1 MiB", tooLong, "it is longer than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same reason at the same byte, so an entry left from the case
        // before would satisfy the next one.
        QFile::remove(DestFolder() + "/260115.ERR");
        // The faulty line stands inside a break: it neither ends that break nor starts one.
        ASSERT_TRUE(WriteFile(Dest(), first + c.line + Line("10:00:00", "", "102", "B", 20) +
                                          Line("11:00:00", "", "103", "C", 10)));

        ASSERT_TRUE(split_.OpenLogFileByDate(kToday));

        EXPECT_EQ(split_.Breaks(), (QStringList{"10:00:00 101 102", "11:00:00 103"}));
        // The faulty line follows the first line of 61 bytes, so the message has to name byte 62.
        EXPECT_TRUE(
            Errors().contains(QStringLiteral("Skipped the line at byte %1 of the log file (%2): %3")
                                  .arg(first.size() + 1)
                                  .arg(Dest(), c.why)))
            << Errors().toStdString();
        // The readers of single breaks pass over it as well.
        EXPECT_FLOAT_EQ(split_.GetBreakLengthFromFile(SDate{kToday, 36000}), 49.6f);
        // One second past the first break, so the search has to get beyond the faulty line as well
        // and stop at 11:00:00, which is 39600.
        float earliest = 36001;
        QFile file(Dest());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_GT(split_.GetFirstBreakFromFileNo(&file, earliest), 0);
        EXPECT_EQ(earliest, 39600);
    }
}

// The first 20 bad lines get an entry each, and the other 480 of the 500 share one closing entry.
// The good lines on both sides are still read, the last one even without a line end.
TEST_F(SplitReadLogErrorsTest, AFloodOfBadLinesIsCountedNotNamedOneByOne) {
    QByteArray log = Line("10:00:00", "", "101", "A", 30);
    for (int i = 0; i < 500; ++i) log += Line("99:99:99", "", "102", "B", 20);
    log += Line("12:00:00", "", "103", "C", 10).chopped(2);  // the last line without its end
    ASSERT_TRUE(WriteFile(Dest(), log));

    ASSERT_TRUE(split_.OpenLogFileByDate(kToday));

    EXPECT_EQ(split_.Breaks(), (QStringList{"10:00:00 101", "12:00:00 103"}));
    EXPECT_EQ(Errors().count("Skipped the line at byte"), 20);
    EXPECT_TRUE(Errors().contains(
        QStringLiteral("Skipped 480 more lines of the log file (%1)").arg(Dest())));
}

TEST_F(SplitReadLogErrorsTest, ALogOfMoreBreaksThanADayHoldsIsRefused) {
    // Gives each break a time of its own, ten seconds after the one before: index 360 becomes
    // 01:00:00. Only the first eight characters are kept, as the time column holds no fractions.
    // The times stay within the day only while kMaxBreaks is at most 8639, because the second log
    // needs one break more.
    const auto log = [](qsizetype breaks) {
        QByteArray text;
        for (qsizetype i = 0; i < breaks; ++i) {
            const QByteArray time =
                DateTimeUtilities::SecondsToText(static_cast<float>(i * 10), 2).left(8).toLatin1();
            text += Line(time.constData(), "", "101", "A", 30);
        }
        return text;
    };
    ASSERT_TRUE(WriteFile(Dest(), log(cSplit::kMaxBreaks)));
    ASSERT_TRUE(split_.OpenLogFileByDate(kToday));
    EXPECT_EQ(split_.BreakCount(), cSplit::kMaxBreaks);
    const float last = split_.GetBreakTime(split_.BreakCount());
    // Looking up the last of the full number of breaks has to reach the very end of the list. One
    // second later matches nothing and gives 0, since the lookup is exact.
    EXPECT_EQ(split_.GetBreakIndexByTime(last), cSplit::kMaxBreaks);
    EXPECT_EQ(split_.GetBreakIndexByTime(last + 1), 0);
    EXPECT_TRUE(Errors().isEmpty());

    // A single break over the limit refuses the whole log; it is not cut to the first kMaxBreaks,
    // and the breaks loaded before are gone as well.
    ASSERT_TRUE(WriteFile(Dest(), log(cSplit::kMaxBreaks + 1)));
    EXPECT_FALSE(split_.OpenLogFileByDate(kToday));
    EXPECT_FALSE(split_.HasLogItems());
    EXPECT_TRUE(Errors().contains(
        QStringLiteral("The log file (%1) holds more than %2 breaks, more than a day can; it is "
                       "not loaded")
            .arg(Dest())
            .arg(cSplit::kMaxBreaks)))
        << Errors().toStdString();
}

}  // namespace
