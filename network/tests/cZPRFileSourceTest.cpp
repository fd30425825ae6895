/*
 * Checks how cZPRFileSource turns a text file into log items, working on real files. A profile in
 * ini form says how each field is cut out of the text. ReadFromConfigFile takes that in,
 * CheckSource then reads the source file, and Titles lists what LogItems holds afterwards. The
 * file's modification time matters as much as its content: CheckSource(false) reads only when that
 * time differs from the one last seen, while CheckSource(true) reads even when it is the same. A
 * check that answers false must leave the items of the last good read in place.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <atomic>
#include <thread>

#include "testsupport/LogFixture.h"
#include "network/cZPRFileSource.h"

namespace {

// Items written as "T=title;A=artist;Y=type;R=reference;L=length;S=status;".
const QByteArray kFields =
    "Title.Prefix=T=\r\nTitle.Suffix=;\r\n"
    "Artist.Prefix=A=\r\nArtist.Suffix=;\r\n"
    "Type.Prefix=Y=\r\nType.Suffix=;\r\n"
    "HDReference.Prefix=R=\r\nHDReference.Suffix=;\r\n"
    "Length.Prefix=L=\r\nLength.Suffix=;\r\n"
    "Status.Prefix=S=\r\nStatus.Suffix=;\r\n";

class ZPRFileSourceTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        source_.SourceLocation = Source();
    }

    QString Source() const { return Root() + "/nowplaying.txt"; }
    QString Profile() const { return Root() + "/controller.ns4"; }

    // The file, last written `secondsAgo` before now.
    static void Put(const QString& path, const QByteArray& text, int secondsAgo = 60) {
        // The default of 60 seconds keeps a file clear of the rule that one emptied just now is
        // still being written. Only tests of that rule or of changed times need to pass their own
        // age.
        PutAt(path, text, QDateTime::currentDateTimeUtc().addSecs(-secondsAgo));
    }
    static void PutAt(const QString& path, const QByteArray& text, const QDateTime& time) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
        // The text has to reach the disk before the time is set. A write left in the buffer until
        // the file closes would move the modification time to now and undo the next line.
        file.flush();
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    void PutProfile(const QByteArray& text) {
        Put(Profile(), text);
        ASSERT_TRUE(source_.ReadFromConfigFile(Profile()));
    }
    // There is no [ZPRSourceSettings] section here, so the source keeps its own setting for
    // LinePerItem and applies this one description to each line of the file.
    void OneItemPerLine() { PutProfile("[ZPRItem.Current]\r\n" + kFields); }

    QStringList Titles() const {
        QStringList titles;
        const auto& items = *source_.LogItems();
        // Items count from 1, so the last index is Count() itself.
        for (int n = 1; n <= items.Count(); ++n) titles << items.Item(n)->Title();
        return titles;
    }

    cZPRFileSource source_;
};

TEST_F(ZPRFileSourceTest, EveryLineIsOneItem) {
    OneItemPerLine();
    // A closing line break starts one more, empty item, hence four titles for three lines. Status
    // c, in either case and with blanks around it, puts an empty item in front only when the first
    // line carries it. The encoding is settled per line: 0x93 cannot begin a UTF-8 character, so
    // that line is read as Windows-1252 although the line above it is UTF-8.
    const struct {
        const char* name;
        QByteArray file;
        QStringList titles;
    } cases[] = {
        {"three lines ending in a line break", "T=a;\r\nT=b;\r\nT=c;\r\n", {"a", "b", "c", ""}},
        {"an empty file", "", {""}},
        {"line feeds alone and empty lines", "T=a;\n\nT=c;", {"a", "", "c"}},
        {"a first item of status c", "T=a;S= c ;\r\nT=b;\r\nT=c;", {"", "a", "b", "c"}},
        {"status c further down", "T=a;\r\nT=b;S=C;", {"a", "b"}},
        {"UTF-8 and Windows-1252 lines",
         "T=caf\xc3\xa9;\r\nT=\x93quoted\x94;",
         {"caf\u00e9", "\u201cquoted\u201d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(Source(), c.file);
        // Each case rewrites the same file with a time about 60 seconds back, so two cases can
        // share a time stamp. Passing true reads the file even then.
        ASSERT_TRUE(source_.CheckSource(true));
        EXPECT_EQ(Titles(), c.titles);
    }
}

TEST_F(ZPRFileSourceTest, AnItemTakesItsFields) {
    OneItemPerLine();
    // The blanks around Song are there to be trimmed, and the reference must stay text or it would
    // lose its leading zeros. The length 1:02:03 is 3600 + 120 + 3 = 3723 seconds.
    Put(Source(), "T= Song ;A=Band;Y=Music;R=001234;L=1:02:03;\r\nT=Jingle;L=;");
    ASSERT_TRUE(source_.CheckSource(false));
    const auto& items = *source_.LogItems();
    ASSERT_EQ(items.Count(), 2);
    const LogItemPtr song = items.Item(1);
    EXPECT_EQ(song->Title(), "Song");
    EXPECT_EQ(song->TextField(1), "Band");
    EXPECT_EQ(song->TextField(2), "Music");
    EXPECT_EQ(song->HDReference(), "001234");
    EXPECT_FLOAT_EQ(song->AudioLength(), 3723);
    EXPECT_FLOAT_EQ(song->ScheduledLength(), 3723);
    // An empty length field leaves the item as it was constructed, so the expected value comes
    // from a fresh LogItem and not from a fixed number.
    EXPECT_EQ(items.Item(2)->AudioLength(), LogItem().AudioLength());
    EXPECT_EQ(items.Item(2)->ScheduledLength(), LogItem().ScheduledLength());
}

TEST_F(ZPRFileSourceTest, EachDescriptionCutsOneItemFromTheWholeFile) {
    // Next03 has no Next02 before it, and the gap ends the list: "Later" is not among the titles.
    // The suffix {0D} stands for a carriage return, so each title stops at the end of its line.
    PutProfile(
        "[ZPRSourceSettings]\r\nLinePerItem=0\r\n"
        "[ZPRItem.Current]\r\nTitle.LineNumber=1\r\nTitle.Suffix={0D}\r\n"
        "[ZPRItem.Next01]\r\nTitle.LineNumber=2\r\nTitle.Suffix={0D}\r\n"
        "[ZPRItem.Next03]\r\nTitle.LineNumber=3\r\n");
    Put(Source(), "Now\r\nNext\r\nLater\r\n");
    ASSERT_TRUE(source_.CheckSource(false));
    EXPECT_EQ(Titles(), QStringList({"Now", "Next"}));

    // Descriptions a later profile lacks stay, as do settings it does not give.
    PutProfile(
        "[ZPRSourceSettings]\r\nLinePerItem=0\r\n"
        "[ZPRItem.Current]\r\nTitle.Start=2\r\n"
        "[ZPRItem.Next01]\r\nArtist.LineNumber=3\r\n"
        "[ZPRItem.Next02]\r\nTitle.LineNumber=3\r\n");
    PutProfile("[ZPRSourceSettings]\r\nLinePerItem=0\r\n[ZPRItem.Current]\r\nArtist.Start=1\r\n");
    ASSERT_TRUE(source_.CheckSource(true));
    EXPECT_EQ(Titles(), QStringList({"ow", "Next", "Later"}));
}

TEST_F(ZPRFileSourceTest, AMissingOrEmptyProfileChangesNothing) {
    OneItemPerLine();
    EXPECT_FALSE(source_.ReadFromConfigFile(Root() + "/missing.ns4"));
    Put(Root() + "/empty.ns4", "");
    EXPECT_FALSE(source_.ReadFromConfigFile(Root() + "/empty.ns4"));
    Put(Source(), "T=a;");
    ASSERT_TRUE(source_.CheckSource(false));
    EXPECT_EQ(Titles(), QStringList{"a"});
}

TEST_F(ZPRFileSourceTest, AFileIsReadOnlyWhenItChanged) {
    OneItemPerLine();
    const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-60);
    PutAt(Source(), "T=a;", time);
    EXPECT_TRUE(source_.CheckSource(false));
    // Same time stamp, same length, other content: the check goes by the time alone and does not
    // notice.
    PutAt(Source(), "T=b;", time);
    EXPECT_FALSE(source_.CheckSource(false));
    EXPECT_EQ(Titles(), QStringList{"a"});
    EXPECT_TRUE(source_.CheckSource(true));
    EXPECT_EQ(Titles(), QStringList{"b"});
    Put(Source(), "T=c;", 30);
    EXPECT_TRUE(source_.CheckSource(false));
    EXPECT_EQ(Titles(), QStringList{"c"});
    // An empty time counts as never read, so the unchanged file is read once more.
    source_.SourceLastModified = QDateTime();
    EXPECT_TRUE(source_.CheckSource(false));
}

TEST_F(ZPRFileSourceTest, LocationsThatAreNotReadAnswerFalse) {
    OneItemPerLine();
    Put(Source(), "T=a;");
    ASSERT_TRUE(source_.CheckSource(false));
    QDir().mkpath(Root() + "/folder");
    const QString cases[] = {
        "", "nowplaying.txt", "C:\\np\\nowplaying.txt", Root() + "/missing.txt", Root() + "/folder",
    };
    for (const QString& location : cases) {
        SCOPED_TRACE(location.toStdString());
        source_.SourceLocation = location;
        // With the time cleared and true passed, an unchanged time cannot be the reason for the
        // false answer; only the location can.
        source_.SourceLastModified = QDateTime();
        EXPECT_FALSE(source_.CheckSource(true));
        EXPECT_EQ(Titles(), QStringList{"a"});
    }
    // Backslashes are accepted as separators. The plain check is enough here because the failed
    // reads of the loop left the cleared time as it was.
    source_.SourceLocation = QString(Source()).replace('/', '\\');
    EXPECT_TRUE(source_.CheckSource(false));
}

// A read that fails leaves the time unseen, so that the file is read as soon as it can be.
TEST_F(ZPRFileSourceTest, AFailedReadIsTriedAgain) {
    OneItemPerLine();
    // The same time stamp both times, as a writer that held the file while it was read.
    const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-60);
    // One byte over the limit makes the read fail without any need to lock the file.
    PutAt(Source(), QByteArray(cZPRFileSource::MaxSourceBytes + 1, 'x'), time);
    EXPECT_FALSE(source_.CheckSource(false));
    EXPECT_EQ(source_.LogItems()->Count(), 0);
    PutAt(Source(), "T=a;", time);
    EXPECT_TRUE(source_.CheckSource(false));
    EXPECT_EQ(Titles(), QStringList{"a"});
}

TEST_F(ZPRFileSourceTest, AFileEmptiedJustNowIsTakenAsBeingWritten) {
    OneItemPerLine();
    Put(Source(), "T=a;");
    ASSERT_TRUE(source_.CheckSource(false));
    // An age of 0 seconds means a writer may be between emptying the file and filling it, so the
    // old items stay. At 10 seconds the file counts as really empty and gives its one empty item.
    Put(Source(), "", 0);
    EXPECT_FALSE(source_.CheckSource(false));
    EXPECT_EQ(Titles(), QStringList{"a"});
    Put(Source(), "", 10);
    EXPECT_TRUE(source_.CheckSource(false));
    EXPECT_EQ(Titles(), QStringList{""});
}

TEST_F(ZPRFileSourceTest, ARewriteWhileReadingNeverEmptiesTheItems) {
    OneItemPerLine();
    Put(Source(), "T=first;\r\nT=next;\r\n");
    // Both threads end the test through this flag: the writer when its rounds are over, the reader
    // when it has found a wrong title.
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int round = 0; round < 300 && !done; ++round) {
            const QByteArray head = "T=song" + QByteArray::number(round) + ";A=band;";
            const QByteArray tail = "\r\nT=next;\r\n";
            // Odd rounds leave the file empty for a moment, which is the state the reader must
            // never take for content. Once the head is flushed the first line is whole, so a read
            // between the two pieces still gives a valid first title.
            if (round % 2) {
                // In place: emptied, then written in two pieces.
                QFile file(Source());
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) break;
                file.flush();
                file.write(head);
                file.flush();
                file.write(tail);
            } else {
                // Even rounds write a second file completely and rename it over the source, so the
                // reader finds either the old text or the new one.
                QFile file(Source() + ".new");
                if (!file.open(QIODevice::WriteOnly)) break;
                file.write(head + tail);
                file.close();
                QFile::remove(Source() + ".old");
                ::rename(QFile::encodeName(Source() + ".new").constData(),
                         QFile::encodeName(Source()).constData());
            }
        }
        done = true;
    });
    int reads = 0;
    QString wrong;
    while (!done && wrong.isEmpty()) {
        // A false answer is allowed while the file is being written. It is simply not counted.
        if (!source_.CheckSource(true)) continue;
        ++reads;
        const LogItemPtr first = source_.LogItems()->Item(1);
        if (!first || !(first->Title() == "first" || first->Title().startsWith("song")))
            wrong = first ? "title \"" + first->Title() + "\"" : "no items";
    }
    // Set again before the join, because the loop may have ended on a wrong title while the writer
    // still had rounds to go.
    done = true;
    writer.join();
    EXPECT_EQ(wrong.toStdString(), "");
    // Without this the test would pass even if no check had ever succeeded.
    EXPECT_GT(reads, 0);
}

TEST_F(ZPRFileSourceTest, ACheckWritesItsDebugLines) {
    GeneralUtilities::SetDebugMode(hvGeneral::dbmNormal);
    OneItemPerLine();
    Put(Source(), "T=a;\r\nT=b;");
    ASSERT_TRUE(source_.CheckSource(false));
    ASSERT_FALSE(source_.CheckSource(false));
    const QString log = QString::fromUtf8(Read(LogFile()));
    QStringList expected{"Start CheckSource PreviewMode=False",
                         "SourceLocation=" + Source(),
                         "Reading FileDateTime of " + Source(),
                         "LastModified=",
                         "Min=0 Max=1",
                         "Process item 0",
                         "Process item 1",
                         "Finished CheckSource",
                         "Start CheckSource PreviewMode=False",
                         "Exit CheckSource as file has not changed"};
    qsizetype at = 0;
    for (const QString& line : expected) {
        // Each search starts where the previous line was found, so the list must appear in this
        // order. The second "Start CheckSource" is thus looked for only from "Finished
        // CheckSource" on. The log numbers the items from 0, unlike Item().
        at = log.indexOf(line, at);
        ASSERT_GE(at, 0) << line.toStdString() << "\n" << log.toStdString();
    }
}

}  // namespace
