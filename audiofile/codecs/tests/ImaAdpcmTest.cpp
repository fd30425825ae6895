/*
 * Checks CImaAdpcm in both of its framings, ima4 packets and WAVE blocks. The first tests feed
 * hand-made headers and block sizes and look at the sizes, samples or header bytes that come back.
 * The later ones encode a signal with EncodeAll, wrap the result in a WAVE or AIFF-C file, and
 * compare our DecodeAll with what SoX or FFmpeg makes of that file. Configure comes before the
 * sizes are read or data is passed, except where the constructor's own setting is under test.
 * Encoding and decoding use separate objects in the comparisons, so neither inherits the other's
 * state.
 */
#include <gtest/gtest.h>

#include "audiofile/codecs/CImaAdpcm.h"
#include "audiofile/codecs/CodecCommon.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;

namespace {

// Framing 1 is ima4 and 2 is WAVE. A blockAlign or samplesPerBlock of 0 leaves the choice to
// Configure, which then goes by the rate and channels. A refused setup must report both unit sizes
// as 0.
struct ConfigureCase {
    const char* name;
    int framing, rate, channels, bits, blockAlign, samplesPerBlock;
    bool valid;
    int inBytes, outBytes;
};

TEST(CImaAdpcm, ConfigureSizesUnitsAndRefusesImpossibleBlocks) {
    // A WAVE block has a 4-byte header per channel that already holds one sample, then two samples
    // a byte. 256 mono bytes give 1 + 252 * 2 = 505 samples. Stereo data comes in groups of 8
    // bytes, so 516 bytes are refused: the 508 after the headers are not a whole number of groups.
    // A mono block of 258 has no such limit and gives 1 + 254 * 2 = 509.
    const ConfigureCase cases[] = {
        {"ima4 stereo", 1, 44100, 2, 4, 0, 0, true, 68, 256},
        {"ima4 mono", 1, 8000, 1, 4, 0, 0, true, 34, 128},
        {"wave mono 8000", 2, 8000, 1, 4, 0, 0, true, 256, 505 * 2},
        {"wave stereo 11025", 2, 11025, 2, 4, 0, 0, true, 512, 505 * 4},
        {"wave stereo 22050", 2, 22050, 2, 4, 0, 0, true, 1024, 1017 * 4},
        {"wave stereo 48000", 2, 48000, 2, 4, 0, 0, true, 2048, 2041 * 4},
        {"wave file's own sizes", 2, 8000, 1, 4, 512, 1017, true, 512, 1017 * 2},
        {"fewer samples than the block holds", 2, 8000, 1, 4, 256, 300, true, 256, 600},
        {"odd mono block", 2, 8000, 1, 4, 258, 0, true, 258, 509 * 2},
        {"header only", 2, 8000, 2, 4, 8, 1, true, 8, 4},
        {"three channels", 2, 8000, 3, 4, 0, 0, false, 0, 0},
        {"no channels", 1, 8000, 0, 4, 0, 0, false, 0, 0},
        {"three bits", 2, 8000, 1, 3, 256, 0, false, 0, 0},
        {"no bits", 2, 8000, 1, 0, 256, 0, false, 0, 0},
        {"samples beyond the block", 2, 8000, 1, 4, 256, 506, false, 0, 0},
        {"stereo group beyond the block", 2, 8000, 2, 4, 516, 0, false, 0, 0},
        {"block smaller than its header", 2, 8000, 2, 4, 7, 1, false, 0, 0},
        {"block align beyond 16 bits", 2, 8000, 1, 4, 65536, 0, false, 0, 0},
        {"negative samples per block", 2, 8000, 1, 4, 256, -5, false, 0, 0},
        {"unknown framing", 3, 8000, 1, 4, 0, 0, false, 0, 0},
    };
    for (const ConfigureCase& c : cases) {
        CImaAdpcm ima;
        EXPECT_EQ(
            ima.Configure(c.framing, c.rate, c.channels, c.bits, c.blockAlign, c.samplesPerBlock),
            c.valid)
            << c.name;
        EXPECT_EQ(ima.inBytesPerUnit(), c.inBytes) << c.name;
        EXPECT_EQ(ima.outBytesPerUnit(), c.outBytes) << c.name;
        // A refused Configure must also leave the object unwilling to code, not running on an
        // earlier or default setup.
        if (!c.valid) {
            ExpectRefusesData(ima, c.name);
        }
    }
}

TEST(CImaAdpcm, Ima4DecodesWholePacketGroups) {
    CImaAdpcm ima;  // constructed for stereo ima4 packets
    // One stereo group is two packets of 34 bytes with 64 samples each: 128 samples, or 256 bytes.
    // With 67 bytes nothing may be consumed.
    const std::vector<uint8_t> bytes = RandomBytes(68);
    std::vector<int16_t> out(128);
    int produced = -1;
    EXPECT_EQ(ima.Decode(bytes.data(), out.data(), 67, produced), 0);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(ima.Decode(bytes.data(), out.data(), 68, produced), 68);
    EXPECT_EQ(produced, 256);
}

TEST(CImaAdpcm, Ima4HeaderGivesPredictorAndIndex) {
    struct Case {
        uint8_t high, low;
        int16_t firstSample;  // the header's predictor plus step[index] / 8 for code 0
    };
    // 0x8058: predictor -32768, index 88 (step 32767); 0x7FFF: 32640, index 127 held to 88.
    const Case cases[] = {{0x80, 0x58, -32768 + 4095}, {0x7F, 0xFF, 32767}, {0x01, 0x00, 256}};
    for (const Case& c : cases) {
        CImaAdpcm ima;
        ASSERT_TRUE(ima.Configure(1, 8000, 1, 4, 0, 0));
        // The remaining bytes are zero, so the first code is 0 and adds only step / 8. For 0x7FFF
        // that is 32640 + 4095, which saturates at 32767; for 0x0100 the step is 7 and adds
        // nothing, leaving 256.
        uint8_t packet[34] = {c.high, c.low};
        int16_t out[64];
        int produced;
        ASSERT_EQ(ima.Decode(packet, out, 34, produced), 34);
        EXPECT_EQ(out[0], c.firstSample) << std::hex << int(c.high) << int(c.low);
    }
}

TEST(CImaAdpcm, Ima4HeaderRoundsThePredictor) {
    struct Case {
        int predictor;
        uint8_t high, low;
    };
    // The header keeps the top 9 bits of the predictor and puts the index, here 5, in the low 7.
    // Rounding adds 64 first: -100 becomes -36 and is cut to -128, or 0xFF80. 32704 + 64 would
    // pass 32767 and turn negative, so it must be held at 0x7F80.
    const Case cases[] = {
        {32703, 0x7F, 0x85}, {32704, 0x7F, 0x85}, {-100, 0xFF, 0x85}, {0, 0x00, 0x05}};
    for (const Case& c : cases) {
        CImaAdpcm ima;
        ASSERT_TRUE(ima.Configure(1, 8000, 1, 4, 0, 0));
        // Sets the running state directly, because an ima4 header is written from the encoder's
        // state and not from the first sample.
        ima.SetChannelState(0, c.predictor, 5);
        const std::vector<int16_t> samples(64, static_cast<int16_t>(c.predictor));
        uint8_t packet[34];
        int produced;
        ASSERT_EQ(ima.Encode(samples.data(), packet, 128, produced), 128);
        EXPECT_EQ(packet[0], c.high) << c.predictor;
        EXPECT_EQ(packet[1], c.low) << c.predictor;
    }
}

TEST(CImaAdpcm, WaveBlockStartsAtItsHeaderPredictor) {
    CImaAdpcm ima;
    ASSERT_TRUE(ima.Configure(2, 8000, 1, 4, 0, 0));
    std::vector<uint8_t> block = RandomBytes(256);
    // The header is the predictor in little-endian order, then the step index. The predictor
    // itself is the block's first output sample.
    block[0] = 0x34;
    block[1] = 0x12;
    block[2] = 10;
    std::vector<int16_t> out(505);
    int produced;
    ASSERT_EQ(ima.Decode(block.data(), out.data(), 256, produced), 256);
    EXPECT_EQ(produced, 1010);
    EXPECT_EQ(out[0], 0x1234);

    const std::vector<int16_t> input = TestSignal(505);
    std::vector<uint8_t> coded(256);
    EXPECT_EQ(ima.Encode(input.data(), coded.data(), 1010, produced), 1010);
    EXPECT_EQ(produced, 256);
    // Unlike ima4, a WAVE header stores all 16 bits, so the first sample of a block survives
    // exactly.
    EXPECT_EQ(codec_detail::ReadLe16(coded.data()), input[0]);
}

TEST(CImaAdpcm, WaveStepIndexIsHeldToTheTable) {
    struct Case {
        uint8_t indexByte;
        int16_t secondSample;  // predictor 1000 plus step / 8 for code 0
    };
    // The index byte is signed: 0xC8 is -56 and is held to 0, where step 7 adds 7 / 8 = 0. 0x60 is
    // 96 and is held to 88, the last entry, which adds 4095 and so must match the plain 88 case.
    const Case cases[] = {{0xC8, 1000 + 7 / 8}, {0x60, 1000 + 32767 / 8}, {88, 1000 + 32767 / 8}};
    for (const Case& c : cases) {
        CImaAdpcm ima;
        ASSERT_TRUE(ima.Configure(2, 8000, 1, 4, 0, 0));
        std::vector<uint8_t> block(256, 0);
        codec_detail::WriteLe16(block.data(), 1000);
        block[2] = c.indexByte;
        std::vector<int16_t> out(505);
        int produced;
        ima.Decode(block.data(), out.data(), 256, produced);
        // out[0] is the header's 1000; the first coded nibble shows in out[1].
        EXPECT_EQ(out[1], c.secondSample) << "index byte " << int(c.indexByte);
    }
}

// The object must be configured, as a refused one reports a unit size of 0 and the division would
// fail. Bytes beyond the last whole unit are left out.
std::vector<int16_t> DecodeAll(CImaAdpcm& ima, const std::vector<uint8_t>& data) {
    const int units = static_cast<int>(data.size()) / ima.inBytesPerUnit();
    std::vector<int16_t> out(static_cast<size_t>(units) * ima.outBytesPerUnit() / 2);
    int produced;
    ima.Decode(data.data(), out.data(), units * ima.inBytesPerUnit(), produced);
    return out;
}

// The unit sizes are named for decoding, so here outBytesPerUnit measures the PCM going in and
// inBytesPerUnit the coded bytes coming out.
std::vector<uint8_t> EncodeAll(CImaAdpcm& ima, const std::vector<int16_t>& input) {
    const int units = static_cast<int>(input.size() * 2) / ima.outBytesPerUnit();
    std::vector<uint8_t> out(static_cast<size_t>(units) * ima.inBytesPerUnit());
    int produced;
    ima.Encode(input.data(), out.data(), units * ima.outBytesPerUnit(), produced);
    return out;
}

// SoX decodes WAVE IMA ADPCM with the same shift-and-add arithmetic: decoding must agree
// sample for sample, whichever side encoded.
TEST(CImaAdpcm, WaveMatchesSoxBothWays) {
    ASSERT_TRUE(HaveTool("sox")) << "sox is needed (Debian package sox)";
    for (int channels : {1, 2}) {
        TempDir dir;
        const std::vector<int16_t> input = TestSignal(505 * 16, channels);
        CImaAdpcm ours;
        ASSERT_TRUE(ours.Configure(2, 8000, channels, 4, 0, 0));
        const std::vector<uint8_t> coded = EncodeAll(ours, input);
        const std::vector<uint8_t> extra = {0xF9, 0x01};  // 505 samples per block
        WriteWave(dir / "ours.wav", {17, channels, 8000, ours.inBytesPerUnit(), 4, extra}, coded);
        CImaAdpcm decoder;
        ASSERT_TRUE(decoder.Configure(2, 8000, channels, 4, 0, 0));
        const std::vector<int16_t> decoded = DecodeAll(decoder, coded);
        // SoX's output is cut to our length before comparing, so samples it may give beyond ours
        // do not count.
        EXPECT_EQ(Difference(decoded, Truncated(DecodeWithSox(dir / "ours.wav"), decoded.size())),
                  "")
            << channels << " channels, our encoding";

        WaveFormat format;
        std::vector<uint8_t> soxCoded;
        ASSERT_TRUE(SoxWave(dir, input, channels, "ima-adpcm", format, soxCoded));
        ASSERT_EQ(format.extra.size(), 2u);
        CImaAdpcm reader;
        // Everything comes from SoX's own header, including the samples per block, a little-endian
        // number in the two extra bytes. The size check above protects this read.
        ASSERT_TRUE(reader.Configure(2, format.rate, format.channels, format.bitsPerSample,
                                     format.blockAlign, format.extra[0] | (format.extra[1] << 8)));
        const std::vector<int16_t> ourDecoding = DecodeAll(reader, soxCoded);
        EXPECT_EQ(
            Difference(ourDecoding, Truncated(DecodeWithSox(dir / "sox.wav"), ourDecoding.size())),
            "")
            << channels << " channels, SoX's encoding";
    }
}

// Appends the low bytes of value, highest first. bytes may be at most 4, since a shift by 32 or
// more is undefined for this type.
void PutBe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void WriteAifcIma4(const std::filesystem::path& path, int channels, int rate,
                   const std::vector<uint8_t>& packets) {
    std::vector<uint8_t> comm;
    PutBe(comm, channels, 2);
    // For ima4 the frame count in COMM is a count of packets per channel, not of samples.
    PutBe(comm, static_cast<uint32_t>(packets.size() / (34 * channels)), 4);
    PutBe(comm, 16, 2);
    // Finds the highest set bit of the rate, which must be at least 1. For 8000 it is 12, as 4096
    // <= 8000 < 8192.
    int exponent = 0;
    while ((rate >> (exponent + 1)) != 0) ++exponent;
    PutBe(comm, 16383 + exponent, 2);  // 80-bit extended sample rate
    // Moves the highest set bit to bit 31, because the extended format stores its leading 1. 8000
    // << 19 is 0xFA000000.
    PutBe(comm, static_cast<uint32_t>(rate) << (31 - exponent), 4);
    PutBe(comm, 0, 4);
    // The compression type is followed by an empty name: a length byte of 0 and a pad byte that
    // keeps the chunk even.
    comm.insert(comm.end(), {'i', 'm', 'a', '4', 0, 0});
    std::vector<uint8_t> file = {'F',  'O',  'R',  'M',  0,   0,   0,   0,  'A', 'I',
                                 'F',  'C',  'F',  'V',  'E', 'R', 0,   0,  0,   4,
                                 0xA2, 0x80, 0x51, 0x40, 'C', 'O', 'M', 'M'};
    PutBe(file, static_cast<uint32_t>(comm.size()), 4);
    file.insert(file.end(), comm.begin(), comm.end());
    file.insert(file.end(), {'S', 'S', 'N', 'D'});
    // The chunk size includes the offset and block size fields, 4 bytes each, that come before the
    // packets.
    PutBe(file, static_cast<uint32_t>(packets.size() + 8), 4);
    PutBe(file, 0, 4);
    PutBe(file, 0, 4);
    file.insert(file.end(), packets.begin(), packets.end());
    // The FORM size leaves out its own 8-byte header and is known only now, so it is written over
    // the four zeros put there at the start.
    const uint32_t size = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    WriteFile(path, file.data(), file.size());
}

// FFmpeg decodes ima4 as Apple's decoder does: it goes on from its own running predictor when
// a packet header agrees with it to the header's 9-bit precision, where ours restarts at every
// header. The first packet is therefore identical, and later ones differ at most by the header's
// rounding to nearest: 64.
TEST(CImaAdpcm, Ima4AgreesWithFfmpeg) {
    ASSERT_TRUE(HaveTool("ffmpeg")) << "ffmpeg is needed (Debian package ffmpeg)";
    for (int channels : {1, 2}) {
        TempDir dir;
        const std::vector<int16_t> input = TestSignal(64 * 100, channels);
        CImaAdpcm ima;
        ASSERT_TRUE(ima.Configure(1, 8000, channels, 4, 0, 0));
        const std::vector<uint8_t> packets = EncodeAll(ima, input);
        WriteAifcIma4(dir / "ours.aifc", channels, 8000, packets);
        CImaAdpcm decoder;
        ASSERT_TRUE(decoder.Configure(1, 8000, channels, 4, 0, 0));
        const std::vector<int16_t> ours = DecodeAll(decoder, packets);
        const std::vector<int16_t> ffmpeg = DecodeWithFfmpeg(dir / "ours.aifc");
        ASSERT_EQ(ours.size(), ffmpeg.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            // Samples are interleaved, so a packet group covers 64 * channels of them. Only group
            // 0 has to match exactly.
            const size_t packet = i / (64 * channels);
            ASSERT_LE(std::abs(ours[i] - ffmpeg[i]), packet == 0 ? 0 : 64)
                << channels << " channels, sample " << i;
        }
    }
}

}  // namespace
