// What a serial master's text does to the station: packets and RCS messages carried out on the
// splits with the serial master as their source.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include "testsupport/CoreApplication.h"
#include "testsupport/CardSimulator.h"

#include "testsupport/QStringPrinter.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "network/cNetworkControl.h"
#include "engine/cSettings.h"
#include "testsupport/cSplitsFixture.h"
#include "network/frmNetworkManager.h"
#include "platform/comm/uComm3.h"

namespace {

// Stands in for the main window: notes what the link manager asks of it.
class RecordingHost : public INetworkManagerHost {
public:
    qint16 DisplayCartGroupRangeBase() const override { return base; }
    bool SetDisplayCartGroupRangeBase(qint16 NewBase, bool NotifyNetwork) override {
        calls << QStringLiteral("base %1%2").arg(NewBase).arg(NotifyNetwork ? " notify" : "");
        base = NewBase;
        return true;
    }
    bool CartGroupRangesVisible() const override { return rangesVisible; }
    void ToggleCartGroupRangeDisplay() override {
        calls << QStringLiteral("toggle");
        rangesVisible = !rangesVisible;
    }
    void HideCartGroupRangeDisplay() override {
        calls << QStringLiteral("hide");
        rangesVisible = false;
    }
    void UpdateNetMasterCaption() override {}
    qint16 base = 0;
    bool rangesVisible = false;
    QStringList calls;
};

// The literal is broken after \x02 wherever a hexadecimal digit follows, since "\x02BR" would be
// read as the single escape \x02B. An entry pairs a framed packet with its action and ends in a
// space, so the packet G12 yields GR12, which plays group 12.
const char kPacketTable[] =
    "\x02G12\x03=GR12 \x02" "BR\x03=BR \x02KI\x03=KI \x02TE\x03=TE \x02" "CA\x03=CA5 ";

class SerialControlTest : public SplitsFixture {
protected:
    static constexpr qint16 kGroup = 12;

    static void SetUpTestSuite() { EnsureCoreApplication(); }
    // The order matters: the base fixture creates the splits, then the settings are filled, and
    // then the manager is built on them and given the splits and the host.
    void SetUp() override {
        SplitsFixture::SetUp();
        network_.SetProfileFolder(ProfileDataFolder);
        // Groups 12 and 2 get a reference on all three splits: 12 is what the control tables name,
        // 2 is what the RCS key B selects while the range base is 0.
        for (qint16 split = 1; split <= 3; ++split) {
            splits_->Split(split)->CartGroupSplit(kGroup)->HDReferences = QStringList{"203"};
            splits_->Split(split)->CartGroupSplit(2)->HDReferences = QStringList{"203"};
        }
        // The current break cued in the players, as the program has it after loading.
        ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, kTen}, true, false, 0, false));
        // The serial master is followed in mode 3 with SerialEnabled set. SerialMode is 0 for a
        // TCP client, 1 for a TCP listener and 2 for a COM port. No port is opened here, because
        // the text goes straight to the arrival handler.
        network_.MasterMode = 3;
        network_.SerialEnabled = true;
        network_.SerialMode = 2;
        UsePacketProfile();
        manager_ = std::make_unique<frmNetworkManager>(&network_);
        manager_->SetSplits(splits_.get());
        manager_->SetHost(&host_);
    }
    void TearDown() override {
        // The manager was given a raw pointer to the splits, so it has to go before the base
        // fixture takes them down.
        manager_.reset();
        SplitsFixture::TearDown();
    }
    void UsePacketProfile() {
        network_.SerialProfileMode = 1;
        network_.SerialStartCode = "\x02";
        network_.SerialEndCode = "\x03";
        network_.SerialControlString = kPacketTable;
    }
    // RCS text has no frame: both codes are empty and a key is "@" plus one character. The table
    // covers just the key 1; other keys are worked out from the displayed page.
    void UseRCSProfile() {
        network_.SerialProfileMode = 11;
        network_.SerialStartCode.clear();
        network_.SerialEndCode.clear();
        network_.SerialControlString = "@1=GR12 ";
    }
    // Calls the handler directly, without a socket or event loop, so a test can check the result
    // on the next line.
    void Arrive(const QString& text) { manager_->hvcommSerial_DataArrival(text); }
    // Looks at split 1 alone and gives 0 when no group is playing there.
    qint16 GroupPlaying() const { return splits_->Split(1)->CGActive(1); }
    bool BreakPlaying() const { return splits_->LogRunning(); }

    // Settings and host are declared before the manager, which keeps their addresses. Members are
    // destroyed in reverse order, so both outlive it.
    cNetworkControl network_;
    RecordingHost host_;
    std::unique_ptr<frmNetworkManager> manager_;
};

