/*
 * Runs a test signal through an encoder and a decoder and checks that enough of it survives,
 * measured as signal-to-noise ratio. Each table row pairs a function that codes and decodes with a
 * channel count and the lowest ratio accepted. Those functions set up their coders as needed, then
 * share one path that encodes, decodes and trims the result. One parameterised test runs once per
 * row.
 */
#include <gtest/gtest.h>

#include "audiofile/codecs/CAlaw.h"
#include "audiofile/codecs/CG72x.h"
#include "audiofile/codecs/CGsm.h"
#include "audiofile/codecs/CImaAdpcm.h"
#include "audiofile/codecs/CMsAdpcm.h"
#include "audiofile/codecs/CUlaw.h"
#include "audiofile/codecs/CVox.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

// Codes the signal with one coder object and back with another, through the block calls.
template <typename Codec>
std::vector<int16_t> Through(const std::vector<int16_t>& input, Codec& encoder, Codec& decoder) {
    // Holds as many bytes as the PCM input, so a codec run through here must not expand its data.
    std::vector<uint8_t> coded(input.size() * 2);
    int codedBytes;
    encoder.Encode(input.data(), coded.data(), static_cast<int>(input.size() * 2), codedBytes);
    std::vector<int16_t> out(input.size() * 2);
    int produced;
    decoder.Decode(coded.data(), out.data(), codedBytes, produced);
    // The codecs count output in bytes, so half of that is samples; 32000 bytes leave 16000.
    out.resize(produced / 2);
    return out;
}

// For codecs ready to use once constructed. With separate objects, the decoder sees nothing of the
// encoder's state but the coded bytes.
template <typename Codec>
std::vector<int16_t> Plain(const std::vector<int16_t>& input) {
    Codec encoder, decoder;
    return Through(input, encoder, decoder);
}

// Binds the code width that CG72x takes on each call, giving the four-argument calls Through
// makes.
template <int kBits>
struct G72xAt {
    CG72x coder;
    int Encode(const int16_t* s, uint8_t* d, int m, int& p) {
        return coder.Encode(kBits, s, d, m, p);
    }
    int Decode(const uint8_t* s, int16_t* d, int n, int& p) {
        return coder.Decode(kBits, s, d, n, p);
    }
};

template <int kFraming, int kChannels>
std::vector<int16_t> Ima(const std::vector<int16_t>& input) {
    CImaAdpcm encoder, decoder;
    encoder.Configure(kFraming, 8000, kChannels, 4, 0, 0);
    decoder.Configure(kFraming, 8000, kChannels, 4, 0, 0);
    return Through(input, encoder, decoder);
}

template <int kChannels>
std::vector<int16_t> MsAdpcm(const std::vector<int16_t>& input) {
    // One object serves both directions. The 16000 frames fill 32 blocks of 500, so no tail is
    // lost.
    CMsAdpcm coder;
    coder.SetFormat(8000, kChannels);
    return Through(input, coder, coder);
}

// The SNR each codec gives on the test signal, less a margin. The sweep reaches 3400 Hz at
// 8 kHz, where the 4-bit ADPCM coders can no longer follow a half-scale sine, and GSM, which
// codes speech rather than waveforms, matches it least.
struct RoundTrip {
    const char* name;
    // Must equal the channel count built into run, which receives only the interleaved samples.
    int channels;
    double minSnrDb;
    std::vector<int16_t> (*run)(const std::vector<int16_t>&);
};

const RoundTrip kRoundTrips[] = {
    {"alaw", 1, 37.0, Plain<CAlaw>},
    {"ulaw", 1, 36.5, Plain<CUlaw>},
    {"g726_16", 1, 22.0, Plain<G72xAt<2>>},
    {"g723_24", 1, 27.5, Plain<G72xAt<3>>},
    {"g721_32", 1, 34.0, Plain<G72xAt<4>>},
    {"g723_40", 1, 35.0, Plain<G72xAt<5>>},
    {"gsm", 1, 6.0, Plain<CGsm>},
    {"ima_wave_mono", 1, 17.0, Ima<2, 1>},
    {"ima_wave_stereo", 2, 17.0, Ima<2, 2>},
    {"ima4_stereo", 2, 17.0, Ima<1, 2>},
    {"msadpcm_mono", 1, 14.5, MsAdpcm<1>},
    {"msadpcm_stereo", 2, 14.5, MsAdpcm<2>},
    {"vox", 1, 17.5, Plain<CVox>},
};

class CodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, KeepsTheExpectedSnr) {
    const RoundTrip& r = GetParam();
    const std::vector<int16_t> input = TestSignal(16000, r.channels);
    const std::vector<int16_t> output = r.run(input);
    // Stops before the ratio is taken if a tenth or more is missing: mono needs over 14400
    // samples.
    ASSERT_GT(output.size(), input.size() * 9 / 10);
    const double snr = SnrDb(input, output);
    RecordProperty("snr_db", std::to_string(snr));
    EXPECT_GT(snr, r.minSnrDb);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                             // GoogleTest needs these names unique, without spaces or punctuation.
                             return info.param.name;
                         });

}  // namespace
