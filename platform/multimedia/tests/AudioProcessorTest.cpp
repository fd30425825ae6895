/*
 * Pins down the arithmetic on interleaved 16-bit samples: gain, mixing, trimming, channel
 * conversion, peak scans, loudness weighting and the gain derived from a measured level. Tone
 * makes sine material and Rms measures it, while short literal blocks give results that can be
 * checked sample by sample. A LevelScan is given its material through AddBlock first and asked for
 * levels or gain afterwards.
 */
#include "platform/multimedia/AudioProcessor.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <numbers>
#include <random>

namespace {

// Writes the same value to each channel of a frame. The cast does not saturate, so the amplitude
// has to stay within the 16-bit range.
SampleBlock Tone(int rate, int channels, double hz, double amplitude, int frames) {
    SampleBlock block(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            block[size_t(f * channels + c)] =
                int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * f / rate)));
    return block;
}

// Here `from` counts samples, not frames, and must be below the block size, or the division has no
// samples to average over.
double Rms(const SampleBlock& block, size_t from) {
    double sum = 0;
    for (size_t i = from; i < block.size(); ++i) sum += double(block[i]) * block[i];
    return std::sqrt(sum / double(block.size() - from));
}

}  // namespace

TEST(AudioProcessorTest, LawsOfLevelsAndGain) {
    // Each 20 dB down divides the percentage by ten. The lowest case is one step of full scale:
    // 100 / 32767 is about 0.00305.
    EXPECT_FLOAT_EQ(AudioProcessor::DecibelsToPercent(0), 100);
    EXPECT_NEAR(AudioProcessor::DecibelsToPercent(-20), 10, 1e-4);
    EXPECT_NEAR(AudioProcessor::DecibelsToPercent(-90.309f), 0.00305, 1e-5);
    struct LevelCase { double percent; int level; };
    // Half of 32767 is 16383.5 and gives 16384, and 10 % is 3276.7 and gives 3277. Percentages
    // outside 0 to 100 are held at the ends.
    for (const LevelCase& c : {LevelCase{100, 32767}, LevelCase{50, 16384}, LevelCase{0, 0},
                               LevelCase{-5, 0}, LevelCase{250, 32767}, LevelCase{10, 3277}})
        EXPECT_EQ(AudioProcessor::PercentToLevel(c.percent), c.level) << c.percent;

    struct GainCase { int16_t sample; double percent; int16_t expected; };
    // Halves go to the even neighbour: 1.5 gives 2, 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    // Doubling 30000 saturates at 32767 instead of wrapping.
    for (const GainCase& c : {GainCase{1000, 180, 1800}, GainCase{30000, 200, 32767},
                              GainCase{-30000, 200, -32768}, GainCase{3, 50, 2},
                              GainCase{5, 50, 2}, GainCase{7, 50, 4}, GainCase{-5, 50, -2},
                              GainCase{1234, 100, 1234}}) {
        SampleBlock block{c.sample};
        AudioProcessor::ApplyGain(block, c.percent);
        EXPECT_EQ(block[0], c.expected) << c.sample << " x " << c.percent << " %";
    }
}

// The gain rounds halves to even whatever rounding mode is in force: with gains whose products
// are exact, so that only that rounding could differ, every mode gives the same samples, over
// loud and quiet material, gains that saturate and gains that land on halves.
TEST(AudioProcessorTest, GainGivesTheSameSamplesInEveryRoundingMode) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(-32768, 32767);
    // The input is made before the rounding mode changes, so the runs differ in ApplyGain alone.
    SampleBlock input = Tone(44100, 2, 90, 30000, 20000);
    for (size_t i = 0; i < input.size(); i += 3) input[i] = int16_t(any(random));
    const auto process = [&](int mode) {
        const int before = std::fegetround();
        std::fesetround(mode);
        std::vector<SampleBlock> out;
        for (const double percent : {50.0, 150.0, 250.0, -75.0, 12.5, 100.0}) {
            // Each gain starts from a fresh copy, so the result of one is not the input of the
            // next.
            out.push_back(input);
            AudioProcessor::ApplyGain(out.back(), percent);
        }
        // The rounding mode belongs to the thread and would otherwise carry over into later tests.
        std::fesetround(before);
        return out;
    };
    const std::vector<SampleBlock> nearest = process(FE_TONEAREST);
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO})
        EXPECT_EQ(process(mode), nearest) << "mode " << mode;
}

