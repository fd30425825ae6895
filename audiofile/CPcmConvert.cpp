#include "CPcmConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace {

constexpr uint32_t kMaxBytes = std::numeric_limits<uint32_t>::max();

// a x b / c rounded to the nearest, halves away from zero.
uint64_t MulDivRound(uint64_t a, uint64_t b, uint64_t c) { return (a * b + c / 2) / c; }

uint32_t Held(uint64_t value) { return value > kMaxBytes ? kMaxBytes : uint32_t(value); }

mmsystem::WaveFormatEx PcmRecord(uint32_t rate, uint16_t channels, uint16_t bits) {
    return mmsystem::MakePcmFormat(rate, std::min<uint16_t>(channels, 2),
                                   std::clamp<uint16_t>(bits, 8, 16));
}

// Stop-band depth and the transition band, as fractions of the lower rate: flat to 42 %, down
// by kStopDb from 50 %, so what lies above half the lower rate neither folds nor images.
constexpr double kStopDb = 96.0;
constexpr double kPassEdge = 0.42;
constexpr double kStopEdge = 0.50;
// Rate pairs with more phases than this blend neighbouring rows of the table.
constexpr uint64_t kMaxPhases = 2048;
// Bounds for absurd rates (a header's rate is anyone's choice): taps per output, and the
// table's size; beyond them the filter is shorter and the phases fewer.
constexpr int32_t kMaxTaps = 16384;
constexpr uint64_t kMaxTableFloats = uint64_t(1) << 21;

