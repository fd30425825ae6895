/*
 * Pins down the action vocabulary as tables of expected results: which actions a line is offered,
 * what each code is called, which fields hold its values, which options those fields offer, and
 * what a line contains just after an action is chosen. The lookups take the line's direction and
 * two switches, orvane and network, in that order. The tests share no state, but they lean on the
 * same codes: the field table must match ActionCodes exactly, and the option lists it names are
 * checked for content in the test after it. Stored numbers and list order are checked separately
 * from texts, because neither follows from the other.
 */
#include <gtest/gtest.h>

#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"

using namespace HWActionTable;

namespace {

// Keeps the order of the entries, so comparing the result also checks the order in which the
// choices are shown.
QStringList Texts(const QList<Entry>& entries) {
    QStringList texts;
    for (const Entry& entry : entries) texts << entry.Text;
    return texts;
}

// Keeps order and duplicates, which matters where one code is listed twice.
QList<qint32> Numbers(const QList<Entry>& entries) {
    QList<qint32> values;
    for (const Entry& entry : entries) values << entry.Value;
    return values;
}

// Names for the first argument of the lookups, so that a row of three booleans can be read.
const bool kInput = true;
const bool kOutput = false;

}  // namespace

TEST(HWActionTableTest, OrvaneNet4OffersTheNetworkActions) {
    const QList<Entry> inputs = ActionList(kInput, false, true);
    EXPECT_EQ(Texts(inputs),
              QStringList({"(Not assigned)", "Command", "Cart Control", "Player Control",
                           "Recorder Control", "OrvNet:Orvane Master", "OrvNet:Sel Master",
                           "OrvNet:Sel Master (BCD)", "OrvNet:Adverts", "OrvNet:Play Group",
                           "OrvNet:Kill all Audio", "Set Time", "Accessibility", "Miscellaneous"}));
    // The order is that of the list on screen, not of the codes. Text and code are paired by
    // position: the sixth text, "OrvNet:Orvane Master", goes with 148.
    EXPECT_EQ(Numbers(inputs),
              QList<qint32>({0, 112, 64, 3, 7, 148, 149, 150, 5, 257, 272, 6, 128, 144}));

    const QList<Entry> outputs = ActionList(kOutput, false, true);
    EXPECT_EQ(Texts(outputs), QStringList({"(Not assigned)", "Player Display", "Recorder Display",
                                           "OrvNet:Group Active", "Miscellaneous"}));
    EXPECT_EQ(Numbers(outputs), QList<qint32>({0, 4, 8, 258, 151}));
}

TEST(HWActionTableTest, TheSwitchesDecideWhatTheListsOffer) {
    // With both switches on, 5 occurs twice. The first sits between 96 and 80 among the orvane
    // actions, the second after 150 among the network ones, so a code alone does not identify a
    // row of this list.
    EXPECT_EQ(
        Numbers(ActionList(kInput, true, true)),
        QList<qint32>({0, 1, 112, 64, 3, 7, 96, 5, 80, 148, 149, 150, 5, 257, 272, 6, 128, 144}));
    EXPECT_EQ(Numbers(ActionList(kOutput, true, true)),
              QList<qint32>({0, 2, 4, 8, 96, 80, 258, 151}));
    // The first six entries are codes 0, 1, 112, 64, 3 and 7, so mid(6, 3) picks out the texts of
    // 96, 5 and 80.
    EXPECT_EQ(Texts(ActionList(kInput, true, false)).mid(6, 3),
              QStringList({"Log - Set Mode", "Log - Other", "On-Air Control"}));
    // With both switches off, the six network entries of the first test drop out of its fourteen,
    // leaving eight. Code 5 is then not offered at all.
    EXPECT_EQ(Numbers(ActionList(kInput, false, false)),
              QList<qint32>({0, 112, 64, 3, 7, 6, 128, 144}));
    EXPECT_EQ(Numbers(ActionList(kOutput, false, false)), QList<qint32>({0, 4, 8, 151}));
}

