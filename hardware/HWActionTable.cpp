/*
 * Keeps fixed tables of line actions and their options and answers questions about them by
 * scanning those tables. A row carries a text, the number stored for it, the switch it is offered
 * under and the line direction it suits; the list functions filter on both conditions, while name
 * lookup can fall back to rows that are not offered. ValuesOf tells where an action keeps its
 * values and which option list serves them, and Options then delivers that list. ChooseAction is
 * the one function that changes a line, giving it starting values for the new action. Nothing here
 * keeps state between calls.
 */
#include "hardware/HWActionTable.h"

#include <algorithm>
#include <span>

#include "hardware/Hardware3_FN.h"

namespace HWActionTable {

namespace {

// Under which switch an entry is offered.
enum class Offer {
    Always,
    Orvane,
    Network,
    NetworkWithoutOrvane,  // with the network switch, unless the orvane switch is on
};

// Which lines an entry belongs to.
enum class Kind { Both, Inputs, Outputs };

// The last two members have defaults, so a plain {text, value} row is offered in both directions
// whatever the switches say. Numbers may repeat within a table when the conditions or the names
// differ, so a value alone does not identify a row.
struct Row {
    const char* text;
    qint32 value;
    Offer offer = Offer::Always;
    Kind kind = Kind::Both;
};

// NetworkWithoutOrvane serves an entry that shares its number with an orvane entry: with both
// switches on it yields false, and the orvane entry stands alone.
bool Offered(Offer offer, bool orvane, bool network) {
    switch (offer) {
        case Offer::Always:
            return true;
        case Offer::Orvane:
            return orvane;
        case Offer::Network:
            return network;
        case Offer::NetworkWithoutOrvane:
            return network && !orvane;
    }
    return false;
}

// Unless the row suits both, the two booleans have to agree. An Outputs row on an input line
// compares false == true and is dropped; on an output line it compares false == false and is kept.
bool Suits(Kind kind, bool inputLine) {
    return kind == Kind::Both || (kind == Kind::Inputs) == inputLine;
}

// Order matters twice: it is the display order, and FirstName takes the first match, which decides
// between the two rows holding code 5. The first row also supplies the last-resort text of
// ActionName, so "(Not assigned)" has to stay on top.
const Row kInputActions[] = {
    {"(Not assigned)", HWActionNone},
    {"IC Trigger", HWActionICTrigger, Offer::Orvane},
    {"Command", HWActionCommand},
    {"Cart Control", HWActionCartControl},
    {"Player Control", HWActionPlayerControl},
    {"Recorder Control", HWActionRecorderControl},
    {"Log - Set Mode", HWActionLogMode, Offer::Orvane},
    {"Log - Other", HWActionLogOther, Offer::Orvane},
    {"On-Air Control", HWActionOnAirControl, Offer::Orvane},
    {"OrvNet:Orvane Master", HWActionNetMaster, Offer::Network},
    {"OrvNet:Sel Master", HWActionNetSelMaster, Offer::Network},
    {"OrvNet:Sel Master (BCD)", HWActionNetSelMasterBCD, Offer::Network},
    {"OrvNet:Adverts", HWActionLogOther, Offer::Network},
    {"OrvNet:Play Group", HWActionNetPlayGroup, Offer::Network},
    {"OrvNet:Kill all Audio", HWActionNetKillAll, Offer::Network},
    {"Set Time", HWActionSetTime},
    {"Accessibility", HWActionAccessibility},
    {"Miscellaneous", HWActionMiscInput},
};

// Codes 0, 80 and 96 stand in the input table too, 96 under another name there. ActionName
// searches the line's own table first, so direction settles which text wins.
const Row kOutputActions[] = {
    {"(Not assigned)", HWActionNone},
    {"IC Display", HWActionICDisplay, Offer::Orvane},
    {"Player Display", HWActionPlayerDisplay},
    {"Recorder Display", HWActionRecorderDisplay},
    {"Disp Log Mode", HWActionLogMode, Offer::Orvane},
    {"On-Air Control", HWActionOnAirControl, Offer::Orvane},
    {"OrvNet:Group Active", HWActionNetGroupActive, Offer::Network},
    {"Miscellaneous", HWActionMiscOutput},
};

// The spans point into arrays with static storage, so they stay valid after the return. ActionName
// passes the opposite direction for its last search.
std::span<const Row> ActionRows(bool inputLine) {
    if (inputLine) return kInputActions;
    return kOutputActions;
}

// The numbers are what a line stores and need not follow the display order: Rewind is shown before
// Forward, yet is 5 against 4. HWGridInfo names the same numbers from a list of its own, so a new
// one has to be entered in both.
const Row kPlayerCommands[] = {{"Play", 0},   {"Pause", 1},   {"Cue", 2},           {"Eject", 3},
                               {"Rewind", 5}, {"Forward", 4}, {"Preview Mode", 240}};
const Row kPlayerStates[] = {{"Playing", 0},      {"Playing/Extro flashing", 5},
                             {"Cued/Paused", 1},  {"Cued/Paused/Extro flashing", 4},
                             {"During Intro", 2}, {"After Extro", 3},
                             {"Preview Mode", 6}};
// Number 1 has two names. With orvane on, "Log Go" is offered and the last row is held back; with
// network alone just the last row remains; with neither switch the list is empty.
const Row kLogFunctions[] = {{"Log Go", 1, Offer::Orvane},
                             {"Log SegEdit", 2, Offer::Orvane},
                             {"Log Jump Home", 3, Offer::Orvane},
                             {"OrvNet:Play Adverts", 1, Offer::NetworkWithoutOrvane}};
const Row kSetTimeMoments[] = {{"Set on Activate", 0}, {"Set on Clear", 1}};
const Row kRecorderCommands[] = {
    {"Record Now", 0}, {"Record LevelTrigger", 2}, {"Pause", 1}, {"Close", 3}};
const Row kRecorderStates[] = {{"Recording", 0}, {"Waiting For Level", 1}, {"Paused", 2}};
const Row kCartFunctions[] = {{"Play Cart", 0}, {"Cue Cart", 2}};
// Number 1 means taking control on an input line and showing it on an output line. Kind keeps the
// two apart, so an output line is offered a single entry.
const Row kControlFunctions[] = {{"Take Control", 1, Offer::Always, Kind::Inputs},
                                 {"Release Control", 2, Offer::Always, Kind::Inputs},
                                 {"Has Control", 1, Offer::Always, Kind::Outputs}};
// 255 is named by direction. It lies outside 1 to kLogModeCount, so the rounding in ChooseAction
// cannot produce it as a starting mode.
const Row kLogModes[] = {{"Standby", 1},
                         {"Use Log Mode", 255, Offer::Always, Kind::Inputs},
                         {"Running", 255, Offer::Always, Kind::Outputs},
                         {"LiveAssist", 2},
                         {"Auto", 3},
                         {"AutoFade", 4}};
const Row kAccessibility[] = {{"Cartrix AutoScan", 1},      {"Cartrix UserScan", 2},
                              {"Cartrix UserScan Scan", 3}, {"Cartrix UserScan Play", 4},
                              {"Cartrix Step Forward", 5},  {"Cartrix Step Backward", 6}};
const Row kMiscInputs[] = {{"Exit Looping Carts", 1},
                           {"Generate Rec Logs", 2},
                           {"OrvNet:Ignore RS232 Cmds", 3, Offer::Network},
                           {"'Tag' all Playing Audio", 4}};
const Row kMiscOutputs[] = {
    {"Heartbeat pulse", 1}, {"Audio Running", 3, Offer::Network}, {"Audio Run Ended", 2}};

// The numbered lists: the prefix followed by 1 to the highest number.
struct Numbered {
    const char* prefix;
    int highest;
};

// Carts, players and groups use their count both for the option list and for the rounding in
// ChooseAction, so a rounded number is one the list offers. kLogModeCount has to match the run of
// modes 1 to 4 in kLogModes.
constexpr int kInstantCarts = 10;
constexpr int kCartPlayers = 12;
constexpr int kLogModeCount = 4;
constexpr int kCartGroups = 400;

// A row has to pass the switch test and the direction test, and the rows that remain keep their
// table order.
QList<Entry> Filtered(std::span<const Row> rows, bool inputLine, bool orvane, bool network) {
    QList<Entry> entries;
    for (const Row& row : rows) {
        if (Offered(row.offer, orvane, network) && Suits(row.kind, inputLine))
            entries.append({QString::fromLatin1(row.text), row.value});
    }
    return entries;
}

// Text and stored number come from one counter: {"Cart Player ", 12} yields "Cart Player 1" with 1
// up to "Cart Player 12" with 12. There is no entry for 0, which lets ChooseAction read 0 as not
// yet set.
QList<Entry> NumberedList(Numbered list) {
    QList<Entry> entries;
    entries.reserve(list.highest);
    for (int n = 1; n <= list.highest; ++n)
        entries.append({QString::fromLatin1(list.prefix) + QString::number(n), n});
    return entries;
}

// Null means not found, and ActionName goes on to its next search on it. The switches count only
// with offeredOnly set. The kind of a row is not consulted, which makes no difference for the
// action tables, whose rows are all Kind::Both.
const char* FirstName(std::span<const Row> rows, qint32 code, bool orvane, bool network,
                      bool offeredOnly) {
    for (const Row& row : rows) {
        if (row.value == code && (!offeredOnly || Offered(row.offer, orvane, network)))
            return row.text;
    }
    return nullptr;
}

// 1 to `range` for the line's place among the lines chosen together, round again after `range`.
qint32 Round(int position, int range) { return (std::max(position, 1) - 1) % range + 1; }

}  // namespace

QList<Entry> ActionList(bool inputLine, bool orvane, bool network) {
    return Filtered(ActionRows(inputLine), inputLine, orvane, network);
}

// Three searches, each tried when the one before found nothing. Code 5 on an input line with just
// the network switch gives "OrvNet:Adverts" at once; with neither switch the second search gives
// "Log - Other". Code 8 on an input line is found by the third, in the output table.
QString ActionName(qint32 code, bool inputLine, bool orvane, bool network) {
    const char* name = FirstName(ActionRows(inputLine), code, orvane, network, true);
    if (!name) name = FirstName(ActionRows(inputLine), code, orvane, network, false);
    if (!name) name = FirstName(ActionRows(!inputLine), code, orvane, network, false);
    return QString::fromLatin1(name ? name : kInputActions[0].text);
}

// Looks at both directions and ignores the switches, so a code that is not offered at the moment
// still counts as known. The list is built anew for each call.
bool IsKnownAction(qint32 code) { return ActionCodes().contains(code); }

QList<qint32> ActionCodes() {
    QList<qint32> codes;
    for (bool input : {true, false}) {
        for (const Row& row : ActionRows(input)) {
            if (!codes.contains(row.value)) codes.append(row.value);
        }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Info 1 and Info 2 are grid columns, not slot numbers: the command action keeps its Info 1 in
// StringData1, and the recorder actions fill just Info 2, from ActionData2. Known codes without
// values, such as HWActionNetKillAll, share the empty default with unknown ones.
Values ValuesOf(qint32 code) {
    using F = Field;
    using E = Entering;
    using L = OptionList;
    const Value none;
    switch (code) {
        case HWActionICTrigger:
        case HWActionICDisplay:
            return {{F::ActionData1, E::List, L::InstantCart}, none};
        case HWActionPlayerControl:
            return {{F::ActionData1, E::List, L::CartPlayer},
                    {F::ActionData2, E::List, L::PlayerCommand}};
        case HWActionPlayerDisplay:
            return {{F::ActionData1, E::List, L::CartPlayer},
                    {F::ActionData2, E::List, L::PlayerState}};
        case HWActionLogOther:
            return {{F::ActionData1, E::List, L::LogFunction}, none};
        case HWActionSetTime:
            return {{F::ActionData1, E::Typed}, {F::ActionData2, E::List, L::SetTimeMoment}};
        case HWActionRecorderControl:
            return {none, {F::ActionData2, E::List, L::RecorderCommand}};
        case HWActionRecorderDisplay:
            return {none, {F::ActionData2, E::List, L::RecorderState}};
        case HWActionCartControl:
            return {{F::ActionData1, E::List, L::CartFunction}, {F::ActionData2, E::Typed}};
        case HWActionOnAirControl:
            return {{F::ActionData1, E::List, L::ControlFunction}, none};
        case HWActionLogMode:
            return {{F::ActionData1, E::List, L::LogMode}, none};
        case HWActionCommand:
            return {{F::StringData1, E::CommandList}, none};
        case HWActionAccessibility:
            return {{F::ActionData1, E::List, L::Accessibility}, {F::ActionData2, E::Typed}};
        case HWActionMiscInput:
            return {{F::ActionData1, E::List, L::MiscInput}, none};
        case HWActionNetSelMaster:
            return {{F::StringData1, E::Typed}, none};
        case HWActionMiscOutput:
            return {{F::ActionData1, E::List, L::MiscOutput}, none};
        case HWActionNetPlayGroup:
        case HWActionNetGroupActive:
            return {{F::ActionData1, E::List, L::CartGroup}, none};
        default:
            return {};
    }
}

QList<Entry> Options(OptionList list, bool inputLine, bool orvane, bool network) {
    // Binds the switches and the direction once, so the table cases differ only in their table.
    // The numbered lists bypass it and are the same under any switches.
    const auto rows = [&](std::span<const Row> table) {
        return Filtered(table, inputLine, orvane, network);
    };
    switch (list) {
        case OptionList::None:
            return {};
        case OptionList::InstantCart:
            return NumberedList({"Instant Cart ", kInstantCarts});
        case OptionList::CartPlayer:
            return NumberedList({"Cart Player ", kCartPlayers});
        case OptionList::PlayerCommand:
            return rows(kPlayerCommands);
        case OptionList::PlayerState:
            return rows(kPlayerStates);
        case OptionList::LogFunction:
            return rows(kLogFunctions);
        case OptionList::SetTimeMoment:
            return rows(kSetTimeMoments);
        case OptionList::RecorderCommand:
            return rows(kRecorderCommands);
        case OptionList::RecorderState:
            return rows(kRecorderStates);
        case OptionList::CartFunction:
            return rows(kCartFunctions);
        case OptionList::ControlFunction:
            return rows(kControlFunctions);
        case OptionList::LogMode:
            return rows(kLogModes);
        case OptionList::Accessibility:
            return rows(kAccessibility);
        case OptionList::MiscInput:
            return rows(kMiscInputs);
        case OptionList::MiscOutput:
            return rows(kMiscOutputs);
        case OptionList::CartGroup:
            return NumberedList({"Group : ", kCartGroups});
    }
    return {};
}

// The numbered actions set their slot only when it holds 0, so a number already in the line is
// kept. The code is not checked: an unknown one is stored and the values stay as they are.
void ChooseAction(HWLineInfo& line, qint32 code, int position) {
    line.Action = code;
    // A blank description makes HWGridInfo::GetGridinfo fill in the default of the new action; a
    // leftover text would be kept there.
    line.Description.clear();
    qint32& first = line.ActionData[1];
    qint32& second = line.ActionData[2];
    switch (code) {
        case HWActionNone:
            // The one case that also resets the strings, to "0" rather than to empty.
            for (int k = 1; k <= 4; ++k) {
                line.ActionData[k] = 0;
                line.StringData[k] = QStringLiteral("0");
            }
            break;
        case HWActionICTrigger:
        case HWActionICDisplay:
            // For position 11, Round gives (11 - 1) % 10 + 1 = 1, so the eleventh line starts over
            // at Instant Cart 1. Positions below 1 count as 1.
            if (first == 0) first = Round(position, kInstantCarts);
            break;
        case HWActionPlayerControl:
        case HWActionPlayerDisplay:
            if (first == 0) first = Round(position, kCartPlayers);
            break;
        case HWActionLogOther:
            // Numbers above 1 also go back to 1, so a 2 or 3 from an earlier choice does not carry
            // over.
            if (first == 0 || first > 1) first = 1;
            break;
        case HWActionSetTime:
            // Zeros are proper starting values here, offset 0 and "Set on Activate", while numbers
            // left by another action would be read as an offset.
            for (int k = 1; k <= 4; ++k) line.ActionData[k] = 0;
            break;
        case HWActionCartControl:
            // Just the cart number needs a start, because 0 in the first slot already names a
            // function, "Play Cart".
            if (second == 0) second = 1;
            break;
        case HWActionOnAirControl:
        case HWActionAccessibility:
        case HWActionMiscInput:
        case HWActionMiscOutput:
            // The option lists of these four actions begin at 1, so 0 would match no entry.
            if (first == 0) first = 1;
            break;
        case HWActionLogMode:
            if (first == 0) first = Round(position, kLogModeCount);
            break;
        case HWActionNetPlayGroup:
        case HWActionNetGroupActive:
            if (first == 0) first = Round(position, kCartGroups);
            break;
        // The recorder actions need nothing here, since 0 names an option in both their lists.
        // Actions that use StringData1 keep the string the line holds.
        default:
            break;
    }
}

}  // namespace HWActionTable
