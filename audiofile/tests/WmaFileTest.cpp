// WMA files through the library's own component on FFmpeg's libraries: written files as
// FFmpeg's prober sees them, FFmpeg's files as its own decoder decodes them, seeks and profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "audiofile/AudioFile2Errors.h"
#include "audiofile/CAudioFile2.h"
#include "audiofile/CWmaFile.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/tests/ComponentReading.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;

namespace {

com::ComPtr<CAudioFile2> WmaEnabled() {
    auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    file->SetWmaFormatEnabled(com::VariantTrue);
    return file;
}

std::filesystem::path Material(const TempDir& dir, int rate, int channels, double seconds) {
    const auto path = dir / ("m" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav");
    RunTool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16",
             path.string(), "synth", std::to_string(seconds), "sine", "200-4000", "sine",
             "3000-300", "pinknoise", "remix", "-", "gain", "-8"});
    return path;
}

// A field of ProbeStream's answer.
std::string Field(const std::string& probe, const std::string& name) {
    const size_t at = probe.find(name + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 1;
    const size_t end = probe.find_first_of("|\n", from);
    return probe.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

double ProbedSeconds(const TempDir& dir, const std::filesystem::path& file) {
    const auto out = dir / "duration.txt";
    RunTool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
             file.string()}, {}, out.string());
    std::ifstream in(out);
    double seconds = 0;
    in >> seconds;
    return seconds;
}

}  // namespace

// Written through the component with a profile and arrays in another format, a file is
// Windows Media Audio 2 with the profile's rate, channels and bit rate, and the arrays' length.
TEST(WmaFile, WrittenFilesCarryTheProfileAskedAndTheLengthWritten) {
    TempDir dir;
    const auto source = Material(dir, 44100, 2, 4.0);
    const std::vector<int16_t> input = ReadSamples(source);
    struct Case {
        int32_t profile;
        int rate, channels, kbps;
    };
    for (const Case& c : {Case{39, 44100, 2, 128}, Case{2, 22050, 1, 32}, Case{43, 48000, 2, 192}}) {
        SCOPED_TRACE(c.profile);
        const auto path = dir / ("written" + std::to_string(c.profile) + ".wma");
        auto file = WmaEnabled();
        VariantBool enabled = 0;
        file->WmaFormatEnabled(&enabled);
        ASSERT_EQ(enabled, 1);
        ASSERT_EQ(file->SetFormatWMA(c.profile), com::S_OK);
        int32_t bitrate = 0;
        file->Bitrate(&bitrate);
        EXPECT_EQ(bitrate, c.kbps * 1000);
        ASSERT_EQ(file->CreateFile(com::FromUtf8(path.string()), DEFAULT), com::S_OK);
        int32_t tag = 0;
        file->FormatTag(&tag);
        EXPECT_EQ(tag, CWmaFile::kWmaV2Tag);
        ASSERT_EQ(file->SetFormatArray(44100, 2), com::S_OK);
        // The WAVE header's 44 bytes are 22 samples of the array.
        for (size_t at = 22; at < input.size(); at += 9000) {
            SafeArray part;
            part.values.assign(input.begin() + long(at),
                               input.begin() + long(std::min(input.size(), at + 9000)));
            ASSERT_EQ(file->WriteFile(part), com::S_OK);
        }
        ASSERT_EQ(file->CloseFile(), com::S_OK);
        const std::string probe = ProbeStream(path);
        EXPECT_EQ(Field(probe, "codec_name"), "wmav2") << probe;
        EXPECT_EQ(Field(probe, "sample_rate"), std::to_string(c.rate)) << probe;
        EXPECT_EQ(Field(probe, "channels"), std::to_string(c.channels)) << probe;
        EXPECT_EQ(Field(probe, "bit_rate"), std::to_string(c.kbps * 1000)) << probe;
        EXPECT_NEAR(ProbedSeconds(dir, path), 4.0, 0.1);
        // And FFmpeg decodes it to the audio written.
        const std::vector<int16_t> decoded = DecodeWithFfmpeg(path);
        EXPECT_NEAR(double(decoded.size()) / c.channels / c.rate, 4.0, 0.1);
    }
}

