#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audiofile/codecs/CG723_1.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

constexpr int kFrame = CG723_1::kFrameSamples;

// A voiced and unvoiced speech-like signal: a glottal pulse train gliding between 95 and 210 Hz
// through two formant resonators that change vowel every 0.3 s, with hiss every fourth segment.
std::vector<int16_t> SpeechLike(int samples, uint32_t seed = 3) {
    static const double kFormants[4][2] = {{730, 1090}, {270, 2290}, {570, 840}, {440, 1020}};
    std::vector<double> raw(size_t(samples), 0.0);
    double y1[2] = {0, 0}, y2[2] = {0, 0};
    double phase = 0;
    uint32_t state = seed;
    for (int i = 0; i < samples; ++i) {
        const double t = i / 8000.0;
        const int segment = int(t / 0.3);
        const double pitch = 150 + 60 * std::sin(2 * M_PI * 0.8 * t);
        phase += pitch / 8000.0;
        double source = 0;
        state = state * 1664525u + 1013904223u;
        const double noise = (int(state >> 16) - 32768) / 32768.0;
        if (segment % 4 == 3) {
            source = 0.3 * noise;
        } else if (phase >= 1) {
            phase -= 1;
            source = 1.0;
        }
        double value = source;
        for (int f = 0; f < 2; ++f) {
            const double freq = kFormants[segment % 4][f];
            const double r = 0.97;
            const double a1 = 2 * r * std::cos(2 * M_PI * freq / 8000.0);
            const double y = value + a1 * y1[f] - r * r * y2[f];
            y2[f] = y1[f];
            y1[f] = y;
            value = y * (1 - r);
        }
        raw[size_t(i)] = value;
    }
    double peak = 1e-9;
    for (double v : raw) peak = std::max(peak, std::abs(v));
    std::vector<int16_t> out(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) out[i] = int16_t(std::lrint(raw[i] / peak * 20000.0));
    return out;
}

// Bits least significant first, as the frames hold them.
int GetBits(const uint8_t* frame, int at, int count) {
    int v = 0;
    for (int i = 0; i < count; ++i) v |= ((frame[(at + i) / 8] >> ((at + i) % 8)) & 1) << i;
    return v;
}
void PutBits(uint8_t* frame, int at, int count, int value) {
    for (int i = 0; i < count; ++i) {
        const int bit = at + i;
        frame[bit / 8] = uint8_t((frame[bit / 8] & ~(1 << (bit % 8))) | (((value >> i) & 1) << (bit % 8)));
    }
}

// A 5.3 kbit/s frame from a 6.3 kbit/s one: its LSP, lags, gains and grids, with pulse positions
// and signs taken from the 6.3 kbit/s pulse fields. ffmpeg has no 5.3 kbit/s encoder.
std::vector<uint8_t> To53(const uint8_t* frame63) {
    std::vector<uint8_t> out(20, 0);
    PutBits(out.data(), 0, 2, 1);
    for (int at = 2; at < 96; at += 2) PutBits(out.data(), at, 2, GetBits(frame63, at, 2));
    for (int i = 0; i < 4; ++i) {
        // The 6.3 kbit/s train flag would push the gain index past 169.
        const int gain = GetBits(frame63, 44 + 12 * i, 12);
        if (gain / 24 >= 170) PutBits(out.data(), 44 + 12 * i, 12, gain & 0x7ff);
    }
    static const int kPositionAt[4] = {110, 126, 140, 156};
    for (int i = 0; i < 4; ++i) PutBits(out.data(), 96 + 12 * i, 12, GetBits(frame63, kPositionAt[i], 12));
    for (int i = 0; i < 4; ++i) PutBits(out.data(), 144 + 4 * i, 4, GetBits(frame63, 170 + 5 * i, 4));
    return out;
}

std::vector<uint8_t> EncodeWithFfmpeg(const TempDir& dir, const std::vector<int16_t>& samples) {
    WriteSamples(dir / "in.raw", samples);
    EXPECT_EQ(RunTool({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "s16le", "-ar",
                       "8000", "-ac", "1", "-i", (dir / "in.raw").string(), "-c:a", "g723_1",
                       "-b:a", "6300", "-f", "g723_1", (dir / "enc.g7231").string()}),
              0);
    return ReadFile(dir / "enc.g7231");
}

std::vector<int16_t> DecodeStreamWithFfmpeg(const TempDir& dir, const std::vector<uint8_t>& stream) {
    WriteFile(dir / "dec.g7231", stream.data(), stream.size());
    if (RunTool({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "g723_1", "-i",
                 (dir / "dec.g7231").string(), "-f", "s16le", (dir / "dec.raw").string()}) != 0)
        return {};
    return ReadSamples(dir / "dec.raw");
}