TEST(AudioProcessorTest, TrimsWholeFramesAgainstTheLevel) {
    AudioProcessor processor;
    processor.SetChannels(2);
    struct Case { const char* name; SampleBlock block; SampleBlock leading; SampleBlock trailing; };
    // With a level of 99, one channel reaching it keeps the whole frame: 100 on the right saves
    // the 3 beside it. A sample equal to the level counts as reaching it. The magnitude of -32768
    // does not fit 16 bits, yet it has to count as loud.
    const Case cases[] = {
        {"right channel reaches", {1, 2, 3, 100, 5, 6, 7, 8}, {3, 100, 5, 6, 7, 8}, {1, 2, 3, 100}},
        {"negative full scale", {0, 0, -32768, 0, 0, 0}, {-32768, 0, 0, 0}, {0, 0, -32768, 0}},
        {"none reaches", {1, -1, 2, 2}, {}, {}},
        {"level met exactly", {99, 0, 0, -99, 5, 5}, {99, 0, 0, -99, 5, 5}, {99, 0, 0, -99}},
    };
    for (const Case& c : cases) {
        SampleBlock leading = c.block, trailing = c.block;
        processor.TrimLeadingBelow(leading, 99, 0);
        processor.TrimTrailingBelow(trailing, 99, 0);
        EXPECT_EQ(leading, c.leading) << c.name;
        EXPECT_EQ(trailing, c.trailing) << c.name;
    }
}

TEST(AudioProcessorTest, MixesIntoTheBlockAndSaturates) {
    // The first block sets the length. 750 + 1500 is 2250, 750 - 24576 is -23826, and the third
    // sample has no partner, so it is only scaled to 22500.
    const SampleBlock mixed = AudioProcessor::MixInto({1000, 1000, 30000}, 75, {2000, -32768}, 75);
    EXPECT_EQ(mixed, (SampleBlock{2250, -23826, 22500}));
    // The sum of 60000 saturates, and the extra 4 in the second block is dropped.
    const SampleBlock loud = AudioProcessor::MixInto({30000}, 100, {30000, 4}, 100);
    EXPECT_EQ(loud, (SampleBlock{32767}));
}

TEST(AudioProcessorTest, ConvertsChannelsOfWholeFrames) {
    SampleBlock mono{1, -2, 3};
    EXPECT_TRUE(AudioProcessor::ConvertChannels(mono, 1, 2));
    EXPECT_EQ(mono, (SampleBlock{1, 1, -2, -2, 3, 3}));
    SampleBlock stereo{3, 4, -3, 0, 32767, 32767, 1};
    EXPECT_TRUE(AudioProcessor::ConvertChannels(stereo, 2, 1));
    EXPECT_EQ(stereo, (SampleBlock{4, -2, 32767}));  // 3.5 -> 4, -1.5 -> -2; partial frame dropped
    SampleBlock kept{1, 2, 3};
    // An unsupported channel pair is refused and the block stays as it was.
    EXPECT_FALSE(AudioProcessor::ConvertChannels(kept, 3, 2));
    EXPECT_EQ(kept, (SampleBlock{1, 2, 3}));
}

