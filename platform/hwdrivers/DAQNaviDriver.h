#pragma once
#include <QString>
#include <QtGlobal>
#include <memory>

// One digital input or output control of the DAQ card kind: a device is selected on it,
// used, and released. Every call answers the number of the error it raised, 0 for none.
class IDAQNaviControl {
public:
    virtual ~IDAQNaviControl() = default;
    virtual qint32 SelectDevice(qint32 device) = 0;
    // The selected device's number (below 0 when none) and description.
    virtual qint32 SelectedDevice(qint32& device, QString& description) = 0;
    virtual void Release() = 0;
    virtual bool Initialised() const = 0;
    // Port reads (input control) and writes (output control) also give the card's own code.
    virtual qint32 ReadPort(qint32 port, quint8& value, quint32& code) = 0;
    virtual qint32 WritePort(qint32 port, quint8 value, quint32& code) = 0;
    // The number of digital channels of the selected device.
    virtual qint32 ChannelCount(qint32& count) = 0;
};

class IDAQNaviDriver {
public:
    virtual ~IDAQNaviDriver() = default;
    virtual std::unique_ptr<IDAQNaviControl> CreateControl(bool output) = 0;
};

// The controls on comedi: device n is /dev/comedi<n>, its input and output channels as the
// legacy driver counts them.
class ComediDAQNaviDriver : public IDAQNaviDriver {
public:
    std::unique_ptr<IDAQNaviControl> CreateControl(bool output) override;
};

// The drivers the program uses unless told otherwise.
IDAQNaviDriver& DefaultDAQNaviDriver();
