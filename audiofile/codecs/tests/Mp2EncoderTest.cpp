// The Layer II encoder: its tables, its frame layout and its refusals, and its streams checked
// with FFmpeg's prober, mpg123 and against TwoLAME at the same bit rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audiofile/codecs/CMp2Encoder.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

// Compares the four fields that describe one allocation choice, in the order in which the tests
// below write them.
bool SameEntry(const AllocEntry& e, int steps, int bits, int grouping, int cls) {
    return e.Steps == steps && e.Bits == bits && e.Grouping == grouping && e.QuantClass == cls;
}

// Converts a threshold energy to dB with a fixed offset. 10156347392 is 100.07 dB before the
// offset and 58.23 after it. The energy must be above 0.
double ThresholdDb(float energy) { return 10 * std::log10(energy) - 41.837376; }

// Encodes interleaved samples whole frame by whole frame, as the format engine does.
std::vector<uint8_t> Encode(CMp2Encoder& encoder, const std::vector<int16_t>& samples,
                            std::vector<int>* frameSizes = nullptr) {
    // One frame buffer serves all calls; only the bytes a call reports as produced are copied to
    // the stream.
    std::vector<uint8_t> stream, frame(encoder.OutputBufferSize);
    // Init must have succeeded: FrameSamples is 0 after a refusal or Close, and the loop would
    // then never advance. Samples that don't fill a last frame are dropped.
    const size_t n = encoder.FrameSamples;
    for (size_t at = 0; at + n <= samples.size(); at += n) {
        int produced = 0;
        EXPECT_EQ(
            encoder.EncodeFrame(static_cast<int>(n), samples.data() + at, frame.data(), produced),
            0);
        stream.insert(stream.end(), frame.begin(), frame.begin() + produced);
        if (frameSizes) frameSizes->push_back(produced);
    }
    return stream;
}

}  // namespace

TEST(Mp2Tables, AllocationListsAndTheirTables) {
    CMp2Encoder e;
    struct {
        int list;
        int rows;
        int limit;
    } lists[] = {{0, 288, 27}, {1, 300, 30}, {2, 80, 8}, {3, 112, 12}, {4, 196, 30}};
    for (const auto& l : lists) {
        // Each list ends in a marker row with -1 for subband and index, whose Steps field holds
        // the number of subbands instead. The row before it must belong to the last of them: list
        // 0 has its marker at row 288 with limit 27, so row 287 is for subband 26.
        const AllocListRow& end = e.AllocList[l.list][l.rows];
        EXPECT_EQ(end.Subband, -1) << l.list;
        EXPECT_EQ(end.AllocIndex, -1) << l.list;
        EXPECT_EQ(end.Steps, l.limit) << l.list;
        EXPECT_EQ(e.AllocList[l.list][l.rows - 1].Subband, l.limit - 1) << l.list;
    }
    // Expands the lists into a table indexed by list, subband and allocation index. The entries
    // checked below are read after this call.
    e.BuildAllocTables();
    EXPECT_EQ(e.AllocTable[0][0][0].Bits, 4);
    EXPECT_TRUE(SameEntry(e.AllocTable[0][11][7], 65535, 16, 3, 16));
    // With grouping 1, three samples share one code: 3 steps give 27 combinations, which fit in 5
    // bits. In the same way 9 steps give 729, which fit in 10. With grouping 3 each sample has its
    // own code.
    EXPECT_TRUE(SameEntry(e.AllocTable[0][23][1], 3, 5, 1, 0));
    EXPECT_TRUE(SameEntry(e.AllocTable[2][1][15], 32767, 15, 3, 15));
    EXPECT_TRUE(SameEntry(e.AllocTable[4][29][3], 9, 10, 1, 3));
    // Subbands from the limit up can't carry samples, so their entries must be all zero and not
    // leftovers.
    for (int sb = 27; sb < 32; ++sb)
        for (int a = 0; a < 16; ++a) EXPECT_TRUE(SameEntry(e.AllocTable[0][sb][a], 0, 0, 0, 0));
    for (int l = 0; l < 5; ++l) EXPECT_EQ(e.SbLimit[l], lists[l].limit);
}

