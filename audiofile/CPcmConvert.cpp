#include "CPcmConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint32_t kMaxBytes = std::numeric_limits<uint32_t>::max();

// a x b / c rounded to the nearest, halves away from zero.
uint64_t MulDivRound(uint64_t a, uint64_t b, uint64_t c) { return (a * b + c / 2) / c; }

uint32_t Held(uint64_t value) { return value > kMaxBytes ? kMaxBytes : uint32_t(value); }

mmsystem::WaveFormatEx PcmRecord(uint32_t rate, uint16_t channels, uint16_t bits) {
    return mmsystem::MakePcmFormat(rate, std::min<uint16_t>(channels, 2),
                                   std::clamp<uint16_t>(bits, 8, 16));
}

int16_t Interpolated(double value) { return int16_t(std::clamp(value, -32767.0, 32767.0)); }

bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % alignof(int16_t) == 0; }

}  // namespace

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
    phase_[0] = phase_[1] = 0.0;
    lastSample_[0] = lastSample_[1] = 0;
    savedCount_ = 0;
    NeedsConversion = source_.samplesPerSec != destination_.samplesPerSec ||
                      source_.channels != destination_.channels ||
                      source_.bitsPerSample != destination_.bitsPerSample;
    firstBlock_ = true;
    filterUsable_ = true;
    const uint32_t in = source_.samplesPerSec;
    const uint32_t out = destination_.samplesPerSec;
    if (out > in && in > 6000) {
        const auto k = static_cast<int16_t>(int32_t(double(out) / in + 0.5));
        const double weight = 5 * std::max(1.0, 0.5 * k);
        try {
            filters_[0].Design(CFilter::FirLowPass, -40, std::min(in, out) / 2.0, out, weight);
            filters_[1] = filters_[0];
        } catch (const std::bad_alloc&) {
            filterUsable_ = false;
        }
    }
}

int16_t* CPcmConvert::Scratch(int index, size_t samples) {
    std::vector<int16_t>& buffer = scratch_[index];
    if (buffer.size() < samples) buffer.resize(samples + samples / 2);
    return buffer.data();
}

int32_t CPcmConvert::Convert(const uint8_t* source, uint8_t* destination, int32_t length,
                             int32_t& produced) {
    produced = 0;
    if (length < 1 || source == nullptr || destination == nullptr) return 0;
    if (source_.channels == destination_.channels &&
        source_.samplesPerSec == destination_.samplesPerSec &&
        source_.bitsPerSample == destination_.bitsPerSample) {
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
    // Channel and rate work is done on 16-bit samples, so 8-bit input is widened for it even
    // when the destination is 8-bit again.
    const bool widen = source_.bitsPerSample < destination_.bitsPerSample ||
                       (source_.bitsPerSample == 8 && (mapChannels || resample));
    const bool narrow = destination_.bitsPerSample == 8;
    const bool directOut = Aligned16(destination);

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
        const uint32_t in = source_.samplesPerSec;
        const uint32_t out = destination_.samplesPerSec;
        const size_t capacity = size_t(MulDivRound(uint64_t(count), out, in)) + 16 * channels;
        int16_t* target = stageOut(!narrow, 2, capacity);
        int32_t made = 0;
        ResampleFrames(samples, target, count, in, out, channels, made);
        samples = target;
        count = made;
    }

    if (narrow) {
        produced = NarrowTo8(samples, destination, count);
    } else {
        produced = count * 2;
        if (reinterpret_cast<const uint8_t*>(samples) != destination)
            std::memcpy(destination, samples, size_t(produced));
    }
    firstBlock_ = false;
    return length;
}

int32_t CPcmConvert::ResampleFrames(const int16_t* input, int16_t* output, int32_t count,
                                    uint32_t inRate, uint32_t outRate, int channels,
                                    int32_t& produced) {
    produced = 0;
    const int64_t expected = int64_t(MulDivRound(uint64_t(count), outRate, inRate)) / channels;
    const int32_t frames = count / channels;
    int32_t made = 0;
    bool zeroFirst = false;
    if (channels == 1) {
        ResampleChannel(input, output, frames, inRate, outRate, 0, made);
        if (firstBlock_ && made < expected) {
            std::memmove(output + 1, output, size_t(made) * 2);
            output[0] = 0;
            zeroFirst = true;
        }
    } else {
        const size_t capacity = size_t(MulDivRound(uint64_t(frames), outRate, inRate)) + 16;
        int16_t* one = Scratch(3, size_t(frames) + capacity);
        int16_t* resampled = one + frames;
        for (int c = 0; c < channels; ++c) {
            for (int32_t i = 0; i < frames; ++i) one[i] = input[i * channels + c];
            ResampleChannel(one, resampled, frames, inRate, outRate, c, made);
            const int shift = firstBlock_ && made < expected ? 1 : 0;
            if (shift) {
                output[c] = 0;
                zeroFirst = true;
            }
            int16_t* to = output + shift * channels + c;
            for (int32_t i = 0; i < made; ++i) to[i * channels] = resampled[i];
        }
    }
    firstBlock_ = false;
    produced = (made + (zeroFirst ? 1 : 0)) * channels;
    return frames * channels;
}