TEST_F(SerialControlTest, PacketCodesPlayAGroupPlayTheBreakAndKillAll) {
    Arrive("\x02" "CA\x03");
    EXPECT_EQ(GroupPlaying(), 0);
    // Half a packet: without the end code nothing may play, and the text has to stay in the buffer
    // until "2\x03" completes it to G12.
    Arrive("\x02G1");
    EXPECT_EQ(GroupPlaying(), 0);
    Arrive("2\x03");
    EXPECT_EQ(GroupPlaying(), kGroup);
    EXPECT_FALSE(BreakPlaying());
    Arrive("\x02" "BR\x03");
    EXPECT_TRUE(BreakPlaying());
    // The kill has to stop both the break and group 12, which went on playing when the break
    // started.
    Arrive("\x02KI\x03");
    EXPECT_FALSE(BreakPlaying());
    EXPECT_EQ(GroupPlaying(), 0);
    EXPECT_EQ(manager_->SerialDataBuffer, QString());
    EXPECT_GT(manager_->LastSerialDataTime.Day, 0);
}

TEST_F(SerialControlTest, TestCodeAsksForTheTestWindowEachTime) {
    int tests = 0;
    QObject::connect(manager_.get(), &frmNetworkManager::TestCommandReceived, [&] { ++tests; });
    // Two complete packets in one arrival: the parser has to go on after the first, or the count
    // would stop at 1.
    Arrive("\x02TE\x03\x02TE\x03");
    EXPECT_EQ(tests, 2);
}

TEST_F(SerialControlTest, IgnoredCommandsAreConsumedWithoutAction) {
    network_.SerialIgnoreCommands = true;
    Arrive("\x02G12\x03\x02" "BR\x03");
    EXPECT_EQ(GroupPlaying(), 0);
    EXPECT_FALSE(BreakPlaying());
    // Ignored packets leave the buffer too; if they stayed, they would be carried out once
    // ignoring is switched off.
    EXPECT_EQ(manager_->SerialDataBuffer, QString());
}

// Whoever reaches a serial master's TCP listener passes the test a network master passes.
TEST_F(SerialControlTest, ListenerModeCommandsPassTheMastersAcceptanceSettings) {
    struct Case {
        qint32 serialMode;
        bool respondToPlay;
        bool played;
    };
    // RespondMasterPlayCommands decides in listener mode 1 alone: there G12 plays with the setting
    // on and not with it off. Modes 2 and 0 play it although the setting is off.
    for (const Case c : {Case{1, false, false}, Case{1, true, true}, Case{2, false, true},
                         Case{0, false, true}}) {
        // Stops the group of the previous case, whose 12 would otherwise pass for a result of this
        // one.
        splits_->CartGroupDumpAll(0);
        network_.SerialMode = c.serialMode;
        network_.RespondMasterPlayCommands = c.respondToPlay;
        Arrive("\x02G12\x03");
        EXPECT_EQ(GroupPlaying(), c.played ? kGroup : 0) << c.serialMode << c.respondToPlay;
    }
}

