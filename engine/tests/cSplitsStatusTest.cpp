// The station's status texts, read back with a real XML parser, and the station-wide
// now-playing items and log-file check.
#include <QXmlStreamReader>

#include "platform/audioengine/LogItem.h"
#include "engine/OrvaneNet4_CommonFN.h"
#include "common/cartgroups/cCartGroup.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cItemStatus.h"
#include "testsupport/cSplitsFixture.h"

namespace {

// One line per element: its path, its attributes and, for a leaf, "=" and its text, e.g.
//   "splits/split index=2"   "splits/split/name=West <2>"
// Empty when the text is not well-formed.
QStringList Parse(const QString& xml) {
    // path holds the names of the open elements and open the position of each one's line, so the
    // end tag can add the text to the line its start tag wrote.
    QXmlStreamReader reader(xml);
    QStringList lines;
    QStringList path;
    QList<qsizetype> open;  // line of each open element
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path << reader.name().toString();
            QString line = path.join('/');
            for (const QXmlStreamAttribute& a : reader.attributes())
                line += ' ' + a.name().toString() + '=' + a.value().toString();
            open << lines.size();
            lines << line;
            text.clear();
        } else if (reader.isCharacters()) {
            // Collected, because the reader may hand over one text in several pieces.
            text += reader.text();
        } else if (reader.isEndElement()) {
            if (!text.isEmpty()) lines[open.last()] += '=' + text;
            // Without this the parent's end tag would take the child's text as its own.
            text.clear();
            path.removeLast();
            open.removeLast();
        }
    }
    // atEnd also turns true after a parse error, so the loop stops there and the error has to be
    // asked for.
    if (reader.hasError()) return {QStringLiteral("not XML: ") + reader.errorString()};
    return lines;
}

class SplitsStatusTest : public SplitsFixture {
protected:
    // Splits 1 and 2 of the fixture's profile, named with characters XML must escape.
    void TwoSplits() {
        // LoadProfile builds the splits from this number, so it is set first; the rebuilt splits
        // then need their logs opened, and the names go onto the new objects.
        splits_->Settings()->SetNumberSplits(2);
        ASSERT_TRUE(splits_->LoadProfile("Profile1"));
        ASSERT_EQ(splits_->NumberSplits(), 2);
        ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
        splits_->Split(1)->SplitName = "North & East";
        splits_->Split(2)->SplitName = "West <2>";
        splits_->Settings()->GUID = "{6F1C2A9E-1B2C-4D5E-8F90-A1B2C3D4E5F6}";
        Take();
    }
    void PlayTen() {
        ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, kTen}, true, false, 0, false));
        ASSERT_TRUE(splits_->BreakPlay(SDate{kToday, kTen}, 0));
    }
};

