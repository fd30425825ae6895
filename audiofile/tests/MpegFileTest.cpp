#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "audiofile/AudioFile2Errors.h"
#include "audiofile/CAudioFile2.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/FileMMIO.h"
#include "audiofile/MpegAudio.h"
#include "audiofile/tests/ComponentReading.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;

namespace {

// A two-tone sweep at the rate and channels asked, as a WAVE file made by SoX.
std::filesystem::path Source(const TempDir& dir, int rate, int channels, double seconds = 3) {
    const auto path = dir / ("src" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav");
    if (!std::filesystem::exists(path))
        RunTool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16",
                 path.string(), "synth", std::to_string(seconds), "sine", "300-3000", "sine",
                 "2000-150", "gain", "-6"});
    return path;
}

// ffprobe's length of the stream, in sample frames.
int64_t ProbedFrames(const TempDir& dir, const std::filesystem::path& file) {
    const auto out = dir / "probe.txt";
    RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=duration_ts,duration,sample_rate", "-of", "csv=p=0", file.string()},
            {}, out.string());
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    double rate = 0, seconds = 0;
    int64_t ts = 0;
    fields >> rate >> ts >> seconds;
    return int64_t(seconds * rate + 0.5);
}

std::vector<int16_t> DecodeWithMpg123(const TempDir& dir, const std::filesystem::path& file) {
    const auto out = dir / "mpg123.raw";
    if (RunTool({"mpg123", "-q", "-e", "s16", "-s", file.string()}, {},
                out.string()) != 0)
        return {};
    return ReadSamples(out);
}

std::vector<int16_t> DecodeWithOggdec(const TempDir& dir, const std::filesystem::path& file) {
    const auto out = dir / "oggdec.raw";
    if (RunTool({"oggdec", "-Q", "-R", "-o", out.string(), file.string()}) != 0) return {};
    return ReadSamples(out);
}

com::ComPtr<CAudioFile2> NewFile() { return com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2()); }


struct MpegCase {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> encode;  // "IN" and "OUT" stand for the paths
    int frameSamples;
};

int64_t Total(CAudioFile2& file) {
    int32_t n = 0;
    file.nSamples(&n);
    return n;
}

// Opened through the component: the rate and channels, the length within `frameSamples` of
// ffprobe's (which keeps the encoder's delay and padding) and exactly the reference decoder's,
// and the samples against the reference decoder's.
void ExpectReadsAs(const TempDir& dir, const std::filesystem::path& path, int rate, int channels,
                   int frameSamples, const std::vector<int16_t>& reference) {
    auto file = NewFile();
    ASSERT_EQ(file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), com::S_OK);
    int32_t openRate = 0, openChannels = 0;
    file->Frequency(&openRate);
    file->nChannels(&openChannels);
    EXPECT_EQ(openRate, rate);
    EXPECT_EQ(openChannels, channels);
    EXPECT_LE(std::abs(Total(*file.Get()) - ProbedFrames(dir, path)), frameSamples + 1152 + 1105);
    EXPECT_EQ(Total(*file.Get()), int64_t(reference.size()) / channels);
    const std::vector<int16_t> decoded = ReadAllThrough(*file.Get(), 10000);
    EXPECT_EQ(decoded.size(), reference.size());
    const size_t common = std::min(decoded.size(), reference.size());
    EXPECT_GE(SnrDb(Truncated(reference, common), Truncated(decoded, common)), 90.0);
    file->CloseFile();
}

}  // namespace

