// The text command protocol as the link manager carries it out: break and cart-group commands
// by source and settings, greetings, what peers report, the loop gate and the configuration.
#include <gtest/gtest.h>

#include <QFile>

#include "testsupport/BreakDateTexts.h"
#include "platform/utility/GeneralUtilities.h"
#include "testsupport/LateBreakCases.h"
#include "common/MessageService.h"
#include "platform/utility/SystemInformation.h"
#include "network/tests/StationFixture.h"
#include "engine/cSplit.h"

namespace {

// Runs command lines through the station's manager and compares the answer, the break and
// cart-group state and the text log. Message boxes are collected in boxes_ instead of being shown,
// so no command waits for an operator and a test can demand that no box came up.
class CommandTest : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        // A fatal assertion in the base returns only from the base's SetUp. Without this check the
        // set-up would go on with a half-built station.
        if (HasFatalFailure()) return;
        MessageService::SetPresenter([this](const MessageService::Message& m) {
            boxes_ << m.text;
            return MessageService::OK;
        });
    }
    void TearDown() override {
        // The presenter captures this fixture, so it has to be gone before the fixture is.
        MessageService::SetPresenter({});
        StationFixture::TearDown();
    }
    // Makes sure the connection has a record, feeds it a greeting and tells whether the record has
    // a version class afterwards. The answer describes the record, not the call: a second greeting
    // that changes nothing still gives true if the first one had set a class.
    bool Greet(qint32 reference, const QString& app, const QString& guid) {
        Record(reference);
        manager_->ProcessGreeting(
            QStringLiteral("+Connected AppName=\"%1\" Version=\"4.0.1\" GUID=\"%2\"").arg(app, guid),
            reference);
        return Record(reference).VersionClass != 0;
    }
    bool Playing() const { return splits_->LogRunning(); }
    QStringList boxes_;
};

// One command with the two slave settings it runs under. In source, 2 is the master's link, 3 and
// above are other peers, -1 is the playout program and 0 the station itself. Result and playing
// are separate because a command such as LOG RECUE succeeds without starting anything.
struct CommandCase {
    const char* name;
    QString line;
    qint32 source;
    bool slavePlay;
    bool slaveOther;
    bool result;
    bool playing;  // a break runs afterwards
};

TEST_F(CommandTest, BreakCommandsFollowTheAcceptanceSettingsOfTheirSource) {
    const QString ten = Date(kTen);
    const QString eleven = Date(kEleven);
    const CommandCase cases[] = {
        {"slave play accepted", "LOG PLAY " + ten, 3, true, true, true, true},
        {"lower case", "log play " + ten, 3, true, true, true, true},
        {"go without a time plays the current break", "LOG GO", 4, true, false, true, true},
        {"slave play refused", "LOG PLAY " + ten, 3, false, true, false, false},
        {"the master is no slave", "LOG PLAY", 2, false, false, true, true},
        {"the playout program counts as a master", "LOG PLAY", -1, false, false, true, true},
        {"own actions are never taken from a link", "LOG PLAY", 0, true, true, false, false},
        {"cue needs a time", "LOG CUE", 3, true, true, false, false},
        {"cue of another break", "LOG CUE " + eleven + ",0", 3, true, true, true, false},
        {"cue refused by the other-commands setting", "LOG CUE " + eleven, 3, true, false, false,
         false},
        {"recue", "LOG RECUE", 3, true, true, true, false},
        {"status reports are not commands", "LOG PLAYED " + ten, 3, true, true, false, false},
        {"unknown sub-command", "LOG STATUS", 3, true, true, false, false},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same state: nothing runs and the ten o'clock break is current.
        // Otherwise a break started by one row would still be playing in the next.
        splits_->BreakDump(false, 0);
        splits_->BreakCueSD(SDate{kToday, kTen}, true, false, 0, false);
        control_.RespondSlavePlayCommands = c.slavePlay;
        control_.RespondSlaveOtherCommands = c.slaveOther;
        // Both master settings stay on, so the outcome of a row depends only on its source and the
        // slave settings. LOG PLAY from 2 or -1 therefore succeeds with both slave settings off.
        control_.RespondMasterPlayCommands = true;
        control_.RespondMasterOtherCommands = true;
        EXPECT_EQ(Process(c.line, c.source), c.result);
        EXPECT_EQ(Playing(), c.playing);
    }
}

