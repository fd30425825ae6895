// MPEG and Ogg Vorbis streams as files really hold them: tags and junk before the stream, no
// stream tag or a tag that lies, the encoder's delay and padding, and seeks, each checked
// against the reference decoders (mpg123 in its default gapless mode, oggdec).
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

#include "audiofile/CAudioFile2.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/tests/ComponentReading.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;

namespace {

com::ComPtr<CAudioFile2> OpenedFile(const std::filesystem::path& path) {
    auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    EXPECT_EQ(file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), com::S_OK) << path;
    return file;
}

int64_t Frames(CAudioFile2& file) {
    int32_t n = 0;
    file.nSamples(&n);
    return n;
}

// `seconds` of two sweeps at the rate and channels, exactly seconds x rate sample frames, the
// same in every run (SoX does not dither).
std::filesystem::path Sweep(const TempDir& dir, int rate, int channels, double seconds) {
    const auto path = dir / ("sweep" + std::to_string(rate) + "_" + std::to_string(channels) + "_" +
                             std::to_string(int(seconds * 1000)) + ".wav");
    if (!std::filesystem::exists(path))
        RunTool({"sox", "-D", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b",
                 "16", path.string(), "synth", std::to_string(seconds), "sine", "200-5000", "sine",
                 "3000-120", "gain", "-6"});
    return path;
}

std::filesystem::path Encoded(const TempDir& dir, const std::string& name,
                              std::vector<std::string> argv, const std::filesystem::path& in) {
    const auto out = dir / name;
    for (std::string& a : argv) {
        if (a == "IN") a = in.string();
        if (a == "OUT") a = out.string();
    }
    EXPECT_EQ(RunTool(argv), 0) << name;
    return out;
}

// Samples equal to the reference's, frame for frame (mpg123 and the library's decoder are the
// same code; a few units of rounding would still pass).
void ExpectSameSamples(const std::vector<int16_t>& reference, const std::vector<int16_t>& got) {
    ASSERT_EQ(got.size(), reference.size());
    if (got.empty()) return;
    EXPECT_GE(SnrDb(reference, got), 90.0);
}

}  // namespace

