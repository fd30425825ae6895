/*
 * Feeds small label logs through ConvertLabelLogFile and compares the written lines, the progress
 * values, the reported messages and the result with what is expected. Rec and Source build the
 * input, ConvertInto skips a preamble if there is one and runs the conversion from a buffer in
 * memory, and Convert splits the output back into lines. Item and Stretch build the expected lines
 * in the column layout of the output. The fixture puts three carts into a store before each test
 * and gathers messages in messages_, so that a quiet success can be told from a reported failure.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

#include "engine/AdvertLog_FN.h"
#include "common/MessageService.h"
#include "testsupport/QStringPrinter.h"
#include "testsupport/StoreFixture.h"
#include "engine/LabelLog.h"
#include "common/hvGeneral.h"

using LabelLog::ConvertLabelLogFile;

namespace {

// A label record: time in 1-8, kind in 10-13, cart in 15-22.
QString Rec(const QString& time, const QString& kind, const QString& cart = QString()) {
    // Padding keeps the columns in place even when the time is empty: a spot without a time starts
    // with eight blanks, and its kind still begins in column 10.
    return time.leftJustified(8) + ' ' + kind.leftJustified(4) + ' ' + cart;
}

// The cart is padded on the left and the title on the right. Padding does not cut, so a title of
// more than 30 characters would widen the expected line.
QString Item(const QString& time, const QString& cart, const QString& title, int length) {
    return time + "|    |" + cart.rightJustified(8) + '|' + title.leftJustified(30) + '|' +
           QString::number(length).rightJustified(4) + '|';
}

// TSTRETCH fills the 8 columns of the cart field exactly, so a stretch line has the layout of an
// item line. The window's length appears twice, as a clock time and in seconds: 00:01:30 goes with
// 90.
QString Stretch(const QString& time, const QString& to, int length) {
    return Item(time, "TSTRETCH", "<< Time Stretch to " + to + " >>", length);
}

class LabelLogTest : public StoreFixture {
protected:
    // The base class is set up first because AddCart saves into the inherited store_.
    void SetUp() override {
        StoreFixture::SetUp();
        // The fractions pin down the rounding: 29.6 is expected as 30 and 10.4 as 10, so neither
        // cutting off nor rounding up would pass.
        AddCart("101", "Soap Advert 30s", 29.6f);
        AddCart("102", "Car Dealer", 20);
        AddCart("103", "Radio Promo", 10.4f);
        // Answers each message with OK and keeps its text, which lets the tests count the messages
        // and look into them.
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            messages_ << message.text;
            return MessageService::OK;
        });
    }

    // The extro is the only length set here, so the length in a converted line has to come from
    // it.
    void AddCart(const QString& cart, const QString& title, float playable) {
        HDItem item;
        item.SetTitle(title);
        item.SetExtro(1, playable);
        ASSERT_TRUE(store_->SaveItem(cart, item, HDItem::PartAll));
    }

    // Converts the records after a "LABL START" line, as the copy of a source log hands them
    // over, and gives what was written as lines.
    bool Convert(const QStringList& records, QStringList& written) {
        QByteArray out;
        QBuffer destination(&out);
        destination.open(QIODevice::WriteOnly);
        const bool ok = ConvertInto(Source(records, true), destination, store_.get());
        written.clear();
        // Splitting gives at least one element even for empty output, so last() below has
        // something to look at. Empty output becomes one empty line, which is then removed,
        // leaving an empty list.
        for (const QByteArray& line : out.split('\n')) written << QString::fromUtf8(line);
        if (written.last().isEmpty()) written.removeLast();  // after the last line end
        // Each line has to end in CR LF. The LF went with the split and the CR is taken off here,
        // so a blank line that ends a break compares as an empty string.
        for (QString& line : written) {
            EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
            line.chop(1);
        }
        return ok;
    }

    static QByteArray Source(const QStringList& records, bool withHeader = false) {
        QByteArray bytes;
        if (withHeader) bytes = "Header of the scheduler\r\n         LABL START\r\n";
        for (const QString& record : records) bytes += record.toUtf8() + "\r\n";
        return bytes;
    }

    // The source read up to a "LABL START" line, when it has one, then converted.
    static bool ConvertInto(QByteArray bytes, QIODevice& destination, PlaySysAudio* store,
                            const std::function<void(int)>& progress = {}) {
        // QBuffer needs an array it may modify, which is why the bytes are taken by value. The
        // buffer works on this copy, and the caller's source can serve several runs.
        QBuffer source(&bytes);
        source.open(QIODevice::ReadOnly);
        // The loop below ends only on finding the start line, so it must not be entered for a
        // source without one. The line is read here, which leaves the converter to begin at the
        // first record.
        if (bytes.contains("LABL START")) {
            while (hvGeneral::ReadTextLine(&source).mid(9, 10) != "LABL START") {
            }
        }
        return ConvertLabelLogFile(source, destination, store, progress);
    }

    QStringList messages_;
};

}  // namespace

// An empty string among the expected lines is the blank line that closes a break. A stretch length
// is the TSOF time less the TSON time: 10:01:30 less 10:00:00 gives 90, and without a TSON
// 00:02:00 less 0 gives 120. A header repeating the time of the break still open continues it,
// while the same time after another break starts a second one. Spots before the first header sort
// to the front, since their time is -1, yet are written as 00:00:00.
TEST_F(LabelLogTest, ConvertsRecordsIntoSortedBreaks) {
    const struct {
        const char* name;
        QStringList records;
        QStringList lines;
    } cases[] = {
        {"nothing to convert", {}, {}},
        {"headers out of time order are written in time order",
         {Rec("14:00:00", "SOFT"), Rec("", "SPOT", "101"), Rec("09:00:00", "SOFT"),
          Rec("", "SPOT", "102"), Rec("", "LINK", "103")},
         {Item("09:00:00", "102", "Car Dealer", 20), Item("09:00:00", "103", "Radio Promo", 10), "",
          Item("14:00:00", "101", "Soap Advert 30s", 30), ""}},
        {"a header without spots gives no break, and its stretch window is lost",
         {Rec("10:00:00", "SOFT"), Rec("10:00:00", "TSON"), Rec("10:01:30", "TSOF"),
          Rec("11:00:00", "SOFT"), Rec("", "SPOT", "101")},
         {Item("11:00:00", "101", "Soap Advert 30s", 30), ""}},
        {"a stretch window adds a time stretch line after the spots",
         {Rec("10:00:00", "SOFT"), Rec("10:00:00", "TSON"), Rec("", "SPOT", "101"),
          Rec("", "SPOT", "102"), Rec("10:01:30", "TSOF")},
         {Item("10:00:00", "101", "Soap Advert 30s", 30), Item("10:00:00", "102", "Car Dealer", 20),
          Stretch("10:00:00", "00:01:30", 90), ""}},
        {"a TSOF without TSON measures from midnight",
         {Rec("10:00:00", "SOFT"), Rec("", "SPOT", "103"), Rec("00:02:00", "TSOF")},
         {Item("10:00:00", "103", "Radio Promo", 10), Stretch("10:00:00", "00:02:00", 120), ""}},
        {"two blocks of one time are both kept, next to each other in source order",
         {Rec("10:00:00", "SOFT"), Rec("", "SPOT", "101"), Rec("11:00:00", "SOFT"),
          Rec("", "SPOT", "102"), Rec("10:00:00", "SOFT"), Rec("", "SPOT", "103")},
         {Item("10:00:00", "101", "Soap Advert 30s", 30), "",
          Item("10:00:00", "103", "Radio Promo", 10), "", Item("11:00:00", "102", "Car Dealer", 20),
          ""}},
        {"a header of the break's own time continues it and drops its stretch window",
         {Rec("10:00:00", "SOFT"), Rec("10:00:00", "TSON"), Rec("10:00:40", "TSOF"),
          Rec("", "SPOT", "101"), Rec("10:00:00", "SOFT"), Rec("", "SPOT", "102")},
         {Item("10:00:00", "101", "Soap Advert 30s", 30), Item("10:00:00", "102", "Car Dealer", 20),
          ""}},
        {"a spot before the first header carries the break time -1",
         {Rec("", "SPOT", "101"), Rec("09:00:00", "SOFT"), Rec("", "SPOT", "102"),
          Rec("10:00:00", "SOFT"), Rec("", "SPOT", "103")},
         {Item("00:00:00", "101", "Soap Advert 30s", 30), Item("09:00:00", "102", "Car Dealer", 20),
          "", Item("10:00:00", "103", "Radio Promo", 10), ""}},
        {"spots without any header",
         {Rec("", "SPOT", "102")},
         {Item("00:00:00", "102", "Car Dealer", 20), ""}},
        {"a cart missing from the store gives an empty title and length 0",
         {Rec("10:00:00", "SOFT"), Rec("", "SPOT", "999"), Rec("", "SPOT", "notacart")},
         {Item("10:00:00", "999", "", 0), Item("10:00:00", "notacart", "", 0), ""}},
        {"kinds in any case; blank lines, blank-timed headers and other kinds are ignored",
         {Rec("10:00:00", "soft"), "", "   ", Rec("", "SOFT"), Rec("10:30:00", "NOTE", "102"),
          Rec("", "Spot", "101"), Rec("", "link", "  102   ")},
         {Item("10:00:00", "101", "Soap Advert 30s", 30), Item("10:00:00", "102", "Car Dealer", 20),
          ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList written;
        EXPECT_TRUE(Convert(c.records, written));
        EXPECT_EQ(written, c.lines);
    }
    // Carts the store lacks and records of other kinds are passed over quietly: none of the cases
    // may report a message.
    EXPECT_TRUE(messages_.isEmpty());
}

// Reads a converted line back with the functions for advert logs, so a change of the column layout
// shows here even if Item is changed along with it. The two lines are the item and the blank line
// after it, and 10:00:00 reads as 10 * 3600 = 36000 seconds.
TEST_F(LabelLogTest, ConvertedLinesBelongOnlyToSplitsWithoutAChainCode) {
    QStringList written;
    ASSERT_TRUE(Convert({Rec("10:00:00", "SOFT"), Rec("", "SPOT", "101")}, written));
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(AdvertLog_FN::GetLogLineChainCode(written[0]), "");
    EXPECT_EQ(AdvertLog_FN::GetLogLineCart(written[0], 0), "101");
    EXPECT_EQ(AdvertLog_FN::GetLogLineTime(written[0]), 36000);
}

// 50 records and a blank line make 51 calls, so lines that convert to nothing count too. The
// source has no start line to skip, which is why the first value is 0. Each record takes 19 bytes
// with its line end, so 950 of the 952 bytes are behind when the blank line is due, well past 95
// percent.
TEST_F(LabelLogTest, ReportsProgressBeforeEveryRecord) {
    QStringList records;
    for (int i = 0; i < 50; ++i) records << Rec("10:00:00", i % 5 ? "SPOT" : "SOFT", "101");
    records << "";
    QBuffer destination;
    destination.open(QIODevice::WriteOnly);
    std::vector<int> seen;
    ASSERT_TRUE(ConvertInto(Source(records), destination, store_.get(),
                            [&](int progress) { seen.push_back(progress); }));
    ASSERT_EQ(seen.size(), 51u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_GE(seen.back(), 95);  // before the last line is read
    EXPECT_LE(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(LabelLogTest, FailuresAreReportedAndGiveFalse) {
    const QByteArray source = Source({Rec("10:00:00", "SOFT"), Rec("", "SPOT", "101")});
    // On Linux this device opens normally and then fails writes with a full disk error, so the
    // failure comes during writing and not on opening.
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const struct {
        const char* name;
        QIODevice& destination;
        PlaySysAudio* store;
        QString description;
    } cases[] = {
        {"a full disk", full, store_.get(), "Disk full"},
        {"no cart store", buffer, nullptr, "Object variable or With block variable not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are cleared for each case so that exactly one must come from the run below. The
        // ASSERT on the count also guards the access to the first message.
        messages_.clear();
        EXPECT_FALSE(ConvertInto(source, c.destination, c.store));
        ASSERT_EQ(messages_.size(), 1);
        EXPECT_TRUE(messages_[0].startsWith("There was a problem writing to the local log file"));
        EXPECT_TRUE(messages_[0].contains(c.description)) << messages_[0].toStdString();
    }
    // Without a store the conversion has to fail before it writes anything, so no partial log is
    // left in the destination.
    EXPECT_TRUE(buffer.data().isEmpty());
}

// The loop runs from 0 up to and including the limit, which makes one spot more than allowed. Cart
// 999 is not in the store, so spots without a title count towards the limit as well. The
// destination must stay empty: the limit has to stop the conversion before the first line is
// written.
TEST_F(LabelLogTest, ASourceOfMoreLinesThanADayCouldHoldFails) {
    QByteArray bytes = Source({Rec("10:00:00", "SOFT")});
    const QByteArray spot = Source({Rec("", "SPOT", "999")});
    bytes.reserve(bytes.size() + spot.size() * (LabelLog::kMaxConvertedLines + 1));
    for (int i = 0; i <= LabelLog::kMaxConvertedLines; ++i) bytes += spot;
    QBuffer destination;
    destination.open(QIODevice::WriteOnly);
    EXPECT_FALSE(ConvertInto(bytes, destination, store_.get()));
    EXPECT_TRUE(destination.data().isEmpty());
    EXPECT_EQ(messages_.size(), 1);
}
