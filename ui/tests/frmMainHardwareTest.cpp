// The main window as the hardware callback: each input line's action, carried out when the line
// goes on (and, for the actions that follow the line, when it goes off), with the program
// started offscreen on the demo profile.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "ui/tests/DemoWindowFixture.h"
#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ILinkManager.h"
#include "network/OrvaneNet4_FN.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "network/cNetworkControl.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "ui/frmHardwareManager3.h"
#include "common/hvGeneral.h"
#include "platform/controls/uStatusBar.h"

using namespace Hardware3_FN;

namespace {

// Stands in for the link manager window: keeps what goes out, and whether a break or group
// already ran locally when it went.
class RecordingLinks : public ILinkManager {
public:
    // Written as day and seconds, the same form as BreakText, so the two strings can be compared.
    // Whether the log was running is read here, while the message goes out.
    bool SendBreakPlay(const SDate& date) override {
        sent << QStringLiteral("LOG PLAY %1,%2").arg(date.Day).arg(date.Seconds);
        playingWhenSent = Splits && Splits->LogRunning();
        return true;
    }
    bool SendCGPlay(qint16 group) override {
        sent << QStringLiteral("CG PLAY %1").arg(group);
        playingWhenSent = Splits && Splits->CGActive(1) != 0;
        return true;
    }
    // Keeps the text and leaves out destination and log flag, which no case here looks at.
    bool SendMessageToNetwork(const QString& message, qint32, bool) override {
        sent << message;
        return true;
    }
    // Leaves a mark instead of opening sockets, so a case can count how often the links were to be
    // reopened.
    bool InitialiseNetworkSockets() override {
        sent << QStringLiteral("reopen links");
        return true;
    }

    QStringList sent;
    // Holds the state at the latest play sent. It starts as false and stays so if nothing is sent,
    // so it proves the order only together with a check of sent.
    bool playingWhenSent = false;
};

// Card 1 holds the lines; nothing is opened for it (a serial card on no port), so only the
// program sets them.
class frmMainHardwareTest : public DemoWindowFixture {
protected:
    // Sets up card 1 once the program is running, with its eight lines as inputs. A line does
    // nothing of interest until a case gives it an action with Assign.
    void SetUp() override {
        DemoWindowFixture::SetUp();
        SetLinkManager(&links_);
        Start();
        HWCards[1].Type = HWCardSerial;
        HWCards[1].Reference = 0;
        SetCardLineCounts(HWCards[1], 8, 8, 0, 8);
        for (int line = 1; line <= 8; ++line) HWCards[1].Lines[line].Type = HWLineInput;
    }
    // The recorder is a member and goes away with the fixture, so it is unregistered once the base
    // has cleaned up; otherwise the program would keep a pointer to a destroyed object.
    void TearDown() override {
        DemoWindowFixture::TearDown();
        SetLinkManager(nullptr);
    }

    // Gives a line its action and resets both numbers and the text to what is passed or to
    // nothing, so no value is left from an earlier row. The line's on or off state is not touched.
    static void Assign(int line, qint32 action, qint32 value1 = 0, qint32 value2 = 0, const QString& text = {}) {
        HWLineInfo& info = HWCards[1].Lines[line];
        info.Action = action;
        info.ActionData[1] = value1;
        info.ActionData[2] = value2;
        info.StringData[1] = text;
    }
    // A failed assertion leaves this helper but not the calling test, which goes on and reports
    // its own checks as well.
    static void Set(int line, qint32 value) { ASSERT_TRUE(SetHardware(line, value)); }
    // What the recorder would write for the break now cued. It has to be taken before the play,
    // because playing can change which break is current.
    QString BreakText() const {
        const SDate date = Splits->GetCurrentBreakDate();
        return QStringLiteral("LOG PLAY %1,%2").arg(date.Day).arg(date.Seconds);
    }
    QString LoggingPanel() const {
        return window_->findChild<uStatusBar*>(QStringLiteral("statusMain"))->PanelText(QStringLiteral("logging"));
    }

