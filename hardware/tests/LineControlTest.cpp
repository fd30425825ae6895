#include "hardware/HWActionTable.h"
#include "testsupport/HardwareFixture.h"

using namespace Hardware3_FN;

class LineControlTest : public HardwareFixture {
protected:
    // Gets no calls until a test passes its address to Service<IHardware3Callback>::Set. Calls
    // gathers one text per call, such as "Pre 2,50,1" for card, line and value.
    RecordingReceiver receiver;
};

TEST_F(LineControlTest, TheReceiverIsAskedBeforeAndToldAfter) {
    enum class Receiver { Absent, Passive, Cancels, SwitchesOff };
    struct Case {
        const char* name;
        bool cardEnabled;
        Receiver receiver;
        qint32 value;
        QStringList calls;
        bool result;
        bool state, flash;  // the line started on and flashing
        QString lastLog;
    };
    // Pre records the value as asked, Post the value after the receiver's answer: with SwitchesOff
    // a 1 gives "Pre 2,50,1", then "Post 2,50,0", and the line ends off. A false result has two
    // forms: a cancel logs its own Exit line, a disabled card still ends with the normal Finish
    // line.
    const Case cases[] = {
        {"a flash on an enabled card",
         true,
         Receiver::Passive,
         2,
         {"Pre 2,50,2", "Post 2,50,2", "Process 2,50"},
         true,
         true,
         true,
         "Finish SetHardware"},
        {"a cancel leaves the line alone",
         true,
         Receiver::Cancels,
         0,
         {"Pre 2,50,0"},
         false,
         true,
         true,
         "Exit SetHardware : Cancelled by HWCallback"},
        {"the value the receiver gives is applied",
         true,
         Receiver::SwitchesOff,
         1,
         {"Pre 2,50,1", "Post 2,50,0", "Process 2,50"},
         true,
         false,
         false,
         "Finish SetHardware"},
        {"a disabled card is asked about only",
         false,
         Receiver::Passive,
         0,
         {"Pre 2,50,0"},
         false,
         true,
         true,
         "Finish SetHardware"},
        {"an unknown value changes nothing but is told",
         true,
         Receiver::Passive,
         7,
         {"Pre 2,50,7", "Post 2,50,7", "Process 2,50"},
         true,
         true,
         true,
         "Finish SetHardware"},
        {"without a receiver the line is set",
         true,
         Receiver::Absent,
         1,
         {},
         true,
         true,
         false,
         "Finish SetHardware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWCards = {};
        HWCards[2].Type = c.cardEnabled ? HWCardAdvantech : HWCardDisabled;
        Line(150).State = true;
        Line(150).Flash = true;
        receiver.Calls.clear();
        // Value and cancel are references, so what is written here is what SetHardware goes on
        // with.
        receiver.OnPre = [&](qint32& value, bool& cancel) {
            if (c.receiver == Receiver::Cancels) cancel = true;
            if (c.receiver == Receiver::SwitchesOff) value = HWValueOff;
        };
        Service<IHardware3Callback>::Set(c.receiver == Receiver::Absent ? nullptr : &receiver);
        ClearLog();

        EXPECT_EQ(SetHardware(150, c.value), c.result);
        EXPECT_EQ(receiver.Calls, c.calls);
        EXPECT_EQ(Line(150).State, c.state);
        EXPECT_EQ(Line(150).Flash, c.flash);
        EXPECT_EQ(LogLines().value(0), QStringLiteral("Start SetHardware: 150,%1").arg(c.value));
        EXPECT_EQ(LogLines().last(), c.lastLog);
    }
}

TEST_F(LineControlTest, TheLogShowsEachCallToTheReceiverInsideTheCall) {
    EnableCards();
    Service<IHardware3Callback>::Set(&receiver);
    SetHardware(150, HWValueFlash);
    // The whole log is compared, so an added, missing or moved line fails. The four leading blanks
    // show the receiver's calls one level inside Start and Finish.
    EXPECT_EQ(LogLines(),
              QStringList({"Start SetHardware: 150,2", "    HWCallBack - PreSetHardware",
                           "    HWCallBack - PostSetHardware", "    HWCallBack - ProcessHardware",
                           "Finish SetHardware"}));
}

TEST_F(LineControlTest, AFailingReceiverIsReportedAndTheLineIsStillSet) {
    EnableCards();
    Service<IHardware3Callback>::Set(&receiver);
    // The exception comes before value or cancel is touched, so SetHardware has to go on with the
    // value it was given and still return true.
    receiver.OnPre = [](qint32&, bool&) { throw std::runtime_error("receiver broke"); };
    EXPECT_TRUE(SetHardware(5, HWValueOn));
    EXPECT_TRUE(Line(5).State);
    EXPECT_EQ(LogLines().filter("There was a problem in Hardware3_FN::SetHardware").size(), 1);
    EXPECT_EQ(LogLines().filter("receiver broke").size(), 1);
}

TEST_F(LineControlTest, SetHardwareItemSetsTheLinesThatCarryTheActionAndValues) {
    HWCards[1].Type = HWCardAdvantech;
    HWCards[2].Type = HWCardSerial;
    // card 3 stays disabled
    struct Setup {
        qint32 number;
        qint32 type;
        qint32 action;
        qint32 data[4];
    };
    const Setup lines[] = {
        {17, HWLineOutput, HWActionMiscOutput, {1, 0, 0, 0}},
        {18, HWLineOutput, HWActionMiscOutput, {1, 7, 8, 9}},
        {19, HWLineOutput, HWActionMiscOutput, {3, 0, 0, 0}},
        {20, HWLineOutput, HWActionNetGroupActive, {1, 0, 0, 0}},
        {21, HWLineOutput, HWActionMiscOutput, {255, 0, 0, 0}},
        {107, HWLineInput, HWActionMiscOutput, {1, 0, 0, 0}},
        {108, HWLineUnused, HWActionMiscOutput, {1, 0, 0, 0}},
        {201, HWLineOutput, HWActionMiscOutput, {1, 0, 0, 0}},
    };
    for (const Setup& s : lines) {
        Line(s.number).Type = s.type;
        Line(s.number).Action = s.action;
        for (int k = 1; k <= 4; ++k) Line(s.number).ActionData[k] = s.data[k - 1];
    }
    Service<IHardware3Callback>::Set(&receiver);

    struct Case {
        const char* name;
        qint32 action;
        qint16 data[4];
        bool outputsOnly;
        QStringList set;
    };
    const Case cases[] = {
        {"first value 1, the others any",
         HWActionMiscOutput,
         {1, 255, 255, 255},
         false,
         {"Process 1,17", "Process 1,18", "Process 2,7", "Process 2,8"}},
        {"outputs only passes the input over",
         HWActionMiscOutput,
         {1, 255, 255, 255},
         true,
         {"Process 1,17", "Process 1,18", "Process 2,8"}},
        {"255 matches every value, 255 too",
         HWActionMiscOutput,
         {255, 255, 255, 255},
         true,
         {"Process 1,17", "Process 1,18", "Process 1,19", "Process 1,21", "Process 2,8"}},
        {"all four values must agree", HWActionMiscOutput, {1, 7, 8, 9}, false, {"Process 1,18"}},
        {"another action by its group",
         HWActionNetGroupActive,
         {1, 255, 255, 255},
         true,
         {"Process 1,20"}},
        {"no line carries it", HWActionNetKillAll, {255, 255, 255, 255}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver.Calls.clear();
        SetHardwareItem(c.action, HWValueFlash, c.data[0], c.data[1], c.data[2], c.data[3],
                        c.outputsOnly);
        EXPECT_EQ(receiver.Calls.filter("Process"), c.set);
    }
    EXPECT_TRUE(Line(17).Flash);
    EXPECT_FALSE(Line(201).State);
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("SetHardwareItem:Found Line (Check Params): 2-007"));
    EXPECT_TRUE(log.contains("Found Line: OK"));
}

TEST_F(LineControlTest, APulseEndsOneSecondLaterOnTheClock) {
    struct Case {
        const char* name;
        QDateTime start;
        qint64 pulseAgainAfterMs;  // 0: a single pulse
        qint64 stillOnAtMs;
        qint64 offAtMs;
    };
    const QDate day(2024, 3, 7);
    // Times count from the first pulse. A new pulse at 500 ms moves the end from 1000 to 1500, so
    // the line is still on at 1499. The last case ends at 00:00:00.500 of the next day, which a
    // comparison of the time of day alone would get wrong.
    const Case cases[] = {
        {"a single pulse", QDateTime(day, QTime(14, 5, 9), Qt::LocalTime), 0, 999, 1000},
        {"a second pulse moves the end", QDateTime(day, QTime(14, 5, 9), Qt::LocalTime), 500, 1499,
         1500},
        {"over midnight", QDateTime(day, QTime(23, 59, 59, 500), Qt::LocalTime), 0, 999, 1000},
    };
    HWCards[2].Type = HWCardAdvantech;
    Line(200).Type = HWLineOutput;
    Service<IHardware3Callback>::Set(&receiver);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::SetTestTime(c.start);
        ASSERT_TRUE(SetHardware(200, HWValuePulse));
        if (c.pulseAgainAfterMs > 0) {
            Clock::Advance(c.pulseAgainAfterMs);
            ASSERT_TRUE(SetHardware(200, HWValuePulse));
        }
        // The clock already stands at pulseAgainAfterMs, so only the rest is added: 1499 - 500 =
        // 999 ms in the second case.
        Clock::Advance(c.stillOnAtMs - c.pulseAgainAfterMs);
        receiver.Calls.clear();
        EndPulses();
        EXPECT_TRUE(Line(200).State);
        EXPECT_TRUE(receiver.Calls.isEmpty());

        Clock::Advance(c.offAtMs - c.stillOnAtMs);
        EndPulses();
        EXPECT_FALSE(Line(200).State);
        EXPECT_EQ(Line(200).PulseEnd.Day, 0);
        EXPECT_EQ(receiver.Calls, QStringList({"Pre 2,100,0", "Post 2,100,0", "Process 2,100"}));

        // With PulseEnd cleared to day 0, another poll must not switch the line off again, so the
        // count stays at the three calls above.
        EndPulses();
        EXPECT_EQ(receiver.Calls.size(), 3);
    }
}

