/*
 * Drives the hardware manager against a simulated serial port, a fake joystick and fake industrial
 * card drivers, then checks the bytes it sends, the driver calls it makes and the line changes it
 * reports. A test fills the global HWCards table, calls LoadSettings to open the devices, and
 * calls Poll in place of the timer. The manager works on that same table, so a test can switch an
 * output or read an input there directly. Serial bytes move only while Qt events are processed,
 * hence the waits between an action and its check. LoadSettings has to follow the card setup,
 * because it opens what the table holds at that moment.
 */
#include <QTemporaryDir>

#include "testsupport/CardSimulator.h"
#include "hardware/tests/FakeDrivers.h"
#include "testsupport/HardwareFixture.h"
#include "hardware/cHardwareManager3.h"

using namespace Hardware3_FN;

namespace {

// An unplugged stick returns false and leaves the position untouched, so the manager has to go by
// the return value and not by what is in the position.
struct FakeStick : FakeJoystick {
    bool Plugged = true;
    JoystickPosition Position;
    bool GetPosEx(qint32, JoystickPosition& position) override {
        if (Plugged) position = Position;
        return Plugged;
    }
};

}  // namespace

class HardwareManagerTest : public HardwareFixture {
protected:
    // The base fixture comes first, because the map needs Root(). COM3 leads to the simulator,
    // COM5 to a path with no device behind it, and a port such as 17 has no entry at all.
    void SetUp() override {
        HardwareFixture::SetUp();
        manager_.SerialDeviceMap = "COM3=" + sim_.Path() + ";COM5=" + Root() + "/none";
        SetDrivers(nullptr, nullptr, &stick_);
        Service<IHardware3Callback>::Set(&receiver_);
    }
    // The drivers are detached before the base cleans up, so the manager is not left with a
    // pointer to the stick.
    void TearDown() override {
        SetDrivers(nullptr, nullptr, nullptr);
        HardwareFixture::TearDown();
    }

    // A serial card on COM3 with the given line types (1 input, 2 output) from line 1.
    void SerialCard(const QList<qint32>& types, qint32 port = 3) {
        HWCards[1].Type = HWCardSerial;
        HWCards[1].Reference = port;
        SetCardLineCounts(HWCards[1], 8, 8, 0, 8);
        for (int line = 1; line <= 8; ++line)
            HWCards[1].Lines[line].Type = line <= types.size() ? types[line - 1] : HWLineOutput;
    }

