#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mmsystem/WaveFormat.h"

// libsoxr's resampler.
struct soxr;

// Converts interleaved PCM (8 or 16 bits, one or two channels, any rate) from a source format to
// a destination format block after block, carrying its state so that a stream converted in
// pieces comes out exactly as one converted whole. Rates change through libsoxr: linear
// phase, flat to 91 % of the lower Nyquist rate, 120 dB down from that Nyquist rate on. Its
// look-ahead holds outputs back, and Flush gives the tail at the end.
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
    bool Flushed() const { return flushed_; }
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
    // Hands the caller at most `capacity` frames of the outputs made for `frames` new frames.
    int32_t Resample(const int16_t* input, int32_t frames, int16_t* output, int32_t capacity);
    // Runs frames (none at the end of the stream) through the resampler into pending_.
    void Pull(const int16_t* input, size_t frames);
    int16_t* Scratch(int index, size_t samples);
    // The tail after the converted stages: 8-bit narrowing or a copy into the destination.
    int32_t Deliver(const int16_t* samples, int32_t count, uint8_t* destination);
    // The whole destination frames that `frames` source frames convert to.
    uint64_t ConvertedFrames(uint64_t frames) const;

    struct SoxrDelete {
        void operator()(soxr* resampler) const;
    };

    mmsystem::WaveFormatEx source_;
    mmsystem::WaveFormatEx destination_;
    std::unique_ptr<soxr, SoxrDelete> resampler_;
    uint32_t resamplerFrom_ = 0, resamplerTo_ = 0;  // what resampler_ was made for
    uint16_t resamplerChannels_ = 0;
    int64_t inputFrames_ = 0;
    int64_t outputFrames_ = 0;  // handed out so far
    bool flushed_ = false;
    // Outputs made but not yet handed out: [begin, end) of data, which the resampler writes
    // into directly.
    struct Pending {
        std::unique_ptr<int16_t[]> data;
        size_t capacity = 0, begin = 0, end = 0;
        size_t Size() const { return end - begin; }
        const int16_t* Front() const { return data.get() + begin; }
        // Room for `samples` more after end.
        int16_t* Room(size_t samples);
    } pending_;
    std::vector<int16_t> scratch_[3];
};
