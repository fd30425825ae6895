#include <gtest/gtest.h>

// spandsp's headers need telephony.h first.
// clang-format off
extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/g726.h>
}
// clang-format on

#include "audiofile/codecs/CG72x.h"
#include "audiofile/codecs/CodecCommon.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

struct Width {
    int bits;
    int bitRate;
    int (CG72x::*encode)(int16_t);
    int16_t (CG72x::*decode)(int);
};

const Width kWidths[] = {
    {2, 16000, &CG72x::Encode16, &CG72x::Decode16},
    {3, 24000, &CG72x::Encode24, &CG72x::Decode24},
    {4, 32000, &CG72x::Encode32, &CG72x::Decode32},
    {5, 40000, &CG72x::Encode40, &CG72x::Decode40},
};

class G72x : public testing::TestWithParam<Width> {};

// spandsp passes the ITU test sequences; its "right" packing is the least-significant-bit-first
// stream of these files. Encoding must match byte for byte and decoding sample for sample.
TEST_P(G72x, MatchesSpandspBitForBit) {
    const Width& w = GetParam();
    const std::vector<int16_t> input = TestSignal(16000);
    CG72x ours;
    std::vector<uint8_t> coded(input.size());
    int produced;
    ASSERT_EQ(ours.Encode(w.bits, input.data(), coded.data(), 2 * static_cast<int>(input.size()),
                          produced),
              2 * static_cast<int>(input.size()));
    coded.resize(produced);

    g726_state_t* reference =
        g726_init(nullptr, w.bitRate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
    std::vector<uint8_t> referenceCoded(input.size());
    referenceCoded.resize(g726_encode(reference, referenceCoded.data(), input.data(),
                                      static_cast<int>(input.size())));
    g726_free(reference);
    ASSERT_EQ(coded, referenceCoded);

    // Random bytes exercise every code in every state; ours saturates where spandsp's 16-bit
    // output would wrap, which is the only difference allowed.
    const std::vector<uint8_t> streams[] = {coded, RandomBytes(5000 * w.bits)};
    for (const std::vector<uint8_t>& stream : streams) {
        CG72x decoder;
        std::vector<int16_t> decoded(stream.size() * 8 / w.bits);
        decoder.Decode(w.bits, stream.data(), decoded.data(), static_cast<int>(stream.size()),
                       produced);
        ASSERT_EQ(produced, 2 * static_cast<int>(decoded.size()));
        reference = g726_init(nullptr, w.bitRate, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
        std::vector<int16_t> referenceDecoded(decoded.size());
        referenceDecoded.resize(g726_decode(reference, referenceDecoded.data(), stream.data(),
                                            static_cast<int>(stream.size())));
        g726_free(reference);
        ASSERT_EQ(referenceDecoded.size(), decoded.size());
        int saturated = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            if (decoded[i] == referenceDecoded[i]) continue;
            ASSERT_TRUE(decoded[i] == 32767 || decoded[i] == -32768) << "sample " << i;
            ++saturated;
        }
        RecordProperty("saturated", saturated);
    }
}

TEST_P(G72x, DecoderTracksEncoderState) {
    const Width& w = GetParam();
    const std::vector<int16_t> input = TestSignal(4000);
    CG72x encoder;
    CG72x decoder;
    for (size_t i = 0; i < input.size(); ++i) {
        const int code = (encoder.*w.encode)(input[i]);
        ASSERT_GE(code, 0);
        ASSERT_LT(code, 1 << w.bits);
        (decoder.*w.decode)(code);
        ASSERT_EQ(encoder.State(), decoder.State()) << "after sample " << i;
    }
}

TEST_P(G72x, PackingRoundTripsEveryCode) {
    const Width& w = GetParam();
    std::vector<uint8_t> codes = RandomBytes(64);
    for (uint8_t& c : codes) c &= (1 << w.bits) - 1;
    std::vector<uint8_t> packed(64 * w.bits / 8);
    CG72x::PackCodes(codes.data(), 64, w.bits, packed.data());
    std::vector<uint8_t> unpacked(64);
    CG72x::UnpackCodes(packed.data(), 64, w.bits, unpacked.data());
    EXPECT_EQ(unpacked, codes);
}

INSTANTIATE_TEST_SUITE_P(Widths, G72x, testing::ValuesIn(kWidths),
                         [](const testing::TestParamInfo<Width>& info) {
                             return std::to_string(info.param.bits) + "bits";
                         });

TEST(G72xPacking, CodesRunLeastSignificantBitFirst) {
    // Three-bit codes 1..8 (8 wraps to 0): code 3 = 0b011 splits over bytes 0 and 1.
    const uint8_t codes3[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    uint8_t packed[5] = {};
    CG72x::PackCodes(codes3, 8, 3, packed);
    EXPECT_EQ(packed[0] & 0x07, 1);
    EXPECT_EQ((packed[0] >> 3) & 0x07, 2);
    EXPECT_EQ(packed[0] >> 6, 3 & 0x03);  // low two bits of the third code
    EXPECT_EQ(packed[1] & 0x01, 3 >> 2);  // its high bit
    EXPECT_EQ(packed[2] >> 5, 0);         // the eighth code fills byte 2's top

    const uint8_t codes4[8] = {0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8};
    CG72x::PackCodes(codes4, 8, 4, packed);
    EXPECT_EQ(packed[0], 0x21);  // the first sample is the low nibble

    const uint8_t codes2[8] = {1, 2, 3, 0, 3, 3, 3, 3};
    CG72x::PackCodes(codes2, 8, 2, packed);
    EXPECT_EQ(packed[0], 0x39);  // 00 11 10 01
    EXPECT_EQ(packed[1], 0xFF);
}

TEST(G72xBlocks, WorkInWholeByteGroups) {
    CG72x coder;
    const std::vector<int16_t> samples = TestSignal(25);
    std::vector<uint8_t> bytes(16);
    int produced;
    // 25 samples at 3 bits: 24 are coded into 9 bytes, the last one waits.
    EXPECT_EQ(coder.Encode(3, samples.data(), bytes.data(), 50, produced), 48);
    EXPECT_EQ(produced, 9);
    // A 5-bit stream of 8 codes is exactly 5 bytes.
    EXPECT_EQ(coder.Encode(5, samples.data(), bytes.data(), 16, produced), 16);
    EXPECT_EQ(produced, 5);

    std::vector<int16_t> out(256);
    EXPECT_EQ(coder.Decode(4, bytes.data(), out.data(), 10, produced), 8);
    EXPECT_EQ(produced, 32);
    EXPECT_EQ(coder.Decode(3, bytes.data(), out.data(), 2, produced), 0);
    EXPECT_EQ(produced, 0);
    for (int bits : {0, 1, 6, 8}) {
        EXPECT_EQ(coder.Decode(bits, bytes.data(), out.data(), 10, produced), kCodecError);
        EXPECT_EQ(coder.Encode(bits, samples.data(), bytes.data(), 16, produced), kCodecError);
        EXPECT_EQ(produced, 0);
    }
}

TEST(G72x16k, SmallDifferencesTakeTheirSignsCode) {
    // From the reset state the signal estimate is 0; one 14-bit step either side of it.
    CG72x above;
    EXPECT_EQ(above.Encode16(4), 0);
    CG72x below;
    EXPECT_EQ(below.Encode16(-4), 3);
}

}  // namespace