TEST_F(CommandTest, CueWithATimeMakesThatBreakCurrent) {
    // The time may be followed by a further argument, here ",0", or stand alone as in the second
    // command. Both forms move the current break.
    ASSERT_TRUE(Process("LOG CUE " + Date(kEleven) + ",0", 3));
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(Current(), SDate{kToday, kEleven}));
    EXPECT_TRUE(Process("LOG CUE " + Date(kTen), 3));
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(Current(), SDate{kToday, kTen}));
}

TEST_F(CommandTest, DumpOfAnotherBreakDoesNothing) {
    ASSERT_TRUE(DateTimeUtilities::StampsEqual(Current(), SDate{kToday, kTen}));
    // A dump that names a break must name the current one. With ten o'clock current, a dump of
    // eleven is refused and the current break does not move.
    EXPECT_FALSE(Process("LOG DUMP " + Date(kEleven), 3));
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(Current(), SDate{kToday, kTen}));
    // Dumping the current break cues the next one.
    EXPECT_TRUE(Process("LOG DUMP " + Date(kTen), 3));
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(Current(), SDate{kToday, kEleven}));
    ASSERT_TRUE(Process("LOG PLAY", 3));
    EXPECT_TRUE(Process("LOG KILL", 3));
    EXPECT_FALSE(Playing());
}

TEST_F(CommandTest, EditedBreaksFromASlaveAreReportedUpwards) {
    // Discards what was sent during set-up, so that the comparisons below see only what LOG EDITED
    // causes.
    Take();
    // The report goes up to the master, so one that came from the master's own link is accepted
    // but not sent back there.
    EXPECT_TRUE(Process("LOG EDITED", 2));
    EXPECT_EQ(Take(), QStringList());
    EXPECT_TRUE(Process("LOG EDITED", 5));
    EXPECT_EQ(Take(), QStringList{"LOG EDITED"});
}

