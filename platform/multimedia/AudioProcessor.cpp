/*
 * Works on blocks of interleaved 16-bit samples: filtering, trimming, gain, mixing and channel
 * conversion, and a level scan that turns peaks and loudness into a gain. Arithmetic is done in
 * double and brought back to 16 bits by one of two rounding routines that agree when rounding is
 * to nearest. The filter keeps its history between blocks, so the blocks of one sound must come in
 * order, with a reset before an unrelated sound. The scan takes blocks one after another, filters
 * a copy of each for its loudness windows, and is asked for the gain at the end.
 */
#include "platform/multimedia/AudioProcessor.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <numbers>

namespace {

// Nearest whole number, halves to the even neighbour, whatever the rounding mode in force.
inline double RoundEven(double value) {
    // Halves are settled by the parity of the floor: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor
    // -3, which is odd, so it gives -2.
    const double floor = std::floor(value);
    const double diff = value - floor;
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

inline int16_t Saturate(double value) {
    // Only NaN differs from itself. It must be caught here, because it would pass both limit tests
    // below and reach the integer cast.
    if (!(value == value)) return 0;
    const double rounded = RoundEven(value);
    if (rounded >= 32767) return 32767;
    if (rounded <= -32768) return -32768;
    return int16_t(rounded);
}

// Saturate for a finite value while the rounding mode is to nearest: adding and taking away
// 1.5 x 2^52 leaves the nearest whole number, halves to even, with no branch, so that a loop
// of it runs on several samples at once. The value is held first, which rounds alike.
inline int16_t SaturateNearest(double value) {
    // Near this value neighbouring doubles are exactly 1 apart, so the addition itself rounds.
    // Compiler options that let floating-point sums be regrouped would cancel the two steps and
    // lose the rounding.
    constexpr double kRounder = 6755399441055744.0;
    const double held = std::min(std::max(value, -32768.0), 32767.0);
    return int16_t(int((held + kRounder) - kRounder));
}

// Whether SaturateNearest gives what Saturate gives.
inline bool RoundingToNearest() { return std::fegetround() == FE_TONEAREST; }

// The result can be 32768, one above the largest sample, so callers that need a 16-bit range limit
// it themselves.
inline int Magnitude(int16_t sample) { return sample == -32768 ? 32768 : std::abs(int(sample)); }

}  // namespace

// Designs nothing; the next FilterBlock sees that the rate differs from the designed one and
// recomputes the filter.
void AudioProcessor::SetSampleRate(int rate) { sampleRate_ = rate; }

void AudioProcessor::SetChannels(int channels) { channels_ = channels; }

// Amplitude, not power: 0 dB is 100 percent and -20 dB is 10 percent.
float AudioProcessor::DecibelsToPercent(float decibels) {
    return float(100.0 * std::pow(10.0, double(decibels) / 20.0));
}

int AudioProcessor::PercentToLevel(double percent) {
    // Written so that NaN ends here too, along with zero and negative values.
    if (!(percent > 0)) return 0;
    // 50 percent is 16383.5 and becomes 16384, the even neighbour; anything above 100 percent
    // stays at 32767.
    return int(std::min(32767.0, RoundEven(percent * 32767.0 / 100.0)));
}

void AudioProcessor::ResetFilter() {
    // FilterBlock requires a rate of at least 1, so 0 never matches and forces a new design with
    // cleared history.
    designedRate_ = 0;
    state_.clear();
}

void AudioProcessor::DesignFilter(double lowHz, double highHz) {
    const double rate = sampleRate_;
    const double nyquist = rate / 2;
    // Corners at or above Nyquist cannot be designed; they are held just below it.
    const double low = std::clamp(lowHz, 1.0, nyquist * 0.95);
    const double high = std::clamp(highHz, 1.0, nyquist * 0.95);

    // Butterworth high-pass (Q = 1/sqrt 2), bilinear transform with pre-warping.
    {
        const double w0 = 2 * std::numbers::pi * low / rate;
        // The divisor is 2Q, with Q written as half the square root of 2. All coefficients below
        // are divided by a0, so the filter step needs no division.
        const double cosw = std::cos(w0), alpha = std::sin(w0) / (2 * std::numbers::sqrt2 / 2);
        const double a0 = 1 + alpha;
        highPass_.b0 = (1 + cosw) / 2 / a0;
        highPass_.b1 = -(1 + cosw) / a0;
        highPass_.b2 = (1 + cosw) / 2 / a0;
        highPass_.a1 = -2 * cosw / a0;
        highPass_.a2 = (1 - alpha) / a0;
    }
    // Low shelf, shelf slope 1.
    {
        // Dividing by 40 gives the square root of the -6 dB amplitude, about 0.708. The shelf
        // formulas apply it twice, so the lowest frequencies end at about 0.501.
        const double gain = std::pow(10.0, -6.0 / 40.0);
        const double w0 = 2 * std::numbers::pi * high / rate;
        const double cosw = std::cos(w0), sinw = std::sin(w0);
        const double alpha = sinw / 2 * std::sqrt(2.0);
        const double root = 2 * std::sqrt(gain) * alpha;
        const double a0 = (gain + 1) + (gain - 1) * cosw + root;
        lowShelf_.b0 = gain * ((gain + 1) - (gain - 1) * cosw + root) / a0;
        lowShelf_.b1 = 2 * gain * ((gain - 1) - (gain + 1) * cosw) / a0;
        lowShelf_.b2 = gain * ((gain + 1) - (gain - 1) * cosw - root) / a0;
        lowShelf_.a1 = -2 * ((gain - 1) + (gain + 1) * cosw) / a0;
        lowShelf_.a2 = ((gain + 1) + (gain - 1) * cosw - root) / a0;
    }
    // The corners are kept as requested, not as held below Nyquist. FilterBlock compares them with
    // its arguments, and a held value would differ on every block, bringing a new design and lost
    // history each time.
    designedLow_ = lowHz;
    designedHigh_ = highHz;
    designedRate_ = sampleRate_;
    designedChannels_ = channels_;
    // Two states for each channel: the high-pass at index 2c and the shelf at 2c + 1. A new design
    // always starts from silence.
    state_.assign(size_t(std::max(1, channels_)) * 2, BiquadState{});
}

void AudioProcessor::FilterBlock(SampleBlock& block, double lowHz, double highHz) {
    // Without a usable rate, channel count or corner the block is left as it is; the negated tests
    // also catch NaN.
    if (sampleRate_ < 1 || channels_ < 1 || !(lowHz > 0) || !(highHz > 0)) return;
    if (designedRate_ != sampleRate_ || designedChannels_ != channels_ || designedLow_ != lowHz ||
        designedHigh_ != highHz)
        DesignFilter(lowHz, highHz);
    const size_t channels = size_t(channels_);
    const size_t frames = block.size() / channels;
    auto run = [](const Biquad& f, BiquadState& s, double x) {
        const double y = f.b0 * x + f.b1 * s.x1 + f.b2 * s.x2 - f.a1 * s.y1 - f.a2 * s.y2;
        // The older value is moved before the newer one is overwritten; the reverse order would
        // leave both history slots equal.
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    };
    // Frame by frame with the channels' states held in locals: the channels' chains of
    // arithmetic overlap, and no sample needs its channel worked out.
    const bool nearest = RoundingToNearest();
    // The states are copied in and written back at the end, so the next block continues where this
    // one stopped. The fixed channel count lets the compiler unroll the inner loop.
    const auto filterChannels = [&]<size_t kChannels>() {
        BiquadState high[kChannels], shelf[kChannels];
        for (size_t c = 0; c < kChannels; ++c) {
            high[c] = state_[c * 2];
            shelf[c] = state_[c * 2 + 1];
        }
        int16_t* sample = block.data();
        for (size_t f = 0; f < frames; ++f, sample += kChannels) {
            for (size_t c = 0; c < kChannels; ++c) {
                const double y = run(lowShelf_, shelf[c], run(highPass_, high[c], sample[c]));
                // The fast rounding needs a finite value and the nearest mode, so anything else
                // goes through Saturate. Rounding touches just the output; the filter states keep
                // the unrounded doubles.
                sample[c] = nearest && std::isfinite(y) ? SaturateNearest(y) : Saturate(y);
            }
        }
        for (size_t c = 0; c < kChannels; ++c) {
            state_[c * 2] = high[c];
            state_[c * 2 + 1] = shelf[c];
        }
    };
    if (channels == 1) return filterChannels.template operator()<1>();
    if (channels == 2) return filterChannels.template operator()<2>();
    // The same arithmetic for more than two channels, working on the stored states directly.
    // Samples of a partial last frame stay unfiltered here as in the fast paths.
    for (size_t i = 0; i < frames * channels; ++i) {
        const size_t c = i % channels;
        double y = run(highPass_, state_[c * 2], block[i]);
        y = run(lowShelf_, state_[c * 2 + 1], y);
        block[i] = Saturate(y);
    }
}

// Cuts whole frames, so the channels stay aligned. One channel reaching the level is enough to
// keep a frame: in stereo, a first loud sample in frame 3 removes 6 samples. A block that never
// reaches the level becomes empty.
void AudioProcessor::TrimLeadingBelow(SampleBlock& block, int level, int) const {
    const size_t channels = size_t(std::max(1, channels_));
    const size_t frames = block.size() / channels;
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
            if (Magnitude(block[f * channels + c]) >= level) {
                block.erase(block.begin(), block.begin() + std::ptrdiff_t(f * channels));
                return;
            }
    block.clear();
}

void AudioProcessor::TrimTrailingBelow(SampleBlock& block, int level, int) const {
    const size_t channels = size_t(std::max(1, channels_));
    const size_t frames = block.size() / channels;
    // Testing before the decrement lets the unsigned index run down to 0 without wrapping, and
    // skips the loop when there are no frames.
    for (size_t f = frames; f-- > 0;)
        for (size_t c = 0; c < channels; ++c)
            if (Magnitude(block[f * channels + c]) >= level) {
                // The loud frame itself is kept; a partial frame at the end goes with the rest.
                block.resize((f + 1) * channels);
                return;
            }
    block.clear();
}

void AudioProcessor::ApplyGain(SampleBlock& block, double percent) {
    const double factor = percent / 100.0;
    // An infinite or NaN factor takes the slower loop, where a NaN product becomes 0 instead of
    // reaching an undefined cast.
    if (std::isfinite(factor) && RoundingToNearest()) {
        for (int16_t& sample : block) sample = SaturateNearest(sample * factor);
        return;
    }
    for (int16_t& sample : block) sample = Saturate(sample * factor);
}

// The result is as long as the block: a shorter tail counts as silence once it ends, and the
// excess of a longer one is ignored. The sum is rounded and limited once, so two loud inputs clip
// just in the total.
SampleBlock AudioProcessor::MixInto(const SampleBlock& block, double volume, const SampleBlock& tail,
                                    double tailVolume) {
    const double a = volume / 100.0, b = tailVolume / 100.0;
    SampleBlock mixed(block.size());
    for (size_t i = 0; i < mixed.size(); ++i) {
        const double x = i < block.size() ? block[i] * a : 0.0;
        const double y = i < tail.size() ? tail[i] * b : 0.0;
        mixed[i] = Saturate(x + y);
    }
    return mixed;
}

bool AudioProcessor::ConvertChannels(SampleBlock& block, int fromChannels, int toChannels) {
    // Refusing comes before any change, so the block is intact when false is returned.
    if (fromChannels < 1 || fromChannels > 2 || toChannels < 1 || toChannels > 2) return false;
    if (fromChannels == toChannels) return true;
    SampleBlock out;
    if (fromChannels == 1) {
        out.resize(block.size() * 2);
        for (size_t i = 0; i < block.size(); ++i) out[2 * i] = out[2 * i + 1] = block[i];
    } else {
        out.resize(block.size() / 2);
        // Averaging in double cannot overflow: 32767 and 32766 give 32766.5, which rounds to the
        // even 32766. An unpaired last sample is dropped.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = Saturate((double(block[2 * i]) + block[2 * i + 1]) / 2.0);
    }
    block = std::move(out);
    return true;
}

float AudioScanBufferForMaxLevel(const void* buffer, size_t bytes, int channels, float* peakLeft,
                                 float* peakRight, int) {
    const auto* samples = static_cast<const int16_t*>(buffer);
    // A null buffer counts as empty and gives zero peaks; an odd byte at the end is ignored.
    const size_t count = buffer ? bytes / sizeof(int16_t) : 0;
    const size_t step = size_t(std::max(1, channels));
    int peaks[2] = {0, 0};
    int peak = 0;
    if (step <= 2) {
        // One or two channels, the usual ones: each channel's samples without a division per
        // sample, so that the compiler takes several at once.
        const size_t frames = count / step;
        int left = 0, right = 0;
        for (size_t f = 0; f < frames; ++f) {
            // Limiting to 32767 makes a sample of -32768 read as 100 percent, not slightly more.
            left = std::max(left, std::min(32767, Magnitude(samples[f * step])));
            if (step == 2) right = std::max(right, std::min(32767, Magnitude(samples[f * 2 + 1])));
        }
        // The first sample of a partial frame at the end.
        if (frames * step < count) left = std::max(left, std::min(32767, Magnitude(samples[count - 1])));
        peaks[0] = left;
        peaks[1] = right;
        peak = std::max(left, right);
    } else {
        for (size_t i = 0; i < count; ++i) {
            const int m = std::min(32767, Magnitude(samples[i]));
            peak = std::max(peak, m);
            const size_t c = i % step;
            // Channels after the second count in the overall peak but have no peak of their own.
            if (c < 2) peaks[c] = std::max(peaks[c], m);
        }
    }
    if (peakLeft) *peakLeft = float(peaks[0] * 100.0 / 32767.0);
    // Mono reports its single peak on both sides.
    if (peakRight) *peakRight = float(peaks[step > 1 ? 1 : 0] * 100.0 / 32767.0);
    return float(peak * 100.0 / 32767.0);
}

LevelScan::LevelScan(int sampleRate, int channels, bool rms, int64_t expectedFrames)
    : sampleRate_(std::max(1, sampleRate)), channels_(std::clamp(channels, 1, 2)), rms_(rms) {
    processor_.SetSampleRate(sampleRate_);
    processor_.SetChannels(channels_);
    if (rms_) {
        // A window lasts 50 ms: 400 frames at 8000 Hz, and 1102 at 22050 Hz, where 1102.5 goes to
        // the even number. At rates of 10 Hz or less it is 0, and no windows are made.
        windowFrames_ = int(RoundEven(0.05 * sampleRate_));
        if (windowFrames_ > 0 && expectedFrames > 0)
            windows_.reserve(size_t(std::min<int64_t>(RoundEven(double(expectedFrames) / windowFrames_),
                                                      int64_t(1) << 24)));
    }
}

void LevelScan::AddBlock(const SampleBlock& block) {
    if (block.size() < 2) return;
    const float level = AudioScanBufferForMaxLevel(block.data(), block.size() * sizeof(int16_t),
                                                   channels_, nullptr, nullptr, 24);
    // The peak is taken from the unfiltered sound, because the gain limit in RmsGain concerns the
    // samples that will be amplified.
    if (level > maxPercentage_) {
        maxPercentage_ = level;
        peakValue_ = int16_t(RoundEven(double(level) / 100.0 * 32767.0));
    }
    if (!rms_ || windowFrames_ <= 0) return;
    // A member, so its storage is reused from block to block; the caller's block is not altered.
    SampleBlock& filtered = filtered_;
    filtered.assign(block.begin(), block.end());
    processor_.FilterBlock(filtered, 150, 390);
    // Sums and counter start anew with each block, so a window lies within one block. At 8000 Hz a
    // block of 1000 frames gives two windows, and its last 200 frames enter none.
    double sumLeft = 0, sumRight = 0;
    int counter = 0;
    const size_t frames = filtered.size() / size_t(channels_);
    for (size_t f = 0; f < frames; ++f) {
        const int16_t left = filtered[f * size_t(channels_)];
        if (left > peakValue_) peakValue_ = left;
        sumLeft += double(left) * left;
        if (channels_ == 2) {
            const int16_t right = filtered[f * 2 + 1];
            if (right > peakValue_) peakValue_ = right;
            sumRight += double(right) * right;
        }
        if (++counter == windowFrames_) {
            const double meanSquare = channels_ == 2 ? (sumLeft + sumRight) / 2 : sumLeft;
            // A silent window counts as an rms of 1, about -90.3 dB, since the logarithm of 0 has
            // no finite value.
            const double rms = meanSquare > 0 ? std::sqrt(meanSquare / counter) : 1.0;
            windows_.push_back(20.0 * std::log10(rms / 32767.0));
            // Marks the sorted copy as out of date, so that Loudness rebuilds it.
            sorted_ = false;
            sumLeft = sumRight = 0;
            counter = 0;
        }
    }
}

bool LevelScan::Loudness(double& decibels) const {
    if (windows_.empty()) return false;
    // Sorting is put off until a result is wanted and repeated only after new windows. The method
    // is const but writes this cache.
    if (!sorted_) {
        sortedWindows_ = windows_;
        std::sort(sortedWindows_.begin(), sortedWindows_.end());
        sorted_ = true;
    }
    const double count = double(sortedWindows_.size());
    // Takes the level near the top five percent, so that long quiet stretches do not pull the
    // loudness down. With 100 windows it is the 95th smallest; the lower limit of 1 keeps the
    // index valid for a single window.
    const size_t index = size_t(std::clamp(RoundEven(count * 0.95), 1.0, count));
    decibels = sortedWindows_[index - 1];
    return true;
}

// Uses loudness when windows exist and otherwise the peak: a peak of 50 with a target of 90 gives
// 180 percent. Pure silence without windows gives 100, which changes nothing.
double LevelScan::GainPercent(double targetPercent) const {
    double loudness = 0;
    if (rms_ && Loudness(loudness)) {
        const double percent =
            std::clamp(double(AudioProcessor::DecibelsToPercent(float(loudness))), 0.0, 100.0);
        return RmsGain(percent, maxPercentage_, targetPercent);
    }
    if (maxPercentage_ > 0) return targetPercent / maxPercentage_ * 100.0;
    return 100.0;
}

double LevelScan::RmsGain(double loudnessPercent, float maxPercentage, double targetPercent) {
    if (!(loudnessPercent > 0)) return 100.0;
    double factor = targetPercent / loudnessPercent;
    // The gain may not push the peak over full scale. With loudness 20, target 40 and peak 80 the
    // factor 2 would give 160, so it becomes 100 / 80 and the result is 125 percent. A peak of 0
    // never gets here, so there is no division by zero.
    if (float(factor * maxPercentage) > 100.0f) factor = 100.0 / maxPercentage;
    return factor * 100.0;
}
