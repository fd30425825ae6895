/*
 * Turns blocks of interleaved PCM from one format into another in up to four stages: widening to
 * 16 bits, channel mapping, resampling through libsoxr, and narrowing to 8 bits. Convert runs the
 * stages a block needs, passing samples through scratch buffers and letting the last 16-bit stage
 * write straight into the destination where it can. Resampled output gathers in pending_, and the
 * totals inputFrames_ and outputFrames_ decide how much of it a block hands out. The setters
 * change the formats alone, so Reset must follow them; after Flush a resampling Convert yields
 * nothing until the next Reset.
 */
#include "audiofile/CPcmConvert.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kMaxBytes = std::numeric_limits<uint32_t>::max();

// a x b / c rounded to the nearest, halves away from zero.
uint64_t MulDivRound(uint64_t a, uint64_t b, uint64_t c) { return (a * b + c / 2) / c; }

uint32_t Held(uint64_t value) { return value > kMaxBytes ? kMaxBytes : uint32_t(value); }

mmsystem::WaveFormatEx PcmRecord(uint32_t rate, uint16_t channels, uint16_t bits) {
    return mmsystem::MakePcmFormat(rate, std::min<uint16_t>(channels, 2),
                                   std::clamp<uint16_t>(bits, 8, 16));
}

// Flat (within 0.01 dB) to 91 % of the lower Nyquist rate, and 20 bits' worth (120 dB) of
// stop band from that Nyquist rate on, as soxr's high-quality preset: a shorter filter would
// not be quicker, the cost being in soxr's transforms rather than in the filter's length.
constexpr double kPrecisionBits = 20;
constexpr double kPassbandEnd = 0.91;
// Outputs taken from the resampler per call.
constexpr size_t kPullFrames = 8192;

bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % alignof(int16_t) == 0; }

}  // namespace

void CPcmConvert::SoxrDelete::operator()(soxr* resampler) const { soxr_delete(resampler); }

CPcmConvert::CPcmConvert() {
    source_ = PcmRecord(44100, 2, 16);
    destination_ = source_;
    Reset();
}

void CPcmConvert::SetSourceFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    source_ = PcmRecord(rate, channels, bits);
}

void CPcmConvert::SetDestinationFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    destination_ = PcmRecord(rate, channels, bits);
}

void CPcmConvert::Reset() {
    NeedsConversion = source_.samplesPerSec != destination_.samplesPerSec ||
                      source_.channels != destination_.channels ||
                      source_.bitsPerSample != destination_.bitsPerSample;
    inputFrames_ = outputFrames_ = 0;
    flushed_ = false;
    pending_.begin = pending_.end = 0;
    const uint32_t from = source_.samplesPerSec, to = destination_.samplesPerSec;
    // The resampler runs after channel mapping, so it is made for the destination's channels.
    const uint16_t channels = destination_.channels;
    if (from == 0 || to == 0 || from == to || channels == 0) {
        resampler_.reset();
        return;
    }
    // A file opened again and again keeps its resampler: clearing it is cheaper than a new one.
    if (resampler_ && resamplerFrom_ == from && resamplerTo_ == to &&
        resamplerChannels_ == channels && soxr_clear(resampler_.get()) == nullptr)
        return;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    quality.precision = kPrecisionBits;
    quality.passband_end = kPassbandEnd;
    // The caller's thread only.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler_.reset(soxr_create(from, to, channels, &error, &io, &quality, &runtime));
    // Without a resampler Convert returns 0 for a rate change instead of going on with a failed
    // one.
    if (error != nullptr) resampler_.reset();
    resamplerFrom_ = from;
    resamplerTo_ = to;
    resamplerChannels_ = channels;
}

// Grows with half as much again to spare and keeps its size between blocks. Growth moves the
// buffer, so a pointer got earlier for the same index is dead afterwards; the stages use indices
// 0, 1 and 2 so that one stage's input survives the next stage's call.
int16_t* CPcmConvert::Scratch(int index, size_t samples) {
    std::vector<int16_t>& buffer = scratch_[index];
    if (buffer.size() < samples) buffer.resize(samples + samples / 2);
    return buffer.data();
}