TEST_F(SplitsStatusTest, ARunningTwoSplitStationDescribesItselfInWellFormedXml) {
    TwoSplits();
    cCartGroups& groups = *splits_->CartGroups();
    // Ranges 2 to 20 lose their names, so that the expected text lists range 1, which keeps its
    // own, and range 3, named below. A range without a name is left out.
    for (qint16 range = 2; range <= 20; ++range) groups.SetCartGroupRangeName(range, QString());
    groups.SetCartGroupRangeName(3, "News & Weather <AM>");
    groups.CartGroup(17)->GroupName = "Morning Promo";
    // With stretching on, both lengths of group 17 come out as the required 30 s.
    groups.CartGroup(17)->RequiredLength = 30;
    splits_->Settings()->TimeStretchCartGroups = true;
    splits_->Split(1)->CartGroupSplit(17)->HDReferences = QStringList{"203"};
    groups.CartGroup(12)->GroupName = "Jingles & \"Stings\"";  // named, no carts anywhere

    PlayTen();
    Run(12);  // 8 s left on split 1, 3 s on split 2: both near their end
    ASSERT_TRUE(splits_->CartGroupCue(17, 0));

    const QString xml = splits_->GetStatusXML();
    // A parser would accept line breaks and a declaration, so both are checked on the raw text.
    EXPECT_FALSE(xml.contains('\n'));
    EXPECT_FALSE(xml.startsWith("<?xml"));
    const QString date = Date(kTen);
    // Compares structure and unescaped text. Moments not reached have no element: nearEnd is
    // there, reachedExtro and audioCompleted are not. Cart groups give both lengths even when they
    // are equal, unlike the breaks in GetBreakLengthsRangeXML.
    EXPECT_EQ(Parse(xml),
              QStringList({
                  "splits numberSplits=2 guid={6F1C2A9E-1B2C-4D5E-8F90-A1B2C3D4E5F6}",
                  "splits/split index=1",
                  "splits/split/name=North & East",
                  "splits/split index=2",
                  "splits/split/name=West <2>",
                  "splits/logPlayer",
                  "splits/logPlayer/status",
                  "splits/logPlayer/status/itemDate=" + date,
                  "splits/logPlayer/status/mode=playing",
                  "splits/logPlayer/status/nearEnd=true",
                  "splits/cartGroupPlayer index=1",
                  "splits/cartGroupPlayer/status",
                  "splits/cartGroupPlayer/status/mode=cued",
                  "splits/cartGroupPlayer/status/number=17",
                  "splits/cartGroupPlayer index=2",
                  "splits/cartGroupPlayer/status",
                  "splits/cartGroupPlayer/status/mode=closed",
                  "splits/cartGroupPlayer/status/number=0",
                  "splits/cartGroupPlayer index=3",
                  "splits/cartGroupPlayer/status",
                  "splits/cartGroupPlayer/status/mode=closed",
                  "splits/cartGroupPlayer/status/number=0",
                  "splits/cartGroupPlayer index=4",
                  "splits/cartGroupPlayer/status",
                  "splits/cartGroupPlayer/status/mode=closed",
                  "splits/cartGroupPlayer/status/number=0",
                  "splits/cartGroups",
                  "splits/cartGroups/cartGroup index=12",
                  "splits/cartGroups/cartGroup/name=Jingles & \"Stings\"",
                  "splits/cartGroups/cartGroup/itemLength",
                  "splits/cartGroups/cartGroup/itemLength/shortest=0",
                  "splits/cartGroups/cartGroup/itemLength/longest=0",
                  "splits/cartGroups/cartGroup index=17",
                  "splits/cartGroups/cartGroup/name=Morning Promo",
                  "splits/cartGroups/cartGroup/itemLength",
                  "splits/cartGroups/cartGroup/itemLength/shortest=30",
                  "splits/cartGroups/cartGroup/itemLength/longest=30",
                  "splits/cartGroupRanges",
                  "splits/cartGroupRanges/cartGroupRange index=1",
                  "splits/cartGroupRanges/cartGroupRange/name=Groups 1 to 20",
                  "splits/cartGroupRanges/cartGroupRange index=3",
                  "splits/cartGroupRanges/cartGroupRange/name=News & Weather <AM>",
              }))
        << xml.toStdString();

    // The parts are the texts the master is sent on their own, in the examples' exact form.
    EXPECT_EQ(splits_->GetLogPlayerStatusXML(),
              "<logPlayer><status><itemDate>" + date +
                  "</itemDate><mode>playing</mode><nearEnd>true</nearEnd></status></logPlayer>");
    EXPECT_EQ(splits_->GetCGPlayerStatusXML(1),
              "<cartGroupPlayer index=\"1\"><status><mode>cued</mode><number>17</number></status>"
              "</cartGroupPlayer>");
    // Parse undoes escaping, so the escaped ampersand and angle brackets are checked here on the
    // raw text.
    EXPECT_EQ(splits_->GetSplitsInfoXML(),
              "<split index=\"1\"><name>North &amp; East</name></split>"
              "<split index=\"2\"><name>West &lt;2&gt;</name></split>");
    // The whole is the parts joined in a fixed order inside one splits element; player 0 asks for
    // all four players.
    EXPECT_EQ(xml, "<splits numberSplits=\"2\" guid=\"{6F1C2A9E-1B2C-4D5E-8F90-A1B2C3D4E5F6}\">" +
                       splits_->GetSplitsInfoXML() + splits_->GetLogPlayerStatusXML() +
                       splits_->GetCGPlayerStatusXML(0) + splits_->GetCGInfoXML() +
                       splits_->GetCGRangesInfoXML() + "</splits>");
}