// Ours, frame by frame at each header's size.
std::vector<int16_t> DecodeStream(CG723_1& decoder, std::vector<uint8_t> stream) {
    const size_t size = stream.size();
    stream.resize(size + CG723_1::kFrameBufferBytes, 0);
    std::vector<int16_t> out;
    for (size_t at = 0; at < size; at += size_t(CG723_1::FrameBytesOf(stream[at]))) {
        int16_t pcm[kFrame];
        EXPECT_EQ(decoder.DecodeFrame(pcm, &stream[at], 0), 1);
        out.insert(out.end(), pcm, pcm + kFrame);
    }
    return out;
}

std::vector<uint8_t> Frames53(const std::vector<uint8_t>& stream63) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 24 <= stream63.size(); at += 24) {
        const std::vector<uint8_t> f = To53(&stream63[at]);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Every frame's index where ours and ffmpeg's differ, for messages.
std::string DifferingFrames(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    std::string frames;
    for (size_t f = 0; f * kFrame < std::min(a.size(), b.size()); ++f)
        for (size_t i = f * kFrame; i < (f + 1) * kFrame && i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i]) {
                frames += std::to_string(f) + " ";
                break;
            }
    return frames;
}

class G7231Oracle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTool("ffmpeg")) << "ffmpeg is needed (Debian package ffmpeg)";
        speech = EncodeWithFfmpeg(dir, SpeechLike(8000 * 4));
        sweep = EncodeWithFfmpeg(dir, TestSignal(8000 * 2));
        ASSERT_EQ(speech.size(), 24u * 134);
        ASSERT_FALSE(sweep.empty());
    }
    TempDir dir;
    std::vector<uint8_t> speech;
    std::vector<uint8_t> sweep;
};

TEST_F(G7231Oracle, SixPointThreeEqualsFfmpegSampleForSample) {
    for (const auto* stream : {&speech, &sweep}) {
        CG723_1 decoder;
        const std::vector<int16_t> ours = DecodeStream(decoder, *stream);
        const std::vector<int16_t> theirs = DecodeStreamWithFfmpeg(dir, *stream);
        ASSERT_EQ(ours.size(), stream->size() / 24 * kFrame);
        EXPECT_EQ(Difference(ours, theirs), "");
        int16_t loudest = 0;
        for (int16_t v : ours) loudest = std::max<int16_t>(loudest, int16_t(std::abs(int(v))));
        EXPECT_GT(loudest, 1000);
    }
}

TEST_F(G7231Oracle, FivePointThreeEqualsFfmpegSampleForSample) {
    for (const auto* stream : {&speech, &sweep}) {
        const std::vector<uint8_t> frames = Frames53(*stream);
        CG723_1 decoder;
        const std::vector<int16_t> ours = DecodeStream(decoder, frames);
        EXPECT_EQ(decoder.Rate(), 1);
        ASSERT_EQ(ours.size(), frames.size() / 20 * kFrame);
        EXPECT_EQ(Difference(ours, DecodeStreamWithFfmpeg(dir, frames)), "");
    }
}

TEST_F(G7231Oracle, AlternatingRatesDecodeFrameByFrame) {
    std::vector<uint8_t> mixed;
    std::vector<int> rates;
    for (size_t at = 0, n = 0; at + 24 <= speech.size(); at += 24, ++n) {
        if (n % 2 == 0) {
            mixed.insert(mixed.end(), speech.begin() + long(at), speech.begin() + long(at) + 24);
        } else {
            const std::vector<uint8_t> f = To53(&speech[at]);
            mixed.insert(mixed.end(), f.begin(), f.end());
        }
        rates.push_back(int(n % 2));
    }
    CG723_1 decoder;
    // The engine's way: runs of bytes cut into frames by their headers.
    std::vector<uint8_t> padded = mixed;
    padded.resize(mixed.size() + 24, 0);
    std::vector<int16_t> ours(rates.size() * kFrame + kFrame);
    int produced = 0;
    int taken = 0;
    for (size_t f = 0; f < rates.size(); ++f) {
        int made = 0;
        taken += decoder.Decode(&padded[size_t(taken)], 24, &ours[size_t(produced / 2)], 480, made);
        EXPECT_EQ(made, 480);
        EXPECT_EQ(decoder.Rate(), rates[f]);
        EXPECT_EQ(decoder.LastFrameBytes(), rates[f] == 0 ? 24 : 20);
        produced += made;
    }
    EXPECT_EQ(size_t(taken), mixed.size());
    ours.resize(size_t(produced / 2));
    EXPECT_EQ(Difference(ours, DecodeStreamWithFfmpeg(dir, mixed)), "");
}

