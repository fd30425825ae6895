// Peers on loopback sockets ask the station and command it: the answers they read, what is
// passed on to the other peers and what is refused.
#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include "platform/audioengine/LogItem.h"
#include "network/tests/StationFixture.h"
#include "testsupport/ZPRSimulator.h"
#include "engine/cZPRLink.h"
#include "platform/comm/uNetControlClient.h"

namespace {

// Runs the station with its listener open, so each test talks to it as real peers do: lines go out
// through sockets, and the answers are whatever those peers read.
class QueryTest : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        if (HasFatalFailure()) return;
        Open();
    }
};

// What an XML text says, one "path=text" or "path@attribute=value" entry each, read with a real
// XML reader; a text that does not read ends with the reader's error.
QStringList XmlFacts(const QString& xml) {
    QXmlStreamReader reader(xml);
    QStringList facts;
    // The names of the elements now open, outermost first. The text in <a><b>x</b></a> is met with
    // a and b open and gives "a/b=x".
    QStringList path;
    // An error also ends the loop, because the reader is at its end once it has failed. The facts
    // found up to then stay in the list, with the error after them.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                // The name goes on the path before the attributes are read, so an attribute is
                // listed under its own element and not under the parent.
                path << reader.name().toString();
                for (const QXmlStreamAttribute& attribute : reader.attributes())
                    facts << path.join('/') + '@' + attribute.name().toString() + '=' +
                                 attribute.value().toString();
                break;
            case QXmlStreamReader::EndElement:
                // The reader reports an end only for an element it has opened, so the path is
                // never empty here.
                path.removeLast();
                break;
            case QXmlStreamReader::Characters:
                // The text comes with its entities resolved: "&amp;" in the XML is "&" in the
                // fact. Tests therefore compare with plain names.
                facts << path.join('/') + '=' + reader.text().toString();
                break;
            default:
                break;
        }
    }
    if (reader.hasError()) facts << "error: " + reader.errorString();
    return facts;
}

// The answers are the lines the asker must read, in this order. A query may bring more than one.
struct QueryCase {
    QString query;
    QStringList answers;
};

