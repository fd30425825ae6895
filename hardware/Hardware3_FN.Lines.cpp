/*
 * Finds out how many lines a hardware card has and wraps the driver calls this needs, along with
 * DAQNavi port access, device names and error texts. GetNumberHardwareLines branches on the card
 * type: some types get fixed counts, others are asked through their driver, with preset counts
 * kept when that fails. Drivers are reached through replaceable pointers, and DAQNavi controls are
 * created on first use and cached per instance in arrays shared by the counting, naming and port
 * functions. Drivers should be set before controls are fetched, since changing the DAQNavi driver
 * destroys the cached ones.
 */
#include <QStringBuilder>
#include <memory>

#include "platform/hwdrivers/AdvantechDriver.h"
#include "platform/hwdrivers/DAQNaviDriver.h"
#include "hardware/Hardware3_FN.h"
#include "platform/hwdrivers/JoystickDriver.h"
#include "common/MessageService.h"
#include "common/hvGeneral.h"

using hvGeneral::DebugLog;
using hvGeneral::ReportError;
using hvGeneral::Trace;

namespace Hardware3_FN {

namespace {

// These three pointers are not owned; null selects the default driver. Whoever passes an object to
// SetDrivers has to keep it alive while it is set.
IAdvantechDriver* advantech = nullptr;
IDAQNaviDriver* daqNavi = nullptr;
IJoystickDriver* joystick = nullptr;
// Slot 0 serves the counting and naming queries, slots 1 to HWMaxCards the port access of the card
// with that number, hence the extra element.
std::unique_ptr<IDAQNaviControl> daqInputs[HWMaxCards + 1];
std::unique_ptr<IDAQNaviControl> daqOutputs[HWMaxCards + 1];

IDAQNaviDriver& DAQNaviDriver() { return daqNavi ? *daqNavi : DefaultDAQNaviDriver(); }

// Creates the control at its first request and hands out a borrowed pointer, which stays valid
// until SetDrivers resets the slot. An instance outside 0 to HWMaxCards gives null.
IDAQNaviControl* Control(std::unique_ptr<IDAQNaviControl>* controls, int instance, bool output) {
    if (instance < 0 || instance > HWMaxCards) return nullptr;
    if (!controls[instance]) controls[instance] = DAQNaviDriver().CreateControl(output);
    return controls[instance].get();
}

const QString kLinefeeds = QStringLiteral("\n\n");

// The driver's wording for the code goes into the message itself, and 0 is passed in the place of
// an error number.
void ReportDriverText(const QString& context, qint32 code, bool silent) {
    ReportError(context % kLinefeeds % GetAdvantechErrorText(code), 0, silent);
}

void ShowUnavailable(const QString& direction, qint32 device, bool silent) {
    // ReportError is handed the silent flag, but the message box takes none, so the check has to
    // be made here.
    if (silent) return;
    MessageService::Show(QStringLiteral("There was a problem connecting to the Advantech DAQNavi Card for ") %
                             direction % QStringLiteral(", and the error message was:") % kLinefeeds %
                             QStringLiteral("DAQNavi device ") % QString::number(device) %
                             QStringLiteral(" is unavailable."),
                         MessageService::Icon::Warning);
}

const QString kCannotBeFound =
    QStringLiteral(" (Note: this usually means that the specified card cannot be found) - ");

// Returns false when a driver call failed, yet counts are stored on every path. The preset 32, 16
// and 16 remain wherever the card could not be asked.
bool CountAdvantech(HWCardInfo& card, bool silent) {
    qint32 total = 32, inputs = 16, outputs = 16;
    bool result = true;
    // Captures by reference, so it stores the counts as they stand when it is called. The returns
    // use the comma operator to run it first and then yield the result.
    const auto store = [&] { SetCardLineCounts(card, total, inputs, 0, outputs); };
    // A negative reference selects no device: the presets are stored and the call still succeeds.
    if (card.Reference < 0) return store(), result;

    IAdvantechDriver& driver = AdvantechDriver();
    qint32 handle = 0;
    if (const qint32 code = driver.DeviceOpen(card.Reference, handle)) {
        ReportDriverText(QStringLiteral("connecting to the Advantech Card, and the error message was:"), code, silent);
        // Nothing was opened, so this path leaves without DeviceClose. The later failures only
        // clear result and run on to the close.
        return store(), false;
    }
    const QString gettingInfo = QStringLiteral("getting information about the Advantech Card, and the error message was:");
    AdvantechFeatures features;
    if (const qint32 code = driver.DeviceGetFeatures(handle, features)) {
        ReportDriverText(gettingInfo, code, silent);
        result = false;
    } else if (features.BoardId == 6 || features.BoardId == 8 || features.BoardId == 9 ||
               features.BoardId == 39) {
        std::array<qint16, 10> ports{};
        if (const qint32 code = driver.DioGetConfig(handle, ports)) {
            ReportDriverText(gettingInfo, code, silent);
            result = false;
        } else {
            // Zeroed only once the port settings have been read, so a failed DioGetConfig keeps
            // the presets.
            total = inputs = outputs = 0;
            for (int port = 0; port < 3; ++port) {
                total += 8;
                // Settings 0, 1 and 3 on the three ports give 8 + 0 + 4 = 12 inputs, 0 + 8 + 4 =
                // 12 outputs and a total of 24. A port with another setting adds 8 to the total
                // but to neither direction, so the total can exceed the sum.
                switch (ports[size_t(port)]) {
                case 0: inputs += 8; break;
                case 1: outputs += 8; break;
                case 3:
                case 4: inputs += 4; outputs += 4; break;
                default: break;
                }
            }
        }
    } else {
        inputs = features.DIChannels;
        outputs = features.DOChannels;
        total = inputs + outputs;
    }
    // A failed close turns the result to false, but counts already read are still stored.
    if (const qint32 code = driver.DeviceClose(handle)) {
        ReportDriverText(QStringLiteral("disconnecting from the Advantech Card, and the error message was:"), code, silent);
        result = false;
    }
    return store(), result;
}

// Works in a fixed order, input selection and count, then output selection and count, and stops at
// the first failure. The total is summed only after both counts succeeded.
bool CountDAQNavi(HWCardInfo& card, bool silent) {
    qint32 total = 32, inputs = 16, outputs = 16;
    const auto store = [&] { SetCardLineCounts(card, total, inputs, 0, outputs); };
    if (card.Reference < 0) return store(), true;

    // Any nonzero result stops here, be it -1 from a failed call or a status code that came with
    // the port read.
    if (SelectDAQNaviDevice(card.Reference, 1, silent) != 0) {
        ShowUnavailable(QStringLiteral("input"), card.Reference, silent);
        return store(), false;
    }
    if (const qint32 error = GetDAQNaviInputCount(card.Reference, inputs)) {
        ReportError(QStringLiteral("connecting to the Advantech DAQNavi Card to read the number of inputs") %
                        kCannotBeFound, error, silent);
        return store(), false;
    }
    if (SelectDAQNaviDevice(card.Reference, 2, silent) != 0) {
        ShowUnavailable(QStringLiteral("output"), card.Reference, silent);
        return store(), false;
    }
    if (const qint32 error = GetDAQNaviOutputCount(card.Reference, outputs)) {
        ReportError(QStringLiteral("connecting to the Advantech DAQNavi Card to read the number of outputs") %
                        kCannotBeFound, error, silent);
        return store(), false;
    }
    total = inputs + outputs;
    return store(), true;
}

// Writes count only when the channel query succeeds, so the caller's preset survives a failure.
// Without a control it returns 0 and leaves count alone.
qint32 ChannelCount(IDAQNaviControl* control, qint32 device, qint32& count) {
    if (!control) return 0;
    // A selection error does not end the function: the count is still asked for, and the selection
    // error is returned unless the query brings an error of its own.
    qint32 last = control->SelectDevice(device);
    qint32 channels = 0;
    if (const qint32 error = control->ChannelCount(channels))
        last = error;
    else
        count = channels;
    // The control is shared through slot 0, so it is released here before the next query selects a
    // device on it.
    if (control->Initialised()) control->Release();
    return last;
}

struct DAQNaviText {
    quint32 code;
    const char* text;
};
// The codes are unsigned because the warnings and errors have their top bit set and would not fit
// a positive qint32.
constexpr DAQNaviText kDAQNaviTexts[] = {
    {0x00000000, "Success."},
    {0xA0000000, "Warning: Intr not available."},
    {0xA0000001, "Warning: Parameter out of range."},
    {0xA0000002, "Warning: Property value out of range."},
    {0xA0000003, "Warning: Property value not supported."},
    {0xA0000004, "Warning: Property value conflict."},
    {0xA0000005, "Warning: Vrg of group not the same."},
    {0xE0000000, "Handle not valid."},
    {0xE0000001, "Parameter out of range."},
    {0xE0000002, "Parameter not supported."},
    {0xE0000003, "Parameter format unexpected."},
    {0xE0000004, "Insufficient memory."},
    {0xE0000005, "Buffer is Null."},
    {0xE0000006, "Buffer is too small."},
    {0xE0000007, "Data length exceeds limit."},
    {0xE0000008, "Function not supported."},
    {0xE0000009, "Event not supported."},
    {0xE000000A, "Property not supported."},
    {0xE000000B, "Property is read-only."},
    {0xE000000C, "Property value conflict."},
    {0xE000000D, "Property value out of range."},
    {0xE000000E, "Property value not supported."},
    {0xE000000F, "Privilege not held."},
    {0xE0000010, "Privilege not available."},
    {0xE0000011, "Driver not found."},
    {0xE0000012, "Driver version mismatch."},
    {0xE0000013, "Driver count exceeds limit."},
    {0xE0000014, "Device is not open."},
    {0xE0000015, "Device does not exist."},
    {0xE0000016, "Device unrecognized."},
    {0xE0000017, "Config data lost."},
    {0xE0000018, "Function not initialised."},
    {0xE0000019, "Function busy."},
    {0xE000001A, "Intr not available."},
    {0xE000001B, "DMA not available."},
    {0xE000001C, "Device I/O timeout."},
    {0xE000001D, "Signature does not match."},
    {0xE000FFFF, "Undefined error."},
};

}  // namespace

void SetDrivers(IAdvantechDriver* advantechDriver, IDAQNaviDriver* daqNaviDriver, IJoystickDriver* joystickDriver) {
    advantech = advantechDriver;
    joystick = joystickDriver;
    // Cached controls came from the previous driver and must not outlive a change, so they are
    // destroyed first. Passing the same non-null driver again keeps them; passing null clears them
    // even if null was set before. Pointers fetched earlier are invalid after a reset.
    if (daqNavi != daqNaviDriver || !daqNaviDriver) {
        for (auto& control : daqInputs) control.reset();
        for (auto& control : daqOutputs) control.reset();
    }
    daqNavi = daqNaviDriver;
}

IAdvantechDriver& AdvantechDriver() { return advantech ? *advantech : DefaultAdvantechDriver(); }
IJoystickDriver& JoystickDriver() { return joystick ? *joystick : DefaultJoystickDriver(); }
IDAQNaviControl* DAQInput(int instance) { return Control(daqInputs, instance, false); }
IDAQNaviControl* DAQOutput(int instance) { return Control(daqOutputs, instance, true); }

// Stores the counts in the card and returns false if the card could not be read properly. An
// unknown type also returns false, with the counts left untouched.
bool GetNumberHardwareLines(HWCardInfo& card, bool Silent) {
    Trace trace(QStringLiteral("GetNumberHardwareLines"));
    switch (card.Type) {
    case HWCardDisabled:
        DebugLog(QStringLiteral("Hardware Card Type : Disabled"));
        SetCardLineCounts(card, 0, 0, 0, 0);
        return true;
    case HWCardSerial:
        DebugLog(QStringLiteral("Hardware Card Type : Serial"));
        // The total is a separate argument and not always the sum: here it is 8, with 8 inputs and
        // 8 outputs.
        SetCardLineCounts(card, 8, 8, 0, 8);
        return true;
    case HWCardAdvantech:
        DebugLog(QStringLiteral("Hardware Card Type : Advantech"));
        return CountAdvantech(card, Silent);
    case HWCardJoystick: {
        DebugLog(QStringLiteral("Hardware Card Type : Joystick"));
        JoystickCaps caps;
        if (JoystickDriver().GetDevCaps(card.Reference, caps)) {
            // A hat adds four lines, counted apart from the buttons: 10 buttons with a hat give a
            // total of 14, made of 10 inputs and 4 hat lines, and no outputs.
            const qint32 pov = caps.HasPOV ? 4 : 0;
            SetCardLineCounts(card, caps.Buttons + pov, caps.Buttons, pov, 0);
        } else {
            // A joystick that does not answer gets four button lines, and the call still reports
            // success.
            SetCardLineCounts(card, 4, 4, 0, 0);
        }
        return true;
    }
    case HWCardDAQNavi:
        return CountDAQNavi(card, Silent);
    default:
        return false;
    }
}

QString GetAdvantechErrorText(qint32 code) {
    // Order matters: the text is limited to 80 characters, cut at the first NUL, and only then
    // trimmed, so blanks before the NUL go too. The note for 4122 is added last and does not count
    // towards the limit.
    QString text = AdvantechDriver().GetErrorMessage(code).left(80);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0) text.truncate(nul);
    text = text.trimmed();
    if (code == 4122) text += QStringLiteral(" (this usually means the Advantech card cannot be found)");
    return text;
}

