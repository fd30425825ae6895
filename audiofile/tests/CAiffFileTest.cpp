/*
 * Checks CAiffFile as a reader and writer of AIFF, AIFF-C and AU files. For reading, MadeBy has
 * sox or ffmpeg convert a test signal, Open and Read take the result in, and ToSamples turns it
 * into 16-bit samples to compare with ffmpeg's own decoding. For the header rules, small fixtures
 * are edited by byte offset and saved before Open. For writing, the format is set before Create,
 * and the finished lengths are read back after the file is closed or destroyed. The tests that run
 * sox, ffmpeg or ffprobe stop at once if the tools they ask for are missing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audiofile/CAiffFile.h"
#include "audiofile/codecs/CAlaw.h"
#include "audiofile/codecs/CImaAdpcm.h"
#include "audiofile/codecs/CUlaw.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"

using namespace codec_test;
using HlvAUDIOFILE2Lib::CAiffFile;

namespace {

// Reads a big-endian number, the byte order of AIFF and AU headers. The upper bytes are widened
// before the shift, because a byte of 0x80 or more, promoted to int, would reach the sign bit at a
// shift of 24.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The 80-bit format has a sign and exponent of 2 bytes, biased by 0x3FFF, and a mantissa of 8
// bytes with an explicit leading one. For 8000, 0x400B less 0x3FFF is 12 and 0xFA00 / 0x8000 is
// 1.953125, which times 4096 gives 8000.
TEST(CAiffFile, ExtendedRates) {
    struct Case {
        double rate;
        uint8_t bytes[4];
    };
    for (const Case& c : {Case{8000, {0x40, 0x0B, 0xFA, 0x00}}, Case{11025, {0x40, 0x0C, 0xAC, 0x44}},
                          Case{22050, {0x40, 0x0D, 0xAC, 0x44}}, Case{44100, {0x40, 0x0E, 0xAC, 0x44}},
                          Case{48000, {0x40, 0x0E, 0xBB, 0x80}}}) {
        uint8_t x[10];
        CAiffFile::DoubleToExtended(c.rate, x);
        EXPECT_EQ(0, std::memcmp(x, c.bytes, 4)) << c.rate;
        for (int i = 4; i < 10; ++i) EXPECT_EQ(x[i], 0) << c.rate;
        EXPECT_EQ(CAiffFile::ExtendedToDouble(x), c.rate);
    }
    // Zero has no leading one bit, so its mantissa cannot be normalised like those above, yet the
    // round trip must still give 0.
    uint8_t zero[10];
    CAiffFile::DoubleToExtended(0, zero);
    EXPECT_EQ(CAiffFile::ExtendedToDouble(zero), 0);
}

// Writes the signal as a WAVE file and has a tool convert it.
std::filesystem::path MadeBy(const TempDir& dir, const std::vector<int16_t>& signal, int channels,
                             const std::vector<std::string>& tool, const std::string& name) {
    // The sample rate stays at the WaveFormat default, which the reading test expects to find
    // again as 8000 Hz.
    WaveFormat wf;
    wf.channels = channels;
    wf.blockAlign = 2 * channels;
    std::vector<uint8_t> bytes(signal.size() * 2);
    std::memcpy(bytes.data(), signal.data(), bytes.size());
    WriteWave(dir / "in.wav", wf, bytes);
    std::vector<std::string> argv = tool;
    const std::filesystem::path out = dir / name;
    // Both tools apply options that follow the input name to the output, so the input goes
    // directly behind the program name: "sox -b 8" becomes "sox in.wav -b 8 out".
    if (argv[0] == "sox") {
        argv.insert(argv.begin() + 1, (dir / "in.wav").string());
    } else {
        argv.insert(argv.begin() + 1, {"-nostdin", "-y", "-loglevel", "error", "-i",
                                       (dir / "in.wav").string()});
    }
    argv.push_back(out.string());
    // GoogleTest allows no ASSERT in a function that returns a value. A failed conversion is
    // recorded here, and the caller's check of Open then ends the test.
    EXPECT_EQ(RunTool(argv), 0) << name;
    return out;
}

// The engine-form bytes read from a file, decoded to 16-bit samples for comparison.
std::vector<int16_t> ToSamples(const CAiffFile& f, const std::vector<uint8_t>& data) {
    const auto& wf = f.format.format;
    std::vector<int16_t> out;
    int produced = 0;
    switch (wf.formatTag) {
        case mmsystem::FormatTag::Pcm: {
            const int size = wf.bitsPerSample / 8;
            for (size_t i = 0; i + size <= data.size(); i += size) {
                // Eight-bit engine samples are unsigned around 128, so 128 becomes 0 and 255
                // becomes 127 * 256 = 32512. Wider samples are little-endian and give their two
                // highest bytes: for 24 bits those at i + 1 and i + 2, while the lowest is
                // dropped.
                out.push_back(size == 1 ? static_cast<int16_t>((data[i] - 128) * 256)
                                        : static_cast<int16_t>(data[i + size - 2] |
                                                               data[i + size - 1] << 8));
            }
            return out;
        }
        case mmsystem::FormatTag::Alaw:
            out.resize(data.size());
            CAlaw().Decode(data.data(), out.data(), static_cast<int>(data.size()), produced);
            return out;
        case mmsystem::FormatTag::Mulaw:
            out.resize(data.size());
            CUlaw().Decode(data.data(), out.data(), static_cast<int>(data.size()), produced);
            return out;
        case mmsystem::FormatTag::ImaAdpcm: {
            CImaAdpcm ima;
            EXPECT_TRUE(ima.Configure(CImaAdpcm::kIma4Packets, static_cast<int>(wf.samplesPerSec),
                                      wf.channels, 4, 0, 0));
            // Reserves two 4-bit samples for each byte, which is more than needed because packet
            // headers take bytes too: a mono packet of 34 bytes reserves 68 places and fills 64.
            // The decoder's count is in bytes, hence the halving when the vector is cut to size.
            out.resize(data.size() * 2);
            ima.Decode(data.data(), out.data(), static_cast<int>(data.size()), produced);
            out.resize(static_cast<size_t>(produced) / 2);
            return out;
        }
        default:
            ADD_FAILURE() << "tag " << wf.formatTag;
            return out;
    }
}

// One conversion and the format Open must report for it. The container value separates AU from
// AIFF; plain AIFF and AIFF-C share kAiff.
struct ReadCase {
    std::vector<std::string> tool;
    const char* name;
    int channels;
    uint16_t tag;
    uint16_t bits;
    int32_t container;
};

TEST(CAiffFile, ReadsWhatSoxAndFfmpegWrite) {
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool("ffmpeg"));
    const ReadCase cases[] = {
        {{"sox", "-b", "8"}, "s8.aiff", 1, 1, 8, CAiffFile::kAiff},
        {{"sox"}, "s16.aiff", 2, 1, 16, CAiffFile::kAiff},
        {{"sox", "-b", "24"}, "s24.aiff", 2, 1, 24, CAiffFile::kAiff},
        {{"sox"}, "s16.aifc", 1, 1, 16, CAiffFile::kAiff},
        {{"sox", "-e", "u-law"}, "ulaw.au", 1, 7, 8, CAiffFile::kAu},
        {{"sox", "-b", "16"}, "s16.au", 2, 1, 16, CAiffFile::kAu},
        {{"ffmpeg", "-c:a", "pcm_s24be"}, "f24.aiff", 1, 1, 24, CAiffFile::kAiff},
        {{"ffmpeg", "-c:a", "pcm_s8"}, "f8.aiff", 2, 1, 8, CAiffFile::kAiff},
        {{"ffmpeg", "-c:a", "pcm_alaw"}, "alaw.aifc", 2, 6, 8, CAiffFile::kAiff},
        {{"ffmpeg", "-c:a", "pcm_mulaw"}, "ulaw.aifc", 1, 7, 8, CAiffFile::kAiff},
        {{"ffmpeg", "-c:a", "adpcm_ima_qt", "-f", "aiff"}, "ima4.aifc", 2, 17, 4,
         CAiffFile::kAiff},
        {{"ffmpeg", "-c:a", "adpcm_ima_qt", "-f", "aiff"}, "ima4m.aifc", 1, 17, 4,
         CAiffFile::kAiff},
        {{"ffmpeg", "-c:a", "pcm_alaw"}, "alaw.au", 1, 6, 8, CAiffFile::kAu},
        {{"ffmpeg", "-c:a", "pcm_s16be"}, "f16.au", 2, 1, 16, CAiffFile::kAu},
    };
    for (const ReadCase& c : cases) {
        TempDir dir;
        // A length that is not a whole number of IMA packets.
        const std::vector<int16_t> signal = TestSignal(3001, c.channels);
        const auto path = MadeBy(dir, signal, c.channels, c.tool, c.name);
        CAiffFile f;
        ASSERT_TRUE(f.Open(path.string(), 1)) << c.name;
        EXPECT_EQ(f.format.format.formatTag, c.tag) << c.name;
        EXPECT_EQ(f.format.format.bitsPerSample, c.bits) << c.name;
        EXPECT_EQ(f.format.format.channels, c.channels) << c.name;
        EXPECT_EQ(f.format.format.samplesPerSec, 8000u) << c.name;
        EXPECT_EQ(f.container, c.container) << c.name;
        // Asks for 100 bytes more than the sound data holds, so a Read that ran on into a later
        // chunk would return too large a count.
        std::vector<uint8_t> data(static_cast<size_t>(f.dataBytes) + 100);
        const int32_t got = f.Read(data.data(), static_cast<int32_t>(data.size()));
        EXPECT_EQ(got, f.dataBytes) << c.name;
        data.resize(static_cast<size_t>(got));
        const std::vector<int16_t> reference = DecodeWithFfmpeg(path);
        ASSERT_FALSE(reference.empty()) << c.name;
        const std::vector<int16_t> ours = ToSamples(f, data);
        if (c.tag != mmsystem::FormatTag::ImaAdpcm) {
            EXPECT_EQ(Difference(reference, ours), "") << c.name;
            continue;
        }
        // FFmpeg goes on from its running predictor where a packet header is within 127 of it;
        // our IMA decoder restarts at every header.
        ASSERT_EQ(reference.size(), ours.size()) << c.name;
        for (size_t i = 0; i < ours.size(); ++i) {
            // In the first packet of a channel there is no running predictor to go on from, so
            // both decoders must agree exactly: samples 0 to 63 for mono, 0 to 127 for interleaved
            // stereo. Later samples may differ by up to 127.
            ASSERT_LE(std::abs(ours[i] - reference[i]), i < 64u * c.channels ? 0 : 127)
                << c.name << " sample " << i;
        }
    }
}

// A small valid AIFF-C file to damage: 16-bit mono PCM, four samples.
std::vector<uint8_t> Aifc() {
    std::vector<uint8_t> f = {'F', 'O', 'R', 'M', 0, 0, 0, 0,    'A', 'I', 'F', 'C', 'F', 'V', 'E',
                              'R', 0,   0,   0,   4, 0xA2, 0x80, 0x51, 0x40, 'C', 'O', 'M', 'M', 0,
                              0,   0,   24,  0,   1, 0,    0,    0,    4,    0,   16, 0x40, 0x0B,
                              0xFA, 0,  0,   0,   0, 0,    0,    0,    'N',  'O', 'N', 'E', 0,   0,
                              'S', 'S', 'N', 'D', 0, 0,    0,    16,   0,    0,   0,   0,   0,   0,
                              0,   0,   1,   2,   3, 4,    5,    6,    7,    8};
    // The FORM size leaves out its own 8-byte header: 80 - 8 = 72. The editing helpers do not
    // renew it, so longer or shorter variants still say 72 and must open all the same where the
    // table expects it.
    PutBe32(f, 4, static_cast<uint32_t>(f.size() - 8));
    return f;
}
constexpr size_t kComm = 24, kId = 50, kSsnd = 56;

// Builds a 24-byte header for one channel at 8000 Hz, followed by 8 zero bytes. With an offset of
// 32 these bytes count as annotation and no sound data remains.
std::vector<uint8_t> Au(uint32_t offset, uint32_t size, uint32_t encoding) {
    std::vector<uint8_t> f(32, 0);
    std::memcpy(f.data(), ".snd", 4);
    PutBe32(f, 4, offset);
    PutBe32(f, 8, size);
    PutBe32(f, 12, encoding);
    PutBe32(f, 16, 8000);
    PutBe32(f, 20, 1);
    return f;
}

struct HeaderCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool opens;
    int32_t dataBytes;  // when it opens
    int64_t dataStart = -1;  // -1: the sound data is at the end of the file
};

// The vector is taken by value, so the shared fixture stays intact. Bytes are replaced one for one
// and must fit inside the file; no chunk size is adjusted.
std::vector<uint8_t> Edited(std::vector<uint8_t> f, size_t at, std::vector<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    return f;
}
std::vector<uint8_t> Inserted(std::vector<uint8_t> f, size_t at, std::vector<uint8_t> bytes) {
    f.insert(f.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
    return f;
}
// Offsets behind the gap move down by count, so several removals by fixture offset have to go from
// back to front.
std::vector<uint8_t> Removed(std::vector<uint8_t> f, size_t at, size_t count) {
    f.erase(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + count));
    return f;
}

// The plain AIFF fixture with its sound chunk moved before COMM.
std::vector<uint8_t> SsndFirst(const std::vector<uint8_t>& aiff) {
    // Copies the FORM header, then SSND from 38 to the end, then the 26 bytes of COMM. The samples
    // now start at 12 + 16 = 28, the start given in the table.
    std::vector<uint8_t> f(aiff.begin(), aiff.begin() + 12);
    f.insert(f.end(), aiff.begin() + 38, aiff.end());
    f.insert(f.end(), aiff.begin() + 12, aiff.begin() + 38);
    return f;
}

TEST(CAiffFile, HeaderRules) {
    // The plain variant loses the identifier and empty name at 50 first and FVER at 12 second,
    // leaving 62 bytes: COMM at 12, SSND at 38, samples at 54. Its COMM size drops from 24 to 18
    // to match.
    const std::vector<uint8_t> aifc = Aifc();
    // A plain AIFF: no FVER, COMM of 18 bytes.
    std::vector<uint8_t> aiff = Removed(Removed(aifc, kId, 6), 12, 12);
    aiff[8 + 3] = 'F';
    aiff[kComm - 12 + 7] = 18;
    // The chunk has an odd size of 5 and a pad byte that the size does not count. A reader that
    // searched for the text, or forgot the pad, would miss the real sound chunk.
    const std::vector<uint8_t> anno = {'A', 'N', 'N', 'O', 0, 0, 0, 5, 'S', 'S', 'N', 'D', 'x', 0};
    const std::vector<uint8_t> mark = {'M', 'A', 'R', 'K', 0, 0, 0, 2, 0, 0};
    // An SSND size includes the 8 bytes of offset and block size, so 14 means 6 bytes of samples.
    // Sizes 0 and 8 would leave none, yet such files are read to their end, and a size beyond the
    // end is cut to the 8 bytes present. The annotated AU file has 42 bytes with data from 40, so
    // 2 of the 4 promised bytes count. For the rate of 2^40, the exponent is 0x4027 - 0x3FFF = 40,
    // far above what a 32-bit rate holds.
    const HeaderCase cases[] = {
        {"valid AIFF-C", aifc, true, 8},
        {"valid AIFF", aiff, true, 8},
        {"AIFF with a COMM of 20", Inserted(Edited(aiff, 19, {20}), 38, {0, 0}), false, 0},
        // Other writers put comments before COMM (SoX) and the sound may come first.
        {"AIFF with a chunk before COMM", Inserted(aiff, 12, mark), true, 8},
        {"AIFF-C with a chunk before FVER", Inserted(aifc, 12, mark), true, 8},
        {"SSND before COMM", SsndFirst(aiff), true, 8, 28},
        {"no COMM", Removed(aiff, 12, 26), false, 0},
        {"identifier ALAW", Edited(aifc, kId, {'A', 'L', 'A', 'W'}), true, 8},
        {"identifier sowt", Edited(aifc, kId, {'s', 'o', 'w', 't'}), false, 0},
        {"identifier fl32", Edited(aifc, kId, {'f', 'l', '3', '2'}), false, 0},
        // The text "SSND" inside another chunk is that chunk's data, not the sound chunk.
        {"annotation between COMM and SSND", Inserted(aifc, kSsnd, anno), true, 8},
        {"SSND offset 4", Edited(aifc, kSsnd + 8, {0, 0, 0, 4}), false, 0},
        {"SSND block size 8", Edited(aifc, kSsnd + 12, {0, 0, 0, 8}), false, 0},
        {"SSND size 0", Edited(aifc, kSsnd + 4, {0, 0, 0, 0}), true, 8},
        {"SSND size 8", Edited(aifc, kSsnd + 4, {0, 0, 0, 8}), true, 8},
        {"SSND size beyond the file", Edited(aifc, kSsnd + 4, {0, 1, 0, 0}), true, 8},
        {"SSND size 14: data up to it", Edited(aifc, kSsnd + 4, {0, 0, 0, 14}), true, 6},
        {"COMM size past the file", Edited(aifc, kComm + 4, {0x7F, 0xFF, 0xFF, 0xFF}), false, 0},
        {"AIFF-C COMM of 20", Edited(aifc, kComm + 4, {0, 0, 0, 20}), false, 0},
        {"rate exponent 7FFF", Edited(aifc, 40, {0x7F, 0xFF}), false, 0},
        {"rate 0", Edited(aifc, 40, {0, 0, 0, 0}), false, 0},
        {"rate of 2^40", Edited(aifc, 40, {0x40, 0x27}), false, 0},
        {"no channels", Edited(aifc, 32, {0, 0}), false, 0},
        {"12-bit PCM", Edited(aifc, 38, {0, 12}), false, 0},
        {"MACE with 3 channels", Edited(Edited(aifc, kId, {'M', 'A', 'C', '3'}), 32, {0, 3}),
         false, 0},
        {"MACE stereo", Edited(Edited(aifc, kId, {'M', 'A', 'C', '6'}), 32, {0, 2}), true, 8},
        {"no SSND", std::vector<uint8_t>(aifc.begin(), aifc.begin() + kSsnd), false, 0},
        {"AU with size unknown", Au(32, 0xFFFFFFFF, 3), true, 0},
        {"AU with annotation", Inserted(Au(40, 4, 3), 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), true,
         2},
        {"AU offset beyond the file", Au(33, 0, 3), false, 0},
        {"AU offset inside the header", Au(16, 0, 3), false, 0},
        {"AU float", Au(32, 0, 6), false, 0},
        {"AU G.721", Au(32, 0, 23), false, 0},
        {"AU rate 0", Edited(Au(32, 0, 3), 16, {0, 0, 0, 0}), false, 0},
        {"AU 200 channels", Edited(Au(32, 0, 3), 20, {0, 0, 0, 200}), false, 0},
        {"empty", {}, false, 0},
    };
    for (const HeaderCase& c : cases) {
        TempDir dir;
        WriteFile(dir / "f", c.bytes.data(), c.bytes.size());
        CAiffFile f;
        ASSERT_EQ(f.Open((dir / "f").string(), 1), c.opens) << c.what;
        if (!c.opens) {
            EXPECT_EQ(f.mode, 0) << c.what;
            continue;
        }
        EXPECT_EQ(f.dataBytes, c.dataBytes) << c.what;
        // Tells AU by the first character of ".snd". The empty row cannot get here, as it must not
        // open.
        const bool au = c.bytes[0] == '.';
        // In the AIFF rows without a start of their own, the samples are the last 8 bytes, even
        // where a size of 14 lets just 6 count. AU data runs to the end of the file, so its start
        // is the file size less its length, such as 42 - 2 = 40.
        EXPECT_EQ(f.dataStart, c.dataStart >= 0 ? c.dataStart
                                                : static_cast<int64_t>(c.bytes.size()) -
                                                      (au ? c.dataBytes : 8))
            << c.what;
    }
}

// The exponent 0x400D - 0x3FFF is 14, so the leading mantissa bits 0xADDD, or 44509, are halved to
// about 22254.5. The fraction must be cut off, not rounded up to 22255.
TEST(CAiffFile, OddRateTruncates) {
    // 22254.545... Hz, a Macintosh rate.
    std::vector<uint8_t> f = Edited(Aifc(), 40, {0x40, 0x0D, 0xAD, 0xDD, 0x17, 0x45, 0xD1, 0x70, 0x75, 0x88});
    TempDir dir;
    WriteFile(dir / "f", f.data(), f.size());
    CAiffFile file;
    ASSERT_TRUE(file.Open((dir / "f").string(), 1));
    EXPECT_EQ(file.format.format.samplesPerSec, 22254u);
}

TEST(CAiffFile, ReadConvertsPcmToEngineForm) {
    TempDir dir;
    std::vector<uint8_t> f = Aifc();
    WriteFile(dir / "f", f.data(), f.size());
    CAiffFile file;
    ASSERT_TRUE(file.Open((dir / "f").string(), 1));
    uint8_t b[8];
    ASSERT_EQ(file.Read(b, 3), 2);  // whole samples only
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 1);
    // Seek counts bytes from the start of the sound data, so 4 is the third sample. The file holds
    // 5, 6, 7, 8 from there, and Read returns 6, 5, 8, 7.
    EXPECT_EQ(file.Seek(4), 4);
    ASSERT_EQ(file.Read(b, 8), 4);
    EXPECT_EQ(b[0], 6);
    EXPECT_EQ(b[3], 7);
    EXPECT_EQ(file.Read(b, 8), 0);
}

struct WriteCase {
    uint16_t tag;
    uint16_t channels;
    uint16_t bits;
    int16_t kind;
    const char* name;
};

// A-law and mu-law take one byte per sample, as 8-bit PCM does, so replacing the tag of a PCM
// format is enough for these rows.
mmsystem::WaveFormatEx Format(const WriteCase& c) {
    mmsystem::WaveFormatEx f = mmsystem::MakePcmFormat(8000, c.channels, c.bits);
    f.formatTag = c.tag;
    return f;
}

TEST(CAiffFile, WrittenFilesReadByOtherTools) {
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool("ffprobe"));
    const WriteCase cases[] = {
        {1, 1, 8, CAiffFile::kAiff, "p8.aif"},   {1, 2, 16, CAiffFile::kAiff, "p16.aiff"},
        {1, 1, 24, CAiffFile::kAiff, "p24.aifc"}, {6, 1, 8, CAiffFile::kAiff, "alaw.aif"},
        {7, 2, 8, CAiffFile::kAiff, "ulaw.aif"},  {1, 2, 16, CAiffFile::kAu, "p16.au"},
        {1, 1, 8, CAiffFile::kAu, "p8.au"},       {6, 2, 8, CAiffFile::kAu, "alaw.au"},
        {7, 1, 8, CAiffFile::kAu, "ulaw.au"},
    };
    for (const WriteCase& c : cases) {
        TempDir dir;
        const int frames = 2001;
        // For mono 8-bit rows, 2001 frames give an odd length. The pad byte this brings to an AIFF
        // file must not be counted as a frame or as sound data.
        const std::vector<uint8_t> data = RandomBytes(frames * c.channels * c.bits / 8, 5);
        std::vector<uint8_t> copy = data;
        {
            // There is no call of Close: f is destroyed at the end of this block, and the lengths
            // in the header must be on disk by then, before the tools look at them.
            CAiffFile f;
            f.format.format = Format(c);
            ASSERT_TRUE(f.Create((dir / c.name).string(), c.kind)) << c.name;
            // Two writes, the first of an odd count of bytes for 8-bit files.
            const int32_t first = 7 * c.channels * c.bits / 8;
            ASSERT_EQ(f.Write(copy.data(), first), first);
            ASSERT_EQ(f.Write(copy.data() + first, static_cast<int32_t>(copy.size()) - first),
                      static_cast<int32_t>(copy.size()) - first);
            EXPECT_EQ(copy, data) << "the caller's buffer is not changed";
        }
        const std::string path = (dir / c.name).string();
        EXPECT_EQ(ReadFile(dir / c.name)[0], c.kind == CAiffFile::kAu ? '.' : 'F') << c.name;
        // SoX reads no compressed AIFF-C but "sowt"/"fl32"-like identifiers.
        if (c.kind == CAiffFile::kAu || c.tag == 1) {
            ASSERT_EQ(RunTool({"soxi", "-s", path}, {}, (dir / "soxi.txt").string()), 0)
                << c.name;
            const std::vector<uint8_t> soxi = ReadFile(dir / "soxi.txt");
            EXPECT_EQ(std::stoi(std::string(soxi.begin(), soxi.end())), frames) << c.name;
        }
        ASSERT_EQ(RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts",
                           "-of", "csv=p=0", path},
                          {}, (dir / "probe.txt").string()),
                  0)
            << c.name;
        const std::vector<uint8_t> probe = ReadFile(dir / "probe.txt");
        EXPECT_EQ(std::stoi(std::string(probe.begin(), probe.end())), frames) << c.name;

        CAiffFile back;
        ASSERT_TRUE(back.Open(path, 1)) << c.name;
        EXPECT_EQ(back.dataBytes, static_cast<int32_t>(data.size())) << c.name;
        std::vector<uint8_t> read(data.size());
        EXPECT_EQ(back.Read(read.data(), static_cast<int32_t>(read.size())),
                  static_cast<int32_t>(read.size()));
        EXPECT_EQ(read, data) << c.name;
        // Reading back with the same class would hide a mistake made alike in both directions, so
        // PCM is also checked against ffmpeg's samples. Using data here is fine, as it was just
        // compared with what was read.
        if (c.tag == 1) {
            std::vector<int16_t> reference = DecodeWithFfmpeg(path);
            EXPECT_EQ(Difference(reference, ToSamples(back, data)), "") << c.name;
        }
    }
}

// The header takes 86 bytes: COMM at 24, identifier at 50, 16 bytes of compression name at 54,
// SSND at 70. The FORM size is the file size less 8, the SSND size is the sample bytes plus 8.
// Three bytes of 8-bit mono give a file of 86 + 3 + 1 = 90 and a FORM size of 82, but an SSND size
// of 11, since that leaves out the pad. The 4000 bytes of 16-bit stereo are 1000 frames.
TEST(CAiffFile, CompletedHeaderSizes) {
    struct Case {
        uint16_t channels, bits;
        int bytes;
        uint32_t form, ssnd, frames;
        size_t fileSize;
    };
    for (const Case& c : {Case{1, 16, 0, 78, 8, 0, 86}, Case{1, 8, 3, 82, 11, 3, 90},
                          Case{2, 16, 4000, 4078, 4008, 1000, 4086}}) {
        TempDir dir;
        CAiffFile f;
        f.format.format = mmsystem::MakePcmFormat(8000, c.channels, c.bits);
        ASSERT_TRUE(f.Create((dir / "f.aif").string(), CAiffFile::kAiff));
        EXPECT_EQ(f.dataStart, 86u);
        std::vector<uint8_t> data(static_cast<size_t>(c.bytes), 0x80);
        f.Write(data.data(), c.bytes);
        f.Close();
        const std::vector<uint8_t> b = ReadFile(dir / "f.aif");
        ASSERT_EQ(b.size(), c.fileSize) << c.bytes;
        EXPECT_EQ(Be32(b, 4), c.form) << c.bytes;
        EXPECT_EQ(Be32(b, 74), c.ssnd) << c.bytes;
        EXPECT_EQ(Be32(b, 34), c.frames) << c.bytes;
        if (c.bytes % 2) {
            // The pad byte is a space, not zero.
            EXPECT_EQ(b.back(), 0x20);
        }
    }
}

TEST(CAiffFile, HeaderNamesByCompression) {
    struct Case {
        uint16_t tag;
        const char* id;
        std::string name;
        uint32_t dataStart;
    };
    // The name is a count byte, the text, and a pad if the sum is odd, so its length moves the
    // sound data. Nine characters take 10 bytes from 54, which puts SSND at 64 and the samples at
    // 80. Twelve take 13 and a pad, which gives 84. The mu sign is the single byte 0xB5, so that
    // name also counts nine.
    for (const Case& c : {Case{6, "alaw", "ALaw 2:1 ", 80}, Case{7, "ulaw", "\xB5Law 2:1 ", 80},
                          Case{17, "ima4", "IMA 4:1", 78}, Case{49, "GSM ", "GSM", 74},
                          Case{2, "adpm", "4:1 MS ADPCM", 84}}) {
        TempDir dir;
        CAiffFile f;
        f.format.format = mmsystem::MakePcmFormat(8000, 1, 8);
        f.format.format.formatTag = c.tag;
        ASSERT_TRUE(f.Create((dir / "f.aif").string(), CAiffFile::kAiff)) << c.id;
        EXPECT_EQ(f.dataStart, c.dataStart) << c.id;
        f.Close();
        const std::vector<uint8_t> b = ReadFile(dir / "f.aif");
        EXPECT_EQ(std::string(b.begin() + 50, b.begin() + 54), c.id);
        EXPECT_EQ(b[54], c.name.size());
        EXPECT_EQ(std::string(b.begin() + 55, b.begin() + 55 + static_cast<long>(c.name.size())),
                  c.name);
    }
    // A format no AIFF-C row holds is not written.
    TempDir dir;
    CAiffFile f;
    f.format.format = mmsystem::MakePcmFormat(8000, 1, 16);
    // Tag 85 is MP3.
    f.format.format.formatTag = 85;
    EXPECT_FALSE(f.Create((dir / "f.aif").string(), CAiffFile::kAiff));
}

}  // namespace
