/*
 * Turns the channels of one comedi device into two flat lists, Inputs and Outputs, and moves bytes
 * to and from them eight lines at a time. Open must succeed first: it stores the device and fills
 * the lists, which the port methods index by port * 8 + bit. The object owns the device and closes
 * it when destroyed. Open appends to the lists, and its callers here give it a fresh object each
 * time.
 */
#include "platform/hwdrivers/ComediLines.h"

#include <comedilib.h>

#include <cerrno>

#include "platform/hwdrivers/AdvantechDriver.h"

namespace {
comedi_t* Dev(void* device) { return static_cast<comedi_t*>(device); }
// Falls back to EIO when comedi has no code set, because returning 0 would report the failure as
// success.
qint32 LastError() {
    const int code = comedi_errno();
    return code != 0 ? code : EIO;
}
}  // namespace

ComediLines::~ComediLines() {
    if (device_) comedi_close(Dev(device_));
}

qint32 ComediLines::Open(qint32 device) {
    if (device < 0 || device > 255) return IAdvantechDriver::DeviceNotFound;
    const QByteArray path = QByteArrayLiteral("/dev/comedi") + QByteArray::number(device);
    comedi_t* opened = comedi_open(path.constData());
    if (!opened) {
        // errno is saved at once, before another call can change it. The three codes for an absent
        // device become DeviceNotFound; other failures keep comedi's code.
        const int code = errno;
        return code == ENOENT || code == ENODEV || code == ENXIO ? IAdvantechDriver::DeviceNotFound
                                                                   : LastError();
    }
    device_ = opened;
    // This is a setting of the whole library, not of this device.
    comedi_set_global_oor_behavior(COMEDI_OOR_NUMBER);
    const int subdevices = comedi_get_n_subdevices(opened);
    std::vector<Channel> dioIn;
    std::vector<Channel> dioOut;
    for (int s = 0; s < subdevices; ++s) {
        const int type = comedi_get_subdevice_type(opened, unsigned(s));
        // A negative channel count, comedi's sign of an error, makes the loop below run zero
        // times.
        const int channels = std::min(comedi_get_n_channels(opened, unsigned(s)), MaxChannels);
        for (int c = 0; c < channels; ++c) {
            const Channel line{unsigned(s), unsigned(c)};
            if (type == COMEDI_SUBD_DI && Inputs.size() < MaxChannels) Inputs.push_back(line);
            if (type == COMEDI_SUBD_DO && Outputs.size() < MaxChannels) Outputs.push_back(line);
            if (type == COMEDI_SUBD_DIO) {
                // Starts as input, so a channel counts as an input if the query leaves the
                // variable alone.
                unsigned direction = COMEDI_INPUT;
                comedi_dio_get_config(opened, unsigned(s), unsigned(c), &direction);
                DioDirections.push_back(direction == COMEDI_INPUT);
                (direction == COMEDI_INPUT ? dioIn : dioOut).push_back(line);
            }
        }
    }
    for (const Channel& line : dioIn)
        if (Inputs.size() < MaxChannels) Inputs.push_back(line);
    for (const Channel& line : dioOut)
        if (Outputs.size() < MaxChannels) Outputs.push_back(line);
    return 0;
}

QString ComediLines::BoardName() const {
    const char* name = device_ ? comedi_get_board_name(Dev(device_)) : nullptr;
    return name ? QString::fromLocal8Bit(name) : QString();
}

qint32 ComediLines::ReadPort(const std::vector<Channel>& lines, int port, quint8& value) const {
    if (!device_ || port < 0) return EINVAL;
    quint8 byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const size_t index = size_t(port) * 8 + size_t(bit);
        if (index >= lines.size()) break;
        unsigned level = 0;
        if (comedi_dio_read(Dev(device_), lines[index].subdevice, lines[index].channel, &level) < 0)
            return LastError();
        if (level) byte |= quint8(1u << bit);
    }
    value = byte;
    return 0;
}

qint32 ComediLines::ReadInputs(int port, quint8& value) const { return ReadPort(Inputs, port, value); }
qint32 ComediLines::ReadOutputs(int port, quint8& value) const { return ReadPort(Outputs, port, value); }

qint32 ComediLines::WriteOutputs(int port, quint8 mask, quint8 state) const {
    if (!device_ || port < 0) return EINVAL;
    for (int bit = 0; bit < 8; ++bit) {
        const size_t index = size_t(port) * 8 + size_t(bit);
        if (index >= Outputs.size()) break;
        if (!(mask & (1u << bit))) continue;
        // Lines are written one by one from bit 0, so after an error the earlier ones already have
        // their new level.
        if (comedi_dio_write(Dev(device_), Outputs[index].subdevice, Outputs[index].channel,
                             (state >> bit) & 1u) < 0)
            return LastError();
    }
    return 0;
}
