#pragma once
#include <QString>
#include <QtGlobal>
#include <vector>


// The digital lines of one comedi device in the order the card drivers count them: inputs are
// the channels of the digital input subdevices, then the input channels of the digital I/O
// subdevices; outputs likewise.
struct ComediLines {
    struct Channel {
        unsigned subdevice = 0;
        unsigned channel = 0;
    };
    static constexpr int MaxChannels = 1024;

    ~ComediLines();
    // Opens /dev/comedi<device>; 0, or the errno-style code of the failure.
    qint32 Open(qint32 device);
    QString BoardName() const;
    // Port p holds lines 8p to 8p+7 of the inputs or the outputs; missing lines read 0.
    qint32 ReadInputs(int port, quint8& value) const;
    qint32 ReadOutputs(int port, quint8& value) const;
    qint32 WriteOutputs(int port, quint8 mask, quint8 state) const;
    // Directions of the digital I/O subdevices' channels, in order (true: input).
    std::vector<bool> DioDirections;

    std::vector<Channel> Inputs;
    std::vector<Channel> Outputs;

private:
    qint32 ReadPort(const std::vector<Channel>& lines, int port, quint8& value) const;
    void* device_ = nullptr;  // comedi_t
};
