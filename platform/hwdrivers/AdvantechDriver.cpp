/*
 * Serves the legacy card calls from comedi devices. DeviceOpen puts an opened ComediLines into a
 * table and hands out its position plus one as the handle; the calls that take a handle turn it
 * back through Open and answer EBADF when it names no open card. Port reads and writes then pass
 * to that object, whose error codes are returned unchanged.
 */
#include "platform/hwdrivers/AdvantechDriver.h"

#include <comedilib.h>

#include <cerrno>

#include "platform/hwdrivers/ComediLines.h"

// Constructor and destructor are defined here because the header only declares ComediLines, and
// destroying the unique_ptr elements needs its full definition.
ComediAdvantechDriver::ComediAdvantechDriver() = default;
ComediAdvantechDriver::~ComediAdvantechDriver() = default;

// Gives null for 0, for negative or too large handles, and for a slot whose card was closed.
ComediLines* ComediAdvantechDriver::Open(qint32 handle) {
    if (handle < 1 || size_t(handle) > open_.size()) return nullptr;
    return open_[size_t(handle) - 1].get();
}

qint32 ComediAdvantechDriver::DeviceOpen(qint32 device, qint32& handle) {
    auto lines = std::make_unique<ComediLines>();
    // The device is opened before a slot is chosen, so a failure leaves both the table and the
    // caller's handle as they were.
    if (const qint32 code = lines->Open(device)) return code;
    // Reuse a closed slot, so that handles stay small however often cards are reopened.
    for (size_t i = 0; i < open_.size(); ++i) {
        if (!open_[i]) {
            open_[i] = std::move(lines);
            handle = qint32(i + 1);
            return 0;
        }
    }
    open_.push_back(std::move(lines));
    handle = qint32(open_.size());
    return 0;
}

qint32 ComediAdvantechDriver::DeviceGetFeatures(qint32 handle, AdvantechFeatures& features) {
    const ComediLines* lines = Open(handle);
    if (!lines) return EBADF;
    features = AdvantechFeatures();
    features.DIChannels = qint32(lines->Inputs.size());
    features.DOChannels = qint32(lines->Outputs.size());
    return 0;
}

// Looks only at the channels of digital I/O subdevices, eight to a port, and builds a bit mask of
// the inputs among them.
qint32 ComediAdvantechDriver::DioGetConfig(qint32 handle, std::array<qint16, 10>& ports) {
    const ComediLines* lines = Open(handle);
    if (!lines) return EBADF;
    const std::vector<bool>& in = lines->DioDirections;
    for (size_t port = 0; port < ports.size(); ++port) {
        unsigned inputs = 0;
        unsigned count = 0;
        for (size_t bit = 0; bit < 8 && port * 8 + bit < in.size(); ++bit, ++count)
            if (in[port * 8 + bit]) inputs |= 1u << bit;
        // Covers the lines that exist: 8 give 0xFF, and a last port of 4 gives 0x0F. Comparing
        // with it first makes four inputs out of four a plain input port (0) and not a split one
        // (3). No lines also give 0, and other mixtures give 2.
        const unsigned all = (1u << count) - 1;
        ports[port] = count == 0 || inputs == all ? 0 : inputs == 0 ? 1 : inputs == 0x0F ? 3 : inputs == 0xF0 ? 4 : 2;
    }
    return 0;
}

qint32 ComediAdvantechDriver::DeviceClose(qint32& handle) {
    if (!Open(handle)) return EBADF;
    // The slot is emptied but not erased, since erasing would shift the later cards and change
    // their handles.
    open_[size_t(handle) - 1].reset();
    handle = 0;
    return 0;
}

QString ComediAdvantechDriver::GetErrorMessage(qint32 code) {
    // Handled first because this code is the driver's own and not one of comedi's.
    if (code == DeviceNotFound) return QStringLiteral("Device not found");
    const char* text = comedi_strerror(code);
    return QString::fromLocal8Bit(text ? text : "").left(80);
}

qint32 ComediAdvantechDriver::ReadByte(qint32 handle, qint16 port, bool outputs, quint16& value) {
    const ComediLines* lines = Open(handle);
    if (!lines) return EBADF;
    quint8 byte = 0;
    if (const qint32 code = outputs ? lines->ReadOutputs(port, byte) : lines->ReadInputs(port, byte)) return code;
    // Set only after a successful read; on an error the caller's value is unchanged.
    value = byte;
    return 0;
}

qint32 ComediAdvantechDriver::DioReadPortByte(qint32 handle, qint16 port, quint16& value) {
    return ReadByte(handle, port, false, value);
}

qint32 ComediAdvantechDriver::DioWritePortByte(qint32 handle, qint16 port, quint16 mask, quint16 state) {
    const ComediLines* lines = Open(handle);
    // Only the low eight bits of mask and state count: a mask of 0x0105 acts as 0x05.
    return lines ? lines->WriteOutputs(port, quint8(mask), quint8(state)) : EBADF;
}

qint32 ComediAdvantechDriver::DioGetCurrentDOByte(qint32 handle, qint16 port, quint16& value) {
    return ReadByte(handle, port, true, value);
}

IAdvantechDriver& DefaultAdvantechDriver() {
    // Created on the first call and shared by all callers, so they also share one set of handles.
    static ComediAdvantechDriver driver;
    return driver;
}