// Files as lame, ffmpeg and twolame make them: the length within one frame of ffprobe's, the
// rate and channels, and the samples as mpg123 decodes them.
TEST(MpegFile, ReferenceEncoderFilesReadAsTheReferenceDecoderDecodes) {
    ASSERT_TRUE(HaveTool("lame") && HaveTool("twolame") && HaveTool("mpg123") &&
                HaveTool("ffprobe") && HaveTool("sox"));
    const std::vector<MpegCase> cases = {
        {"lame CBR 128 joint stereo 44100", 44100, 2, {"lame", "--quiet", "-b", "128", "-m", "j", "IN", "OUT"}, 1152},
        {"lame VBR stereo 48000", 48000, 2, {"lame", "--quiet", "-V", "4", "-m", "s", "IN", "OUT"}, 1152},
        {"lame ABR mono 32000", 32000, 1, {"lame", "--quiet", "--abr", "64", "-m", "m", "IN", "OUT"}, 1152},
        {"lame CBR 64 mono 22050", 22050, 1, {"lame", "--quiet", "-b", "64", "-m", "m", "IN", "OUT"}, 576},
        {"lame VBR joint stereo 16000", 16000, 2, {"lame", "--quiet", "-V", "6", "-m", "j", "IN", "OUT"}, 576},
        {"lame ABR joint stereo 24000", 24000, 2, {"lame", "--quiet", "--abr", "48", "--resample", "24", "-m", "j", "IN", "OUT"}, 576},
        {"ffmpeg MP3 VBR 44100", 44100, 2, {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "IN", "-c:a", "libmp3lame", "-q:a", "3", "OUT"}, 1152},
        {"ffmpeg MP2 48000", 48000, 2, {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "IN", "-c:a", "mp2", "-b:a", "192k", "OUT"}, 1152},
        {"twolame 44100 stereo", 44100, 2, {"twolame", "--quiet", "-b", "192", "IN", "OUT"}, 1152},
        {"twolame 48000 mono", 48000, 1, {"twolame", "--quiet", "-b", "96", "IN", "OUT"}, 1152},
        {"MP3 in a WAVE file by ffmpeg", 44100, 2, {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "IN", "-c:a", "libmp3lame", "-b:a", "128k", "-f", "wav", "OUT"}, 1152},
        {"MP2 in a WAVE file by ffmpeg", 48000, 1, {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "IN", "-c:a", "mp2", "-b:a", "96k", "-f", "wav", "OUT"}, 1152},
    };
    TempDir dir;
    int index = 0;
    for (const MpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = Source(dir, c.rate, c.channels);
        const bool layer2 = std::string(c.name).find("MP2") != std::string::npos ||
                            c.encode[0] == "twolame";
        const bool wave = std::string(c.name).find("WAVE") != std::string::npos;
        const auto out = dir / ("case" + std::to_string(index++) +
                                (wave ? ".wav" : layer2 ? ".mp2" : ".mp3"));
        ASSERT_EQ(RunTool(Filled(c.encode, in.string(), out.string())), 0);
        const std::vector<int16_t> reference = DecodeWithMpg123(dir, out);
        ASSERT_FALSE(reference.empty());

        ExpectReadsAs(dir, out, c.rate, c.channels, c.frameSamples, reference);
    }
}

// A seek lands where asked, and reading on from there gives the rest of the stream.
TEST(MpegFile, SeekMovesToTheSampleAsked) {
    TempDir dir;
    const auto in = Source(dir, 44100, 2, 4);
    const auto out = dir / "seek.mp3";
    ASSERT_EQ(RunTool({"lame", "--quiet", "-b", "128", in.string(), out.string()}), 0);
    auto file = NewFile();
    ASSERT_EQ(file->OpenFile(com::FromUtf8(out.string()), DEFAULT, READ), com::S_OK);
    const int64_t total = Total(*file.Get());
    int32_t now = -1;
    ASSERT_EQ(file->SeekFile(int32_t(total / 2), 0, &now), com::S_OK);
    EXPECT_EQ(now, total / 2);
    const int64_t rest = int64_t(ReadAllThrough(*file.Get(), 4096).size() / 2);
    // The decoder restarts at the frame nearest the place; a frame or two either way.
    EXPECT_NEAR(double(rest), double(total / 2), 3 * 1152.0);
}

// Files that are not MPEG audio as the scan sees them.
TEST(MpegFile, ScanFindsTheStreamAndRefusesWhatIsNone) {
    TempDir dir;
    const auto in = Source(dir, 44100, 2, 1);
    const auto mp3 = dir / "plain.mp3";
    ASSERT_EQ(RunTool({"lame", "--quiet", "-b", "128", "-t", in.string(), mp3.string()}), 0);
    const std::vector<uint8_t> frames = ReadFile(mp3);

    // A tag before the first frame: the stream starts after it.
    std::vector<uint8_t> tagged(3000, 0x20);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    WriteFile(dir / "tagged.mp3", tagged.data(), tagged.size());
    CMpegInfo info;
    ASSERT_TRUE(info.Analyse((dir / "tagged.mp3").string()));
    EXPECT_EQ(info.firstFrameOffset, 3000);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.minBitrate, 128);
    EXPECT_EQ(info.maxBitrate, 128);
    EXPECT_EQ(info.frameBytes, 417);
    // Every frame counted, as many as the reference decoder decodes.
    EXPECT_EQ(info.frameCount, int32_t(DecodeWithMpg123(dir, mp3).size() / 2 / 1152));

    // One frame only, Layer I only, and no frames at all are refused through the component.
    const auto oneFrame = dir / "one.mp3";
    WriteFile(oneFrame, frames.data(), 417);
    std::vector<uint8_t> layer1 = frames;
    for (size_t i = 0; i + 1 < layer1.size(); ++i)
        if (layer1[i] == 0xFF && (layer1[i + 1] & 0xE0) == 0xE0) layer1[i + 1] |= 0x06;
    const auto layerOne = dir / "layer1.mp3";
    WriteFile(layerOne, layer1.data(), layer1.size());
    std::vector<uint8_t> noise(20000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(" audio-less text\n"[i % 17]);
    const auto noiseFile = dir / "noise.mp3";
    WriteFile(noiseFile, noise.data(), noise.size());
    for (const auto& path : {oneFrame, layerOne, noiseFile}) {
        SCOPED_TRACE(path.string());
        auto file = NewFile();
        EXPECT_NE(file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), com::S_OK);
    }
}

