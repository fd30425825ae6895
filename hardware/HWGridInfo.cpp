/*
 * Turns one hardware line into the texts of its grid row and, in the same pass, writes settled
 * values back into the line. GetGridinfo first corrects the scan interval, then makes texts of the
 * numbers, picks the action's name, and lets a switch over the action code fill the info columns
 * and a default description. That default is stored only when the line's own description is blank.
 * Small lookups kept here translate the numbers, separately from the option lists of
 * HWActionTable, whose wording differs in places.
 */
#include "hardware/HWGridInfo.h"

#include "hardware/HWActionTable.h"
#include "hardware/Hardware3_FN.h"

namespace HWGridInfo {

namespace {

struct Name {
    qint32 value;
    const char* text;
};

// A number without a name gives an empty string, not an error: the cell stays blank, and a default
// description built from it is shortened or left out.
QString Lookup(std::initializer_list<Name> names, qint32 value) {
    for (const Name& name : names)
        if (name.value == value) return QString::fromLatin1(name.text);
    return QString();
}

// Has to cover the numbers of kPlayerCommands in HWActionTable, since those are what the grid
// offers for storing.
QString PlayerCommand(qint32 value) {
    return Lookup({{0, "Play"}, {1, "Pause"}, {2, "Cue"}, {3, "Eject"}, {4, "Forward"},
                   {5, "Rewind"}, {240, "Preview Mode"}},
                  value);
}

QString PlayerState(qint32 value) {
    return Lookup({{0, "Playing"}, {1, "Cued/Paused"}, {2, "During Intro"}, {3, "After Extro"},
                   {4, "Cued/Paused/Extro flashing"}, {5, "Playing/Extro flashing"},
                   {6, "Preview Mode"}},
                  value);
}

QString AccessibilityFunction(qint32 value) {
    return Lookup({{1, "Cartrix AutoScan"}, {2, "Cartrix UserScan"}, {3, "Cartrix UserScan Scan"},
                   {4, "Cartrix UserScan Play"}, {5, "Cartrix Step Forward"},
                   {6, "Cartrix Step Backward"}},
                  value);
}

// Functions 1 to 3 read the second slot as an interval in milliseconds; 4 to 6 show no interval.
bool ScanFunction(qint32 function) { return function >= 1 && function <= 3; }

// Code 5 departs from ActionName when both switches are off: ActionName would settle on "Log -
// Other", the first row holding the code, while this gives "OrvNet:Adverts".
QString ActionText(qint32 code, bool input, bool orvane, bool network) {
    switch (code) {
        case HWActionLogOther:
            // Without either switch the line still names what it does in this program.
            if (orvane) return QStringLiteral("Log - Other");
            return QStringLiteral("OrvNet:Adverts");
        case HWActionLogMode:
            return input ? QStringLiteral("Log - Set Mode") : QStringLiteral("Disp Log Mode");
        default:
            return HWActionTable::ActionName(code, input, orvane, network);
    }
}

}  // namespace

RowTexts GetGridinfo(HWLineInfo& line, bool orvane, bool network) {
    RowTexts row;
    // Any type other than HWLineInput is rendered as an output line.
    const bool input = line.Type == HWLineInput;
    const qint32 code = line.Action;
    qint32& ad1 = line.ActionData[1];
    qint32& ad2 = line.ActionData[2];
    // A scan interval reads 1 to 30000 ms, 1000 by default.
    if (code == HWActionAccessibility) {
        // The cap applies to every accessibility function, the default just to the scan functions:
        // function 2 with 0 becomes 1000, while function 5 keeps its 0.
        if (ad2 > 30000) ad2 = 30000;
        if (ScanFunction(ad1) && ad2 == 0) ad2 = 1000;
    }

    // Converted after the interval is settled, so a stored 0 for a scan function already shows as
    // "1000 ms".
    const QString a = QString::number(ad1);
    const QString b = QString::number(ad2);
    const QString& sd1 = line.StringData[1];
    QString& info1 = row.Info[0];
    QString& info2 = row.Info[1];

    // An unknown code is shown as unassigned, but the line keeps the code.
    row.Action = HWActionTable::IsKnownAction(code) ? ActionText(code, input, orvane, network)
                                                    : QStringLiteral("(Not assigned)");
    QString fallback;  // the default description; empty: none
    switch (code) {
        case HWActionICTrigger:
        case HWActionICDisplay:
            info1 = QStringLiteral("Instant Cart ") + a;
            fallback = (code == HWActionICTrigger ? QStringLiteral("IC Trigger ")
                                                  : QStringLiteral("IC Display ")) + a;
            break;
        case HWActionPlayerControl:
            info1 = QStringLiteral("Cart Player ") + a;
            info2 = PlayerCommand(ad2);
            // A command without a name leaves info2 empty: for player 3 the default is then "
            // Player 3", stored with its leading blank and trimmed just for the row.
            fallback = info2 + QStringLiteral(" Player ") + a;
            break;
        case HWActionPlayerDisplay:
            info1 = QStringLiteral("Cart Player ") + a;
            info2 = PlayerState(ad2);
            fallback = QStringLiteral("Player ") + a + QLatin1Char(' ') + info2;
            break;
        case HWActionLogOther:
            // Orvane is tested before network, so function 1 reads "Log - Go" with both on. When
            // no branch matches, as with both switches off, info1 stays empty and the description
            // gets no default.
            if (ad1 == 1 && orvane) info1 = QStringLiteral("Log - Go");
            else if (ad1 == 1 && network) info1 = QStringLiteral("OrvNet:Play Adverts");
            else if (ad1 == 2 && orvane) info1 = QStringLiteral("Log - SegEdit");
            else if (ad1 == 3 && orvane) info1 = QStringLiteral("Log - Jump Home");
            fallback = info1;
            break;
        case HWActionSetTime:
            info1 = QStringLiteral("offset: ") + a;
            info2 = ad2 == 0 ? QStringLiteral("Set on Activate") : QStringLiteral("Set on Clear");
            fallback = row.Action;
            break;
        case HWActionRecorderControl:
            info2 = Lookup({{0, "Record Now"}, {1, "Pause"}, {2, "Record LevelTrigger"}, {3, "Close"}}, ad2);
            fallback = info2;
            break;
        case HWActionRecorderDisplay:
            info2 = Lookup({{0, "Recording"}, {1, "Waiting for Level"}, {2, "Paused"}}, ad2);
            fallback = info2;
            break;
        case HWActionCartControl:
            info1 = Lookup({{0, "Play Cart"}, {2, "Cue Cart"}}, ad1);
            info2 = QStringLiteral("Cart: ") + b;
            fallback = info1 + QLatin1Char(' ') + b;
            break;
        case HWActionOnAirControl:
            // Number 2 has a name on inputs only; on an output it leaves both the column and the
            // default empty.
            if (ad1 == 1) info1 = input ? QStringLiteral("Take Control") : QStringLiteral("Has Control");
            else if (ad1 == 2 && input) info1 = QStringLiteral("Release Control");
            fallback = info1;
            break;
        case HWActionLogMode:
            // 255 has to be handled ahead of the lookup because its name depends on the line's
            // direction.
            info1 = ad1 == 255 ? (input ? QStringLiteral("Use Log Mode") : QStringLiteral("Running"))
                               : Lookup({{1, "Standby"}, {2, "LiveAssist"}, {3, "Auto"}, {4, "AutoFade"}}, ad1);
            fallback = QStringLiteral("Log - ") + info1;
            break;
        case HWActionCommand:
            info1 = sd1;
            fallback = QStringLiteral("Command: ") + info1;
            break;
        case HWActionAccessibility:
            info1 = AccessibilityFunction(ad1);
            // Info 2 stays blank for functions 4 to 6, even if the second slot holds a number.
            if (ScanFunction(ad1)) info2 = b + QStringLiteral(" ms");
            fallback = info1;
            break;
        case HWActionMiscInput:
            info1 = Lookup({{1, "Exit Looping Carts"}, {2, "Generate Rec Logs"},
                            {3, "OrvNet:Ignore RS232 Cmds"}, {4, "'Tag' all Playing Audio"}},
                           ad1);
            fallback = info1;
            break;
        case HWActionNetSelMaster:
            info1 = sd1;
            fallback = QStringLiteral("Master: ") + info1;
            break;
        case HWActionNetSelMasterBCD:
            // There is no value to show, so the action's name serves as the description.
            fallback = row.Action;
            break;
        case HWActionMiscOutput:
            info1 = Lookup({{1, "Heartbeat Pulse"}, {2, "Audio Run Ended"}, {3, "Audio Running"}}, ad1);
            fallback = info1;
            break;
        case HWActionNetPlayGroup:
            info1 = QStringLiteral("Group : ") + a;
            fallback = QStringLiteral("OrvNet:Play Group ") + a;
            break;
        case HWActionNetGroupActive:
            info1 = QStringLiteral("Group : ") + a;
            fallback = QStringLiteral("OrvNet:Group ") + a + QStringLiteral(" Active");
            break;
        case HWActionNetKillAll:
            fallback = QStringLiteral("OrvNet:Kill all Audio");
            break;
        // Code 0 and HWActionNetMaster end here, as do unknown codes: no info texts and no
        // default, so a blank description stays blank.
        default:
            break;
    }

    // Once stored, the default is an ordinary description: changing a value later does not renew
    // it. It is built again only after the description has been blanked, as ChooseAction does.
    if (line.Description.trimmed().isEmpty() && !fallback.isEmpty()) line.Description = fallback;
    row.Description = line.Description.trimmed();
    return row;
}

}  // namespace HWGridInfo
