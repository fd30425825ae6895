/*
 * Checks the card table itself: how a hardware number leads to a card and line, what a caller gets
 * or changes through that number, and what happens outside the valid range. Numbers run from 1 to
 * 300 over three cards of 100 lines, so a number is (card - 1) * 100 + line. Tests mark or copy
 * the global HWCards table first and compare it afterwards, which also shows changes to lines that
 * should have been left alone.
 */
#include "testsupport/HardwareFixture.h"

using namespace Hardware3_FN;

namespace {

// Marks every line of the table so that a read shows which line it came from.
void LabelEveryLine() {
    for (qint16 card = 1; card <= HWMaxCards; ++card) {
        for (qint16 line = 1; line <= HWMaxLines; ++line) {
            HWLineInfo& info = HWCards[card].Lines[line];
            info.Description = QStringLiteral("%1-%2").arg(card).arg(line);
            // The number and the text both name the line, so a mistake in either direction of the
            // conversion shows.
            info.Action = HardwareNoOf(card, line);
            info.StringData[4] = info.Description;
        }
    }
}

}  // namespace

class HardwareTableTest : public HardwareFixture {};

TEST_F(HardwareTableTest, HardwareNumbersNameCardAndLine) {
    LabelEveryLine();
    struct Case {
        qint32 number;
        qint16 card;  // 0: names no line
        qint16 line;
    };
    const Case cases[] = {{0, 0, 0},
                          {-1, 0, 0},
                          {1, 1, 1},
                          {99, 1, 99},
                          {100, 1, 100},
                          {101, 2, 1},
                          {150, 2, 50},
                          {200, 2, 100},
                          {300, 3, 100},
                          {301, 0, 0},
                          // 65836 is 300 to a 16-bit number; it must not wrap onto a line.
                          {65836, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Starts at a value the function does not give, so a 0 for a refused number proves that it
        // was written and not merely left over.
        qint16 card = -1;
        qint16 line = -1;
        EXPECT_EQ(SplitHardwareNo(c.number, card, line), c.card != 0);
        EXPECT_EQ(card, c.card);
        EXPECT_EQ(line, c.line);

        const HWLineInfo read = GetHardwareLine(c.number);
        if (c.card == 0) {
            EXPECT_TRUE(SameLine(read, HWLineInfo()));
        } else {
            EXPECT_EQ(HardwareNoOf(c.card, c.line), c.number);
            EXPECT_TRUE(SameLine(read, HWCards[c.card].Lines[c.line]));
            EXPECT_EQ(read.Description, QStringLiteral("%1-%2").arg(c.card).arg(c.line));
        }
    }
}

TEST_F(HardwareTableTest, GetHardwareLineGivesACopyAndReadsDisabledCardsAsTheyStand) {
    HWLineInfo& stored = HWCards[2].Lines[7];
    stored.Description = "Studio door";
    stored.StringData[1] = "CMD1";
    stored.ActionData[2] = 42;
    ASSERT_EQ(HWCards[2].Type, HWCardDisabled);

    HWLineInfo copy = GetHardwareLine(107);
    EXPECT_TRUE(SameLine(copy, stored));

    // The strings and numbers held in arrays are changed too, as they must be copied along with
    // the line.
    copy.Description = "changed";
    copy.StringData[1] = "changed";
    copy.ActionData[2] = 0;
    EXPECT_EQ(stored.Description, "Studio door");
    EXPECT_EQ(stored.StringData[1], "CMD1");
    EXPECT_EQ(stored.ActionData[2], 42);
}

TEST_F(HardwareTableTest, AnIndexOutsideTheTableNeverReachesIt) {
    LabelEveryLine();
    // Taken before the writes below, so it holds the table as it should still look after them.
    const auto before = HWCards;
    // Lines run from 1 to 100, values from 1 to 4 and cards from 1 to 3, so these three writes
    // each miss the table. They are accepted but lost: reading the same place again gives a blank
    // entry.
    HWCards[1].Lines[101].Description = "stray";
    HWCards[1].Lines[0].ActionData[5] = 7;
    HWCards[4].Lines[1].State = true;

    EXPECT_TRUE(HWCards[1].Lines[101].Description.isEmpty());
    EXPECT_TRUE(SameLine(HWCards[0].Lines[1], HWLineInfo()));
    for (qint32 number = 1; number <= HWMaxHardwareNo; ++number) {
        qint16 card = 0;
        qint16 line = 0;
        SplitHardwareNo(number, card, line);
        ASSERT_TRUE(SameLine(HWCards[card].Lines[line], before[card].Lines[line])) << number;
    }
}

TEST_F(HardwareTableTest, SetHardwareTakesEachValueOnNumbersAtTheEdgesOfTheCards) {
    EnableCards();
    // The end of a pulse is compared exactly with this time plus one second, which needs the clock
    // to stand still during the test.
    const SDate now = DateTimeUtilities::Now();
    struct Value {
        qint32 value;
        bool state;
        bool flash;
        bool pulse;  // PulseEnd one second from now, else day 0 with its old seconds kept
    };
    const Value values[] = {{HWValueOff, false, false, false},
                            {HWValueOn, true, false, false},
                            {HWValueFlash, true, true, false},
                            {HWValuePulse, true, false, true}};
    // First and last line of card 1, first of card 2, last of card 3, and one number outside at
    // each end.
    const qint32 numbers[] = {0, 1, 100, 101, 300, 301};

    for (const qint32 number : numbers) {
        for (const Value& v : values) {
            SCOPED_TRACE(
                QStringLiteral("SetHardware(%1, %2)").arg(number).arg(v.value).toStdString());
            // A line that flashes and holds an old pulse end, so every field has to move.
            for (HWCardInfo& card : HWCards) {
                for (HWLineInfo& line : card.Lines) {
                    line.State = true;
                    line.Flash = true;
                    // Switching a line to anything but a pulse sets only the day to 0. The 12.5
                    // seconds stay, so they must differ from what a new pulse would write.
                    line.PulseEnd = {45000, 12.5f};
                }
            }
            const auto before = HWCards;
            ClearLog();

            const bool valid = number >= 1 && number <= 300;
            EXPECT_EQ(SetHardware(number, v.value), valid);

            // Looks for writes to a neighbour, such as 101 changing when 100 was set. For 0 and
            // 301 no line is left out, so the whole table has to be unchanged.
            for (qint32 other = 1; other <= 300; ++other) {
                if (other == number) continue;
                qint16 card = 0;
                qint16 line = 0;
                SplitHardwareNo(other, card, line);
                ASSERT_TRUE(SameLine(Line(other), before[card].Lines[line])) << other;
            }
            if (!valid) {
                EXPECT_EQ(LogLines(),
                          QStringList(
                              {QStringLiteral("Start SetHardware: %1,%2").arg(number).arg(v.value),
                               "Exit SetHardware : Invalid HardwareNo"}));
                // A refused number has no line of its own to look at.
                continue;
            }
            const HWLineInfo& line = Line(number);
            EXPECT_EQ(line.State, v.state);
            EXPECT_EQ(line.Flash, v.flash);
            if (v.pulse) {
                EXPECT_EQ(line.PulseEnd.Day, now.Day);
                EXPECT_EQ(line.PulseEnd.Seconds, now.Seconds + 1.0f);
            } else {
                EXPECT_EQ(line.PulseEnd.Day, 0);
                EXPECT_EQ(line.PulseEnd.Seconds, 12.5f);
            }
        }
    }
}

TEST_F(HardwareTableTest, LineCountsFromADriverAreCutToTheTable) {
    struct Case {
        const char* name;
        qint32 total, inputs, pov, outputs;
        qint16 keptTotal, keptInputs, keptPov, keptOutputs;
        bool cut;
    };
    // Room is given to inputs first, then to the hat, and outputs get the rest of the 100 lines.
    // With 80 inputs, 20 of the 80 outputs remain; with 98 buttons, two of four hat lines.
    // Negative counts become 0 and also count as cut.
    const Case cases[] = {
        {"serial card, eight lines either way", 8, 8, 0, 8, 8, 8, 0, 8, false},
        {"Advantech card, 16 in and 16 out", 32, 16, 0, 16, 32, 16, 0, 16, false},
        {"joystick with a hat", 36, 32, 4, 0, 36, 32, 4, 0, false},
        {"160 lines: the outputs give way", 160, 80, 0, 80, 100, 80, 0, 20, true},
        {"200 inputs fill the card", 200, 200, 0, 0, 100, 100, 0, 0, true},
        {"98 buttons leave two hat lines", 102, 98, 4, 0, 100, 98, 2, 0, true},
        {"negative counts", -5, -1, 0, -3, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        HWCardInfo card;
        EXPECT_EQ(SetCardLineCounts(card, c.total, c.inputs, c.pov, c.outputs), c.cut);
        EXPECT_EQ(card.TotalLines, c.keptTotal);
        EXPECT_EQ(card.Inputs, c.keptInputs);
        EXPECT_EQ(card.POVLines, c.keptPov);
        EXPECT_EQ(card.Outputs, c.keptOutputs);
        // A cut leaves one line in the log however many counts it changed; counts that fit leave
        // none.
        EXPECT_EQ(LogLines().size(), c.cut ? 1 : 0);
    }
}
