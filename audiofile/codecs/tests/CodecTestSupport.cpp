/*
 * Supplies codec tests with repeatable signals, comparison measures and reference results from
 * sox, ffmpeg and mpg123, run as child processes. Samples reach those tools through raw, WAVE or
 * AIFF-C files and come back as raw 16-bit files written beside the input under a longer name. A
 * tool that fails gives an empty result or false, so a caller has to tell that apart from a real
 * mismatch.
 */
#include "audiofile/codecs/tests/CodecTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

extern char** environ;

namespace codec_test {

namespace {

// A linear congruential generator that relies on unsigned wrap-around. Its low bits repeat after
// short periods, so the callers take the high ones.
uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

// Works by shifts, so the result does not depend on the host's byte order; bytes may be at most 4.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetLe(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

}  // namespace

// The first channel sweeps from 100 to 3400 Hz and a second one sweeps back down, so swapped
// channels show. In 8000 frames both pass 1750 Hz at frame 4000. The peak stays below 16700, clear
// of clipping.
std::vector<int16_t> TestSignal(int frames, int channels, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    const double rate = 8000.0;
    const double duration = frames / rate;
    uint32_t state = seed;
    for (int ch = 0; ch < channels; ++ch) {
        const double f0 = ch == 0 ? 100.0 : 3400.0;
        const double f1 = ch == 0 ? 3400.0 : 100.0;
        for (int i = 0; i < frames; ++i) {
            const double t = i / rate;
            // Phase of a linear sweep: 2 pi (f0 t + (f1 - f0) t^2 / (2 T)).
            const double phase = 2.0 * M_PI * (f0 * t + (f1 - f0) * t * t / (2.0 * duration));
            // The top 16 bits become a value from -1 up to just below 1. The generator runs on
            // across channels, so their noise differs.
            const double noise = (static_cast<int>(NextRandom(state) >> 16) - 32768) / 32768.0;
            const double value = 16384.0 * std::sin(phase) + 300.0 * noise;
            out[static_cast<size_t>(i) * channels + ch] = static_cast<int16_t>(std::lrint(value));
        }
    }
    return out;
}

std::vector<uint8_t> RandomBytes(int count, uint32_t seed) {
    std::vector<uint8_t> out(static_cast<size_t>(count));
    uint32_t state = seed;
    for (uint8_t& b : out) b = static_cast<uint8_t>(NextRandom(state) >> 24);
    return out;
}

// An empty string means equal. When one vector is a prefix of the other, the text gives just the
// sizes.
std::string Difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    if (a == b) return {};
    std::string text = "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            return text + "; first difference at " + std::to_string(i) + ": " +
                   std::to_string(a[i]) + " and " + std::to_string(b[i]);
        }
    }
    return text;
}

// Compares the common length only, so a missing tail does not lower the figure; check sizes
// separately. An error of 10 on a constant 1000 gives 40 dB.
double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
    double signal = 0;
    double noise = 0;
    const size_t n = std::min(reference.size(), test.size());
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(reference[i]) - test[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        noise += d * d;
    }
    // No error, or no samples at all, would divide by zero; 200 stands for a perfect match.
    if (noise == 0) return 200.0;
    return 10.0 * std::log10(signal / noise);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "codecs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string. On failure path_ is
    // not assigned.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Runs argv[0], looked up in PATH, and waits for it to end. No shell is involved, so arguments