TEST_F(CommandTest, CartGroupCommandsByGroupNumber) {
    struct Case {
        const char* line;
        bool slavePlay;
        bool result;
    } const cases[] = {
        {"CG PLAY 12", true, true},     {"cartgroup play 12", true, true},
        {"CG PLAY 12", false, false},   {"CG PLAY 401", true, false},
        {"CG PLAY 70000", true, false}, {"CG PLAY", true, false},
        {"CG CUE 12", false, true},     {"CG DUMP 12", true, true},
        {"CG KILL 12", true, true},     {"CG DUMPALL", true, true},
        {"CG DUMPALLCUED", true, true}, {"CG EDITED", false, true},
        {"CG STATUS", true, false},     {"CG DUMPED 12", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Empties the players first, so that a group left by an earlier row cannot influence this
        // one.
        splits_->CartGroupDumpAll(0);
        control_.RespondSlavePlayCommands = c.slavePlay;
        EXPECT_EQ(Process(c.line, 3), c.result);
    }
    control_.RespondSlavePlayCommands = true;
    ASSERT_TRUE(Process("CG PLAY 12", 3));
    EXPECT_EQ(splits_->Split(1)->CGActive(1), kGroup);
    control_.RespondSlaveOtherCommands = false;
    // The refusal must also leave the player alone, which is why the group is read again after it.
    EXPECT_FALSE(Process("CG DUMP 12", 3));
    EXPECT_EQ(splits_->Split(1)->CGActive(1), kGroup);
}

TEST_F(CommandTest, KillStopsEverythingWhateverTheSettings) {
    ASSERT_TRUE(Process("LOG PLAY " + Date(kTen), 3));
    ASSERT_TRUE(Process("CG PLAY 12", 3));
    // The settings are turned off only after the break and the group are running, since they would
    // have refused those play commands.
    control_.RespondSlavePlayCommands = false;
    control_.RespondSlaveOtherCommands = false;
    EXPECT_TRUE(Process("KILL", 4));
    EXPECT_FALSE(Playing());
    EXPECT_EQ(splits_->Split(1)->CGActive(1), 0);
    // A refusal coming back is never carried out.
    ASSERT_TRUE(Process("LOG PLAY " + Date(kTen), 2));
    // The last argument marks the line as a failure coming back from a peer. Carrying it out would
    // stop this station because another one could not do so.
    EXPECT_FALSE(manager_->ProcessMessage("[F:x](FAIL)", "KILL", 3, true));
    EXPECT_TRUE(Playing());
}

TEST_F(CommandTest, FramingAndShortCommands) {
    struct Case {
        const char* line;
        bool fail;
        // The answers "*" and "+..." are accepted without further action, and an empty line is
        // not. A SET with an unknown name still counts as handled, while an unknown GET does not.
        // With fail set only CGR EDITED keeps its true answer; the other lines tried that way are
        // turned down.
        bool result;
    } const cases[] = {
        {"*", false, true},         {"", false, false},           {"+OK", false, true},
        {"+anything", false, true}, {"CART PLAY 12", false, false}, {"CGR EDITED", false, true},
        {"CGR EDITED", true, true}, {"CGR OTHER", false, false},  {"ZPR NOW", false, true},
        {"SYS NM", false, true},    {"ZPR NOW", true, false},     {"SET ANYTHING,1", false, true},
        {"SET ANYTHING,1", true, false}, {"GET NOTHING", false, false},
        {"LOG PLAY", true, false},  {"DIS CG", false, false},     {"DIS CG RG,40", true, false},
        {"DIS XX RG,40", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager_->ProcessMessage("[F:x]", QString::fromUtf8(c.line), 3, c.fail), c.result)
            << c.line << (c.fail ? " (fail)" : "");
}

// Records each call as "base notify", with notify written as 0 or 1, so one string comparison
// covers both arguments and the order of the calls.
class RangeHost : public INetworkManagerHost {
public:
    bool SetDisplayCartGroupRangeBase(qint16 base, bool notify) override {
        calls << QStringLiteral("%1 %2").arg(base).arg(notify);
        return true;
    }
    QStringList calls;
};

TEST_F(CommandTest, DisplayPagesTheCartGroupButtonsWithoutTellingTheNetworkAgain) {
    RangeHost host;
    manager_->SetHost(&host);
    EXPECT_TRUE(Process("DIS CG RG,40", 3));
    EXPECT_TRUE(Process("DISPLAY CARTGROUP RANGE,60.5", 3));
    // The answer is true although the number is out of range, but the host is not called, as the
    // two entries expected below show. The command before it loses its fraction: 60.5 becomes 60.
    EXPECT_TRUE(Process("DIS CG RG,99999", 3));
    EXPECT_FALSE(Process("DIS CG RG", 3));
    // The 0 after each base is the notify flag. The pages change here without the change being
    // announced to the network again.
    EXPECT_EQ(host.calls, (QStringList{"40 0", "60 0"}));
    // The host lives on this function's stack, so the manager must let go of it before the
    // function returns.
    manager_->SetHost(nullptr);
}

TEST_F(CommandTest, GreetingsDecideThePeerClassOncePerConnection) {
    // The class comes from the digit in the application name and not from the version text: each
    // greeting here says 4.0.1, yet OrvaneNetMaster3 gets class 3. A director and an unknown
    // client keep class 0, so Greet answers false for them.
    EXPECT_TRUE(Greet(3, "OrvaneNet4", "{A}"));
    EXPECT_EQ(Record(3).VersionClass, 4);
    EXPECT_EQ(Record(3).AppName, "OrvaneNet4");
    EXPECT_EQ(Record(3).Version, "4.0.1");
    EXPECT_TRUE(Greet(4, "OrvaneNetMaster3", "{B}"));
    EXPECT_EQ(Record(4).VersionClass, 3);
    EXPECT_FALSE(Greet(5, "OrvaneNetDir3", "{C}"));
    EXPECT_TRUE(Record(5).IsDirector);
    EXPECT_FALSE(Greet(6, "SomeClient", ""));

    // A second greeting on a connection changes nothing.
    EXPECT_FALSE(Greet(6, "OrvaneNet4", "{D}"));
    EXPECT_EQ(Record(6).AppName, "SomeClient");
    // True only because the first greeting gave this record its class. The class and the GUID
    // checked below are still those of that greeting.
    EXPECT_TRUE(Greet(4, "OrvaneNet4", "{B2}"));
    EXPECT_EQ(Record(4).VersionClass, 3);
    EXPECT_EQ(Record(4).GUID, "{B}");
}

TEST_F(CommandTest, TheMastersGreetingSaysWhetherItReadsXml) {
    struct Case {
        const char* app;
        bool xml;
    } const cases[] = {{"OrvaneNetworkMaster4", true}, {"orvanenetmaster4", true},
                       {"OrvaneNet4", false},          {"OrvaneNet3", false},
                       {"", false}};
    // The master greets again on every new link to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        // Both flags are set to the opposite of what is expected, so a greeting that left them
        // alone would fail the case.
        manager_->SetMasterUsesXML(!c.xml);
        manager_->MasterIsOrvNetMaster = !c.xml;
        Greet(2, c.app, "{M}");
        EXPECT_EQ(manager_->MasterUsesXML(), c.xml);
        EXPECT_EQ(manager_->MasterIsOrvNetMaster, c.xml);
        // The link to the master never gets a version class, whatever name is greeted with.
        // Classes are given to the other connections.
        EXPECT_EQ(Record(2).VersionClass, 0);
    }
}

TEST_F(CommandTest, AGuidAlreadyConnectedKeepsItsConnection) {
    ASSERT_TRUE(Greet(3, "OrvaneNet4", "{guid-1}"));
    // GUIDs are compared without regard to case. The connection that had the GUID first keeps it,
    // and the newcomer's record stays without GUID and class.
    EXPECT_FALSE(Greet(4, "OrvaneNet4", "{GUID-1}"));
    EXPECT_EQ(Record(3).VersionClass, 4);
    EXPECT_EQ(Record(4).GUID, "");
    // Stations without a GUID are told apart by their connections only.
    EXPECT_TRUE(Greet(5, "OrvaneNet4", ""));
    EXPECT_TRUE(Greet(6, "OrvaneNet4", ""));
    EXPECT_EQ(Record(5).VersionClass, 4);
}

TEST_F(CommandTest, CountsReportedBySlavesAreKeptPerConnection) {
    Record(3);
    Process("SET SPLITS COUNTALL,5,1", 3);
    EXPECT_EQ(Record(3).NumberSplits, 5);
    EXPECT_EQ(Record(3).NumberSlaves, 1);
    // A report with one count missing, or with a count too large for 16 bits, is dropped as a
    // whole, so the 5 from the first report remains.
    Process("SET SPLITS COUNTALL,7", 3);
    Process("SET SPLITS COUNTALL,99999,1", 3);
    EXPECT_EQ(Record(3).NumberSplits, 5);
    // The playout program has no connection record: its report is ignored.
    const qsizetype size = manager_->ConnectionTable.size();
    EXPECT_TRUE(Process("SET SPLITS COUNTALL,5,1", -1));
    EXPECT_TRUE(Process("SET SLAVES GUIDS,{x}", -1));
    // The reports from -1 were answered with true, but they must not have created a record for a
    // reference that is no connection.
    EXPECT_EQ(manager_->ConnectionTable.size(), size);
}

TEST_F(CommandTest, OwnGuidBelowAnIdentifiedSlaveIsALoop) {
    Record(3);
    // From a peer that never greeted, and from the master's link, the list is ignored.
    Process("SET SLAVES GUIDS,{x} " + kOwnGuid.toLower(), 3);
    Greet(2, "OrvaneNetworkMaster4", "{M}");
    Process("SET SLAVES GUIDS,{x} " + kOwnGuid, 2);
    EXPECT_FALSE(manager_->LoopDetected);
    EXPECT_EQ(Record(3).SlaveGUIDs, "");

    // A slave this station expects.
    manager_->hvCommRemote->PreferredPeers = {"10.9.9.4"};
    Record(4).Name = "10.9.9.4";
    ASSERT_TRUE(Greet(4, "OrvaneNet4", "{S}"));
    Process("SET SLAVES GUIDS,{x} {y}", 4);
    EXPECT_EQ(Record(4).SlaveGUIDs, "{x} {y}");
    EXPECT_FALSE(manager_->LoopDetected);
    // A GUID that merely contains this station's is another station.
    Process("SET SLAVES GUIDS,x" + kOwnGuid, 4);
    EXPECT_FALSE(manager_->LoopDetected);
    EXPECT_TRUE(boxes_.isEmpty());

    // This station's GUID is found in lower case too, but only as a whole entry: the list before
    // this one had it with an x in front and was no loop.
    Process("SET SLAVES GUIDS,{x} " + kOwnGuid.toLower(), 4);
    EXPECT_TRUE(manager_->LoopDetected);
    EXPECT_TRUE(manager_->pnlLoopVisible);
    // A status, never a box that waits for the operator.
    EXPECT_TRUE(boxes_.isEmpty());
    EXPECT_TRUE(manager_->txtLog.contains("Loop:Loop reported by "));

    // While it holds only configuration and GET get through.
    EXPECT_FALSE(Process("LOG PLAY", 2));
    EXPECT_FALSE(Playing());
    // Even KILL from the master is refused while the loop holds, although it otherwise ignores the
    // acceptance settings.
    EXPECT_FALSE(Process("KILL", 2));
    EXPECT_TRUE(Process("GET TIME", 3));
    // The gate lets the word GET through but not REQUEST, even though the two ask the same thing
    // when there is no loop.
    EXPECT_FALSE(Process("REQUEST TIME", 3));
}

TEST_F(CommandTest, ALoopReportEndsWithItsConnectionOrItsNextList) {
    // Both peers must be expected, or their reports would be ignored and there would be no two
    // reports to end one by one.
    manager_->hvCommRemote->PreferredPeers = {"10.9.9.4", "10.9.9.5"};
    Record(4).Name = "10.9.9.4";
    Record(5).Name = "10.9.9.5";
    ASSERT_TRUE(Greet(4, "OrvaneNet4", "{S}"));
    ASSERT_TRUE(Greet(5, "OrvaneNet4", "{T}"));
    Process("SET SLAVES GUIDS," + kOwnGuid, 4);
    Process("SET SLAVES GUIDS," + kOwnGuid, 5);
    ASSERT_TRUE(manager_->LoopDetected);
    // A list without this station ends that connection's report only.
    Process("SET SLAVES GUIDS,{x}", 5);
    // Connections 4 and 5 had both reported. Connection 5 has just withdrawn with a list that
    // lacks this station, so the report of connection 4 alone keeps the loop.
    EXPECT_TRUE(manager_->LoopDetected);
    // Connection 4 (listener index 2) closes: nothing holds the loop any more.
    manager_->hvCommRemote_ClientDisconnected(2);
    EXPECT_FALSE(manager_->LoopDetected);
    EXPECT_FALSE(manager_->pnlLoopVisible);
    EXPECT_TRUE(manager_->txtLog.contains("Loop:Loop report of connection 4 ended: its connection closed"));
    // KILL was refused during the loop, so its success shows that the gate is open again and not
    // only that the flag changed.
    EXPECT_TRUE(Process("KILL", 3));
    // A connection that never reported ends nothing.
    Process("SET SLAVES GUIDS," + kOwnGuid, 5);
    // Listener index 1 is connection 3, two more than the index. It never reported a loop, so the
    // new report of connection 5 stands.
    manager_->hvCommRemote_ClientDisconnected(1);
    EXPECT_TRUE(manager_->LoopDetected);
}

// Any peer can greet as a station and name this one below it: only a slave this station
// expects, or its own master, holds its commands, and only while it repeats the report.
TEST_F(CommandTest, ALoopReportCountsFromAnExpectedSlaveOrTheMasterAndEndsUnlessRepeated) {
    // The name is set but PreferredPeers does not hold it yet, so the first report is logged as
    // ignored and commands still run.
    Record(4).Name = "10.9.9.4";
    ASSERT_TRUE(Greet(4, "OrvaneNet4", "{S}"));
    Process("SET SLAVES GUIDS," + kOwnGuid, 4);
    EXPECT_FALSE(manager_->LoopDetected);
    EXPECT_TRUE(manager_->txtLog.contains("Loop:Loop report by 10.9.9.4 (connection 4) ignored"));
    EXPECT_TRUE(Process("KILL", 3));

    manager_->hvCommRemote->PreferredPeers = {"10.9.9.4"};
    // The same connection sends the same line again. It counts now that the peer is expected,
    // without a new greeting.
    Process("SET SLAVES GUIDS," + kOwnGuid, 4);
    ASSERT_TRUE(manager_->LoopDetected);
    // Not repeated in time: the report ends.
    Clock::Advance(frmNetworkManager::LoopReportSeconds * 1000 - 1000);
    // Expiry is looked at by the periodic timer, so moving the clock alone changes nothing. With a
    // limit of 30 s the first call comes 29 s after the report, and the loop holds.
    manager_->tmrPeriodic_Timer();
    EXPECT_TRUE(manager_->LoopDetected);
    // Repeating the report starts the 30 s anew. The timer runs 29 s later, which is 58 s after
    // the first report, and the loop still holds. Two more seconds make it 31 s since the repeat,
    // and the report ends.
    Process("SET SLAVES GUIDS," + kOwnGuid, 4);
    Clock::Advance(frmNetworkManager::LoopReportSeconds * 1000 - 1000);
    manager_->tmrPeriodic_Timer();
    EXPECT_TRUE(manager_->LoopDetected);
    Clock::Advance(2000);
    manager_->tmrPeriodic_Timer();
    EXPECT_FALSE(manager_->LoopDetected);
    EXPECT_TRUE(manager_->txtLog.contains("Loop:Loop report of connection 4 ended: not repeated in 30 s"));
}

// A play command names its break in any form a time is read in; a text that is no time plays
// the current break.
TEST_F(CommandTest, APlayCommandNamesItsBreakInEveryFormOfTime) {
    control_.RespondSlavePlayCommands = true;
    for (const BreakDateText& date : BreakDateTexts(kToday, kTen)) {
        SCOPED_TRACE(date.form);
        splits_->BreakDump(false, 0);
        // Eleven o'clock is made current while the texts name ten. Which break plays then tells
        // whether the text was read as a time: ten if it was, eleven if it fell back to the
        // current break.
        ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, kEleven}, true, false, 0, false));
        EXPECT_TRUE(Process("LOG PLAY " + date.text, 3)) << date.text.toStdString();
        EXPECT_TRUE(Playing());
        EXPECT_EQ(Current().Seconds, date.namesTheBreak ? kTen : kEleven);
    }
}