TEST_F(SerialControlTest, RCSKeysPlayGroupsOfThePageOrPageTheButtons) {
    UseRCSProfile();
    Arrive("@");
    EXPECT_EQ(manager_->SerialDataBuffer, "@");
    // The "@" waited in the buffer for its key. B is the second letter, so with base 0 it plays
    // group 0 + 2 = 2.
    Arrive("b");  // lower case acts as the capital
    EXPECT_EQ(GroupPlaying(), 2);
    splits_->CartGroupDumpAll(0);
    // These letters are consumed as keys but play no group and ask nothing of the host, in
    // capitals or lower case.
    Arrive("@U@V@W@X@Y@u@y");
    EXPECT_EQ(GroupPlaying(), 0);
    EXPECT_EQ(host_.calls, QStringList());

    // The key ? shows the range display, and that changes what a letter does: the next B sets base
    // 20, notifies the network and hides the display instead of playing a group.
    Arrive("@?");
    EXPECT_EQ(host_.calls, QStringList{"toggle"});
    Arrive("@B");
    EXPECT_EQ(host_.calls, (QStringList{"toggle", "base 20 notify", "hide"}));
    EXPECT_EQ(GroupPlaying(), 0);
    // The base is now 20, yet the key 1 still plays group 12: a table entry names its group
    // outright and is not shifted by the page.
    Arrive("@1");
    EXPECT_EQ(GroupPlaying(), kGroup);
}

TEST_F(SerialControlTest, RCSBreakCueCuesTheBreakAtItsTimeOrSomePlacesLater) {
    UseRCSProfile();
    ASSERT_EQ(splits_->GetCurrentBreakDate().Seconds, kTen);
    // The text gives a break time and a count of breaks to move on. With 000 the break at that
    // time is cued; 10:00:00 with 001 gives the one after it, at 11:00:00.
    Arrive("Y 11:00:00 000");
    EXPECT_EQ(splits_->GetCurrentBreakDate().Seconds, kEleven);
    Arrive("Y 10:00:00 000");
    EXPECT_EQ(splits_->GetCurrentBreakDate().Seconds, kTen);
    Arrive("y 10:00:00 001");
    EXPECT_EQ(splits_->GetCurrentBreakDate().Seconds, kEleven);
    EXPECT_EQ(splits_->GetCurrentBreakDate().Day, kToday);
}

TEST_F(SerialControlTest, RCSMasterIdentificationIsTakenAlsoWhileIgnoring) {
    UseRCSProfile();
    network_.SerialIgnoreCommands = true;
    Arrive("<MASTER UID=\"RC");
    EXPECT_EQ(manager_->SerialRemoteUID, QString());
    // The closing bracket completes the element begun in the previous arrival, and its UID is
    // taken. The key B behind it is dropped, because commands are being ignored.
    Arrive("S-7\">@B");
    EXPECT_EQ(manager_->SerialRemoteUID, "RCS-7");
    EXPECT_EQ(GroupPlaying(), 0);
    // A change of the link forgets the identification and sets the arrival day back to 0, the mark
    // for nothing received yet.
    manager_->hvcommSerial_LinkChanged();
    EXPECT_EQ(manager_->SerialRemoteUID, QString());
    EXPECT_EQ(manager_->LastSerialDataTime.Day, 0);
}

// An engine call can let the next arrival in; it only joins the buffer, and the running
// parser reads it.
TEST_F(SerialControlTest, ArrivalDuringAParserRunWaitsForIt) {
    // Sets by hand the flag that marks a running parser, as if this arrival came in from within an
    // engine call.
    manager_->SerialBusy = true;
    Arrive("\x02G12\x03");
    EXPECT_EQ(GroupPlaying(), 0);
    EXPECT_EQ(manager_->SerialDataBuffer, "\x02G12\x03");
    manager_->SerialBusy = false;
    manager_->ProcessSerialBuffer();
    EXPECT_EQ(GroupPlaying(), kGroup);
}

}  // namespace

// ---- Over real links: a pseudo-terminal as the COM port, loopback TCP ------------------------

