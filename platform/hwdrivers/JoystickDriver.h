#pragma once
#include <QString>
#include <QtGlobal>
#include <memory>

// The point-of-view hat in hundredths of a degree: forward 0, right 9000, back 18000, left
// 27000 (diagonals between); JoystickPOVCentred when released.
inline constexpr qint32 JoystickPOVCentred = 65535;

struct JoystickCaps {
    qint32 Buttons = 0;   // at most 32
    bool HasPOV = false;  // a four-direction hat
};

struct JoystickPosition {
    quint32 Buttons = 0;  // bit i: button i+1 held
    qint32 POV = JoystickPOVCentred;
};

// Joysticks by number from 0.
class IJoystickDriver {
public:
    virtual ~IJoystickDriver() = default;
    // False when there is no such joystick.
    virtual bool GetDevCaps(qint32 number, JoystickCaps& caps) = 0;
    // False when the joystick cannot be read (unplugged); the position is then left alone.
    virtual bool GetPosEx(qint32 number, JoystickPosition& position) = 0;
    // How many joysticks can be asked for.
    virtual qint32 NumDevs() = 0;
};

// Joysticks and game pads of the Linux input layer (/dev/input/event*, through libevdev),
// numbered in the order of their event device numbers. A device stays open between reads and
// is looked for again once it has gone.
class EvdevJoystickDriver : public IJoystickDriver {
public:
    static constexpr qint32 MaxJoysticks = 16;
    EvdevJoystickDriver();
    ~EvdevJoystickDriver() override;
    bool GetDevCaps(qint32 number, JoystickCaps& caps) override;
    bool GetPosEx(qint32 number, JoystickPosition& position) override;
    qint32 NumDevs() override { return MaxJoysticks; }

private:
    struct Device;
    Device* Find(qint32 number);
    std::unique_ptr<Device> devices_[MaxJoysticks];
};

IJoystickDriver& DefaultJoystickDriver();
