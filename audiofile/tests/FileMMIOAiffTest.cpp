/*
 * Holds the engine's reading of AIFF, AIFF-C and AU files against FFmpeg's decoding of the same
 * files, and checks that files the engine writes have the expected length in FFprobe. Input comes
 * from SoX, FFmpeg, WriteMaceAifc or the engine itself, inside a temporary directory made for each
 * case. EngineRead drains an opened file into 16-bit samples, which ExpectAlike or Difference then
 * compares with the reference. An engine that writes has to be closed before another program looks
 * at its file. A missing tool fails the test rather than skipping it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioFile2Lib.h"
#include "CodecTestSupport.h"
#include "FileMMIO.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;
using std::filesystem::path;

namespace {

// Everything the engine reads from a file, 4096 array bytes at a time; empty when it does not
// open.
std::vector<int16_t> EngineRead(const path& file, int16_t type, FileMMIO& engine) {
    std::vector<int16_t> all;
    // Any result but 0 counts as a failure to open and gives an empty vector, so callers notice it
    // by the length they expected.
    if (engine.Open(file.string(), type, 1) != 0) return all;
    // A read may deliver more than was asked for, so the buffer has 40960 bytes beyond the 4096
    // requested.
    std::vector<uint8_t> buffer(4096 + 40960);
    for (;;) {
        // The engine gets the address of this pointer and may change it, so it is set anew for
        // each read and the samples are copied from it, not from the buffer.
        uint8_t* out = buffer.data();
        const int32_t got = engine.Read(&out, 4096, false);
        // Zero ends the loop and so does a negative error, which therefore shows only as a result
        // that is too short.
        if (got <= 0) break;
        const size_t at = all.size();
        // The engine counts bytes: 4096 of them add 2048 samples, and an odd last byte would be
        // left out of both the resize and the copy.
        all.resize(at + size_t(got) / 2);
        std::memcpy(all.data() + at, out, size_t(got) / 2 * 2);
    }
    return all;
}

// FFmpeg goes on from its running IMA predictor where a packet header is within 127 of it; our
// decoder restarts at every header, so packets after the first may differ by that much.
void ExpectAlike(const std::vector<int16_t>& reference, const std::vector<int16_t>& ours,
                 bool ima, int channels, const std::string& what) {
    // Equal lengths are a precondition of the indexing below. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(reference.size(), ours.size()) << what;
    if (!ima) {
        EXPECT_EQ(Difference(reference, ours), "") << what;
        return;
    }
    // A packet holds 64 samples a channel, so for two channels the first 128 interleaved samples
    // must match exactly and only later ones may be off by up to 127.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_LE(std::abs(ours[i] - reference[i]), i < 64u * channels ? 0 : 127) << what << i;
}

// Everything that does not end in a lower-case .au is taken as AIFF, which covers .aif, .aiff and
// .aifc alike.
int16_t TypeOf(const std::string& name) {
    return name.ends_with(".au") ? FileMMIO::kAu : FileMMIO::kAiff;
}

TEST(FileMMIOAiff, ReadsAiffAndAuFilesAsFfmpegDecodesThem) {
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* name;
        int channels;
        std::vector<std::string> options;  // given to the tool before the output
        bool sox;
    } cases[] = {
        {"s8.aiff", 2, {"-b", "8"}, true},
        {"s16.aifc", 1, {}, true},
        {"s24.aiff", 1, {"-b", "24"}, true},
        {"u.au", 2, {"-e", "u-law"}, true},
        {"alaw.aifc", 1, {"-c:a", "pcm_alaw"}, false},
        {"ulaw.aifc", 2, {"-c:a", "pcm_mulaw"}, false},
        {"ima4.aifc", 2, {"-c:a", "adpcm_ima_qt", "-f", "aiff"}, false},
        {"s16.au", 1, {"-c:a", "pcm_s16be"}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WaveFormat wf;
        wf.channels = c.channels;
        wf.blockAlign = 2 * c.channels;
        // 6400 frames are exactly 100 IMA packets of 64, so no padding disturbs the comparison of
        // lengths.
        const std::vector<int16_t> signal = TestSignal(6400, c.channels);
        std::vector<uint8_t> bytes(signal.size() * 2);
        std::memcpy(bytes.data(), signal.data(), bytes.size());
        WriteWave(dir / "in.wav", wf, bytes);
        std::vector<std::string> argv;
        if (c.sox) {
            argv = {"sox", (dir / "in.wav").string()};
        } else {
            argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "in.wav").string()};
        }
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back((dir / c.name).string());
        // An ASSERT here ends the whole test, so the cases after a failed conversion are not
        // tried.
        ASSERT_EQ(RunTool(argv), 0) << c.name;
        FileMMIO engine;
        const std::vector<int16_t> ours = EngineRead(dir / c.name, TypeOf(c.name), engine);
        EXPECT_EQ(engine.Kind(), TypeOf(c.name)) << c.name;
        // The name is wrapped in a std::string because comparing the bare pointer with a literal
        // would compare addresses.
        ExpectAlike(DecodeWithFfmpeg(dir / c.name), ours, std::string(c.name) == "ima4.aifc",
                    c.channels, c.name);
    }
}

TEST(FileMMIOAiff, MaceIsReadAtTheFilesOwnRateAsFfmpegDecodesIt) {
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* id;
        int channels;
        int samplesPerByte;
    };
    for (const Case& c : {Case{"MAC3", 1, 3}, Case{"MAC3", 2, 3}, Case{"MAC6", 1, 6},
                          Case{"MAC6", 2, 6}}) {
        TempDir dir;
        const std::vector<uint8_t> data = RandomBytes(4000, 3);
        WriteMaceAifc(dir / "m.aifc", c.id, c.channels, data);
        FileMMIO engine;
        const std::vector<int16_t> ours = EngineRead(dir / "m.aifc", FileMMIO::kAiff, engine);
        const std::string what = std::string(c.id) + "/" + std::to_string(c.channels);
        EXPECT_EQ(engine.PcmFormat().samplesPerSec, 8000u) << what;
        EXPECT_EQ(engine.PcmFormat().channels, c.channels) << what;
        // The count covers all channels together: 4000 bytes give 12000 samples for MAC3 and 24000
        // for MAC6, in mono as in stereo.
        EXPECT_EQ(ours.size(), data.size() * size_t(c.samplesPerByte)) << what;
        std::vector<int16_t> reference = DecodeWithFfmpeg(dir / "m.aifc");
        // 8 bits a sample: FFmpeg repeats them in the low byte.
        for (int16_t& s : reference) s = int16_t(s & 0xFF00);
        EXPECT_EQ(Difference(reference, ours), "") << what;
    }
    // The decoder has state for two channels only.
    TempDir dir;
    WriteMaceAifc(dir / "m.aifc", "MAC3", 3, RandomBytes(60, 3));
    FileMMIO engine;
    EXPECT_EQ(engine.Open((dir / "m.aifc").string(), FileMMIO::kAiff, 1), FORMATFILE);
}

TEST(FileMMIOAiff, WrittenAiffAndAuFilesHaveTheirLengthForOtherReaders) {
    ASSERT_TRUE(HaveTool("ffprobe"));
    ASSERT_TRUE(HaveTool("ffmpeg"));
    struct Case {
        const char* name;
        uint16_t tag;
        uint16_t channels;
        uint16_t bits;
    } cases[] = {
        {"p16.aif", 1, 2, 16}, {"p8.aiff", 1, 1, 8},  {"alaw.aifc", 6, 2, 8},
        {"ima4.aif", 17, 2, 4}, {"ima4m.aif", 17, 1, 4}, {"p16.au", 1, 1, 16},
        {"p8.au", 1, 2, 8},     {"ulaw.au", 7, 1, 8},
    };
    // Not a whole number of IMA packets: the last is completed with silence.
    const int frames = 6401;
    for (const Case& c : cases) {
        TempDir dir;
        const std::vector<int16_t> signal = TestSignal(frames, c.channels);
        {
            // The writing engine lives in a block of its own and is closed there, so the file is
            // complete when FFprobe opens it.
            FileMMIO engine;
            mmsystem::WaveFormatRecord record;
            // The 4 bits of IMA are no PCM width, so its record starts from 16 bits; the tag is
            // replaced afterwards because MakePcmFormat fills in a PCM record.
            record.format = mmsystem::MakePcmFormat(8000, c.channels, c.bits == 4 ? 16 : c.bits);
            record.format.formatTag = c.tag;
            engine.SetFileFormat(record);
            ASSERT_EQ(engine.Create((dir / c.name).string(), TypeOf(c.name)), 0) << c.name;
            const int32_t bytes = int32_t(signal.size() * 2);
            const auto* in = reinterpret_cast<const uint8_t*>(signal.data());
            const int32_t taken = engine.Write(in, bytes);
            // Write may take less than it was offered. A negative result has to stop the test
            // here, since the next line uses it as an offset into the signal.
            ASSERT_GE(taken, 0) << c.name;
            engine.FinishOgg(in + taken, bytes - taken);
            ASSERT_EQ(engine.Close(), 0) << c.name;
        }
        const bool ima = c.tag == 17;
        // Rounded up to whole packets: (6401 + 63) / 64 is 101, and 101 * 64 gives 6464 frames for
        // IMA, while the other codings keep 6401.
        const int expected = ima ? (frames + 63) / 64 * 64 : frames;
        ASSERT_EQ(RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of",
                           "csv=p=0", (dir / c.name).string()},
                          {}, (dir / "probe.txt").string()),
                  0)
            << c.name;
        const std::vector<uint8_t> probe = ReadFile(dir / "probe.txt");
        EXPECT_EQ(std::stoi(std::string(probe.begin(), probe.end())), expected) << c.name;
        FileMMIO engine;
        const std::vector<int16_t> ours = EngineRead(dir / c.name, TypeOf(c.name), engine);
        EXPECT_EQ(ours.size(), size_t(expected) * c.channels) << c.name;
        ExpectAlike(DecodeWithFfmpeg(dir / c.name), ours, ima, c.channels, c.name);
        // Only 16-bit PCM brings back each sample unchanged; the narrower codings lose precision
        // and are held against FFmpeg alone.
        if (c.tag == 1 && c.bits == 16) {
            EXPECT_EQ(Difference(signal, ours), "") << c.name;
        }
    }
}

}  // namespace
