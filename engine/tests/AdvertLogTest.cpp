/*
 * Pins down, column by column, how log lines are converted from older layouts, read field by field
 * and built anew. The fixtures write items in the current, C, bar-at-5 and short layouts, and the
 * first test checks their columns because the later expectations rest on them. Most tests run a
 * table of cases under SCOPED_TRACE, so a failure names its case and the rest still run. The last
 * ones turn to parsed lines: which fields are views into the line's text, and what copies must
 * keep once the line is gone.
 */
#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <cmath>
#include <limits>

#include "engine/AdvertLog_FN.h"
#include "testsupport/QStringPrinter.h"

using namespace AdvertLog_FN;

namespace {

// Columns first..first+count-1 of an ASCII line, counted from 1 as the layout counts them.
QString Col(const QString& line, int first, int count = -1) { return line.mid(first - 1, count); }

QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

// An item of the current layout as the scheduler writes it.
const QString kCurrent = "10:30:00|    |   12345|Soap Advert 30s               |  30|SCHED-0001";

// The same item in the C layout: "C1030:", cart in 9-12, title 13-38, length " 1:30" in
// 39-43, scheduler reference 48-79.
const QString kCLine = "C1030:  1234" + QString("Soap Advert 30s").leftJustified(26) + " 1:30" +
                       Blanks(4) + QString("SCHED-0001").leftJustified(32);

// A bar-at-5 line: time 6-13, cart 15-19, chain 21-24, a 42-character title 26-67, length
// 70-73.
const QString kTitle42 = "Forty-two characters of a long advert name";
// The chain code is in lower case on purpose: normalising keeps it as "abc", while
// GetLogLineChainCode gives "ABC".
const QString kBarLine = "0001|10:30:00|12345|abc |" + kTitle42 + "||  30";

// The short layout has hours and minutes in 1-5, chain 7-10, cart 12-15, title 17-46, length 48-50
// and the reference from 52. It carries no seconds; they become 00.
const QString kShortLine = "10:30|ABC |  12|Title of spot                 |  5|REF";

}  // namespace

TEST(AdvertLogFN, FixturesHaveTheirLayoutsColumns) {
    // Asserted rather than expected, since the bar line's length column depends on it: a title
    // from 26 with 42 characters and two bars puts the length at 26 + 42 + 2 = 70.
    ASSERT_EQ(kTitle42.size(), 42);
    EXPECT_EQ(Col(kCLine, 39, 5), " 1:30");
    EXPECT_EQ(Col(kCLine, 48, 10), "SCHED-0001");
    EXPECT_EQ(Col(kBarLine, 70, 4), "  30");
    EXPECT_EQ(Col(kShortLine, 48, 3), "  5");
}