TEST_F(G7231Oracle, ResetRepeatsTheSameSamples) {
    CG723_1 decoder;
    const std::vector<int16_t> first = DecodeStream(decoder, speech);
    decoder.Reset();
    EXPECT_EQ(Difference(DecodeStream(decoder, speech), first), "");
}

// Frames with a forbidden lag code. Up to two in a row are concealed as ffmpeg does; from the
// third on ours is silent excitation, while ffmpeg filters again what its buffer still holds,
// so the two part there and meet again within a few frames.
TEST_F(G7231Oracle, ForbiddenLagCodesAreConcealedAsFfmpegDoes) {
    std::vector<uint8_t> damaged = speech;
    for (int frame : {20, 21, 40, 77, 100}) PutBits(&damaged[size_t(frame) * 24], 26, 7, 124 + frame % 4);
    CG723_1 decoder;
    const std::vector<int16_t> ours = DecodeStream(decoder, damaged);
    EXPECT_EQ(Difference(ours, DecodeStreamWithFfmpeg(dir, damaged)), "");

    for (int frame : {60, 61, 62}) PutBits(&damaged[size_t(frame) * 24], 35, 7, 127);
    decoder.Reset();
    const std::vector<int16_t> three = DecodeStream(decoder, damaged);
    const std::vector<int16_t> theirs = DecodeStreamWithFfmpeg(dir, damaged);
    EXPECT_EQ(DifferingFrames(three, theirs).substr(0, 3), "62 ");
    for (size_t i = 70 * kFrame; i < three.size(); ++i)
        ASSERT_EQ(three[i], theirs[i]) << "not together again by sample " << i;
}

TEST_F(G7231Oracle, DamagedFramesAreHandledAsErased) {
    struct Case {
        const char* what;
        int at;  // bit
        int count;
        int value;
        bool fiftyThree;
    };
    // Frame 30 of the speech stream, damaged in one field, against the same frame erased.
    const Case cases[] = {
        {"first lag 124", 26, 7, 124, false},  {"first lag 127", 26, 7, 127, false},
        {"second lag 125", 35, 7, 125, false}, {"5.3 second lag 126", 35, 7, 126, true},
        {"5.3 gain 170", 44 + 12 * 2, 12, 170 * 24, true},
        {"5.3 gain 170, last amplitude", 44 + 12 * 3, 12, 170 * 24 + 15, true},
    };
    for (const Case& c : cases) {
        CG723_1 reference;
        std::vector<uint8_t> head(speech.begin(), speech.begin() + 30 * 24);
        DecodeStream(reference, head);
        CG723_1 damagedDecoder = reference;
        std::vector<uint8_t> frame =
            c.fiftyThree ? To53(&speech[30 * 24])
                         : std::vector<uint8_t>(speech.begin() + 30 * 24, speech.begin() + 31 * 24);
        frame.resize(24, 0);
        PutBits(frame.data(), c.at, c.count, c.value);
        int16_t erased[kFrame];
        int16_t damaged[kFrame];
        reference.DecodeFrame(erased, frame.data(), 1);
        damagedDecoder.DecodeFrame(damaged, frame.data(), 0);
        EXPECT_EQ(damagedDecoder.ErasureCount(), 1) << c.what;
        EXPECT_EQ(std::memcmp(erased, damaged, sizeof erased), 0) << c.what;
    }
}

// At 6.3 kbit/s a lag below 58 uses the 85-entry gain table under the pulse-train flag.
TEST(CG723_1, ShortLagGainBoundIs85AtSixPointThree) {
    for (int index : {84, 85}) {
        uint8_t frame[24] = {};
        PutBits(frame, 26, 7, 20);        // lag 38
        PutBits(frame, 35, 7, 20);
        PutBits(frame, 44, 12, 0x800 | (index * 24));  // train flag and gain index
        CG723_1 decoder;
        int16_t out[kFrame];
        decoder.DecodeFrame(out, frame, 0);
        EXPECT_EQ(decoder.ErasureCount(), index == 85 ? 1 : 0) << index;
    }
}

