#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Blocks of audio as the cart tools move them: signed 16-bit samples, interleaved by channel.
using SampleBlock = std::vector<int16_t>;

// The cart tools' sample arithmetic on blocks of 16-bit interleaved audio. Its laws:
//   DecibelsToPercent(dB)  = 100 x 10^(dB / 20)               (percent of full scale)
//   PercentToLevel(p)      = p x 32767 / 100, to the nearest whole number, held to 0..32767
//   ApplyGain(block, p)    = each sample x p / 100, halves to even, held to -32768..32767
//   MixInto(a, va, b, vb)  = a x va / 100 + b x vb / 100 sample by sample, held like the gain;
//                            as long as `a`: `b` beyond it is left out, `b` shorter is silence
//   TrimLeadingBelow       drops the whole frames before the first frame with a sample whose
//                          magnitude reaches the level; TrimTrailingBelow drops those after the
//                          last such frame. Both leave the block empty when none reaches it.
//   FilterBlock(b, lo, hi) the weighting before loudness is measured: a second-order
//                          Butterworth high-pass at `lo` Hz (rumble and hum do not count), then a
//                          second-order low shelf of -6 dB whose midpoint is `hi` Hz (the low
//                          mid-range counts less than the presence range). Unity gain above a
//                          few times `hi`. Its state carries from block to block until the rate,
//                          channels or corners change, or ResetFilter.
// Blocks are in the rate and channel count last given (SampleRate, Channels); a trailing
// partial frame is left as it is. Nothing here throws on any input.
class AudioProcessor {
public:
    int SampleRate() const { return sampleRate_; }
    void SetSampleRate(int rate);
    int Channels() const { return channels_; }
    void SetChannels(int channels);

    static float DecibelsToPercent(float decibels);
    static int PercentToLevel(double percent);

    void FilterBlock(SampleBlock& block, double lowHz, double highHz);
    void ResetFilter();

    void TrimLeadingBelow(SampleBlock& block, int level, int flags = 0) const;
    void TrimTrailingBelow(SampleBlock& block, int level, int flags = 0) const;
    static void ApplyGain(SampleBlock& block, double percent);
    static SampleBlock MixInto(const SampleBlock& block, double volume, const SampleBlock& tail,
                               double tailVolume);
    static SampleBlock CopySamples(const SampleBlock& block) { return block; }

    // Channel conversion of whole frames: mono to stereo repeats each sample, stereo to mono
    // takes the mean of the pair (halves to even). Counts other than 1 and 2 are refused: the
    // block comes back unchanged and the result is false.
    static bool ConvertChannels(SampleBlock& block, int fromChannels, int toChannels);

private:
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    struct BiquadState {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    void DesignFilter(double lowHz, double highHz);

    int sampleRate_ = 44100;
    int channels_ = 2;
    double designedLow_ = -1, designedHigh_ = -1;
    int designedRate_ = 0, designedChannels_ = 0;
    Biquad highPass_, lowShelf_;
    std::vector<BiquadState> state_;  // two stages per channel
};

// The peak of a block of 16-bit interleaved samples in percent of full scale (32767 = 100 %;
// -32768 reads as 32767). `bytes` counts whole samples only; `channels` below 1 reads as 1.
// `peakLeft` and `peakRight` (either may be null) get the peaks of the first two channels in
// percent. `resolution` is kept for the callers and not used.
float AudioScanBufferForMaxLevel(const void* buffer, size_t bytes, int channels, float* peakLeft,
                                 float* peakRight, int resolution = 24);

// The level scan of a range before it is normalised, fed one block at a time in the source's
// rate and channel count: the peak over the range and, for RMS measuring, the loudness of
// every whole 50 ms window of each block after the loudness weighting (frames left over at
// the end of a block that do not fill a window are not measured). The gain:
//   peak mode:  target / peak percent (no cap: a target above 100 clips)
//   RMS mode:   target / the loudness of the window at 95 % of the sorted window levels,
//               capped so that the loudest peak reaches at most full scale; a range without a
//               whole window is measured as in peak mode.
// Gains are in percent (100 = unchanged); with nothing measured the gain is 100.
class LevelScan {
public:
    // `rms` selects RMS measuring; `expectedFrames` sizes the window list (0: grow as needed).
    LevelScan(int sampleRate, int channels, bool rms, int64_t expectedFrames = 0);

    void AddBlock(const SampleBlock& block);

    float MaxPercentage() const { return maxPercentage_; }
    int16_t PeakValue() const { return peakValue_; }
    int WindowFrames() const { return windowFrames_; }
    const std::vector<double>& WindowLevels() const { return windows_; }
    // The window level (dB below full scale) taken as the range's loudness; false when no
    // window was measured.
    bool Loudness(double& decibels) const;
    double GainPercent(double targetPercent) const;
    // The RMS mode's gain in percent from the loudness and the peak (both percent of full
    // scale): target / loudness, capped so that the peak reaches at most 100 %; 100 for a
    // loudness of 0.
    static double RmsGain(double loudnessPercent, float maxPercentage, double targetPercent);

private:
    AudioProcessor processor_;
    int sampleRate_;
    int channels_;
    bool rms_;
    int windowFrames_ = 0;
    float maxPercentage_ = 0;
    int16_t peakValue_ = 0;
    std::vector<double> windows_;
    SampleBlock filtered_;  // the weighted copy of each block, kept from block to block
    mutable bool sorted_ = true;
    mutable std::vector<double> sortedWindows_;
};
