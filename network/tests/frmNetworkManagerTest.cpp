/*
 * Runs link managers against each other and against plain sockets over loopback addresses, and
 * checks their connection records, comm logs and return values. A station owns its settings and
 * the manager built on them: the settings are filled first, InitialiseNetworkSockets then opens
 * the links, and the test spins the event loop until the expected state shows. In the connection
 * table, references 1 and 2 stand for master links and accepted peers start at 3, so a master sees
 * its first slave at 3 and the slave sees its master at 2. Other tests open no link and instead
 * fill the table or call handlers by hand.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

#include "platform/utility/GeneralUtilities.h"
#include "testsupport/LogFixture.h"
#include "testsupport/PlayoutControlClient.h"
#include "platform/utility/SystemInformation.h"
#include "network/cNetworkControl.h"
#include "engine/cSplits.h"
#include "network/frmNetworkManager.h"
#include "common/hvGeneral.h"
#include "platform/comm/uComm3.h"
#include "platform/comm/uNetControlServer.h"

namespace {

// QCoreApplication keeps references to argc and argv, so they are static and stay valid as long as
// it does. An application that already exists is used as it is.
void App() {
    static int argc = 1;
    static char name[] = "link_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A port is free per address, so the probe listens on the very address the caller will use. The
// result is 0 when that address cannot be listened on.
quint16 FreePortOn(const QString& address) {
    QTcpServer probe;
    return probe.listen(QHostAddress(address), 0) ? probe.serverPort() : 0;
}

// Both ends of a link live in this thread. qWaitFor processes events between its checks, so they
// can talk to each other; a blocking wait would stall them both.
bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
}

// One station's link manager with its own settings.
struct Station {
    explicit Station(const QString& address) {
        settings.ListenAddress = address;
        manager = std::make_unique<frmNetworkManager>(&settings);
        // A short retry interval, so that the restart test sees several attempts within its one
        // second of waiting.
        manager->hvCommRemote->ReconnectMs = 200;
    }
    bool LogHas(const QString& text) const { return manager->txtLog.contains(text); }
    int LogCount(const QString& text) const { return int(manager->txtLog.count(text)); }
    // Declared before the manager, which holds a pointer to it, and therefore destroyed after it.
    cNetworkControl settings;
    std::unique_ptr<frmNetworkManager> manager;
};

class LinkManagerTest : public LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        App();
        GeneralUtilities::SetDebugMode(0);
        // Fixes the name this computer goes by, so that a test can give the station its own name
        // as master address.
        SystemInformation::SetTestComputerName(QStringLiteral("STUDIO9"));
    }
    void TearDown() override { SystemInformation::SetTestComputerName(QString()); }

    // A master on 127.0.0.2 that lets slaves connect on a free port.
    static void MakeMaster(Station& master) {
        master.settings.AllowSlaveConnections = true;
        // Port 0 lets the system choose, so tests do not collide; the number is read back from
        // ListeningPort.
        master.settings.SlaveConnectionPort = 0;
        ASSERT_TRUE(master.manager->InitialiseNetworkSockets());
        ASSERT_TRUE(master.manager->hvCommRemote->Listening());
    }
    static QString MasterAddress(const Station& master) {
        // The port is known once the master listens, so this can be called after MakeMaster but
        // not before.
        return QStringLiteral("127.0.0.2:%1").arg(master.manager->hvCommRemote->ListeningPort());
    }
    static void MakeSlave(Station& slave, const QString& masterAddress) {
        // Mode 2 follows another station over the network. The call returns before the link is up,
        // so tests wait for HasMaster.
        slave.settings.MasterMode = 2;
        slave.settings.MasterAddress = masterAddress;
        ASSERT_TRUE(slave.manager->InitialiseNetworkSockets());
    }
};

TEST_F(LinkManagerTest, ASlaveLinksToItsMasterAndBothGreet) {
    Station master(QStringLiteral("127.0.0.2"));
    Station slave(QStringLiteral("127.0.0.3"));
    MakeMaster(master);
    MakeSlave(slave, MasterAddress(master));

    // Waits for both ends: the slave may know of its link before the master has handled the new
    // connection.
    ASSERT_TRUE(
        WaitFor([&] { return slave.manager->HasMaster && master.LogHas("NewCon:[I:127.0.0.3]"); }));
    ASSERT_TRUE(
        WaitFor([&] { return slave.LogHas("RecMsg:[F:002]:+Connected AppName=\"OrvaneNet4\""); }));
    EXPECT_TRUE(master.LogHas("MsgOut:[T:127.0.0.3]:+Connected AppName=\"OrvaneNet4\" Version=\""));
    EXPECT_TRUE(slave.LogHas("MsgOut:[T:" + MasterAddress(master) + "(NM)]:GET LOG CURRENTITEMS"));
    // The history marks received lines with "<-" and sent ones with "->". value(3) gives an empty
    // record while the entry does not exist yet, so the check may run early.
    ASSERT_TRUE(WaitFor([&] {
        return master.manager->ConnectionTable.value(3).History.contains(
            "<-GET LOG CURRENTITEMS\r\n");
    }));
    // An accepted peer is named by its address, and the log then shows that name instead of the
    // number 003.
    EXPECT_EQ(master.manager->ConnectionTable[3].Name, "127.0.0.3");
    EXPECT_TRUE(master.manager->ConnectionTable[3].History.contains("->SET SYS NM,0\r\n"));
    EXPECT_TRUE(master.LogHas("MsgOut:[T:127.0.0.3]:SET SYS NM,0"));

    // A broadcast of the master reaches the slave as one line.
    master.manager->SendKill();
    ASSERT_TRUE(
        WaitFor([&] { return slave.manager->ConnectionTable[2].History.contains("<-KILL\r\n"); }));
    EXPECT_TRUE(master.LogHas("MsgOut:[T:All]:KILL"));
}

TEST_F(LinkManagerTest, TheSlaveLinkComesBackByItselfAfterTheMasterRestarts) {
    auto master = std::make_unique<Station>(QStringLiteral("127.0.0.2"));
    Station slave(QStringLiteral("127.0.0.3"));
    MakeMaster(*master);
    // Noted before the master is destroyed: the slave goes on trying this port, so the new master
    // has to listen on the same one.
    const int port = master->manager->hvCommRemote->ListeningPort();
    MakeSlave(slave, MasterAddress(*master));
    ASSERT_TRUE(WaitFor([&] { return slave.manager->HasMaster; }));

    master.reset();
    ASSERT_TRUE(WaitFor([&] { return !slave.manager->HasMaster; }));
    QTest::qWait(1000);  // several failed attempts, one outage
    // At 200 ms per attempt about five fail in this second, yet the loss is logged once for the
    // whole outage and not once per attempt.
    EXPECT_EQ(slave.LogCount("Link:Link to 127.0.0.2:" + QString::number(port) + " lost"), 1)
        << slave.manager->txtLog.toStdString();

    master = std::make_unique<Station>(QStringLiteral("127.0.0.2"));
    master->settings.AllowSlaveConnections = true;
    master->settings.SlaveConnectionPort = port;
    ASSERT_TRUE(master->manager->InitialiseNetworkSockets());
    ASSERT_TRUE(WaitFor(
        [&] { return slave.manager->HasMaster && master->LogHas("NewCon:[I:127.0.0.3]"); }));
    EXPECT_TRUE(slave.LogHas("Link:Link to 127.0.0.2:" + QString::number(port) + " is back"));
    // One greeting for the first link and one for the restored link; the failed attempts in
    // between must not add any.
    EXPECT_EQ(slave.LogCount("MsgOut:[T:127.0.0.2:" + QString::number(port) + "(NM)]:+Connected"),
              2);
}

TEST_F(LinkManagerTest, APeerOutsideTheAllowListIsRefusedWithItsAddress) {
    Station master(QStringLiteral("127.0.0.2"));
    Station slave(QStringLiteral("127.0.0.3"));
    master.settings.AllowedPeers = QStringLiteral("127.0.0.9, 10.0.0.0/8");
    MakeMaster(master);
    MakeSlave(slave, MasterAddress(master));
    ASSERT_TRUE(WaitFor([&] {
        return master.LogHas("Link:Refused connection from 127.0.0.3: not an allowed peer");
    }));
    // A refused peer must not get as far as being announced or counted as a connection.
    EXPECT_FALSE(master.LogHas("NewCon:"));
    EXPECT_EQ(master.manager->hvCommRemote->ConnectionCount(), 0);
}

TEST_F(LinkManagerTest, AnOverlongLineClosesOnlyThatConnection) {
    Station master(QStringLiteral("127.0.0.2"));
    Station slave(QStringLiteral("127.0.0.3"));
    MakeMaster(master);
    MakeSlave(slave, MasterAddress(master));
    // The slave has to be connected before the flooder comes, so that the counts tell them apart:
    // 1 is the slave, 2 is both.
    ASSERT_TRUE(WaitFor([&] { return master.manager->hvCommRemote->ConnectionCount() == 1; }));

    QTcpSocket flooder;
    flooder.connectToHost(QStringLiteral("127.0.0.2"),
                          quint16(master.manager->hvCommRemote->ListeningPort()));
    ASSERT_TRUE(WaitFor([&] { return master.manager->hvCommRemote->ConnectionCount() == 2; }));
    // One mebibyte without a line end. The receiver must give up on such a line instead of
    // buffering it on, and it does so by closing the connection.
    flooder.write(QByteArray(1024 * 1024, 'x'));
    ASSERT_TRUE(
        WaitFor([&] { return flooder.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(master.LogHas("without a line end; closed"));
    EXPECT_EQ(master.manager->hvCommRemote->ConnectionCount(), 1);

    // The slave shares the listener with the flooder. A broadcast that still reaches it shows that
    // its own link was left alone.
    master.manager->SendCGPlay(12);
    EXPECT_TRUE(WaitFor(
        [&] { return slave.manager->ConnectionTable[2].History.contains("<-CG PLAY 12\r\n"); }));
    EXPECT_TRUE(slave.manager->HasMaster);
}

TEST_F(LinkManagerTest, ReceivedTextIsCutIntoLines) {
    Station station(QStringLiteral("127.0.0.2"));
    MakeMaster(station);
    frmNetworkManager& links = *station.manager;
    QTcpSocket peer;
    // Binding the client end to its own loopback address gives the peer a name that the log lines
    // can be checked for.
    peer.bind(QHostAddress("127.0.0.5"));
    peer.connectToHost("127.0.0.2", quint16(links.hvCommRemote->ListeningPort()));
    ASSERT_TRUE(peer.waitForConnected(3000));
    ASSERT_TRUE(WaitFor([&] { return links.ConnectionTable.size() > 3; }));
    // Rebuilds the received lines from the history by keeping the text after "<-". An empty line
    // shows as a bare "<-" and gives an empty string, so it is counted too.
    const auto received = [&] {
        QStringList lines;
        for (const QString& line :
             links.ConnectionTable[3].History.split("\r\n", Qt::SkipEmptyParts))
            if (line.contains("<-")) lines << line.mid(line.indexOf("<-") + 2);
        return lines;
    };
    // The pause after the flush lets the receiver read this piece before the next one is sent;
    // without it, pieces could arrive together and the cuts would go untested.
    const auto send = [&](const QByteArray& bytes) {
        peer.write(bytes);
        peer.flush();
        QTest::qWait(100);
    };
    send("+O");
    EXPECT_TRUE(received().isEmpty());
    // The CR already ends "+OK". The LF arrives in a later read and has to be recognised as the
    // second half of that line end, not as an empty line.
    send("K\r");
    send("\n");
    ASSERT_TRUE(WaitFor([&] { return station.LogHas("RecMsg:[F:127.0.0.5]:+OK"); }));
    // A backspace deletes the character before it. The first finds an empty line and does nothing,
    // the second removes the B, and "AC" remains.
    send("\bAB\bC\n");
    // In this order the two characters are two line ends: LF closes "+FAIL" and CR closes an empty
    // line, which brings the total to 4.
    send("+FAIL\n\r");
    ASSERT_TRUE(WaitFor([&] { return received().size() == 4; }));
    // A CR LF cut between two reads ends one line, not two.
    EXPECT_EQ(received(), QStringList({"+OK", "AC", "+FAIL", ""}));
    EXPECT_TRUE(station.LogHas("RecMsg:[F:127.0.0.5]:+FAIL"));
}

// A peer that sends a line far longer than any command gets it back cut in its refusal, and
// the comm log keeps a cut copy: neither grows with what the peer sends.
TEST_F(LinkManagerTest, ALongUnknownLineIsEchoedAndLoggedCut) {
    Station station(QStringLiteral("127.0.0.2"));
    MakeMaster(station);
    frmNetworkManager& links = *station.manager;
    QTcpSocket peer;
    peer.bind(QHostAddress("127.0.0.5"));
    peer.connectToHost("127.0.0.2", quint16(links.hvCommRemote->ListeningPort()));
    ASSERT_TRUE(peer.waitForConnected(3000));
    // The line is 60008 characters long, far above the 2048 allowed below for the echo and for a
    // log entry.
    const QByteArray line = "LOG JUNK" + QByteArray(60000, 'j');
    peer.write(line + "\r\n");
    QByteArray answer;
    ASSERT_TRUE(WaitFor([&] {
        answer += peer.readAll();
        return answer.contains("+FAIL LOG JUNK");
    }));
    // Gives the rest of the answer time to arrive, because an echo that was not cut would come in
    // over several reads.
    QTest::qWait(200);
    answer += peer.readAll();
    const QByteArray echo = answer.mid(answer.indexOf("+FAIL LOG JUNK"));
    EXPECT_LT(echo.indexOf("\r\n"), 2048);
    EXPECT_LT(links.txtLog.size(), 20000);
    for (const QString& entry : links.txtLog.split("\r\n")) EXPECT_LT(entry.size(), 2048);
}

TEST_F(LinkManagerTest, SentTextsAreTaggedByDestination) {
    Station station(QStringLiteral("127.0.0.2"));
    frmNetworkManager& links = *station.manager;
    // No link is opened here. The address and the table entry are set by hand, which is enough for
    // the log to name a destination.
    links.hvCommRemote->RemoteAddress = "STUDIO2:6931";
    frmNetworkManager::GrowTable(links.ConnectionTable, 4);
    links.ConnectionTable[4].Name = "STUDIO4";
    struct Case {
        qint32 destination;
        const char* tag;
    };
    // The destination picks the tag: 0 is everyone, -1 the playout program, 1 and 2 the master
    // links, shown by address with CM or NM. A table entry is shown by name, and 12, which has
    // none, as the padded number 012.
    for (const Case& c :
         {Case{0, "MsgOut:[T:All]:"}, Case{-1, "MsgOut:[T:Orvane]:"}, Case{12, "MsgOut:[T:012]:"},
          Case{4, "MsgOut:[T:STUDIO4]:"}, Case{2, "MsgOut:[T:STUDIO2:6931(NM)]:"},
          Case{1, "MsgOut:[T:STUDIO2:6931(CM)]:"}}) {
        links.txtLog.clear();
        EXPECT_TRUE(links.SendMessageToNetwork("HELLO", c.destination, true));
        EXPECT_TRUE(links.txtLog.endsWith(QString(c.tag) + "HELLO\r\n"))
            << c.tag << " " << links.txtLog.toStdString();
    }
    links.txtLog.clear();
    // The third argument governs the logging alone: with false the call still succeeds but leaves
    // no trace in the comm log.
    EXPECT_TRUE(links.SendMessageToNetwork("QUIET", 0, false));
    EXPECT_TRUE(links.txtLog.isEmpty());
}

TEST_F(LinkManagerTest, MasterSettingsNameTheMasterLink) {
    Station station(QStringLiteral("127.0.0.2"));
    cNetworkControl& s = station.settings;
    struct Case {
        qint32 mode;
        bool serial;
        qint32 serialMode;
        const char* line;
    };
    s.MasterAddress = "STUDIO2";
    s.SerialPortNumber = 2;
    s.SerialCommSettings = "9600,n,8,1";
    s.SerialRemoteAddress = "rcs:7000";
    // An address without a port gets 6931, so STUDIO2 becomes STUDIO2:6931. Commas inside the COM
    // settings are sent as &#44; because a bare comma separates fields. Mode 3 adds serial details
    // when serial control is enabled, and mode 7 is sent as its number alone.
    for (const Case& c :
         {Case{0, false, 0, "SET SYS NM,0"}, Case{1, false, 0, "SET SYS NM,1,,"},
          Case{2, false, 0, "SET SYS NM,2,STUDIO2:6931,:6931"}, Case{3, false, 2, "SET SYS NM,3"},
          Case{3, true, 0, "SET SYS NM,3,rcs:7000"}, Case{3, true, 1, "SET SYS NM,3,2"},
          Case{3, true, 2, "SET SYS NM,3,COM2,9600&#44;n&#44;8&#44;1"},
          Case{7, true, 2, "SET SYS NM,7"}}) {
        s.MasterMode = c.mode;
        s.SerialEnabled = c.serial;
        s.SerialMode = c.serialMode;
        station.manager->txtLog.clear();
        station.manager->SendMasterSettings(0);
        EXPECT_TRUE(station.manager->txtLog.endsWith(QString("MsgOut:[T:All]:") + c.line + "\r\n"))
            << c.line << " " << station.manager->txtLog.toStdString();
    }
    // A port given in the address replaces the default in both places of the line.
    s.MasterAddress = "STUDIO2:7001";
    s.MasterMode = 2;
    station.manager->SendMasterSettings(0);
    EXPECT_TRUE(station.LogHas("SET SYS NM,2,STUDIO2:7001,:7001\r\n"));
}

TEST_F(LinkManagerTest, TheCommLogAndTheHistoriesStayWithinTheirBounds) {
    Station station(QStringLiteral("127.0.0.2"));
    frmNetworkManager& links = *station.manager;
    ConnectionRecord record;
    for (int i = 0; i < 600; ++i) {
        links.AddToCommLog(QString("line %1 ").arg(i) + QString(60, 'x'));
        // The last argument sets the direction: i = 599 is odd, 599 % 2 is 1, and the text is
        // recorded as sent, with "->".
        links.AddToConnectionLog(record, QString("text %1 ").arg(i) + QString(60, 'y') + "\r\n",
                                 i % 2);
        // Checked in every round and not just at the end, so that an overshoot between two trims
        // shows as well. The comm log is granted 100 characters above its limit, the history none.
        ASSERT_LE(links.txtLog.size(), frmNetworkManager::CommLogLimit + 100);
        ASSERT_LE(record.History.size(), frmNetworkManager::HistoryLimit);
    }
    EXPECT_TRUE(links.txtLog.endsWith(QString("line 599 ") + QString(60, 'x') + "\r\n"));
    // A log entry begins with its time. A digit in front shows that the trimming cut between
    // entries and not inside one.
    EXPECT_TRUE(links.txtLog.at(0).isDigit()) << links.txtLog.left(40).toStdString();
    EXPECT_TRUE(record.History.endsWith(QString("->text 599 ") + QString(60, 'y') + "\r\n"));
    // The filler is a run of y, so a history beginning with y would have been cut in the middle of
    // a text.
    EXPECT_FALSE(record.History.startsWith("y"));
    // Control characters are escaped for the application log, not for the window.
    links.txtLog.clear();
    links.AddToCommLog(QString("A\tB") + QChar(27));
    EXPECT_TRUE(links.txtLog.endsWith(QString(" A\tB") + QChar(27) + "\r\n"));
    EXPECT_TRUE(QString::fromUtf8(Read(LogFile())).isEmpty());  // debug level 0 writes nothing
}

TEST_F(LinkManagerTest, NoLinkIsOpenedToThisComputerOrWithoutAnAddress) {
    // "studio9" is the computer name set in SetUp, written in another case, and the other two
    // addresses are blank. In all three cases the call succeeds without an error, but no link is
    // opened.
    for (const QString& address : {QStringLiteral("studio9"), QStringLiteral("   "), QString()}) {
        Station station(QStringLiteral("127.0.0.3"));
        station.settings.MasterMode = 2;
        station.settings.MasterAddress = address;
        EXPECT_TRUE(station.manager->InitialiseNetworkSockets());
        EXPECT_FALSE(station.manager->hvCommRemote->LinkOpen()) << address.toStdString();
        EXPECT_TRUE(station.manager->LastLinkError.isEmpty());
    }
    Station station(QStringLiteral("127.0.0.3"));
    station.settings.MasterMode = 2;
    station.settings.MasterAddress = "127.0.0.2";
    station.manager->InitialiseNetworkSockets();
    // The default port is added to the address that is dialled. LinkOpen holds although this test
    // starts no master there: it tells that a link is being kept up, not that it was answered.
    EXPECT_EQ(station.manager->hvCommRemote->RemoteAddress, "127.0.0.2:6931");
    EXPECT_TRUE(station.manager->hvCommRemote->LinkOpen());
}

TEST_F(LinkManagerTest, NoNetworkOnTheCommandLineLeavesEverythingAsItWas) {
    GeneralUtilities::SetCommandLine("/Profile=Demo /nonetwork");
    Station station(QStringLiteral("127.0.0.2"));
    station.settings.AllowSlaveConnections = true;
    // Serves as a marker: opening the links clears this flag, so finding it still set shows that
    // the call returned before touching anything.
    station.manager->LoopDetected = true;
    EXPECT_TRUE(station.manager->InitialiseNetworkSockets());
    EXPECT_TRUE(station.manager->LoopDetected);
    EXPECT_FALSE(station.manager->hvCommRemote->Listening());
    EXPECT_FALSE(station.manager->tmrPeriodic->isActive());
    // The command line is global to the process; left in place, it would keep the links of later
    // tests closed.
    GeneralUtilities::SetCommandLine(QString());
}

TEST_F(LinkManagerTest, ReopeningClearsTheLoopAndReportsAListenerThatCannotOpen) {
    QTcpServer taken;
    // Occupies the port for the whole test, so the station's own attempt to listen on it has to
    // fail.
    ASSERT_TRUE(taken.listen(QHostAddress("127.0.0.2"), 0));
    Station station(QStringLiteral("127.0.0.2"));
    station.settings.AllowSlaveConnections = true;
    station.settings.SlaveConnectionPort = taken.serverPort();
    station.manager->LoopDetected = true;
    station.manager->pnlLoopVisible = true;
    // The call reports success even though the listener cannot open. The failure is found in
    // LastLinkError, and the periodic timer runs all the same.
    EXPECT_TRUE(station.manager->InitialiseNetworkSockets());
    EXPECT_FALSE(station.manager->LoopDetected);
    EXPECT_FALSE(station.manager->pnlLoopVisible);
    EXPECT_TRUE(station.manager->LastLinkError.startsWith("Cannot listen on 127.0.0.2 port"))
        << station.manager->LastLinkError.toStdString();
    EXPECT_TRUE(station.manager->tmrPeriodic->isActive());
    // The master settings went out before the report.
    EXPECT_TRUE(station.LogHas("MsgOut:[T:All]:SET SYS NM,0"));
}

TEST_F(LinkManagerTest, ThePlayoutProgramTakesAndGivesUpControl) {
    Station station(QStringLiteral("127.0.0.2"));
    // Mode 1 puts the playout program in control: the station listens for it on a control port of
    // its own, again chosen by the system.
    station.settings.MasterMode = 1;
    station.settings.MasterOrvaneControlPort = 0;
    ASSERT_TRUE(station.manager->InitialiseNetworkSockets());
    ASSERT_TRUE(station.manager->orvNetControl->Listening());
    TestSupport::PlayoutControlClient playout;
    ASSERT_TRUE(
        playout.Connect("127.0.0.2", quint16(station.manager->orvNetControl->ListeningPort())));
    ASSERT_TRUE(playout.TakeControl("Playout", "Studio A"));
    EXPECT_TRUE(station.manager->HasMaster);
    EXPECT_TRUE(station.LogHas("NetControl Granted:  Playout, Studio A, 127.0.0.1"));
    // The predicate skips whatever else the station sends and picks the first GET, which is the
    // request for the current log items.
    EXPECT_EQ(playout.WaitForMessage([](const QString& t) { return t.startsWith("GET"); }),
              "GET LOG CURRENTITEMS");
    EXPECT_TRUE(station.LogHas("MsgOut:[T:Orvane]:GET LOG CURRENTITEMS"));
    // This station has no splits object and no slaves, so both counts are 0.
    EXPECT_EQ(playout.Status(), QStringList({"-Number Splits : 0", "-Number Slaves      : 0"}));
    EXPECT_EQ(station.manager->GetLinkStates().ControlServerState, 2);
    EXPECT_EQ(station.manager->GetLinkStates().ControlClientName, "Playout");

    station.manager->txtLog.clear();
    // In mode 1 the master settings name the program in control and its address, so this line
    // depends on control still being held.
    station.manager->SendMasterSettings(0);
    EXPECT_TRUE(station.LogHas("SET SYS NM,1,Playout,127.0.0.1"));

    playout.Close();
    ASSERT_TRUE(WaitFor([&] { return !station.manager->HasMaster; }));
    EXPECT_TRUE(station.LogHas("NetControl Ended: Playout, Studio A, 127.0.0.1"));
}

TEST_F(LinkManagerTest, ALostConnectionEmptiesItsRecordButKeepsTheEntry) {
    Station master(QStringLiteral("127.0.0.2"));
    Station slave(QStringLiteral("127.0.0.3"));
    MakeMaster(master);
    MakeSlave(slave, MasterAddress(master));
    // Size 4 means that the references 0 to 3 exist, so the slave has its entry at 3.
    ASSERT_TRUE(WaitFor([&] { return master.manager->ConnectionTable.size() == 4; }));
    slave.manager->Unload();
    ASSERT_TRUE(WaitFor([&] { return master.manager->ConnectionTable[3].Name.isEmpty(); }));
    EXPECT_EQ(master.manager->ConnectionTable.size(), 4);
    EXPECT_TRUE(master.manager->ConnectionTable[3].History.isEmpty());
    EXPECT_EQ(master.manager->GetConnection(3).Name, "");
    // The emptied record still counts, and reference 0 does not: 4 entries give 3. Asking for 9,
    // beyond the table, gives an empty record and does not fail.
    EXPECT_EQ(master.manager->NumberConnections(), 3);
    EXPECT_EQ(master.manager->GetConnection(9).Name, "");
}

TEST_F(LinkManagerTest, CountersAddIdentifiedStationsOnly) {
    Station station(QStringLiteral("127.0.0.2"));
    frmNetworkManager& links = *station.manager;
    // The table has to be grown up to the highest reference used before records are written into
    // it.
    frmNetworkManager::GrowTable(links.ConnectionTable, 6);
    const auto record = [](const QString& app, qint32 versionClass, qint16 slaves, qint16 splits) {
        ConnectionRecord r;
        r.AppName = app;
        r.VersionClass = versionClass;
        r.NumberSlaves = slaves;
        r.NumberSplits = splits;
        r.IsDirector = app == "OrvaneNetDir3";
        return r;
    };
    links.ConnectionTable[3] = record("OrvaneNet4", 4, 2, 5);
    links.ConnectionTable[4] = record("OrvaneNetDir3", 0, 0, 1);
    links.ConnectionTable[5] = record("", 0, 0, 9);  // nobody greeted
    links.ConnectionTable[2] = record("OrvaneNet4", 4, 0, 7);
    // Record 3 counts as one slave plus its own 2, which makes 3, and the director is not added.
    // The splits are 5 + 1 = 6: the 9 of the nameless record and the 7 of the master link at 2
    // stay out.
    EXPECT_EQ(links.GetNumberSlavesConnected(), 3);
    EXPECT_EQ(links.GetNumberSplitsConnected(false), 6);
    EXPECT_EQ(links.GetNumberSplitsConnected(true), 6);  // no splits object here
    // References below 0 or above MaxTableReference are turned down, so a bad number cannot blow
    // up the table.
    EXPECT_FALSE(frmNetworkManager::GrowTable(links.ConnectionTable, -1));
    EXPECT_FALSE(frmNetworkManager::GrowTable(links.ConnectionTable,
                                              frmNetworkManager::MaxTableReference + 1));
}

}  // namespace

namespace {

TEST_F(LinkManagerTest, OnlyThisComputerItselfCountsAsALoopbackPeer) {
    Station station(QStringLiteral("127.0.0.3"));
    station.settings.AllowSlaveConnections = true;
    station.settings.SlaveConnectionPort = 0;
    ASSERT_TRUE(station.manager->InitialiseNetworkSockets());
    const quint16 port = quint16(station.manager->hvCommRemote->ListeningPort());
    struct Case {
        const char* from;
        bool local;
    };
    // Raised before each wait, so the first peer is expected at 3 and the next two at 4 and 5.
    int reference = 2;
    // Keeps the sockets alive beyond their round. A socket destroyed at the end of a round would
    // close its connection and empty the record.
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (const Case& c :
         {Case{"127.0.0.1", true}, Case{"127.0.0.3", true}, Case{"127.0.0.4", false}}) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(c.from));
        socket->connectToHost("127.0.0.3", port);
        ++reference;
        ASSERT_TRUE(WaitFor([&] { return station.manager->ConnectionTable.size() > reference; }))
            << c.from;
        EXPECT_EQ(station.manager->ConnectionTable[reference].Name, c.from);
        EXPECT_EQ(station.manager->IsLoopbackPeer(reference), c.local) << c.from;
        peers.push_back(std::move(socket));
    }
    EXPECT_FALSE(station.manager->IsLoopbackPeer(0));
    EXPECT_FALSE(station.manager->IsLoopbackPeer(40));
}

}  // namespace

namespace {

// A station with a splits object (no profile loaded), registered as the engine's link manager.
class LinkManagerWithSplitsTest : public LinkManagerTest {
protected:
    void SetUp() override {
        LinkManagerTest::SetUp();
        splits = std::make_unique<cSplits>();
        station = std::make_unique<Station>(QStringLiteral("127.0.0.2"));
        station->manager->SetSplits(splits.get());
        SetLinkManager(station->manager.get());
    }
    void TearDown() override {
        // The manager holds a raw pointer to the splits, so the station goes first. The
        // registration is cleared before the splits are destroyed, so that nothing they do on the
        // way out can reach the old manager.
        station.reset();
        SetLinkManager(nullptr);
        splits.reset();
        LinkManagerTest::TearDown();
    }
    frmNetworkManager& Links() { return *station->manager; }
    QString Log() { return Links().txtLog; }
    // The comm log lines after the time, from the last `n`.
    QStringList LastLines(int n) {
        QStringList lines = Log().split("\r\n", Qt::SkipEmptyParts);
        // With fewer than n lines the start is held at 0 and all of them are returned.
        lines = lines.mid(qMax<qsizetype>(0, lines.size() - n));
        // Cuts off the time, which ends at the first space, so that tests can compare the bare
        // text.
        for (QString& line : lines) line = line.mid(line.indexOf(' ') + 1);
        return lines;
    }

    std::unique_ptr<cSplits> splits;
    std::unique_ptr<Station> station;
};

TEST_F(LinkManagerWithSplitsTest, TheMasterIsReachedByItsMode) {
    cNetworkControl& s = station->settings;
    Links().hvCommRemote->RemoteAddress = "127.0.0.9:6931";
    struct Case {
        qint32 mode;
        bool loop;
        bool result;
        const char* logged;
    };
    // Mode 0 has no master, and that counts as success with nothing sent. Mode 3 returns false,
    // and a detected loop stops the message in mode 2, which would otherwise deliver it.
    for (const Case& c :
         {Case{0, false, true, nullptr}, Case{1, false, true, "MsgOut:[T:Orvane]:LOG EDITED"},
          Case{2, false, true, "MsgOut:[T:127.0.0.9:6931(NM)]:LOG EDITED"},
          Case{3, false, false, nullptr}, Case{2, true, false, nullptr}}) {
        s.MasterMode = c.mode;
        Links().LoopDetected = c.loop;
        Links().txtLog.clear();
        EXPECT_EQ(Links().SendMessageToMaster("LOG EDITED"), c.result) << c.mode;
        EXPECT_EQ(LastLines(1), c.logged ? QStringList({c.logged}) : QStringList()) << c.mode;
    }
    // The mode is still 2 from the last case. With the loop flag cleared, the missing splits
    // object is the one thing left that can make the call fail.
    Links().LoopDetected = false;
    Links().SetSplits(nullptr);
    EXPECT_FALSE(Links().SendMessageToMaster("LOG EDITED"));
}

TEST_F(LinkManagerWithSplitsTest, TheStatusToTheMasterCountsSplitsAndListsTheDirectGUIDs) {
    station->settings.MasterMode = 2;
    Links().hvCommRemote->RemoteAddress = "M:1";
    Links().SendNetworkStatusToMaster();
    EXPECT_EQ(LastLines(1), QStringList({"MsgOut:[T:M:1(NM)]:SET SPLITS COUNTALL,0,0"}));

    frmNetworkManager::GrowTable(Links().ConnectionTable, 5);
    ConnectionRecord& slave = Links().ConnectionTable[3];
    slave.AppName = "OrvaneNet4";
    slave.VersionClass = 4;
    slave.GUID = "{A}";
    slave.NumberSplits = 3;
    slave.NumberSlaves = 1;
    ConnectionRecord& director = Links().ConnectionTable[5];
    director.AppName = "OrvaneNetDir3";
    director.IsDirector = true;
    director.Name = "DIRECTOR";
    director.GUID = "{D}";
    Links().txtLog.clear();
    Links().SendNetworkStatusToMaster();
    // The slave brings 3 splits and counts as 1 slave plus its own 1, which gives 3 and 2. The
    // director is not counted but gets the same status, and its GUID is listed after the slave's,
    // in table order.
    EXPECT_EQ(LastLines(3), QStringList({"MsgOut:[T:M:1(NM)]:SET SPLITS COUNTALL,3,2",
                                         "MsgOut:[T:DIRECTOR]:SET SPLITS COUNTALL,3,2",
                                         "MsgOut:[T:M:1(NM)]:SET SLAVES GUIDS,{A} {D}"}));
}

TEST_F(LinkManagerWithSplitsTest,
       WhenTheLastStationLeavesTheMasterHearsThatGroupsAndBreaksChanged) {
    station->settings.MasterMode = 2;
    Links().hvCommRemote->RemoteAddress = "M:1";
    frmNetworkManager::GrowTable(Links().ConnectionTable, 4);
    Links().ConnectionTable[3].Name = "CLIENT";  // never greeted
    Links().ConnectionTable[4].AppName = "OrvaneNet4";
    Links().ConnectionTable[4].VersionClass = 4;
    Links().ConnectionTable[4].NumberSplits = 2;

    // The listener numbers its clients from 1 and the table has them from 3, so client 1 is record
    // 3. That client had not greeted, so its leaving changes no count and the master is told
    // nothing.
    Links().hvCommRemote_ClientDisconnected(1);
    EXPECT_TRUE(Log().isEmpty()) << Log().toStdString();
    // Client 2 is record 4, the last identified station. The counts fall to 0, and the master is
    // also told that groups and breaks have changed.
    Links().hvCommRemote_ClientDisconnected(2);
    EXPECT_EQ(LastLines(3),
              QStringList({"MsgOut:[T:M:1(NM)]:SET SPLITS COUNTALL,0,0",
                           "MsgOut:[T:M:1(NM)]:CG EDITED", "MsgOut:[T:M:1(NM)]:LOG EDITED"}));
    EXPECT_TRUE(Links().ConnectionTable[4].AppName.isEmpty());
}

TEST_F(LinkManagerWithSplitsTest, TheEndOfThePlayoutProgramsControlDropsTheCuedGroupsEverywhere) {
    NetControlClientInfo client{"Playout", "Studio A", "127.0.0.1"};
    Links().orvNetControl_ControlGranted(&client);
    EXPECT_TRUE(Links().HasMaster);
    Links().txtLog.clear();
    // The end of control may come without client details; the log then says "(Unknown)", and the
    // cued groups are still dropped on every connection.
    Links().orvNetControl_ControlEnded(nullptr);
    EXPECT_EQ(LastLines(2),
              QStringList({"NetControl Ended: (Unknown)", "MsgOut:[T:All]:CG DUMPALLCUED"}));
    EXPECT_FALSE(Links().HasMaster);
    Links().orvNetControl_ControlDenied(&client);
    EXPECT_EQ(LastLines(1), QStringList({"NetControl Denied: Playout, Studio A, 127.0.0.1"}));
}

TEST_F(LinkManagerWithSplitsTest, BroadcastsCarryTheirCommandsToEveryConnection) {
    // Today at 08:15, as seconds of the day: 8 * 3600 + 15 * 60 = 29700.
    const SDate when{DateTimeUtilities::Now().Day, 8 * 3600 + 15 * 60};
    Links().SendBreakCue(when, true);
    Links().SendBreakCue(when, false);
    Links().SendBreakPlay(when);
    Links().SendBreakDump(when);
    Links().SendBreakReCue();
    Links().SendBreakDumpAll();
    Links().SendKill();
    Links().SendCGPlay(12);
    Links().SendCGCue(13);
    Links().SendCGDump(14);
    Links().SendCGDumpAll();
    Links().SendCGDumpAllCued();
    // Formatted the same way as in the broadcasts. The trailing Z shows that the time goes out as
    // UTC, so stations need not share a time zone.
    const QString iso = hvGeneral::FormatISO8601(when, true, true);
    ASSERT_TRUE(iso.endsWith('Z')) << iso.toStdString();
    // The replacement at "^" puts the broadcast tag in front of each expected command, so that the
    // list can hold the bare texts.
    EXPECT_EQ(LastLines(12),
              QStringList({"LOG CUE " + iso + ",1", "LOG CUE " + iso + ",0", "LOG PLAY " + iso,
                           "LOG DUMP " + iso, "LOG RECUE", "LOG DUMPALL", "KILL", "CG PLAY 12",
                           "CG CUE 13", "CG DUMP 14", "CG DUMPALL", "CG DUMPALLCUED"})
                  .replaceInStrings(QRegularExpression("^"), "MsgOut:[T:All]:"));
}

TEST_F(LinkManagerWithSplitsTest, TheSlaveStatusGoesToTheRCSMonitorOnlyInRCSMode) {
    cNetworkControl& s = station->settings;
    s.SerialEnabled = true;
    // The three refusals come one at a time: no monitor port, a profile other than 11, and a
    // negative reference, with the other conditions met.
    s.SerialMonitorPort = 0;
    s.SerialProfileMode = 11;
    EXPECT_FALSE(Links().SendSlaveStatusToRCS(0));
    s.SerialMonitorPort = 1;
    s.SerialProfileMode = 1;
    EXPECT_FALSE(Links().SendSlaveStatusToRCS(0));
    s.SerialProfileMode = 11;
    EXPECT_FALSE(Links().SendSlaveStatusToRCS(-1));
    Links().hvCommMonitor->LocalAddress = "127.0.0.2";
    // The listener is opened by hand on a port chosen by the system. The setting above merely has
    // to be other than 0 for the status to be sent.
    Links().hvCommMonitor->LocalPort = 0;
    ASSERT_TRUE(Links().hvCommMonitor->Listen());
    QTcpSocket rcs;
    rcs.connectToHost("127.0.0.2", quint16(Links().hvCommMonitor->ListeningPort()));
    ASSERT_TRUE(WaitFor([&] { return Links().hvCommMonitor->ConnectionCount() == 1; }));
    // A new monitor connection is told the status at once; no serial master is followed yet.
    QByteArray greeting;
    EXPECT_TRUE(WaitFor([&] { return (greeting += rcs.readAll()).endsWith(" />"); }));
    EXPECT_EQ(greeting, "<Slave status=\"OK\" host=\"\" port=\"\" />");
    s.MasterMode = 3;
    s.SerialRemoteAddress = "rcs.local:7001";
    // In mode 3 the address is split at its colon into host and port. The greeting showed both
    // empty, since no serial master was being followed then.
    EXPECT_TRUE(Links().SendSlaveStatusToRCS(0));
    QByteArray received;
    EXPECT_TRUE(WaitFor([&] { return (received += rcs.readAll()).endsWith(" />"); }));
    EXPECT_EQ(received, "<Slave status=\"OK\" host=\"rcs.local\" port=\"7001\" />");
}

TEST_F(LinkManagerWithSplitsTest, ASilentRCSSerialMasterHasTheLinksReopenedOnEveryTick) {
    cNetworkControl& s = station->settings;
    s.MasterMode = 3;
    s.SerialProfileMode = 11;
    const SDate now = DateTimeUtilities::Now();
    struct Case {
        qint32 day;
        float secondsAgo;
        qint32 profileMode;
        bool reopened;
    };
    // The limit lies at 40 seconds: 41 reopens the links and 40 does not. Day 0 means nothing has
    // been received yet, so there is no silence to measure, and under profile 1 even 100 seconds
    // change nothing.
    for (const Case& c : {Case{now.Day, 41, 11, true}, Case{now.Day, 40, 11, false},
                          Case{0, 0, 11, false}, Case{now.Day, 100, 1, false}}) {
        s.SerialProfileMode = c.profileMode;
        Links().LastSerialDataTime = SDate{c.day, now.Seconds - c.secondsAgo};
        // Used as a marker: reopening the links clears the flag, so after the tick it tells
        // whether that happened.
        Links().LoopDetected = true;
        Links().tmrPeriodic_Timer();
        EXPECT_EQ(!Links().LoopDetected, c.reopened) << c.secondsAgo << " " << c.profileMode;
    }
    // The silence and the profile would call for a reopening here, but without a splits object the
    // tick leaves the links alone.
    Links().SetSplits(nullptr);
    Links().LastSerialDataTime = SDate{now.Day, now.Seconds - 100};
    s.SerialProfileMode = 11;
    Links().tmrPeriodic_Timer();
    EXPECT_TRUE(Links().LoopDetected);
}

}  // namespace

namespace {

// A line of the master link that reopens the links (a CFG line does) ends that arrival: the
// lines after it belonged to the old link.
class ReopeningManager : public LinkManagerTest {};

TEST_F(ReopeningManager, LinesAfterAReopeningOfTheMasterLinkAreDropped) {
    Station station(QStringLiteral("127.0.0.2"));
    frmNetworkManager& links = *station.manager;
    // The first line's comm-log entry reopens the links, as its handler would.
    bool reopened = false;
    QObject::connect(&links, &frmNetworkManager::CommLogAppended, &links, [&](const QString& line) {
        // The log entry is written while the line is being handled, so the reopening happens in
        // the middle of the arrival. The flag limits it to one time.
        if (!reopened && line.contains("+OK first")) {
            reopened = true;
            links.InitialiseNetworkSockets();
        }
    });
    // The master link's lines come through the link layer, which drops what the old link left.
    QTcpServer master;
    ASSERT_TRUE(master.listen(QHostAddress("127.0.0.1"), 0));
    station.settings.MasterMode = 2;
    station.settings.MasterAddress = QStringLiteral("127.0.0.1:%1").arg(master.serverPort());
    ASSERT_TRUE(links.InitialiseNetworkSockets());
    ASSERT_TRUE(WaitFor([&] { return master.hasPendingConnections(); }));
    QTcpSocket* link = master.nextPendingConnection();
    ASSERT_TRUE(WaitFor([&] { return links.HasMaster; }));
    // Both lines go out in one write, so the second is likely to be waiting behind the first when
    // the link is replaced.
    link->write("+OK first\r+OK second\r");
    link->flush();
    ASSERT_TRUE(WaitFor([&] { return station.LogHas("RecMsg:[F:002]:+OK first"); }));
    // A fixed wait, because the absence of a line cannot be waited for; a second line that was not
    // dropped would show up in this time.
    QTest::qWait(300);
    EXPECT_FALSE(station.LogHas("+OK second"));
    // An accepted connection keeps its lines: reopening does not close it.
    reopened = false;
    frmNetworkManager::GrowTable(links.ConnectionTable, 3);
    // Reference 3 is an accepted connection. The first line reopens the links once more, and the
    // second must still be handled.
    links.hvCommRemote_LineReceived("+OK first", 3);
    links.hvCommRemote_LineReceived("+OK second", 3);
    EXPECT_TRUE(station.LogHas("RecMsg:[F:003]:+OK second"));
}

}  // namespace

namespace {

TEST_F(LinkManagerTest, ASettingsChangeReopensTheLinksAndALinkErrorIsKept) {
    Station station(QStringLiteral("127.0.0.3"));
    station.settings.MasterMode = 2;
    // The port was free a moment ago and nobody listens on it, so the attempt to connect fails and
    // leaves an error to check.
    station.settings.MasterAddress = QStringLiteral("127.0.0.2:%1").arg(FreePortOn("127.0.0.2"));
    station.manager->LoopDetected = true;
    // The signal is handled within the emit, so the cleared flag and the open link can be checked
    // right away. The connection error comes later through the event loop and has to be waited
    // for.
    emit station.settings.ConfigurationChanged();
    EXPECT_FALSE(station.manager->LoopDetected);
    EXPECT_TRUE(station.manager->hvCommRemote->LinkOpen());
    ASSERT_TRUE(WaitFor([&] { return !station.manager->LastLinkError.isEmpty(); }));
    EXPECT_TRUE(station.manager->LastLinkError.startsWith("Link to " +
                                                          station.settings.MasterAddress + " lost"))
        << station.manager->LastLinkError.toStdString();
    // Unloaded, the settings no longer reach it.
    station.manager->Unload();
    station.manager->LoopDetected = true;
    // The settings object outlives the unloaded manager's links. The flag, set again as a marker,
    // stays set because the signal no longer reopens anything.
    emit station.settings.ConfigurationChanged();
    EXPECT_TRUE(station.manager->LoopDetected);
}

}  // namespace