int32_t CPcmConvert::Deliver(const int16_t* samples, int32_t count, uint8_t* destination) {
    // An empty tail may have no storage at all.
    if (count <= 0) return 0;
    if (destination_.bitsPerSample == 8) return NarrowTo8(samples, destination, count);
    if (reinterpret_cast<const uint8_t*>(samples) != destination)
        std::memcpy(destination, samples, size_t(count) * 2);
    return count * 2;
}

int32_t CPcmConvert::Convert(const uint8_t* source, uint8_t* destination, int32_t length,
                             int32_t& produced) {
    produced = 0;
    if (length < 1 || source == nullptr || destination == nullptr) return 0;
    if (source_.channels == destination_.channels &&
        source_.samplesPerSec == destination_.samplesPerSec &&
        source_.bitsPerSample == destination_.bitsPerSample) {
        // Equal formats copy the bytes as they are, a partial frame included; memmove lets the two
        // buffers overlap.
        std::memmove(destination, source, size_t(length));
        produced = length;
        return length;
    }
    const int sourceAlign = source_.blockAlign;
    if (sourceAlign == 0 || destination_.blockAlign == 0 || source_.samplesPerSec == 0 ||
        destination_.samplesPerSec == 0)
        return 0;

    const bool mapChannels = destination_.channels != source_.channels;
    const bool resample = destination_.samplesPerSec != source_.samplesPerSec;
    // After the flush the resampler has been told its input is over and takes no more before
    // Reset.
    if (resample && (!resampler_ || flushed_)) return 0;
    // Channel and rate work is done on 16-bit samples, so 8-bit input is widened for it even
    // when the destination is 8-bit again.
    const bool widen = source_.bitsPerSample < destination_.bitsPerSample ||
                       (source_.bitsPerSample == 8 && (mapChannels || resample));
    const bool narrow = destination_.bitsPerSample == 8;
    // An int16_t must not be written through an odd address, so such a destination gets its 16-bit
    // samples by memcpy in Deliver.
    const bool directOut = Aligned16(destination);

    // With 4-byte frames a length of 10 converts 8 bytes, yet 10 is returned as consumed.
    int32_t bytes = length / sourceAlign * sourceAlign;
    const int16_t* samples = nullptr;
    int32_t count = 0;  // 16-bit samples of all channels
    const auto stageOut = [&](bool last, int index, size_t capacity) {
        return last && directOut ? reinterpret_cast<int16_t*>(destination)
                                 : Scratch(index, capacity);
    };

    if (widen) {
        int16_t* out = stageOut(!mapChannels && !resample, 0, size_t(bytes));
        count = WidenTo16(source, out, bytes);
        samples = out;
    } else if (Aligned16(source)) {
        samples = reinterpret_cast<const int16_t*>(source);
        count = bytes / 2;
    } else {
        int16_t* copy = Scratch(0, size_t(bytes / 2));
        std::memcpy(copy, source, size_t(bytes / 2) * 2);
        samples = copy;
        count = bytes / 2;
    }

    int channels = source_.channels;
    if (mapChannels) {
        const size_t capacity = channels == 1 ? size_t(count) * 2 : size_t(count);
        int16_t* out = stageOut(!resample && !narrow, 1, capacity);
        count = MapChannels(int16_t(channels), samples, out, count);
        samples = out;
        channels = destination_.channels;
    }

    if (resample) {
        const int32_t frames = count / channels;
        // The 1 covers rounding of the running total. From 44100 to 48000, 1000 frames make
        // 1088.4: the first block's share is 1088 and the second's 1089, and capacity is 1089 for
        // both.
        const auto capacity = int32_t(std::min<uint64_t>(
            uint64_t(frames) * destination_.samplesPerSec / source_.samplesPerSec + 1,
            uint64_t(INT32_MAX / 4)));
        int16_t* target = stageOut(!narrow, 2, size_t(capacity) * size_t(channels));
        const int32_t made = Resample(samples, frames, target, capacity);
        samples = target;
        count = made * channels;
    }

    produced = narrow || reinterpret_cast<const uint8_t*>(samples) != destination
                   ? Deliver(samples, count, destination)
                   : count * 2;
    return length;
}

