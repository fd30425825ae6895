#include <QTemporaryDir>

#include "../../platform/hwdrivers/tests/CardSimulator.h"
#include "FakeDrivers.h"
#include "HardwareFixture.h"
#include "Registry.h"
#include "cHardwareManager3.h"

using namespace Hardware3_FN;

namespace {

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
    void SetUp() override {
        HardwareFixture::SetUp();
        Registry::WriteString(Registry::Hive::LocalMachine, "SOFTWARE\\Halvane\\SerialPorts", "COM3", sim_.Path());
        SetDrivers(nullptr, nullptr, &stick_);
        HWCallBack = &receiver_;
    }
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

    void Poll() {
        manager_.UpdateHardware(cHardwareManager3::PollInputs | cHardwareManager3::PollOutputs);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    int argc_ = 1;
    char name_[5] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    CardSimulator sim_;
    FakeStick stick_;
    RecordingReceiver receiver_;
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
    SerialCard({1}, 17);
    HWCards[2] = HWCardInfo();
    manager_.LoadSettings(true);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(sim_.Received.isEmpty());
    EXPECT_FALSE(manager_.TimerActive());

    // A port that is set but missing is reported; the poll still runs and skips the card.
    Registry::WriteString(Registry::Hive::LocalMachine, "SOFTWARE\\Halvane\\SerialPorts", "COM5", Root() + "/none");
    SerialCard({1}, 5);
    manager_.LoadSettings(true);
    EXPECT_TRUE(manager_.TimerActive());
    bool reported = false;
    for (const QString& line : LogLines())
        reported = reported || line.contains("There was a problem opening Serial Port 5 for serial I/O card");
    EXPECT_TRUE(reported);
    Poll();
}

TEST_F(HardwareManagerTest, OutputsAreWrittenOnChangeAndInputsAskedForEveryPoll) {
    SerialCard({2, 2});
    manager_.LoadSettings(true);
    Poll();
    Poll();
    ASSERT_TRUE(WaitUntil([&] { return sim_.Received.size() >= 2; }));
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
        receiver_.Calls.clear();
        for (const QByteArray& text : c.sends) {
            sim_.Send(text);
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
    manager_.LoadSettings(false);
    receiver_.Calls.clear();
    sim_.Send("!I1\r");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    Poll();
    EXPECT_TRUE(receiver_.Calls.isEmpty());
    EXPECT_TRUE(sim_.Received.size() == 1);  // "!C1" only: the poll did nothing

    manager_.SetCheckingEnabled(true);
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