TEST(Mp2Tables, RuleBasedValues) {
    CMp2Encoder e;
    // Three indices halve the factor: 2.0 at 0, 1.0 at 3, and about 2 to the power -15 at 48.
    // Entry 63 falls outside that rule. The tables hold rounded decimals, so exact comparison with
    // the same decimals works, and a computed power of two would not always match.
    EXPECT_EQ(e.ScaleFactor[0], 2.0);
    EXPECT_EQ(e.ScaleFactor[3], 1.0);
    EXPECT_EQ(e.ScaleFactor[48], 0.00003051757813);
    EXPECT_EQ(e.ScaleFactor[63], 1e-20);
    // In the classes checked here A is 1 + B apart from rounding in the ninth place: 0.875 = 1 -
    // 0.125.
    EXPECT_EQ(e.QuantA[2], 0.875);
    EXPECT_EQ(e.QuantB[2], -0.125);
    EXPECT_EQ(e.QuantA[16], 0.999984741);
    EXPECT_EQ(e.QuantB[16], -0.000015259);
    EXPECT_EQ(e.QuantA[10], 0.999023438);
    EXPECT_EQ(e.QuantB[10], -0.000976563);
    EXPECT_EQ(e.AllocSnr[0], 0.0);
    EXPECT_EQ(e.AllocSnr[1], 7.0);
    EXPECT_EQ(e.AllocSnr[17], 98.01);
    EXPECT_EQ(e.AnalysisWindow[256], 0.035780907);
    // The window's largest value is in its middle, at 256; no other entry may exceed it in size.
    for (int i = 0; i < 512; ++i) EXPECT_LE(std::fabs(e.AnalysisWindow[i]), 0.035780907) << i;
    EXPECT_EQ(e.BitMask[0], 0);
    EXPECT_EQ(e.BitMask[8], 255);
    // The first index is 1 for rates from 32000 Hz and 0 below. The middle index 1 selects the
    // Layer II row, which tops out at 384 or 160 kbit/s.
    EXPECT_EQ(e.BitrateKbps[1][1][14], 384);
    EXPECT_EQ(e.BitrateKbps[0][1][14], 160);
    EXPECT_EQ(e.BitrateKbps[1][0][14], 448);
}

TEST(Mp2Tables, ThresholdInQuiet) {
    CMp2Encoder e;
    struct {
        int table;
        float line0, line1, smallest;
        int smallestAt, highFrom;
    } rows[] = {{0, 10156347392.0f, 33708348.0f, 4861.1298828125f, 104, 480},
                {1, 488357088.0f, 5898447.0f, 4849.9501953125f, 76, 464},
                {2, 247592464.0f, 3987838.75f, 4849.9501953125f, 68, 428}};
    // Each curve falls to its smallest value at smallestAt, rises from there, and stays at one
    // ceiling value from highFrom to the last line, 512. Equal neighbours are allowed on both
    // slopes.
    for (const auto& r : rows) {
        const float* t = e.QuietThreshold[r.table];
        EXPECT_EQ(t[0], r.line0) << r.table;
        EXPECT_EQ(t[1], r.line1) << r.table;
        EXPECT_EQ(t[r.smallestAt], r.smallest) << r.table;
        for (int j = 1; j < 513; ++j) {
            if (j <= r.smallestAt)
                EXPECT_LE(t[j], t[j - 1]) << r.table << " line " << j;
            else
                EXPECT_GE(t[j], t[j - 1]) << r.table << " line " << j;
        }
        // The line just before highFrom must still be below the ceiling, which pins down where the
        // flat part begins.
        EXPECT_LT(t[r.highFrom - 1], 60776765194240.0f) << r.table;
        for (int j = r.highFrom; j < 513; ++j) EXPECT_EQ(t[j], 60776765194240.0f) << r.table;
    }
    // Rows quoted in dB.
    EXPECT_NEAR(ThresholdDb(e.QuietThreshold[1][23]), 3.25, 0.01);
    EXPECT_NEAR(ThresholdDb(e.QuietThreshold[1][93]), -3.19, 0.01);
    EXPECT_NEAR(ThresholdDb(e.QuietThreshold[0][0]), 58.23, 0.01);
}

TEST(Mp2Tables, ModelConstants) {
    CMp2Encoder e;
    EXPECT_EQ(e.CriticalBandEdges[5], 510.0f);
    EXPECT_EQ(e.CriticalBandEdges[26], 30000.0f);
    EXPECT_EQ(e.MinSnrByBark[9], 4.4f);
    EXPECT_EQ(e.MinSnrByBark[10], 4.5f);
    EXPECT_EQ(e.MinSnrByBark[23], 4.5f);
    EXPECT_EQ(e.MinSnrByBark[24], 3.5f);
    EXPECT_EQ(e.NoiseMaskingTone, 5.5);
    // New and Oldest start on the same slot and Old on the other one.
    EXPECT_EQ(e.Model2New, 0);
    EXPECT_EQ(e.Model2Old, 1);
    EXPECT_EQ(e.Model2Oldest, 0);
}

