/*
 * Answers driver calls from public fields that a test fills in, so that code written against the
 * three driver interfaces runs with no hardware present. The card and DAQ fakes append a text to
 * Calls for the calls they log, in order of arrival, which lets a test compare a whole sequence at
 * once. Card port reads are counted instead, and the joystick fake keeps no record. A control made
 * by the DAQ fake works on its maker's device map and call list, so input and output controls
 * write into one shared sequence.
 */
#pragma once
#include <QMap>
#include <QStringList>

#include "platform/hwdrivers/AdvantechDriver.h"
#include "platform/hwdrivers/DAQNaviDriver.h"
#include "hardware/Hardware3_FN.h"
#include "platform/hwdrivers/JoystickDriver.h"

// Stand-ins for the card drivers, each noting what it was asked.

struct FakeAdvantech : IAdvantechDriver {
    // The four codes below choose the outcome of the matching call. Zero means success, and
    // another value is returned as it is, with the caller's output argument left untouched.
    QStringList Calls;
    qint32 OpenCode = 0, FeaturesCode = 0, ConfigCode = 0, CloseCode = 0;
    AdvantechFeatures Features;
    std::array<qint16, 10> Ports{};
    QMap<qint32, QString> Messages;

    qint32 DeviceOpen(qint32 device, qint32& handle) override {
        Calls << QStringLiteral("Open %1").arg(device);
        // A fixed handle lets a test recognise it later: closing with it logs "Close 7". A failed
        // open leaves the caller's own value in place.
        if (OpenCode == 0) handle = 7;
        return OpenCode;
    }
    qint32 DeviceGetFeatures(qint32, AdvantechFeatures& features) override {
        Calls << "Features";
        if (FeaturesCode == 0) features = Features;
        return FeaturesCode;
    }
    qint32 DioGetConfig(qint32, std::array<qint16, 10>& ports) override {
        Calls << "Config";
        if (ConfigCode == 0) ports = Ports;
        return ConfigCode;
    }
    qint32 DeviceClose(qint32& handle) override {
        Calls << QStringLiteral("Close %1").arg(handle);
        return CloseCode;
    }
    QString GetErrorMessage(qint32 code) override { return Messages.value(code); }
    // The card's ports: input levels, output levels, and the codes reads and writes fail with.
    std::array<quint16, 16> InputBytes{};
    std::array<quint16, 16> OutputBytes{};
    qint32 ReadCode = 0, WriteCode = 0;
    int Reads = 0;
    qint32 DioReadPortByte(qint32, qint16 port, quint16& value) override {
        // Reads are counted, not added to Calls, so repeated polling does not swell the call list.
        // Failed reads count too.
        ++Reads;
        // The array has 16 ports, 0 to 15. Any other number, including a negative one after the
        // cast, makes at() throw std::out_of_range.
        if (ReadCode == 0) value = InputBytes.at(size_t(port));
        return ReadCode;
    }
    qint32 DioWritePortByte(qint32, qint16 port, quint16 mask, quint16 state) override {
        Calls << QStringLiteral("Write %1,%2,%3").arg(port).arg(mask).arg(state);
        // The state replaces the whole stored byte, and the mask shows up in Calls alone. A failed
        // write is still logged but leaves the byte as it was.
        if (WriteCode == 0) OutputBytes.at(size_t(port)) = state;
        return WriteCode;
    }
    qint32 DioGetCurrentDOByte(qint32, qint16 port, quint16& value) override {
        value = OutputBytes.at(size_t(port));
        return 0;
    }
};

struct FakeJoystick : IJoystickDriver {
    QMap<qint32, JoystickCaps> Sticks;
    // A number absent from Sticks gives false and leaves caps alone, although NumDevs reports 16
    // whatever the map holds.
    bool GetDevCaps(qint32 number, JoystickCaps& caps) override {
        if (!Sticks.contains(number)) return false;
        caps = Sticks[number];
        return true;
    }
    bool GetPosEx(qint32, JoystickPosition&) override { return false; }
    qint32 NumDevs() override { return 16; }
};

// DAQ devices by number, each known to the input control, the output control or both.
struct FakeDAQNavi : IDAQNaviDriver {
    // A count of 0 is different from -1: the device can then be selected but reports no channels.
    struct Device {
        QString Description;
        qint32 Inputs = -1;   // -1: the input control cannot select it
        qint32 Outputs = -1;  // -1: the output control cannot select it
        quint32 TestReadCode = 0;  // every read's code
        quint8 InputByte = 0;
        quint32 WriteCode = 0;
    };
    QMap<qint32, Device> Devices;
    QStringList Calls;
    static constexpr qint32 CannotSelect = 91;
    static constexpr qint32 NoFeatures = 438;

    // Holds a reference to its maker, so the FakeDAQNavi must outlive every control it hands out.
    struct Control : IDAQNaviControl {
        FakeDAQNavi& owner;
        bool output;
        qint32 selected = -1;
        explicit Control(FakeDAQNavi& o, bool out) : owner(o), output(out) {}
        QString Name() const { return output ? "Out" : "In"; }
        // Looks the device up again on each use, so a change to Devices shows at once in a control
        // that has already selected it. The contains() test matters because operator[] on the map
        // would insert a missing device.
        const Device* Selected() const {
            return owner.Devices.contains(selected) ? &owner.Devices[selected] : nullptr;
        }
        qint32 SelectDevice(qint32 device) override {
            owner.Calls << Name() + QStringLiteral(" select %1").arg(device);
            const Device* d = owner.Devices.contains(device) ? &owner.Devices[device] : nullptr;
            // A refused selection is logged but keeps the previous one, since selected changes
            // only after this test.
            if (!d || (output ? d->Outputs : d->Inputs) < 0) return CannotSelect;
            selected = device;
            return 0;
        }
        qint32 SelectedDevice(qint32& device, QString& description) override {
            device = selected;
            description = Selected() ? Selected()->Description : QString();
            return 0;
        }
        void Release() override {
            owner.Calls << Name() + " release";
            selected = -1;
        }
        bool Initialised() const override { return selected >= 0; }
        // The return value is 0 even with no device selected; the outcome of the read travels in
        // code.
        qint32 ReadPort(qint32 port, quint8& value, quint32& code) override {
            owner.Calls << Name() + QStringLiteral(" read %1").arg(port);
            value = Selected() ? Selected()->InputByte : 0;
            code = Selected() ? Selected()->TestReadCode : 0xE0000014;
            return 0;
        }
        qint32 WritePort(qint32 port, quint8 value, quint32& code) override {
            // The written value is kept in this text and nowhere else, so a later ReadPort still
            // gives InputByte.
            owner.Calls << Name() + QStringLiteral(" write %1,%2").arg(port).arg(value);
            code = Selected() ? Selected()->WriteCode : 0xE0000014;
            return 0;
        }
        qint32 ChannelCount(qint32& count) override {
            // Without a selection the count is not written, so the caller must look at the
            // returned code first.
            if (!Selected()) return NoFeatures;
            count = output ? Selected()->Outputs : Selected()->Inputs;
            return 0;
        }
    };
    std::unique_ptr<IDAQNaviControl> CreateControl(bool output) override {
        return std::make_unique<Control>(*this, output);
    }
};