// A play command that arrives late (a master that stalled) follows the late-break setting: past
// DropLateLogItems minutes the break is not started; with 0 a late break is never dropped.
TEST_F(CommandTest, APlayCommandPastTheLateBreakLimitDoesNotStartTheBreak) {
    for (const LateBreakCase& c : kLateBreakCases) {
        SCOPED_TRACE(c.name);
        splits_->BreakDump(false, 0);
        // The break is cued with the clock at 9:59, before its time, and only then does the clock
        // move to the time of the case. Any lateness therefore arises between the cue and the play
        // command, as with a master that stalled.
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(9, 59), Qt::LocalTime));
        ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, kTen}, true, false, 0, false));
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), c.now, Qt::LocalTime));
        splits_->Settings()->DropLateLogItems = c.dropLate;
        control_.RespondMasterPlayCommands = true;
        // The limit applies whether the command names the break or just plays the current one. It
        // comes from the master's link, so the master's play setting is turned on above.
        EXPECT_EQ(Process(c.withTime ? "LOG PLAY " + Date(kTen) : QString("LOG PLAY"), 2), c.played);
        EXPECT_EQ(Playing(), c.played);
        EXPECT_EQ(manager_->txtLog.contains("Late:Break 2026-01-15 10:00:00 not played"), !c.played);
        // The next case looks for the same text in the log, so a refusal recorded here must not be
        // left for it to find.
        manager_->txtLog.clear();
    }
}