    RecordingLinks links_;
};

TEST_F(frmMainHardwareTest, TheHardwareManagerIsLoadedAtStartUpAndTheWindowIsTheCallback) {
    ASSERT_NE(window_->HardwareManager(), nullptr);
    EXPECT_EQ(Service<IHardwareManager3>::Registered(), window_->HardwareManager());
    EXPECT_EQ(Service<IHardware3Callback>::Registered(), window_.get());
    EXPECT_TRUE(window_->HardwareManager()->ViewEnabled());
    EXPECT_TRUE(window_->HardwareManager()->CheckingEnabled());

    // Shutdown has to withdraw both registrations and let go of the manager, so that a late line
    // change finds no callback to a window that is closing.
    window_->Shutdown();
    EXPECT_EQ(Service<IHardware3Callback>::Registered(), nullptr);
    EXPECT_EQ(Service<IHardwareManager3>::Registered(), nullptr);
    EXPECT_EQ(window_->HardwareManager(), nullptr);
}

TEST_F(frmMainHardwareTest, TheViewMenuBringsThePutAwayHardwareManagerBack) {
    frmHardwareManager3* hardware = window_->HardwareManager();
    ASSERT_NE(hardware, nullptr);
    // Restores the window first, so that Escape has something to put away.
    hardware->mPopRestore_Click();
    QTest::keyClick(hardware->List(), Qt::Key_Escape);
    QApplication::processEvents();
    // Hidden or minimised both count as put away; the menu entry has to undo either.
    ASSERT_TRUE(!hardware->isVisible() || hardware->isMinimized());
    QAction* entry = nullptr;
    for (QAction* action : window_->findChildren<QAction*>())
        if (action->text() == QStringLiteral("View &Hardware Manager")) entry = action;
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(hardware->isVisible());
    EXPECT_FALSE(hardware->isMinimized());
}

TEST_F(frmMainHardwareTest, PlayAdvertsSendsThePlayToTheSlavesFirstWhenAskedThenPlaysTheCurrentBreak) {
    Assign(1, HWActionLogOther, 1);
    Assign(2, HWActionLogOther, 2);  // another value of the action does nothing
    const struct {
        const char* name;
        bool sendPlays;
        qint32 value;
    } cases[] = {{"sent, then played", true, HWValueOn},
                 {"played only", false, HWValueOn},
                 {"flashing counts as on", false, HWValueFlash}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        links_.sent.clear();
        // The setting is written anew for each row, as only the first one wants the play passed on
        // to the slaves.
        WriteNetworkKeys({{"SendPlayFromHardware", c.sendPlays ? "1" : "0"}});
        Set(2, HWValueOn);
        EXPECT_FALSE(Splits->LogRunning());
        // Read before the press, while the break to be played is still the current one.
        const QString expected = BreakText();
        Set(1, c.value);
        EXPECT_TRUE(Splits->LogRunning());
        EXPECT_EQ(links_.sent, c.sendPlays ? QStringList{expected} : QStringList{});
        // False in the first row shows that the message left before the break started; the other
        // rows send nothing.
        EXPECT_FALSE(links_.playingWhenSent);

        // Letting go plays nothing.
        links_.sent.clear();
        Set(1, HWValueOff);
        Set(2, HWValueOff);
        EXPECT_TRUE(links_.sent.isEmpty());
        // Stops the audio, so that LogRunning in the next row can only come from that row's own
        // press.
        Splits->KillAllOutput(0);
        ASSERT_FALSE(Splits->LogRunning());
        // The next case's press is the operator's next, not a bounce of this one.
        Clock::Advance(5000);
    }
}

TEST_F(frmMainHardwareTest, ABouncingContactPlaysTheBreakAndTheGroupOnceAndALaterPressAgain) {
    Splits->CartGroups()->CartGroup(23)->GroupName = QStringLiteral("Beds");
    for (qint16 split = 1; split <= 2; ++split)
        Splits->Split(split)->CartGroupSplit(23)->HDReferences = {QStringLiteral("901")};
    Assign(1, HWActionLogOther, 1);
    Assign(2, HWActionNetPlayGroup, 23);
    WriteNetworkKeys({{"SendPlayFromHardware", "1"}});
    // The cued break's time is kept to show later that the bounce did not move on to the next
    // break.
    const SDate cued = Splits->GetCurrentBreakDate();
    const QString play = BreakText();
    const QString group = QStringLiteral("CG PLAY 23");
    // The contacts close, open and close again within a few milliseconds.
    for (int line : {1, 2}) {
        Set(line, HWValueOn);
        Clock::Advance(5);
        Set(line, HWValueOff);
        Clock::Advance(5);
        Set(line, HWValueOn);
        Clock::Advance(30);
        Set(line, HWValueOff);
    }
    EXPECT_EQ(links_.sent, (QStringList{play, group}));
    EXPECT_TRUE(Splits->LogRunning());
    // A second play would have given way to the next break, so an unchanged time means that one
    // press was taken.
    EXPECT_EQ(Splits->GetCurrentBreakDate().Seconds, cued.Seconds);
    for (qint16 split = 1; split <= 2; ++split) {
        SCOPED_TRACE(split);
        EXPECT_EQ(Splits->Split(split)->CGActive(1), 23);
        // The second player is free: the group was started once on each split, not twice over
        // itself.
        EXPECT_EQ(Splits->Split(split)->CGActive(2), 0);
    }

    // A press a second later is meant: the running break gives way to the next, the group
    // fires again.
    Clock::Advance(1000);
    links_.sent.clear();
    Set(1, HWValueOn);
    Set(2, HWValueOn);
    ASSERT_EQ(links_.sent.size(), 2);
    // Only the beginning is compared, since the break now played is no longer the one kept above.
    EXPECT_TRUE(links_.sent[0].startsWith(QStringLiteral("LOG PLAY "))) << links_.sent[0].toStdString();
    EXPECT_EQ(links_.sent[1], group);
    // The first firing still holds player 1, so the meant second one shows up in player 2.
    EXPECT_EQ(Splits->Split(1)->CGActive(2), 23);
}

TEST_F(frmMainHardwareTest, KillAllAudioStopsEverythingAndTellsNobody) {
    Assign(1, HWActionLogOther, 1);
    Assign(2, HWActionNetKillAll);
    WriteNetworkKeys({{"SendPlayFromHardware", "1"}});
    Set(1, HWValueOn);
    ASSERT_TRUE(Splits->LogRunning());
    links_.sent.clear();
    Set(2, HWValueOn);
    EXPECT_FALSE(Splits->LogRunning());
    EXPECT_TRUE(links_.sent.isEmpty()) << links_.sent.join('|').toStdString();
}

TEST_F(frmMainHardwareTest, PlayGroupFiresTheGroupOnTheSlavesFirstWhenAskedThenOnEverySplit) {
    Splits->CartGroups()->CartGroup(23)->GroupName = QStringLiteral("Beds");
    Splits->Split(1)->CartGroupSplit(23)->HDReferences = {QStringLiteral("901")};
    Assign(1, HWActionNetPlayGroup, 23);
    // The largest 16-bit group number is 32767. Simply cut to 16 bits, 70000 would become 70000 -
    // 65536 = 4464 and name a different group.
    Assign(2, HWActionNetPlayGroup, 70000);  // no group of 16 bits
    WriteNetworkKeys({{"SendPlayFromHardware", "1"}});
    Set(2, HWValueOn);
    EXPECT_TRUE(links_.sent.isEmpty());
    Set(1, HWValueOn);
    EXPECT_EQ(links_.sent, QStringList{QStringLiteral("CG PLAY 23")});
    EXPECT_FALSE(links_.playingWhenSent);
    EXPECT_EQ(Splits->Split(1)->CGActive(1), 23);
}

// The second value chooses the edge, 0 for closing and 1 for opening, and each is tried on both
// edges: the unchosen one must leave the clock alone.
TEST_F(frmMainHardwareTest, SetTimeActsOnTheEdgeItsSecondValueChooses) {
    const struct {
        const char* name;
        qint32 value2;
        qint32 edge;
        bool sets;
    } cases[] = {{"0: on closing", 0, HWValueOn, true},
                 {"0: not on opening", 0, HWValueOff, false},
                 {"1: on opening", 1, HWValueOff, true},
                 {"1: not on closing", 1, HWValueOn, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Assign(1, HWActionSetTime, 30, c.value2);
        // Puts the line in the opposite state beforehand, so that setting it to the edge is a real
        // change: on before an opening, off before a closing.
        HWCards[1].Lines[1].State = c.edge == HWValueOff;
        // Two seconds before the hour, to show the rounding: the nearest whole minute is 11:00:00,
        // and with 30 seconds added the clock must read 11:00:30, not 10:59:30.
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 59, 58), Qt::LocalTime));
        Set(1, c.edge);
        // The nearest whole minute plus the first value.
        EXPECT_EQ(Clock::Now().time(), c.sets ? QTime(11, 0, 30) : QTime(10, 59, 58));
    }
}