TEST_F(G7231Oracle, VoicedAndUnvoicedConcealment) {
    // The voiced part of the speech signal leaves a concealment lag; the hiss leaves none.
    struct Case {
        int goodFrames;
        bool voiced;
    };
    // Segments of 0.3 s = 10 frames; every fourth segment (frames 30-39) is hiss.
    for (const Case c : {Case{25, true}, Case{38, false}}) {
        CG723_1 decoder;
        DecodeStream(decoder, std::vector<uint8_t>(speech.begin(), speech.begin() + c.goodFrames * 24));
        EXPECT_EQ(decoder.ConcealLag() != 0, c.voiced) << c.goodFrames;
        const int16_t gain = decoder.ConcealGain();
        int16_t out[kFrame];
        uint8_t frame[24] = {};
        decoder.DecodeFrame(out, frame, 1);
        EXPECT_EQ(decoder.ConcealGain(), (gain * 3 + 2) >> 2);
        // Erased frames at the ends of the stream are what ffmpeg conceals too.
        std::vector<uint8_t> stream(speech.begin(), speech.begin() + (c.goodFrames + 1) * 24);
        PutBits(&stream[size_t(c.goodFrames) * 24], 26, 7, 127);
        const std::vector<int16_t> theirs = DecodeStreamWithFfmpeg(dir, stream);
        ASSERT_EQ(theirs.size(), size_t(c.goodFrames + 1) * kFrame);
        EXPECT_EQ(std::memcmp(out, &theirs[size_t(c.goodFrames) * kFrame], sizeof out), 0)
            << c.goodFrames;
    }
}

TEST_F(G7231Oracle, ThreeBadFramesSilenceTheExcitationUntilAGoodFrame) {
    CG723_1 decoder;
    DecodeStream(decoder, std::vector<uint8_t>(speech.begin(), speech.begin() + 25 * 24));
    uint8_t frame[24] = {};
    int16_t out[kFrame];
    for (int n = 1; n <= 5; ++n) {
        decoder.DecodeFrame(out, frame, 1);
        EXPECT_EQ(decoder.ErasureCount(), std::min(n, 3));
    }
    // Only the decaying filter memories are left after some frames of zero excitation.
    for (int n = 0; n < 10; ++n) decoder.DecodeFrame(out, frame, 1);
    for (int16_t s : out) EXPECT_LE(std::abs(int(s)), 2);
    decoder.DecodeFrame(out, &speech[25 * 24], 0);
    EXPECT_EQ(decoder.ErasureCount(), 0);
}

// Silence descriptor (header 2) and untransmitted (header 3) frames carry no speech: they are
// concealed like lost frames.
TEST(CG723_1, SilenceDescriptorFramesAreConcealedLikeLostFrames) {
    for (uint8_t header : {2, 3}) {
        CG723_1 a;
        CG723_1 b;
        uint8_t frame[24];
        for (int i = 0; i < 24; ++i) frame[i] = uint8_t(0x5c + 37 * i);
        frame[0] = uint8_t((frame[0] & ~3) | header);
        int16_t x[kFrame];
        int16_t y[kFrame];
        a.DecodeFrame(x, frame, 0);
        b.DecodeFrame(y, frame, 1);
        EXPECT_EQ(a.ErasureCount(), 1);
        EXPECT_EQ(std::memcmp(x, y, sizeof x), 0) << int(header);
    }
}

TEST(CG723_1, DecodeTakesWholeFramesWithinItsRoom) {
    struct Case {
        std::vector<uint8_t> headers;  // first bytes of the frames, in order
        int n;                         // bytes offered
        int room;                      // bytes of room
        int taken;
        int produced;
    };
    const Case cases[] = {
        {{0, 0}, 48, 960, 48, 960},  {{0, 0}, 48, 959, 24, 480},   {{0}, 24, 479, 0, 0},
        {{1, 1}, 40, 960, 20, 480},  // the second 20-byte frame waits for 24 bytes
        {{1, 1}, 44, 960, 40, 960},  {{2, 0}, 28, 960, 28, 960},   {{2}, 4, 960, 0, 0},
        {{3, 0}, 44, 960, 44, 960},  {{0}, 23, 960, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(64, 0);
        size_t at = 0;
        for (uint8_t h : c.headers) {
            bytes[at] = h;
            at += size_t(CG723_1::FrameBytesOf(h));
        }
        // Guard samples beyond the room catch a write past it.
        std::vector<int16_t> out(size_t(c.room / 2) + 8, 0x5A5A);
        CG723_1 decoder;
        int produced = -1;
        EXPECT_EQ(decoder.Decode(bytes.data(), c.n, out.data(), c.room, produced), c.taken)
            << c.n << "/" << c.room;
        EXPECT_EQ(produced, c.produced);
        for (size_t i = size_t(c.room / 2); i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A5A);
    }
}

}  // namespace