// An ID3v2 tag holding a picture and a megabyte of junk before the stream: the stream's first
// frame is the one after them, its Info count and its length hold, and its samples are the
// reference decoder's.
TEST(MpegStream, TagsAndJunkBeforeTheStreamAreSkipped) {
    ASSERT_TRUE(HaveTool("lame") && HaveTool("mpg123") && HaveTool("ffmpeg"));
    TempDir dir;
    const auto art = dir / "art.png";
    ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc=size=320x320", "-frames:v", "1", art.string()}), 0);
    const auto pictured = Encoded(dir, "pictured.mp3",
                                  {"lame", "--quiet", "-b", "192", "--ti", art.string(), "IN", "OUT"},
                                  Sweep(dir, 44100, 2, 10));
    const auto plain = Encoded(dir, "plain.mp3", {"lame", "--quiet", "-b", "128", "IN", "OUT"},
                               Sweep(dir, 44100, 2, 2));
    std::vector<uint8_t> junked = RandomBytes(1200000, 3);
    const std::vector<uint8_t> stream = ReadFile(plain);
    junked.insert(junked.end(), stream.begin(), stream.end());
    const auto junk = dir / "junk.mp3";
    WriteFile(junk, junked.data(), junked.size());

    const struct {
        const char* name;
        std::filesystem::path file;
        std::filesystem::path reference;  // the same stream as mpg123 reads it
        int64_t frames;
    } cases[] = {
        {"320x320 picture, 10 s at 192 kbit/s", pictured, pictured, 441000},
        {"1.2 MB of junk, 2 s at 128 kbit/s", junk, plain, 88200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(std::filesystem::file_size(c.file), 100000u);
        const std::vector<int16_t> reference = DecodeWithMpg123(c.reference);
        ASSERT_EQ(int64_t(reference.size()), 2 * c.frames);
        auto file = OpenedFile(c.file);
        EXPECT_EQ(Frames(*file.Get()), c.frames);
        ExpectSameSamples(reference, ReadAllThrough(*file.Get(), 8192));
    }
}

namespace {

// An Info tag's frame count replaced (big-endian, after "Info" and its flags).
void PatchInfoCount(const std::filesystem::path& path, uint32_t count) {
    std::vector<uint8_t> bytes = ReadFile(path);
    const auto at = std::search(bytes.begin(), bytes.end(), "Info", "Info" + 4);
    ASSERT_NE(at, bytes.end());
    const size_t i = size_t(at - bytes.begin()) + 8;
    for (int b = 0; b < 4; ++b) bytes[i + b] = uint8_t(count >> (24 - 8 * b));
    WriteFile(path, bytes.data(), bytes.size());
}

}  // namespace

// Streams without a Xing or Info tag (padded and unpadded frames, Layer II and III, constant
// and variable bit rates) and a tag whose count cannot be true: the length is the count of
// the frames the file holds, and exactly as many samples come out.
TEST(MpegStream, LengthIsTheFramesTheFileHolds) {
    ASSERT_TRUE(HaveTool("lame") && HaveTool("twolame") && HaveTool("mpg123") && HaveTool("ffmpeg"));
    TempDir dir;
    const auto s44 = Sweep(dir, 44100, 2, 3);
    const auto s48 = Sweep(dir, 48000, 1, 3);
    const auto s22 = Sweep(dir, 22050, 2, 3);
    const auto lied = Encoded(dir, "lied.mp3", {"lame", "--quiet", "-b", "128", "IN", "OUT"}, s44);
    PatchInfoCount(lied, 0xFFFFFFFF);
    const struct {
        const char* name;
        std::filesystem::path file;
    } cases[] = {
        {"lame CBR 128, padded frames, no tag",
         Encoded(dir, "a.mp3", {"lame", "--quiet", "-t", "-b", "128", "IN", "OUT"}, s44)},
        {"lame VBR mono 48000, no tag",
         Encoded(dir, "b.mp3", {"lame", "--quiet", "-t", "-V", "5", "IN", "OUT"}, s48)},
        {"lame CBR 32 at 22050, no tag",
         Encoded(dir, "c.mp3", {"lame", "--quiet", "-t", "-b", "32", "IN", "OUT"}, s22)},
        {"twolame 44100, unpadded frames",
         Encoded(dir, "d.mp2", {"twolame", "--quiet", "-b", "192", "IN", "OUT"}, s44)},
        {"twolame 44100, padded frames",
         Encoded(dir, "e.mp2", {"twolame", "--quiet", "-b", "160", "--padding", "IN", "OUT"}, s44)},
        {"ffmpeg MP2 22050",
         Encoded(dir, "f.mp2",
                 {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "IN", "-c:a", "mp2", "-b:a",
                  "64k", "OUT"},
                 s22)},
        {"Info count 0xFFFFFFFF", lied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> reference = DecodeWithMpg123(c.file);
        ASSERT_FALSE(reference.empty());
        auto file = OpenedFile(c.file);
        int32_t channels = 0;
        file->nChannels(&channels);
        ASSERT_GT(channels, 0);
        EXPECT_EQ(Frames(*file.Get()), int64_t(reference.size()) / channels);
        ExpectSameSamples(reference, ReadAllThrough(*file.Get(), 6000));
    }
}

// Where a LAME tag tells the encoder's delay and padding they are left out, so that a file is
// as long as what it was made from and starts with its first sample: files by lame and by
// ffmpeg, and one the library writes itself.
TEST(MpegStream, EncoderDelayAndPaddingAreLeftOut) {
    ASSERT_TRUE(HaveTool("lame") && HaveTool("mpg123") && HaveTool("ffmpeg"));
    TempDir dir;
    const auto written = dir / "written.mp3";
    {
        auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
        ASSERT_EQ(file->SetFormatMP3(44100, 128, 2), com::S_OK);
        ASSERT_EQ(file->CreateFile(com::FromUtf8(written.string()), DEFAULT), com::S_OK);
        SafeArray part;
        part.values = TestSignal(100000, 2);
        ASSERT_EQ(file->WriteFile(part), com::S_OK);
        ASSERT_EQ(file->CloseFile(), com::S_OK);
    }
    const struct {
        const char* name;
        std::filesystem::path file;
        int64_t frames;
    } cases[] = {
        {"lame CBR 128 stereo 44100",
         Encoded(dir, "a.mp3", {"lame", "--quiet", "-b", "128", "IN", "OUT"},
                 Sweep(dir, 44100, 2, 3)),
         132300},
        {"lame VBR stereo 48000",
         Encoded(dir, "b.mp3", {"lame", "--quiet", "-V", "2", "IN", "OUT"}, Sweep(dir, 48000, 2, 2.5)),
         120000},
        {"lame ABR mono 32000",
         Encoded(dir, "c.mp3", {"lame", "--quiet", "--abr", "56", "IN", "OUT"},
                 Sweep(dir, 32000, 1, 2)),
         64000},
        {"ffmpeg libmp3lame 44100",
         Encoded(dir, "d.mp3",
                 {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "IN", "-c:a", "libmp3lame",
                  "-b:a", "160k", "OUT"},
                 Sweep(dir, 44100, 2, 2)),
         88200},
        {"written by the library", written, 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> reference = DecodeWithMpg123(c.file);
        auto file = OpenedFile(c.file);
        int32_t channels = 0;
        file->nChannels(&channels);
        ASSERT_GT(channels, 0);
        EXPECT_EQ(int64_t(reference.size()) / channels, c.frames);
        EXPECT_EQ(Frames(*file.Get()), c.frames);
        ExpectSameSamples(reference, ReadAllThrough(*file.Get(), 4096));
    }
}

// A seek lands on the sample asked, reports it, and the samples from there are those of a
// whole decode: no silence where the decoder restarts, whatever the bit reservoir holds.
TEST(MpegStream, SeekLandsOnTheSampleAskedWithTheStreamsSound) {
    ASSERT_TRUE(HaveTool("lame") && HaveTool("twolame") && HaveTool("mpg123"));
    TempDir dir;
    const struct {
        const char* name;
        std::filesystem::path file;
    } cases[] = {
        {"lame CBR 128 stereo 44100",
         Encoded(dir, "a.mp3", {"lame", "--quiet", "-b", "128", "IN", "OUT"},
                 Sweep(dir, 44100, 2, 6))},
        {"lame VBR mono 16000, low rate",
         Encoded(dir, "b.mp3", {"lame", "--quiet", "-V", "9", "-m", "m", "IN", "OUT"},
                 Sweep(dir, 16000, 1, 6))},
        {"lame CBR 8 mono 8000, the deepest reservoir in frames",
         Encoded(dir, "e.mp3", {"lame", "--quiet", "-b", "8", "IN", "OUT"}, Sweep(dir, 8000, 1, 6))},
        {"lame CBR 128 stereo 44100 without a tag",
         Encoded(dir, "c.mp3", {"lame", "--quiet", "-t", "-b", "128", "IN", "OUT"},
                 Sweep(dir, 44100, 2, 6))},
        {"twolame MP2 48000",
         Encoded(dir, "d.mp2", {"twolame", "--quiet", "-b", "192", "IN", "OUT"},
                 Sweep(dir, 48000, 2, 6))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> whole = DecodeWithMpg123(c.file);
        auto file = OpenedFile(c.file);
        int32_t channels = 0;
        file->nChannels(&channels);
        ASSERT_GT(channels, 0);
        const int64_t total = int64_t(whole.size()) / channels;
        EXPECT_EQ(Frames(*file.Get()), total);
        for (const int64_t target : {total / 2, int64_t(1), int64_t(1151), int64_t(1152 * 9 + 700),
                                     total / 3, total - 3000, int64_t(0)}) {
            SCOPED_TRACE(target);
            int32_t now = -1;
            ASSERT_EQ(file->SeekFile(int32_t(target), 0, &now), com::S_OK);
            EXPECT_EQ(now, target);
            std::vector<int16_t> got;
            while (got.size() < size_t(2000 * channels)) {
                SafeArray out;
                if (file->ReadFile(700, &out) != com::S_OK || out.values.empty()) break;
                got.insert(got.end(), out.values.begin(), out.values.end());
            }
            got.resize(std::min<size_t>(got.size(), size_t(2000 * channels)));
            const auto from = whole.begin() + target * channels;
            const std::vector<int16_t> expected(
                from, from + std::min<int64_t>(2000 * channels, whole.end() - from));
            ExpectSameSamples(expected, got);
        }
    }
}

namespace {

// The granule position of the file's last Ogg page replaced, its check sum made anew unless
// the damage is to show.
void PatchLastGranule(const std::filesystem::path& path, uint64_t granule, bool checksum = true) {
    std::vector<uint8_t> bytes = ReadFile(path);
    size_t at = bytes.size();
    for (size_t i = bytes.size() - 27; i-- > 0;)
        if (std::memcmp(&bytes[i], "OggS", 4) == 0) {
            at = i;
            break;
        }
    ASSERT_LT(at, bytes.size());
    for (int b = 0; b < 8; ++b) bytes[at + 6 + b] = uint8_t(granule >> (8 * b));
    ogg_page page;
    page.header = &bytes[at];
    page.header_len = 27 + bytes[at + 26];
    page.body = &bytes[at + size_t(page.header_len)];
    page.body_len = long(bytes.size() - at - size_t(page.header_len));
    if (checksum) ogg_page_checksum_set(&page);
    WriteFile(path, bytes.data(), bytes.size());
}

}  // namespace

// A last page whose granule position cannot be true for the file's size (one that overflows
// the length, and one of hours for seconds of audio) gives no length: the stream's own pages
// before it do, within a page of what plays.
TEST(OggStream, LastGranuleThatCannotBeTrueIsNotTheLength) {
    ASSERT_TRUE(HaveTool("oggenc") && HaveTool("oggdec"));
    TempDir dir;
    const auto in = Sweep(dir, 44100, 2, 2.02);
    for (const uint64_t granule : {uint64_t(1) << 62, uint64_t(1) << 31}) {
        SCOPED_TRACE(granule);
        const auto path = dir / "patched.ogg";
        std::filesystem::remove(path);
        ASSERT_EQ(RunTool({"oggenc", "-Q", "-q", "0", "-o", path.string(), in.string()}), 0);
        PatchLastGranule(path, granule);
        const auto decoded = dir / "oggdec.raw";
        ASSERT_EQ(RunTool({"oggdec", "-Q", "-R", "-o", decoded.string(), path.string()}), 0);
        const int64_t plays = int64_t(ReadSamples(decoded).size()) / 2;
        ASSERT_GT(plays, 80000);
        auto file = OpenedFile(path);
        EXPECT_NEAR(double(Frames(*file.Get())), double(plays), 4096.0);
        EXPECT_NEAR(double(ReadAllThrough(*file.Get(), 8192).size()) / 2, double(plays), 4096.0);
    }
}

// Whatever the last page's granule position says (too large, unset, a little short, or damaged
// with its check sum), the length told is exactly what reading delivers, at the file's rate and
// at another, and within a last page of what oggdec plays.
TEST(OggStream, LengthIsWhatReadingDeliversWhateverTheLastGranule) {
    ASSERT_TRUE(HaveTool("oggenc") && HaveTool("oggdec"));
    TempDir dir;
    const auto in = Sweep(dir, 44100, 2, 23.3);
    const auto clean = dir / "clean.ogg";
    ASSERT_EQ(RunTool({"oggenc", "-Q", "-q", "3", "-o", clean.string(), in.string()}), 0);
    int64_t real = 0;
    {
        auto file = OpenedFile(clean);
        real = Frames(*file.Get());
    }
    struct Case {
        const char* name;
        uint64_t granule;
        bool checksum;
    };
    const Case cases[] = {
        {"as written", uint64_t(real), true},
        {"far beyond", uint64_t(1) << 40, true},
        {"unset", UINT64_MAX, true},
        {"60 short", uint64_t(real - 60), true},
        {"900 short", uint64_t(real - 900), true},
        {"damaged", uint64_t(real + 5000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "patched.ogg";
        std::filesystem::copy_file(clean, path, std::filesystem::copy_options::overwrite_existing);
        PatchLastGranule(path, c.granule, c.checksum);
        const auto decoded = dir / "oggdec.raw";
        ASSERT_EQ(RunTool({"oggdec", "-Q", "-R", "-o", decoded.string(), path.string()}), 0);
        const int64_t plays = int64_t(ReadSamples(decoded).size()) / 2;
        for (const int rate : {44100, 48000}) {
            SCOPED_TRACE(rate);
            auto file = OpenedFile(path);
            ASSERT_EQ(file->SetFormatArray(rate, 2), com::S_OK);
            const int64_t told = Frames(*file.Get());
            EXPECT_EQ(told, int64_t(ReadAllThrough(*file.Get(), 4410).size()) / 2);
            EXPECT_NEAR(double(told) * 44100 / rate, double(plays), 4096.0);
        }
    }
}

// A stream that decodes to no sample (what an encoder given no audio writes) is empty: no
// length and nothing to read, at its own rate and at another, as oggdec plays it.
TEST(OggStream, AStreamOfNoSamplesIsEmpty) {
    ASSERT_TRUE(HaveTool("oggenc") && HaveTool("oggdec"));
    TempDir dir;
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        WaveFormat format;
        format.rate = 44100;
        format.channels = channels;
        format.blockAlign = 2 * channels;
        const auto in = dir / "nothing.wav";
        WriteWave(in, format, {});
        const auto path = Encoded(dir, "nothing" + std::to_string(channels) + ".ogg",
                                  {"oggenc", "-Q", "-o", "OUT", "IN"}, in);
        const auto decoded = dir / "oggdec.raw";
        ASSERT_EQ(RunTool({"oggdec", "-Q", "-R", "-o", decoded.string(), path.string()}), 0);
        ASSERT_TRUE(ReadSamples(decoded).empty());
        for (const int rate : {44100, 22050}) {
            SCOPED_TRACE(rate);
            auto file = OpenedFile(path);
            ASSERT_EQ(file->SetFormatArray(rate, channels), com::S_OK);
            EXPECT_EQ(Frames(*file.Get()), 0);
            int32_t ms = -1;
            file->Duration(&ms);
            EXPECT_EQ(ms, 0);
            EXPECT_TRUE(ReadAllThrough(*file.Get(), 4096).empty());
            int32_t at = -1;
            EXPECT_EQ(file->SeekFile(0, BEGIN_POS, &at), com::S_OK);
            EXPECT_EQ(at, 0);
            EXPECT_TRUE(ReadAllThrough(*file.Get(), 4096).empty());
        }
    }
}