TEST_F(SplitsStatusTest, AnEndedBreakShowsAllThreeMomentsAndOnlyPlayersOneToFourExist) {
    TwoSplits();
    PlayTen();
    // The moments are set by hand on both splits, because the station shows one once all splits
    // have reached it.
    for (qint16 s = 1; s <= 2; ++s) {
        splits_->Split(s)->SetReached(cSplit::Moment::NearEnd, true);
        splits_->Split(s)->SetReached(cSplit::Moment::ReachedExtro, true);
        splits_->Split(s)->SetReached(cSplit::Moment::AudioCompleted, true);
    }
    EXPECT_TRUE(splits_->GetLogPlayerStatusXML().endsWith(
        "<nearEnd>true</nearEnd><reachedExtro>true</reachedExtro>"
        "<audioCompleted>true</audioCompleted></status></logPlayer>"));

    const struct {
        qint16 player;
        // Expected number of player elements: 0 gives the four players together, 1 and 4 give one
        // each, and numbers outside give an empty text.
        int elements;
    } cases[] = {{0, 4}, {1, 1}, {4, 1}, {5, 0}, {-1, 0}};
    for (const auto& c : cases) {
        const QString xml = splits_->GetCGPlayerStatusXML(c.player);
        EXPECT_EQ(xml.count("<cartGroupPlayer "), c.elements) << c.player;
        if (c.elements == 0) {
            EXPECT_TRUE(xml.isEmpty());
        }
    }
}

TEST(PlayerModeName, NamesEveryStatusCode) {
    // The codes have gaps; 0 and 7 belong to no mode and read as unknown.
    const std::pair<qint32, const char*> cases[] = {{1, "locked"}, {5, "playing"}, {9, "paused"},
                                                     {11, "cued"},  {14, "open"},   {18, "closed"},
                                                     {0, "unknown"}, {7, "unknown"}};
    for (const auto& [code, name] : cases)
        EXPECT_EQ(OrvaneNet4_CommonFN::GetPlayerModeName(code), name) << code;
}

