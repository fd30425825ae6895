#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "CPcmConvert.h"

namespace {

struct Format {
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
};

CPcmConvert Converter(Format from, Format to) {
    CPcmConvert converter;
    converter.SetSourceFormat(from.rate, from.channels, from.bits);
    converter.SetDestinationFormat(to.rate, to.channels, to.bits);
    converter.Reset();
    return converter;
}

// Converts one block of 16-bit samples; the result is cut to what was produced.
std::vector<int16_t> Convert(CPcmConvert& converter, const std::vector<int16_t>& samples) {
    const auto bytes = int32_t(samples.size() * 2);
    std::vector<int16_t> out(converter.DestinationBytesFor(uint32_t(bytes)) / 2 + 64);
    int32_t produced = -1;
    EXPECT_EQ(converter.Convert(reinterpret_cast<const uint8_t*>(samples.data()),
                                reinterpret_cast<uint8_t*>(out.data()), bytes, produced),
              bytes);
    out.resize(size_t(produced) / 2);
    return out;
}

std::vector<int16_t> Sine(int frames, double frequency, double rate, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] = int16_t(std::lrint(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    return out;
}

std::vector<int16_t> Alternating(int frames, int16_t amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) out[size_t(i)] = i % 2 == 0 ? amplitude : int16_t(-amplitude);
    return out;
}

int16_t Peak(const std::vector<int16_t>& samples, size_t from) {
    int peak = 0;
    for (size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(int(samples[i])));
    return int16_t(peak);
}

}  // namespace

TEST(CPcmConvert, EqualFormatsCopyEveryByteAPartialFrameIncluded) {
    CPcmConvert converter = Converter({22050, 2, 16}, {22050, 2, 16});
    EXPECT_FALSE(converter.NeedsConversion);
    const uint8_t in[7] = {1, 2, 3, 4, 5, 6, 7};
    uint8_t out[7] = {};
    int32_t produced = 0;
    EXPECT_EQ(converter.Convert(in, out, 7, produced), 7);
    EXPECT_EQ(produced, 7);
    EXPECT_EQ(std::memcmp(in, out, 7), 0);
    EXPECT_EQ(converter.Convert(in, out, 0, produced), 0);
    EXPECT_EQ(produced, 0);
}

TEST(CPcmConvert, APartialFrameIsDroppedYetCountedAsTaken) {
    CPcmConvert converter = Converter({44100, 2, 16}, {44100, 1, 16});
    EXPECT_TRUE(converter.NeedsConversion);
    const int16_t in[5] = {100, 300, -3, 0, 777};  // two frames and half of a third
    int16_t out[8] = {};
    int32_t produced = 0;
    EXPECT_EQ(converter.Convert(reinterpret_cast<const uint8_t*>(in),
                                reinterpret_cast<uint8_t*>(out), 10, produced),
              10);
    ASSERT_EQ(produced, 4);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], -1);
}

TEST(CPcmConvert, SampleWidthsAndChannelsMapAsStated) {
    const uint8_t bytes[] = {0x80, 0x00, 0xFF};
    int16_t wide[3] = {};
    EXPECT_EQ(CPcmConvert::WidenTo16(bytes, wide, 3), 3);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], -32768);
    EXPECT_EQ(wide[2], 32512);

    const int16_t samples[] = {-1, -32768, 32767, 255, -256};
    uint8_t narrow[5] = {};
    EXPECT_EQ(CPcmConvert::NarrowTo8(samples, narrow, 5), 5);
    const uint8_t expected[] = {128, 0, 255, 128, 127};
    EXPECT_EQ(std::memcmp(narrow, expected, 5), 0);

    const int16_t pairs[] = {-3, 0, 32767, 32767, -32768, -32768, 5, -4};
    int16_t mono[4] = {};
    EXPECT_EQ(CPcmConvert::MapChannels(2, pairs, mono, 8), 4);
    EXPECT_EQ(mono[0], -1);
    EXPECT_EQ(mono[1], 32767);
    EXPECT_EQ(mono[2], -32768);
    EXPECT_EQ(mono[3], 0);

    const int16_t single[] = {7, -9};
    int16_t doubled[4] = {};
    EXPECT_EQ(CPcmConvert::MapChannels(1, single, doubled, 2), 4);
    EXPECT_EQ(doubled[0], 7);
    EXPECT_EQ(doubled[1], 7);
    EXPECT_EQ(doubled[3], -9);
    int16_t untouched[2] = {42, 42};
    EXPECT_EQ(CPcmConvert::MapChannels(3, single, untouched, 2), 0);
    EXPECT_EQ(untouched[0], 42);
}

TEST(CPcmConvert, AFirstUpsampledBlockStartsWithAZeroAndTheNextContinuesFromIt) {
    CPcmConvert converter = Converter({8000, 1, 16}, {44100, 1, 16});
    const std::vector<int16_t> tone = Sine(1600, 440, 8000, 8000);
    // trunc(44100 x 799 / 8000) + 1 = 4405 interpolated, fewer than 4410: a zero goes first.
    const std::vector<int16_t> first =
        Convert(converter, std::vector<int16_t>(tone.begin(), tone.begin() + 800));
    ASSERT_EQ(first.size(), 4406u);
    EXPECT_EQ(first[0], 0);
    // Time runs on from the first block's last sample: no zero, the full 4410.
    const std::vector<int16_t> second =
        Convert(converter, std::vector<int16_t>(tone.begin() + 800, tone.end()));
    EXPECT_EQ(second.size(), 4410u);
}

