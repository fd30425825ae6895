#pragma once
#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

struct AdvantechFeatures {
    qint32 BoardId = 0;
    qint32 DIChannels = 0;
    qint32 DOChannels = 0;
    qint32 BoardKind = 0;
};

// The legacy digital I/O card driver: every call answers 0 or an error code. Ports are eight
// lines each, counted from 0.
class IAdvantechDriver {
public:
    // The code of a device that cannot be found.
    static constexpr qint32 DeviceNotFound = 4122;

    virtual ~IAdvantechDriver() = default;
    virtual qint32 DeviceOpen(qint32 device, qint32& handle) = 0;
    virtual qint32 DeviceGetFeatures(qint32 handle, AdvantechFeatures& features) = 0;
    // The configuration of ports 0 to 9: 0 input, 1 output, 3 or 4 four inputs and four outputs.
    virtual qint32 DioGetConfig(qint32 handle, std::array<qint16, 10>& ports) = 0;
    virtual qint32 DeviceClose(qint32& handle) = 0;
    // The driver's text of a code, at most 80 characters; may hold a NUL and what follows.
    virtual QString GetErrorMessage(qint32 code) = 0;
    virtual qint32 DioReadPortByte(qint32 handle, qint16 port, quint16& value) = 0;
    virtual qint32 DioWritePortByte(qint32 handle, qint16 port, quint16 mask, quint16 state) = 0;
    virtual qint32 DioGetCurrentDOByte(qint32 handle, qint16 port, quint16& value) = 0;
};

struct ComediLines;

// Digital I/O cards through comedi: device n is /dev/comedi<n>; the inputs are the channels
// of its digital input subdevices then the input channels of its digital I/O subdevices, the
// outputs likewise. Error codes are comedi's (errno values), DeviceNotFound for a missing
// device.
class ComediAdvantechDriver : public IAdvantechDriver {
public:
    ComediAdvantechDriver();
    ~ComediAdvantechDriver() override;
    qint32 DeviceOpen(qint32 device, qint32& handle) override;
    qint32 DeviceGetFeatures(qint32 handle, AdvantechFeatures& features) override;
    qint32 DioGetConfig(qint32 handle, std::array<qint16, 10>& ports) override;
    qint32 DeviceClose(qint32& handle) override;
    QString GetErrorMessage(qint32 code) override;
    qint32 DioReadPortByte(qint32 handle, qint16 port, quint16& value) override;
    qint32 DioWritePortByte(qint32 handle, qint16 port, quint16 mask, quint16 state) override;
    qint32 DioGetCurrentDOByte(qint32 handle, qint16 port, quint16& value) override;

private:
    ComediLines* Open(qint32 handle);
    qint32 ReadByte(qint32 handle, qint16 port, bool outputs, quint16& value);
    std::vector<std::unique_ptr<ComediLines>> open_;  // handle n is element n-1
};

IAdvantechDriver& DefaultAdvantechDriver();