TEST(Mp2Tables, InitTablesAgainChangesNothing) {
    auto once = std::make_unique<CMp2Encoder>();
    auto twice = std::make_unique<CMp2Encoder>();
    twice->InitTables();
    // Compares the raw bytes of all members from BitrateKbps to the end of Model2Spectrum, so it
    // depends on their order of declaration. A member added between the two is compared as well
    // and must get the same bytes in every object.
    EXPECT_EQ(std::memcmp(&once->BitrateKbps, &twice->BitrateKbps,
                          reinterpret_cast<const char*>(&once->Model2Spectrum + 1) -
                              reinterpret_cast<const char*>(&once->BitrateKbps)),
              0);
}

TEST(Mp2Encoder, AllocationTableChoice) {
    // The choice depends on the rate and on the bit rate per channel: at 44100 Hz, 128 kbit/s
    // takes table 0 for two channels but table 1 for one. Rates below 32000 Hz take table 4
    // whatever the bit rate. Mode 3 is one channel, the others are two.
    struct {
        int rate, mode, kbps, table, limit;
    } cases[] = {{48000, 0, 128, 0, 27}, {44100, 0, 128, 0, 27}, {44100, 3, 128, 1, 30},
                 {44100, 0, 192, 1, 30}, {48000, 3, 48, 2, 8},   {48000, 0, 64, 2, 8},
                 {32000, 0, 64, 3, 12},  {32000, 3, 32, 3, 12},  {22050, 0, 64, 4, 30},
                 {24000, 3, 160, 4, 30}, {16000, 0, 8, 4, 30}};
    for (const auto& c : cases) {
        CMp2Encoder e;
        ASSERT_EQ(e.Init(c.rate, c.mode, c.kbps), 0) << c.rate << " " << c.kbps;
        int version = c.rate < 32000 ? 0 : 1;
        int index = 0, bitrate = 0;
        // The table holds kHz as fractions such as 44.1, so the product is rounded before it is
        // compared with a whole number of Hz.
        for (int i = 0; i < 3; ++i)
            if (std::lround(e.SampleRateKhz[version][i] * 1000) == c.rate) index = i;
        for (int i = 1; i < 15; ++i)
            if (e.BitrateKbps[version][1][i] == c.kbps) bitrate = i;
        // PickAllocTable takes table indices rather than Hz and kbit/s, which is why both are
        // looked up first.
        const int table = e.PickAllocTable(version, index, bitrate, c.mode == 3 ? 1 : 2);
        EXPECT_EQ(table, c.table) << c.rate << " " << c.mode << " " << c.kbps;
        EXPECT_EQ(e.SbLimit[table], c.limit);
    }
}

TEST(Mp2Encoder, RefusesWhatLayerTwoCannotCarry) {
    // The reasons differ: 24 kbit/s is not in the list for 44100 Hz, 192 and 448 lie above the
    // highest entry for their rates, 11025 and 8000 Hz are not supported, 0 is no bit rate, and
    // modes run from 0 to 3.
    struct {
        int rate, mode, kbps;
    } cases[] = {{44100, 0, 24}, {22050, 0, 192}, {11025, 3, 64},   {8000, 3, 32},
                 {44100, 0, 0},  {44100, 4, 128}, {44100, -1, 128}, {48000, 0, 448}};
    for (const auto& c : cases) {
        CMp2Encoder e;
        EXPECT_EQ(e.Init(c.rate, c.mode, c.kbps), CMp2Encoder::kRefused) << c.rate << " " << c.kbps;
        EXPECT_EQ(e.FrameSamples, 0);
        std::vector<int16_t> samples(2304);
        std::vector<uint8_t> out(16000);
        int produced = -1;
        // After a refusal the encoder accepts a call but does nothing: it returns 0 and sets the
        // count to 0. The buffers are large enough for a real frame, so the result comes from the
        // refusal alone.
        EXPECT_EQ(e.EncodeFrame(2304, samples.data(), out.data(), produced), 0);
        EXPECT_EQ(produced, 0);
    }
}