TEST_F(frmMainHardwareTest, ACommandLineRunsItsStoredCommandSilentlyNamingTheLine) {
    QSignalSpy started(window_->CommandProcessorObject(), &cCommandProcessor::StartingCommand);
    Assign(3, HWActionCommand);
    Set(3, HWValueOn);
    // A line with the command action but no stored text starts nothing.
    EXPECT_EQ(started.count(), 0);

    Assign(4, HWActionCommand, 0, 0, QStringLiteral("NoSuchCommand"));
    Set(4, HWValueOn);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.first().at(0).toString(), QStringLiteral("NoSuchCommand"));
    // The second argument names the card and line that caused the command, so it can be traced to
    // its input.
    EXPECT_EQ(started.first().at(1).toString(), QStringLiteral("HW:Card=1,Line=4"));
    // The command does not exist, yet no message appears: with nobody at the keyboard a hardware
    // command may not open a box.
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    Set(4, HWValueOff);
    // Still one: opening the line does not run the command again.
    EXPECT_EQ(started.count(), 1);
}

TEST_F(frmMainHardwareTest, MiscellaneousInputsFollowTheLineOrTagThePlayingAudio) {
    cSettings& settings = *Splits->Settings();
    Assign(1, HWActionMiscInput, 2);
    Assign(2, HWActionMiscInput, 3);
    // Starts from off, so that switching the line on has something to change.
    settings.GenerateLogFiles = false;
    Set(1, HWValueOn);
    EXPECT_TRUE(settings.GenerateLogFiles);
    EXPECT_EQ(LoggingPanel(), QStringLiteral("Logging OK"));
    Set(1, HWValueOff);
    EXPECT_FALSE(settings.GenerateLogFiles);
    EXPECT_EQ(LoggingPanel(), QStringLiteral("Logging OFF!"));

    // The second number picks what the input controls: 2 is the log files, 3 whether serial
    // commands are ignored. Both follow the line in both directions.
    Set(2, HWValueOn);
    EXPECT_TRUE(Network().Links().SerialIgnoreCommands);
    Set(2, HWValueOff);
    EXPECT_FALSE(Network().Links().SerialIgnoreCommands);

    // "'Tag' all Playing Audio" runs its macro line, silently, as the hardware's.
    const QString logs = root_.path() + QStringLiteral("/hwlogs/");
    GeneralUtilities::SetDebugPath(logs);
    // Log everything, because the command's line in the debug log is what proves it ran.
    GeneralUtilities::SetDebugMode(hvGeneral::dbmAll);
    Assign(3, HWActionMiscInput, 4);
    Set(3, HWValueOn);
    // Turned off before reading, so nothing more is written to the files while they are read.
    GeneralUtilities::SetDebugMode(0);
    QByteArray written;
    // Reads each file in the folder, so the case does not depend on how the log file is named.
    for (QDirIterator files(logs, QDir::Files); files.hasNext();) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) written += file.readAll();
    }
    EXPECT_TRUE(written.contains("CMD:[Hardware],Full:PLAYER TAGPLAYINGAUDIO ALL, Silent")) << written.left(2000).data();
}

