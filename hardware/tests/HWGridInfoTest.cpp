// The texts of a line's grid row: every action code with every value that has a text of its
// own, under every setting of the two switches, and the default descriptions they give.
#include <gtest/gtest.h>

#include "hardware/HWActionTable.h"
#include "hardware/HWGridInfo.h"
#include "hardware/Hardware3_FN.h"
#include "testsupport/QStringPrinter.h"

using HWGridInfo::GetGridinfo;

namespace {

// Names the switch settings a row applies to. Any claims that the texts are the same under all
// four combinations, so it is the strictest choice and the one to use unless the switches really
// matter.
enum class Switches { Any, Neither, NetworkOnly, OrvaneOnly, Both };
constexpr qint32 In = HWLineInput;
constexpr qint32 Out = HWLineOutput;

// One line and everything its rendering must give. Rows with a value outside the known ones expect
// an empty text for that value, not an error. The default description is still built around the
// gap: player command 9 on player 2 gives " Player 2", with the leading blank kept.
struct Case {
    qint32 action;
    // The direction changes some texts for the same numbers: action 96 with 255 reads "Use Log
    // Mode" on an input and "Running" on an output.
    qint32 type;
    qint32 ad1;
    qint32 ad2;
    // Goes into the line's first text, which actions 112 and 149 show as it stands. " Jingle Start
    // " keeps its outer blanks in the first info column.
    const char* sd1;
    Switches switches;
    const char* name;
    const char* info1;
    const char* info2;
    const char* stored;  // the description the blank line is left with
    // Rendering can change the second value. For action 128 with first value 1, a 45000 becomes
    // 30000 and is shown as "30000 ms"; with first value 2, a 0 becomes 1000. With first value 4 a
    // 0 stays 0, and a -5 is left alone.
    qint32 ad2After;
};

// ad2After -1 below stands for "unchanged".
const Case kCases[] = {
    {0, In, 0, 0, "", Switches::Any, "(Not assigned)", "", "", "", -1},
    {0, Out, 5, 5, "x", Switches::Any, "(Not assigned)", "", "", "", -1},
    {999, In, 3, 3, "", Switches::Any, "(Not assigned)", "", "", "", -1},
    {-7, Out, 3, 3, "", Switches::Any, "(Not assigned)", "", "", "", -1},
    {1, In, 7, 0, "", Switches::Any, "IC Trigger", "Instant Cart 7", "", "IC Trigger 7", -1},
    {2, Out, 3, 0, "", Switches::Any, "IC Display", "Instant Cart 3", "", "IC Display 3", -1},
    {3, In, 2, 240, "", Switches::Any, "Player Control", "Cart Player 2", "Preview Mode", "Preview Mode Player 2", -1},
    {3, In, 1, 0, "", Switches::Any, "Player Control", "Cart Player 1", "Play", "Play Player 1", -1},
    {3, In, 1, 1, "", Switches::Any, "Player Control", "Cart Player 1", "Pause", "Pause Player 1", -1},
    {3, In, 1, 2, "", Switches::Any, "Player Control", "Cart Player 1", "Cue", "Cue Player 1", -1},
    {3, In, 1, 3, "", Switches::Any, "Player Control", "Cart Player 1", "Eject", "Eject Player 1", -1},
    {3, In, 1, 4, "", Switches::Any, "Player Control", "Cart Player 1", "Forward", "Forward Player 1", -1},
    {3, In, 1, 5, "", Switches::Any, "Player Control", "Cart Player 1", "Rewind", "Rewind Player 1", -1},
    {3, In, 2, 9, "", Switches::Any, "Player Control", "Cart Player 2", "", " Player 2", -1},
    {4, Out, 12, 5, "", Switches::Any, "Player Display", "Cart Player 12", "Playing/Extro flashing", "Player 12 Playing/Extro flashing", -1},
    {4, Out, 1, 0, "", Switches::Any, "Player Display", "Cart Player 1", "Playing", "Player 1 Playing", -1},
    {4, Out, 1, 1, "", Switches::Any, "Player Display", "Cart Player 1", "Cued/Paused", "Player 1 Cued/Paused", -1},
    {4, Out, 1, 2, "", Switches::Any, "Player Display", "Cart Player 1", "During Intro", "Player 1 During Intro", -1},
    {4, Out, 1, 3, "", Switches::Any, "Player Display", "Cart Player 1", "After Extro", "Player 1 After Extro", -1},
    {4, Out, 1, 4, "", Switches::Any, "Player Display", "Cart Player 1", "Cued/Paused/Extro flashing", "Player 1 Cued/Paused/Extro flashing", -1},
    {4, Out, 1, 6, "", Switches::Any, "Player Display", "Cart Player 1", "Preview Mode", "Player 1 Preview Mode", -1},
    {4, Out, 1, 7, "", Switches::Any, "Player Display", "Cart Player 1", "", "Player 1 ", -1},
    {5, In, 1, 0, "", Switches::NetworkOnly, "OrvNet:Adverts", "OrvNet:Play Adverts", "", "OrvNet:Play Adverts", -1},
    {5, In, 1, 0, "", Switches::OrvaneOnly, "Log - Other", "Log - Go", "", "Log - Go", -1},
    {5, In, 1, 0, "", Switches::Both, "Log - Other", "Log - Go", "", "Log - Go", -1},
    {5, In, 1, 0, "", Switches::Neither, "OrvNet:Adverts", "", "", "", -1},
    {5, In, 2, 0, "", Switches::NetworkOnly, "OrvNet:Adverts", "", "", "", -1},
    {5, In, 2, 0, "", Switches::OrvaneOnly, "Log - Other", "Log - SegEdit", "", "Log - SegEdit", -1},
    {5, In, 3, 0, "", Switches::Both, "Log - Other", "Log - Jump Home", "", "Log - Jump Home", -1},
    {5, In, 3, 0, "", Switches::NetworkOnly, "OrvNet:Adverts", "", "", "", -1},
    {5, In, 4, 0, "", Switches::OrvaneOnly, "Log - Other", "", "", "", -1},
    {6, In, -30, 1, "", Switches::Any, "Set Time", "offset: -30", "Set on Clear", "Set Time", -1},
    {6, In, 0, 0, "", Switches::Any, "Set Time", "offset: 0", "Set on Activate", "Set Time", -1},
    {6, In, 5, 7, "", Switches::Any, "Set Time", "offset: 5", "Set on Clear", "Set Time", -1},
    {7, In, 0, 0, "", Switches::Any, "Recorder Control", "", "Record Now", "Record Now", -1},
    {7, In, 0, 1, "", Switches::Any, "Recorder Control", "", "Pause", "Pause", -1},
    {7, In, 0, 2, "", Switches::Any, "Recorder Control", "", "Record LevelTrigger", "Record LevelTrigger", -1},
    {7, In, 0, 3, "", Switches::Any, "Recorder Control", "", "Close", "Close", -1},
    {7, In, 0, 4, "", Switches::Any, "Recorder Control", "", "", "", -1},
    {8, Out, 0, 0, "", Switches::Any, "Recorder Display", "", "Recording", "Recording", -1},
    {8, Out, 0, 1, "", Switches::Any, "Recorder Display", "", "Waiting for Level", "Waiting for Level", -1},
    {8, Out, 0, 2, "", Switches::Any, "Recorder Display", "", "Paused", "Paused", -1},
    {8, Out, 0, 3, "", Switches::Any, "Recorder Display", "", "", "", -1},
    {64, In, 0, 5, "", Switches::Any, "Cart Control", "Play Cart", "Cart: 5", "Play Cart 5", -1},
    {64, In, 2, 17, "", Switches::Any, "Cart Control", "Cue Cart", "Cart: 17", "Cue Cart 17", -1},
    {64, In, 1, 3, "", Switches::Any, "Cart Control", "", "Cart: 3", " 3", -1},
    {80, In, 1, 0, "", Switches::Any, "On-Air Control", "Take Control", "", "Take Control", -1},
    {80, In, 2, 0, "", Switches::Any, "On-Air Control", "Release Control", "", "Release Control", -1},
    {80, Out, 1, 0, "", Switches::Any, "On-Air Control", "Has Control", "", "Has Control", -1},
    {80, Out, 2, 0, "", Switches::Any, "On-Air Control", "", "", "", -1},
    {80, In, 3, 0, "", Switches::Any, "On-Air Control", "", "", "", -1},
    {96, In, 1, 0, "", Switches::Any, "Log - Set Mode", "Standby", "", "Log - Standby", -1},
    {96, In, 2, 0, "", Switches::Any, "Log - Set Mode", "LiveAssist", "", "Log - LiveAssist", -1},
    {96, Out, 3, 0, "", Switches::Any, "Disp Log Mode", "Auto", "", "Log - Auto", -1},
    {96, Out, 4, 0, "", Switches::Any, "Disp Log Mode", "AutoFade", "", "Log - AutoFade", -1},
    {96, In, 255, 0, "", Switches::Any, "Log - Set Mode", "Use Log Mode", "", "Log - Use Log Mode", -1},
    {96, Out, 255, 0, "", Switches::Any, "Disp Log Mode", "Running", "", "Log - Running", -1},
    {96, In, 5, 0, "", Switches::Any, "Log - Set Mode", "", "", "Log - ", -1},
    {112, In, 0, 0, " Jingle Start ", Switches::Any, "Command", " Jingle Start ", "", "Command:  Jingle Start ", -1},
    {112, In, 0, 0, "", Switches::Any, "Command", "", "", "Command: ", -1},
    {128, In, 2, 0, "", Switches::Any, "Accessibility", "Cartrix UserScan", "1000 ms", "Cartrix UserScan", 1000},
    {128, In, 1, 45000, "", Switches::Any, "Accessibility", "Cartrix AutoScan", "30000 ms", "Cartrix AutoScan", 30000},
    {128, In, 3, 250, "", Switches::Any, "Accessibility", "Cartrix UserScan Scan", "250 ms", "Cartrix UserScan Scan", 250},
    {128, In, 3, -5, "", Switches::Any, "Accessibility", "Cartrix UserScan Scan", "-5 ms", "Cartrix UserScan Scan", -5},
    {128, In, 4, 0, "", Switches::Any, "Accessibility", "Cartrix UserScan Play", "", "Cartrix UserScan Play", 0},
    {128, In, 5, 45000, "", Switches::Any, "Accessibility", "Cartrix Step Forward", "", "Cartrix Step Forward", 30000},
    {128, In, 6, 30000, "", Switches::Any, "Accessibility", "Cartrix Step Backward", "", "Cartrix Step Backward", 30000},
    {128, In, 7, 0, "", Switches::Any, "Accessibility", "", "", "", 0},
    {144, In, 1, 0, "", Switches::Any, "Miscellaneous", "Exit Looping Carts", "", "Exit Looping Carts", -1},
    {144, In, 2, 0, "", Switches::Any, "Miscellaneous", "Generate Rec Logs", "", "Generate Rec Logs", -1},
    {144, In, 3, 0, "", Switches::Any, "Miscellaneous", "OrvNet:Ignore RS232 Cmds", "", "OrvNet:Ignore RS232 Cmds", -1},
    {144, In, 4, 0, "", Switches::Any, "Miscellaneous", "'Tag' all Playing Audio", "", "'Tag' all Playing Audio", -1},
    {144, In, 5, 0, "", Switches::Any, "Miscellaneous", "", "", "", -1},
    {148, In, 1, 1, "x", Switches::Any, "OrvNet:Orvane Master", "", "", "", -1},
    {149, In, 0, 0, "Studio B", Switches::Any, "OrvNet:Sel Master", "Studio B", "", "Master: Studio B", -1},
    {150, In, 0, 0, "", Switches::Any, "OrvNet:Sel Master (BCD)", "", "", "OrvNet:Sel Master (BCD)", -1},
    {151, Out, 1, 0, "", Switches::Any, "Miscellaneous", "Heartbeat Pulse", "", "Heartbeat Pulse", -1},
    {151, Out, 2, 0, "", Switches::Any, "Miscellaneous", "Audio Run Ended", "", "Audio Run Ended", -1},
    {151, Out, 3, 0, "", Switches::Any, "Miscellaneous", "Audio Running", "", "Audio Running", -1},
    {151, Out, 4, 0, "", Switches::Any, "Miscellaneous", "", "", "", -1},
    {257, In, 400, 0, "", Switches::Any, "OrvNet:Play Group", "Group : 400", "", "OrvNet:Play Group 400", -1},
    {258, Out, 12, 0, "", Switches::Any, "OrvNet:Group Active", "Group : 12", "", "OrvNet:Group 12 Active", -1},
    {272, In, 0, 0, "", Switches::Any, "OrvNet:Kill all Audio", "", "", "OrvNet:Kill all Audio", -1},
};

// One combination of the switches, in the order GetGridinfo takes them.
struct Setting {
    bool orvane;
    bool network;
};

// Expands a row's setting into the combinations to run, so a row marked Any is rendered four times
// and the others once.
QList<Setting> SettingsOf(Switches switches) {
    switch (switches) {
        case Switches::Any:
            return {{false, false}, {false, true}, {true, false}, {true, true}};
        case Switches::Neither:
            return {{false, false}};
        case Switches::NetworkOnly:
            return {{false, true}};
        case Switches::OrvaneOnly:
            return {{true, false}};
        case Switches::Both:
            return {{true, true}};
    }
    // Reached only by a value outside the enumeration. An empty list would make the test skip such
    // a row without a failure.
    return {};
}

// Builds a new line on each call. The rendering writes to the line it is given, so one used before
// would carry a stored description and a changed second value into the next check.
HWLineInfo LineOf(const Case& c) {
    HWLineInfo line;
    line.Type = c.type;
    line.Action = c.action;
    line.ActionData[1] = c.ad1;
    line.ActionData[2] = c.ad2;
    // The third and fourth values never show.
    line.ActionData[3] = 33;
    // The values 33 and 44, like the text "third" below, are there to be noticed: if they reached
    // the third or fourth info column, the checks for empty texts would fail.
    line.ActionData[4] = 44;
    line.StringData[1] = QString::fromLatin1(c.sd1);
    line.StringData[3] = "third";
    return line;
}

}  // namespace

