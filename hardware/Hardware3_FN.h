#pragma once
#include <QString>
#include <QtGlobal>
#include <array>

#include "platform/utility/DateTimeUtilities.h"
#include "hardware/IHardware3Callback.h"
#include "hardware/IHardwareManager3.h"
#include "platform/utility/Service.h"

class IAdvantechDriver;
class IDAQNaviControl;
class IDAQNaviDriver;
class IJoystickDriver;

// A fixed table indexed 1 to N, as the hardware table and its records count. An index outside
// 1 to N reaches a spare element that holds an empty value on every access, so a stray index
// reads an empty record and never writes past the table.
template <class T, int N>
struct OneBasedArray {
    static constexpr int Count = N;
    std::array<T, N> Items{};

    T& operator[](int index) {
        if (index >= 1 && index <= N) return Items[index - 1];
        static T spare;
        spare = T{};
        return spare;
    }
    const T& operator[](int index) const {
        if (index >= 1 && index <= N) return Items[index - 1];
        static const T empty{};
        return empty;
    }
    auto begin() { return Items.begin(); }
    auto end() { return Items.end(); }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }
};

// Card types.
enum HWCardType : qint32 {
    HWCardDisabled = 0,
    HWCardSerial = 3,     // RS232 based controller, Reference the serial port 1 to 16
    HWCardAdvantech = 4,  // legacy driver, Reference the device number 0 to 255
    HWCardJoystick = 5,   // Reference the joystick number
    HWCardDAQNavi = 6,    // Reference the DAQNavi device number 0 to 127
};

// Line types; 0 for a line beyond the card's TotalLines.
enum HWLineType : qint32 { HWLineUnused = 0, HWLineInput = 1, HWLineOutput = 2 };

// The values a line is set to.
enum HWLineValue : qint32 {
    HWValueOff = 0,
    HWValueOn = 1,
    HWValueFlash = 2,
    HWValuePulse = 3,  // on for one second
};

inline constexpr int HWMaxCards = 3;
inline constexpr int HWMaxLines = 100;
inline constexpr int HWMaxHardwareNo = HWMaxCards * HWMaxLines;
// The length of a pulse in seconds.
inline constexpr double HWPulseSeconds = 1.0;
// How deeply SetHardware may be entered from inside its own callback (a line whose action sets
// a line whose action sets the first again). A deeper call is refused.
inline constexpr int HWMaxSetHardwareDepth = 16;

struct HWLineInfo {
    qint32 Type = HWLineUnused;
    bool State = false;      // on: for an input after ActiveLow, for an output as last set
    bool PrevState = false;  // State at the previous poll
    bool ActiveLow = false;  // physical level = State XOR ActiveLow
    bool Flash = false;
    SDate PulseEnd;  // day 0: no pulse runs
    QString Description;
    qint32 Colour = 0;  // kept and stored, never interpreted
    qint32 Action = 0;  // HWActionCode; 0 none
    OneBasedArray<qint32, 4> ActionData;
    OneBasedArray<QString, 4> StringData;
};

struct HWCardInfo {
    qint32 Type = HWCardDisabled;
    qint32 Reference = 0;
    qint32 DriverHandle = 0;  // set by the hardware manager while a legacy card is open
    qint16 BoardKind = 0;     // set by the hardware manager
    OneBasedArray<HWLineInfo, HWMaxLines> Lines;
    qint16 TotalLines = 0;
    qint16 Inputs = 0;
    qint16 POVLines = 0;  // joystick point-of-view lines, 0 or 4
    qint16 Outputs = 0;
};

