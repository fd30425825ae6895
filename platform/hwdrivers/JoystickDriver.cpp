/*
 * Finds joysticks among the Linux input devices and reads their buttons and hat through libevdev.
 * Both queries go through Find, which opens a device on first use and keeps it in the slot of its
 * number. GetPosEx drains the queued events into libevdev's state and then builds the position
 * from that state. A read error empties the slot, so the next call scans again. The slots have no
 * lock, so calls on one driver must not overlap.
 */
#include "platform/hwdrivers/JoystickDriver.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <vector>

namespace {

// Button codes in the order a joystick's buttons are numbered.
std::vector<unsigned> ButtonCodes(libevdev* dev) {
    std::vector<unsigned> codes;
    // The limit of 32 matches the 32-bit button mask: GetPosEx shifts 1u by the index, which would
    // be undefined from 32 on.
    const auto collect = [&](unsigned first, unsigned last) {
        for (unsigned code = first; code <= last && codes.size() < 32; ++code)
            if (libevdev_has_event_code(dev, EV_KEY, code)) codes.push_back(code);
    };
    // The first range spans both joystick and game pad codes. The extra buttons come second, so
    // they take higher numbers and are the first to fall to the limit.
    collect(BTN_JOYSTICK, BTN_THUMBR);
    collect(BTN_TRIGGER_HAPPY, BTN_TRIGGER_HAPPY40);
    return codes;
}

// A hat alone is enough, so a device without buttons still gets a number.
bool IsJoystick(libevdev* dev) {
    return !ButtonCodes(dev).empty() || libevdev_has_event_code(dev, EV_ABS, ABS_HAT0X);
}

// The event devices in the order of their numbers.
QStringList EventDevices() {
    // Device nodes are not regular files, and QDir leaves them out unless QDir::System is given.
    QStringList names = QDir(QStringLiteral("/dev/input")).entryList({QStringLiteral("event*")}, QDir::System);
    // Sorts by the number after "event", since by text event10 would come before event2.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    return names;
}

}  // namespace

struct EvdevJoystickDriver::Device {
    int fd = -1;
    libevdev* dev = nullptr;
    std::vector<unsigned> buttons;
    // libevdev_free does not close the descriptor, so it is closed here, after the libevdev object
    // that reads from it.
    ~Device() {
        if (dev) libevdev_free(dev);
        if (fd >= 0) ::close(fd);
    }
};

// Constructor and destructor are defined here because the unique_ptr members need Device to be
// complete.
EvdevJoystickDriver::EvdevJoystickDriver() = default;
EvdevJoystickDriver::~EvdevJoystickDriver() = default;

// Returns the held device, or scans for one. The pointer belongs to the slot and is dead once the
// slot is reset.
EvdevJoystickDriver::Device* EvdevJoystickDriver::Find(qint32 number) {
    if (number < 0 || number >= MaxJoysticks) return nullptr;
    if (devices_[number]) return devices_[number].get();
    qint32 seen = 0;
    for (const QString& name : EventDevices()) {
        auto device = std::make_unique<Device>();
        const QByteArray path = QByteArrayLiteral("/dev/input/") + name.toLocal8Bit();
        // Without O_NONBLOCK, reading an empty queue would wait instead of returning -EAGAIN,
        // which ends the loop in GetPosEx.
        device->fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Devices that cannot be opened or read take no number; leaving the round destroys the
        // Device and closes its descriptor.
        if (device->fd < 0 || libevdev_new_from_fd(device->fd, &device->dev) < 0) continue;
        if (!IsJoystick(device->dev)) continue;
        // Counts joysticks, not event devices: for number 1, the first joystick compares 0 and is
        // skipped, the second compares 1 and is kept.
        if (seen++ != number) continue;
        device->buttons = ButtonCodes(device->dev);
        devices_[number] = std::move(device);
        return devices_[number].get();
    }
    return nullptr;
}

bool EvdevJoystickDriver::GetDevCaps(qint32 number, JoystickCaps& caps) {
    Device* device = Find(number);
    if (!device) return false;
    caps.Buttons = qint32(device->buttons.size());
    caps.HasPOV = libevdev_has_event_code(device->dev, EV_ABS, ABS_HAT0X) &&
                  libevdev_has_event_code(device->dev, EV_ABS, ABS_HAT0Y);
    return true;
}

bool EvdevJoystickDriver::GetPosEx(qint32 number, JoystickPosition& position) {
    Device* device = Find(number);
    if (!device) return false;
    // Bring libevdev's copy of the device state up to date without waiting.
    input_event event;
    int flags = LIBEVDEV_READ_FLAG_NORMAL;
    // The bound keeps a device that never stops sending from holding the caller; events left over
    // are read by the next call.
    for (int rounds = 0; rounds < 4096; ++rounds) {
        const int rc = libevdev_next_event(device->dev, flags, &event);
        // This status means events were lost. Reading on with the sync flag yields the differences
        // from the real state until -EAGAIN, after which normal reading resumes.
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            flags = LIBEVDEV_READ_FLAG_SYNC;
        } else if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
        } else if (rc == -EAGAIN) {
            if (flags == LIBEVDEV_READ_FLAG_NORMAL) break;
            flags = LIBEVDEV_READ_FLAG_NORMAL;
        } else {
            // The reset frees what device points to, so nothing may use it afterwards. The
            // position has not been written yet.
            devices_[number].reset();  // unplugged: look for it again next time
            return false;
        }
    }
    quint32 buttons = 0;
    for (size_t i = 0; i < device->buttons.size(); ++i)
        if (libevdev_get_event_value(device->dev, EV_KEY, device->buttons[i])) buttons |= 1u << i;
    const int x = libevdev_get_event_value(device->dev, EV_ABS, ABS_HAT0X);
    const int y = libevdev_get_event_value(device->dev, EV_ABS, ABS_HAT0Y);
    // Rows are x (left, centre, right), columns are y (up, centre, down). Right, x 1 and y 0,
    // reads [2][1], which is 9000.
    static const qint32 kAngles[3][3] = {{31500, 27000, 22500}, {0, JoystickPOVCentred, 18000}, {4500, 9000, 13500}};
    position.Buttons = buttons;
    // Clamping keeps the indexes within the table even if a hat reports values beyond -1 to 1.
    position.POV = kAngles[std::clamp(x, -1, 1) + 1][std::clamp(y, -1, 1) + 1];
    return true;
}

IJoystickDriver& DefaultJoystickDriver() {
    static EvdevJoystickDriver driver;
    return driver;
}