// Files FFmpeg made (both WMA versions, stereo and mono) read as FFmpeg decodes them: the
// rate, channels, a length that is what reading delivers, and the samples; a seek lands on
// the sample asked and goes on as FFmpeg's decode does.
TEST(WmaFile, FfmpegFilesReadAsFfmpegDecodesThem) {
    TempDir dir;
    struct Case {
        const char* codec;
        int rate, channels;
        const char* bitrate;
    };
    for (const Case& c : {Case{"wmav2", 44100, 2, "128k"}, Case{"wmav1", 22050, 1, "48k"},
                          Case{"wmav2", 48000, 1, "64k"}}) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.rate));
        const auto source = Material(dir, c.rate, c.channels, 3.3);
        const auto path = dir / (std::string(c.codec) + std::to_string(c.rate) + ".wma");
        ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source.string(),
                           "-c:a", c.codec, "-b:a", c.bitrate, path.string()}), 0);
        const std::vector<int16_t> reference = DecodeWithFfmpeg(path);
        ASSERT_FALSE(reference.empty());
        auto file = WmaEnabled();
        ASSERT_EQ(file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), com::S_OK);
        const Opened o = Properties(*file.Get());
        EXPECT_EQ(o.rate, c.rate);
        EXPECT_EQ(o.channels, c.channels);
        EXPECT_GT(o.bitrate, 0);
        EXPECT_NE(o.text.find("Windows Media Audio"), std::string::npos) << o.text;
        const std::vector<int16_t> all = ReadAllThrough(*file.Get(), 3000);
        EXPECT_EQ(int64_t(all.size()) / c.channels, o.frames);
        EXPECT_NEAR(double(o.frames), double(reference.size()) / c.channels, 2048.0);
        const size_t common = std::min(all.size(), reference.size());
        EXPECT_GE(SnrDb(Truncated(reference, common), Truncated(all, common)), 90.0);
        for (const int64_t target : {int64_t(o.frames / 2), int64_t(1000), int64_t(0)}) {
            SCOPED_TRACE(target);
            int32_t now = -1;
            ASSERT_EQ(file->SeekFile(int32_t(target), 0, &now), com::S_OK);
            EXPECT_EQ(now, target);
            SafeArray out;
            ASSERT_EQ(file->ReadFile(4000, &out), com::S_OK);
            const size_t n = std::min(out.values.size(), reference.size() - size_t(target) * c.channels);
            ASSERT_GT(n, 0u);
            const std::vector<int16_t> expected(reference.begin() + target * c.channels,
                                                reference.begin() + target * c.channels + long(n));
            EXPECT_GE(SnrDb(expected, Truncated(out.values, n)), 90.0);
        }
        // Read at another rate, every frame still arrives.
        int32_t start = -1;
        ASSERT_EQ(file->SeekFile(0, 0, &start), com::S_OK);
        ASSERT_EQ(file->SetFormatArray(8000, 1), com::S_OK);
        int32_t told = 0;
        file->nSamples(&told);
        EXPECT_NEAR(double(ReadAllThrough(*file.Get(), 4410).size()), double(told), 1.0);
        file->CloseFile();
    }
}