    // One timer tick by hand: inputs and outputs are handled in a single call, then at most 50 ms
    // of events let the serial bytes through.
    void Poll() {
        manager_.UpdateHardware(cHardwareManager3::PollInputs | cHardwareManager3::PollOutputs);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // QCoreApplication keeps references to argc and argv, so these three members must stand before
    // app_: members are built in the order of declaration and destroyed in reverse.
    int argc_ = 1;
    char name_[5] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    CardSimulator sim_;
    FakeStick stick_;
    RecordingReceiver receiver_;
    // Declared last and so destroyed first, while the application, simulator, stick and receiver
    // still exist.
    cHardwareManager3 manager_;
};

TEST_F(HardwareManagerTest, ASerialCardIsToldItsInputsWhenOpened) {
    struct Case {
        const char* name;
        QList<qint32> types;
        QByteArray configure;
    };
    const Case cases[] = {{"lines 1 and 3 inputs", {1, 2, 1}, "!C5\r"},
                          {"all outputs", {}, "!C0\r"},
                          {"all inputs", {1, 1, 1, 1, 1, 1, 1, 1}, "!C255\r"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator is shared by the cases, so without this first() would still show the
        // command of the case before.
        sim_.Received.clear();
        SerialCard(c.types);
        manager_.LoadSettings(true);
        ASSERT_TRUE(WaitUntil([&] { return !sim_.Received.isEmpty(); }));
        EXPECT_EQ(sim_.Received.first(), c.configure);
        EXPECT_TRUE(manager_.CheckingEnabled());
        EXPECT_TRUE(manager_.TimerActive());
    }
}

TEST_F(HardwareManagerTest, CardsThatCannotBeOpenedStartNothing) {
    // Port 17 is not in the device map. With no other card in use there is nothing to poll, so the
    // timer must stay off as well.
    SerialCard({1}, 17);
    HWCards[2] = HWCardInfo();
    manager_.LoadSettings(true);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(sim_.Received.isEmpty());
    EXPECT_FALSE(manager_.TimerActive());

    // A port that is set but missing is reported; the poll still runs and skips the card.
    SerialCard({1}, 5);
    manager_.LoadSettings(true);
    EXPECT_TRUE(manager_.TimerActive());
    bool reported = false;
    for (const QString& line : LogLines())
        reported = reported || line.contains("There was a problem opening Serial Port 5 for serial I/O card");
    EXPECT_TRUE(reported);
    Poll();
}

// Outputs are sent when their byte changes and once after a load, even if the byte is 0. Two polls
// therefore give one !W0. Inputs have no such memory and are asked for again at each poll.
TEST_F(HardwareManagerTest, OutputsAreWrittenOnChangeAndInputsAskedForEveryPoll) {
    SerialCard({2, 2});
    manager_.LoadSettings(true);
    Poll();
    Poll();
    ASSERT_TRUE(WaitUntil([&] { return sim_.Received.size() >= 2; }));
    // Gives a surplus command time to arrive, so that the exact comparison below would catch it.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(sim_.Received, QList<QByteArray>({"!C0\r", "!W0\r"}));  // outputs only: no "!R"

    sim_.Received.clear();
    HWCards[1].Lines[2].State = true;
    HWCards[1].Lines[1].Type = HWLineInput;
    Poll();
    Poll();
    ASSERT_TRUE(WaitUntil([&] { return sim_.Received.size() >= 3; }));
    EXPECT_EQ(sim_.Received, QList<QByteArray>({"!W2\r", "!R\r", "!R\r"}));
}

TEST_F(HardwareManagerTest, AFlashingActiveLowOutputIsDrivenInverted) {
    SerialCard({2});
    HWCards[1].Lines[1].ActiveLow = true;
    HWCards[1].Lines[1].State = true;  // as SetHardware leaves a flashing line
    HWCards[1].Lines[1].Flash = true;
    HWCards[1].Lines[2].ActiveLow = false;
    manager_.LoadSettings(true);
    // Set again after the load, so the result does not depend on what the load does to the state
    // of an output.
    HWCards[1].Lines[1].State = true;
    struct Case {
        int hundredths;
        QByteArray written;
    };
    // Line 1 flashes active-low: 0 during the on phase, 1 during the off phase.
    const Case cases[] = {{10, "!W0\r"}, {20, "!W1\r"}, {30, "!W0\r"}, {90, "!W1\r"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hundredths);
        sim_.Received.clear();
        // QTime takes milliseconds, so 20 hundredths become 200. The phase follows from this clock
        // and not from the number of polls.
        SetTime(QTime(14, 5, 9, c.hundredths * 10));
        Poll();
        ASSERT_TRUE(WaitUntil([&] { return !sim_.Received.isEmpty(); }));
        EXPECT_EQ(sim_.Received.last(), c.written);
    }
}

TEST_F(HardwareManagerTest, InputRepliesSetLinesAndReportEachChangeOnce) {
    struct Case {
        const char* name;
        QList<QByteArray> sends;  // each sent on its own
        bool line1ActiveLow;
        QStringList calls;
    };
    const Case cases[] = {
        {"lines 1 and 3 on", {"!I5\r"}, false, {"Process 1,1", "Process 1,3"}},
        {"line 1 active-low", {"!I5\r"}, true, {"Process 1,3"}},
        {"noise, then the CR later", {"xx!i5", "\r"}, false, {"Process 1,1", "Process 1,3"}},
        {"on and off in one read", {"!I5\r!A\r!I0\r"}, false,
         {"Process 1,1", "Process 1,3", "Process 1,1", "Process 1,3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SerialCard({1, 1, 1, 1});
        HWCards[1].Lines[1].ActiveLow = c.line1ActiveLow;
        manager_.LoadSettings(true);
        // Cleared after the load, so that only calls caused by the replies are compared.
        receiver_.Calls.clear();
        for (const QByteArray& text : c.sends) {
            sim_.Send(text);
            // Events run between the sends, so the manager meets the first part before its CR
            // exists.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        }
        ASSERT_TRUE(WaitUntil([&] { return receiver_.Calls.size() >= c.calls.size(); }));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_EQ(receiver_.Calls, c.calls);
        if (c.calls.size() == 2 && !c.line1ActiveLow) {
            EXPECT_TRUE(HWCards[1].Lines[1].State);
            EXPECT_FALSE(HWCards[1].Lines[2].State);
            EXPECT_TRUE(HWCards[1].Lines[3].State);
        }
    }
}

TEST_F(HardwareManagerTest, RepliesWaitWhileCheckingIsOff) {
    SerialCard({1});
    // With checking off the card is still opened and told its inputs, but replies are not acted on
    // and a poll sends neither !W nor !R.
    manager_.LoadSettings(false);
    receiver_.Calls.clear();
    sim_.Send("!I1\r");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    Poll();
    EXPECT_TRUE(receiver_.Calls.isEmpty());
    EXPECT_TRUE(sim_.Received.size() == 1);  // "!C1" only: the poll did nothing

    manager_.SetCheckingEnabled(true);
    // The !I1 from before was kept. New data makes the manager read what it holds, and the single
    // report comes from the old reply, as !N itself reports nothing.
    sim_.Send("!N\r");
    ASSERT_TRUE(WaitUntil([&] { return !receiver_.Calls.isEmpty(); }));
    EXPECT_EQ(receiver_.Calls, QStringList({"Process 1,1"}));
}

TEST_F(HardwareManagerTest, JoystickButtonsAndHat) {
    HWCards[2].Type = HWCardJoystick;
    HWCards[2].Reference = 0;
    SetCardLineCounts(HWCards[2], 14, 10, 4, 0);
    for (int line = 1; line <= 14; ++line) HWCards[2].Lines[line].Type = HWLineInput;
    manager_.LoadSettings(true);
    EXPECT_TRUE(manager_.TimerActive());
    receiver_.Calls.clear();

    struct Case {
        const char* name;
        bool plugged;
        quint32 buttons;
        qint32 pov;
        QStringList calls;
    };
    const Case cases[] = {
        {"button 2 and hat right", true, 0x2, 9000, {"Process 2,2", "Process 2,14"}},
        {"unplugged: nothing changes", false, 0, JoystickPOVCentred, {}},
        {"hat forward", true, 0x2, 0, {"Process 2,11", "Process 2,14"}},
        {"diagonal is no hat line", true, 0x2, 4500, {"Process 2,11"}},
        {"all released", true, 0, JoystickPOVCentred, {"Process 2,2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver_.Calls.clear();
        stick_.Plugged = c.plugged;
        stick_.Position = {c.buttons, c.pov};
        Poll();
        EXPECT_EQ(receiver_.Calls, c.calls);
    }
}

class IndustrialCardsTest : public HardwareManagerTest {
protected:
    void SetUp() override {
        HardwareManagerTest::SetUp();
        SetDrivers(&advantech_, &daqNavi_, &stick_);
        // Stands in for the message box: it keeps the text and runs OnBox while the manager is
        // still inside the call that showed it.
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            Boxes << message.text;
            if (OnBox) OnBox();
            return MessageService::OK;
        });
    }
    // The fakes belong to this class and are destroyed before manager_ in the base class, so the
    // devices must be let go here and cannot wait for the manager's destructor.
    void TearDown() override {
        // The manager closes its devices while the fakes still stand.
        HWCards = {};
        HardwareManagerTest::TearDown();
    }

    // Card 1 as an industrial card of 16 inputs and 16 outputs, as the profile leaves it.
    void IndustrialCard(qint32 type, qint32 reference = 0) {
        HWCards[1].Type = type;
        HWCards[1].Reference = reference;
        SetCardLineCounts(HWCards[1], 32, 16, 0, 16);
        for (int line = 1; line <= 32; ++line) {
            HWCards[1].Lines[line].Type = line <= 16 ? HWLineInput : HWLineOutput;
            // Active-high, so a set bit in a fake's byte reads as on. A test that needs active-low
            // lines switches them afterwards.
            HWCards[1].Lines[line].ActiveLow = false;
        }
    }

    FakeAdvantech advantech_;
    FakeDAQNavi daqNavi_;
    QStringList Boxes;
    std::function<void()> OnBox;
};

TEST_F(IndustrialCardsTest, LegacyOutputsKeepTheirStateAndAReloadClosesTheOldDevice) {
    IndustrialCard(HWCardAdvantech, 2);
    advantech_.OutputBytes[0] = 0x05;
    manager_.LoadSettings(true);
    for (int line = 17; line <= 24; ++line) EXPECT_EQ(HWCards[1].Lines[line].State, line == 17 || line == 19) << line;
    EXPECT_EQ(HWCards[1].DriverHandle, 7);
    EXPECT_TRUE(manager_.TimerActive());

    advantech_.Calls.clear();
    manager_.LoadSettings(true);
    // The old handle must be closed before the device is opened again. Calls after these two are
    // not pinned down.
    EXPECT_EQ(advantech_.Calls.mid(0, 2), QStringList({"Close 7", "Open 2"}));
}

TEST_F(IndustrialCardsTest, LegacyPortFailuresAreReportedWhenTheyStartAndLeaveTheLinesAlone) {
    IndustrialCard(HWCardAdvantech);
    advantech_.Messages[12] = "Busy";
    manager_.LoadSettings(true);
    advantech_.InputBytes[0] = 0x01;
    Poll();
    EXPECT_EQ(receiver_.Calls, QStringList({"Process 1,1"}));

    // The box lets the next tick in: it must not poll inside the failing poll.
    int nestedReads = 0;
    OnBox = [&] {
        // Poll runs here inside the failing Poll. A difference in the read count would mean that
        // the inner one reached the card.
        const int before = advantech_.Reads;
        Poll();
        nestedReads += advantech_.Reads - before;
    };
    receiver_.Calls.clear();
    advantech_.ReadCode = 12;
    advantech_.InputBytes[0] = 0x00;
    for (int i = 0; i < 3; ++i) Poll();
    EXPECT_EQ(Boxes.size(), 2);  // one for each of the two input ports
    EXPECT_EQ(nestedReads, 0);
    EXPECT_TRUE(Boxes.first().startsWith("There was a problem reading data from the Advantech Card for Hardware Card 1"));
    EXPECT_TRUE(receiver_.Calls.isEmpty());
    EXPECT_TRUE(HWCards[1].Lines[1].State);

    advantech_.ReadCode = 0;
    Poll();
    EXPECT_EQ(receiver_.Calls, QStringList({"Process 1,1"}));
    advantech_.ReadCode = 12;
    Poll();
    EXPECT_EQ(Boxes.size(), 4);
}

TEST_F(IndustrialCardsTest, LegacyOutputPortsFollowTheBoardKind) {
    struct Case {
        qint32 boardKind;
        QString firstWrite;
    };
    const Case cases[] = {{0, "Write 0,255,1"}, {6, "Write 2,255,1"}, {39, "Write 2,255,1"}, {153, "Write 0,255,1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boardKind);
        IndustrialCard(HWCardAdvantech);
        advantech_.Features.BoardKind = c.boardKind;
        // The fake keeps its bytes from one case to the next, and the load takes output states
        // from them.
        advantech_.OutputBytes = {};
        manager_.LoadSettings(true);
        HWCards[1].Lines[17].State = true;
        advantech_.Calls.clear();
        Poll();
        ASSERT_FALSE(advantech_.Calls.isEmpty());
        EXPECT_EQ(advantech_.Calls.first(), c.firstWrite);
        if (c.firstWrite.startsWith("Write 0")) {
            advantech_.Calls.clear();
            Poll();  // nothing changed, the port holds the byte: no write
            EXPECT_TRUE(advantech_.Calls.isEmpty()) << advantech_.Calls.join("|").toStdString();
        }
    }
}

TEST_F(IndustrialCardsTest, ADAQPortThatCannotBeReadFiresNothing) {
    IndustrialCard(HWCardDAQNavi, 1);
    // With active-low lines a failed read taken as byte 0 would switch on all 16 inputs, so this
    // setup shows such a mistake at once.
    for (int line = 1; line <= 32; ++line) HWCards[1].Lines[line].ActiveLow = true;
    daqNavi_.Devices[1] = {"PCI-1730", 16, 16};
    manager_.LoadSettings(true);
    daqNavi_.Devices[1].TestReadCode = 0xE000001C;
    receiver_.Calls.clear();
    Poll();
    Poll();
    EXPECT_TRUE(receiver_.Calls.isEmpty());
    EXPECT_EQ(Boxes.size(), 2);  // one for each input port, once
    EXPECT_TRUE(Boxes.first().contains("Device I/O timeout.")) << Boxes.first().toStdString();

    // Readable again: the first line of each port is held low, so it reads on (active-low).
    daqNavi_.Devices[1].TestReadCode = 0;
    // 0xFE has only bit 0 clear. Both input ports return it, and their first lines are 1 and 9.
    daqNavi_.Devices[1].InputByte = 0xFE;
    receiver_.Calls.clear();
    Poll();
    Poll();
    EXPECT_EQ(receiver_.Calls, QStringList({"Process 1,1", "Process 1,9"}));
}

TEST_F(IndustrialCardsTest, ADAQWriteFailureShowsOneBoxPerChangeOfTheByte) {
    IndustrialCard(HWCardDAQNavi, 1);
    daqNavi_.Devices[1] = {"PCI-1730", 16, 16};
    daqNavi_.Devices[1].WriteCode = 0xE000001C;
    manager_.LoadSettings(true);
    Poll();  // both output ports written once after the load
    Poll();
    EXPECT_EQ(Boxes.size(), 2);
    EXPECT_EQ(Boxes.first(), "There was a problem updating the outputs on the Advantech DAQNavi card 1, and the error "
                             "message was:\n\nDevice I/O timeout.");
    HWCards[1].Lines[17].State = true;
    Poll();
    Poll();
    EXPECT_EQ(Boxes.size(), 3);
    EXPECT_TRUE(daqNavi_.Calls.contains("Out write 0,1"));
}