TEST(Mp2Encoder, FrameSizesAndHeaders) {
    // A frame lasts 1152 samples per channel, which makes 144 * bit rate / sample rate bytes. At
    // 44100 Hz and 128 kbit/s that is 417.96, so most frames have 418 bytes; at 32 kbit/s it is
    // 104.49 and the sizes alternate. At 48000 Hz it is exactly 384.
    struct {
        int rate, mode, kbps;
        std::vector<int> firstSizes;
        uint32_t header;
    } cases[] = {{44100, 0, 128, {418, 418}, 0xFFFD8200},
                 {44100, 0, 32, {104, 105, 104, 105}, 0xFFFD1000},
                 {48000, 0, 128, {384, 384}, 0xFFFD8400},
                 {24000, 3, 64, {384, 384}, 0xFFF584C0},
                 {22050, 3, 64, {418, 418}, 0xFFF582C0}};
    for (const auto& c : cases) {
        CMp2Encoder e;
        ASSERT_EQ(e.Init(c.rate, c.mode, c.kbps), 0);
        EXPECT_EQ(e.FrameSamples, c.mode == 3 ? 1152 : 2304);
        EXPECT_EQ(e.OutputBufferSize, 16000);
        std::vector<int> sizes;
        // Silence is enough here, as the bit rate is constant and the frame size doesn't depend on
        // the content.
        const std::vector<int16_t> silence(e.FrameSamples * 100);
        const std::vector<uint8_t> stream = Encode(e, silence, &sizes);
        ASSERT_EQ(sizes.size(), 100u);
        for (size_t i = 0; i < c.firstSizes.size(); ++i)
            EXPECT_EQ(sizes[i], c.firstSizes[i]) << c.rate;
        // The first byte is widened before its shift, because 0xFF moved up 24 places doesn't fit
        // in a signed int.
        const uint32_t header =
            static_cast<uint32_t>(stream[0]) << 24 | stream[1] << 16 | stream[2] << 8 | stream[3];
        EXPECT_EQ(header, c.header) << std::hex << header;
        if (c.rate == 44100 && c.kbps == 128) {
            size_t at = 0;
            for (int i = 0; i < 100; ++i) {
                // The missing 0.04 byte per frame adds up to a whole byte about every 24.5 frames,
                // so short frames come 25 and 24 apart in turn.
                const bool shortFrame = i == 23 || i == 48 || i == 72 || i == 97;
                EXPECT_EQ(sizes[i], shortFrame ? 417 : 418) << i;
                // A decoder works out the frame's length from this padding bit, so the bit must
                // agree with the bytes really written. at has to advance by the true sizes to land
                // on each header.
                EXPECT_EQ((stream[at + 2] >> 1) & 1, shortFrame ? 0 : 1) << i;
                at += sizes[i];
            }
        }
    }
}

TEST(Mp2Encoder, ScaleFactorSearch) {
    // The search gives the smallest factor that still covers the value: 0.99 fits under 1.0 at
    // index 3, while 1.01 needs 1.26 at index 2. Index 63 is not used, so silence ends at 62.
    CMp2Encoder e;
    EXPECT_EQ(e.ScaleIndexOf(0.0), 62);  // digital silence
    EXPECT_EQ(e.ScaleIndexOf(0.99), 3);
    EXPECT_EQ(e.ScaleIndexOf(1.01), 2);
    EXPECT_EQ(e.ScaleIndexOf(e.ScaleFactor[4]), 4);
    EXPECT_EQ(e.ScaleIndexOf(1.0), 2);  // exact at an odd index: one larger
    EXPECT_EQ(e.ScaleIndexOf(e.ScaleFactor[5]), 4);
    EXPECT_EQ(e.ScaleIndexOf(2.0), 0);
    EXPECT_EQ(e.ScaleIndexOf(2.5), 0);  // above the table: the largest, never -1
}