TEST(AudioProcessorTest, ScansThePeakOfEveryChannel) {
    const SampleBlock block{100, -32768, 16384, 5, -7};
    float left = -1, right = -1;
    // The length is given in bytes, hence the factor of two. The left channel holds 100, 16384 and
    // -7, the right -32768 and 5, and negative full scale reads as 100 % rather than slightly
    // more.
    EXPECT_FLOAT_EQ(AudioScanBufferForMaxLevel(block.data(), block.size() * 2, 2, &left, &right), 100);
    EXPECT_NEAR(left, 50.0, 0.01);
    EXPECT_FLOAT_EQ(right, 100);
    // A byte count that ends inside a sample reads only the whole samples before it.
    EXPECT_NEAR(AudioScanBufferForMaxLevel(block.data(), 5, 2, nullptr, nullptr), 100, 1e-4);
    EXPECT_FLOAT_EQ(AudioScanBufferForMaxLevel(nullptr, 10, 2, nullptr, nullptr), 0);
}

TEST(AudioProcessorTest, ScansEveryChannelCountAndAPartialLastFrame) {
    // Full scale is 32767, so the expected peaks below are given as samples and -32768 is listed
    // as 32767.
    const auto percent = [](int sample) { return float(sample * 100.0 / 32767.0); };
    const struct {
        const char* name;
        int channels;
        SampleBlock block;
        int peak, left, right;  // as samples
    } cases[] = {
        {"mono: the right channel is the left", 1, {5, -16384, 7}, 16384, 16384, 16384},
        {"mono at the negative end", 1, {3, -32768}, 32767, 32767, 32767},
        {"stereo whose loudest sample is a partial frame's", 2, {1, 2, 3, 4, -32767}, 32767, 32767, 4},
        {"three channels: the third counts for the peak only", 3, {10, 20, 300, 40, 50, 60, 70},
         300, 70, 50},
    };
    // In the three-channel case the frames are 10 20 300, 40 50 60 and a lone 70: the left peak is
    // 70, the right 50, and 300 shows only in the overall peak.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float left = -1, right = -1;
        EXPECT_FLOAT_EQ(AudioScanBufferForMaxLevel(c.block.data(), c.block.size() * 2, c.channels,
                                                   &left, &right),
                        percent(c.peak));
        EXPECT_FLOAT_EQ(left, percent(c.left));
        EXPECT_FLOAT_EQ(right, percent(c.right));
    }
}

TEST(AudioProcessorTest, LoudnessWeightingPassesPresenceAndCutsRumble) {
    struct Case { double hz; double minDb; double maxDb; };
    // The bounds are in decibels relative to the unfiltered tone: strong loss at 30 Hz, partial
    // loss at the two frequencies handed to the filter, and almost none from 2000 Hz up.
    for (const Case& c : {Case{30, -40, -12}, Case{150, -10, -5}, Case{390, -5, -1.5},
                          Case{2000, -0.5, 0.1}, Case{8000, -0.1, 0.1}}) {
        AudioProcessor processor;
        processor.SetSampleRate(44100);
        processor.SetChannels(1);
        SampleBlock block = Tone(44100, 1, c.hz, 10000, 44100);
        // Only the second half of the one-second tone is measured, before and after alike, so the
        // filter's settling at the start does not affect the ratio.
        const double before = Rms(block, 22050);
        processor.FilterBlock(block, 150, 390);
        const double db = 20 * std::log10(Rms(block, 22050) / before);
        EXPECT_GE(db, c.minDb) << c.hz << " Hz";
        EXPECT_LE(db, c.maxDb) << c.hz << " Hz";
    }
}

