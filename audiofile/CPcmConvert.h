#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "CFilter.h"
#include "WaveFormat.h"

// Converts interleaved PCM (8 or 16 bits, one or two channels, any rate) from a source format to
// a destination format block after block, carrying its state so that a stream converted in
// pieces sounds exactly like one converted whole. Rates change through a polyphase
// Kaiser-windowed sinc whose band ends at half the lower rate, so nothing folds back and no
// images remain; its look-ahead makes the output lag, and Flush gives the tail at the end.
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
    // The filter keeps its own history, so a block's use by the caller changes nothing.
    void PrimeFilters(int32_t length);
    // At the end of the stream: the converted tail still held back by the look-ahead, at most
    // `capacity` bytes (FlushBytes() of them). The whole stream then comes to
    // DestinationLength(all source bytes). Later calls give what is left, then nothing.
    int32_t Flush(uint8_t* destination, int32_t capacity);
    uint32_t FlushBytes() const;
    // The exact length, whole destination frames, that `sourceBytes` of a stream convert to.
    uint32_t DestinationLength(uint64_t sourceBytes) const;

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
    // Appends `frames` frames to the history and makes every output they complete.
    int32_t Resample(const int16_t* input, int32_t frames, int16_t* output, int32_t capacity);
    int32_t MakeOutputs(int16_t* output, int32_t capacity, int64_t lastInput);
    void DesignResampler();
    int16_t* Scratch(int index, size_t samples);
    // The tail after the converted stages: 8-bit narrowing or a copy into the destination.
    int32_t Deliver(const int16_t* samples, int32_t count, uint8_t* destination);

    mmsystem::WaveFormatEx source_;
    mmsystem::WaveFormatEx destination_;
    // Output k lies at input instant k x step_ / up_ (the rates over their common divisor).
    uint64_t up_ = 1;
    uint64_t step_ = 1;
    int32_t half_ = 0;    // taps on each side of an output instant
    int32_t phases_ = 0;  // rows of the table; up_ when exact, else rows between are blended
    bool exactPhases_ = true;
    // (phases_ + 1) rows of 2 x half_ taps, shared by the converters of one pair of rates.
    std::shared_ptr<const std::vector<float>> table_;
    std::vector<float> history_[2];  // each channel's samples as floats
    int64_t historyBase_ = 0;      // input index of history_'s first frame
    int64_t inputFrames_ = 0;
    int64_t outputFrames_ = 0;
    int64_t nextWhole_ = 0;   // the next output's instant: whole input frames,
    uint64_t nextPart_ = 0;   // and the part of one in up_ ths
    bool flushed_ = false;
    std::vector<int16_t> tail_;    // flushed outputs not yet handed out
    std::vector<int16_t> scratch_[3];
};
