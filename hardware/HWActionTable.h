#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>

struct HWLineInfo;

// The action codes a hardware line carries in its Action. The profile stores these numbers;
// the settings grid offers them; the engine and the main window act on them.
enum HWActionCode : qint32 {
    HWActionNone = 0,
    HWActionICTrigger = 1,
    HWActionICDisplay = 2,
    HWActionPlayerControl = 3,
    HWActionPlayerDisplay = 4,
    HWActionLogOther = 5,
    HWActionSetTime = 6,
    HWActionRecorderControl = 7,
    HWActionRecorderDisplay = 8,
    HWActionCartControl = 64,
    HWActionOnAirControl = 80,
    HWActionLogMode = 96,
    HWActionCommand = 112,
    HWActionAccessibility = 128,
    HWActionMiscInput = 144,
    HWActionNetMaster = 148,
    HWActionNetSelMaster = 149,
    HWActionNetSelMasterBCD = 150,
    HWActionMiscOutput = 151,
    HWActionNetPlayGroup = 257,
    HWActionNetGroupActive = 258,
    HWActionNetKillAll = 272,
};

// The fixed vocabulary of line actions: which actions the settings grid offers on input and on
// output lines, what their values mean, the options offered for each value with the number
// stored for each, and the values a line gets when an action is chosen for it.
//
// Two switches of the settings dialog decide what the lists offer: `orvane` offers the playout
// product's own actions (instant carts, log modes, on-air control), `network` the network
// actions whose names begin "OrvNet:". OrvaneNet4 shows the lists with orvane false and network
// true. The switches decide only what is offered: a line holding any code keeps it.
namespace HWActionTable {

struct Entry {
    QString Text;
    qint32 Value = 0;  // the action code, or the number stored for an option
};

// The action list of an input line (`inputLine`) or of any other line, in its order, with what
// the switches offer. Code 5 appears twice when both switches are on.
QList<Entry> ActionList(bool inputLine, bool orvane, bool network);

// The name a line's action is shown by: the first entry of its line's list holding the code
// that the switches offer, else the first holding it at all, else the first of the other
// list's; "(Not assigned)" for 0 and for a code in no list.
QString ActionName(qint32 code, bool inputLine, bool orvane, bool network);

// True for every code of the vocabulary, 0 included.
bool IsKnownAction(qint32 code);
// Every code of the vocabulary in ascending order, 0 first.
QList<qint32> ActionCodes();

// Where a value is kept.
enum class Field { None, ActionData1, ActionData2, StringData1 };
// How a value is given: chosen from an option list, typed, or picked from the references of
// the stored commands (the command library gives that list; the reference itself is stored).
enum class Entering { None, List, Typed, CommandList };
// The option lists.
enum class OptionList {
    None,
    InstantCart,
    CartPlayer,
    PlayerCommand,
    PlayerState,
    LogFunction,
    SetTimeMoment,
    RecorderCommand,
    RecorderState,
    CartFunction,
    ControlFunction,
    LogMode,
    Accessibility,
    MiscInput,
    MiscOutput,
    CartGroup,
};

struct Value {
    Field Where = Field::None;
    Entering How = Entering::None;
    OptionList Options = OptionList::None;
};

// The grid's "Info 1" and "Info 2" values of an action; none for a code not in the vocabulary.
// "Info 3" and "Info 4" are never used.
struct Values {
    Value Info1;
    Value Info2;
};
Values ValuesOf(qint32 code);

// The options of a list, in list order, as the switches and the line's kind offer them.
QList<Entry> Options(OptionList list, bool inputLine, bool orvane, bool network);

// What choosing an action in the grid does to a line: the action, an emptied description, and
// the values that action starts from. `position` is the line's place, from 1, among the lines
// chosen together; numbered values (instant carts, players, log modes, groups) count it round
// their range.
void ChooseAction(HWLineInfo& line, qint32 code, int position);

}  // namespace HWActionTable