// Checks both results of a rendering: the texts it returns and the changes it makes to the line
// itself.
TEST(HWGridInfoTest, EveryActionValueAndSwitchSettingRendersItsTextsAndDefault) {
    for (const Case& c : kCases) {
        for (const Setting& s : SettingsOf(c.switches)) {
            // One set of checks serves the whole table, so the trace names the row and the switch
            // setting that a failure belongs to.
            SCOPED_TRACE(testing::Message() << "action " << c.action << " type " << c.type << " ad1 "
                                            << c.ad1 << " ad2 " << c.ad2 << " orvane " << s.orvane
                                            << " network " << s.network);
            // A description of nothing but blanks has to count as missing, just like an empty one,
            // and so be replaced by the default.
            for (const char* blank : {"", "   "}) {
                // Made inside the innermost loop so that the default stored for the first blank
                // cannot pass for a given description in the second round.
                HWLineInfo line = LineOf(c);
                line.Description = blank;
                const HWGridInfo::RowTexts row = GetGridinfo(line, s.orvane, s.network);
                EXPECT_EQ(row.Action, c.name);
                EXPECT_EQ(row.Info[0], c.info1);
                EXPECT_EQ(row.Info[1], c.info2);
                // The third and fourth columns stay empty for every action, although the line has
                // values for them.
                EXPECT_EQ(row.Info[2], "");
                EXPECT_EQ(row.Info[3], "");
                const QString stored = QString::fromLatin1(c.stored);
                // No default leaves the description as it was, blanks and all.
                EXPECT_EQ(line.Description, stored.isEmpty() ? QString::fromLatin1(blank) : stored);
                // The row shows the description without outer blanks while the line keeps them:
                // "Log - " is stored for the unknown mode 5, but "Log -" is shown. With no
                // default, three blanks on the line still show as an empty text.
                EXPECT_EQ(row.Description, stored.trimmed());
                EXPECT_EQ(line.ActionData[1], c.ad1);
                // A row with -1 expects its own ad2 back. Action 128 rows spell out the result
                // even when it equals the input, as with 250.
                EXPECT_EQ(line.ActionData[2], c.ad2After == -1 ? c.ad2 : c.ad2After);
                // The values that are not shown, the first value and the first text must all come
                // through a rendering unchanged.
                EXPECT_EQ(line.ActionData[3], 33);
                EXPECT_EQ(line.StringData[1], QString::fromLatin1(c.sd1));
            }
        }
    }
}