// A code not in the table gives an empty string, so the caller has to supply wording of its own
// for it.
QString DAQNaviErrorText(quint32 code) {
    for (const DAQNaviText& entry : kDAQNaviTexts)
        if (entry.code == code) return QString::fromLatin1(entry.text);
    return QString();
}

// Asks the input control first and turns to the output control only if no name came back, so a
// device that can be selected just for output is still named. An empty result means neither gave a
// name.
QString GetDAQNaviDeviceName(qint32 device) {
    const auto ask = [device](IDAQNaviControl* control) -> QString {
        if (!control || control->SelectDevice(device) != 0) return QString();
        qint32 selected = -1;
        QString description;
        const qint32 error = control->SelectedDevice(selected, description);
        // Released before the answer is judged, so a failed query does not leave the device held.
        control->Release();
        return error == 0 && selected >= 0 ? description : QString();
    };
    const QString name = ask(DAQInput(0));
    return !name.isEmpty() ? name : ask(DAQOutput(0));
}

// Mode 1 tests the input side by selecting the device and reading port 0, mode 2 selects for
// output without touching a port, and another mode does nothing and returns 0. A failed driver
// call is reported and gives -1.
qint32 SelectDAQNaviDevice(qint32 device, qint32 mode, bool Silent) {
    if (mode == 1) {
        IDAQNaviControl* control = DAQInput(0);
        if (const qint32 error = control->SelectDevice(device)) {
            ReportError(QStringLiteral("setting the Advantech DAQ Selected Device to read the input status"), error, Silent);
            return -1;
        }
        quint8 value = 0;
        quint32 code = 0;
        if (const qint32 error = control->ReadPort(0, value, code)) {
            ReportError(QStringLiteral("reading the Advantech DAQ Input Status"), error, Silent);
            control->Release();
            return -1;
        }
        control->Release();
        // The status keeps its bits but turns signed: 0xE0000015 becomes -536870891. Compare the
        // result with 0 rather than looking for -1 alone.
        return qint32(code);
    }
    if (mode == 2) {
        IDAQNaviControl* control = DAQOutput(0);
        if (const qint32 error = control->SelectDevice(device)) {
            ReportError(QStringLiteral("setting the Advantech DAQ Selected Device to read the output status"), error, Silent);
            return -1;
        }
        // Selecting was the whole test, so the device is let go at once and no output is changed.
        control->Release();
    }
    return 0;
}

