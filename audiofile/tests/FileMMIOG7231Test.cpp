/*
 * Tests the reading of G.723.1 sound, from bare frame files and from WAVE files of tag 66, against
 * FFmpeg's decoding. Encode has FFmpeg code a synthetic tone, FfmpegFrames decodes the result as
 * the reference, and EngineRead drains an engine the test has already opened while watching the
 * bytes behind its buffer. The expected numbers rest on one relation: a 24-byte frame decodes to
 * 240 samples, or 480 array bytes. Other tests assemble streams with shorter frames by hand, seek,
 * and check that the format is refused for writing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audiofile/AudioFile2Lib.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/FileMMIO.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;
using std::filesystem::path;

namespace {

constexpr int16_t kG7231Type = 14;
constexpr int16_t kWaveType = 1;

// Reads everything with requests of `request` array bytes into buffers of exactly the room the
// engine may use (request + 40960) followed by guard bytes.
std::vector<int16_t> EngineRead(FileMMIO& engine, int32_t request) {
    // The engine comes already opened, so reading starts wherever an earlier Seek has left it.
    std::vector<int16_t> all;
    const size_t room = size_t(request) + 40960;
    // The limit keeps an engine that never reports the end from hanging the test. It leaves room
    // for the smallest request: three seconds at one sample a read take about 24,000 reads.
    for (int reads = 0; reads < 100000; ++reads) {
        // A fresh buffer for each read restores the 64 guard bytes, so an overrun is reported at
        // the read that caused it.
        std::vector<uint8_t> buffer(room + 64, 0xA5);
        uint8_t* out = buffer.data();
        const int32_t got = engine.Read(&out, request, false);
        for (size_t i = room; i < buffer.size(); ++i)
            if (buffer[i] != 0xA5) ADD_FAILURE() << "written past the room at read " << reads;
        if (got <= 0) break;
        EXPECT_LE(size_t(got), room);
        const size_t at = all.size();
        all.resize(at + size_t(got) / 2);
        std::memcpy(all.data() + at, out, size_t(got) / 2 * 2);
    }
    return all;
}

std::vector<int16_t> Tone(int samples) {
    std::vector<int16_t> out(size_t(samples), 0);
    for (int i = 0; i < samples; ++i) {
        const double t = i / 8000.0;
        // The loudness factor swings between 0.2 and 1.0, so the peak stays within 9000 and fits
        // 16 bits.
        out[size_t(i)] = int16_t(std::lrint(
            9000 * std::sin(2 * M_PI * (180 + 90 * std::sin(2 * M_PI * 1.5 * t)) * t) *
            (0.6 + 0.4 * std::sin(2 * M_PI * 2.5 * t))));
    }
    return out;
}

// Speech-like sound coded by ffmpeg at 6.3 kbit/s, as a bare frame file or in a WAVE file.
path Encode(const TempDir& dir, const std::string& name, int samples) {
    WriteSamples(dir / "in.raw", Tone(samples));
    const bool wave = name.ends_with(".wav");
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f",
                                     "s16le", "-ar", "8000", "-ac", "1", "-i",
                                     (dir / "in.raw").string(), "-c:a", "g723_1", "-b:a", "6300"};
    // A WAVE file's container follows from its extension; bare frames need theirs named.
    if (!wave) args.insert(args.end(), {"-f", "g723_1"});
    args.push_back((dir / name).string());
    // A function that returns a value cannot use ASSERT, so the path is returned even when the
    // coding failed.
    EXPECT_EQ(RunTool(args), 0);
    return dir / name;
}

std::vector<int16_t> FfmpegFrames(const path& file) {
    const std::string out = file.string() + ".raw";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    // FFmpeg applies options to the file that follows them, so the format of a headerless input
    // has to stand before -i.
    if (!file.string().ends_with(".wav")) args.insert(args.end(), {"-f", "g723_1"});
    args.insert(args.end(), {"-i", file.string(), "-f", "s16le", out});
    // An empty reference makes the comparison with any decoded sound fail.
    if (RunTool(args) != 0) return {};
    return ReadSamples(out);
}

class FileMMIOG7231 : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the body of the test from running.
    void SetUp() override { ASSERT_TRUE(HaveTool("ffmpeg")) << "ffmpeg is needed (Debian package ffmpeg)"; }
    TempDir dir;
};

TEST_F(FileMMIOG7231, FrameFilesReadAsFfmpegDecodesThem) {
    const path file = Encode(dir, "speech.g7231", 8000 * 3);
    const size_t bytes = ReadFile(file).size();
    // The requests are several frames and a fraction, exactly one frame of 480 bytes, a single
    // sample, and more than the whole three seconds, which are some 48,000 bytes.
    for (int32_t request : {4096, 480, 2, 200000}) {
        FileMMIO engine;
        ASSERT_EQ(engine.Open(file.string(), kG7231Type, READ), 0);
        EXPECT_EQ(engine.Kind(), kG7231Type);
        // Bare frames have no header to report, so the file format is given as PCM.
        EXPECT_EQ(engine.FileFormat().format.formatTag, 1);
        EXPECT_EQ(engine.PcmFormat().samplesPerSec, 8000u);
        EXPECT_EQ(engine.PcmFormat().channels, 1);
        EXPECT_EQ(engine.PcmFormat().avgBytesPerSec, 16000u);
        EXPECT_EQ(engine.PcmTotal(), bytes / 24 * 480);
        EXPECT_EQ(Difference(EngineRead(engine, request), FfmpegFrames(file)), "") << request;
    }
}

TEST_F(FileMMIOG7231, WaveFilesOfTag66ReadAsFfmpegDecodesThem) {
    const path file = Encode(dir, "speech.wav", 8000 * 2);
    FileMMIO engine;
    ASSERT_EQ(engine.Open(file.string(), kWaveType, READ), 0);
    EXPECT_EQ(engine.FileFormat().format.formatTag, 66);
    EXPECT_EQ(engine.PcmFormat().samplesPerSec, 8000u);
    EXPECT_EQ(engine.PcmFormat().channels, 1);
    EXPECT_EQ(engine.PcmTotal(), engine.DataBytes() / 24 * 480);
    EXPECT_EQ(Difference(EngineRead(engine, 4096), FfmpegFrames(file)), "");
    // Converted on the way to another array format, still in step.
    FileMMIO converted;
    ASSERT_EQ(converted.Open(file.string(), kWaveType, READ), 0);
    converted.SetArrayFormat(mmsystem::MakePcmFormat(16000, 2, 16));
    const std::vector<int16_t> wide = EngineRead(converted, 8192);
    // From 8 kHz mono to 16 kHz stereo each sample becomes four. PcmTotal counts bytes, hence the
    // halving: two seconds are about 16,000 samples in and 64,000 out, with 480 input samples of
    // tolerance.
    EXPECT_NEAR(double(wide.size()), 4.0 * engine.PcmTotal() / 2, 4.0 * 480);
}

// A 20-byte frame at the end waits for 24 bytes that never come; four more bytes free it.
TEST_F(FileMMIOG7231, LastShortFrameWaitsForTwentyFourBytes) {
    const std::vector<uint8_t> frames = ReadFile(Encode(dir, "s.g7231", 480));
    ASSERT_EQ(frames.size(), 48u);
    std::vector<uint8_t> data(frames.begin(), frames.begin() + 24);
    std::vector<uint8_t> short53(20, 0);
    short53[0] = 1;  // header 1, everything else zero: a valid 5.3 kbit/s frame
    data.insert(data.end(), short53.begin(), short53.end());
    WriteFile(dir / "a.g7231", data.data(), data.size());
    data.insert(data.end(), 4, 0);
    WriteFile(dir / "b.g7231", data.data(), data.size());
    // File a has 44 bytes: after the first frame only 20 are left, too few, so 240 samples come
    // out. File b has 48, so its short frame is decoded as well, and the 4 bytes left over add
    // nothing.
    for (auto [name, samples] : {std::pair{"a.g7231", 240u}, {"b.g7231", 480u}}) {
        FileMMIO engine;
        ASSERT_EQ(engine.Open((dir / name).string(), kG7231Type, READ), 0);
        EXPECT_EQ(EngineRead(engine, 4096).size(), samples) << name;
    }
}

// Each 4-byte silence descriptor frame decodes to 240 samples. The read after one must still
// fetch the 24 bytes a frame is decoded from, or reading would stop in the middle of the file.
TEST_F(FileMMIOG7231, SilenceFramesNeitherStopReadingNorOverrunTheBuffer) {
    const std::vector<uint8_t> speech = ReadFile(Encode(dir, "s.g7231", 8000));
    std::vector<uint8_t> data(speech.begin(), speech.begin() + 24);
    const int sidFrames = 5000;
    for (int i = 0; i < sidFrames; ++i) data.insert(data.end(), {2, 0, 0, 0});
    // Speech at the end gives the last silence frames the 24 bytes they need behind them, so every
    // frame of the stream counts in the total.
    data.insert(data.end(), speech.begin(), speech.end());
    WriteFile(dir / "sid.g7231", data.data(), data.size());
    const size_t total = size_t(1 + sidFrames) * 240 + speech.size() / 24 * 240;
    // A request of 300000 bytes is 625 frames. Fetching 24 bytes for each would bring in up to
    // 3750 silence frames, which decode to 1,800,000 bytes, far more than the buffer holds.
    for (int32_t request : {480, 4096, 300000}) {
        FileMMIO engine;
        ASSERT_EQ(engine.Open((dir / "sid.g7231").string(), kG7231Type, READ), 0);
        EXPECT_EQ(EngineRead(engine, request).size(), total) << request;
    }
}

TEST_F(FileMMIOG7231, SeeksByWholeFramesOfTheLastSize) {
    const path file = Encode(dir, "speech.g7231", 8000 * 2);
    FileMMIO engine;
    ASSERT_EQ(engine.Open(file.string(), kG7231Type, READ), 0);
    const uint32_t dataBytes = engine.DataBytes();
    // Byte 4900 lies inside a frame, and the position falls back to the start of frame 10: 240
    // bytes into the data, 4800 into the array.
    ASSERT_EQ(engine.Seek(10 * 480 + 100, 0), 0);
    EXPECT_EQ(engine.DataPosition(), 10u * 24);
    EXPECT_EQ(engine.ArrayPosition(), 10u * 480);
    // With origin 2 the positive distance counts back from the end, so 1920 array bytes are the
    // last four frames, or 96 data bytes.
    ASSERT_EQ(engine.Seek(4 * 480, 2), 0);
    EXPECT_EQ(engine.DataPosition(), dataBytes - 4 * 24);
    EXPECT_EQ(EngineRead(engine, 4096).size(), 4u * 240);
    // The read before this one ran to the end; seeking to 0 has to make the whole file readable
    // again.
    ASSERT_EQ(engine.Seek(0, 0), 0);
    EXPECT_EQ(EngineRead(engine, 4096).size(), dataBytes / 24 * 240);
}

TEST_F(FileMMIOG7231, NeverWritten) {
    const path file = Encode(dir, "speech.g7231", 800);
    FileMMIO engine;
    EXPECT_LT(engine.Open(file.string(), kG7231Type, READWRITE), 0);
    EXPECT_LT(engine.Create((dir / "new.g7231").string(), kG7231Type), 0);
    // An empty file opens and reads nothing.
    WriteFile(dir / "empty.g7231", "", 0);
    // The engine that was just refused twice is used again, so a failed Open or Create must leave
    // it fit for the next Open.
    ASSERT_EQ(engine.Open((dir / "empty.g7231").string(), kG7231Type, READ), 0);
    EXPECT_EQ(engine.PcmTotal(), 0u);
    EXPECT_TRUE(EngineRead(engine, 4096).empty());
}

}  // namespace