// Profiles: the built-in ones by number (39 by default), those of a profile file with their
// descriptions, and a format tag only while the profile asked for is there.
TEST(WmaFile, ProfilesComeFromTheTableOrFromAProfileFile) {
    TempDir dir;
    const auto prx = dir / "HlvWMAProfiles.prx";
    {
        std::ofstream out(prx);
        out << "# number rate channels kbps description\n"
               "50 22050 1 40 Talk, 40 kbps mono\n"
               "51 44100 9 128 not a profile: nine channels\n"
               "39 48000 2 160 House sound\n";
    }
    auto wma = com::ComPtr<CWmaFile>::Adopt(new CWmaFile());
    int32_t tag = -1;
    wma->FormatTag(&tag);
    EXPECT_EQ(tag, CWmaFile::kWmaV2Tag);
    int32_t rate = 0;
    wma->SampleRate(&rate);
    EXPECT_EQ(rate, 44100);
    wma->SetProfileText(com::FromUtf8((dir / "missing.prx").string()));
    wma->FormatTag(&tag);
    EXPECT_EQ(tag, 0);
    wma->SetProfileText(com::FromUtf8(prx.string()));
    wma->FormatTag(&tag);
    EXPECT_EQ(tag, CWmaFile::kWmaV2Tag);
    std::u16string text;
    wma->ProfileDescription(&text);
    EXPECT_EQ(com::ToUtf8(text), "House sound");
    wma->SetProfileNumber(50);
    wma->ProfileDescription(&text);
    EXPECT_EQ(com::ToUtf8(text), "Talk, 40 kbps mono");
    int32_t bitrate = 0;
    wma->Bitrate(&bitrate);
    EXPECT_EQ(bitrate, 40000);
    wma->SetProfileNumber(51);
    wma->FormatTag(&tag);
    EXPECT_EQ(tag, 0);
    // Profile lines given as the text itself.
    wma->SetProfileText(u"7 32000 1 48 Inline");
    wma->SetProfileNumber(7);
    wma->SampleRate(&rate);
    EXPECT_EQ(rate, 32000);
    wma->SetProfileText(u"");
    wma->SetProfileNumber(77);
    wma->FormatTag(&tag);
    EXPECT_EQ(tag, 0);
    // A profile that is not there writes nothing.
    const auto path = dir / "none.wma";
    wma->CreateFile(com::FromUtf8(path.string()));
    int32_t error = 0;
    wma->ErrorCode(&error);
    EXPECT_EQ(error, FORMATNOTSUPPORT);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// What is not a WMA file is refused, whatever its name says.
TEST(WmaFile, OtherFilesAreRefused) {
    TempDir dir;
    const auto source = Material(dir, 22050, 1, 1.0);
    const auto renamed = dir / "wave.wma";
    std::filesystem::copy_file(source, renamed);
    const auto mp3 = dir / "mp3.wma";
    ASSERT_EQ(RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source.string(),
                       "-c:a", "aac", "-f", "asf", mp3.string()}), 0);
    for (const auto& path : {renamed, mp3, dir / "absent.wma"}) {
        SCOPED_TRACE(path.string());
        auto file = WmaEnabled();
        EXPECT_LT(file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), 0);
        int16_t status = -1;
        file->Status(&status);
        EXPECT_EQ(status, 0);
    }
}

namespace {

// FFmpeg's WMA at `rate` and `channels`, 3.3 s of the music-like material.
std::filesystem::path FfmpegWma(const TempDir& dir, int rate, int channels) {
    const auto source = Material(dir, rate, channels, 3.3);
    const auto path = dir / ("ffmpeg" + std::to_string(rate) + "_" + std::to_string(channels) + ".wma");
    RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source.string(), "-c:a",
             "wmav2", "-b:a", channels == 1 ? "64k" : "128k", path.string()});
    return path;
}

// The frames of interleaved samples.
int64_t FramesOf(const std::vector<int16_t>& samples, int channels) {
    return int64_t(samples.size()) / channels;
}

// Where `test` holds `reference`'s frames: the shift (frames of `test` before the reference's
// first) that matches channel 0 best over 6,000 frames of the material.
int64_t ShiftOf(const std::vector<int16_t>& reference, int referenceChannels,
                const std::vector<int16_t>& test, int testChannels) {
    constexpr int64_t kRange = 3000, kFrom = 3000, kLength = 6000;
    int64_t best = 0;
    double least = -1;
    for (int64_t shift = -kRange; shift <= kRange; ++shift) {
        double sum = 0;
        for (int64_t i = kFrom; i < kFrom + kLength; ++i) {
            const int64_t j = i + shift;
            const double t = j >= 0 && j < FramesOf(test, testChannels) ? test[size_t(j * testChannels)] : 0;
            const double r = i < FramesOf(reference, referenceChannels) ? reference[size_t(i * referenceChannels)] : 0;
            sum += (t - r) * (t - r);
        }
        if (least < 0 || sum < least) {
            least = sum;
            best = shift;
        }
    }
    return best;
}

double RmsDb(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (const int16_t s : samples) sum += double(s) * s;
    return 10 * std::log10(std::max(sum / double(std::max<size_t>(samples.size(), 1)), 1e-9));
}

size_t Clipped(const std::vector<int16_t>& samples) {
    return size_t(std::count_if(samples.begin(), samples.end(),
                                [](int16_t s) { return s >= 32767 || s <= -32768; }));
}

}  // namespace

