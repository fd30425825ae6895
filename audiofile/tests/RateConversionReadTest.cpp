// Files of every kind read and written at a rate and channel count other than their own: every
// frame arrives, the length told beforehand is the length delivered, and the block size the
// caller reads or writes in changes neither the frames nor the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "audiofile/AudioFile2Errors.h"
#include "audiofile/CAudioFile2.h"
#include "audiofile/codecs/tests/CodecTestSupport.h"
#include "audiofile/tests/ComponentReading.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;
using namespace codec_test;

namespace {

com::ComPtr<CAudioFile2> NewFile() { return com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2()); }

// Music-like material: two sweeps, a chord and some noise, at the rate and channels asked.
std::filesystem::path Material(const TempDir& dir, int rate, int channels, double seconds) {
    const auto path = dir / ("m" + std::to_string(rate) + "_" + std::to_string(channels) + "_" +
                             std::to_string(int(seconds * 1000)) + ".wav");
    if (!std::filesystem::exists(path))
        RunTool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b",
                 "16", path.string(), "synth", std::to_string(seconds), "sine", "200-4000",
                 "sine", "3000-300", "pinknoise", "remix", "-", "gain", "-8"});
    return path;
}

struct Kind {
    const char* name;
    int rate, channels;
    double seconds;
    const char* extension;
    // "IN" and "OUT" stand for the paths.
    std::vector<std::string> encode;
};

constexpr const char* kSounds = "/usr/share/sounds/freedesktop/stereo/";

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"ogg-q3-44k-stereo", 44100, 2, 3.1, ".ogg", {"oggenc", "-Q", "-q", "3", "-o", "OUT", "IN"}},
        {"ogg-22k-mono", 22050, 1, 1.7, ".oga", {"oggenc", "-Q", "-q", "1", "-o", "OUT", "IN"}},
        {"mp3-cbr320-48k", 48000, 2, 9.3, ".mp3", {"lame", "--quiet", "-b", "320", "IN", "OUT"}},
        {"mp3-untagged-48k", 48000, 2, 7.7, ".mp3",
         {"lame", "--quiet", "-t", "-b", "192", "IN", "OUT"}},
        {"mp3-untagged-44k", 44100, 2, 2.3, ".mp3",
         {"lame", "--quiet", "-t", "-b", "128", "IN", "OUT"}},
        {"mp2-ffmpeg-224k", 44100, 2, 8.6, ".mp2",
         {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "IN", "-c:a", "mp2", "-b:a", "224k",
          "OUT"}},
        {"mp2-twolame-48k", 48000, 2, 2.1, ".mp2",
         {"twolame", "--quiet", "-b", "256", "IN", "OUT"}},
        {"musepack", 44100, 2, 2.2, ".mpc", {"mpcenc", "--silent", "IN", "OUT"}},
        {"aiff", 22050, 1, 1.3, ".aiff", {"sox", "IN", "OUT"}},
        {"au", 44100, 2, 1.3, ".au", {"sox", "IN", "OUT"}},
        {"wave-pcm8", 22050, 1, 1.3, ".wav", {"sox", "IN", "-e", "unsigned", "-b", "8", "OUT"}},
        {"wave-pcm16", 44100, 2, 1.3, ".wav", {"sox", "IN", "OUT"}},
        {"wave-alaw", 8000, 1, 1.3, ".wav", {"sox", "IN", "-e", "a-law", "OUT"}},
        {"wave-ulaw", 16000, 2, 1.3, ".wav", {"sox", "IN", "-e", "u-law", "OUT"}},
        {"wave-ima", 22050, 2, 1.3, ".wav", {"sox", "IN", "-e", "ima-adpcm", "OUT"}},
        {"wave-msadpcm", 22050, 1, 1.3, ".wav", {"sox", "IN", "-e", "ms-adpcm", "OUT"}},
        {"wave-gsm", 8000, 1, 1.3, ".wav", {"sox", "IN", "-e", "gsm-full-rate", "OUT"}},
        // Debian's freedesktop sounds as they are installed (the material is not used).
        {"bell.oga", 44100, 2, 0.1, ".oga", {"cp", kSounds + std::string("bell.oga"), "OUT"}},
        {"phone-outgoing-busy.oga", 8000, 1, 0.1, ".oga",
         {"cp", kSounds + std::string("phone-outgoing-busy.oga"), "OUT"}},
    };
    return kinds;
}

struct ArrayFormat {
    int rate, channels;
};
constexpr ArrayFormat kArrays[] = {{8000, 1}, {48000, 2}, {44100, 1}, {11025, 2}};
constexpr int32_t kBlocks[] = {1, 7, 333, 1000, 4096, 4410, 8192, 100000};

struct Reading {
    int32_t told = 0;  // nSamples before the first read
    std::vector<int16_t> samples;
};

Reading ReadAt(const std::filesystem::path& path, ArrayFormat array, int32_t block) {
    Reading r;
    auto file = NewFile();
    if (file->OpenFile(com::FromUtf8(path.string()), DEFAULT, READ) != com::S_OK) return r;
    file->SetFormatArray(array.rate, array.channels);
    file->nSamples(&r.told);
    r.samples = ReadAllThrough(*file.Get(), block);
    file->CloseFile();
    return r;
}