// The mode and address are those expected after the command. A refused command must leave mode 1
// and the address "before", the values each case starts with.
struct ConfigCase {
    const char* line;
    bool result;
    qint32 mode;
    const char* address;
};

// Checks the configuration commands by the settings they leave behind. The tests start in master
// mode 1 with a recognisable address, so a change that should not have happened shows at once.
class ConfigTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        // The links stay as they are; what is checked is what the settings become.
        GeneralUtilities::SetCommandLine(QStringLiteral("orvanenet4 /nonetwork"));
        control_.MasterMode = 1;
        control_.MasterAddress = QStringLiteral("before");
    }
    void TearDown() override {
        // The command line belongs to the whole process, so /nonetwork would stay in force for
        // later tests.
        GeneralUtilities::SetCommandLine(QString());
        CommandTest::TearDown();
    }
};

TEST_F(ConfigTest, MasterModesFromTheMaster) {
    // The address loses its blanks, and one that means this computer is refused, as is an empty or
    // missing one. Mode 0 needs no address and keeps the old one. Text that is no number reads as
    // 0, so "x" acts like mode 0, while a missing number is refused.
    const ConfigCase cases[] = {
        {"CFG SYS NM,2, 127.0.0.9:7000 ", true, 2, "127.0.0.9:7000"},
        {"CFG SYS NM,2,LOCALHOST", false, 1, "before"},
        {"CFG SYS NM,2,127.0.0.1", false, 1, "before"},
        {"CFG SYS NM,2,  ", false, 1, "before"},
        {"CFG SYS NM,2", false, 1, "before"},
        {"CONFIG SYSTEM NETMASTER,0", true, 0, "before"},
        {"CFG SYS NM,x", true, 0, "before"},
        {"CFG SYS NM,1", true, 1, "before"},
        {"CFG SYS NM,4", false, 1, "before"},
        {"CFG SYS NM", false, 1, "before"},
        {"CFG SYS XX,0", false, 1, "before"},
        {"CFG NET NM,0", false, 1, "before"},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.line);
        // An accepted case changes the mode, and the mode decides who may configure: in mode 2 a
        // command from -1 is refused. Each case therefore starts from mode 1 again.
        control_.MasterMode = 1;
        control_.MasterAddress = QStringLiteral("before");
        EXPECT_EQ(Process(QString::fromUtf8(c.line), -1), c.result);
        EXPECT_EQ(control_.MasterMode, c.mode);
        EXPECT_EQ(control_.MasterAddress, QString::fromUtf8(c.address));
    }
    // The last case that was accepted set mode 1, and the refused ones after it must not have
    // written anything else.
    EXPECT_TRUE(SavedSettings().contains("MasterMode=1"));
    // Nor this computer under its own name.
    EXPECT_FALSE(Process("CFG SYS NM,2," + SystemInformation::ComputerName().toLower(), -1));
    EXPECT_EQ(control_.MasterMode, 1);
}

