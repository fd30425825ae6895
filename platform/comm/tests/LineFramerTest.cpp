#include <gtest/gtest.h>

#include <QStringList>

#include "platform/comm/LineFramer.h"
#include "platform/comm/LogThrottle.h"

inline void PrintTo(const QStringList& lines, std::ostream* os) {
    *os << '[' << lines.join(QStringLiteral("|")).toStdString() << ']';
}

namespace {

struct Case {
    const char* name;
    LineFramer::Ends ends;
    bool backspace;
    QList<QByteArray> reads;  // the pieces as they arrive
    QStringList lines;
    QByteArray waiting = {};  // what is left without its end
};

QStringList Take(LineFramer& framer) {
    QStringList lines;
    QString line;
    while (framer.Next(line)) lines << line;
    return lines;
}

TEST(LineFramerTest, CutsPiecesIntoLinesAsEachPeerKindSendsThem) {
    using E = LineFramer::Ends;
    const QList<Case> cases = {
        {"CR, LF and CR LF each end one line", E::CrOrLf, true, {"A\rB\nC\r\nD"}, {"A", "B", "C"}, "D"},
        {"a CR LF cut between reads is one end", E::CrOrLf, true, {"A\r", "\nB\r", "\n"}, {"A", "B"}},
        {"LF CR is two ends", E::CrOrLf, true, {"A\n\r"}, {"A", ""}},
        {"a line split over reads arrives whole", E::CrOrLf, true, {"PAR", "TIAL\r\n"}, {"PARTIAL"}},
        {"backspace takes back a character", E::CrOrLf, true, {"\bAB\bC\n"}, {"AC"}},
        {"backspace across reads", E::CrOrLf, true, {"ABC", "\b\bX\r"}, {"AX"}},
        {"backspace takes a whole UTF-8 character", E::CrOrLf, true, {"A\xC3\xA9\b\n"}, {"A"}},
        {"backspace at a line start does nothing", E::CrOrLf, true, {"\b\bOK\n"}, {"OK"}},
        {"not valid UTF-8 is taken byte for byte", E::CrOrLf, true, {"caf\xE9\n"}, {QString::fromLatin1("caf\xE9")}},
        {"control server: only LF ends a line", E::Lf, false, {"A\rB\nC\r\n"}, {"A\rB", "C"}},
        {"control server: CR LF cut between reads", E::Lf, false, {"STATUS\r", "\n"}, {"STATUS"}},
        {"control server keeps backspaces", E::Lf, false, {"A\bB\n"}, {"A\bB"}},
    };
    for (const Case& c : cases) {
        LineFramer framer({c.ends, 64, c.backspace});
        for (const QByteArray& piece : c.reads) EXPECT_TRUE(framer.Append(piece)) << c.name;
        EXPECT_EQ(Take(framer), c.lines) << c.name;
        EXPECT_EQ(framer.BytesWaiting(), c.waiting.size()) << c.name;
    }
}

TEST(LineFramerTest, AnOverlongLineIsReportedDroppedAndSkippedToItsEnd) {
    LineFramer framer({LineFramer::Ends::CrOrLf, 8, true});
    EXPECT_TRUE(framer.Append("FIRST\r\n12345678"));
    EXPECT_FALSE(framer.Append("9abc"));
    EXPECT_TRUE(framer.Skipping());
    EXPECT_TRUE(framer.Append("def\r\nNEXT\r\n"));
    EXPECT_EQ(Take(framer), QStringList({"FIRST", "NEXT"}));
    // Exactly the maximum is a line.
    EXPECT_TRUE(framer.Append("12345678\n"));
    EXPECT_EQ(Take(framer), QStringList({"12345678"}));
}

// Work stays linear in what arrives, whatever it holds: a buffer full of backspaces is not
// searched again for each one.
TEST(LineFramerTest, BackspacesCostOnePassOverTheText) {
    LineFramer framer({LineFramer::Ends::CrOrLf, 70 * 1024, true});
    QByteArray line;
    for (int i = 0; i < 32 * 1024; ++i) line += "x\b";
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(framer.Append(line + "ok\r\n"));
    const QStringList lines = Take(framer);
    ASSERT_EQ(lines.size(), 50);
    EXPECT_EQ(lines.front(), "ok");
}

// A waiting line costs its bytes and one for its end, however short it is: what a peer's empty
// lines make the station hold is what they are, and it goes once they are taken.
TEST(LineFramerTest, AWaitingLineCostsItsBytesAndOneForItsEnd) {
    constexpr int kLines = 100000;
    struct Cost {
        const char* name;
        QByteArray line;
        qsizetype each;
    };
    for (const Cost& c : {Cost{"empty lines", "\n", 1}, Cost{"one-byte lines", "X\r\n", 2},
                          Cost{"longer lines", "GET TIME\r\n", 9}}) {
        LineFramer framer;
        ASSERT_TRUE(framer.Append(c.line.repeated(kLines), 7)) << c.name;
        EXPECT_GE(framer.BytesWaiting(), c.each * kLines) << c.name;
        EXPECT_LE(framer.BytesWaiting(), c.each * kLines + 64) << c.name;
        EXPECT_EQ(Take(framer).size(), kLines) << c.name;
        EXPECT_EQ(framer.BytesWaiting(), 0) << c.name;
    }
}

// Each line carries the time of the read that ended it, also when it began in an earlier one.
TEST(LineFramerTest, EachLineKeepsTheStampOfTheReadThatEndedIt) {
    LineFramer framer;
    EXPECT_TRUE(framer.Append("A\nB", 1));
    EXPECT_TRUE(framer.Append("C\nD\n", 2));
    EXPECT_TRUE(framer.Append("E\n\nF", 3));
    QStringList lines;
    QString line;
    qint64 stamp = 0;
    while (framer.Next(line, &stamp)) lines << QStringLiteral("%1@%2").arg(line).arg(stamp);
    EXPECT_EQ(lines, QStringList({"A@1", "BC@2", "D@2", "E@3", "@3"}));
    EXPECT_EQ(framer.BytesWaiting(), 1);
}

TEST(LogThrottleTest, WritesTheFirstFewAndSumsUpTheRestPerKey) {
    LogThrottle throttle(3, 1000);
    int written = 0;
    for (int i = 0; i < 4983; ++i) written += throttle.Allow("refused from 127.0.0.7", 100 + i / 10);
    EXPECT_TRUE(throttle.Allow("refused from 127.0.0.8", 200));
    EXPECT_EQ(written, 3);
    EXPECT_TRUE(throttle.TakeSummaries(900).isEmpty());
    EXPECT_EQ(throttle.TakeSummaries(1100), QStringList({"... 4,980 more refused from 127.0.0.7"}));
    EXPECT_FALSE(throttle.Holding());
    EXPECT_TRUE(throttle.Allow("refused from 127.0.0.7", 1200));
    EXPECT_EQ(LogThrottle::Count(1234567), "1,234,567");
    EXPECT_EQ(LogThrottle::Count(999), "999");
}

// However many peers a listener has, it writes a bounded number of lines a period and a few
// summaries, the rest summed up in one.
TEST(LogThrottleTest, AListenerIsBoundedAsAWholeHoweverManyPeersItHas) {
    LogThrottle throttle(5, 1000, 20);
    int written = 0;
    for (int peer = 0; peer < 1000; ++peer)
        for (int i = 0; i < 3; ++i) written += throttle.Allow(QStringLiteral("refused from 10.0.%1").arg(peer), 100);
    EXPECT_EQ(written, 20);
    const QStringList summaries = throttle.TakeSummaries(1200);
    ASSERT_EQ(summaries.size(), LogThrottle::NamedSummaries + 1);
    EXPECT_TRUE(summaries.front().startsWith("... 3 more refused from 10.0.")) << summaries.front().toStdString();
    // 2,980 held in all, of 994 peers.
    EXPECT_EQ(summaries.last(), "... 2,971 more of 991 other kinds");
    EXPECT_FALSE(throttle.Holding());
}

}  // namespace
