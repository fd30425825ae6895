// Test signals, measures and reference-tool plumbing shared by the codec tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audiofile/codecs/CodecCommon.h"

namespace codec_test {

// A sine sweep from 100 Hz to 3400 Hz at half of full scale with a little noise, the second
// channel sweeping the other way; interleaved, 8 kHz.
std::vector<int16_t> TestSignal(int frames, int channels = 1, uint32_t seed = 1);
// Uniformly random bytes from a fixed seed.
std::vector<uint8_t> RandomBytes(int count, uint32_t seed = 7);

// Empty when equal; otherwise the sizes and the first differing sample, for test messages.
std::string Difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test);
// A first-order DC blocker with its corner near 13 Hz at 8 kHz.
std::vector<int16_t> DcBlocked(std::vector<int16_t> v);

// A folder of its own for one test, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs a program found on PATH without a shell, optionally with stdin/stdout redirected from
// or to files; returns its exit status, or -1 when it could not be started.
int RunTool(const std::vector<std::string>& argv, const std::string& stdinPath = {},
            const std::string& stdoutPath = {});
// True when the program is on PATH: tests fail, never skip, without their reference tool.
bool HaveTool(const std::string& name);

struct WaveFormat {
    int tag = 1;
    int channels = 1;
    int rate = 8000;
    int blockAlign = 2;
    int bitsPerSample = 16;
    std::vector<uint8_t> extra;  // codec extension after the 18-byte record
};

// The options that describe raw 8 kHz data to SoX.
std::vector<std::string> SoxRaw(const std::string& encoding, int bits, int channels = 1);
// Converts with SoX, never dithering; exit status as RunTool's.
int Sox(const std::vector<std::string>& inputOptions, const std::filesystem::path& input,
        const std::vector<std::string>& outputOptions, const std::filesystem::path& output);
// SoX's own coding of 8 kHz samples into dir/sox.wav with the given encoding, read back.
bool SoxWave(const TempDir& dir, const std::vector<int16_t>& samples, int channels,
             const std::string& encoding, WaveFormat& format, std::vector<uint8_t>& data);
// A file's audio as 16-bit samples, decoded by SoX or FFmpeg; empty when the tool failed.
std::vector<int16_t> DecodeWithSox(const std::filesystem::path& file);
std::vector<int16_t> DecodeWithFfmpeg(const std::filesystem::path& file);
std::vector<int16_t> DecodeWithMpg123(const std::filesystem::path& file);
// FFmpeg's prober on the first stream: "codec_name=…|sample_rate=…|channels=…|bit_rate=…".
std::string ProbeStream(const std::filesystem::path& file);
// The first `size` samples (tools decode a file's padding too).
std::vector<int16_t> Truncated(std::vector<int16_t> samples, size_t size);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const void* data, size_t bytes);
std::vector<int16_t> ReadSamples(const std::filesystem::path& path);
void WriteSamples(const std::filesystem::path& path, const std::vector<int16_t>& samples);

void WriteWave(const std::filesystem::path& path, const WaveFormat& format,
               const std::vector<uint8_t>& data);
// An AIFF-C file of MACE packets ("MAC3" or "MAC6") at 8000 Hz, as Macintosh programs write
// it; no other tool here writes MACE.
void WriteMaceAifc(const std::filesystem::path& path, const char* id, int channels,
                   const std::vector<uint8_t>& data);
// The "fmt " record and "data" bytes of a WAVE file; false when either chunk is missing.
bool ReadWave(const std::filesystem::path& path, WaveFormat& format, std::vector<uint8_t>& data);

// A coder whose format values were refused takes no data in either direction.
template <typename Codec>
void ExpectRefusesData(Codec& codec, const std::string& what) {
    std::vector<uint8_t> bytes(4096);
    std::vector<int16_t> samples(8192);
    int produced = -1;
    EXPECT_EQ(codec.Decode(bytes.data(), samples.data(), 4096, produced), kCodecError) << what;
    EXPECT_EQ(codec.Encode(samples.data(), bytes.data(), 4096, produced), kCodecError) << what;
    EXPECT_EQ(produced, 0) << what;
}

}  // namespace codec_test
