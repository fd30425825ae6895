/*
 * Checks that log entries and carts come back unchanged from their text form, and that texts which
 * cannot be read are refused without touching the target. A table of fill functions builds entries
 * from empty to extreme; each is written, read into a fresh entry and compared field by field.
 * Other tests feed hand-written texts to the reader to fix its rules on extra, lacking and damaged
 * pairs.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

#include "platform/audioengine/LogItem.h"
#include "testsupport/SampleCarts.h"

namespace {

// Compares through the getters, so a field added to LogItem needs a line here or its loss would go
// unnoticed. Carts are compared by value, as the copy builds its own object.
void ExpectSame(const LogItem& a, const LogItem& b) {
    EXPECT_EQ(a.BreakTime(), b.BreakTime());
    EXPECT_EQ(a.SchedulerReference(), b.SchedulerReference());
    EXPECT_EQ(a.Title(), b.Title());
    EXPECT_EQ(a.HDReference(), b.HDReference());
    EXPECT_EQ(a.ScheduledLength(), b.ScheduledLength());
    EXPECT_EQ(a.TimeStretchLength(), b.TimeStretchLength());
    EXPECT_EQ(a.AudioLength(), b.AudioLength());
    EXPECT_EQ(a.Notes(), b.Notes());
    EXPECT_EQ(a.ItemKind(), b.ItemKind());
    EXPECT_EQ(a.ItemMode(), b.ItemMode());
    EXPECT_EQ(a.PresetA(), b.PresetA());
    EXPECT_EQ(a.PresetB(), b.PresetB());
    EXPECT_EQ(a.FilePosition(), b.FilePosition());
    EXPECT_EQ(a.LogDate(), b.LogDate());
    for (int i = 1; i <= LogItem::TextFieldCount; ++i) EXPECT_EQ(a.TextField(i), b.TextField(i));
    // Fatal, because the comparison below dereferences both carts: if just one entry has a cart,
    // the function ends here.
    ASSERT_EQ(a.HDItem() == nullptr, b.HDItem() == nullptr);
    if (a.HDItem()) {
        EXPECT_TRUE(*a.HDItem() == *b.HDItem());
    }
}

struct Case {
    const char* name;
    std::function<void(LogItem&)> fill;
};

// A later test takes the second entry by its index, so a case put in front of it would change what
// that test reads.
const Case kCases[] = {
    {"empty entry", [](LogItem&) {}},
    {"log line",
     [](LogItem& e) {
         e.SetBreakTime(36000.0f);
         // The trailing spaces belong to the value and must come back too.
         e.SetSchedulerReference(QStringLiteral("SCH-000123                        "));
         e.SetTitle(QStringLiteral("Spring Sale"));
         e.SetHDReference(QStringLiteral("1234"));
         e.SetScheduledLength(30.0f);
         e.SetNotes(QStringLiteral("note"));
         e.SetItemKind(4);
         e.SetItemMode(2);
         e.SetPresetA(50);
         e.SetPresetB(50);
         e.SetFilePosition(1234.0);
         e.SetLogDate(45000.0);
     }},
    {"time-stretch line",
     [](LogItem& e) {
         e.SetHDReference(QStringLiteral("TSTRETCH"));
         e.SetTimeStretchLength(190.0f);
         e.SetBreakTime(43200.5f);
     }},
    {"now-playing group entry with its cart",
     [](LogItem& e) {
         e.SetItemKind(3);
         e.SetItemMode(2);
         e.SetTextField(1, QStringLiteral("first"));
         e.SetTextField(2, QStringLiteral("second"));
         e.SetTextField(3, QStringLiteral("third"));
         e.SetAudioLength(29.0f);
         e.SetHDItem(std::make_shared<HDItem>(SampleCarts::AllFields()));
     }},
    {"texts holding separators, markup and line ends",
     [](LogItem& e) {
         // Mixes the characters that the text form may not contain with some outside ASCII; they
         // must be encoded on writing and restored on reading.
         e.SetTitle(QStringLiteral("a,b <c> & \"d\" 'e' = 100% f\tg\r\nh ünï €"));
         e.SetNotes(QStringLiteral(" leading and trailing  "));
         e.SetSchedulerReference(QStringLiteral(",,,"));
     }},
    {"extreme numbers",
     [](LogItem& e) {
         e.SetBreakTime(86399.99f);
         e.SetScheduledLength(-1.0f);
         // The largest and the smallest normal float: a text with too few digits would not give
         // back the same value.
         e.SetTimeStretchLength(FLT_MAX);
         e.SetAudioLength(FLT_MIN);
         // This is 2^53 + 1, which a double cannot hold; the literal becomes 9007199254740992, and
         // that value must return exactly.
         e.SetFilePosition(9007199254740993.0);
         e.SetLogDate(-657434.0);
         e.SetItemKind(-32768);
         e.SetPresetB(2147483647);
     }},
};

TEST(LogItemSerialise, DeserialiseGivesBackEveryField) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LogItem original;
        c.fill(original);
        const QString text = original.Serialise(0);
        // Starts with default values, so a field missing from the text shows up as a difference.
        LogItem copy;
        ASSERT_TRUE(copy.Deserialise(text, true));
        ExpectSame(original, copy);
        // The text travels in comma-separated lists inside XML and lines of the network.
        for (const char forbidden : {',', '<', '>', '&', '"', '\'', '\r', '\n', '\t'})
            EXPECT_FALSE(text.contains(QLatin1Char(forbidden))) << forbidden;
    }
}

TEST(LogItemSerialise, PairsAppendedByTheSenderAreNotRead) {
    LogItem original;
    kCases[1].fill(original);
    LogItem copy;
    // The added pairs neither make the reader refuse the text nor change the entry: the later
    // Title=Other does not replace Spring Sale.
    ASSERT_TRUE(copy.Deserialise(original.Serialise() + " HDInEn=1.5 HDEnType=2 Title=Other"));
    ExpectSame(original, copy);
}

TEST(LogItemSerialise, WithoutResetFieldsTheTextLacksKeepTheirValues) {
    LogItem entry;
    entry.SetTitle(QStringLiteral("kept"));
    entry.SetItemKind(4);
    // The same text is read twice. Without reset the title it lacks survives while Kind goes from
    // 4 to 3; with reset the title becomes empty.
    ASSERT_TRUE(entry.Deserialise(QStringLiteral("LogItem=1 Kind=3"), false));
    EXPECT_EQ(entry.Title(), QStringLiteral("kept"));
    EXPECT_EQ(entry.ItemKind(), 3);
    ASSERT_TRUE(entry.Deserialise(QStringLiteral("LogItem=1 Kind=3"), true));
    EXPECT_EQ(entry.Title(), QString());
}

TEST(LogItemSerialise, TextsThatAreNoEntryAreRefusedAndChangeNothing) {
    // Five of these start with the valid LogItem=1 and fail only further on, so the reader must
    // not store fields before the whole text has passed. The damaged cart is percent-encoded
    // inside its pair: HDItem%3D1%20Length%3Dx stands for HDItem=1 Length=x, whose length is no
    // number.
    const QString cases[] = {
        QString(),
        QStringLiteral("CURRENTITEMS"),
        QStringLiteral("Title=x"),                     // no kind and version
        QStringLiteral("LogItem=2 Title=x"),           // a version this program cannot read
        QStringLiteral("LogItem=1 BreakTime=ten"),     // not a number
        QStringLiteral("LogItem=1 Kind=99999999999"),  // beyond 32 bits
        QStringLiteral("LogItem=1 =x"),                // no name
        QStringLiteral("LogItem=1 HD=HDItem%3D1%20Length%3Dx"),  // a damaged cart
        QStringLiteral("LogItem=1 Title=") + QString(70000, QLatin1Char('x')),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.left(60).toStdString());
        LogItem entry;
        // A title set beforehand reveals both a partial read and a reset done before the refusal.
        entry.SetTitle(QStringLiteral("unchanged"));
        EXPECT_FALSE(entry.Deserialise(text, true));
        EXPECT_EQ(entry.Title(), QStringLiteral("unchanged"));
    }
}

TEST(HDItemSerialise, DeserialiseGivesAnExactCopy) {
    const HDItem original = SampleCarts::AllFields();
    HDItem copy;
    ASSERT_TRUE(copy.Deserialise(original.Serialise()));
    EXPECT_TRUE(copy == original);
    // Carts must stay free of commas too, since entries that contain them travel in
    // comma-separated lists.
    EXPECT_FALSE(original.Serialise().contains(QLatin1Char(',')));
}

TEST(HDItemSerialise, DamagedTextsAreRefused) {
    // Starts filled and goes through all the texts, so any field cleared or overwritten by a
    // refused one shows in the comparison. LogItem=1 is a valid start for an entry but not for a
    // cart.
    HDItem cart = SampleCarts::AllFields();
    for (const char* text :
         {"", "LogItem=1", "HDItem=1 Extro1=x",
          "HDItem=1 Format=Type%3D3%3BTag%3D1%3BRate%3D1%3BChannels%3D1%3BBits%3D16%3BKbps%3D0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(cart.Deserialise(QString::fromLatin1(text)));
        EXPECT_TRUE(cart == SampleCarts::AllFields());
    }
}

}  // namespace