// However the file's rate and channels compare with the arrays', a block read is short only at
// the end: every block before it is whole, and all of them come to the length told, which is
// FFmpeg's decode at the arrays' rate.
TEST(WmaFile, ReadBlocksAreShortOnlyAtTheEnd) {
    TempDir dir;
    struct File {
        int rate, channels;
    };
    constexpr int32_t kBlock = 16384;
    for (const File f : {File{22050, 1}, File{44100, 2}, File{48000, 2}, File{48000, 1}}) {
        const auto path = FfmpegWma(dir, f.rate, f.channels);
        const int64_t decoded = FramesOf(DecodeWithFfmpeg(path), f.channels);
        ASSERT_GT(decoded, f.rate * 3);
        for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000}) {
            for (const int channels : {1, 2}) {
                SCOPED_TRACE(std::to_string(f.rate) + "x" + std::to_string(f.channels) + " read at " +
                             std::to_string(rate) + "x" + std::to_string(channels));
                auto file = WmaEnabled();
                ASSERT_EQ(file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), com::S_OK);
                ASSERT_EQ(file->SetFormatArray(rate, channels), com::S_OK);
                int32_t told = 0;
                file->nSamples(&told);
                int64_t frames = 0, shortBlocks = 0;
                for (;;) {
                    SafeArray block;
                    ASSERT_EQ(file->ReadFile(kBlock, &block), com::S_OK);
                    if (block.values.empty()) break;
                    ASSERT_EQ(block.values.size() % size_t(channels), 0u);
                    EXPECT_EQ(shortBlocks, 0) << "a block after a short one, at frame " << frames;
                    if (block.values.size() < size_t(kBlock) * size_t(channels)) ++shortBlocks;
                    frames += FramesOf(block.values, channels);
                }
                file->CloseFile();
                EXPECT_EQ(frames, told);
                EXPECT_EQ(frames, (decoded * rate + f.rate / 2) / f.rate);
            }
        }
    }
}

// The writer maps channels as every other writer of the library does (stereo into mono as the
// pair's mean, mono into stereo as the sample twice) and puts the first sample written first:
// FFmpeg and the library read its files at the WAVE writer's level, in step with it; files of
// a frame and of 1,001 frames hold them.
TEST(WmaFile, WrittenFilesHaveTheOtherWritersLevelsAndStartAtTheFirstSample) {
    TempDir dir;
    struct Case {
        const char* name;
        int arrayRate, arrayChannels;  // what is written
        int rate, channels, kbps;      // the file
        int64_t frames;
    };
    const Case cases[] = {
        {"stereo into mono", 44100, 2, 44100, 1, 128, 44100 * 3},
        {"mono into stereo", 44100, 1, 44100, 2, 128, 44100 * 3},
        {"stereo into stereo at half the rate", 44100, 2, 22050, 2, 64, 44100 * 3},
        {"mono at 48 kHz", 48000, 1, 48000, 1, 96, 48000 * 3},
        {"1,001 frames", 44100, 2, 44100, 2, 128, 1001},
        {"one frame", 44100, 2, 44100, 2, 128, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sweep at -1 dBFS, the same in both channels.
        const auto wave = dir / "material.wav";
        std::filesystem::remove(wave);
        ASSERT_EQ(RunTool({"sox", "-n", "-r", std::to_string(c.arrayRate), "-c",
                           std::to_string(c.arrayChannels), "-b", "16", wave.string(), "synth",
                           std::to_string(std::max(double(c.frames) / c.arrayRate, 0.1)), "sine",
                           "200-4000", "gain", "-1"}),
                  0);
        std::vector<int16_t> input = ReadSamples(wave);
        input.erase(input.begin(), input.begin() + 22);  // the WAVE header's 44 bytes
        input.resize(size_t(c.frames) * size_t(c.arrayChannels));
        const auto Write = [&](auto&& writer) {
            for (size_t at = 0; at < input.size(); at += 9000) {
                SafeArray part;
                part.values.assign(input.begin() + long(at), input.begin() + long(std::min(input.size(), at + 9000)));
                writer(part);
            }
        };
        // The WAVE writer's file of the same arrays.
        const auto reference = dir / "reference.wav";
        {
            auto file = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
            ASSERT_EQ(file->SetFormatPCM(c.rate, c.channels, 16), com::S_OK);
            ASSERT_EQ(file->CreateFile(com::FromUtf8(reference.string()), DEFAULT), com::S_OK);
            ASSERT_EQ(file->SetFormatArray(c.arrayRate, c.arrayChannels), com::S_OK);
            Write([&](SafeArray& part) { ASSERT_EQ(file->WriteFile(part), com::S_OK); });
            ASSERT_EQ(file->CloseFile(), com::S_OK);
        }
        const auto path = dir / "written.wma";
        {
            com::ComPtr<IWmaFile> wma = CreateWmaWriter(com::FromUtf8(path.string()), c.rate, c.channels,
                                                        c.kbps, "", c.arrayRate, c.arrayChannels);
            ASSERT_TRUE(wma);
            Write([&](SafeArray& part) { ASSERT_EQ(wma->WriteSamples(part), com::S_OK); });
            ASSERT_EQ(wma->CloseFile(), com::S_OK);
        }
        const std::vector<int16_t> expected = DecodeWithFfmpeg(reference);
        const int64_t length = FramesOf(expected, c.channels);
        ASSERT_NEAR(double(length), double(c.frames) * c.rate / c.arrayRate, 1.0);
        std::vector<int16_t> read;
        {
            auto file = WmaEnabled();
            ASSERT_EQ(file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ), com::S_OK);
            read = ReadAllThrough(*file.Get(), 4096);
            file->CloseFile();
        }
        for (const auto& [reader, decoded] : {std::pair{"FFmpeg", DecodeWithFfmpeg(path)}, std::pair{"the library", read}}) {
            SCOPED_TRACE(reader);
            // Every frame written is there, and little after it.
            ASSERT_GE(FramesOf(decoded, c.channels), length);
            EXPECT_LE(FramesOf(decoded, c.channels), length + 2 * 2048);
            const std::vector<int16_t> head = Truncated(decoded, expected.size());
            if (length > 6000) {
                EXPECT_EQ(ShiftOf(expected, c.channels, decoded, c.channels), 0);
                EXPECT_NEAR(RmsDb(head), RmsDb(expected), 0.5);
                EXPECT_EQ(Clipped(decoded), 0u);
                EXPECT_GE(SnrDb(expected, head), 15.0);
            } else if (length > 1) {
                EXPECT_GE(SnrDb(expected, head), 15.0);
            }
        }
    }
}

