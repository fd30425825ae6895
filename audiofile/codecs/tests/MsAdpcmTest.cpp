#include <gtest/gtest.h>

#include "audiofile/codecs/CMsAdpcm.h"
#include "audiofile/codecs/CodecCommon.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/codecs/tests/VoiceSignal.h"

using namespace codec_test;

namespace {

TEST(CMsAdpcm, SetFormatSizesBlocks) {
    struct Case {
        uint32_t rate;
        int channels;
        int fileBlockBytes;
        bool valid;
        int blockBytes;
        int samplesPerBlock;
    };
    const Case cases[] = {
        {8000, 1, 0, true, 256, 500},       {22050, 1, 0, true, 512, 1012},
        {44100, 1, 0, true, 1024, 2036},    {44100, 2, 0, true, 2048, 2036},
        {8000, 2, 0, true, 512, 500},       {11999, 1, 0, true, 256, 500},
        {12000, 1, 0, true, 512, 1012},     {22999, 1, 0, true, 512, 1012},
        {23000, 1, 0, true, 1024, 2036},    {8000, 1, 512, true, 512, 1012},
        {44100, 2, 1024, true, 1024, 1012}, {8000, 1, 7, true, 7, 2},
        {8000, 2, 14, true, 14, 2},         {8000, 1, 65535, true, 65535, 131058},
        {8000, 3, 0, false, 0, 0},          {8000, 0, 0, false, 0, 0},
        {8000, 2, 13, false, 0, 0},         {8000, 1, 65536, false, 0, 0},
        {8000, 1, -256, false, 0, 0},
    };
    for (const Case& c : cases) {
        CMsAdpcm ms;
        EXPECT_EQ(ms.SetFormat(c.rate, c.channels, c.fileBlockBytes), c.valid)
            << c.rate << " Hz, " << c.channels << " channels, block " << c.fileBlockBytes;
        EXPECT_EQ(ms.blockBytes(), c.blockBytes) << c.rate << " Hz, " << c.fileBlockBytes;
        EXPECT_EQ(ms.samplesPerBlock(), c.samplesPerBlock) << c.rate << " Hz, " << c.fileBlockBytes;
        if (c.valid) {
            EXPECT_EQ(ms.pcmBytesPerBlock(), 4 * c.blockBytes - 24 * c.channels);
        } else {
            ExpectRefusesData(ms, "block " + std::to_string(c.fileBlockBytes));
        }
    }
}

TEST(CMsAdpcm, SilenceCodesToTheQuietestBlock) {
    CMsAdpcm ms;
    ASSERT_TRUE(ms.SetFormat(8000, 1));
    const std::vector<int16_t> silence(500, 0);
    std::vector<uint8_t> block(256, 0xAA);
    int produced;
    ASSERT_EQ(ms.Encode(silence.data(), block.data(), 1000, produced), 1000);
    ASSERT_EQ(produced, 256);
    EXPECT_EQ(block[0], 0);                            // predictor
    EXPECT_EQ(codec_detail::ReadLe16(&block[1]), 16);  // delta
    for (int i = 3; i < 256; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
    std::vector<int16_t> decoded(500, 1);
    ASSERT_EQ(ms.Decode(block.data(), decoded.data(), 256, produced), 256);
    EXPECT_EQ(decoded, silence);
}

TEST(CMsAdpcm, WorksInWholeBlocks) {
    CMsAdpcm ms;
    ASSERT_TRUE(ms.SetFormat(8000, 2));
    const std::vector<uint8_t> blocks = RandomBytes(512 * 3);
    std::vector<int16_t> out(1000 * 3);
    int produced = -1;
    EXPECT_EQ(ms.Decode(blocks.data(), out.data(), 1280, produced), 1024);
    EXPECT_EQ(produced, 4000);
    EXPECT_EQ(ms.Decode(blocks.data(), out.data(), 511, produced), 0);
    EXPECT_EQ(produced, 0);
    std::vector<uint8_t> coded(1024);
    const std::vector<int16_t> input = TestSignal(750, 2);
    EXPECT_EQ(ms.Encode(input.data(), coded.data(), 3000, produced), 2000);
    EXPECT_EQ(produced, 512);
}

TEST(CMsAdpcm, PredictorBeyondTheTableReadsAsTheLast) {
    CMsAdpcm ms;
    ASSERT_TRUE(ms.SetFormat(8000, 1));
    std::vector<uint8_t> block = RandomBytes(256);
    block[0] = 9;
    std::vector<int16_t> nine(500), six(500);
    int produced;
    ms.DecodeBlock(block.data(), nine.data(), produced);
    block[0] = 6;
    ms.DecodeBlock(block.data(), six.data(), produced);
    EXPECT_EQ(nine, six);
}

// A damaged header and a run of the largest codes triple the step at every code; it must
// saturate the output rather than overflow into the opposite sign.
TEST(CMsAdpcm, DamagedBlockSaturates) {
    CMsAdpcm ms;
    ASSERT_TRUE(ms.SetFormat(8000, 1));
    std::vector<uint8_t> block(256, 0x88);  // code 8: the largest negative step
    block[0] = 0;
    codec_detail::WriteLe16(&block[1], 32767);
    codec_detail::WriteLe16(&block[3], 0);
    codec_detail::WriteLe16(&block[5], 0);
    std::vector<int16_t> out(500);
    int produced;
    ASSERT_EQ(ms.DecodeBlock(block.data(), out.data(), produced), 256);
    for (size_t i = 2; i < out.size(); ++i) ASSERT_EQ(out[i], -32768) << "sample " << i;
}

// Signals that drive the coder to its edges: full-scale steps and noise saturate the samples,
// grow the step to its largest and need the code -8; silence and a constant tie every trial.
std::vector<int16_t> EdgeSignal(int kind, int frames, int channels) {
    std::vector<int16_t> out(size_t(frames) * size_t(channels));
    uint32_t noise = 99;
    for (size_t i = 0; i < out.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const size_t frame = i / size_t(channels);
        switch (kind) {
        case 0: out[i] = (frame / 3) % 2 ? 32767 : -32768; break;  // square wave at full scale
        case 1: out[i] = int16_t(noise >> 16); break;               // white noise at full scale
        case 2: out[i] = frame % 700 == 5 ? -32768 : 0; break;      // clicks in silence
        case 3: out[i] = int16_t(-32768 + int(frame % 512) * 128); break;  // sawtooth
        default: out[i] = -20000; break;
        }
    }
    return out;
}

// The side-by-side search chooses every block's predictor and step as the one-at-a-time search
// does and codes the same bytes, with the usual and the full search, in every block size, in
// whole calls (7 and 8 blocks, as mono blocks are searched in threes or pairs, leaving one or
// two) as block by block. Sawtooths of several heights code some trials with errors of 16384
// and more over whole stretches, where sums of their squares outgrow 32 bits.
TEST(CMsAdpcm, WideSearchCodesAsTheSerialSearch) {
    struct Format {
        uint32_t rate;
        int blockBytes;  // per channel; 0: from the rate
    };
    for (const Format f :
         {Format{8000, 0}, Format{44100, 0}, Format{8000, 7}, Format{8000, 4200}}) {
        for (int variant = 0; variant < 4; ++variant) {
            const int kBlocks = 7 + variant % 2;
            const bool full = variant >= 2;
            for (int channels : {1, 2}) {
                CMsAdpcm wide;
                ASSERT_TRUE(wide.SetFormat(f.rate, channels, f.blockBytes * channels));
                wide.SetFullSearch(full);
                CMsAdpcm serial = wide;
                serial.SetWideSearch(false);
                const int frames = wide.samplesPerBlock() * kBlocks;
                std::vector<std::vector<int16_t>> inputs = {
                    TestSignal(frames, channels), VoiceSignal(8000, frames, channels),
                    std::vector<int16_t>(size_t(frames) * size_t(channels), 0)};
                for (int kind = 0; kind < 5; ++kind)
                    inputs.push_back(EdgeSignal(kind, frames, channels));
                for (int height : {14000, 18000, 22000, 26000}) {
                    std::vector<int16_t> sawtooth = EdgeSignal(3, frames, channels);
                    for (int16_t& v : sawtooth) v = int16_t(v * height / 32768);
                    inputs.push_back(sawtooth);
                }
                for (size_t n = 0; n < inputs.size(); ++n) {
                    SCOPED_TRACE("rate " + std::to_string(f.rate) + ", block " +
                                 std::to_string(wide.blockBytes()) + ", " +
                                 std::to_string(channels) + " channels, " +
                                 std::to_string(kBlocks) + " blocks, " + (full ? "full" : "usual") +
                                 " search, input " + std::to_string(n));
                    const int bytes = static_cast<int>(inputs[n].size() * 2);
                    std::vector<uint8_t> ours(size_t(wide.blockBytes()) * kBlocks),
                        theirs(ours.size());
                    int produced;
                    ASSERT_EQ(wide.Encode(inputs[n].data(), ours.data(), bytes, produced), bytes);
                    ASSERT_EQ(serial.Encode(inputs[n].data(), theirs.data(), bytes, produced),
                              bytes);
                    ASSERT_EQ(ours, theirs);
                    std::vector<uint8_t> block(size_t(wide.blockBytes()));
                    wide.EncodeBlock(inputs[n].data() + wide.pcmBytesPerBlock() / 2, block.data(),
                                     produced);
                    ASSERT_TRUE(
                        std::equal(block.begin(), block.end(), theirs.begin() + wide.blockBytes()));
                }
            }
        }
    }
}

// The usual search, which tries the halved step only with the two best predicting predictors,
// keeps within 0.05 dB of trying it with all seven, on music and speech at both rates.
TEST(CMsAdpcm, UsualSearchCodesAsWellAsTheFullSearch) {
    struct Case {
        uint32_t rate;
        int channels;
        bool voice;
    };
    for (const Case c : {Case{8000, 1, false}, Case{8000, 2, false}, Case{8000, 1, true},
                         Case{8000, 2, true}, Case{44100, 1, false}, Case{44100, 2, false},
                         Case{44100, 1, true}, Case{44100, 2, true}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                     (c.voice ? "speech" : "music"));
        const int frames = int(c.rate) * 4;
        const std::vector<int16_t> input =
            c.voice ? VoiceSignal(int(c.rate), frames, c.channels) : TestSignal(frames, c.channels);
        double snr[2];
        for (bool full : {false, true}) {
            CMsAdpcm ms;
            ASSERT_TRUE(ms.SetFormat(c.rate, c.channels));
            ms.SetFullSearch(full);
            std::vector<uint8_t> coded(input.size() * 2);
            int produced;
            ms.Encode(input.data(), coded.data(), static_cast<int>(input.size() * 2), produced);
            coded.resize(size_t(produced));
            std::vector<int16_t> decoded(coded.size() / size_t(ms.blockBytes()) *
                                         size_t(ms.pcmBytesPerBlock() / 2));
            ms.Decode(coded.data(), decoded.data(), produced, produced);
            snr[full] =
                SnrDb(std::vector<int16_t>(input.begin(), input.begin() + decoded.size()), decoded);
        }
        EXPECT_GT(snr[false], snr[true] - 0.05)
            << "usual " << snr[false] << " dB, full " << snr[true];
    }
}

std::vector<uint8_t> StandardExtension(int samplesPerBlock) {
    static const int16_t kPairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                         {240, 0}, {460, -208}, {392, -232}};
    std::vector<uint8_t> extra(4 + 28);
    codec_detail::WriteLe16(&extra[0], samplesPerBlock);
    codec_detail::WriteLe16(&extra[2], 7);
    for (int i = 0; i < 7; ++i) {
        codec_detail::WriteLe16(&extra[4 + 4 * i], kPairs[i][0]);
        codec_detail::WriteLe16(&extra[6 + 4 * i], kPairs[i][1]);
    }
    return extra;
}

std::vector<int16_t> DecodeAll(const CMsAdpcm& ms, const std::vector<uint8_t>& data) {
    const int blocks = static_cast<int>(data.size()) / ms.blockBytes();
    std::vector<int16_t> out(static_cast<size_t>(blocks) * ms.pcmBytesPerBlock() / 2);
    int produced;
    ms.Decode(data.data(), out.data(), blocks * ms.blockBytes(), produced);
    return out;
}

// The decoder predicts as FFmpeg's does (a division rounding toward zero): identical output
// for our blocks and for SoX's. SoX predicts with a shift, which differs by one for negative
// predictions and drifts within a block, so its decoding is held to the same quality instead.
// At 8000 Hz, in SoX's block size, the coder keeps as much of music and of speech as SoX's
// coder does, within 1 dB.
TEST(CMsAdpcm, MatchesFfmpegAndSox) {
    ASSERT_TRUE(HaveTool("ffmpeg")) << "ffmpeg is needed (Debian package ffmpeg)";
    ASSERT_TRUE(HaveTool("sox")) << "sox is needed (Debian package sox)";
    struct Case {
        int channels;
        bool voice;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{1, true}, Case{2, true}}) {
        const int channels = c.channels;
        const bool voice = c.voice;
        SCOPED_TRACE(voice ? "speech" : "music");
        TempDir dir;
        const std::vector<int16_t> input =
            voice ? VoiceSignal(8000, 500 * 31, channels) : TestSignal(500 * 31, channels);
        CMsAdpcm ms;
        ASSERT_TRUE(ms.SetFormat(8000, channels));
        std::vector<uint8_t> coded(input.size());
        int produced;
        ms.Encode(input.data(), coded.data(), static_cast<int>(input.size() * 2), produced);
        coded.resize(produced);
        WriteWave(dir / "ours.wav", {2, channels, 8000, ms.blockBytes(), 4, StandardExtension(500)},
                  coded);
        const std::vector<int16_t> ours = DecodeAll(ms, coded);
        EXPECT_EQ(Difference(ours, DecodeWithFfmpeg(dir / "ours.wav")), "")
            << channels << " channels, our blocks";
        const double ourSnr = SnrDb(input, ours);
        EXPECT_GT(SnrDb(input, DecodeWithSox(dir / "ours.wav")), ourSnr - 1.0);

        WaveFormat format;
        std::vector<uint8_t> soxCoded;
        ASSERT_TRUE(SoxWave(dir, input, channels, "ms-adpcm", format, soxCoded));
        ASSERT_EQ(format.blockAlign, ms.blockBytes());
        CMsAdpcm reader;
        ASSERT_TRUE(reader.SetFormat(format.rate, format.channels, format.blockAlign));
        const std::vector<int16_t> fromSox = DecodeAll(reader, soxCoded);
        EXPECT_EQ(Difference(fromSox, Truncated(DecodeWithFfmpeg(dir / "sox.wav"), fromSox.size())),
                  "")
            << channels << " channels, SoX's blocks";
        const double soxSnr = SnrDb(input, fromSox);
        EXPECT_GT(ourSnr, soxSnr - 1.0)
            << channels << " channels: ours " << ourSnr << " dB, SoX's " << soxSnr << " dB";
    }
}