// Streams whose later frames code far more samples per byte than the first ones (a bit rate
// that drops after the frames the scan sees, and tiny frames after large ones): every read
// stays inside the buffer the engine is given.
TEST(MpegFile, LowRateFramesAfterTheScanStayInsideTheReadBuffer) {
    TempDir dir;
    const auto loud = dir / "loud.wav";
    const auto quiet = dir / "quiet.wav";
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "48000", "-c", "2", loud.string(), "synth", "6",
                       "whitenoise"}), 0);
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "48000", "-c", "2", quiet.string(), "synth", "40",
                       "sine", "440", "gain", "-40"}), 0);
    ASSERT_EQ(RunTool({"lame", "--quiet", "-t", "-b", "320", "-m", "j", loud.string(),
                       (dir / "a.mp3").string()}), 0);
    ASSERT_EQ(RunTool({"lame", "--quiet", "-t", "-b", "32", "--resample", "48", "-m", "j", quiet.string(),
                       (dir / "b.mp3").string()}), 0);
    // Tiny frames, 8 kbit/s at 24000 Hz (24 bytes each), after the largest of that rate.
    const auto low = dir / "low.wav";
    const auto loud24 = dir / "loud24.wav";
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "24000", "-c", "2", low.string(), "synth", "40",
                       "sine", "440"}), 0);
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "24000", "-c", "2", loud24.string(), "synth", "10",
                       "whitenoise"}), 0);
    ASSERT_EQ(RunTool({"lame", "--quiet", "-t", "-b", "8", "--resample", "24", "-m", "j", low.string(),
                       (dir / "c.mp3").string()}), 0);
    ASSERT_EQ(RunTool({"lame", "--quiet", "-t", "-b", "160", "--resample", "24", "-m", "j",
                       loud24.string(), (dir / "d.mp3").string()}), 0);
    const std::vector<uint8_t> a = ReadFile(dir / "a.mp3");
    const std::vector<uint8_t> b = ReadFile(dir / "b.mp3");
    const std::vector<uint8_t> c = ReadFile(dir / "c.mp3");
    std::vector<uint8_t> dropping = a;
    dropping.insert(dropping.end(), b.begin(), b.end());
    std::vector<uint8_t> crafted = ReadFile(dir / "d.mp3");
    crafted.insert(crafted.end(), c.begin(), c.end());
    WriteFile(dir / "dropping.mp3", dropping.data(), dropping.size());
    WriteFile(dir / "crafted.mp3", crafted.data(), crafted.size());

    constexpr uint32_t kGuard = 1 << 20;
    const struct {
        const char* name;
        int scanned;  // kbit/s of the first frames
    } files[] = {{"dropping.mp3", 320}, {"crafted.mp3", 160}};
    for (const auto& [name, scanned] : files) {
        SCOPED_TRACE(name);
        FileMMIO engine;
        ASSERT_EQ(engine.Open((dir / name).string(), 2, 1), 0);
        EXPECT_EQ(engine.Settings().mpeg.bitrate, scanned);
        const int32_t want = 16384;
        const int32_t request = engine.ReadRequestSize(want, false);
        std::vector<uint8_t> buffer(size_t(request) + 40960 + kGuard, 0xA5);
        uint64_t total = 0;
        for (int i = 0; i < 100000 && engine.DataPosition() < engine.DataBytes(); ++i) {
            uint8_t* data = buffer.data();
            const int32_t got = engine.Read(&data, request, false);
            ASSERT_GE(got, 0);
            ASSERT_LE(got, request + 40960);
            total += uint32_t(got);
        }
        const size_t past = size_t(request) + 40960;
        EXPECT_TRUE(std::all_of(buffer.begin() + past, buffer.end(),
                                [](uint8_t v) { return v == 0xA5; }));
        // All of it came through, as the reference decoder decodes it.
        EXPECT_EQ(total, DecodeWithMpg123(dir, dir / name).size() * 2);
    }
}