// The modified Bessel function I0 of the Kaiser window, by the polynomial approximations of
// Abramowitz and Stegun (9.8.1, 9.8.2): relative error below 2e-7, far below the stop band.
double BesselI0(double x) {
    x = std::abs(x);
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return 1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 +
                                                         t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / x;
    return std::exp(x) / std::sqrt(x) *
           (0.39894228 +
            t * (0.01328592 +
                 t * (0.00225319 +
                      t * (-0.00157565 +
                           t * (0.00916281 +
                                t * (-0.02057706 +
                                     t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

uint64_t Gcd(uint64_t a, uint64_t b) {
    while (b != 0) a = std::exchange(b, a % b);
    return a;
}

// The multiply-add at the heart of the converter, four lanes at a time; processors with
// fused multiply-add get a build of their own.
typedef float Lanes __attribute__((vector_size(16)));

#if defined(__x86_64__) && defined(__GNUC__)
#define ORVANE_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ORVANE_VECTOR_CLONES
#endif

ORVANE_VECTOR_CLONES float Dot(const float* row, const float* x, int32_t width) {
    Lanes a0 = {0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0, l, r;
    int32_t m = 0;
    for (; m + 16 <= width; m += 16) {
        for (int k = 0; k < 4; ++k) {
            std::memcpy(&l, row + m + 4 * k, sizeof l);
            std::memcpy(&r, x + m + 4 * k, sizeof r);
            Lanes& a = k == 0 ? a0 : k == 1 ? a1 : k == 2 ? a2 : a3;
            a += l * r;
        }
    }
    for (; m + 4 <= width; m += 4) {
        std::memcpy(&l, row + m, sizeof l);
        std::memcpy(&r, x + m, sizeof r);
        a0 += l * r;
    }
    const Lanes sum = (a0 + a1) + (a2 + a3);
    float total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    for (; m < width; ++m) total += row[m] * x[m];
    return total;
}

int16_t Rounded(float value) {
    return int16_t(std::lrint(std::clamp(value, -32767.0f, 32767.0f)));
}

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
    NeedsConversion = source_.samplesPerSec != destination_.samplesPerSec ||
                      source_.channels != destination_.channels ||
                      source_.bitsPerSample != destination_.bitsPerSample;
    inputFrames_ = outputFrames_ = 0;
    nextWhole_ = 0;
    nextPart_ = 0;
    flushed_ = false;
    tail_.clear();
    table_.reset();
    history_[0].clear();
    history_[1].clear();
    half_ = 0;
    if (source_.samplesPerSec != 0 && destination_.samplesPerSec != 0 &&
        source_.samplesPerSec != destination_.samplesPerSec) {
        try {
            DesignResampler();
        } catch (const std::bad_alloc&) {
            table_.reset();
        }
    }
}

void CPcmConvert::DesignResampler() {
    const uint64_t in = source_.samplesPerSec;
    const uint64_t out = destination_.samplesPerSec;
    const uint64_t divisor = Gcd(in, out);
    up_ = out / divisor;
    step_ = in / divisor;
    // Everything in input samples: cut-off and transition width in cycles per input sample.
    const double lower = double(std::min(in, out));
    const double cutoff = 0.5 * (kPassEdge + kStopEdge) * lower / double(in);
    const double width = (kStopEdge - kPassEdge) * lower / double(in);
    const double taps = std::ceil((kStopDb - 7.95) / (14.36 * width));
    half_ = int32_t(std::clamp(taps, 4.0, double(kMaxTaps)) + 1) / 2;
    const double beta = 0.1102 * (kStopDb - 8.7);
    const double windowScale = 1.0 / BesselI0(beta);
    const uint64_t maxPhases =
        std::max<uint64_t>(std::min(kMaxPhases, kMaxTableFloats / uint64_t(2 * half_) - 1), 16);
    exactPhases_ = up_ <= maxPhases;
    phases_ = int32_t(exactPhases_ ? up_ : maxPhases);
    const int32_t width2 = 2 * half_;
    // Converters for the same pair of rates share one table: a file opened again and again
    // designs it once.
    struct Design {
        uint64_t up, step;
        std::shared_ptr<const std::vector<float>> table;
    };
    static std::mutex designsLock;
    static std::vector<Design> designs;
    {
        std::lock_guard lock(designsLock);
        for (const Design& d : designs) {
            if (d.up == up_ && d.step == step_) {
                table_ = d.table;
                break;
            }
        }
    }
    if (!table_) {
        auto table = std::make_shared<std::vector<float>>(size_t(phases_ + 1) * size_t(width2));
        std::vector<double> row(static_cast<size_t>(width2));
        for (int32_t p = 0; p <= phases_; ++p) {
            double sum = 0.0;
            for (int32_t m = 0; m < width2; ++m) {
                // Tap m weighs input (n0 - half_ + 1 + m) for an output at n0 + p / phases_.
                const double t = double(p) / phases_ + half_ - 1 - m;
                const double x = 2.0 * cutoff * t;
                const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
                const double r = t / half_;
                const double window =
                    r * r >= 1.0 ? 0.0 : BesselI0(beta * std::sqrt(1.0 - r * r));
                row[size_t(m)] = 2.0 * cutoff * sinc * window * windowScale;
                sum += row[size_t(m)];
            }
            // Each row passes a constant unchanged.
            for (int32_t m = 0; m < width2; ++m)
                (*table)[size_t(p) * size_t(width2) + size_t(m)] = float(row[size_t(m)] / sum);
        }
        table_ = table;
        std::lock_guard lock(designsLock);
        if (designs.size() >= 8) designs.erase(designs.begin());
        designs.push_back({up_, step_, table_});
    }
    // The stream starts with silence before it.
    const int channels = destination_.channels;
    for (int c = 0; c < channels; ++c) history_[c].assign(size_t(half_ - 1), 0.0f);
    historyBase_ = -(half_ - 1);
}

int16_t* CPcmConvert::Scratch(int index, size_t samples) {
    std::vector<int16_t>& buffer = scratch_[index];
    if (buffer.size() < samples) buffer.resize(samples + samples / 2);
    return buffer.data();
}

int32_t CPcmConvert::Deliver(const int16_t* samples, int32_t count, uint8_t* destination) {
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
    if (resample && (!table_ || flushed_)) return 0;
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
        const int32_t frames = count / channels;
        const auto capacity = int32_t(
            std::min<uint64_t>(uint64_t(frames) * up_ / step_ + 1, uint64_t(INT32_MAX / 4)));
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

int32_t CPcmConvert::Resample(const int16_t* input, int32_t frames, int16_t* output,
                              int32_t capacity) {
    const int channels = destination_.channels;
    // What no later output needs any more goes before the new frames join.
    const int64_t keepFrom = nextWhole_ - half_ + 1;
    if (keepFrom > historyBase_) {
        const auto drop = size_t(
            std::min<int64_t>(keepFrom - historyBase_, int64_t(history_[0].size())));
        for (int c = 0; c < channels; ++c)
            history_[c].erase(history_[c].begin(), history_[c].begin() + long(drop));
        historyBase_ += int64_t(drop);
    }
    const size_t at = history_[0].size();
    for (int c = 0; c < channels; ++c) {
        history_[c].resize(at + size_t(frames));
        float* to = history_[c].data() + at;
        for (int32_t i = 0; i < frames; ++i) to[i] = float(input[size_t(i) * channels + c]);
    }
    inputFrames_ += frames;
    // Never beyond the stream's converted length, which a filter cut short for an absurd
    // ratio could otherwise pass.
    const auto length = int64_t(MulDivRound(uint64_t(inputFrames_), destination_.samplesPerSec,
                                            source_.samplesPerSec));
    const auto room = int32_t(std::clamp<int64_t>(length - outputFrames_, 0, capacity));
    return MakeOutputs(output, room, inputFrames_ - 1);
}

int32_t CPcmConvert::MakeOutputs(int16_t* output, int32_t capacity, int64_t lastInput) {
    const int channels = destination_.channels;
    const int32_t width = 2 * half_;
    int32_t made = 0;
    while (made < capacity) {
        // Output k lies at n0 + remainder / up_, stepped on without dividing.
        const int64_t n0 = nextWhole_;
        const uint64_t remainder = nextPart_;
        if (n0 + half_ > lastInput) break;
        const size_t offset = size_t(n0 - half_ + 1 - historyBase_);
        const float* row;
        float blend = 0.0f;
        if (exactPhases_) {
            row = table_->data() + size_t(remainder) * size_t(width);
        } else {
            const double where = double(remainder) * phases_ / double(up_);
            const auto p = int32_t(where);
            blend = float(where - p);
            row = table_->data() + size_t(p) * size_t(width);
        }
        float value[2] = {0.0f, 0.0f};
        for (int c = 0; c < channels; ++c) {
            const float* x = history_[c].data() + offset;
            value[c] = Dot(row, x, width);
            if (!exactPhases_) value[c] += blend * (Dot(row + width, x, width) - value[c]);
        }
        for (int c = 0; c < channels; ++c) output[made * channels + c] = Rounded(value[c]);
        ++made;
        ++outputFrames_;
        nextWhole_ += int64_t(step_ / up_);
        nextPart_ += step_ % up_;
        if (nextPart_ >= up_) {
            nextPart_ -= up_;
            ++nextWhole_;
        }
    }
    return made;
}

void CPcmConvert::PrimeFilters(int32_t) {}

uint32_t CPcmConvert::DestinationLength(uint64_t sourceBytes) const {
    if (source_.blockAlign == 0 || destination_.blockAlign == 0 || source_.samplesPerSec == 0)
        return 0;
    if (!NeedsConversion) return Held(sourceBytes);
    const uint64_t frames = sourceBytes / source_.blockAlign;
    return Held(MulDivRound(frames, destination_.samplesPerSec, source_.samplesPerSec) *
                destination_.blockAlign);
}

uint32_t CPcmConvert::FlushBytes() const {
    if (source_.samplesPerSec == destination_.samplesPerSec || !table_) return 0;
    if (flushed_) return uint32_t(tail_.size()) * (destination_.bitsPerSample == 8 ? 1 : 2);
    const uint64_t total =
        MulDivRound(uint64_t(inputFrames_), destination_.samplesPerSec, source_.samplesPerSec);
    return Held((total - std::min<uint64_t>(total, uint64_t(outputFrames_))) *
                destination_.blockAlign);
}

int32_t CPcmConvert::Flush(uint8_t* destination, int32_t capacity) {
    if (source_.samplesPerSec == destination_.samplesPerSec || !table_ ||
        destination == nullptr || capacity < 1)
        return 0;
    const int channels = destination_.channels;
    if (!flushed_) {
        flushed_ = true;
        const auto total = int64_t(MulDivRound(uint64_t(inputFrames_), destination_.samplesPerSec,
                                               source_.samplesPerSec));
        const int64_t missing = total - outputFrames_;
        if (missing > 0) {
            // Silence follows the stream; the outputs up to its converted length are made.
            for (int c = 0; c < channels; ++c)
                history_[c].resize(history_[c].size() + size_t(half_ + 1), 0.0f);
            tail_.resize(size_t(missing) * size_t(channels));
            const int32_t made =
                MakeOutputs(tail_.data(), int32_t(missing), inputFrames_ + half_);
            tail_.resize(size_t(made) * size_t(channels));
        }
        history_[0].clear();
        history_[1].clear();
    }
    const int32_t fit = std::min<int32_t>(int32_t(tail_.size()),
                                          capacity / destination_.blockAlign * channels);
    const int32_t produced = Deliver(tail_.data(), fit, destination);
    tail_.erase(tail_.begin(), tail_.begin() + fit);
    return produced;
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
    for (int32_t i = 0; i < count; ++i)
        output[i] = uint8_t(std::min((int32_t(input[i]) + 128) >> 8, 127) + 128);
    return count;
}