namespace {

// Port 0 lets the system choose. The probe closes on return, which frees the number for the
// listener under test.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Collects over several reads, since TCP may deliver an answer in pieces. On a timeout it returns
// what came so far, so the caller's comparison fails and shows that text.
QByteArray ReadUntil(QTcpSocket& socket, const QByteArray& expected) {
    QByteArray got;
    WaitUntil([&] {
        got += socket.readAll();
        return got.contains(expected);
    });
    return got;
}

const QByteArray kNoHostStatus = "<Slave status=\"OK\" host=\"\" port=\"\" />";

class SerialLinkTest : public SerialControlTest {
protected:
    // Settings have to be filled before this call. A failed ASSERT_TRUE leaves just this helper;
    // the calling test runs on.
    void Open() { ASSERT_TRUE(manager_->InitialiseNetworkSockets()); }
    std::unique_ptr<QTcpSocket> Client(quint16 port) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }
};

TEST_F(SerialLinkTest, ComPortPacketsSplitOverArrivalsAreCarriedOut) {
    CardSimulator master;
    network_.SerialMode = 2;
    network_.SerialPortNumber = 3;
    // Maps the port name COM3 to the simulator's pseudo-terminal, so SerialPortNumber 3 opens that
    // device.
    network_.SerialDeviceMap = "COM3=" + master.Path();
    network_.SerialCommSettings = "9600,n,8,1";
    Open();
    ASSERT_TRUE(manager_->hvcommSerial->Connected()) << manager_->LastLinkError.toStdString();

    master.Send("xy\x02G1");
    // Waiting here makes the two sends separate arrivals. The "xy" before the start code is
    // dropped from the buffer, while the log keeps the text as it arrived.
    ASSERT_TRUE(WaitUntil([&] { return manager_->SerialDataBuffer == "\x02G1"; }));
    master.Send("2\x03\x02" "BR\x03");
    ASSERT_TRUE(WaitUntil([&] { return BreakPlaying(); }));
    EXPECT_EQ(GroupPlaying(), kGroup);
    EXPECT_TRUE(manager_->txtLog.contains("Msg-In:[F:Serial]xy\x02G1"));
    master.Send("\x02KI\x03");
    ASSERT_TRUE(WaitUntil([&] { return !BreakPlaying(); }));
}

TEST_F(SerialLinkTest, TcpListenerTakesPacketsOfFixedLength) {
    network_.SerialMode = 1;
    network_.SerialPortNumber = FreePort();
    network_.RespondMasterPlayCommands = true;
    network_.SerialEndCode.clear();
    // With no end code a packet ends by its length, and the start code counts: \x02, G, 1 and 2
    // make 4 characters.
    network_.SerialPacketLength = 4;
    network_.SerialControlString = "\x02G12=GR12 \x02" "BRK=BR ";
    Open();
    ASSERT_TRUE(manager_->hvcommSerial->Listening());
    auto master = Client(network_.SerialPortNumber);
    master->write("\x02G1");
    master->flush();
    ASSERT_TRUE(WaitUntil([&] { return manager_->SerialDataBuffer == "\x02G1"; }));
    master->write("2\x02" "BRK");
    ASSERT_TRUE(WaitUntil([&] { return BreakPlaying(); }));
    EXPECT_EQ(GroupPlaying(), kGroup);
}