TEST_F(ConfigTest, OnlyTheCurrentMasterReconfigures) {
    control_.MasterMode = 2;
    // In mode 2 the master's link, 2, is the only source listened to. Another peer and the playout
    // program are turned down, and nothing is saved for them.
    EXPECT_FALSE(Process("CFG SYS NM,0", 3));
    EXPECT_FALSE(Process("CFG SYS NM,0", -1));
    EXPECT_EQ(control_.MasterMode, 2);
    EXPECT_FALSE(SavedSettings().contains("MasterMode"));
    // A failure coming back from the master is not carried out either, even though it comes over
    // the right link.
    EXPECT_FALSE(manager_->ProcessMessage("[F:x](FAIL)", "CFG SYS NM,0", 2, true));
    EXPECT_TRUE(Process("CFG SYS NM,0", 2));
    EXPECT_EQ(control_.MasterMode, 0);
}

TEST_F(ConfigTest, SerialMasters) {
    // Serial use is not enabled yet, so the command ends in a message box and the master mode
    // stays at 1.
    EXPECT_FALSE(Process("CFG SYS NM,3,COM2", -1));
    EXPECT_EQ(boxes_, QStringList{"An instruction has been recieved to connect to a Serial Master "
                                  "but no Serial Profile has been configured"});
    EXPECT_EQ(control_.MasterMode, 1);

    control_.SerialEnabled = true;
    // The form of the third argument chooses the serial mode. A COM name gives mode 2 with the
    // port number taken from the name, a bare number gives mode 1 with that port, and an address
    // with a port gives mode 0.
    ASSERT_TRUE(Process("CFG SYS NM,3,com2,9600,n,8,1", -1));
    EXPECT_EQ(control_.MasterMode, 3);
    EXPECT_EQ(control_.SerialMode, 2);
    EXPECT_EQ(control_.SerialPortNumber, 2);
    EXPECT_EQ(control_.SerialRemoteAddress, "");
    // Settings keep their commas.
    EXPECT_EQ(control_.SerialCommSettings, "9600,n,8,1");

    // Goes back to mode 1, in which a command from -1 is accepted, before the next form is tried.
    control_.MasterMode = 1;
    ASSERT_TRUE(Process("CFG SYS NM,3,7000", -1));
    EXPECT_EQ(control_.SerialMode, 1);
    EXPECT_EQ(control_.SerialPortNumber, 7000);

    control_.MasterMode = 1;
    ASSERT_TRUE(Process("CFG SYS NM,3,127.0.0.5:7001", -1));
    EXPECT_EQ(control_.SerialMode, 0);
    EXPECT_EQ(control_.SerialRemoteAddress, "127.0.0.5:7001");
    EXPECT_EQ(control_.MasterMode, 3);
}

}  // namespace