// Guards the table itself: a code added to the vocabulary without a row above fails here. It asks
// for one row per code and does not check that each of the code's values is covered.
TEST(HWGridInfoTest, EveryCodeOfTheVocabularyIsInTheTable) {
    for (qint32 code : HWActionTable::ActionCodes()) {
        bool found = false;
        for (const Case& c : kCases) found = found || c.action == code;
        // Prints the missing code, since the loop goes on after a failure and may report several.
        EXPECT_TRUE(found) << code;
    }
}

// With these values a blank description would have become "IC Trigger 7", so the checks show that
// a given text wins over the default.
TEST(HWGridInfoTest, AGivenDescriptionIsKeptAndShownWithoutItsOuterBlanks) {
    HWLineInfo line;
    line.Type = In;
    line.Action = HWActionICTrigger;
    line.ActionData[1] = 7;
    line.Description = "  Studio door ";
    const HWGridInfo::RowTexts row = GetGridinfo(line, false, true);
    // Trimming applies to the returned row alone; the stored text keeps the blanks it was given.
    EXPECT_EQ(line.Description, "  Studio door ");
    EXPECT_EQ(row.Description, "Studio door");
    // The info columns come from the action's values and do not depend on whether a description
    // was given.
    EXPECT_EQ(row.Info[0], "Instant Cart 7");
}

// Code 5 with value 2 has a text under orvane but none under network alone, so one line can be
// rendered first without a default and then with one.
TEST(HWGridInfoTest, AnEmptyDefaultLeavesTheDescriptionBlankForTheNextRendering) {
    HWLineInfo line;
    line.Type = In;
    line.Action = HWActionLogOther;
    line.ActionData[1] = 2;
    // The returned row is ignored because only the effect on the line matters here. If this call
    // stored anything, even a placeholder, the next one would take it for a given description and
    // keep it.
    GetGridinfo(line, false, true);
    EXPECT_EQ(line.Description, "");
    // The same line under the other switch now has a default.
    EXPECT_EQ(GetGridinfo(line, true, false).Description, "Log - SegEdit");
    // The default is now part of the line, so later renderings treat it as a given description.
    EXPECT_EQ(line.Description, "Log - SegEdit");
}