TEST(CPcmConvert, LinearInterpolationFillsTheMidpointsOfARateDoubledFrom6000Hz) {
    CPcmConvert converter = Converter({6000, 1, 16}, {12000, 1, 16});
    const std::vector<int16_t> out = Convert(converter, {0, 1000, 2000, 3000, -3000});
    const int expected[] = {0, 0, 500, 1000, 1500, 2000, 2500, 3000, 0, -3000};
    ASSERT_EQ(out.size(), std::size(expected));
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1) << i;
}

TEST(CPcmConvert, SmoothingStartsAbove6000HzAndNeverAppliesDownward) {
    struct Case {
        const char* name;
        Format from;
        Format to;
        bool smoothed;
    } cases[] = {
        {"up from 6000 Hz", {6000, 1, 16}, {12000, 1, 16}, false},
        {"up from 6001 Hz", {6001, 1, 16}, {12002, 1, 16}, true},
        {"down to half", {44100, 1, 16}, {22050, 1, 16}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPcmConvert converter = Converter(c.from, c.to);
        // A tone at the input's Nyquist rate: interpolation keeps its peaks at the input's
        // instants (and folds it when going down), a low pass at the new rate flattens it.
        const std::vector<int16_t> out = Convert(converter, Alternating(2000, 16000));
        if (c.smoothed) {
            EXPECT_LT(Peak(out, 200), 12000);
        } else {
            EXPECT_GE(Peak(out, 200), 15990);
        }
    }
}

TEST(CPcmConvert, FullScaleNegativeInputLeavesARateChangeNoLowerThanMinus32767) {
    for (uint32_t to : {44100u, 4000u}) {
        SCOPED_TRACE(to);
        CPcmConvert converter = Converter({8000, 1, 16}, {to, 1, 16});
        const std::vector<int16_t> out = Convert(converter, std::vector<int16_t>(800, -32768));
        ASSERT_FALSE(out.empty());
        const int16_t lowest = *std::min_element(out.begin(), out.end());
        EXPECT_GE(lowest, -32767);
        EXPECT_LT(lowest, -32700);
    }
}

TEST(CPcmConvert, PrimingAfterABlockAtEqualRatesChangesNothing) {
    const std::vector<int16_t> block = Sine(1000, 300, 22050, 9000);
    std::vector<int16_t> stereo;
    for (int16_t s : block) stereo.insert(stereo.end(), {s, int16_t(-s)});
    CPcmConvert primed = Converter({22050, 2, 16}, {22050, 1, 16});
    CPcmConvert plain = Converter({22050, 2, 16}, {22050, 1, 16});
    const std::vector<int16_t> first = Convert(primed, stereo);
    primed.PrimeFilters(int32_t(first.size() * 2));
    Convert(plain, stereo);
    EXPECT_EQ(Convert(primed, stereo), Convert(plain, stereo));
}

TEST(CPcmConvert, AStreamConvertedInPiecesMatchesItConvertedWhole) {
    const std::vector<int16_t> tone = Sine(8000, 440, 8000, 12000);
    CPcmConvert whole = Converter({8000, 1, 16}, {44100, 2, 16});
    const std::vector<int16_t> expected = Convert(whole, tone);

    CPcmConvert pieces = Converter({8000, 1, 16}, {44100, 2, 16});
    std::vector<int16_t> joined;
    const size_t sizes[] = {700, 123, 2048, 61, 999, 3000};
    size_t at = 0;
    for (size_t i = 0; at < tone.size(); ++i) {
        const size_t n = std::min(sizes[i % std::size(sizes)], tone.size() - at);
        const std::vector<int16_t> out = Convert(
            pieces, std::vector<int16_t>(tone.begin() + long(at), tone.begin() + long(at + n)));
        pieces.PrimeFilters(int32_t(out.size() * 2));
        joined.insert(joined.end(), out.begin(), out.end());
        at += n;
    }
    ASSERT_NEAR(double(joined.size()), double(expected.size()), 2.0);
    int worst = 0;
    for (size_t i = 0; i < std::min(joined.size(), expected.size()); ++i)
        worst = std::max(worst, std::abs(joined[i] - expected[i]));
    EXPECT_LE(worst, 2);
}

TEST(CPcmConvert, BufferSizesFollowTheByteRates) {
    struct Case {
        const char* name;
        Format from;
        Format to;
        uint32_t bytes;
        uint32_t destination;  // DestinationBytesFor(bytes)
        uint32_t source;       // SourceBytesFor(bytes)
    } cases[] = {
        {"equal byte rates", {22050, 1, 16}, {22050, 2, 8}, 1001, 1001, 1001},
        // 1000 x 176400 / 16000 = 11025, down to whole frames 11024, plus 10; back:
        // 1000 x 16000 / 176400 = 90.7 -> 91, a frame more: 92 + 10.
        {"up and to stereo", {8000, 1, 16}, {44100, 2, 16}, 1000, 11034, 102},
        // A half rounds away from zero: 1 x 1 / 2 = 0.5 -> 1.
        {"halves round up", {1, 1, 8}, {1, 1, 16}, 1, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPcmConvert converter = Converter(c.from, c.to);
        EXPECT_EQ(converter.DestinationBytesFor(c.bytes), c.destination);
        EXPECT_EQ(converter.SourceBytesFor(c.bytes), c.source);
    }
}
