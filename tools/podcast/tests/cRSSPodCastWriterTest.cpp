/*
 * Drives the podcast feed writer and compares what it builds with expected text: one whole feed
 * against a stored file, then single lines, refusals and item guids. The fixture pins the clock
 * and hands out a filled-in channel, on which CreateHeader, AddItem and AppendFooter run in that
 * order before WriteToFile. Tests of a single item skip the header and read RSSXML directly, since
 * AddItem also works on an empty writer.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/utility/Clock.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/QStringPrinter.h"
#include "testsupport/TestFiles.h"
#include "tools/podcast/cRSSPodCastWriter.h"

using namespace podcast;

namespace {

class FeedWriterTest : public ::testing::Test {
protected:
    // A fixed time, so that whatever the writer takes from the clock is the same in each run; the
    // byte comparison with the stored feed depends on it.
    void SetUp() override { Clock::SetTestTime(QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9), Qt::UTC)); }
    cRSSPodCastWriter Channel() {
        cRSSPodCastWriter writer;
        writer.Title = "Radio Station Title";
        writer.Description = "Description of Station";
        writer.SiteURL = "www.example.org";
        writer.Copyright = "Copyright My Station";
        return writer;
    }
    ProcessStateGuard state_;
};

TEST_F(FeedWriterTest, WritesTheFeedByteForByte) {
    cRSSPodCastWriter writer = Channel();
    ASSERT_TRUE(writer.CreateHeader());
    EXPECT_EQ(writer.Status(), cRSSPodCastWriter::HeaderMade);
    // No guid is passed here, so the stored feed holds one made from these values: changing the
    // address, size or date of this call changes the expected file as well.
    ASSERT_TRUE(writer.AddItem("Morning Show - Guest", "Notes text", "podcasts.example.org/podcast.mp3", 2345678,
                               "audio/mpeg", QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC),
                               "www.example.org/showinfo.htm", QString()));
    EXPECT_EQ(writer.Status(), cRSSPodCastWriter::ItemAdded);
    writer.AppendFooter();
    EXPECT_EQ(writer.Status(), cRSSPodCastWriter::FooterAdded);
    QTemporaryDir folder;
    const QString file = folder.path() + "/podcast.xml";
    ASSERT_TRUE(writer.WriteToFile(file));
    EXPECT_EQ(ReadTestFile(file), ReadTestFile(ORVANE_TEST_DATA "/feed.golden.xml"));
    // A finished feed is still refused when the file name is empty.
    EXPECT_FALSE(writer.WriteToFile(QString()));
}

// Values reach the feed escaped, in elements and in the enclosure's attributes alike, and any
// web address keeps its scheme.
TEST_F(FeedWriterTest, EscapesEveryValueAndKeepsSecureAddresses) {
    struct Case {
        const char* name;
        QString title, address, type;
        const char* expectedLine;
    };
    // Each expected line is written as it stands in the feed. In the Latin-1 row, U+00E9 fits in
    // one byte and stays a character, while U+20AC does not and becomes its decimal number, 8364.
    const Case cases[] = {
        {"title with markup", "Tom & <Jerry>", "host/a.mp3", "audio/mpeg", "<title>Tom &amp; &lt;Jerry&gt;</title>"},
        {"entity escaped once more", "A &amp; B", "host/a.mp3", "audio/mpeg", "<title>A &amp;amp; B</title>"},
        {"quotes", "It's \"live\"", "host/a.mp3", "audio/mpeg", "<title>It&apos;s &quot;live&quot;</title>"},
        {"blanks kept", " word ", "host/a.mp3", "audio/mpeg", "<title> word </title>"},
        {"address without scheme", "t", "host/a.mp3", "audio/mpeg",
         "<enclosure url=\"http://host/a.mp3\" length=\"-1\" type=\"audio/mpeg\" />"},
        {"scheme in capitals kept", "t", "HTTP://host/a.mp3", "audio/mpeg",
         "<enclosure url=\"HTTP://host/a.mp3\" length=\"-1\" type=\"audio/mpeg\" />"},
        {"secure address kept", "t", "https://host/a.mp3", "audio/mpeg",
         "<enclosure url=\"https://host/a.mp3\" length=\"-1\" type=\"audio/mpeg\" />"},
        {"attribute cannot be ended early", "t", "host/a.mp3?x=1&y=\"2\" evil=\"", "audio/<mpeg>",
         "<enclosure url=\"http://host/a.mp3?x=1&amp;y=&quot;2&quot; evil=&quot;\" length=\"-1\" "
         "type=\"audio/&lt;mpeg&gt;\" />"},
        {"beyond Latin-1 as a reference", QString::fromUtf8("Caf\u00e9 \u20ac"), "h/a", "t",
         "<title>Caf\xe9 &#8364;</title>"},
        {"control characters dropped", QString("a") + QChar(1) + "b", "h/a", "t", "<title>ab</title>"},
    };
    for (const Case& c : cases) {
        // A new writer for each case, so that a line left by an earlier case cannot satisfy the
        // search.
        cRSSPodCastWriter writer;
        // The length of -1 and the null date are accepted, and the length goes out unchanged as
        // length="-1".
        ASSERT_TRUE(writer.AddItem(c.title, QString(), c.address, -1, c.type, QDateTime(), QString(), QString()))
            << c.name;
        // Whole lines are compared, not fragments: extra text before or after the element would
        // fail the case.
        EXPECT_TRUE(writer.RSSXML().split("\r\n").contains(QString::fromLatin1(c.expectedLine)))
            << c.name << "\n" << writer.RSSXML().toStdString();
    }
}

TEST_F(FeedWriterTest, RefusesWhatWouldMakeNoFeed) {
    cRSSPodCastWriter writer = Channel();
    // The description is required. A refused header leaves the text empty and the status at
    // Cleared, as if CreateHeader had not been called.
    writer.Description.clear();
    EXPECT_FALSE(writer.CreateHeader());
    EXPECT_EQ(writer.RSSXML(), QString());
    EXPECT_EQ(writer.Status(), cRSSPodCastWriter::Cleared);
    // Blanks alone count as no title, and likewise as no address in the next call, although blanks
    // around a real title are kept in the feed.
    EXPECT_FALSE(writer.AddItem("   ", "d", "h/a.mp3", 1, "audio/mpeg", QDateTime(), "", ""));
    EXPECT_FALSE(writer.AddItem("t", "d", "  ", 1, "audio/mpeg", QDateTime(), "", ""));
    EXPECT_EQ(writer.RSSXML(), QString());

    cRSSPodCastWriter bare = Channel();
    bare.Copyright.clear();
    ASSERT_TRUE(bare.CreateHeader());
    ASSERT_TRUE(bare.CreateHeader());
    const QStringList lines = bare.RSSXML().split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 7);  // declaration, channel and five elements: one header only
}

}  // namespace

// Every item is told apart by its guid: the one given, or one made from the episode itself.
TEST(FeedWriterGuid, EveryItemHasAGuid) {
    cRSSPodCastWriter writer;
    const QDateTime date(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    ASSERT_TRUE(writer.AddItem("Show", "", "host/a.mp3", 10, "audio/mpeg", date, "", "", "cart 100 & more"));
    EXPECT_TRUE(writer.RSSXML().contains("<guid isPermaLink=\"false\">cart 100 &amp; more</guid>\r\n"));
    // ItemGuid is given the address with its scheme, as the feed shows it, whereas AddItem below
    // gets the bare "host/a.mp3"; the guids agree because the scheme is added first.
    const QString made = cRSSPodCastWriter::ItemGuid("http://host/a.mp3", "", 10, date);
    EXPECT_EQ(made, cRSSPodCastWriter::ItemGuid("http://host/a.mp3", "", 10, date));
    // A change of one byte in size, one second in date or the second argument is enough for
    // another guid.
    EXPECT_NE(made, cRSSPodCastWriter::ItemGuid("http://host/a.mp3", "", 11, date));
    EXPECT_NE(made, cRSSPodCastWriter::ItemGuid("http://host/a.mp3", "", 10, date.addSecs(1)));
    EXPECT_NE(made, cRSSPodCastWriter::ItemGuid("http://host/a.mp3", "101", 10, date));
    // The episode's title is no part of it: a new title for the same audio keeps the guid.
    for (const char* title : {"Show", "Show, retitled"}) {
        // Items pile up in the writer. Without clearing, the second pass would find the guid of
        // the first and prove nothing.
        writer.ClearRSS();
        ASSERT_TRUE(writer.AddItem(title, "", "host/a.mp3", 10, "audio/mpeg", date, "", ""));
        EXPECT_TRUE(writer.RSSXML().contains("<guid isPermaLink=\"false\">" + made + "</guid>")) << title;
    }
}