// The station's digital I/O: three cards of 100 lines. Outside the table a line is named by
// its hardware number (card - 1) * 100 + line, 1 to 300.
//
// One thread (the user-interface thread) reads and writes the table; nothing here locks.
// Nothing here touches a device: the hardware manager's poll drives the outputs from the
// table and copies the inputs into it.
namespace Hardware3_FN {

// The table, cards 1 to 3; starts with every card disabled.
extern OneBasedArray<HWCardInfo, HWMaxCards> HWCards;
// The one receiver of line changes (the main window) registers itself as
// Service<IHardware3Callback>. While none is, SetHardware calls nobody.

// Card 1 to 3 and line 1 to 100 of a hardware number; false (card and line 0) outside 1 to 300.
bool SplitHardwareNo(qint32 hardwareNo, qint16& card, qint16& line);
qint32 HardwareNoOf(qint16 card, qint16 line);

// A copy of the record of that line, whether in use or not; an empty record outside 1 to 300.
HWLineInfo GetHardwareLine(qint32 HardwareNo);

// Sets the line to a value (0 off, 1 on, 2 flash, 3 pulse), asking the receiver first
// (PreSetHardware may change the value or cancel) and telling it afterwards (PostSetHardware,
// then ProcessHardware). False for a number outside 1 to 300, a cancel, a disabled card (only
// PreSetHardware is called then) and a call nested more than HWMaxSetHardwareDepth deep. Any
// other value changes nothing but still reaches the receiver, with the result true. The line's
// type and its card's line count are not consulted.
bool SetHardware(qint32 HardwareNo, qint32 NewValue);

// Sets, through SetHardware, every line of every enabled card whose Action is `Action` and
// whose ActionData 1 to 4 equal Data1 to Data4 (a given 255 matches any value); with
// OutputsOnly input lines are passed over.
void SetHardwareItem(qint32 Action, qint32 NewValue, qint16 Data1, qint16 Data2, qint16 Data3,
                     qint16 Data4, bool OutputsOnly);

// The common on/off phase of flashing outputs for a time of day in hundredths of a second
// (taken modulo 100): on for 0-12, 25-37, 50-62 and 75-87, four flashes a second.
bool FlashPhaseAt(qint64 hundredths);
// The phase now, from the clock's time of day rounded to the hundredth (halves to even).
bool FlashPhase();

// Whether an output line is driven on in this poll: a line whose State is set is on when it
// flashes and the phase is on, when it is steady, or while its pulse runs. A pulse whose end has
// come is ended here (SetHardware with 0) and the line is off. The caller applies ActiveLow.
bool OutputLineOn(qint16 card, qint16 line, bool flashPhase);

// Ends every pulse whose end has come on the lines of the enabled cards that are not inputs;
// the hardware manager's timer calls it on every poll.
void EndPulses();

// Stores the line counts a driver works out into the card, cut to the table: when the total is
// above 100 it becomes 100, the inputs keep their place first, then the point-of-view lines,
// then the outputs. Negative counts are 0. True when something had to be cut (the debug log
// says so). Counts within the table are stored as given (a serial card has 8 lines, each of
// which may be an input or an output).
bool SetCardLineCounts(HWCardInfo& card, qint32 totalLines, qint32 inputs, qint32 povLines,
                       qint32 outputs);

// ---- Line counts and the hardware profile ---------------------------------------------------

// Sets the card's TotalLines, Inputs, POVLines and Outputs by its Type and Reference, asking
// the card's driver where there is one; false when a driver problem was reported (shown
// unless Silent) or the type is unknown. The type's defaults stay where the driver could not
// be asked.
bool GetNumberHardwareLines(HWCardInfo& card, bool Silent);

// ---- Card drivers ------------------------------------------------------------------------------

// The drivers behind the cards: the real ones unless others are set (a null pointer sets the
// real one back). Setting a DAQ driver drops the controls made by the one before.
void SetDrivers(IAdvantechDriver* advantech, IDAQNaviDriver* daqNavi, IJoystickDriver* joystick);
IAdvantechDriver& AdvantechDriver();
IJoystickDriver& JoystickDriver();
// The DAQ card's input and output controls: instance 0 is scratch, 1 to 3 belong to the cards;
// null outside 0 to 3.
IDAQNaviControl* DAQInput(int instance);
IDAQNaviControl* DAQOutput(int instance);

// The DAQ card's code returned when a call could not be made at all.
inline constexpr quint32 DAQNaviUndefinedError = 0xE000FFFF;

// The legacy driver's text of a code, cut at its first NUL and trimmed; code 4122 says that
// the card usually cannot be found.
QString GetAdvantechErrorText(qint32 code);
// The DAQ card's text of a code; empty for a code it does not have.
QString DAQNaviErrorText(quint32 code);
// The description of a DAQ device, from the input control or else the output control; empty
// when neither knows the device.
QString GetDAQNaviDeviceName(qint32 device);
// Whether a DAQ device can be used for input (mode 1: 0, or the code of a test read of port 0)
// or output (mode 2: 0); -1 when it cannot be selected or read (reported, shown unless Silent).
// Any other mode gives 0.
qint32 SelectDAQNaviDevice(qint32 device, qint32 mode, bool Silent);
// The digital channel counts of a DAQ device: the number of the last error met, 0 when none;
// the count is left alone when it could not be read.
qint32 GetDAQNaviInputCount(qint32 device, qint32& count);
qint32 GetDAQNaviOutputCount(qint32 device, qint32& count);
// A port of a card's own controls (card 1 to 3); DAQNaviUndefinedError when the call cannot be
// made, and a write to an output control that was never set up writes nothing.
quint32 ReadDAQNaviPort(qint16 card, qint32 port, quint8& value);
quint32 WriteDAQNaviPort(qint16 card, qint32 port, quint8 value);

// The line settings a card's lines start from: ActiveLow is true on the two industrial card
// kinds; a line's Type is an input on a joystick and an output elsewhere.
bool DefaultActiveLow(qint32 cardType);
qint32 DefaultLineType(qint32 cardType);

// The manager that opens and polls the cards registers itself as Service<IHardwareManager3>;
// while none is, the profile routines only fill the table.

// Fills HWCards from the profile below `key` (machine hive: "\Card<n>", "\Card<n>\Line<m>"),
// then has the manager open the cards with checking enabled. False only for an empty key, which
// leaves the table alone.
bool ReadHardwareSettings(const QString& key, bool Silent);
// Stores HWCards below `key`: a disabled card has no key; a line has a key only while it is
// within its card's count and carries something (a description, an action, a non-default
// ActiveLow, or a Type other than its card's default on a card whose line types are stored).
// False only for an empty key.
bool WriteHardwareSettings(const QString& key);

}  // namespace Hardware3_FN