TEST(LevelScanTest, WindowLengthFollowsTheRate) {
    struct Case { int rate; int window; };
    // A window is a twentieth of a second, rounded down to whole frames: 22050 / 20 is 1102.5 and
    // gives 1102.
    for (const Case& c : {Case{44100, 2205}, Case{22050, 1102}, Case{11025, 551}, Case{8000, 400},
                          Case{48000, 2400}})
        EXPECT_EQ(LevelScan(c.rate, 2, true).WindowFrames(), c.window) << c.rate;
    // A second at 22050 Hz holds 20 whole windows; the 10 frames left over are not measured.
    LevelScan scan(22050, 1, true);
    scan.AddBlock(Tone(22050, 1, 1000, 1000, 22050));
    EXPECT_EQ(scan.WindowLevels().size(), 20u);
    LevelScan silent(44100, 2, true);
    silent.AddBlock(SampleBlock(2205 * 2, 0));
    ASSERT_EQ(silent.WindowLevels().size(), 1u);
    // Digital silence reads as the level of one step, 20 * log10(1 / 32767), instead of minus
    // infinity.
    EXPECT_NEAR(silent.WindowLevels()[0], -90.31, 0.005);
}

TEST(LevelScanTest, PeakGainAndItsEdges) {
    LevelScan half(44100, 2, false);
    // At 441 Hz a period is exactly 100 frames, so frame 25 falls on the crest, where 16383.5
    // rounds to 16384, or 50 %. Reaching 90 % then takes a gain of 90 / 50, which is 180 %.
    half.AddBlock(Tone(44100, 2, 441, 16383.5, 4410));
    EXPECT_NEAR(half.MaxPercentage(), 50, 0.01);
    EXPECT_NEAR(half.GainPercent(90), 180, 0.05);
    EXPECT_EQ(half.PeakValue(), 16384);
    LevelScan silent(44100, 2, false);
    silent.AddBlock(SampleBlock(4410, 0));
    // Silence has no peak to divide by, so the gain stays at 100 %, which changes nothing.
    EXPECT_EQ(silent.GainPercent(90), 100);
    // Peak gain has no cap: a target above the peak is reached even past full scale.
    EXPECT_NEAR(half.GainPercent(150), 300, 0.1);
}

TEST(LevelScanTest, RmsLoudnessIsTheWindowAtNinetyFivePercent) {
    // Windows of rising loudness; the chosen one is the 10th of 10, 19th of 20 and 1st of 1.
    struct Case { int windows; int chosen; };
    for (const Case& c : {Case{10, 10}, Case{20, 19}, Case{1, 1}}) {
        LevelScan scan(8000, 1, true);
        // At 8000 Hz a window is 400 frames, so each block fills exactly one, and the amplitude
        // grows by 300 from one window to the next.
        for (int w = 1; w <= c.windows; ++w) scan.AddBlock(Tone(8000, 1, 2000, 300.0 * w, 400));
        double loudness = 0;
        ASSERT_TRUE(scan.Loudness(loudness));
        std::vector<double> levels = scan.WindowLevels();
        std::sort(levels.begin(), levels.end());
        EXPECT_DOUBLE_EQ(loudness, levels[size_t(c.chosen - 1)]) << c.windows;
    }
    LevelScan shorter(44100, 1, true);
    // 500 frames do not fill the 2205-frame window, so there is no loudness to report and the gain
    // falls back on the peak.
    shorter.AddBlock(Tone(44100, 1, 441, 16383.5, 500));
    double unused = 0;
    EXPECT_FALSE(shorter.Loudness(unused));
    EXPECT_NEAR(shorter.GainPercent(90), 180, 0.2);  // measured like a peak
}

TEST(LevelScanTest, RmsGainIsCappedByThePeak) {
    struct Case { double loudness; float peak; double target; double gain; };
    // The target asks for 25 / 10, or 250 %. A peak of 60 would then reach 150, so the gain stops
    // at 100 / 60, about 167 %; a peak of 20 reaches only 50 and takes the full 250 %. Zero
    // loudness leaves the gain at 100.
    for (const Case& c : {Case{10, 60, 25, 100.0 / 60 * 100}, Case{10, 20, 25, 250},
                          Case{0, 60, 25, 100}})
        EXPECT_NEAR(LevelScan::RmsGain(c.loudness, c.peak, c.target), c.gain, 0.01)
            << c.loudness << " " << c.peak;
}