qint32 GetDAQNaviInputCount(qint32 device, qint32& count) { return ChannelCount(DAQInput(0), device, count); }
qint32 GetDAQNaviOutputCount(qint32 device, qint32& count) { return ChannelCount(DAQOutput(0), device, count); }

quint32 ReadDAQNaviPort(qint16 card, qint32 port, quint8& value) {
    // Card numbers below 1 are refused because slot 0 belongs to the device queries.
    IDAQNaviControl* control = card >= 1 ? DAQInput(card) : nullptr;
    quint32 code = 0;
    // Two levels of failure: when the call itself fails the undefined error is returned, otherwise
    // the status code the call filled in, which can still be a warning or an error.
    if (!control || control->ReadPort(port, value, code) != 0) return DAQNaviUndefinedError;
    return code;
}

quint32 WriteDAQNaviPort(qint16 card, qint32 port, quint8 value) {
    IDAQNaviControl* control = card >= 1 ? DAQOutput(card) : nullptr;
    quint32 code = 0;
    // Unlike reading, writing also requires an initialised control. The tests run left to right,
    // so a missing control is never dereferenced and WritePort is called last.
    if (!control || !control->Initialised() || control->WritePort(port, value, code) != 0)
        return DAQNaviUndefinedError;
    return code;
}

}  // namespace Hardware3_FN