TEST_F(QueryTest, EachQueryIsAnsweredOnItsConnection) {
    Peer& peer = Connect();
    // This peer asks nothing. It is there to show that queries and answers do not reach anyone
    // else.
    Peer& other = Connect();
    const QString ten = Date(kTen);
    const QString eleven = Date(kEleven);
    QString allRanges = QStringLiteral("SET CARTGROUPRANGE INFOS");
    // All 20 ranges are listed, the unnamed ones too, so range 2 adds ",2|" with nothing after the
    // bar. INS,INUSE, by contrast, names only ranges 1 and 3.
    for (int range = 1; range <= 20; ++range)
        allRanges += QStringLiteral(",%1|").arg(range) +
                     (range == 1 ? "Jingles" : range == 3 ? "Promos &amp; Co" : "");
    const QString group12 = QStringLiteral("12,0,20,Weather &amp; News,-1");
    // A failed query comes back whole behind "+FAIL ", so the empty query gives just that prefix.
    // Some cart-group queries are answered with two such lines. For break lengths, BL and BLS end
    // in -1 where the BLSR answers carry a value, and a range whose end lies before its start
    // fails. Names are escaped as in XML even in plain text answers.
    const QueryCase cases[] = {
        {"GET TIME", {"SET TIME " + hvGeneral::FormatISO8601(DateTimeUtilities::Now(), true, true)}},
        {"get splits count", {"SET SPLITS COUNT,3"}},
        {"REQUEST SERVICES COUNT", {"SET SPLITS COUNT,3"}},
        {"GET SPLITS NAMES", {"SET SPLITS NAMES,North, East,South,West"}},
        {"GET SPLITS COUNTALL", {"SET SPLITS COUNTALL,3,0"}},
        {"GET SYS NM", {"SET SYS NM,0"}},
        {"GET CGR INS,INUSE", {"SET CGR INS,1|Jingles,3|Promos &amp; Co"}},
        {"GET CGR INFOS", {allRanges}},
        {"GET LOG TIME", {"SET LOG TIME " + ten}},
        {"GET LOG BL," + ten, {"SET LOG BL," + ten + ",0,20,-1"}},
        {"GET LOG BREAKLENGTH," + eleven, {"SET LOG BREAKLENGTH," + eleven + ",10,10,-1"}},
        {"GET LOG BLS," + ten + "," + eleven,
         {"SET LOG BLS," + ten + "|0|20|-1," + eleven + "|10|10|-1"}},
        {"GET LOG BLSR," + ten + "," + eleven,
         {"SET LOG BLS," + ten + "|0|20|20," + eleven + "|10|10|10"}},
        {"GET LOG BREAKLENGTHSRANGE," + ten + "," + ten, {"SET LOG BREAKLENGTHS," + ten + "|0|20|20"}},
        {"GET CG IN,12", {"SET CG IN," + group12}},
        {"GET CARTGROUP INFO,12", {"SET CARTGROUP INFO," + group12}},
        {"GET CG INS,5,401,12", {"SET CG INS,5|0|0|Five|-1,12|0|20|Weather &amp; News|-1"}},
        {"GET CARTGROUP INFOS,0", {"SET CARTGROUP INFOS"}},
        {"GET CG IN,INUSE", {"SET CG IN,5,0,0,Five,-1", "SET CG IN," + group12}},
        {"GET CG IN,401", {"+FAIL GET CG IN,401"}},
        {"GET CG LENGTH,5", {"+FAIL GET CG LENGTH,5", "+FAIL GET CG LENGTH,5"}},
        {"GET CG GLS,5", {"+FAIL GET CG GLS,5", "+FAIL GET CG GLS,5"}},
        {"GET LOG MODE", {"+FAIL GET LOG MODE"}},
        {"GET LOG SCRIPT", {"+FAIL GET LOG SCRIPT"}},
        {"GET LOG BL", {"+FAIL GET LOG BL"}},
        {"GET LOG BLSR," + ten, {"+FAIL GET LOG BLSR," + ten}},
        {"GET LOG BLSR," + eleven + "," + ten, {"+FAIL GET LOG BLSR," + eleven + "," + ten}},
        {"GET SPLITS", {"+FAIL GET SPLITS"}},
        {"GET SPLITS OTHER", {"+FAIL GET SPLITS OTHER"}},
        {"GET WHATEVER X", {"+FAIL GET WHATEVER X"}},
        {"?", {"*"}},
        {"", {"+FAIL "}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        peer.Send(c.query);
        for (const QString& answer : c.answers) EXPECT_EQ(peer.Next(), answer);
    }
    // Catches surplus lines: each expected answer has been taken by now, so anything left was sent
    // once too often.
    EXPECT_EQ(peer.Untaken(), QStringList());
    // Queries stay between the asker and the station.
    EXPECT_EQ(other.Untaken(), QStringList());
    // The ping and the clock leave the comm log alone.
    EXPECT_FALSE(manager_->txtLog.contains(":?"));
    EXPECT_FALSE(manager_->txtLog.contains("SET TIME"));
    // Shows that other answers do reach the log, so the two checks above cannot pass merely
    // because it is empty.
    EXPECT_TRUE(manager_->txtLog.contains("SET SPLITS COUNT,3"));
}

TEST_F(QueryTest, CommandsArePassedOnToTheOtherPeersWhetherOrNotCarriedOut) {
    Peer& from = Connect();
    Peer& second = Connect();
    Peer& third = Connect();
    // With slave plays refused, CG PLAY 12 fails here and must still reach the other peers:
    // passing a command on does not depend on carrying it out.
    control_.RespondSlavePlayCommands = false;
    struct Case {
        QString line;
        bool relayed;
        QString answer;  // empty: none
    } const cases[] = {
        {"CART PLAY 12", true, "+FAIL CART PLAY 12"},
        {"CG PLAY 12", true, "+FAIL CG PLAY 12"},
        {"DIS CG", true, "+FAIL DIS CG"},
        {"ZPR SOMETHING", true, ""},
        {"SYS NM", false, ""},
        {"LOG PLAYED " + Date(kTen), false, "+FAIL LOG PLAYED " + Date(kTen)},
        {"CG EDITED", false, ""},
        {"SET SPLITS COUNT,3", false, ""},
        {"KILL", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        from.Send(c.line);
        if (!c.answer.isEmpty()) {
            EXPECT_EQ(from.Next(), c.answer);
        }
        if (c.relayed) {
            // Both other peers must get the line unchanged. The sender gets at most the failure.
            EXPECT_EQ(second.Next(), c.line);
            EXPECT_EQ(third.Next(), c.line);
        }
    }
    from.Drain();
    second.Drain();
    // The two peers that only listened must have read exactly the same lines, and the sender must
    // not have had its own command returned.
    EXPECT_EQ(second.Lines(), third.Lines());
    EXPECT_FALSE(from.Lines().contains("CART PLAY 12"));
}

TEST_F(QueryTest, AStationThatGreetsIsAskedForItsStatus) {
    Peer& slave = Connect();
    slave.Send("+Connected AppName=\"OrvaneNet4\" Version=\"4.0.1\" GUID=\"{S1}\"");
    // A class 4 station is asked a single question that covers its whole status in XML. A class 3
    // station gets five separate text questions instead, in the order listed below.
    EXPECT_EQ(slave.Next(), "GET STATUSXML");
    Peer& old = Connect();
    old.Send("+Connected AppName=\"OrvaneNet3\" Version=\"3.9\" GUID=\"{S2}\"");
    for (const char* question : {"GET SPLITS NAMES", "GET CG INS,INUSE", "GET CGR INS",
                                 "GET CG STATUS", "GET LOG STATUS"})
        EXPECT_EQ(old.Next(), question);

    // The GUID of a live connection: the newcomer goes, the first one stays.
    Peer& copy = Connect();
    // Differs from the first station's GUID only in case, which still makes it the same station.
    copy.Send("+Connected AppName=\"OrvaneNet4\" Version=\"4.0.1\" GUID=\"{s1}\"");
    EXPECT_TRUE(RunUntil([&] { return copy.Closed(); }));
    slave.Send("GET SPLITS COUNT");
    EXPECT_EQ(slave.Next(), "SET SPLITS COUNT,3");
    // The newcomer was closed without being asked for its status, so it never counted as a
    // station.
    EXPECT_EQ(copy.Untaken(), QStringList());
}

TEST_F(QueryTest, BreakCommandsFromAPeerPlayTheBreak) {
    Peer& slave = Connect();
    // Clears what was recorded during set-up, so that the hardware lines waited for below are due
    // to the commands sent here.
    Take();
    // The hardware lines that follow the audio tell what the splits did.
    slave.Send("LOG PLAY " + Date(kTen));
    // The command travels through a socket and the event loop, so its effect has to be waited for.
    // Each command is sent only after the one before it has shown its effect.
    EXPECT_TRUE(RunUntil([&] { return events_.contains("line 1=1"); }));
    slave.Send("CG PLAY 12");
    EXPECT_TRUE(RunUntil([&] { return events_.contains("line 4=1"); }));
    slave.Send("KILL");
    EXPECT_TRUE(RunUntil([&] { return events_.contains("line 4=0"); }));
    EXPECT_EQ(splits_->GetCartGroupInPlayer(1), 0);
    EXPECT_EQ(slave.Untaken(), QStringList());
}

}  // namespace

namespace {

TEST_F(QueryTest, XmlQueriesAnswerWithTheStationsStateEscaped) {
    Peer& peer = Connect();
    // The name holds all five characters that XML reserves. If one went out unescaped, the reader
    // would stop with an error or return another name.
    splits_->Split(3)->SplitName = QStringLiteral("West <\"Coast\"> & 'Isles'");
    struct XmlCase {
        QString query;
        QString head;
        QStringList facts;  // each must be among what the XML says
    } const cases[] = {
        {"GET STATUSXML",
         "SET STATUSXML ",
         {"splits@numberSplits=3", "splits@guid=" + QString(kOwnGuid), "splits/split@index=3",
          "splits/split/name=North, East", "splits/split/name=West <\"Coast\"> & 'Isles'",
          "splits/cartGroups/cartGroup@index=12", "splits/cartGroups/cartGroup/name=Weather & News",
          "splits/cartGroupRanges/cartGroupRange/name=Promos & Co",
          "splits/cartGroupPlayer@index=4"}},
        {"GET CG INFOXML",
         "SET CG INFOXML,",
         {"cartGroups/cartGroup@index=5", "cartGroups/cartGroup/name=Five",
          "cartGroups/cartGroup/name=Weather & News", "cartGroups/cartGroup/itemLength/longest=20"}},
        {"GET CARTGROUP INFOXML", "SET CG INFOXML,", {"cartGroups/cartGroup/name=Weather & News"}},
        {"GET CGR INFOXML",
         "SET CGR INFOXML,",
         {"cartGroupRanges/cartGroupRange@index=1", "cartGroupRanges/cartGroupRange/name=Jingles",
          "cartGroupRanges/cartGroupRange@index=3",
          "cartGroupRanges/cartGroupRange/name=Promos & Co"}},
        {"GET LOG PLAYERSTATUSXML", "SET LOG PLAYERSTATUSXML,", {"logPlayer/status/itemDate=" + Date(kTen)}},
    };
    for (const XmlCase& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        peer.Send(c.query);
        const QString answer = peer.Next();
        ASSERT_TRUE(answer.startsWith(c.head)) << answer.toStdString();
        // What follows the head must be a complete XML text by itself, so the head is cut off
        // before the reader sees it.
        const QStringList facts = XmlFacts(answer.mid(c.head.size()));
        EXPECT_FALSE(facts.join('\n').contains("error: ")) << facts.join('\n').toStdString();
        for (const QString& fact : c.facts) EXPECT_TRUE(facts.contains(fact)) << fact.toStdString();
    }
    EXPECT_FALSE(XmlFacts(QString()).isEmpty());  // an empty text does not read as XML

    // The cart-group players' status is one element per player, side by side.
    peer.Send("GET CG PLAYERSTATUSXML");
    const QString players = peer.Next();
    ASSERT_TRUE(players.startsWith("SET CG PLAYERSTATUSXML,"));
    // An XML text may have only one outermost element, and this answer has one per player. The
    // wrapper makes it readable; without it the second player would be an error.
    const QStringList facts =
        XmlFacts("<players>" + players.mid(QStringLiteral("SET CG PLAYERSTATUSXML,").size()) + "</players>");
    EXPECT_FALSE(facts.join('\n').contains("error: "));
    for (int player = 1; player <= 4; ++player)
        EXPECT_TRUE(facts.contains(QStringLiteral("players/cartGroupPlayer@index=%1").arg(player)));
    EXPECT_EQ(peer.Untaken(), QStringList());
}

TEST_F(QueryTest, CurrentItemsFromTheMasterAreLoadedPassedOnAndAnswered) {
    Peer& peer = Connect();
    peer.Send("GET LOG CURRENTITEMS");
    // With no items loaded, the answer is the head with nothing after its comma.
    EXPECT_EQ(peer.Next(), "SET LOG CURRENTITEMS,");

    LogItem first;
    first.SetHDReference("204");
    LogItem second;
    // The comma is deliberate. Items are joined by commas, so one inside a title must not split
    // it: the count below has to be 2 and the title complete.
    second.SetTitle("Weather, then news");
    const QString items = first.Serialise(0) + "," + second.Serialise(0);
    const QString line = "SET LOG CURRENTITEMS," + items;
    // From a slave the items are ignored.
    peer.Send(line);
    // Asking again on the same connection shows that the line before it was ignored, since the
    // list is still empty.
    peer.Send("GET LOG CURRENTITEMS");
    EXPECT_EQ(peer.Next(), "SET LOG CURRENTITEMS,");

    // Only as the slave of a master does the station take items, and only over its outgoing link,
    // whose reference is passed here.
    control_.MasterMode = 2;
    EXPECT_TRUE(Process(line, uComm3::OutgoingReference));
    EXPECT_EQ(peer.Next(), line);  // passed on down
    ASSERT_EQ(splits_->GetCurrentZPRItems()->Count(), 2);
    EXPECT_EQ(splits_->GetCurrentZPRItems()->Item(2)->Title(), "Weather, then news");
    peer.Send("GET LOG CURRENTITEMS");
    // The answer must equal the line that came from the master, so loading the items and writing
    // them out again loses nothing.
    EXPECT_EQ(peer.Next(), line);
}

}  // namespace

namespace {

// The station as the slave of a master on 127.0.0.20, which the test plays.
class MasterLinkTest : public StationFixture {
protected:
    // The link the station opened, once it has been greeted as `appName` over it.
    QTcpSocket* LinkUp(const char* appName) {
        // Port 0 lets the system choose a free one. Listening has to come first, because the
        // address given to the station needs that port and Open() starts the connection.
        if (!master_.listen(QHostAddress(QStringLiteral("127.0.0.20")), 0)) return nullptr;
        control_.MasterMode = 2;
        control_.MasterAddress = QStringLiteral("127.0.0.20:%1").arg(master_.serverPort());
        Open();
        if (!RunUntil([&] { return master_.hasPendingConnections(); })) return nullptr;
        // The socket belongs to master_, which deletes it, so callers must not.
        QTcpSocket* link = master_.nextPendingConnection();
        link->write(QByteArray("+Connected AppName=\"") + appName +
                    "\" Version=\"4.0.2\" GUID=\"{MASTER}\"\r\n");
        // The greeting decides whether the master uses XML, so tests may look at that only once it
        // has been handled. The master's link is connection 2, and value() looks it up without
        // adding a record.
        RunUntil([&] { return manager_->HasMaster && manager_->ConnectionTable.value(2).Greeted; });
        return link;
    }
    // The next line the master is sent that starts with `head`, without it; empty after 5 s.
    QString LineStarting(QTcpSocket* link, const QString& head) {
        QString found;
        RunUntil([&] {
            // One read can end in the middle of a line or bring several, so the text is collected
            // in received_ and the remainder waits for the next call.
            received_ += QString::fromUtf8(link->readAll());
            for (qsizetype end; (end = received_.indexOf("\r\n")) >= 0;) {
                const QString line = received_.left(end);
                // Takes the line and its two end characters off the front: from "A\r\nB", with end
                // at 1, three characters go and "B" stays. Lines that do not start with head are
                // dropped, so a test must ask for lines in the order they are sent.
                received_.remove(0, end + 2);
                if (line.startsWith(head)) {
                    found = line.mid(head.size());
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    QTcpServer master_;
    QString received_;
};

TEST_F(MasterLinkTest, AMasterThatUsesXmlIsSentThePlayersStatus) {
    QTcpSocket* link = LinkUp("OrvaneNetMaster4");
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(manager_->MasterUsesXML());

    ASSERT_TRUE(manager_->SendLogPlayerStatusXMLToMaster());
    const QStringList log = XmlFacts(LineStarting(link, "SET LOG PLAYERSTATUSXML,"));
    EXPECT_TRUE(log.contains("logPlayer/status/itemDate=" + Date(kTen))) << log.join('\n').toStdString();
    EXPECT_FALSE(log.join('\n').contains("error: "));

    // Only the player asked for is sent, so the text has a single outermost element and needs no
    // wrapper. A player without a cart group reports the number 0.
    ASSERT_TRUE(manager_->SendCGPlayerStatusXMLToMaster(3));
    const QStringList player = XmlFacts(LineStarting(link, "SET CG PLAYERSTATUSXML,"));
    EXPECT_TRUE(player.contains("cartGroupPlayer@index=3")) << player.join('\n').toStdString();
    EXPECT_TRUE(player.contains("cartGroupPlayer/status/number=0"));
    EXPECT_FALSE(player.join('\n').contains("error: "));
}

TEST_F(MasterLinkTest, ItemsFromTheMasterReachTheNowPlayingFeed) {
    // This name does not mark an XML master, so the status texts of the test above would not
    // apply. Current items are taken from such a master all the same.
    QTcpSocket* link = LinkUp("OrvaneNet4");
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(manager_->MasterUsesXML());
    LogItem item;
    item.SetTitle("Morning & news");
    link->write(("SET LOG CURRENTITEMS," + item.Serialise(0) + "\r\n").toUtf8());
    // The line arrives through the event loop, so the test waits for the count and stops here if
    // it never becomes 1, before asking for the item.
    ASSERT_TRUE(RunUntil([&] { return splits_->GetCurrentZPRItems()->Count() == 1; }));
    EXPECT_EQ(splits_->GetCurrentZPRItems()->Item(1)->Title(), "Morning & news");
}

}  // namespace

namespace {

TEST_F(QueryTest, LinesForTheNowPlayingApplicationReachItsControllingLink) {
    ZPRSimulator zpr;
    ASSERT_TRUE(zpr.Start());
    cZPRLink link;
    // A short retry time keeps the test quick if the first attempt to connect fails.
    link.Client().ReconnectMs = 100;
    cSplit* split = splits_->Split(2);
    split->ZPRServerName = QStringLiteral("127.0.0.1");
    // The setting is an offset and not a port: the link adds it to kBasePort. If the simulator
    // listened on kBasePort + 7, the value would be 7.
    split->ZPRControlPort = static_cast<qint16>(zpr.Port() - cZPRLink::kBasePort);
    link.SetSplit(split);
    link.ConnectToZPR();
    // The link must be up before the peer sends its line, or there would be nothing to hand the
    // line to.
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return link.Status() == 4; }));

    Peer& peer = Connect();
    peer.Send("ZPR SHOW Morning & news");
    EXPECT_TRUE(ZPRSimulator::WaitFor([&] { return zpr.messages.contains("ZPR SHOW Morning & news"); }))
        << zpr.messages.join('\n').toStdString();
    // A query is answered here and never handed on.
    peer.Send("GET SPLITS COUNT");
    // Once the answer has been read the query has been dealt with, so its absence among the
    // simulator's messages means something.
    EXPECT_EQ(peer.Next(), "SET SPLITS COUNT,3");
    EXPECT_FALSE(zpr.messages.join('\n').contains("GET SPLITS"));
    zpr.Kill();
}

}  // namespace