// The station as a TCP client of an RCS system: asks for its status on connecting, then
// follows its keys and its master identification, which the monitor connections hear of.
TEST_F(SerialLinkTest, TcpClientFollowsTheRCSProtocol) {
    UseRCSProfile();
    QTcpServer rcs;
    ASSERT_TRUE(rcs.listen(QHostAddress::LocalHost, 0));
    network_.SerialMode = 0;
    network_.SerialRemoteAddress = QStringLiteral("127.0.0.1:%1").arg(rcs.serverPort());
    network_.SerialMonitorPort = FreePort();
    Open();
    ASSERT_TRUE(WaitUntil([&] { return rcs.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> link(rcs.nextPendingConnection());
    EXPECT_EQ(ReadUntil(*link, "/>"), "<Control cmd=\"STATUS?\" />");

    auto monitor = Client(network_.SerialMonitorPort);
    const QByteArray status = "<Slave status=\"OK\" host=\"127.0.0.1\" port=\"" +
                              QByteArray::number(rcs.serverPort()) + "\" />";
    EXPECT_EQ(ReadUntil(*monitor, "/>"), status);

    // The key is carried out at once although an unfinished element follows it; that rest waits
    // for its closing bracket.
    link->write("@B<MASTER UID=\"RC");
    link->flush();
    ASSERT_TRUE(WaitUntil([&] { return GroupPlaying() == 2; }));
    link->write("S-7\">");
    // The completed identification makes the station send its status again, with the same text.
    // Waiting for it also ensures the UID is set before it is checked.
    EXPECT_EQ(ReadUntil(*monitor, "/>"), status);
    EXPECT_EQ(manager_->SerialRemoteUID, "RCS-7");
}

TEST_F(SerialLinkTest, MonitorPortAnswersStatusAndFollowsConnect) {
    UseRCSProfile();
    QTcpServer rcs;
    ASSERT_TRUE(rcs.listen(QHostAddress::LocalHost, 0));
    network_.SerialMode = 0;
    network_.SerialMonitorPort = FreePort();
    Open();
    auto monitor = Client(network_.SerialMonitorPort);
    EXPECT_EQ(ReadUntil(*monitor, "/>"), kNoHostStatus);

    // An element with a line end is not read, and neither is what follows on that connection.
    auto careless = Client(network_.SerialMonitorPort);
    // The greeting is read off first, so that the empty read at the end can prove that no later
    // answer came.
    EXPECT_EQ(ReadUntil(*careless, "/>"), kNoHostStatus);
    careless->write("<Control cmd=\"STATUS?\" />\r\n");
    careless->flush();
    monitor->write("<Control cmd=\"STATUS?\" />");
    monitor->flush();
    EXPECT_EQ(ReadUntil(*monitor, "/>"), kNoHostStatus);
    careless->write("<Control cmd=\"STATUS?\" />\r\n");
    careless->flush();
    monitor->write("<Control cmd=\"STATUS?\" />");
    monitor->flush();
    EXPECT_EQ(ReadUntil(*monitor, "/>"), kNoHostStatus);
    EXPECT_EQ(careless->readAll(), QByteArray());

    // CONNECT from this computer: the station follows that serial master from now on.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(rcs.serverPort());
    monitor->write(QStringLiteral("<Control cmd=\"CONNECT\" host=\"127.0.0.1\" port=\"%1\" />")
                       .arg(rcs.serverPort())
                       .toUtf8());
    monitor->flush();
    // The new address takes effect without a restart: the station opens a client link to it and
    // asks for the status as on a first connection.
    ASSERT_TRUE(WaitUntil([&] { return rcs.hasPendingConnections(); }));
    EXPECT_EQ(network_.SerialRemoteAddress, address);
    std::unique_ptr<QTcpSocket> link(rcs.nextPendingConnection());
    EXPECT_EQ(ReadUntil(*link, "/>"), "<Control cmd=\"STATUS?\" />");
    EXPECT_TRUE(manager_->txtLog.contains("RCS CONNECT " + address + " from 127.0.0.1 taken"));
}

// A CONNECT whose sender cannot be placed (here: no such connection) changes nothing.
TEST_F(SerialLinkTest, ConnectFromAnUnknownPeerIsRefusedAndLogged) {
    UseRCSProfile();
    network_.SerialRemoteAddress = "rcs1:5000";
    manager_->hvCommMonitor_DataArrival("<Control cmd=\"CONNECT\" host=\"evil\" port=\"6000\" />", 9);
    EXPECT_EQ(network_.SerialRemoteAddress, "rcs1:5000");
    // Connection 9 does not exist, so its address is empty; that leaves the two spaces before
    // "refused".
    EXPECT_TRUE(manager_->txtLog.contains("RCS CONNECT evil:6000 from  refused"));
}

}  // namespace
