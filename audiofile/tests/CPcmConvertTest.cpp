/*
 * Checks the PCM converter against worked values and measurements: byte counts, sample widths,
 * channel mapping, rate changes and buffer sizes. Converter sets both formats and then resets,
 * Convert runs one block, and ConvertStream joins the blocks of a stream with the tail that Flush
 * hands over after the last one. Filter quality is measured on such streams, with a fitted tone or
 * a plain DFT. The converter carries state from block to block, so the order is formats, Reset,
 * Convert for each block, FlushBytes, Flush.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audiofile/CPcmConvert.h"

namespace {

// Braced values such as {44100, 2, 16} depend on this field order: frames per second, channels,
// bits per sample.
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
    // The 64 extra samples are room beyond the converter's own estimate. `produced` starts at -1,
    // so a call that never sets it cannot pass for one that made nothing.
    std::vector<int16_t> out(converter.DestinationBytesFor(uint32_t(bytes)) / 2 + 64);
    int32_t produced = -1;
    // Convert counts in bytes on both sides and returns how many source bytes it took; these tests
    // expect the whole block to be taken, even when nothing comes out for it yet.
    EXPECT_EQ(converter.Convert(reinterpret_cast<const uint8_t*>(samples.data()),
                                reinterpret_cast<uint8_t*>(out.data()), bytes, produced),
              bytes);
    out.resize(size_t(produced) / 2);
    return out;
}

// Samples are rounded to the nearest integer, which keeps the rounding noise far below the 60 dB
// limits used later. The amplitude must stay within 32767 or the cast to 16 bits would not hold
// the value.
std::vector<int16_t> Sine(int frames, double frequency, double rate, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] = int16_t(std::lrint(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
    return out;
}

}  // namespace

// Seven bytes are one 4-byte stereo frame and three bytes of the next. With equal formats the
// bytes are not split into frames, so all seven pass, and an empty block gives 0 for both counts.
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
    // Ten bytes hold two 4-byte frames, 8 bytes, and 2 bytes over. The two frames become two mono
    // samples, 4 bytes, while the return value still covers all ten.
    EXPECT_EQ(converter.Convert(reinterpret_cast<const uint8_t*>(in),
                                reinterpret_cast<uint8_t*>(out), 10, produced),
              10);
    ASSERT_EQ(produced, 4);
    // The channels are averaged: (100 + 300) / 2 = 200. For the second frame (-3 + 0) / 2 gives
    // -1, since the division drops the fraction towards zero and does not round down to -2.
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[1], -1);
}

TEST(CPcmConvert, SampleWidthsAndChannelsMapAsStated) {
    const uint8_t bytes[] = {0x80, 0x00, 0xFF};
    int16_t wide[3] = {};
    // An 8-bit sample is unsigned around 128 and widens as (b - 128) x 256: 0x80 gives 0, 0x00
    // gives -32768 and 0xFF gives 127 x 256 = 32512, so full scale is not quite reached at the
    // top.
    EXPECT_EQ(CPcmConvert::WidenTo16(bytes, wide, 3), 3);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], -32768);
    EXPECT_EQ(wide[2], 32512);

    const int16_t samples[] = {-1, -32768, 32767, 255, -256};
    uint8_t narrow[5] = {};
    // Narrowing is (s + 32768) / 256 to the nearest step: -1 gives 127.996, so 128, and 255 gives
    // 128.996, so 129. 32767 would round to 256 and is held at 255.
    EXPECT_EQ(CPcmConvert::NarrowTo8(samples, narrow, 5), 5);
    // To the nearest step, as the reference tools write 8-bit files.
    const uint8_t expected[] = {128, 0, 255, 129, 127};
    EXPECT_EQ(std::memcmp(narrow, expected, 5), 0);

    const int16_t pairs[] = {-3, 0, 32767, 32767, -32768, -32768, 5, -4};
    int16_t mono[4] = {};
    // The last argument and the result count samples, not frames: 8 in, 4 out. The full-scale
    // pairs add up to 65534 and -65536, so the sum needs more than 16 bits before it is halved.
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
    // A source channel count of 3 is not mapped: the result is 0 and the destination keeps what it
    // held.
    EXPECT_EQ(CPcmConvert::MapChannels(3, single, untouched, 2), 0);
    EXPECT_EQ(untouched[0], 42);
}

namespace {

// A whole stream through one converter in blocks of `frames` source frames, tail included.
std::vector<int16_t> ConvertStream(Format from, Format to, const std::vector<int16_t>& samples,
                                   size_t frames) {
    CPcmConvert converter = Converter(from, to);
    std::vector<int16_t> joined;
    // The step counts 16-bit elements. It is a whole number of frames only for 16-bit sources;
    // with 8-bit input one element packs two samples.
    const size_t step = frames * from.channels;
    for (size_t at = 0; at < samples.size(); at += step) {
        const size_t n = std::min(step, samples.size() - at);
        const std::vector<int16_t> out = Convert(
            converter, std::vector<int16_t>(samples.begin() + long(at), samples.begin() + long(at + n)));
        joined.insert(joined.end(), out.begin(), out.end());
    }
    // FlushBytes is asked only after the last block, because what is held back depends on all the
    // input so far. Without this tail the joined stream would come out short.
    std::vector<int16_t> tail(converter.FlushBytes() / 2);
    EXPECT_EQ(converter.Flush(reinterpret_cast<uint8_t*>(tail.data()), int32_t(tail.size() * 2)),
              int32_t(tail.size() * 2));
    joined.insert(joined.end(), tail.begin(), tail.end());
    return joined;
}

// Amplitude of the tone at `frequency` in samples[from, to) by least squares, and what is left
// once that tone is taken away, as energies per sample.
struct ToneFit {
    double toneEnergy;
    double restEnergy;
};

// Solves a x ss + b x sc = xs and a x sc + b x cc = xc for the sine and cosine parts, so the phase
// shift of the filter does not matter. The range must not be empty and the frequency must lie
// strictly between 0 and half the rate, or `det` becomes zero.
ToneFit FitTone(const std::vector<int16_t>& samples, size_t from, size_t to, double frequency,
                double rate) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i) {
        const double s = std::sin(2 * M_PI * frequency * double(i) / rate);
        const double c = std::cos(2 * M_PI * frequency * double(i) / rate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += samples[i] * s;
        xc += samples[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double rest = 0;
    for (size_t i = from; i < to; ++i) {
        const double fitted = a * std::sin(2 * M_PI * frequency * double(i) / rate) +
                              b * std::cos(2 * M_PI * frequency * double(i) / rate);
        rest += (samples[i] - fitted) * (samples[i] - fitted);
    }
    const double n = double(to - from);
    // A sine of amplitude A has the mean energy A x A / 2, so 16000 gives 128,000,000, the
    // reference level the tests divide by.
    return {(a * a + b * b) / 2, rest / n};
}

// The factor is 10, not 20, because the ratios are energies. The floor of 1e-30 turns an energy of
// zero into -300 dB where the logarithm would have no finite value.
double Db(double ratio) { return 10 * std::log10(std::max(ratio, 1e-30)); }

// Two pairs go down in rate and two go up, by small and by large ratios. All are 16-bit mono, so
// only the rate filter shapes the result.
const Format kRatePairs[][2] = {
    {{48000, 1, 16}, {44100, 1, 16}},
    {{44100, 1, 16}, {48000, 1, 16}},
    {{8000, 1, 16}, {44100, 1, 16}},
    {{44100, 1, 16}, {22050, 1, 16}},
};

}  // namespace

TEST(CPcmConvert, OutputDoesNotDependOnHowTheStreamIsCut) {
    struct Case {
        Format from;
        Format to;
    } cases[] = {
        {{22050, 1, 16}, {44100, 1, 16}},
        {{44100, 2, 16}, {48000, 2, 16}},
        {{48000, 2, 16}, {44100, 1, 16}},
        {{8000, 1, 8}, {11025, 2, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.rate) + " to " + std::to_string(c.to.rate));
        std::vector<int16_t> tone = Sine(int(c.from.rate / 2), 1000, c.from.rate, 12000);
        if (c.from.channels == 2) {
            std::vector<int16_t> stereo;
            // The right channel is the left one inverted at half level, so swapped channels would
            // show, and the mix to mono leaves about a quarter of the tone where equal and
            // opposite channels would cancel to silence.
            for (int16_t s : tone) stereo.insert(stereo.end(), {s, int16_t(-s / 2)});
            tone = stereo;
        }
        // Clearing the low byte makes each sample a multiple of 256, so narrowing to 8 bits is
        // exact, with no rounding.
        if (c.from.bits == 8)
            for (int16_t& s : tone) s = int16_t(s & ~0xFF);
        std::vector<int16_t> source = tone;
        if (c.from.bits == 8) {
            std::vector<uint8_t> bytes(tone.size());
            CPcmConvert::NarrowTo8(tone.data(), bytes.data(), int32_t(bytes.size()));
            // The 8-bit samples are packed two to an element, because ConvertStream takes its
            // source as 16-bit elements. Rounding the size up keeps room for an odd last byte.
            source.assign((bytes.size() + 1) / 2, 0);
            std::memcpy(source.data(), bytes.data(), bytes.size());
        }
        // A block of 1,048,576 frames is longer than any source here, so the whole stream goes
        // through in a single Convert call.
        const std::vector<int16_t> whole = ConvertStream(c.from, c.to, source, 1u << 20);
        // Every source frame turns into its exact share of destination frames.
        const size_t frames = size_t(c.from.rate / 2);
        // Rounded to the nearest frame: 4000 frames from 8000 to 11025 are 5512.5, so 5513 frames,
        // or 11026 samples in stereo.
        const size_t expected =
            (frames * c.to.rate + c.from.rate / 2) / c.from.rate * c.to.channels;
        EXPECT_EQ(whole.size(), expected);
        if (c.from.bits == 8) continue;
        // At one frame a block, 48000 to 44100 makes 24000 calls for 22050 output frames, so some
        // calls must deliver nothing. The converter has to carry its position and history across
        // them for the results to be equal.
        for (size_t block : {1u, 7u, 32u, 200u, 441u, 4096u}) {
            SCOPED_TRACE(block);
            EXPECT_EQ(ConvertStream(c.from, c.to, source, block), whole);
        }
    }
}

TEST(CPcmConvert, TonesInTheBandPassFlatAndTonesAboveItLeaveNothing) {
    for (const auto& pair : kRatePairs) {
        const Format from = pair[0];
        const Format to = pair[1];
        SCOPED_TRACE(std::to_string(from.rate) + " to " + std::to_string(to.rate));
        const double lower = std::min(from.rate, to.rate);
        const int frames = int(from.rate / 4);
        // Up to 45 % of the lower rate (90 % of its Nyquist rate): level within 0.5 dB,
        // anything else 60 dB below.
        for (double share : {0.01, 0.1, 0.25, 0.33, 0.4, 0.45}) {
            const double frequency = share * lower;
            SCOPED_TRACE(frequency);
            const std::vector<int16_t> out =
                ConvertStream(from, to, Sine(frames, frequency, from.rate, 16000), 4096);
            // Only the middle three quarters are fitted. The tone starts and stops abruptly, and
            // the filter's response to those edges would count as rest energy.
            const ToneFit fit = FitTone(out, out.size() / 8, out.size() * 7 / 8, frequency, to.rate);
            EXPECT_NEAR(Db(fit.toneEnergy / (16000.0 * 16000.0 / 2)), 0.0, 0.5);
            EXPECT_LT(Db(fit.restEnergy / fit.toneEnergy), -60.0);
        }
        // Above half the new rate (going down): what comes out is 60 dB below the input.
        if (to.rate < from.rate) {
            for (double share : {0.51, 0.6, 0.9}) {
                // A share of 0 is half the new rate and 1 is half the old one. From 48000 to 44100
                // a share of 0.51 gives 22050 + 0.51 x 1950 = 23044.5 Hz, which would fold back
                // into the audible band if the filter let it through.
                const double f = to.rate / 2.0 + share * (from.rate - to.rate) / 2.0;
                SCOPED_TRACE(f);
                const std::vector<int16_t> out =
                    ConvertStream(from, to, Sine(frames, f, from.rate, 16000), 4096);
                double energy = 0;
                for (size_t i = out.size() / 8; i < out.size() * 7 / 8; ++i)
                    energy += double(out[i]) * out[i];
                energy /= double(out.size() * 3 / 4);
                EXPECT_LT(Db(energy / (16000.0 * 16000.0 / 2)), -60.0);
            }
        }
    }
}

// Holds the band edge to a tighter limit than the test before: 0.05 dB is about 0.6 % in
// amplitude, so a tone of 16000 may come out some 92 higher or lower.
TEST(CPcmConvert, ThePassBandIsFlatTo90PercentOfTheLowerNyquistRate) {
    for (const auto& pair : kRatePairs) {
        const Format from = pair[0];
        const Format to = pair[1];
        SCOPED_TRACE(std::to_string(from.rate) + " to " + std::to_string(to.rate));
        const double frequency = 0.45 * std::min(from.rate, to.rate);
        const std::vector<int16_t> out =
            ConvertStream(from, to, Sine(int(from.rate / 4), frequency, from.rate, 16000), 4096);
        const ToneFit fit = FitTone(out, out.size() / 8, out.size() * 7 / 8, frequency, to.rate);
        EXPECT_NEAR(Db(fit.toneEnergy / (16000.0 * 16000.0 / 2)), 0.0, 0.05);
    }
}

TEST(CPcmConvert, WhiteNoiseRaisedInRateLeavesNoImagesAboveTheOldBand) {
    for (const auto& pair : kRatePairs) {
        const Format from = pair[0];
        const Format to = pair[1];
        // Images are copies of the old band above its half rate; going down there is no room for
        // them in the output.
        if (to.rate < from.rate) continue;
        SCOPED_TRACE(std::to_string(from.rate) + " to " + std::to_string(to.rate));
        std::vector<int16_t> noise(size_t(from.rate / 2));
        uint32_t state = 7;
        for (int16_t& s : noise) {
            // The fixed seed makes the noise the same on each run, and the unsigned product wraps
            // by definition. Only the upper 16 bits are used, as the low bits of such a generator
            // repeat quickly.
            state = state * 1664525u + 1013904223u;
            // Maps 0 to 65535 onto -8192 to 8191, a quarter of full scale, so that peaks the
            // filter adds do not clip. Clipping would itself put energy above the old band.
            s = int16_t(int32_t(state >> 16) / 4 - 8192);
        }
        const std::vector<int16_t> out = ConvertStream(from, to, noise, 4096);
        // Energy below 40 % of the old rate against energy between its half and the new half,
        // per hertz, from a plain DFT of a stretch in the middle.
        const size_t n = 4096;
        const size_t start = out.size() / 2 - n / 2;
        double inBand = 0, images = 0;
        size_t inBins = 0, imageBins = 0;
        for (size_t k = 1; k < n / 2; ++k) {
            const double hz = double(k) * to.rate / double(n);
            const bool band = hz < 0.4 * from.rate;
            // Bins from 0.4 to 0.52 of the old rate count for neither side, since the filter falls
            // off there. From 44100 to 48000 this leaves 22932 to 24000 Hz, 91 bins, for the
            // images.
            const bool image = hz > 0.52 * from.rate && hz < 0.5 * to.rate;
            if (!band && !image) continue;
            double re = 0, im = 0;
            for (size_t i = 0; i < n; ++i) {
                // The Hann window keeps the strong band from leaking into the image bins, which a
                // plain cut of the stretch would cause and which could hide a result of -60 dB.
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
                re += w * out[start + i] * std::cos(2 * M_PI * double(k * i) / double(n));
                im -= w * out[start + i] * std::sin(2 * M_PI * double(k * i) / double(n));
            }
            (band ? inBand : images) += re * re + im * im;
            ++(band ? inBins : imageBins);
        }
        // The two sides have different numbers of bins, so the averages per bin are compared, not
        // the sums.
        EXPECT_LT(Db((images / double(imageBins)) / (inBand / double(inBins))), -60.0);
    }
}

// A rate change must stop at -32767, while the channel mapping above passes -32768 on. The upper
// bound of -32700 shows that the level is held and not merely scaled down to keep clear of the
// limit.
TEST(CPcmConvert, FullScaleNegativeInputLeavesARateChangeNoLowerThanMinus32767) {
    for (uint32_t to : {44100u, 4000u}) {
        SCOPED_TRACE(to);
        const std::vector<int16_t> out =
            ConvertStream({8000, 1, 16}, {to, 1, 16}, std::vector<int16_t>(800, -32768), 800);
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
    // PrimeFilters takes the byte count of the output just delivered, here 1000 mono samples, so
    // 2000.
    primed.PrimeFilters(int32_t(first.size() * 2));
    // The output is dropped; the call only brings `plain` to the same point in the stream as
    // `primed` before the second blocks are compared.
    Convert(plain, stereo);
    EXPECT_EQ(Convert(primed, stereo), Convert(plain, stereo));
}

TEST(CPcmConvert, AStreamConvertedInPiecesMatchesItConvertedWhole) {
    const std::vector<int16_t> tone = Sine(8000, 440, 8000, 12000);
    // The converted block comes in by value, so Convert has finished before FlushBytes is asked,
    // even when both stand in one expression at the call.
    const auto flushed = [](CPcmConvert& converter, std::vector<int16_t> out) {
        std::vector<int16_t> tail(converter.FlushBytes() / 2);
        converter.Flush(reinterpret_cast<uint8_t*>(tail.data()), int32_t(tail.size() * 2));
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    CPcmConvert whole = Converter({8000, 1, 16}, {44100, 2, 16});
    const std::vector<int16_t> expected = flushed(whole, Convert(whole, tone));

    CPcmConvert pieces = Converter({8000, 1, 16}, {44100, 2, 16});
    std::vector<int16_t> joined;
    const size_t sizes[] = {700, 123, 2048, 61, 999, 3000};
    size_t at = 0;
    // The sizes are reused from the start once used up: six blocks make 6931 samples, then come
    // 700, 123 and the last 246. The uneven lengths leave the output position at changing
    // fractions of a frame.
    for (size_t i = 0; at < tone.size(); ++i) {
        const size_t n = std::min(sizes[i % std::size(sizes)], tone.size() - at);
        const std::vector<int16_t> out = Convert(
            pieces, std::vector<int16_t>(tone.begin() + long(at), tone.begin() + long(at + n)));
        pieces.PrimeFilters(int32_t(out.size() * 2));
        // Never more than the block's share of the stream.
        EXPECT_LE(out.size(), 2 * (n * 44100 / 8000 + 1));
        joined.insert(joined.end(), out.begin(), out.end());
        at += n;
    }
    EXPECT_EQ(expected.size(), 2u * 44100);
    EXPECT_EQ(flushed(pieces, joined), expected);
}

TEST(CPcmConvert, AFlushWithNothingHeldBackDeliversNothing) {
    // Nothing converted, or every output already handed out: the tail is empty.
    for (Format to : {Format{48000, 2, 16}, Format{48000, 2, 8}}) {
        SCOPED_TRACE(to.bits);
        CPcmConvert converter = Converter({44100, 2, 16}, to);
        // The filler 0xAA shows any stray write, and the 4096 bytes offered rule out a lack of
        // room as the reason for a result of 0. The second Flush shows that the first left nothing
        // behind.
        std::vector<uint8_t> out(4096, 0xAA);
        EXPECT_EQ(converter.FlushBytes(), 0u);
        EXPECT_EQ(converter.Flush(out.data(), int32_t(out.size())), 0);
        EXPECT_EQ(converter.Flush(out.data(), int32_t(out.size())), 0);
        EXPECT_EQ(out, std::vector<uint8_t>(4096, 0xAA));
    }
}

// The estimates scale by bytes per second, not by frames. In the first case both formats make
// 44100 bytes per second, so even the odd 1001 comes back unchanged, with no rounding to frames
// and no extra 10.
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

// A header may claim any rate: the filter for an absurd pair stays bounded and the stream keeps
// its length.
TEST(CPcmConvert, AbsurdRatesConvertWithABoundedFilter) {
    struct Case {
        uint32_t from, to;
    } cases[] = {{4000000000u, 8000}, {1, 48000}, {3999999999u, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // At 1 Hz each source sample becomes 48000 output samples, so three are enough; at the
        // huge rates it takes 200000 to get any output at all.
        const std::vector<int16_t> samples(c.from > 48000 ? 200000 : 3, 1000);
        const std::vector<int16_t> out =
            ConvertStream({c.from, 1, 16}, {c.to, 1, 16}, samples, 65536);
        // The product needs 64 bits: 200000 x 44100 = 8,820,000,000. Over 3999999999 that is 2.2,
        // so 2 samples are expected, and the case from 4000000000 to 8000 rounds to none.
        const uint64_t expected = (uint64_t(samples.size()) * c.to + c.from / 2) / c.from;
        EXPECT_EQ(out.size(), expected);
    }
}
