/*
 * Drives CGsm with synthetic samples and checks byte counts, coded bytes and decoded samples. The
 * counting tests give each case a new coder, since a coder carries state from one call to the
 * next; the last test shows that state and its reset. The comparisons code a whole signal through
 * EncodeAll and set the result against libgsm's command line tools or SoX, which exchange data
 * through files in a TempDir. A missing tool fails the test rather than skipping it.
 */
#include <gtest/gtest.h>

#include "audiofile/codecs/CGsm.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

TEST(CGsm, DecodesWholeBlocksOnly) {
    struct Case {
        int bytes;
        int consumed;
        int produced;
    };
    // A block is 65 bytes and decodes to 320 samples, or 640 bytes. 200 bytes hold three blocks:
    // 195 are consumed, 5 stay with the caller, and 1920 bytes come out.
    const Case cases[] = {{0, 0, 0}, {64, 0, 0}, {65, 65, 640}, {130, 130, 1280}, {200, 195, 1920}};
    const std::vector<uint8_t> blocks = RandomBytes(200);
    for (const Case& c : cases) {
        CGsm gsm;
        std::vector<int16_t> out(960);
        // Starting from -1 shows that the call writes the count even when it produces nothing.
        int produced = -1;
        EXPECT_EQ(gsm.Decode(blocks.data(), out.data(), c.bytes, produced), c.consumed)
            << c.bytes << " bytes";
        EXPECT_EQ(produced, c.produced) << c.bytes << " bytes";
    }
}

// Every whole block of 320 samples is coded; the rest stays with the caller.
TEST(CGsm, EncodesEveryWholeBlock) {
    struct Case {
        int samples;
        int consumedBytes;
        int produced;
    };
    // Encode counts its input in bytes, so 639 samples are offered as 1278 bytes and one block of
    // 640 is consumed.
    const Case cases[] = {{0, 0, 0},      {319, 0, 0},      {320, 640, 65},
                          {639, 640, 65}, {640, 1280, 130}, {960, 1920, 195}};
    const std::vector<int16_t> input = TestSignal(960);
    for (const Case& c : cases) {
        CGsm gsm;
        std::vector<uint8_t> out(195);
        int produced = -1;
        EXPECT_EQ(gsm.Encode(input.data(), out.data(), 2 * c.samples, produced), c.consumedBytes)
            << c.samples << " samples";
        EXPECT_EQ(produced, c.produced) << c.samples << " samples";
    }
}

// Continues from the state the coder is in, so two calls with the same input can differ. A tail
// shorter than a block is dropped.
std::vector<uint8_t> EncodeAll(CGsm& gsm, const std::vector<int16_t>& input) {
    std::vector<uint8_t> coded(input.size() / CGsm::kBlockSamples * CGsm::kBlockBytes);
    int produced;
    gsm.Encode(input.data(), coded.data(), 2 * static_cast<int>(input.size()), produced);
    coded.resize(produced);
    return coded;
}

// The WAV49 packing only rearranges the bits of two frames, so coding through it and back
// must give exactly what libgsm's own tools give with plain 33-byte frames.
TEST(CGsm, RoundTripEqualsLibgsmTools) {
    ASSERT_TRUE(HaveTool("toast") && HaveTool("untoast"))
        << "toast and untoast are needed (Debian package libgsm-tools)";
    TempDir dir;
    const std::vector<int16_t> input = TestSignal(320 * 25);
    CGsm encoder;
    const std::vector<uint8_t> coded = EncodeAll(encoder, input);
    ASSERT_EQ(coded.size(), 25u * CGsm::kBlockBytes);
    CGsm decoder;
    std::vector<int16_t> decoded(input.size());
    int produced;
    ASSERT_EQ(
        decoder.Decode(coded.data(), decoded.data(), static_cast<int>(coded.size()), produced),
        static_cast<int>(coded.size()));

    WriteSamples(dir / "in.l", input);
    ASSERT_EQ(RunTool({"toast", "-l"}, (dir / "in.l").string(), (dir / "frames.gsm").string()), 0);
    ASSERT_EQ(RunTool({"untoast", "-l"}, (dir / "frames.gsm").string(), (dir / "out.l").string()),
              0);
    EXPECT_EQ(decoded, ReadSamples(dir / "out.l"));
}

// SoX writes GSM WAVE files through libgsm's WAV49 option: the blocks must be identical.
TEST(CGsm, BlocksEqualSoxWaveGsm) {
    ASSERT_TRUE(HaveTool("sox")) << "sox is needed (Debian package sox)";
    TempDir dir;
    const std::vector<int16_t> input = TestSignal(320 * 20);
    WaveFormat format;
    std::vector<uint8_t> soxData;
    ASSERT_TRUE(SoxWave(dir, input, 1, "gsm-full-rate", format, soxData));
    EXPECT_EQ(format.tag, 49);
    EXPECT_EQ(format.blockAlign, 65);
    CGsm gsm;
    const std::vector<uint8_t> ours = EncodeAll(gsm, input);
    // SoX's data chunk may run past our last block. This check makes the resize below a pure cut,
    // so that no zero bytes are added and then compared.
    ASSERT_GE(soxData.size(), ours.size());
    soxData.resize(ours.size());
    EXPECT_EQ(ours, soxData);
}

TEST(CGsm, ResetRestartsTheCoder) {
    const std::vector<int16_t> input = TestSignal(320 * 4);
    CGsm gsm;
    const std::vector<uint8_t> first = EncodeAll(gsm, input);
    EXPECT_NE(EncodeAll(gsm, input), first);  // the state carried on
    gsm.Reset();
    EXPECT_EQ(EncodeAll(gsm, input), first);
}

}  // namespace