// Makes space after end, first by sliding the waiting samples to the front, then by growing. With
// capacity 40000, begin 30000 and end 35000, a request for 16384 finds 5000 free; after the slide
// 35000 are free and nothing is allocated. The pointer holds until the next call, and the caller
// advances end itself.
int16_t* CPcmConvert::Pending::Room(size_t samples) {
    if (capacity - end < samples && begin > 0) {
        std::memmove(data.get(), data.get() + begin, Size() * 2);
        end -= begin;
        begin = 0;
    }
    if (capacity - end < samples) {
        const size_t grown = std::max(2 * capacity, end + samples);
        std::unique_ptr<int16_t[]> more(new int16_t[grown]);
        // begin is 0 when this is reached, so copying end samples keeps the whole content; with
        // end 0 there may be no old storage to copy from.
        if (end > 0) std::memcpy(more.get(), data.get(), end * 2);
        data = std::move(more);
        capacity = grown;
    }
    return data.get() + end;
}

int32_t CPcmConvert::Resample(const int16_t* input, int32_t frames, int16_t* output,
                              int32_t capacity) {
    Pull(input, size_t(frames));
    inputFrames_ += frames;
    // Never more than this block's share: the caller's buffer is sized by it. What the
    // resampler made beyond it waits for the next block or the flush.
    const int channels = destination_.channels;
    const auto length = int64_t(ConvertedFrames(uint64_t(inputFrames_)));
    // The room includes what earlier blocks could not yet hand out because of the look-ahead, up
    // to the caller's capacity.
    const auto room = std::clamp<int64_t>(length - outputFrames_, 0, capacity);
    const auto made = int32_t(std::min<int64_t>(room, int64_t(pending_.Size()) / channels));
    const size_t samples = size_t(made) * size_t(channels);
    if (made > 0) std::memcpy(output, pending_.Front(), samples * 2);
    pending_.begin += samples;
    outputFrames_ += made;
    return made;
}

void CPcmConvert::Pull(const int16_t* input, size_t frames) {
    const size_t channels = destination_.channels;
    size_t done = 0;
    for (;;) {
        int16_t* out = pending_.Room(kPullFrames * channels);
        size_t used = 0, made = 0;
        // A null input with 0 frames tells soxr that the stream is over and lets its tail out.
        const soxr_error_t error = soxr_process(
            resampler_.get(), input == nullptr ? nullptr : input + done * channels,
            input == nullptr ? 0 : frames - done, &used, out, kPullFrames, &made);
        // The full negative scale stays one step short of the end, as it always has.
        for (size_t i = 0; i < made * channels; ++i) out[i] = std::max<int16_t>(out[i], -32767);
        pending_.end += made * channels;
        // A full 8192 frames may mean more are waiting, so the loop goes round again even when the
        // input is used up.
        done += used;
        // Until the input is taken and the outputs it allows are out.
        if (error != nullptr || (used == 0 && made == 0) ||
            (done >= frames && made < kPullFrames))
            return;
    }
}

void CPcmConvert::PrimeFilters(int32_t) {}

// Callers pass running totals, so rounding does not add up over blocks: 1000 frames from 44100 to
// 48000 give 1088, and 2000 give 2177, not 2176.
uint64_t CPcmConvert::ConvertedFrames(uint64_t frames) const {
    return MulDivRound(frames, destination_.samplesPerSec, source_.samplesPerSec);
}

uint32_t CPcmConvert::DestinationLength(uint64_t sourceBytes) const {
    if (source_.blockAlign == 0 || destination_.blockAlign == 0 || source_.samplesPerSec == 0)
        return 0;
    if (!NeedsConversion) return Held(sourceBytes);
    const uint64_t frames = sourceBytes / source_.blockAlign;
    return Held(MulDivRound(frames, destination_.samplesPerSec, source_.samplesPerSec) *
                destination_.blockAlign);
}

uint32_t CPcmConvert::FlushBytes() const {
    if (source_.samplesPerSec == destination_.samplesPerSec || !resampler_) return 0;
    // After the flush pending_ holds exactly what is left, counted in samples; before it the
    // figure is the total less what was handed out.
    if (flushed_)
        return Held(uint64_t(pending_.Size()) * (destination_.bitsPerSample == 8 ? 1 : 2));
    const uint64_t total = ConvertedFrames(uint64_t(inputFrames_));
    return Held((total - std::min<uint64_t>(total, uint64_t(outputFrames_))) *
                destination_.blockAlign);
}