TEST(SingleText, SevenSignificantDigitsWithAPointWhateverTheLocale) {
    // German writes a decimal comma, so formatting that followed the default locale would give
    // "95,5".
    QLocale::setDefault(QLocale(QLocale::German));
    // 1/3 is cut to seven digits. The float nearest to 123456.7 is 123456.703125, which seven
    // digits bring back to 123456.7; whole numbers get no point.
    const std::pair<float, const char*> cases[] = {
        {30, "30"}, {95.5f, "95.5"}, {7.5f, "7.5"}, {1.0f / 3, "0.3333333"}, {0, "0"},
        {123456.7f, "123456.7"}, {0.001f, "0.001"}, {-2.25f, "-2.25"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(OrvaneNet4_CommonFN::SingleText(value), text) << text;
    // The default locale holds for the whole process, so later tests would otherwise run in
    // German.
    QLocale::setDefault(QLocale::c());
}

TEST(ItemStatus, DisplayStatusColourAndXmlFollowThePlayerAndItsMoments) {
    cItemStatus fresh;
    EXPECT_EQ(fresh.DisplayStatus(), 0);
    EXPECT_EQ(cItemStatus::GetDisplayStatusColour(0), 0xFFFFFF);
    // Without an item date the text carries the number; once a date is set, further down, it takes
    // the number's place.
    EXPECT_EQ(fresh.GetStatusXML(), "<status><mode>closed</mode><number>0</number></status>");

    struct Case {
        qint32 player;
        bool nearEnd, reachedExtro, completed;
        qint32 display, colour;
    };
    // In these rows the moments change the display of a playing item (5) alone: near end, extro
    // and completed raise it from 2 to 3, 4 and 5. The furthest moment wins, so completed without
    // extro is 5. A cued item (11) stays 1 although near end is set.
    const Case cases[] = {
        {5, false, false, false, 2, 0xFF0000}, {5, true, false, false, 3, 0xFF00},
        {5, true, true, false, 4, 0xFF00FF},   {5, true, false, true, 5, 0xFFFFFF},
        {11, true, false, false, 1, 0xFFFF},   {9, false, false, false, 0, 0xFFFFFF},
        {14, false, false, true, 0, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        cItemStatus status;
        status.PlayerStatus = c.player;
        status.NearEnd = c.nearEnd;
        status.ReachedExtro = c.reachedExtro;
        status.AudioCompleted = c.completed;
        EXPECT_EQ(status.DisplayStatus(), c.display) << c.player << c.nearEnd << c.completed;
        EXPECT_EQ(cItemStatus::GetDisplayStatusColour(status.DisplayStatus()), c.colour);
    }
    // 6 has a colour of its own though no row above produces it; an unlisted value such as 99 gets
    // the colour of 0.
    EXPECT_EQ(cItemStatus::GetDisplayStatusColour(6), 0xFF);
    EXPECT_EQ(cItemStatus::GetDisplayStatusColour(99), 0xFFFFFF);

    cItemStatus item;
    item.ItemNumber = 7;
    item.SetItemDate(SDate{46037, 36000});
    item.PlayerStatus = 5;
    item.NearEnd = item.AudioCompleted = true;
    EXPECT_TRUE(item.IsItemDate(SDate{46037, 36000}));
    // Number 7 is set too but the date is written instead, and the extro, not reached, has no
    // element.
    EXPECT_EQ(item.GetStatusXML(),
              "<status><mode>playing</mode><itemDate>" +
                  hvGeneral::FormatISO8601(SDate{46037, 36000}, true, true) +
                  "</itemDate><nearEnd>true</nearEnd><audioCompleted>true</audioCompleted></status>");
    item.Reset(false);  // keeps the references
    EXPECT_EQ(item.ItemNumber, 7);
    EXPECT_TRUE(item.IsItemDate(SDate{46037, 36000}));
    EXPECT_EQ(item.PlayerStatus, 18);
    EXPECT_FALSE(item.NearEnd || item.ReachedExtro || item.AudioCompleted);
    item.ResetItemDate();
    EXPECT_EQ(item.GetStatusXML(), "<status><mode>closed</mode><number>7</number></status>");
}

// ---- Now-playing items ------------------------------------------------------------------------

TEST_F(SplitsStatusTest, ItemListsReadAndWriteByPosition) {
    LogItem first;
    first.SetHDReference("204");
    // The two cart values come back below as HDInEn and HDEnType.
    auto cart = std::make_shared<HDItem>();
    cart->SetIntroEnd(1, 7.5f);
    cart->SetEndType(3);
    first.SetHDItem(cart);
    LogItem second;
    // The comma is there on purpose: it must not cut the item in two when the list is split at
    // commas.
    second.SetTitle("Weather, then news");
    LogItem third;
    third.SetHDReference("301");
    const QString text = "CURRENTITEMS," + first.Serialise(0) + "," + second.Serialise(0) +
                         ",not an item," + third.Serialise(0);

    ASSERT_TRUE(splits_->SetCurrentZPRItems(text));
    const LogItemsPtr items = splits_->GetCurrentZPRItems();
    ASSERT_EQ(items->Count(), 3);  // the piece that does not read is dropped
    EXPECT_EQ(items->Item(2)->Title(), "Weather, then news");
    // The list text adds the cart's values behind an item's own serialisation; the items without a
    // cart add nothing.
    EXPECT_EQ(splits_->GetCurrentZPRItemsSerialisation(),
              items->Item(1)->Serialise(0) + " HDInEn=7.5 HDEnType=3," +
                  items->Item(2)->Serialise(0) + "," + items->Item(3)->Serialise(0));

    // An empty first position keeps its separator.
    LogItems gap;
    // An empty position writes no text but keeps its comma, so the item after it stays second.
    gap.Add(nullptr);
    gap.Add(items->Item(3));
    EXPECT_EQ(cSplits::ZPRItemListText(gap), "," + items->Item(3)->Serialise(0));

    // The keyword alone empties the list, the same list object.
    ASSERT_TRUE(splits_->SetCurrentZPRItems("CURRENTITEMS"));
    // Compares pointers: whoever holds the list sees it emptied.
    EXPECT_EQ(splits_->GetCurrentZPRItems(), items);
    EXPECT_EQ(items->Count(), 0);
    EXPECT_EQ(splits_->GetCurrentZPRItemsSerialisation(), "");
}

TEST_F(SplitsStatusTest, TheLogFileCheckWaitsForTheBreakAndTellsTheMasterOfNewLogs) {
    bool importAndRead = true;
    const SDate before{kToday - 1, 100};
    // A last check on the day before lets the test see whether the stamp moves: it stays during
    // the break and becomes kToday afterwards.
    splits_->LastLogFileCheck = before;
    PlayTen();
    Take();
    EXPECT_FALSE(splits_->CheckForUpdatedLogFile(importAndRead));
    EXPECT_EQ(splits_->GetLastLogFileCheckSD().Day, before.Day);
    ASSERT_TRUE(splits_->BreakDump(false, 0));
    Take();

    // True means that the check was made, not that a new log was found.
    EXPECT_TRUE(splits_->CheckForUpdatedLogFile(importAndRead));  // nothing newer anywhere
    EXPECT_EQ(splits_->GetLastLogFileCheckSD().Day, kToday);
    EXPECT_FALSE(Take().contains("LOG EDITED"));

    // Split 2's scheduler delivers a new version of today's log.
    cSplit* split = splits_->Split(2);
    const QString in = Root() + "/Incoming2";
    ASSERT_TRUE(QDir().mkpath(in));
    // Set before asking for the source file name, which is built from this directory.
    split->LogSourceDirectoryRaw = in;
    const QString source = split->GetSourceLogFileName(kToday, false);
    ASSERT_TRUE(WriteFile(source, "10:30:00|    |     202|Cart 202|  15|C\r\n"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // One hour ahead makes the source newer than the local copy however fast the test runs. The
    // time is set after the content, since writing would change it, and Qt needs the file open for
    // this.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(3600),
                                 QFileDevice::FileModificationTime));
    file.close();
    int redraws = 0;
    // Split 1 is watched although the new log is split 2's: the redraw is announced there too,
    // without a jump.
    QObject::connect(splits_->Split(1), &cSplit::UpdateDisplay, [&](bool jump) {
        EXPECT_FALSE(jump);
        ++redraws;
    });
    EXPECT_TRUE(splits_->CheckForUpdatedLogFile(importAndRead));
    EXPECT_TRUE(Take().contains("LOG EDITED"));
    EXPECT_GE(redraws, 1);
}

// A serial master's now-playing file: read only while no audio runs.
class FileSource : public INetworkControl {
public:
    // One list object for all checks, so the test can compare pointers.
    LogItemsPtr list = std::make_shared<LogItems>();
    int checks = 0;
    // The settings calls just succeed, so that loading a profile does not fail because of this
    // source.
    bool ReadSettings(const QString&) override { return true; }
    bool WriteSettings(QString&) override { return true; }
    bool ReloadSerialProfile(const QString&) override { return true; }
    LogItemsPtr CheckZPRSource() override {
        ++checks;
        return list;
    }
};

TEST_F(SplitsStatusTest, TheSourceFileIsNotReadWhileAudioRuns) {
    FileSource* source = nullptr;
    // Has to be in place before the station below is built and loaded, which is when it is called.
    // The returned pointer hands ownership over; source merely observes the object and must not
    // outlive it.
    cSettings::SetNetworkControlFactory([&source] {
        auto made = std::make_unique<FileSource>();
        source = made.get();
        return made;
    });
    cSplits splits;
    splits.SetCartStore(store_);
    splits.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(splits.ReadSettings("Profile1"));
    ASSERT_TRUE(splits.LoadProfile("Profile1"));
    ASSERT_TRUE(splits.OpenLogFileByDate(kToday));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(splits.BreakCueSD(SDate{kToday, kTen}, true, false, 0, false));
    ASSERT_TRUE(splits.BreakPlay(SDate{kToday, kTen}, 0));
    splits.CheckZPRSource();
    EXPECT_EQ(source->checks, 0);
    ASSERT_TRUE(splits.BreakDump(false, 0));
    splits.CheckZPRSource();
    EXPECT_EQ(source->checks, 1);
    // The station takes over the source's list itself and not a copy.
    EXPECT_EQ(splits.GetCurrentZPRItems(), source->list);
}

}  // namespace