// Files as oggenc makes them, in quality and in bit-rate mode: the length within one Vorbis
// block of ffprobe's and the samples as oggdec decodes them; a seek lands where asked.
TEST(OggFile, ReferenceEncoderFilesReadAsTheReferenceDecoderDecodes) {
    ASSERT_TRUE(HaveTool("oggenc") && HaveTool("oggdec") && HaveTool("ffprobe"));
    const struct {
        const char* name;
        int rate;
        int channels;
        std::vector<std::string> options;
    } cases[] = {
        {"quality 4 stereo 44100", 44100, 2, {"-q", "4"}},
        {"quality 0 mono 22050", 22050, 1, {"-q", "0"}},
        {"managed 96 kbit/s stereo 48000", 48000, 2, {"--managed", "-b", "96"}},
        {"quality 2 stereo 16000", 16000, 2, {"-q", "2"}},
    };
    TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = Source(dir, c.rate, c.channels);
        const auto out = dir / ("case" + std::to_string(index++) + ".ogg");
        std::vector<std::string> argv = {"oggenc", "-Q"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"-o", out.string(), in.string()});
        ASSERT_EQ(RunTool(argv), 0);
        const std::vector<int16_t> reference = DecodeWithOggdec(dir, out);
        ASSERT_FALSE(reference.empty());

        ExpectReadsAs(dir, out, c.rate, c.channels, 1024, reference);
    }
}

// A seek lands on the sample asked, and reading on from there gives exactly the rest of the
// stream as oggdec decodes it; read at another rate, the place reported is where the reading
// goes on, and what follows is the rest of the stream.
TEST(OggFile, SeekMovesToTheSampleAsked) {
    TempDir dir;
    const auto in = dir / "noise.wav";
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", in.string(), "synth",
                       "10", "pinknoise", "gain", "-6"}), 0);
    const auto out = dir / "seek.ogg";
    ASSERT_EQ(RunTool({"oggenc", "-Q", "-q", "3", "-o", out.string(), in.string()}), 0);
    const std::vector<int16_t> reference = DecodeWithOggdec(dir, out);
    auto file = NewFile();
    ASSERT_EQ(file->OpenFile(com::FromUtf8(out.string()), DEFAULT, READ), com::S_OK);
    const int64_t total = Total(*file.Get());
    ASSERT_EQ(total, int64_t(reference.size()) / 2);
    for (const int64_t target : {total / 3, total / 2, int64_t(1), int64_t(4095), total - 700,
                                 int64_t(0), total}) {
        SCOPED_TRACE(target);
        int32_t now = -1;
        ASSERT_EQ(file->SeekFile(int32_t(target), 0, &now), com::S_OK);
        EXPECT_EQ(now, target);
        const std::vector<int16_t> rest = ReadAllThrough(*file.Get(), 4096);
        const std::vector<int16_t> expected(reference.begin() + target * 2, reference.end());
        EXPECT_TRUE(rest == expected) << Difference(expected, rest);
    }
    ASSERT_EQ(file->SetFormatArray(22050, 1), com::S_OK);
    const int64_t converted = Total(*file.Get());
    for (const int64_t target : {converted / 3, int64_t(777), converted - 100}) {
        SCOPED_TRACE(target);
        int32_t now = -1;
        ASSERT_EQ(file->SeekFile(int32_t(target), 0, &now), com::S_OK);
        EXPECT_LE(std::abs(now - target), 1);
        EXPECT_EQ(int64_t(ReadAllThrough(*file.Get(), 1000).size()), converted - now);
    }
}

