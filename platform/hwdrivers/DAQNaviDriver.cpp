/*
 * Offers comedi devices as separate input and output controls. A control's direction is fixed when
 * it is created; SelectDevice then gives it a ComediLines of its own, which the port calls use
 * until Release or the next selection. Port calls report on two levels: the return value is for
 * misuse of the control, while a device failure returns 0 and sets code.
 */
#include "platform/hwdrivers/DAQNaviDriver.h"

#include <cerrno>

#include "platform/hwdrivers/ComediLines.h"

namespace {

// The card's codes the controls give.
constexpr quint32 kDeviceNotOpen = 0xE0000014;
// Given for any failed port access; the code from ComediLines is not passed on.
constexpr quint32 kIOTimeout = 0xE000001C;

class ComediControl : public IDAQNaviControl {
public:
    explicit ComediControl(bool output) : output_(output) {}

    qint32 SelectDevice(qint32 device) override {
        // The old device goes first, so a failed selection leaves the control with none.
        Release();
        auto lines = std::make_unique<ComediLines>();
        if (const qint32 code = lines->Open(device)) return code;
        // A device without channels in this direction is refused, and is closed again as lines
        // goes out of scope.
        if ((output_ ? lines->Outputs : lines->Inputs).empty()) return ENODEV;
        lines_ = std::move(lines);
        device_ = device;
        return 0;
    }
    qint32 SelectedDevice(qint32& device, QString& description) override {
        device = lines_ ? device_ : -1;
        // For device 2 this is the board name followed by ",BID#2".
        description = lines_ ? QStringLiteral("%1,BID#%2").arg(lines_->BoardName()).arg(device_) : QString();
        return 0;
    }
    void Release() override {
        lines_.reset();
        device_ = -1;
    }
    bool Initialised() const override { return lines_ != nullptr; }
    qint32 ReadPort(qint32 port, quint8& value, quint32& code) override {
        // On the wrong kind of control, code is not touched, so callers must look at the return
        // value first.
        if (output_) return EINVAL;
        code = !lines_ ? kDeviceNotOpen : lines_->ReadInputs(port, value) ? kIOTimeout : 0;
        return 0;
    }
    qint32 WritePort(qint32 port, quint8 value, quint32& code) override {
        if (!output_) return EINVAL;
        // The full mask makes a write set all eight lines of the port, unlike the legacy driver's
        // masked write.
        code = !lines_ ? kDeviceNotOpen : lines_->WriteOutputs(port, 0xFF, value) ? kIOTimeout : 0;
        return 0;
    }
    qint32 ChannelCount(qint32& count) override {
        if (!lines_) return ENODEV;
        count = qint32((output_ ? lines_->Outputs : lines_->Inputs).size());
        return 0;
    }

private:
    bool output_;
    qint32 device_ = -1;
    std::unique_ptr<ComediLines> lines_;
};

}  // namespace

std::unique_ptr<IDAQNaviControl> ComediDAQNaviDriver::CreateControl(bool output) {
    return std::make_unique<ComediControl>(output);
}

IDAQNaviDriver& DefaultDAQNaviDriver() {
    // One driver for the whole program, created on first use; it keeps no state, since each
    // control holds its own device.
    static ComediDAQNaviDriver driver;
    return driver;
}