// The current layout has the time in 1-8, chain 10-13, cart 15-22, title 24-53, length 55-58 and
// reference 60-93, with "|" between them. Text that fits none of the layouts, blanks included, has
// to come back unchanged.
TEST(AdvertLogFN, NormalisesEveryLayoutIntoTheCurrentOne) {
    // kCurrent ends in column 69, so 25 blanks fill it up to 94.
    const QString withExtraAndNotes =
        kCurrent + Blanks(25) + "|2   |a+b%2Bc%7C";  // "|" in 95 and 100
    // Older fields move over as whole columns. The C cart "77  " keeps its trailing blanks behind
    // four new ones, and the C reference keeps all 32 columns, hence 22 blanks after "SCHED-0001".
    // In the short layout the cart grows from 4 to 8 columns and the length from 3 to 4, which
    // accounts for the 4 + 1 = 5 blanks after a line of only a time.
    const struct {
        const char* name;
        QString line;
        QString normal;
    } cases[] = {
        {"empty line", "", ""},
        {"line of blanks", Blanks(12), Blanks(12)},
        {"current layout", kCurrent, kCurrent},
        {"current layout with extra number and notes", withExtraAndNotes, withExtraAndNotes},
        {"C layout", kCLine,
         "10:30:00|    |    1234|Soap Advert 30s               |  90|SCHED-0001" + Blanks(22)},
        {"c in lower case", "c0905:  77  Promo",
         "09:05:00|    |    77  |Promo                         |   0|"},
        {"short layout", kShortLine,
         "10:30:00|ABC |      12|Title of spot                 |   5|REF"},
        {"bar at 5, the title cut to its 30 columns", kBarLine,
         "10:30:00|abc |   12345|" + kTitle42.left(30) + "|  30|"},
        {"bar at 5 cut short after the cart", "0001|10:30:00|12345",
         "10:30:00|    |   12345|                              |   0|"},
        {"short layout of only a time", "10:30|", "10:30:00|" + Blanks(5)},
        {"anything else", "Not a log line", "Not a log line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormaliseLogLine(c.line), c.normal);
    }
}

TEST(AdvertLogFN, TheCLayoutLengthIsReadFromTheRight) {
    // Columns 39-43, blanks read as "0"; a text that is no time gives 0.
    const struct {
        // "1:2:3" is 3600 + 2 * 60 + 3 = 3723. "1.5  " reads as 1.500 and "1:1.5" as 61.5; both
        // halves round to the even neighbour, 2 and 62. "12345" is held to 9999, the most that the
        // four length columns of the current layout can show.
        QString length;
        float read;
    } cases[] = {
        {" 1:30", 90}, {"  :45", 45}, {"   45", 45}, {"1:2:3", 3723}, {"12345", 9999},
        {"1.5  ", 2},  {"1:1.5", 62}, {"::::", 0},   {"ab", 0},       {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length.toStdString());
        // The first twelve characters and a title of 26 put the length in column 39.
        const QString line = "C1030:  1234" + QString("Title").leftJustified(26) + c.length;
        EXPECT_EQ(GetLogLineLength(line), c.read);
    }
}

TEST(AdvertLogFN, FieldReadersNormaliseFirstAndReadTheirColumns) {
    // An empty line and a line of blanks differ: the first gives -1 for time and length and "0"
    // for the cart, the second gives 0, 0 and an empty cart.
    const struct {
        const char* name;
        QString line;
        // Seconds since midnight: 10:30:00 is 10 * 3600 + 30 * 60 = 37800, and 14:05:00 is 50700.
        float time;
        float length;
        // Trimmed and upper-cased, which can lengthen it: "ß" becomes "SS".
        QString chain;
        QString cart;
        QString title;
        // Unlike the title, the reference keeps its trailing blanks, so the line of 120 blanks
        // gives all 34 columns of it.
        QString schedulerRef;
    } cases[] = {
        {"empty line", "", -1, -1, "", "0", "", ""},
        {"line of blanks", Blanks(120), 0, 0, "", "", "", Blanks(34)},
        {"current layout", kCurrent, 37800, 30, "", "12345", "Soap Advert 30s", "SCHED-0001"},
        {"chain code in lower case",
         "10:30:00|abc |      12|" + QString("T").leftJustified(30) + "|   5|R", 37800, 5, "ABC",
         "12", "T", "R"},
        {"C layout", kCLine, 37800, 90, "", "1234", "Soap Advert 30s",
         QString("SCHED-0001").leftJustified(32)},
        {"short layout", kShortLine, 37800, 5, "ABC", "12", "Title of spot", "REF"},
        {"bar at 5", kBarLine, 37800, 30, "ABC", "12345", kTitle42.left(30), ""},
        {"a time stretch line", "14:05:00|    |TSTRETCH|<< Time Stretch to 00:01:30 >>|  90|",
         50700, 90, "", "TSTRETCH", "<< Time Stretch to 00:01:30 >>", ""},
        {"line that ends inside the title", "10:30:00|    |      12|Half a ti", 37800, 0, "", "12",
         "Half a ti", ""},
        {"line that ends before the cart", "10:30:00|AB", 37800, 0, "AB", "", "", ""},
        {"chain code outside ASCII, upper-cased as Qt does",
         "10:30:00|" + QString::fromUtf8("ßé") + "  |      12|" + QString("T").leftJustified(30) +
             "|   5|R",
         37800, 5, QString::fromUtf8("SSÉ"), "12", "T", "R"},
        {"a lone surrogate takes one column; upper-casing replaces it",
         "10:30:00|a" + QString(QChar(0xDC00)) + "  |      12|" +
             ("A" + QString(QChar(0xD800)) + "B").leftJustified(30) + "|   5|R",
         37800, 5, "A" + QString(QChar(0xFFFD)), "12", "A" + QString(QChar(0xD800)) + "B", "R"},
        {"fields without numbers",
         "xx:yy:zz|    |   ABC  |" + QString("T").leftJustified(30) + "|  x5|", 0, 0, "", "ABC",
         "T", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetLogLineTime(c.line), c.time);
        EXPECT_EQ(GetLogLineLength(c.line), c.length);
        EXPECT_EQ(GetLogLineChainCode(c.line), c.chain);
        EXPECT_EQ(GetLogLineCart(c.line, 0), c.cart);
        EXPECT_EQ(GetLogLineTitle(c.line), c.title);
        EXPECT_EQ(GetLogLineSchedulerRef(c.line), c.schedulerRef);
        // None of these lines reaches the notes column, which has to read as an empty text.
        EXPECT_EQ(GetLogLineNotes(c.line), "");
    }
}

TEST(AdvertLogFN, TheHDOffsetMovesOnlyNumericCarts) {
    // The offset is added to the cart's number, with blanks inside it ignored: "1 2" is 12 and
    // gives 1012. The sum is written afresh, so "00042" loses its leading zeros. A cart that reads
    // as 0, be it "0" or a word, stays as it is. The last case goes beyond 32 bits: 99999999 +
    // 2147483647 = 2247483646.
    const struct {
        QString cart;
        qint32 offset;
        QString read;
    } cases[] = {
        {"12345", 1000, "13345"},
        {"TSTRETCH", 1000, "TSTRETCH"},
        {"12345", 0, "12345"},
        {"TSTRETCH", 0, "TSTRETCH"},
        {"0", 1000, "0"},
        {"2500", -1000, "1500"},
        {"00042", 1000, "1042"},
        {"1 2", 1000, "1012"},
        {"-5", 1000, "995"},
        {"12.5", 1000, "1012.5"},
        {"99999999", 2147483647, "2247483646"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cart.toStdString() + " + " + std::to_string(c.offset));
        // The cart passes through an eight-column field, which "TSTRETCH" and "99999999" fill
        // exactly.
        const QString line = MakeLogLine("10:00:00", "", c.cart, "Title", "", 30);
        EXPECT_EQ(GetLogLineCart(line, c.offset), c.read);
    }
}

TEST(AdvertLogFN, MakesLinesOfTheCurrentLayout) {
    // As long as the reference columns 60-93, so nothing pads it before column 94.
    const QString ref34 = QString("R").repeated(34);
    // Lengths are rounded to whole seconds, halves to the even one, and held to -999 to 9999 so
    // that they never push later columns along. Text fields are cut instead. The extra number is
    // not cut: -2147483648 runs past its four columns, with no notes behind it. Times from seconds
    // drop the fraction, so 50700.75 is 14:05:00, and a negative time becomes midnight.
    const struct {
        const char* name;
        QString line;
        QString expected;
    } cases[] = {
        {"length 28.5 rounds to even", MakeLogLine("10:00:00", "", "1", "", "", 28.5f),
         "10:00:00|    |       1|" + Blanks(30) + "|  28|"},
        {"length 29.5 rounds to even", MakeLogLine("10:00:00", "", "1", "", "", 29.5f),
         "10:00:00|    |       1|" + Blanks(30) + "|  30|"},
        {"length 30.4 rounds down", MakeLogLine("10:00:00", "", "1", "", "", 30.4f),
         "10:00:00|    |       1|" + Blanks(30) + "|  30|"},
        {"extra number and notes",
         MakeLogLine("10:30:00", "", "12345", "Soap Advert 30s", "SCHED-0001", 29.6f, "a b+c|", 2),
         "10:30:00|    |   12345|Soap Advert 30s               |  30|SCHED-0001" + Blanks(25) +
             "|2   |a+b%2Bc%7C"},
        {"extra number 12 without notes", MakeLogLine("10:00:00", "", "1", "T", "REF", 5, "", 12),
         "10:00:00|    |       1|T" + Blanks(29) + "|   5|REF" + Blanks(32) + "|12"},
        {"34-character reference followed by notes",
         MakeLogLine("10:00:00", "", "1", "T", ref34, 5, "n"),
         "10:00:00|    |       1|T" + Blanks(29) + "|   5|" + ref34 + Blanks(6) + "|n"},
        {"fields cut to their columns",
         MakeLogLine("10:00:00.5", "CHAIN", "123456789", QString("T").repeated(40), "", 5),
         "10:00:00|CHAI|12345678|" + QString("T").repeated(30) + "|   5|"},
        {"lengths beyond four columns are held to them",
         MakeLogLine("10:00:00", "", "1", "", "", 123456),
         "10:00:00|    |       1|" + Blanks(30) + "|9999|"},
        {"negative lengths and extra numbers keep their sign",
         MakeLogLine("10:00:00", "", "1", "", "", -2000, "", -3),
         "10:00:00|    |       1|" + Blanks(30) + "|-999|" + Blanks(35) + "|-3"},
        {"the widest extra numbers",
         MakeLogLine("10:00:00", "", "1", "", "", 100, "", std::numeric_limits<qint32>::min()),
         "10:00:00|    |       1|" + Blanks(30) + "| 100|" + Blanks(35) + "|-2147483648"},
        {"the largest extra number",
         MakeLogLine("10:00:00", "", "1", "", "", 10, "", std::numeric_limits<qint32>::max()),
         "10:00:00|    |       1|" + Blanks(30) + "|  10|" + Blanks(35) + "|2147483647"},
        {"a length that is not a number is 0",
         MakeLogLine("10:00:00", "", "1", "", "", std::nanf("")),
         "10:00:00|    |       1|" + Blanks(30) + "|   0|"},
        {"from seconds", MakeLogLineFromSeconds(50700.75f, "ABC", "7", "Spot", "", 10),
         "14:05:00|ABC |       7|Spot" + Blanks(26) + "|  10|"},
        {"from a time before midnight", MakeLogLineFromSeconds(-1, "", "7", "", "", 10),
         "00:00:00|    |       7|" + Blanks(30) + "|  10|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.line, c.expected);
    }
}

TEST(AdvertLogFN, ExtraNumberAndNotesStandInTheirColumns) {
    const QString withExtra = MakeLogLine("10:00:00", "", "1", "T", "REF", 5, "", 12);
    EXPECT_EQ(Col(withExtra, 95, 1), "|");
    // Without a count Col reads to the end, so this also shows that nothing follows the number.
    EXPECT_EQ(Col(withExtra, 96), "12");

    // Changing digits make a shift by one column visible, which a repeated letter would hide.
    const QString ref34 = QString("0123456789").repeated(4).left(34);
    // The line break has to be escaped, or the notes would split one log line into two.
    const QString withNotes = MakeLogLine("10:00:00", "", "1", "T", ref34, 5, "line one\r\nx");
    EXPECT_EQ(Col(withNotes, 60, 34), ref34);
    EXPECT_EQ(Col(withNotes, 94, 6), Blanks(6));
    EXPECT_EQ(Col(withNotes, 100, 1), "|");
    EXPECT_EQ(Col(withNotes, 101), "line+one%0D%0Ax");
    EXPECT_EQ(GetLogLineNotes(withNotes), "line one\r\nx");
    EXPECT_EQ(GetLogLineSchedulerRef(withNotes), ref34);
}

TEST(AdvertLogFN, DecodesNotes) {
    // A "%" without two hex digits after it stands for itself, so "%%41" gives "%A". Escaped bytes
    // are decoded in runs: a run that is valid UTF-8 is read as such, any other as Windows-1252.
    // That is why "%E2%82%AC" and "%80" both give the euro sign, with the "+" parting the runs.
    const struct {
        QString encoded;
        QString decoded;
    } cases[] = {
        {"a+b%2Bc%7C", "a b+c|"},
        {"plain", "plain"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"caf%C3%A9", QString::fromUtf8("café")},              // UTF-8 bytes
        {"caf%E9", QString::fromUtf8("café")},                 // a Windows-1252 byte
        {"%E2%82%AC+%80", QString::fromUtf8("€ €")},           // both, run by run
        {QString::fromUtf8("é%41"), QString::fromUtf8("éA")},  // characters left as they stand
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded.toStdString());
        EXPECT_EQ(DecodeLogNotes(c.encoded), c.decoded);
    }
}

TEST(AdvertLogFN, NotesComeBackFromTheLineWithoutBreakingIt) {
    // Holds what could upset a line or its decoding: the field separator, a line break, a literal
    // plus, a "%zz" that is no escape, and a blank at the end.
    const QString notes = QString::fromUtf8("50% off | 2+1 \t\"quoted\"\n€ 😀 %zz ");
    const QString line = MakeLogLine("10:00:00", "ABC", "12", "T", "REF", 5, notes, 3);
    // Just letters, digits, "%" and "+" may appear from column 101 on, so no "|" or line break of
    // the notes reaches the line as it stands.
    for (const QChar c : Col(line, 101)) {
        EXPECT_TRUE(c.isLetterOrNumber() || c == '%' || c == '+') << line.toStdString();
    }
    EXPECT_EQ(GetLogLineNotes(line), notes);  // blanks at the ends are encoded, so they stay
    EXPECT_EQ(GetLogLineChainCode(line), "ABC");
}

TEST(AdvertLogFN, ColumnsCountCharactersNotUnits) {
    // Characters outside the BMP take two UTF-16 units; a column is one character.
    const QString title = QString::fromUtf8("Fun 😀 Times ✓ 😀😀");
    const QString line = MakeLogLine("10:00:00", "", "12", title, "REF", 25, "", 7);
    // The 94 columns of the fields, the bar in 95 and the digit 7. Counted in UTF-16 units the
    // line would be 3 longer, one for each emoji in the title.
    EXPECT_EQ(line.toUcs4().size(), 94 + 1 + 1);
    EXPECT_EQ(GetLogLineTitle(line), title);
    EXPECT_EQ(GetLogLineLength(line), 25);
    // The extra number behind it pads the reference to its full width, 3 + 31 = 34.
    EXPECT_EQ(GetLogLineSchedulerRef(line), "REF" + Blanks(31));

    // A title longer than its columns is cut between characters, never inside one.
    const QString longTitle = QString("x").repeated(29) + QString::fromUtf8("😀😀");
    // The first emoji is the 30th character and stays whole; a cut after 30 units would leave half
    // of it and shift the length.
    const QString cut = MakeLogLine("10:00:00", "", "12", longTitle, "", 25);
    EXPECT_EQ(GetLogLineTitle(cut), QString("x").repeated(29) + QString::fromUtf8("😀"));
    EXPECT_EQ(GetLogLineLength(cut), 25);
}

TEST(AdvertLogFN, NotesOfAParsedLineAreDecodedOnceAndKeptByCopies) {
    // 62 letters and the two bytes of "é", which decode to one character. Each "+" adds a blank,
    // so the cases below decode to 64 and 65 characters.
    const QString long63 = QString("n").repeated(62) + "%C3%A9";  // 63 characters decoded
    const struct {
        const char* name;
        QString encoded;
        QString notes;
    } cases[] = {
        {"nothing to decode", "plain", "plain"},
        {"blanks and escapes", "a+b%2Bc%7C", "a b+c|"},
        {"64 characters decoded", long63 + "+",
         QString("n").repeated(62) + QString::fromUtf8("é") + " "},
        {"65 characters decoded", long63 + "++",
         QString("n").repeated(62) + QString::fromUtf8("é") + "  "},
        {"an escaped lone surrogate is read as Windows-1252", "%ED%A0%80",
         QString::fromUtf8("í") + QChar(0xA0) + QString::fromUtf8("€")},
        {"a lone surrogate written as it stands", "x" + QString(QChar(0xD800)) + "+",
         "x" + QString(QChar(0xD800)) + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the block so that it outlives the line, the notes and the first copy.
        FieldText copied;
        {
            // The fields take 59 columns and the blanks 40 more, so the bar stands in column 100
            // and the notes start at 101.
            const LogLine line("10:00:00|    |       1|" + Blanks(30) + "|   5|" + Blanks(40) +
                               "|" + c.encoded);
            const FieldText notes = GetLogLineNotes(line);
            EXPECT_EQ(notes.toString(), c.notes);
            const FieldText copy(notes);
            copied = copy;
        }
        // The parsed line is gone by now. Notes such as "plain" need no decoding, so a copy that
        // merely pointed into that line would fail here.
        EXPECT_EQ(copied.toString(), c.notes);
        EXPECT_EQ(DecodeLogNotes(c.encoded), c.notes);
    }
}

TEST(AdvertLogFN, FieldsThatReadAsTheyStandAreViewsIntoTheParsedLine) {
    const LogLine line(MakeLogLine("10:00:00", "ABC", "12", "Title", "REF", 5, "Notes"));
    const QStringView text(line.Text());
    // Compares addresses, not characters: a field copied elsewhere would have equal text but lie
    // outside the line's range. Such views are valid only while the line lives.
    const auto inLine = [&](QStringView field) {
        return field.utf16() >= text.utf16() &&
               field.utf16() + field.size() <= text.utf16() + text.size();
    };
    EXPECT_TRUE(inLine(GetLogLineChainCode(line)));
    EXPECT_TRUE(inLine(GetLogLineCart(line, 0)));
    EXPECT_TRUE(inLine(GetLogLineTitle(line)));
    EXPECT_TRUE(inLine(GetLogLineSchedulerRef(line)));
    EXPECT_TRUE(inLine(GetLogLineNotes(line)));
    EXPECT_EQ(GetLogLineNotes(line), u"Notes");
    // A moved cart is a text of its own.
    EXPECT_FALSE(inLine(GetLogLineCart(line, 1000)));
    EXPECT_EQ(GetLogLineCart(line, 1000), u"1012");
}

TEST(AdvertLogFN, ALineRebuiltFromAnOlderLayoutIsKeptByCopies) {
    // Longer than the parsed line holds in place, so that it is kept on the heap.
    const QString longShort = kShortLine + QString("R").repeated(200);
    for (const QString& given : {kCurrent, kCLine, kBarLine, kShortLine, longShort}) {
        SCOPED_TRACE(given.toStdString());
        const QString normal = NormaliseLogLine(given);
        // Starts with a rebuilt line of its own, so the assignment has to replace a kept text
        // rather than fill an empty object.
        LogLine assigned(kCLine);
        {
            // The temporary string ends with this statement, so parsed must hold on to the text
            // itself.
            const LogLine parsed(QString(given).append(u' ').chopped(1));  // a copy of its own
            const LogLine copy(parsed);
            assigned = copy;
            EXPECT_EQ(copy.Text(), normal);
        }
        // Both parsed and copy are destroyed here, so assigned has to stand on its own.
        EXPECT_EQ(assigned.Text(), normal);
        EXPECT_EQ(assigned.Line(), normal);
        // Reading from the kept line has to agree with reading the normalised text afresh; this
        // catches fields whose positions were not carried over by the copy.
        EXPECT_EQ(GetLogLineTime(assigned), GetLogLineTime(normal));
        EXPECT_EQ(GetLogLineCart(assigned, 0).toString(), GetLogLineCart(normal, 0));
        EXPECT_EQ(GetLogLineTitle(assigned).toString(), GetLogLineTitle(normal));
        EXPECT_EQ(GetLogLineSchedulerRef(assigned).toString(), GetLogLineSchedulerRef(normal));
    }
    // A line already in the current layout is shared, not copied.
    EXPECT_TRUE(LogLine(kCurrent).Line().isSharedWith(kCurrent));
}