// The frames a stream of `frames` at `from` comes to at `to`, rounded to the nearest.
int64_t Converted(int64_t frames, int from, int to) {
    return (frames * to + from / 2) / from;
}

}  // namespace

// Every kind at every other rate, in blocks from a single frame to many seconds: the frames
// delivered are the file's own frames converted, nSamples tells them, and the samples are the
// same whatever the block size.
TEST(RateConversion, EveryKindDeliversEveryFrameAtEveryBlockSize) {
    TempDir dir;
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const auto source = Material(dir, kind.rate, kind.channels, kind.seconds);
        const auto path = dir / (std::string(kind.name) + kind.extension);
        ASSERT_EQ(RunTool(Filled(kind.encode, source.string(), path.string())), 0);
        const Reading own = ReadAt(path, {kind.rate, kind.channels}, 100000);
        const int64_t frames = int64_t(own.samples.size()) / kind.channels;
        ASSERT_GT(frames, 1000);
        EXPECT_EQ(own.told, frames);
        for (const ArrayFormat array : kArrays) {
            if (array.rate == kind.rate) continue;
            SCOPED_TRACE(std::to_string(array.rate) + " Hz x" + std::to_string(array.channels));
            const int64_t expected = Converted(frames, kind.rate, array.rate);
            std::vector<int16_t> first;
            for (const int32_t block : kBlocks) {
                // A single frame at a time only where the reads are few.
                if (block == 1 && array.rate > 8000) continue;
                SCOPED_TRACE("block " + std::to_string(block));
                const Reading r = ReadAt(path, array, block);
                const int64_t delivered = int64_t(r.samples.size()) / array.channels;
                EXPECT_EQ(delivered, expected);
                EXPECT_EQ(r.told, delivered);
                if (first.empty()) {
                    first = r.samples;
                } else {
                    EXPECT_TRUE(r.samples == first) << Difference(first, r.samples);
                }
            }
        }
    }
}

// Written from arrays at another rate in blocks of any size, a file holds the same frames: its
// length is the arrays' converted and its samples do not depend on the blocks.
TEST(RateConversion, WrittenFilesDoNotDependOnTheBlockSize) {
    TempDir dir;
    struct Target {
        const char* name;
        const char* extension;
        int rate, channels;
        std::function<void(CAudioFile2&)> format;
    };
    const std::vector<Target> targets = {
        {"wave-pcm", ".wav", 22050, 1, [](CAudioFile2& f) { f.SetFormatPCM(22050, 1, 16); }},
        {"wave-ima", ".wav", 22050, 2, [](CAudioFile2& f) { f.SetFormatADPCM(22050, 2); }},
        {"mp3", ".mp3", 48000, 2, [](CAudioFile2& f) { f.SetFormatMP3(48000, 192, 2); }},
        {"mp2", ".mp2", 48000, 2, [](CAudioFile2& f) { f.SetFormatMP2(48000, 192, 2); }},
        {"ogg", ".ogg", 22050, 1,
         [](CAudioFile2& f) { f.SetFormatOggVorbis(22050, 1, 64, -1, -1, -1); }},
    };
    const auto source = Material(dir, 44100, 2, 2.3);
    const Reading input = ReadAt(source, {44100, 2}, 100000);
    ASSERT_FALSE(input.samples.empty());
    const int64_t inputFrames = int64_t(input.samples.size()) / 2;
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        std::vector<uint8_t> first;
        for (const int32_t block : {7, 1000, 4410, 8192, 100000}) {
            SCOPED_TRACE("block " + std::to_string(block));
            const auto path = dir / (std::string(target.name) + std::to_string(block) +
                                     target.extension);
            {
                auto file = NewFile();
                target.format(*file.Get());
                ASSERT_EQ(file->CreateFile(com::FromUtf8(path.string()), DEFAULT), com::S_OK);
                ASSERT_EQ(file->SetFormatArray(44100, 2), com::S_OK);
                for (int64_t at = 0; at < inputFrames; at += block) {
                    SafeArray part;
                    const int64_t n = std::min<int64_t>(block, inputFrames - at);
                    part.values.assign(input.samples.begin() + at * 2,
                                       input.samples.begin() + (at + n) * 2);
                    ASSERT_EQ(file->WriteFile(part), com::S_OK);
                }
                ASSERT_EQ(file->CloseFile(), com::S_OK);
            }
            const std::vector<uint8_t> bytes = ReadFile(path);
            if (first.empty()) {
                first = bytes;
                // The whole input, converted, is in the file.
                if (std::string(target.name) == "wave-pcm" || std::string(target.name) == "ogg") {
                    const Reading back = ReadAt(path, {target.rate, target.channels}, 100000);
                    EXPECT_EQ(int64_t(back.samples.size()) / target.channels,
                              Converted(inputFrames, 44100, target.rate));
                }
            } else {
                EXPECT_TRUE(bytes == first);
            }
        }
    }
}