TEST(HWActionTableTest, EveryCodeHasItsName) {
    // A code may take several rows, because its name can depend on the direction or on a switch.
    struct Case {
        qint32 code;
        bool input;
        bool orvane;
        bool network;
        const char* name;
    };
    // Code 5 is the one whose name follows the switches: orvane gives "Log - Other", also when
    // network is on, and network alone gives "OrvNet:Adverts". Code 96 follows the direction
    // instead, "Log - Set Mode" on an input and "Disp Log Mode" on an output.
    const Case cases[] = {
        {0, kInput, false, true, "(Not assigned)"},
        {1, kInput, true, false, "IC Trigger"},
        {2, kOutput, true, false, "IC Display"},
        {3, kInput, false, true, "Player Control"},
        {4, kOutput, false, true, "Player Display"},
        {5, kInput, true, false, "Log - Other"},
        {5, kInput, false, true, "OrvNet:Adverts"},
        {5, kInput, true, true, "Log - Other"},
        {6, kInput, false, true, "Set Time"},
        {7, kInput, false, true, "Recorder Control"},
        {8, kOutput, false, true, "Recorder Display"},
        {64, kInput, false, true, "Cart Control"},
        {80, kInput, true, false, "On-Air Control"},
        {80, kOutput, true, false, "On-Air Control"},
        {96, kInput, true, false, "Log - Set Mode"},
        {96, kOutput, true, false, "Disp Log Mode"},
        {112, kInput, false, true, "Command"},
        {128, kInput, false, true, "Accessibility"},
        {144, kInput, false, true, "Miscellaneous"},
        {148, kInput, false, true, "OrvNet:Orvane Master"},
        {149, kInput, false, true, "OrvNet:Sel Master"},
        {150, kInput, false, true, "OrvNet:Sel Master (BCD)"},
        {151, kOutput, false, true, "Miscellaneous"},
        {257, kInput, false, true, "OrvNet:Play Group"},
        {258, kOutput, false, true, "OrvNet:Group Active"},
        {272, kInput, false, true, "OrvNet:Kill all Audio"},
        // A code is shown whatever the switches and the line's kind say.
        {96, kInput, false, true, "Log - Set Mode"},
        {151, kInput, false, true, "Miscellaneous"},
        {2, kInput, false, false, "IC Display"},
        // A code in no list.
        {9, kInput, true, true, "(Not assigned)"},
        {-1, kOutput, true, true, "(Not assigned)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionName(c.code, c.input, c.orvane, c.network), c.name)
            << c.code << (c.input ? " on an input" : " on an output");
    }
    // The codes come in ascending order and once each, so 5 appears a single time here despite its
    // two names.
    EXPECT_EQ(ActionCodes(), QList<qint32>({0,  1,   2,   3,   4,   5,   6,   7,   8,   64,  80,
                                            96, 112, 128, 144, 148, 149, 150, 151, 257, 258, 272}));
    // An unknown code has the same name as code 0, so the name cannot tell them apart;
    // IsKnownAction can.
    EXPECT_TRUE(IsKnownAction(272));
    EXPECT_FALSE(IsKnownAction(9));
}

// Checks which field of a line each of the two values is stored in, how it is entered, and which
// option list it is chosen from. Code 7, for instance, has no first value and keeps its command in
// ActionData2.
TEST(HWActionTableTest, EveryCodeHasItsValues) {
    using F = Field;
    using E = Entering;
    using L = OptionList;
    struct Case {
        qint32 code;
        Value info1;
        Value info2;
    };
    // A default-built Value stands for a value the action does not use. The checks below compare
    // all three of its members too, so an unused value must be left at its defaults.
    const Value none;
    const Case cases[] = {
        {0, none, none},
        {1, {F::ActionData1, E::List, L::InstantCart}, none},
        {2, {F::ActionData1, E::List, L::InstantCart}, none},
        {3, {F::ActionData1, E::List, L::CartPlayer}, {F::ActionData2, E::List, L::PlayerCommand}},
        {4, {F::ActionData1, E::List, L::CartPlayer}, {F::ActionData2, E::List, L::PlayerState}},
        {5, {F::ActionData1, E::List, L::LogFunction}, none},
        {6, {F::ActionData1, E::Typed}, {F::ActionData2, E::List, L::SetTimeMoment}},
        {7, none, {F::ActionData2, E::List, L::RecorderCommand}},
        {8, none, {F::ActionData2, E::List, L::RecorderState}},
        {64, {F::ActionData1, E::List, L::CartFunction}, {F::ActionData2, E::Typed}},
        {80, {F::ActionData1, E::List, L::ControlFunction}, none},
        {96, {F::ActionData1, E::List, L::LogMode}, none},
        {112, {F::StringData1, E::CommandList}, none},
        {128, {F::ActionData1, E::List, L::Accessibility}, {F::ActionData2, E::Typed}},
        {144, {F::ActionData1, E::List, L::MiscInput}, none},
        {148, none, none},
        {149, {F::StringData1, E::Typed}, none},
        {150, none, none},
        {151, {F::ActionData1, E::List, L::MiscOutput}, none},
        {257, {F::ActionData1, E::List, L::CartGroup}, none},
        {258, {F::ActionData1, E::List, L::CartGroup}, none},
        {272, none, none},
    };
    QList<qint32> covered;
    for (const Case& c : cases) {
        // The loop body checks two values of three members each; the trace adds the code to a
        // failure, which would otherwise not say which row it came from.
        SCOPED_TRACE(c.code);
        covered << c.code;
        const Values values = ValuesOf(c.code);
        // Runs the same three checks on the first and then the second value, pairing what the
        // table returned with what the row expects.
        for (const auto& [got, want] :
             {std::pair(values.Info1, c.info1), std::pair(values.Info2, c.info2)}) {
            EXPECT_EQ(got.Where, want.Where);
            EXPECT_EQ(got.How, want.How);
            EXPECT_EQ(got.Options, want.Options);
            // Every list a value is chosen from offers something with both switches on.
            if (want.How == E::List) {
                // Both directions are tried because a list may serve just one of them. The check
                // fails only when neither direction offers anything, which would leave the user
                // with an empty choice.
                EXPECT_FALSE(Options(want.Options, kInput, true, true).isEmpty() &&
                             Options(want.Options, kOutput, true, true).isEmpty());
            }
        }
    }
    // The comparison covers order as well, so the rows above must stay in ascending order of code.
    // A code added to the vocabulary without a row here makes this fail.
    EXPECT_EQ(covered, ActionCodes());
    // An unknown code gives a value with no field, so a caller can ask for any number.
    EXPECT_EQ(ValuesOf(9).Info1.Where, F::None);
}

TEST(HWActionTableTest, OptionListsHoldTheirTextsAndStoredNumbers) {
    using L = OptionList;
    // Texts and stored numbers are held in two lists of equal length, matched by position. In the
    // player commands "Rewind" is fifth and stores 5, while "Forward" is sixth and stores 4, so
    // the stored number must never be taken from the position. Options that disappear do not
    // renumber the rest: without network the miscellaneous input list stores 1, 2 and 4.
    struct Case {
        const char* name;
        L list;
        bool input, orvane, network;
        QStringList texts;
        QList<qint32> values;
    };
    // clang-format off
    const Case cases[] = {
        {"player command", L::PlayerCommand, kInput, false, true,
         {"Play", "Pause", "Cue", "Eject", "Rewind", "Forward", "Preview Mode"},
         {0, 1, 2, 3, 5, 4, 240}},
        {"player state", L::PlayerState, kOutput, false, true,
         {"Playing", "Playing/Extro flashing", "Cued/Paused", "Cued/Paused/Extro flashing",
          "During Intro", "After Extro", "Preview Mode"},
         {0, 5, 1, 4, 2, 3, 6}},
        {"log function, playout product", L::LogFunction, kInput, true, true,
         {"Log Go", "Log SegEdit", "Log Jump Home"}, {1, 2, 3}},
        {"log function, network", L::LogFunction, kInput, false, true,
         {"OrvNet:Play Adverts"}, {1}},
        {"log function, neither switch", L::LogFunction, kInput, false, false, {}, {}},
        {"set time moment", L::SetTimeMoment, kInput, false, true,
         {"Set on Activate", "Set on Clear"}, {0, 1}},
        {"recorder command", L::RecorderCommand, kInput, false, true,
         {"Record Now", "Record LevelTrigger", "Pause", "Close"}, {0, 2, 1, 3}},
        {"recorder state", L::RecorderState, kOutput, false, true,
         {"Recording", "Waiting For Level", "Paused"}, {0, 1, 2}},
        {"cart function", L::CartFunction, kInput, false, true,
         {"Play Cart", "Cue Cart"}, {0, 2}},
        {"control function, input", L::ControlFunction, kInput, true, false,
         {"Take Control", "Release Control"}, {1, 2}},
        {"control function, output", L::ControlFunction, kOutput, true, false,
         {"Has Control"}, {1}},
        {"log mode, input", L::LogMode, kInput, true, false,
         {"Standby", "Use Log Mode", "LiveAssist", "Auto", "AutoFade"}, {1, 255, 2, 3, 4}},
        {"log mode, output", L::LogMode, kOutput, true, false,
         {"Standby", "Running", "LiveAssist", "Auto", "AutoFade"}, {1, 255, 2, 3, 4}},
        {"accessibility", L::Accessibility, kInput, false, true,
         {"Cartrix AutoScan", "Cartrix UserScan", "Cartrix UserScan Scan",
          "Cartrix UserScan Play", "Cartrix Step Forward", "Cartrix Step Backward"},
         {1, 2, 3, 4, 5, 6}},
        {"miscellaneous input, network", L::MiscInput, kInput, false, true,
         {"Exit Looping Carts", "Generate Rec Logs", "OrvNet:Ignore RS232 Cmds",
          "'Tag' all Playing Audio"},
         {1, 2, 3, 4}},
        {"miscellaneous input, no network", L::MiscInput, kInput, true, false,
         {"Exit Looping Carts", "Generate Rec Logs", "'Tag' all Playing Audio"}, {1, 2, 4}},
        {"miscellaneous output, network", L::MiscOutput, kOutput, false, true,
         {"Heartbeat pulse", "Audio Running", "Audio Run Ended"}, {1, 3, 2}},
        {"miscellaneous output, no network", L::MiscOutput, kOutput, true, false,
         {"Heartbeat pulse", "Audio Run Ended"}, {1, 2}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Entry> options = Options(c.list, c.input, c.orvane, c.network);
        // The two checks together fix the pairing of text and number, so swapping two numbers
        // fails even when the texts are right.
        EXPECT_EQ(Texts(options), c.texts);
        EXPECT_EQ(Numbers(options), c.values);
    }

    // For lists whose texts are numbered, the size and the two ends are checked in place of every
    // entry.
    struct NumberedCase {
        L list;
        qsizetype count;
        const char* first;
        const char* last;
    };
    const NumberedCase numbered[] = {{L::InstantCart, 10, "Instant Cart 1", "Instant Cart 10"},
                                     {L::CartPlayer, 12, "Cart Player 1", "Cart Player 12"},
                                     {L::CartGroup, 400, "Group : 1", "Group : 400"}};
    for (const NumberedCase& c : numbered) {
        const QList<Entry> options = Options(c.list, kInput, false, true);
        // Stops the test on a wrong size, since first() and last() below must not be called on an
        // empty list.
        ASSERT_EQ(options.size(), c.count) << c.first;
        EXPECT_EQ(options.first().Text, c.first);
        EXPECT_EQ(options.last().Text, c.last);
        // Numbering starts at 1, so the last stored number equals the size: the 400th group stores
        // 400, not 399.
        EXPECT_EQ(options.last().Value, c.count);
    }
}

TEST(HWActionTableTest, ChoosingAnActionGivesTheLineItsStartingValues) {
    // Fourteen lines take "Player Control": players 1 to 12, then 1 and 2; a line that already
    // names a player keeps it but still counts.
    HWLineInfo lines[14];
    // Index 4 is the fifth line, as positions count from 1. It names player 9, where its position
    // would have given it 5.
    lines[4].ActionData[1] = 9;
    lines[4].ActionData[2] = 240;
    for (int n = 1; n <= 14; ++n) {
        // Any old description must go, because it described the action the line had before.
        lines[n - 1].Description = "old";
        ChooseAction(lines[n - 1], HWActionPlayerControl, n);
    }
    QList<qint32> players;
    for (const HWLineInfo& line : lines) {
        players << line.ActionData[1];
        EXPECT_EQ(line.Action, HWActionPlayerControl);
        EXPECT_TRUE(line.Description.isEmpty());
    }
    // The thirteenth line is one past the twelve players and gets 1 again. Player 9 occurs twice,
    // from the fifth line's own value and from the ninth line's position.
    EXPECT_EQ(players, QList<qint32>({1, 2, 3, 4, 9, 6, 7, 8, 9, 10, 11, 12, 1, 2}));
    // The command already stored with the kept player stays too.
    EXPECT_EQ(lines[4].ActionData[2], 240);

    // The arrays hold values 1 to 4 of the line at indexes 0 to 3. The position is the line's
    // place, from 1, among those taking the action.
    struct Case {
        const char* name;
        qint32 code;
        int position;
        qint32 before[4];
        qint32 after[4];
    };
    // Where the position decides, the result wraps round the size of the list: position 11 with
    // ten instant carts gives 1, and position 6 with four log modes gives 2. A cart control line
    // in position 3 still gets cart 1, so its position plays no part. The rows with other values
    // filled in show which of them survive the choice.
    const Case cases[] = {
        {"log function above 1 becomes 1", HWActionLogOther, 1, {3, 0, 0, 0}, {1, 0, 0, 0}},
        {"log function 0 becomes 1", HWActionLogOther, 1, {0, 5, 0, 0}, {1, 5, 0, 0}},
        {"set time clears every value", HWActionSetTime, 1, {4, 5, 6, 7}, {0, 0, 0, 0}},
        {"cart control numbers its cart", HWActionCartControl, 3, {2, 0, 0, 0}, {2, 1, 0, 0}},
        {"instant carts go round after 10", HWActionICTrigger, 11, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"log modes go round after 4", HWActionLogMode, 6, {0, 0, 0, 0}, {2, 0, 0, 0}},
        {"groups go round after 400", HWActionNetPlayGroup, 401, {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"a group already set stays", HWActionNetGroupActive, 7, {33, 0, 0, 0}, {33, 0, 0, 0}},
        {"miscellaneous output starts at 1", HWActionMiscOutput, 5, {0, 9, 0, 0}, {1, 9, 0, 0}},
        {"the command keeps every value", HWActionCommand, 2, {4, 5, 6, 7}, {4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWLineInfo line;
        // ActionData is used from index 1, while the table's arrays start at 0, hence the shift by
        // one here and in the check below.
        for (int k = 1; k <= 4; ++k) line.ActionData[k] = c.before[k - 1];
        ChooseAction(line, c.code, c.position);
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(line.ActionData[k], c.after[k - 1]) << k;
    }

    // "(Not assigned)" leaves "0" in every text, not an empty text.
    HWLineInfo line;
    // The line starts with a text and a third value of its own, so the checks below show that old
    // contents are overwritten and not merely absent.
    line.Action = HWActionCommand;
    line.StringData[1] = "CMD1";
    line.ActionData[3] = 8;
    ChooseAction(line, HWActionNone, 1);
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(line.StringData[k], "0");
        EXPECT_EQ(line.ActionData[k], 0);
    }
}
