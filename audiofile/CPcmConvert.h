#pragma once
#include <cstdint>
#include <vector>

#include "CFilter.h"
#include "WaveFormat.h"

// Converts interleaved PCM (8 or 16 bits, one or two channels, any rate) from a source format to
// a destination format block after block, carrying its state so that a stream converted in
// pieces sounds like one converted whole. Rates change by linear interpolation; a rate raised
// from above 6000 Hz is smoothed by a FIR low pass at the new rate.
class CPcmConvert {
public:
    CPcmConvert();

    // Channels above 2 become 2, bits are held to 8..16. The owner calls Reset afterwards.
    void SetSourceFormat(uint32_t rate, uint16_t channels, uint16_t bits);
    void SetDestinationFormat(uint32_t rate, uint16_t channels, uint16_t bits);
    // Clears the carried state and designs the smoothing filters.
    void Reset();

    // Converts `length` source bytes into `destination`, which holds DestinationBytesFor(length)
    // and a few frames more; a trailing partial frame is dropped unless the formats are equal.
    // Returns `length` (0 for a length below 1, or when a format has no frames).
    int32_t Convert(const uint8_t* source, uint8_t* destination, int32_t length, int32_t& produced);
    // After a block of which the first `length` destination bytes were used: continues the
    // smoothing filters' history from there.
    void PrimeFilters(int32_t length);

    uint32_t DestinationBytesFor(uint32_t sourceBytes) const;
    uint32_t SourceBytesFor(uint32_t destinationBytes) const;

    // 1: mono to pairs (returns 2 x count); 2: pairs to their mean, toward zero (count / 2).
    static int32_t MapChannels(int16_t mode, const int16_t* input, int16_t* output, int32_t count);
    static int32_t WidenTo16(const uint8_t* input, int16_t* output, int32_t count);
    static int32_t NarrowTo8(const int16_t* input, uint8_t* output, int32_t count);

    // The format engine's names for these members.
    void SetInputFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
        SetSourceFormat(rate, channels, bits);
    }
    void SetOutputFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
        SetDestinationFormat(rate, channels, bits);
    }
    void Prepare() { Reset(); }
    uint32_t OutputSize(uint32_t bytes) const { return DestinationBytesFor(bytes); }
    uint32_t InputSize(uint32_t bytes) const { return SourceBytesFor(bytes); }
    void Reprime(int32_t bytes) { PrimeFilters(bytes); }

    const mmsystem::WaveFormatEx& SourceFormat() const { return source_; }
    const mmsystem::WaveFormatEx& DestinationFormat() const { return destination_; }

    bool NeedsConversion = false;

private:
    int32_t ResampleFrames(const int16_t* input, int16_t* output, int32_t count, uint32_t inRate,
                           uint32_t outRate, int channels, int32_t& produced);
    int32_t ResampleChannel(const int16_t* input, int16_t* output, int32_t n, uint32_t inRate,
                            uint32_t outRate, int channel, int32_t& produced);
    int16_t* Scratch(int index, size_t samples);

    mmsystem::WaveFormatEx source_;
    mmsystem::WaveFormatEx destination_;
    bool firstBlock_ = true;
    bool filterUsable_ = true;
    CFilter filters_[2];
    double phase_[2] = {0, 0};
    int32_t lastSample_[2] = {0, 0};
    std::vector<int16_t> saved_[2];
    int32_t savedCount_ = 0;
    // Working buffers reused from call to call: stage outputs, one channel's samples, doubles.
    std::vector<int16_t> scratch_[4];
    std::vector<double> filterIn_, filterOut_;
};