TEST_F(LineControlTest, EndPulsesLeavesInputsAndDisabledCards) {
    HWCards[1].Type = HWCardAdvantech;
    Line(1).Type = HWLineInput;
    Line(17).Type = HWLineOutput;
    Line(18).Type = HWLineUnused;
    SetHardware(1, HWValuePulse);
    SetHardware(17, HWValuePulse);
    SetHardware(18, HWValuePulse);
    // Card 3 is enabled just for the pulse, because SetHardware changes nothing on a disabled
    // card, and then disabled so that EndPulses meets a running pulse it has to pass over.
    HWCards[3].Type = HWCardSerial;
    SetHardware(201, HWValuePulse);
    HWCards[3].Type = HWCardDisabled;
    Clock::Advance(1000);
    ClearLog();

    EndPulses();
    EXPECT_TRUE(Line(1).State);
    EXPECT_FALSE(Line(17).State);
    EXPECT_FALSE(Line(18).State);
    EXPECT_TRUE(Line(201).State);
    EXPECT_EQ(LogLines().filter("Start SetHardware").size(), 2);
}

TEST_F(LineControlTest, FlashPhaseRunsFourTimesASecond) {
    // The pattern repeats every 25 hundredths: on for remainders 0 to 12, off for 13 to 24. So 38
    // leaves 13 and is off, 110 leaves 10 and is on.
    const std::pair<qint64, bool> hundredths[] = {
        {10, true},  {20, false}, {30, true},  {90, false}, {0, true},   {12, true}, {13, false},
        {24, false}, {25, true},  {37, true},  {38, false}, {50, true},  {62, true}, {63, false},
        {75, true},  {87, true},  {88, false}, {99, false}, {110, true}, {-90, true}};
    for (const auto& [at, on] : hundredths) EXPECT_EQ(FlashPhaseAt(at), on) << at;

    // From the clock: milliseconds are rounded to the hundredth, halves to the even one.
    const std::pair<int, bool> clock[] = {{105, true}, {125, true}, {135, false}, {995, true}};
    // 125 ms is 12.5 hundredths and becomes 12, on, where rounding up would give 13, off. 995 ms
    // becomes 100, the start of a new period and on, where 99 would be off.
    for (const auto& [ms, on] : clock) {
        SetTime(QTime(14, 5, 9, ms));
        EXPECT_EQ(FlashPhase(), on) << ms;
    }
}