int32_t CPcmConvert::Flush(uint8_t* destination, int32_t capacity) {
    if (source_.samplesPerSec == destination_.samplesPerSec || !resampler_ ||
        destination == nullptr || capacity < 1)
        return 0;
    const int channels = destination_.channels;
    if (!flushed_) {
        flushed_ = true;
        Pull(nullptr, 0);
        // Exactly the stream's converted length: the resampler's own end may differ by a
        // rounding, and silence follows the stream.
        const auto missing = int64_t(ConvertedFrames(uint64_t(inputFrames_))) - outputFrames_;
        const size_t wanted = size_t(std::max<int64_t>(missing, 0)) * size_t(channels);
        if (wanted > pending_.Size()) {
            // Room may slide the samples but leaves Size unchanged, so both uses of Size agree in
            // either order of evaluation.
            std::fill_n(pending_.Room(wanted - pending_.Size()), wanted - pending_.Size(), 0);
        }
        // Set after Room, which can change begin. It takes in the silence or cuts a surplus,
        // leaving exactly `wanted` samples.
        pending_.end = pending_.begin + wanted;
    }
    const int32_t fit = int32_t(std::min<size_t>(
        pending_.Size(), size_t(capacity / destination_.blockAlign) * size_t(channels)));
    const int32_t produced = Deliver(pending_.Front(), fit, destination);
    pending_.begin += size_t(fit);
    outputFrames_ += fit / channels;
    return produced;
}

uint32_t CPcmConvert::DestinationBytesFor(uint32_t sourceBytes) const {
    if (source_.avgBytesPerSec == destination_.avgBytesPerSec) return sourceBytes;
    if (source_.avgBytesPerSec == 0 || destination_.blockAlign == 0) return 0;
    const uint64_t x =
        MulDivRound(sourceBytes, destination_.avgBytesPerSec, source_.avgBytesPerSec);
    // 4000 bytes going from 176400 to 192000 bytes a second make 4354, cut to 1088 frames of 4
    // bytes, 4352, plus 10 to spare: 4362.
    return Held(x / destination_.blockAlign * destination_.blockAlign + 10);
}

uint32_t CPcmConvert::SourceBytesFor(uint32_t destinationBytes) const {
    if (source_.avgBytesPerSec == destination_.avgBytesPerSec) return destinationBytes;
    if (destination_.avgBytesPerSec == 0 || source_.blockAlign == 0) return 0;
    const uint64_t x =
        MulDivRound(destinationBytes, source_.avgBytesPerSec, destination_.avgBytesPerSec);
    // Goes up by a frame, so the estimate errs towards too much input: 4352 bytes back the same
    // way give 3998, then 1000 frames, 4000, plus 10.
    return Held((x / source_.blockAlign + 1) * source_.blockAlign + 10);
}

int32_t CPcmConvert::MapChannels(int16_t mode, const int16_t* input, int16_t* output,
                                 int32_t count) {
    if (input == nullptr || output == nullptr || count < 0) return 0;
    if (mode == 1) {
        // Input and output must be separate here, as the doubled samples overtake the reading.
        for (int32_t i = 0; i < count; ++i) output[2 * i] = output[2 * i + 1] = input[i];
        return 2 * count;
    }
    if (mode == 2) {
        // The sum is an int, so two extremes cannot overflow; -3 and 0 give -1, and an odd last
        // sample is left out.
        for (int32_t i = 0; i < count / 2; ++i)
            output[i] = int16_t((input[2 * i] + input[2 * i + 1]) / 2);
        return count / 2;
    }
    return 0;
}

int32_t CPcmConvert::WidenTo16(const uint8_t* input, int16_t* output, int32_t count) {
    // 8-bit PCM is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    for (int32_t i = 0; i < count; ++i) output[i] = int16_t((input[i] - 128) * 256);
    return count;
}

int32_t CPcmConvert::NarrowTo8(const int16_t* input, uint8_t* output, int32_t count) {
    // Adding 128 before the shift rounds to the nearest step. 32767 would reach 128 and is held to
    // 127, stored as 255; -32768 gives 0.
    for (int32_t i = 0; i < count; ++i)
        output[i] = uint8_t(std::min((int32_t(input[i]) + 128) >> 8, 127) + 128);
    return count;
}