TEST(Mp2Encoder, ScaleFactorTransmission) {
    // Selection 0 sends all three factors, 1 shares one between the first two parts, 2 sends one
    // for all, and 3 shares one between the last two. Where parts share, the smallest index wins,
    // because it stands for the largest factor and so covers the louder part: 10, 20, 18 becomes
    // 10, 18, 18.
    struct {
        uint32_t in[3];
        int selection;
        uint32_t out[3];
    } cases[] = {{{10, 10, 10}, 2, {10, 10, 10}}, {{10, 12, 10}, 2, {10, 10, 10}},
                 {{10, 20, 30}, 0, {10, 20, 30}}, {{30, 20, 10}, 0, {30, 20, 10}},
                 {{10, 11, 11}, 2, {10, 10, 10}}, {{10, 10, 5}, 1, {10, 10, 5}},
                 {{10, 20, 18}, 3, {10, 18, 18}}, {{12, 12, 10}, 2, {10, 10, 10}},
                 {{20, 10, 11}, 3, {20, 10, 10}}, {{10, 20, 21}, 3, {10, 20, 20}},
                 {{12, 10, 10}, 2, {10, 10, 10}}, {{10, 12, 12}, 2, {10, 10, 10}}};
    for (const auto& c : cases) {
        // SelectTransmission changes its arguments in place, so it gets copies and the case stays
        // intact for the messages.
        uint32_t s[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(CMp2Encoder::SelectTransmission(s[0], s[1], s[2]), c.selection)
            << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_EQ(s[0], c.out[0]);
        EXPECT_EQ(s[1], c.out[1]);
        EXPECT_EQ(s[2], c.out[2]);
    }
}

TEST(Mp2Encoder, QuantiserStaysInsideItsSteps) {
    CMp2Encoder e;
    e.BuildAllocTables();
    struct {
        int sb, a;
    } entries[] = {{0, 1}, {3, 2}, {3, 4}, {0, 2}, {0, 15}, {11, 7}};
    // The ends of the range must give the first and last step and 0 the middle one. For 65535
    // steps that is 0, 65534 and 32767. An index equal to Steps would be no valid code, and in a
    // grouped code it would spill into the next sample's share.
    for (const auto& en : entries) {
        const AllocEntry& entry = e.AllocTable[0][en.sb][en.a];
        EXPECT_EQ(e.Quantise(-1.0, entry), 0u) << entry.Steps;
        EXPECT_EQ(e.Quantise(1.0, entry), static_cast<uint32_t>(entry.Steps - 1)) << entry.Steps;
        EXPECT_EQ(e.Quantise(0.0, entry), static_cast<uint32_t>(entry.Steps / 2)) << entry.Steps;
    }
}

TEST(Mp2Encoder, ModelPartitionsByRate) {
    // The number of partitions follows from the rate, because the lines of the spectrum lie closer
    // together at lower rates and cover a smaller part of the Bark scale.
    struct {
        int rate, partitions;
    } cases[] = {{44100, 63}, {48000, 63}, {32000, 59}, {22050, 61}, {24000, 61}, {16000, 57}};
    for (const auto& c : cases) {
        CMp2Encoder e;
        ASSERT_EQ(e.Init(c.rate, 3, c.rate < 32000 ? 64 : 128), 0);
        EXPECT_EQ(e.PartitionCount(), c.partitions) << c.rate;
    }
    CMp2Encoder e;
    ASSERT_EQ(e.Init(32000, 3, 64), 0);
    EXPECT_EQ(e.LineBark(0), 0.0f);
    EXPECT_FLOAT_EQ(e.LineBark(16), 4 + 100.0f / 110);
    ASSERT_EQ(e.Init(48000, 3, 64), 0);
    EXPECT_FLOAT_EQ(e.LineBark(512), 24 + 8500.0f / 9500);
    ASSERT_EQ(e.Init(22050, 3, 64), 0);
    // Compares addresses: the model must point at the table itself.
    EXPECT_EQ(e.AbsThreshold(), e.QuietThreshold[1]);
}

TEST(Mp2Encoder, MaskingRatiosOfSilenceAndOfATone) {
    CMp2Encoder e;
    ASSERT_EQ(e.Init(48000, 3, 128), 0);
    // The frames are encoded only to run the masking model; Smr then gives the ratio in dB for a
    // channel and subband.
    Encode(e, std::vector<int16_t>(1152 * 2));
    for (int sb = 0; sb < 32; ++sb) EXPECT_LT(e.Smr(0, sb), -30) << sb;
    // A held tone in the middle of subband 4 (3375 to 4125 Hz at 48 kHz).
    std::vector<int16_t> tone(1152 * 8);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 3750 * i / 48000.0));
    Encode(e, tone);
    EXPECT_GT(e.Smr(0, 4), 20);
    // The subbands next to the tone are left out, since its energy and masking spread into them.
    // From subband 8 up the ratio must be at least 20 dB lower.
    for (int sb = 8; sb < 32; ++sb) EXPECT_LT(e.Smr(0, sb), e.Smr(0, 4) - 20) << sb;
}

TEST(Mp2Encoder, SecondStreamOnTheSameObjectStartsAfresh) {
    const std::vector<int16_t> signal = TestSignal(2304 * 6, 2);
    CMp2Encoder fresh;
    ASSERT_EQ(fresh.Init(48000, 1, 128), 0);
    const std::vector<uint8_t> expected = Encode(fresh, signal);
    CMp2Encoder reused;
    // The first stream differs in rate, mode, bit rate and signal, so anything left from it would
    // change the second stream's bytes.
    ASSERT_EQ(reused.Init(44100, 0, 192), 0);
    Encode(reused, TestSignal(2304 * 3, 2, 9));
    reused.Close();
    EXPECT_EQ(reused.FrameSamples, 0);
    ASSERT_EQ(reused.Init(48000, 1, 128), 0);
    // Two Init calls with a Close between them must leave one context, not two.
    EXPECT_EQ(reused.ContextCount, 1);
    EXPECT_EQ(Encode(reused, signal), expected);
}

