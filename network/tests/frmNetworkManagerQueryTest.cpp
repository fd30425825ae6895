// Peers on loopback sockets ask the station and command it: the answers they read, what is
// passed on to the other peers and what is refused.
#include <gtest/gtest.h>

#include "StationFixture.h"

namespace {

class QueryTest : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        if (HasFatalFailure()) return;
        Open();
    }
};

struct QueryCase {
    QString query;
    QStringList answers;
};

TEST_F(QueryTest, EachQueryIsAnsweredOnItsConnection) {
    Peer& peer = Connect();
    Peer& other = Connect();
    const QString ten = Date(kTen);
    const QString eleven = Date(kEleven);
    QString allRanges = QStringLiteral("SET CARTGROUPRANGE INFOS");
    for (int range = 1; range <= 20; ++range)
        allRanges += QStringLiteral(",%1|").arg(range) +
                     (range == 1 ? "Jingles" : range == 3 ? "Promos &amp; Co" : "");
    const QString group12 = QStringLiteral("12,0,20,Weather &amp; News,-1");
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
    EXPECT_EQ(peer.Untaken(), QStringList());
    // Queries stay between the asker and the station.
    EXPECT_EQ(other.Untaken(), QStringList());
    // The ping and the clock leave the comm log alone.
    EXPECT_FALSE(manager_->txtLog.contains(":?"));
    EXPECT_FALSE(manager_->txtLog.contains("SET TIME"));
    EXPECT_TRUE(manager_->txtLog.contains("SET SPLITS COUNT,3"));
}

TEST_F(QueryTest, CommandsArePassedOnToTheOtherPeersWhetherOrNotCarriedOut) {
    Peer& from = Connect();
    Peer& second = Connect();
    Peer& third = Connect();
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
            EXPECT_EQ(second.Next(), c.line);
            EXPECT_EQ(third.Next(), c.line);
        }
    }
    from.Drain();
    second.Drain();
    EXPECT_EQ(second.Lines(), third.Lines());
    EXPECT_FALSE(from.Lines().contains("CART PLAY 12"));
}

TEST_F(QueryTest, AStationThatGreetsIsAskedForItsStatus) {
    Peer& slave = Connect();
    slave.Send("+Connected AppName=\"OrvaneNet4\" Version=\"4.0.1\" GUID=\"{S1}\"");
    EXPECT_EQ(slave.Next(), "GET STATUSXML");
    Peer& old = Connect();
    old.Send("+Connected AppName=\"OrvaneNet3\" Version=\"3.9\" GUID=\"{S2}\"");
    for (const char* question : {"GET SPLITS NAMES", "GET CG INS,INUSE", "GET CGR INS",
                                 "GET CG STATUS", "GET LOG STATUS"})
        EXPECT_EQ(old.Next(), question);

    // The GUID of a live connection: the newcomer goes, the first one stays.
    Peer& copy = Connect();
    copy.Send("+Connected AppName=\"OrvaneNet4\" Version=\"4.0.1\" GUID=\"{s1}\"");
    EXPECT_TRUE(RunUntil([&] { return copy.Closed(); }));
    slave.Send("GET SPLITS COUNT");
    EXPECT_EQ(slave.Next(), "SET SPLITS COUNT,3");
    EXPECT_EQ(copy.Untaken(), QStringList());
}

TEST_F(QueryTest, BreakCommandsFromAPeerPlayTheBreak) {
    Peer& slave = Connect();
    Take();
    // The hardware lines that follow the audio tell what the splits did.
    slave.Send("LOG PLAY " + Date(kTen));
    EXPECT_TRUE(RunUntil([&] { return events_.contains("line 1=1"); }));
    slave.Send("CG PLAY 12");
    EXPECT_TRUE(RunUntil([&] { return events_.contains("line 4=1"); }));
    slave.Send("KILL");
    EXPECT_TRUE(RunUntil([&] { return events_.contains("line 4=0"); }));
    EXPECT_EQ(splits_->GetCartGroupInPlayer(1), 0);
    EXPECT_EQ(slave.Untaken(), QStringList());
}

}  // namespace