// need no quoting. An empty path leaves that stream inherited from the test. Returns the exit
// code, or -1 when the tool could not be started or was ended by a signal. argv must not be empty.
int RunTool(const std::vector<std::string>& argv, const std::string& stdinPath,
            const std::string& stdoutPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdinPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    }
    if (!stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the spawn; the cast only satisfies
    // the C signature.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // After a trailing colon start equals the size, which find and substr both accept. Empty
    // entries are skipped rather than taken as the current directory.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Raw files carry no header, so sox must be told everything; the rate matches TestSignal's.
std::vector<std::string> SoxRaw(const std::string& encoding, int bits, int channels) {
    return {"-t", "raw", "-e", encoding, "-b", std::to_string(bits), "-c", std::to_string(channels),
            "-r", "8000"};
}

// sox applies options to the file name that follows them, so this order matters. -D turns off
// dither, which would add random noise to the results.
int Sox(const std::vector<std::string>& inputOptions, const std::filesystem::path& input,
        const std::vector<std::string>& outputOptions, const std::filesystem::path& output) {
    std::vector<std::string> argv = {"sox", "-D"};
    argv.insert(argv.end(), inputOptions.begin(), inputOptions.end());
    argv.push_back(input.string());
    argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
    argv.push_back(output.string());
    return RunTool(argv);
}

// The file names are fixed, so a second call with the same directory overwrites the first one's
// files. The wave is read only if sox succeeded.
bool SoxWave(const TempDir& dir, const std::vector<int16_t>& samples, int channels,
             const std::string& encoding, WaveFormat& format, std::vector<uint8_t>& data) {
    WriteSamples(dir / "in.raw", samples);
    return Sox(SoxRaw("signed", 16, channels), dir / "in.raw", {"-e", encoding}, dir / "sox.wav") ==
               0 &&
           ReadWave(dir / "sox.wav", format, data);
}

std::vector<int16_t> DecodeWithSox(const std::filesystem::path& file) {
    const std::filesystem::path out = file.string() + ".sox.raw";
    if (Sox({}, file, {"-t", "raw", "-e", "signed", "-b", "16"}, out) != 0) return {};
    return ReadSamples(out);
}

std::vector<int16_t> DecodeWithFfmpeg(const std::filesystem::path& file) {
    const std::filesystem::path out = file.string() + ".ffmpeg.raw";
    // -nostdin keeps ffmpeg from reading the test's input, and -y lets it replace an earlier
    // output without asking.
    if (RunTool({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", file.string(), "-f",
                 "s16le", out.string()}) != 0) {
        return {};
    }
    return ReadSamples(out);
}

std::vector<int16_t> DecodeWithMpg123(const std::filesystem::path& file) {
    const std::filesystem::path out = file.string() + ".mpg123.raw";
    // With -s mpg123 writes its samples to standard output, which is redirected to the file.
    if (RunTool({"mpg123", "-q", "-s", file.string()}, {}, out.string()) != 0) return {};
    return ReadSamples(out);
}

std::string ProbeStream(const std::filesystem::path& file) {
    const std::filesystem::path out = file.string() + ".probe.txt";
    if (RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                 "stream=codec_name,sample_rate,channels,bit_rate", "-of", "compact=p=0:nk=0",
                 file.string()},
                {}, out.string()) != 0)
        return {};
    const std::vector<uint8_t> text = ReadFile(out);
    return {text.begin(), text.end()};
}