TEST(Mp2Encoder, JointStereoFramesOnlyWhenStereoDoesNotFit) {
    // Quiet and narrow: every frame fits as full stereo.
    std::vector<int16_t> quiet(2304 * 20);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = static_cast<int16_t>(300 * std::sin(2 * M_PI * 440 * (i / 2) / 48000.0));
    CMp2Encoder e;
    ASSERT_EQ(e.Init(48000, 1, 192), 0);
    std::vector<int> sizes;
    std::vector<uint8_t> stream = Encode(e, quiet, &sizes);
    // The top four bits of the fourth header byte are the channel mode and its extension; all zero
    // means plain stereo, even though mode 1 was asked for.
    for (size_t at = 0, i = 0; i < sizes.size(); at += sizes[i++])
        EXPECT_EQ(stream[at + 3] & 0xF0, 0x00);
    // Loud wide-band noise at a low rate: joint frames.
    std::vector<int16_t> noise(2304 * 20);
    uint32_t r = 1;
    for (auto& v : noise) {
        // The unsigned product wraps by definition, so the noise is the same on every platform.
        // Its upper 16 bits less 32768 cover the whole sample range.
        r = r * 1103515245u + 12345u;
        v = static_cast<int16_t>(static_cast<int>(r >> 16) - 32768);
    }
    ASSERT_EQ(e.Init(48000, 1, 64), 0);
    sizes.clear();
    stream = Encode(e, noise, &sizes);
    // A mode field of 1 marks a joint frame. The test asks for at least one, as the encoder
    // decides frame by frame.
    int joint = 0;
    for (size_t at = 0, i = 0; i < sizes.size(); at += sizes[i++])
        joint += (stream[at + 3] >> 6) == 1;
    EXPECT_GT(joint, 0);
}