int32_t CPcmConvert::ResampleChannel(const int16_t* input, int16_t* output, int32_t n,
                                     uint32_t inRate, uint32_t outRate, int channel,
                                     int32_t& produced) {
    produced = 0;
    if (n < 1) return 0;
    const double ri = inRate;
    const double ro = outRate;
    double& phase = phase_[channel];
    const int m = phase == 0.0 ? 0 : 1;
    const double end = double(m + n - 1) / ri;
    const int32_t u = std::max(int32_t(std::trunc(ro * (end - phase))) + 1, 0);

    // Input j lies at (j + m) / ri; the channel's last sample at (m - 1) / ri.
    int32_t j = 0;
    double timeJ = double(m) / ri;
    double timeLeft = double(m - 1) / ri;
    double left = lastSample_[channel];
    int32_t i = 0;
    for (; i < u; ++i) {
        const double t = phase + double(i) / ro;
        while (timeJ < t) {
            left = input[j];
            timeLeft = timeJ;
            if (++j == n) break;
            timeJ = double(j + m) / ri;
        }
        if (j == n) break;
        output[i] = Interpolated(left + (t - timeLeft) * ri * (input[j] - left));
    }
    // Only rounding at the block's end leaves outputs without input: they continue the curve
    // of the outputs before them, or hold the last value when there are too few of those.
    for (; i < u; ++i) {
        double value;
        if (i >= 3) {
            value = output[i - 3] - 3.0 * output[i - 2] + 3.0 * output[i - 1];
        } else {
            value = i >= 1 ? output[i - 1] : input[n - 1];
        }
        output[i] = Interpolated(value);
    }

    phase = phase + double(u) / ro - end;
    lastSample_[channel] = input[n - 1];
    produced = u;
    savedCount_ = 0;
    if (outRate > inRate && u >= 1 && source_.samplesPerSec > 6000 && filterUsable_) {
        std::vector<int16_t>& saved = saved_[channel];
        saved.assign(output, output + u);
        savedCount_ = u;
        filterIn_.assign(output, output + u);
        filterOut_.resize(size_t(u));
        filters_[channel].Run(filterIn_.data(), filterOut_.data(), u);
        for (int32_t k = 0; k < u; ++k) output[k] = int16_t(filterOut_[k]);
    }
    return n;
}

void CPcmConvert::PrimeFilters(int32_t length) {
    if (source_.samplesPerSec == destination_.samplesPerSec || destination_.blockAlign == 0 ||
        length < 1)
        return;
    // The samples of one channel that the used part of the block holds.
    const int32_t samples = std::min(length / destination_.blockAlign, savedCount_);
    if (samples < 1) return;
    filters_[0].LoadHistory(saved_[0].data(), samples * 2);
    if (destination_.channels == 2) filters_[1].LoadHistory(saved_[1].data(), samples * 2);
}

uint32_t CPcmConvert::DestinationBytesFor(uint32_t sourceBytes) const {
    if (source_.avgBytesPerSec == destination_.avgBytesPerSec) return sourceBytes;
    if (source_.avgBytesPerSec == 0 || destination_.blockAlign == 0) return 0;
    const uint64_t x =
        MulDivRound(sourceBytes, destination_.avgBytesPerSec, source_.avgBytesPerSec);
    return Held(x / destination_.blockAlign * destination_.blockAlign + 10);
}

uint32_t CPcmConvert::SourceBytesFor(uint32_t destinationBytes) const {
    if (source_.avgBytesPerSec == destination_.avgBytesPerSec) return destinationBytes;
    if (destination_.avgBytesPerSec == 0 || source_.blockAlign == 0) return 0;
    const uint64_t x =
        MulDivRound(destinationBytes, source_.avgBytesPerSec, destination_.avgBytesPerSec);
    return Held((x / source_.blockAlign + 1) * source_.blockAlign + 10);
}

int32_t CPcmConvert::MapChannels(int16_t mode, const int16_t* input, int16_t* output,
                                 int32_t count) {
    if (input == nullptr || output == nullptr || count < 0) return 0;
    if (mode == 1) {
        for (int32_t i = 0; i < count; ++i) output[2 * i] = output[2 * i + 1] = input[i];
        return 2 * count;
    }
    if (mode == 2) {
        for (int32_t i = 0; i < count / 2; ++i)
            output[i] = int16_t((input[2 * i] + input[2 * i + 1]) / 2);
        return count / 2;
    }
    return 0;
}

int32_t CPcmConvert::WidenTo16(const uint8_t* input, int16_t* output, int32_t count) {
    for (int32_t i = 0; i < count; ++i) output[i] = int16_t((input[i] - 128) * 256);
    return count;
}

int32_t CPcmConvert::NarrowTo8(const int16_t* input, uint8_t* output, int32_t count) {
    for (int32_t i = 0; i < count; ++i) output[i] = uint8_t(input[i] / 256 + 128);
    return count;
}