// What is not an Ogg Vorbis stream is refused: other bytes, an Ogg stream of another codec,
// and headers cut short.
TEST(OggFile, FilesWithoutVorbisHeadersAreRefused) {
    TempDir dir;
    const auto in = Source(dir, 44100, 2, 1);
    const auto vorbis = dir / "v.ogg";
    ASSERT_EQ(RunTool({"oggenc", "-Q", "-o", vorbis.string(), in.string()}), 0);
    const auto opus = dir / "o.ogg";
    ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", in.string(), "-c:a",
                       "flac", "-f", "ogg", opus.string()}), 0);
    const std::vector<uint8_t> bytes = ReadFile(vorbis);
    const auto cut = dir / "cut.ogg";
    WriteFile(cut, bytes.data(), 200);
    const auto text = dir / "text.ogg";
    const std::string words(5000, 'x');
    WriteFile(text, words.data(), words.size());
    for (const auto& path : {opus, cut, text}) {
        SCOPED_TRACE(path.string());
        auto file = NewFile();
        EXPECT_NE(file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), com::S_OK);
    }
}

namespace {

// ogginfo's report of a file, one line of text.
std::string OggInfo(const TempDir& dir, const std::filesystem::path& file) {
    const auto out = dir / "ogginfo.txt";
    RunTool({"ogginfo", file.string()}, {}, out.string());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `seconds` of a sweep at the array rate and channels, in uneven blocks.
void WriteSweep(CAudioFile2& file, int arrayRate, int arrayChannels, double seconds) {
    const std::vector<int16_t> sweep = TestSignal(int(seconds * arrayRate), arrayChannels);
    size_t at = 0;
    for (size_t block = 1000; at < sweep.size(); block = block * 7 % 9973 + 1) {
        SafeArray part;
        const size_t n = std::min(block * arrayChannels, sweep.size() - at);
        part.values.assign(sweep.begin() + at, sweep.begin() + at + n);
        ASSERT_EQ(file.WriteFile(part), com::S_OK);
        at += n;
    }
}

}  // namespace

// Files written in Ogg Vorbis from arrays of their own format and of another: ogginfo and
// ffprobe read the rate, channels and nominal bit rate asked, and the stream holds every sample
// written, the last ones converted like the others.
TEST(OggFile, WrittenFilesCarryTheFormatAskedAndEverySample) {
    ASSERT_TRUE(HaveTool("ogginfo") && HaveTool("oggdec") && HaveTool("ffprobe"));
    const struct {
        const char* name;
        int rate, channels, nominal, quality;
        int arrayRate, arrayChannels;
    } cases[] = {
        {"128 kbit/s stereo", 44100, 2, 128, -1, 44100, 2},
        {"64 kbit/s mono from stereo 48000", 22050, 1, 64, -1, 48000, 2},
        {"quality 5 stereo from mono", 48000, 2, 0, 500, 48000, 1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "written.ogg";
        auto file = NewFile();
        ASSERT_EQ(file->SetFormatOggVorbis(c.rate, c.channels, c.nominal, 0, 0, int16_t(c.quality)),
                  com::S_OK);
        ASSERT_EQ(file->CreateFile(com::FromUtf8(path.string()), DEFAULT), com::S_OK);
        ASSERT_EQ(file->SetFormatArray(c.arrayRate, c.arrayChannels), com::S_OK);
        const double seconds = 2.5;
        WriteSweep(*file.Get(), c.arrayRate, c.arrayChannels, seconds);
        ASSERT_EQ(file->CloseFile(), com::S_OK);

        const std::string info = OggInfo(dir, path);
        EXPECT_NE(info.find("Rate: " + std::to_string(c.rate)), std::string::npos) << info;
        EXPECT_NE(info.find("Channels: " + std::to_string(c.channels)), std::string::npos) << info;
        if (c.nominal > 0) {
            EXPECT_NE(info.find("Nominal bitrate: " + std::to_string(c.nominal)), std::string::npos)
                << info;
        }
        EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
        EXPECT_NEAR(double(ProbedFrames(dir, path)), seconds * c.rate, 0.002 * c.rate);
        const std::vector<int16_t> decoded = DecodeWithOggdec(dir, path);
        EXPECT_NEAR(double(decoded.size()) / c.channels, seconds * c.rate, 0.002 * c.rate);
    }
}

namespace {

// ffprobe's rate, channels and bit rate of the stream.
std::string ProbedStream(const TempDir& dir, const std::filesystem::path& file) {
    const auto out = dir / "stream.txt";
    RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=sample_rate,channels,bit_rate", "-of", "csv=p=0", file.string()},
            {}, out.string());
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

// MP3 files written through the component: ffprobe and mpg123 read the rate, channels and
// bit rate asked, and the stream holds every sample written (the last ones too).
TEST(MpegFile, WrittenMp3FilesCarryTheFormatAskedAndEverySample) {
    ASSERT_TRUE(HaveTool("ffprobe") && HaveTool("mpg123"));
    const struct {
        const char* name;
        int rate, channels, kbps;
        int arrayRate, arrayChannels;
        const char* probed;
    } cases[] = {
        {"128 kbit/s stereo 44100", 44100, 2, 128, 44100, 2, "44100,2,128000"},
        {"64 kbit/s mono 22050 from stereo 48000", 22050, 1, 64, 48000, 2, "22050,1,64000"},
        {"192 kbit/s stereo 48000 from mono", 48000, 2, 192, 48000, 1, "48000,2,192000"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "written.mp3";
        auto file = NewFile();
        ASSERT_EQ(file->SetFormatMP3(c.rate, c.kbps, c.channels), com::S_OK);
        ASSERT_EQ(file->CreateFile(com::FromUtf8(path.string()), DEFAULT), com::S_OK);
        ASSERT_EQ(file->SetFormatArray(c.arrayRate, c.arrayChannels), com::S_OK);
        const double seconds = 2.5;
        WriteSweep(*file.Get(), c.arrayRate, c.arrayChannels, seconds);
        ASSERT_EQ(file->CloseFile(), com::S_OK);

        EXPECT_EQ(ProbedStream(dir, path), c.probed);
        const std::vector<int16_t> decoded = DecodeWithMpg123(dir, path);
        // Without the stream's tag (at the lower rates) the decoder keeps the encoder's delay
        // and padding: at most two frames more.
        EXPECT_GE(double(decoded.size()) / c.channels, seconds * c.rate - 2);
        EXPECT_LE(double(decoded.size()) / c.channels, seconds * c.rate + 2 * 1152 + 1105);
        // Read back through the component as well.
        auto back = NewFile();
        ASSERT_EQ(back->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), com::S_OK);
        EXPECT_EQ(ReadAllThrough(*back.Get(), 8192).size(), decoded.size());
    }
}

// Musepack files as mpcenc makes them: the length and the samples as mpcdec decodes them (the
// length is checked against the decoder's, since ffprobe reckons the length of these streams
// only roughly), and a seek.
TEST(MusepackFile, ReferenceEncoderFilesReadAsTheReferenceDecoderDecodes) {
    ASSERT_TRUE(HaveTool("mpcenc") && HaveTool("mpcdec"));
    const struct {
        const char* name;
        int rate, channels;
        const char* quality;
    } cases[] = {
        {"standard stereo 44100", 44100, 2, "5"},
        {"braindead stereo 48000", 48000, 2, "8"},
        {"telephone mono 32000", 32000, 1, "2"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = Source(dir, c.rate, c.channels);
        const auto out = dir / "case.mpc";
        std::filesystem::remove(out);
        ASSERT_EQ(RunTool({"mpcenc", "--silent", "--quality", c.quality, in.string(), out.string()}), 0);
        const auto wav = dir / "mpcdec.wav";
        std::filesystem::remove(wav);
        ASSERT_EQ(RunTool({"mpcdec", out.string(), wav.string()}), 0);
        WaveFormat format;
        std::vector<uint8_t> data;
        ASSERT_TRUE(ReadWave(wav, format, data));
        std::vector<int16_t> reference(data.size() / 2);
        std::memcpy(reference.data(), data.data(), reference.size() * 2);

        auto file = NewFile();
        ASSERT_EQ(file->OpenFile(com::FromUtf8(out.string()), DEFAULT, READ), com::S_OK);
        int32_t rate = 0, channels = 0;
        file->Frequency(&rate);
        file->nChannels(&channels);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
        EXPECT_LE(std::abs(Total(*file.Get()) - int64_t(reference.size()) / c.channels), 1152);
        const std::vector<int16_t> decoded = ReadAllThrough(*file.Get(), 10000);
        EXPECT_EQ(decoded.size(), reference.size());
        const size_t common = std::min(decoded.size(), reference.size());
        EXPECT_GE(SnrDb(Truncated(reference, common), Truncated(decoded, common)), 90.0);

        const int64_t total = Total(*file.Get());
        int32_t now = -1;
        ASSERT_EQ(file->SeekFile(int32_t(total / 2), 0, &now), com::S_OK);
        EXPECT_EQ(now, total / 2);
        const double rest = double(ReadAllThrough(*file.Get(), 4096).size()) / c.channels;
        EXPECT_NEAR(rest, double(total - total / 2), 1152.0);
    }
}
