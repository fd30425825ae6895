#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// spandsp's headers need telephony.h first.
// clang-format off
extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/oki_adpcm.h>
}
// clang-format on

#include "audiofile/codecs/CVox.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

TEST(CVox, LargestCodesFromReset) {
    CVox up;
    EXPECT_EQ(up.DecodeCode(7), 2 + 4 + 8 + 16);
    EXPECT_EQ(up.stepIndex(), 8);
    CVox down;
    EXPECT_EQ(down.DecodeCode(15), -30);
    EXPECT_EQ(down.stepIndex(), 8);
}

TEST(CVox, LongRunSaturates) {
    CVox vox;
    for (int i = 0; i < 200; ++i) vox.DecodeCode(7);
    EXPECT_EQ(vox.predicted(), 2047);
    EXPECT_EQ(vox.stepIndex(), 48);
    for (int i = 0; i < 200; ++i) vox.DecodeCode(15);
    EXPECT_EQ(vox.predicted(), -2048);
}

TEST(CVox, PredictionLeaksTowardZero) {
    // A code sequence from reset that ends at prediction 1000 with the step index at 0.
    const int toThousand[] = {4, 7, 7, 5, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                              3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3};
    CVox vox;
    for (int code : toThousand) vox.DecodeCode(code);
    ASSERT_EQ(vox.predicted(), 1000);
    ASSERT_EQ(vox.stepIndex(), 0);
    EXPECT_EQ(vox.DecodeCode(0), 1000 - 31 + 2);
    EXPECT_EQ(vox.stepIndex(), 0);
}

TEST(CVox, SilenceAlternatesBetweenTheSmallestCodes) {
    CVox vox;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(vox.EncodeSample(0), i % 2 == 0 ? 0 : 8) << "sample " << i;
        ASSERT_EQ(vox.predicted(), i % 2 == 0 ? 2 : 0) << "sample " << i;
    }
}

TEST(CVox, BytesHoldTwoCodesHighNibbleFirst) {
    CVox vox;
    const uint8_t byte = 0x7F;
    int16_t out[2];
    int produced;
    ASSERT_EQ(vox.Decode(&byte, out, 1, produced), 1);
    EXPECT_EQ(produced, 4);
    EXPECT_EQ(out[0], 30 * 16);                        // code 7 from reset
    EXPECT_EQ(out[1], (30 - (4 + 8 + 17 + 34)) * 16);  // code 15 at step index 8

    // Samples are taken in pairs; an odd last one waits for the next call.
    CVox encoder;
    const int16_t samples[3] = {480, -528, 1000};
    uint8_t coded[2] = {};
    EXPECT_EQ(encoder.Encode(samples, coded, 6, produced), 4);
    EXPECT_EQ(produced, 1);
    EXPECT_EQ(coded[0], 0x7F);
}

std::vector<int16_t> SpandspDecode(const std::vector<uint8_t>& coded) {
    oki_adpcm_state_t* oki = oki_adpcm_init(nullptr, 32000);
    std::vector<int16_t> out(coded.size() * 2);
    out.resize(oki_adpcm_decode(oki, out.data(), coded.data(), static_cast<int>(coded.size())));
    oki_adpcm_free(oki);
    return out;
}

// spandsp follows Dialogic's arithmetic without the prediction leak of these files. Our
// streams rely on the leak, so a leak-free decoder lets them drift at frequencies far below
// audio: with that removed, decoding each other's streams keeps the quality of decoding one's
// own within 1.5 dB.
TEST(CVox, InterworksWithSpandsp) {
    const std::vector<int16_t> input = TestSignal(16000);
    CVox encoder;
    std::vector<uint8_t> ours(input.size() / 2);
    int produced;
    encoder.Encode(input.data(), ours.data(), static_cast<int>(input.size() * 2), produced);
    CVox decoder;
    std::vector<int16_t> ourDecoding(input.size());
    decoder.Decode(ours.data(), ourDecoding.data(), produced, produced);
    const std::vector<int16_t> reference = DcBlocked(input);
    EXPECT_GT(SnrDb(reference, DcBlocked(SpandspDecode(ours))),
              SnrDb(reference, DcBlocked(ourDecoding)) - 1.5);

    oki_adpcm_state_t* oki = oki_adpcm_init(nullptr, 32000);
    std::vector<uint8_t> theirs(input.size() / 2);
    theirs.resize(
        oki_adpcm_encode(oki, theirs.data(), input.data(), static_cast<int>(input.size())));
    oki_adpcm_free(oki);
    CVox reader;
    std::vector<int16_t> fromTheirs(theirs.size() * 2);
    reader.Decode(theirs.data(), fromTheirs.data(), static_cast<int>(theirs.size()), produced);
    EXPECT_GT(SnrDb(reference, DcBlocked(fromTheirs)),
              SnrDb(reference, DcBlocked(SpandspDecode(theirs))) - 1.5);
}

}  // namespace
