/*
 * Feeds CMace zero, constant and random packets in both variants and checks how much it consumes,
 * what it produces and how its samples behave at the limits. Every test configures a new object
 * first, because decoding continues from state left by earlier packets. The last test writes
 * random packets to an AIFF-C file, lets FFmpeg decode it, and compares that with our output from
 * several consecutive calls.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "audiofile/codecs/CMace.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

// n, consumed and produced are all bytes, with produced counting 16-bit output.
struct SizeCase {
    int variant;
    int channels;
    int n;
    int consumed;
    int produced;
};

TEST(CMace, DecodesWholePacketGroupsOnly) {
    // A group is 2 bytes per channel for Mace3 and 1 for Mace6, and gives 6 samples per channel.
    // Three bytes of stereo Mace3 are therefore less than one group and yield nothing, while three
    // of stereo Mace6 yield one group of 2 bytes and leave one over.
    const SizeCase cases[] = {
        {CMace::Mace3, 1, 2, 2, 12}, {CMace::Mace3, 1, 3, 2, 12}, {CMace::Mace3, 2, 4, 4, 24},
        {CMace::Mace3, 2, 3, 0, 0},  {CMace::Mace6, 2, 2, 2, 24}, {CMace::Mace6, 2, 3, 2, 24},
        {CMace::Mace6, 1, 5, 5, 60},
    };
    for (const SizeCase& c : cases) {
        CMace mace;
        ASSERT_TRUE(mace.Configure(c.variant, c.channels));
        std::vector<uint8_t> in = RandomBytes(c.n);
        // One sample of room beyond the promise catches a write past it.
        std::vector<int16_t> out(c.produced / 2 + 1, 0x5A5A);
        int produced = -1;
        EXPECT_EQ(mace.Decode(in.data(), out.data(), c.n, produced), c.consumed)
            << c.variant << "/" << c.channels << "/" << c.n;
        EXPECT_EQ(produced, c.produced);
        EXPECT_EQ(out.back(), 0x5A5A);
    }
}

TEST(CMace, RefusesWhatTheStateCannotHold) {
    for (auto [variant, channels] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 3}, {2, 6}}) {
        CMace mace;
        EXPECT_FALSE(mace.Configure(variant, channels)) << variant << "/" << channels;
        // Twelve bytes are whole groups for one or two channels in either variant, so an error
        // can't be put down to a short input.
        uint8_t in[12] = {};
        int16_t out[144];
        int produced = -1;
        EXPECT_EQ(mace.Decode(in, out, 12, produced), kCodecError);
        EXPECT_EQ(produced, 0);
    }
}

TEST(CMace, SmallestCodeFromClearedState) {
    // Code 0 of the first 3-bit position gives 37: high byte 0; later codes climb from there.
    CMace mace;
    ASSERT_TRUE(mace.Configure(CMace::Mace3, 1));
    const uint8_t in[2] = {0, 0};
    int16_t out[6];
    int produced;
    mace.Decode(in, out, 2, produced);
    EXPECT_EQ(out[0], 0);
}

TEST(CMace, LargeSumsSaturate) {
    // The largest 3-bit codes drive the level to either limit: high byte 127 or -128.
    for (auto [byte, expected] : {std::pair{0x63, 127 * 256}, {0x84, -128 * 256}}) {
        CMace mace;
        ASSERT_TRUE(mace.Configure(CMace::Mace3, 1));
        std::vector<uint8_t> in(400, static_cast<uint8_t>(byte));
        std::vector<int16_t> out(1200);
        int produced;
        mace.Decode(in.data(), out.data(), 400, produced);
        // The peak is searched for in the whole output, since the level needs several codes to
        // climb there. It must be exactly 32512 or -32768: the low byte is 0, so 32767 is out of
        // reach.
        const int16_t extreme = expected > 0 ? *std::max_element(out.begin(), out.end())
                                             : *std::min_element(out.begin(), out.end());
        EXPECT_EQ(extreme, expected) << byte;
    }
}

TEST(CMace, AgreesWithFfmpeg) {
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* id;
        int variant;
        int channels;
    };
    for (const Case& c : {Case{"MAC3", CMace::Mace3, 1}, Case{"MAC3", CMace::Mace3, 2},
                          Case{"MAC6", CMace::Mace6, 1}, Case{"MAC6", CMace::Mace6, 2}}) {
        TempDir dir;
        // Random packets reach every table row and both limits.
        const std::vector<uint8_t> data = RandomBytes(2400, 11);
        WriteMaceAifc(dir / "mace.aifc", c.id, c.channels, data);
        std::vector<int16_t> reference = DecodeWithFfmpeg(dir / "mace.aifc");
        ASSERT_FALSE(reference.empty()) << c.id;

        // Decoded in uneven chunks: the state carries over.
        CMace mace;
        ASSERT_TRUE(mace.Configure(c.variant, c.channels));
        std::vector<int16_t> ours(data.size() * mace.OutputBytesPerByte() / 2);
        size_t done = 0, written = 0;
        // The chunks are limited to what is left, so the last one is 2400 - 1104 = 1296 bytes.
        // Each is a multiple of 4, the largest group, so no call leaves bytes behind and the next
        // starts at done.
        for (int chunk : {4, 100, 1000, 2400}) {
            const int n = std::min<int>(chunk, static_cast<int>(data.size() - done));
            int produced;
            done += mace.Decode(data.data() + done, ours.data() + written, n, produced);
            written += produced / 2;
        }
        // Checks that all input was used before samples are compared: 2400 bytes give 7200 samples
        // for Mace3 and 14400 for Mace6.
        ASSERT_EQ(written, ours.size()) << c.id;
        ASSERT_EQ(reference.size(), ours.size()) << c.id << "/" << c.channels;
        // The codec carries 8 bits a sample: FFmpeg repeats them in its low byte, ours is 0.
        for (int16_t& s : reference) s = static_cast<int16_t>(s & 0xFF00);
        EXPECT_EQ(Difference(reference, ours), "") << c.id << "/" << c.channels;
    }
}

}  // namespace