TEST_F(frmMainHardwareTest, MasterLinesChooseTheMasterSaveAndReopenTheLinks) {
    // Entry 1 of the master table. It serves twice: found by name in the second row, whatever the
    // case of the letters, and by number at the end.
    WriteNetworkKeys({{"MasterHWBCDMode1", "2"}, {"MasterHWBCDAddress1", "north.example"}});
    const struct {
        const char* name;
        qint32 action;
        const char* text;
        qint32 mode;
        const char* address;
    } cases[] = {{"the playout program", HWActionNetMaster, "", 1, ""},
                 {"a known name takes its entry", HWActionNetSelMaster, "NORTH.example", 2, "north.example"},
                 {"an unknown name is a network master's address", HWActionNetSelMaster, "10.1.2.3", 2, "10.1.2.3"},
                 {"no name, no master", HWActionNetSelMaster, "", 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a mode and address that none of them expects, so a line that did
        // nothing would fail.
        ChangeLinks([](auto& links) {
            links.MasterMode = 3;
            links.MasterAddress = QStringLiteral("old");
        });
        links_.sent.clear();
        Assign(1, c.action, 0, 0, QString::fromLatin1(c.text));
        Set(1, HWValueOn);
        EXPECT_EQ(Network().Master().MasterMode, c.mode);
        EXPECT_EQ(Network().Master().MasterAddress, QString::fromLatin1(c.address));
        EXPECT_EQ(links_.sent, QStringList{QStringLiteral("reopen links")});
        // Saved: a fresh read of the settings finds the master.
        cNetworkControl reread;
        // A separate object reading the same profile sees only what was saved, not what the
        // running program holds in memory.
        reread.SetProfileFolder(ProfileDataFolder);
        ASSERT_TRUE(reread.ReadSettings(ProfileName));
        EXPECT_EQ(reread.MasterMode, c.mode);
        Set(1, HWValueOff);
        // Letting go must not reopen the links a second time.
        EXPECT_EQ(links_.sent.size(), 1);
    }

    // The binary-coded lines are read again on every change of one of them.
    Assign(1, HWActionNetSelMasterBCD);
    ChangeLinks([](auto& links) {
        links.MasterMode = 0;
        links.MasterAddress.clear();
    });
    Set(1, HWValueOn);
    EXPECT_EQ(Network().Master().MasterMode, 2);
    EXPECT_EQ(Network().Master().MasterAddress, QStringLiteral("north.example"));
}

// Output actions are for lines the program drives, so an input carrying one must start nothing.
// The setting that passes plays on is switched on to make a wrong play visible in the recorder as
// well.
TEST_F(frmMainHardwareTest, OutputActionsAndLinesOutsideTheTableDoNothing) {
    Assign(1, HWActionMiscOutput, 3);
    Assign(2, HWActionNetGroupActive, 1);
    WriteNetworkKeys({{"SendPlayFromHardware", "1"}});
    Set(1, HWValueOn);
    Set(2, HWValueOn);
    for (const auto& [card, line] : {std::pair{0, 1}, {4, 1}, {1, 0}, {1, 101}})
        window_->ProcessHardware(qint16(card), qint16(line));
    EXPECT_TRUE(links_.sent.isEmpty());
    EXPECT_FALSE(Splits->LogRunning());
    EXPECT_EQ(Splits->CGActive(1), 0);
}

}  // namespace