std::vector<int16_t> Truncated(std::vector<int16_t> samples, size_t size) {
    if (samples.size() > size) samples.resize(size);
    return samples;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const void* data, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

// Bytes are copied in host order, and an odd last byte is dropped.
std::vector<int16_t> ReadSamples(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

void WriteSamples(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    WriteFile(path, samples.data(), samples.size() * 2);
}

// The fmt chunk is built apart so that its size is known before it is written. Pad bytes after odd
// chunks count in the RIFF size but not in the chunk's own: with no extra bytes and 5 data bytes
// the file has 52 bytes and the RIFF size is 44.
void WriteWave(const std::filesystem::path& path, const WaveFormat& format,
               const std::vector<uint8_t>& data) {
    std::vector<uint8_t> fmt;
    PutLe(fmt, format.tag, 2);
    PutLe(fmt, format.channels, 2);
    PutLe(fmt, format.rate, 4);
    PutLe(fmt, format.rate * format.blockAlign, 4);  // close enough for readers of blocks
    PutLe(fmt, format.blockAlign, 2);
    PutLe(fmt, format.bitsPerSample, 2);
    PutLe(fmt, static_cast<uint32_t>(format.extra.size()), 2);
    fmt.insert(fmt.end(), format.extra.begin(), format.extra.end());

    std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                                 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    PutLe(file, static_cast<uint32_t>(fmt.size()), 4);
    file.insert(file.end(), fmt.begin(), fmt.end());
    if (fmt.size() & 1) file.push_back(0);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutLe(file, static_cast<uint32_t>(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
    if (data.size() & 1) file.push_back(0);
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    WriteFile(path, file.data(), file.size());
}

// Walks the chunks, skipping unknown ones, and stops at the first data chunk. It succeeds only if
// a usable fmt chunk came before; on false, the outputs may already have been changed.
bool ReadWave(const std::filesystem::path& path, WaveFormat& format, std::vector<uint8_t>& data) {
    const std::vector<uint8_t> file = ReadFile(path);
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0) return false;
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint8_t* chunk = file.data() + pos;
        const size_t size = GetLe(chunk + 4, 4);
        // A chunk may claim more than the file holds, so reads are limited to what is there. The
        // loop condition keeps the subtraction from wrapping.
        const size_t available = std::min(size, file.size() - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            format.tag = static_cast<int>(GetLe(chunk + 8, 2));
            format.channels = static_cast<int>(GetLe(chunk + 10, 2));
            format.rate = static_cast<int>(GetLe(chunk + 12, 4));
            format.blockAlign = static_cast<int>(GetLe(chunk + 20, 2));
            format.bitsPerSample = static_cast<int>(GetLe(chunk + 22, 2));
            format.extra.clear();
            if (available >= 18) {
                // A 16-byte fmt chunk has no count of extra bytes; a longer one's count is cut to
                // the chunk's end.
                const size_t extra = std::min<size_t>(GetLe(chunk + 24, 2), available - 18);
                format.extra.assign(chunk + 26, chunk + 26 + extra);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data.assign(chunk + 8, chunk + 8 + available);
            return haveFormat;
        }
        // Chunks start at even offsets: a size of 5 advances 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return false;
}

// AIFF-C stores its numbers high byte first, unlike WAVE. id must have at least four characters,
// since tag copies exactly four.
void WriteMaceAifc(const std::filesystem::path& path, const char* id, int channels,
                   const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f;
    auto tag = [&](const char* t) { f.insert(f.end(), t, t + 4); };
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<uint8_t>(v >> s));
    };
    auto be16 = [&](int v) {
        f.push_back(static_cast<uint8_t>(v >> 8));
        f.push_back(static_cast<uint8_t>(v));
    };
    const int perPacket = std::string(id) == "MAC3" ? 2 : 1;
    tag("FORM");
    // The AIFC tag, then FVER and COMM with their headers, then SSND's header and two leading
    // fields, then the data.
    be32(static_cast<uint32_t>(4 + 12 + 32 + 16 + data.size()));
    tag("AIFC");
    tag("FVER");
    be32(4);
    be32(0xA2805140);
    tag("COMM");
    be32(24);
    be16(channels);
    // The frame count is in packets per channel: 600 bytes of stereo MAC3 make 150.
    be32(static_cast<uint32_t>(data.size() / (perPacket * channels)));
    be16(8);
    const uint8_t rate8000[10] = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    f.insert(f.end(), rate8000, rate8000 + 10);
    tag(id);
    be16(0);  // empty name and its pad byte
    tag("SSND");
    be32(static_cast<uint32_t>(data.size() + 8));
    be32(0);
    be32(0);
    f.insert(f.end(), data.begin(), data.end());
    WriteFile(path, f.data(), f.size());
}

// A one-pole high-pass filter that removes a constant offset: a steady 1000 becomes 1000, 990, 980
// and so on toward zero.
std::vector<int16_t> DcBlocked(std::vector<int16_t> v) {
    double previousIn = 0;
    double previousOut = 0;
    for (int16_t& s : v) {
        const double out = s - previousIn + 0.99 * previousOut;
        // The input must be saved before s is overwritten, and the output is kept unrounded so
        // that rounding errors do not feed back.
        previousIn = s;
        previousOut = out;
        s = static_cast<int16_t>(std::clamp(std::floor(out + 0.5), -32768.0, 32767.0));
    }
    return v;
}

}  // namespace codec_test