TEST_F(LineControlTest, AnOutputIsDrivenByItsValueAndEndsItsPulseInTheSamePoll) {
    EnableCards();
    SetHardware(1, HWValueOn);
    SetHardware(2, HWValueFlash);
    SetHardware(3, HWValuePulse);
    for (const bool phase : {true, false}) {
        EXPECT_TRUE(OutputLineOn(1, 1, phase));
        EXPECT_EQ(OutputLineOn(1, 2, phase), phase);
        EXPECT_TRUE(OutputLineOn(1, 3, phase));
        EXPECT_FALSE(OutputLineOn(1, 4, phase));
    }
    // EndPulses is not called here: OutputLineOn itself finds the pulse over and also clears the
    // line's State.
    Clock::Advance(1000);
    EXPECT_FALSE(OutputLineOn(1, 3, true));
    EXPECT_FALSE(Line(3).State);
    EXPECT_FALSE(OutputLineOn(0, 1, true));
    EXPECT_FALSE(OutputLineOn(1, 101, true));
}

TEST_F(LineControlTest, LineActionsThatSetEachOtherStopAtTheDepthLimit) {
    EnableCards();
    Service<IHardware3Callback>::Set(&receiver);

    // Each line's action sets the next one: a short chain runs to its end.
    receiver.OnProcess = [](qint16 card, qint16 line) {
        if (line < 3) SetHardware(HardwareNoOf(card, line + 1), HWValueOn);
    };
    EXPECT_TRUE(SetHardware(1, HWValueOn));
    EXPECT_TRUE(Line(1).State && Line(2).State && Line(3).State);
    EXPECT_TRUE(LogLines().filter("Nested").isEmpty());

    // A line whose action sets the same line again.
    receiver.Calls.clear();
    // This chain has no end of its own. Sixteen levels reach ProcessHardware and the next call is
    // refused with one log line; the refusal does not travel outwards, as the first call still
    // returns true.
    receiver.OnProcess = [](qint16 card, qint16 line) {
        SetHardware(HardwareNoOf(card, line), HWValueOn);
    };
    EXPECT_TRUE(SetHardware(5, HWValueOn));
    EXPECT_EQ(receiver.Calls.filter("Process").size(), HWMaxSetHardwareDepth);
    const QStringList refused = LogLines().filter("Exit SetHardware : Nested more than 16 deep");
    EXPECT_EQ(refused.size(), 1);
    // The indent comes back to where it started.
    EXPECT_EQ(LogLines().last(), "Finish SetHardware");
}
