#include <gtest/gtest.h>

#include "audiofile/codecs/CAlaw.h"
#include "audiofile/codecs/CUlaw.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

struct LawCase {
    int16_t sample;
    uint8_t code;
};

TEST(CAlaw, EncodesTheStandardsCodes) {
    const LawCase cases[] = {{0, 0xD5},   {1, 0xD5},   {7, 0xD5},     {8, 0xD5},     {15, 0xD5},
                             {16, 0xD4},  {-1, 0x55},  {-7, 0x55},    {-8, 0x55},    {-16, 0x55},
                             {-17, 0x54}, {-24, 0x54}, {32767, 0xAA}, {-32768, 0x2A}};
    for (const LawCase& c : cases) {
        EXPECT_EQ(CAlaw::EncodeSample(c.sample), c.code) << "sample " << c.sample;
    }
}

// The ITU reference coder is symmetric: -1 - x takes the code of x with the sign bit cleared.
TEST(CAlaw, NegativeSamplesMirrorThePositiveOnes) {
    int asymmetric = 0;
    for (int x = 0; x <= 32767; ++x) {
        if (CAlaw::EncodeSample(int16_t(-1 - x)) != (CAlaw::EncodeSample(int16_t(x)) ^ 0x80))
            ++asymmetric;
    }
    EXPECT_EQ(asymmetric, 0);
}

TEST(CAlaw, DecodesTheStandardsValues) {
    const LawCase cases[] = {{8, 0xD5}, {-8, 0x55}, {32256, 0xAA}, {-32256, 0x2A}};
    for (const LawCase& c : cases) EXPECT_EQ(CAlaw::DecodeSample(c.code), c.sample);
}

TEST(CUlaw, EncodesTheStandardsCodes) {
    const LawCase cases[] = {{0, 0xFF}, {32767, 0x80}, {-32768, 0x00}, {32635, 0x80}};
    for (const LawCase& c : cases) {
        EXPECT_EQ(CUlaw::EncodeSample(c.sample), c.code) << "sample " << c.sample;
    }
}

TEST(CUlaw, DecodesTheStandardsValues) {
    const LawCase cases[] = {{0, 0xFF}, {0, 0x7F}, {32124, 0x80}, {-32124, 0x00}};
    for (const LawCase& c : cases) EXPECT_EQ(CUlaw::DecodeSample(c.code), c.sample);
}

// The two laws share their block shape and their checks against SoX.
struct Law {
    const char* name;
    const char* soxEncoding;
    int (*decode)(const uint8_t*, int16_t*, int, int&);
    int (*encode)(const int16_t*, uint8_t*, int, int&);
    uint8_t (*encodeOne)(int16_t);
    // Codes whose value is also another code's (u-law has a negative zero).
    uint8_t aliasOf0;
};

const Law kLaws[] = {
    {"alaw", "a-law",
     [](const uint8_t* s, int16_t* d, int n, int& p) { return CAlaw().Decode(s, d, n, p); },
     [](const int16_t* s, uint8_t* d, int m, int& p) { return CAlaw().Encode(s, d, m, p); },
     &CAlaw::EncodeSample, 0},
    {"ulaw", "u-law",
     [](const uint8_t* s, int16_t* d, int n, int& p) { return CUlaw().Decode(s, d, n, p); },
     [](const int16_t* s, uint8_t* d, int m, int& p) { return CUlaw().Encode(s, d, m, p); },
     &CUlaw::EncodeSample, 0x7F},
};

class G711 : public testing::TestWithParam<Law> {};

TEST_P(G711, BlockShapeCountsBytes) {
    const Law& law = GetParam();
    uint8_t codes[4] = {1, 2, 3, 4};
    int16_t samples[4] = {100, -100, 1000, -1000};
    int produced = -1;
    EXPECT_EQ(law.decode(codes, samples, 0, produced), 0);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(law.decode(codes, samples, 3, produced), 3);
    EXPECT_EQ(produced, 6);
    // An odd trailing byte is counted as consumed but not coded.
    EXPECT_EQ(law.encode(samples, codes, 5, produced), 5);
    EXPECT_EQ(produced, 2);
}

TEST_P(G711, EveryCodeSurvivesDecodeAndEncode) {
    const Law& law = GetParam();
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    std::vector<int16_t> samples(256);
    std::vector<uint8_t> again(256);
    int produced;
    law.decode(codes.data(), samples.data(), 256, produced);
    law.encode(samples.data(), again.data(), 512, produced);
    for (int i = 0; i < 256; ++i) {
        if (law.aliasOf0 != 0 && i == law.aliasOf0) continue;
        EXPECT_EQ(again[i], codes[i]) << "code " << i;
    }
}

// SoX decodes every code to the same value. Its encoder rounds a 16-bit sample to the
// standard's 13 (A-law) or 14 (u-law) bits before coding, where ours truncates, so near a
// decision level the two may choose neighbouring codes: one quantization step apart, never more.
TEST_P(G711, AgreesWithSox) {
    const Law& law = GetParam();
    ASSERT_TRUE(HaveTool("sox")) << "sox is needed (Debian package sox)";
    TempDir dir;
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    WriteFile(dir / "codes.raw", codes.data(), codes.size());
    ASSERT_EQ(Sox(SoxRaw(law.soxEncoding, 8), dir / "codes.raw", SoxRaw("signed", 16),
                  dir / "decoded.raw"),
              0);
    const std::vector<int16_t> soxDecoded = ReadSamples(dir / "decoded.raw");
    std::vector<int16_t> ours(256);
    int produced;
    law.decode(codes.data(), ours.data(), 256, produced);
    EXPECT_EQ(ours, soxDecoded);

    std::vector<int16_t> every(65536);
    for (int i = 0; i < 65536; ++i) every[i] = static_cast<int16_t>(i - 32768);
    WriteSamples(dir / "every.raw", every);
    ASSERT_EQ(
        Sox(SoxRaw("signed", 16), dir / "every.raw", SoxRaw(law.soxEncoding, 8), dir / "coded.raw"),
        0);
    const std::vector<uint8_t> soxCoded = ReadFile(dir / "coded.raw");
    ASSERT_EQ(soxCoded.size(), every.size());
    std::vector<uint8_t> ourCoded(every.size());
    law.encode(every.data(), ourCoded.data(), 2 * 65536, produced);
    int differing = 0;
    for (int i = 0; i < 65536; ++i) {
        // The block coder's table holds what the per-sample coder gives.
        ASSERT_EQ(ourCoded[i], law.encodeOne(every[i])) << "sample " << every[i];
        if (ourCoded[i] == soxCoded[i]) continue;
        ++differing;
        int16_t a, b;
        law.decode(&ourCoded[i], &a, 1, produced);
        law.decode(&soxCoded[i], &b, 1, produced);
        EXPECT_LE(std::abs(a - b), std::abs(a) / 16 + 16) << "sample " << every[i];
    }
    RecordProperty("differing_codes", differing);
}

INSTANTIATE_TEST_SUITE_P(Laws, G711, testing::ValuesIn(kLaws),
                         [](const testing::TestParamInfo<Law>& info) { return info.param.name; });

}  // namespace