// At 44100 Hz, with 1024-byte blocks, the coder keeps as much of the signal as FFmpeg's coder
// does on the same input, each decoded by FFmpeg.
TEST(CMsAdpcm, CodesAsCloselyAsTheReferenceCoder) {
    ASSERT_TRUE(HaveTool("ffmpeg")) << "ffmpeg is needed (Debian package ffmpeg)";
    TempDir dir;
    const std::vector<int16_t> input = TestSignal(2036 * 40, 1);
    CMsAdpcm ms;
    ASSERT_TRUE(ms.SetFormat(44100, 1));
    std::vector<uint8_t> coded(input.size());
    int produced;
    ms.Encode(input.data(), coded.data(), static_cast<int>(input.size() * 2), produced);
    coded.resize(size_t(produced));
    WriteWave(dir / "ours.wav", {2, 1, 44100, ms.blockBytes(), 4, StandardExtension(2036)}, coded);
    const double ours = SnrDb(input, DecodeWithFfmpeg(dir / "ours.wav"));

    WriteSamples(dir / "in.raw", input);
    ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "s16le", "-ar",
                       "44100", "-ac", "1", "-i", (dir / "in.raw").string(), "-c:a", "adpcm_ms",
                       "-block_size", "1024", (dir / "ffmpeg.wav").string()}),
              0);
    const double reference =
        SnrDb(input, Truncated(DecodeWithFfmpeg(dir / "ffmpeg.wav"), input.size()));
    EXPECT_GT(ours, reference - 0.5) << "ours " << ours << " dB, FFmpeg's " << reference << " dB";
}

}  // namespace