// What is not readable is an access error; what is read and is no WMA file, whatever its name
// says, a format error. Neither, nor a damaged WMA file, makes FFmpeg write to the standard
// error of the program.
TEST(WmaFile, NoFileIsAnAccessErrorAndOtherKindsAFormatError) {
    TempDir dir;
    const auto source = Material(dir, 22050, 1, 1.0);
    const auto Made = [&](const std::string& name, std::vector<std::string> encoder) {
        const auto path = dir / name;
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source.string()};
        argv.insert(argv.end(), encoder.begin(), encoder.end());
        argv.push_back(path.string());
        EXPECT_EQ(RunTool(argv), 0) << name;
        return path;
    };
    const auto wave = dir / "wave.wma";
    std::filesystem::copy_file(source, wave);
    const auto random = dir / "random.wma";
    const std::vector<uint8_t> noise = RandomBytes(20000);
    WriteFile(random, noise.data(), noise.size());
    std::filesystem::create_directory(dir / "folder.wma");
    const auto empty = dir / "empty.wma";
    WriteFile(empty, nullptr, 0);
    // A WMA file with its middle overwritten.
    const auto damaged = Made("damaged.wma", {"-c:a", "wmav2", "-b:a", "64k", "-f", "asf"});
    {
        std::vector<uint8_t> bytes = ReadFile(damaged);
        ASSERT_GT(bytes.size(), 6000u);
        for (size_t i = 5000; i < bytes.size() - 500; i += 7) bytes[i] = noise[i % noise.size()];
        WriteFile(damaged, bytes.data(), bytes.size());
    }
    struct Case {
        std::filesystem::path path;
        int32_t error;  // 0: opens
    };
    const Case cases[] = {
        {dir / "absent.wma", FILEACCESS},
        {dir / "folder.wma", FILEACCESS},
        {Made("mp3.wma", {"-c:a", "libmp3lame", "-f", "mp3"}), FORMATFILE},
        {Made("ogg.wma", {"-c:a", "libvorbis", "-f", "ogg"}), FORMATFILE},
        {Made("aac.wma", {"-c:a", "aac", "-f", "asf"}), FORMATFILE},
        {wave, FORMATFILE},
        {random, FORMATFILE},
        {empty, FORMATFILE},
        {damaged, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        testing::internal::CaptureStderr();
        auto file = WmaEnabled();
        const HRESULT opened = file->OpenFile(com::FromUtf8(c.path.string()), DEFAULT, READ);
        if (c.error == 0) {
            EXPECT_EQ(opened, com::S_OK);
            ReadAllThrough(*file.Get(), 4096);
            file->CloseFile();
        } else {
            EXPECT_EQ(opened, ErrorEntryFor(c.error).status);
            int32_t number = 0;
            file->LastErrorNum(&number);
            EXPECT_EQ(number, c.error);
            int16_t status = -1;
            file->Status(&status);
            EXPECT_EQ(status, 0);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}