namespace {

struct RateCase {
    int rate;
    int channels;
    int kbps;
    bool joint = false;
};

// The decoded file's SNR against the input, at the delay that best lines the two up.
double AlignedSnr(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded,
                  int channels, int rate) {
    // The delay is found on 8192 sample frames that start half a second in, past the fade and the
    // codec's start. The input must be at least that long: at 44100 Hz, 22050 + 8192 = 30242
    // frames.
    const int probe = 8192;
    const size_t start = static_cast<size_t>(rate / 2);
    int bestLag = 0;
    double bestError = -1;
    // Only delays are tried, as a decoded stream comes out later than its input. The search ends
    // early where the decoded data is too short for the probe.
    for (int lag = 0; lag < 3000; ++lag) {
        if ((start + lag + probe) * channels > decoded.size()) break;
        double err = 0;
        for (int i = 0; i < probe; ++i) {
            // The first channel is enough to find the delay; the SNR further down uses all of
            // them.
            const double d = input[(start + i) * channels] - decoded[(start + i + lag) * channels];
            err += d * d;
        }
        // A negative bestError means that no lag has been measured yet, so the first one is taken
        // whatever its error.
        if (bestError < 0 || err < bestError) {
            bestError = err;
            bestLag = lag;
        }
    }
    double signal = 0, noise = 0;
    const size_t frames = input.size() / channels;
    for (size_t i = 0; i < frames && (i + bestLag) * channels + channels <= decoded.size(); ++i)
        for (int c = 0; c < channels; ++c) {
            const double x = input[i * channels + c];
            const double d = x - decoded[(i + bestLag) * channels + c];
            signal += x * x;
            noise += d * d;
        }
    // The floor of 1 keeps the quotient finite when both signals are identical.
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Plucked and held chord notes with a little noise, made by SoX at the stream's rate and channel
// count, faded in over 20 ms as music starts.
std::vector<int16_t> MusicFixture(const TempDir& dir, int rate, int channels) {
    const auto four = dir / "four.wav";
    // The caller passes this file to TwoLAME by its name, so both encoders start from the same
    // samples.
    const auto mixed = dir / "music.wav";
    // Each of the four channels gets one voice: two plucked strings, a sine and pink noise. The -R
    // option makes SoX's random numbers repeat, so every run gets the same fixture.
    EXPECT_EQ(RunTool({"sox",   "-R",    "-n",    "-r",        std::to_string(rate),
                       "-c",    "4",     "-b",    "16",        four.string(),
                       "synth", "4",     "pluck", "C3",        "sine",
                       "329.6", "pluck", "G4",    "pinknoise", "fade",
                       "0.02"}),
              0);
    std::vector<std::string> mix = {"sox", "-R", four.string(), mixed.string(), "remix"};
    // The gains for each output channel add up to 0.85 or 0.8, so the mix can't clip. The stereo
    // channels weight the two strings in opposite ways, which gives a true difference between left
    // and right.
    if (channels == 1) {
        mix.push_back("1v0.3,2v0.2,3v0.3,4v0.05");
    } else {
        mix.push_back("1v0.4,2v0.2,3v0.15,4v0.05");
        mix.push_back("1v0.15,2v0.2,3v0.4,4v0.05");
    }
    EXPECT_EQ(RunTool(mix), 0);
    WaveFormat format;
    std::vector<uint8_t> data;
    EXPECT_TRUE(ReadWave(mixed, format, data));
    std::vector<int16_t> samples(data.size() / 2);
    // WAVE samples are little-endian, so the plain copy expects a host of the same byte order.
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

class Mp2Streams : public testing::TestWithParam<RateCase> {};

}  // namespace

TEST_P(Mp2Streams, ReadByToolsAndAsGoodAsTwoLame) {
    for (const char* tool : {"sox", "ffprobe", "mpg123", "twolame"})
        ASSERT_TRUE(HaveTool(tool)) << tool;
    const RateCase c = GetParam();
    TempDir dir;
    const std::vector<int16_t> input = MusicFixture(dir, c.rate, c.channels);
    ASSERT_FALSE(input.empty());

    CMp2Encoder encoder;
    ASSERT_EQ(encoder.Init(c.rate, c.channels == 1 ? 3 : c.joint ? 1 : 0, c.kbps), 0);
    const auto ours = dir / "ours.mp2";
    const std::vector<uint8_t> stream = Encode(encoder, input);
    // The last partial frame is never encoded, so the decoded length is compared with the input
    // rounded down to whole frames. Four seconds of 48000 Hz stereo are 384000 samples, or 166
    // frames of 2304.
    const int32_t frameSamples = encoder.FrameSamples;
    WriteFile(ours, stream.data(), stream.size());

    std::ostringstream expected;
    expected << "codec_name=mp2|sample_rate=" << c.rate << "|channels=" << c.channels
             << "|bit_rate=" << c.kbps * 1000;
    // The fields must appear in this order and next to each other. ffprobe gives the bit rate in
    // bit/s, so 128 becomes 128000.
    EXPECT_NE(ProbeStream(ours).find(expected.str()), std::string::npos) << ProbeStream(ours);

    // TwoLAME refuses more than 192 kbit/s for one channel; it is then compared at 192.
    const int theirKbps = c.channels == 1 ? std::min(c.kbps, 192) : c.kbps;
    const auto theirs = dir / "twolame.mp2";
    ASSERT_EQ(
        RunTool({"twolame", "--quiet", "--psyc-mode", "2", "-b", std::to_string(theirKbps), "-m",
                 c.channels == 1 ? "m"
                 : c.joint       ? "j"
                                 : "s",
                 (dir / "music.wav").string(), theirs.string()}),
        0);

    const std::vector<int16_t> decoded = DecodeWithMpg123(ours);
    const std::vector<int16_t> reference = DecodeWithMpg123(theirs);
    // mpg123 decodes every frame.
    ASSERT_EQ(decoded.size(), input.size() / frameSamples * frameSamples);
    ASSERT_FALSE(reference.empty());
    const double snr = AlignedSnr(input, decoded, c.channels, c.rate);
    const double snrTwoLame = AlignedSnr(input, reference, c.channels, c.rate);
    std::printf("%d Hz, %d ch%s, %d kbit/s: SNR %.2f dB, TwoLAME %.2f dB at %d kbit/s\n", c.rate,
                c.channels, c.joint ? " joint" : "", c.kbps, snr, snrTwoLame, theirKbps);
    // The encoders may share out their bits differently, so ours is allowed to be up to 1 dB
    // behind.
    EXPECT_GT(snr, snrTwoLame - 1.0);
}

TEST(Mp2Streams, ExtremeInputStillDecodesCleanly) {
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct {
        // The cases cover all four channel modes, and bit rates from 384 kbit/s, the highest, down
        // to 8, the lowest.
        int rate, mode, kbps;
    } cases[] = {{48000, 0, 384}, {32000, 3, 32}, {44100, 1, 64}, {16000, 2, 8}};
    for (const auto& c : cases) {
        CMp2Encoder e;
        ASSERT_EQ(e.Init(c.rate, c.mode, c.kbps), 0);
        const int channels = c.mode == 3 ? 1 : 2;
        // Full-scale square waves at the highest and a low frequency, then full-scale noise.
        std::vector<int16_t> pcm(static_cast<size_t>(e.FrameSamples) * 30);
        uint32_t r = 3;
        for (size_t i = 0; i < pcm.size(); ++i) {
            // Dividing by the channel count keeps both channels equal in the square waves.
            // Flipping at every frame gives half the sample rate; flipping every 40 frames gives a
            // period of 80, or 600 Hz at 48000 Hz.
            const size_t frame = i / channels;
            r = r * 1103515245u + 12345u;
            if (i < pcm.size() / 3)
                pcm[i] = frame % 2 ? 32767 : -32768;
            else if (i < 2 * pcm.size() / 3)
                pcm[i] = (frame / 40) % 2 ? 32767 : -32768;
            else
                pcm[i] = static_cast<int16_t>(r >> 16);
        }
        TempDir dir;
        const auto file = dir / "extreme.mp2";
        const std::vector<uint8_t> stream = Encode(e, pcm);
        WriteFile(file, stream.data(), stream.size());
        // With -xerror a decoding error ends FFmpeg with a failure code, so a 0 means that the
        // whole stream was decoded. The null output discards the samples.
        EXPECT_EQ(
            RunTool({"ffmpeg", "-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"}),
            0)
            << c.rate << " " << c.kbps;
    }
}

// At 256 kbit/s every subband's noise fits under its mask long before the frame is spent; the
// spare bits must still lower the noise where it is loudest. Bright sounds with strong high
// partials, which the model rates as barely audible, show whether they do.
TEST(Mp2Streams, SpareBitsAtHighRatesLowerTheLoudestNoise) {
    for (const char* tool : {"sox", "mpg123", "twolame"}) ASSERT_TRUE(HaveTool(tool)) << tool;
    for (const char* sound : {"alarm-clock-elapsed", "complete"}) {
        TempDir dir;
        const auto input = dir / "input.wav";
        // The sounds come from the desktop's installed sound theme and are brought to 44100 Hz
        // stereo, 16 bits. If they are not installed the test fails here.
        ASSERT_EQ(RunTool({"sox", "-R",
                           std::string("/usr/share/sounds/freedesktop/stereo/") + sound + ".oga",
                           "-r", "44100", "-c", "2", "-b", "16", input.string()}),
                  0)
            << sound;
        WaveFormat format;
        std::vector<uint8_t> data;
        ASSERT_TRUE(ReadWave(input, format, data)) << sound;
        std::vector<int16_t> pcm(data.size() / 2);
        std::memcpy(pcm.data(), data.data(), pcm.size() * 2);

        CMp2Encoder encoder;
        ASSERT_EQ(encoder.Init(44100, 0, 256), 0);
        const std::vector<uint8_t> stream = Encode(encoder, pcm);
        WriteFile(dir / "ours.mp2", stream.data(), stream.size());
        ASSERT_EQ(RunTool({"twolame", "--quiet", "--psyc-mode", "2", "-b", "256", "-m", "s",
                           input.string(), (dir / "twolame.mp2").string()}),
                  0);
        const double snr = AlignedSnr(pcm, DecodeWithMpg123(dir / "ours.mp2"), 2, 44100);
        const double snrTwoLame = AlignedSnr(pcm, DecodeWithMpg123(dir / "twolame.mp2"), 2, 44100);
        std::printf("%s at 44100 Hz, 256 kbit/s: SNR %.2f dB, TwoLAME %.2f dB\n", sound, snr,
                    snrTwoLame);
        // There is no allowance here: with bits to spare, ours must come out strictly ahead.
        EXPECT_GT(snr, snrTwoLame) << sound;
    }
}

// Both channel counts run at three bit rates for 48000 and 44100 Hz; single rows then cover the
// low sample rates and joint stereo.
INSTANTIATE_TEST_SUITE_P(
    Rates, Mp2Streams,
    testing::Values(RateCase{48000, 2, 128}, RateCase{48000, 2, 192}, RateCase{48000, 2, 256},
                    RateCase{48000, 1, 128}, RateCase{48000, 1, 192}, RateCase{48000, 1, 256},
                    RateCase{44100, 2, 128}, RateCase{44100, 2, 192}, RateCase{44100, 2, 256},
                    RateCase{44100, 1, 128}, RateCase{44100, 1, 192}, RateCase{44100, 1, 256},
                    RateCase{24000, 2, 96}, RateCase{22050, 2, 128}, RateCase{16000, 1, 64},
                    RateCase{44100, 2, 64, true}, RateCase{48000, 2, 128, true}),
    [](const testing::TestParamInfo<RateCase>& info) {
        // Test names must be unique and may hold only letters, digits and underscores. The joint
        // part keeps 48000Hz_2ch_128k and 48000Hz_2joint_128k apart.
        return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) +
               (info.param.joint ? "joint_" : "ch_") + std::to_string(info.param.kbps) + "k";
    });
