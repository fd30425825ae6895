// Decoding speed of MP3 and Ogg Vorbis files through the format engine, next to the reference
// decoders (mpg123, oggdec) decoding the same files to nothing, their start included. Items
// are sample frames; rates are by the wall clock, since the tools run in processes of their own.
// Besides, what opening an MP3 file costs (every frame is walked) and a seek with its first read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audiofile/FileMMIO.h"

extern char** environ;

using namespace HlvAUDIOFILE2Lib;

namespace {

constexpr int kSeconds = 20;
constexpr int kRate = 44100;

// Runs a program with its output sent nowhere; true when it exits with 0.
bool Run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Twenty seconds of noise and a tone, as lame and oggenc code them.
struct Files {
    std::filesystem::path dir;
    std::string mp3;
    std::string ogg;
    std::string longMp3;  // ten minutes: the MP3 thirty times over
    bool ready = false;

    Files() {
        std::string pattern = (std::filesystem::temp_directory_path() / "streams-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        const std::string wav = (dir / "source.wav").string();
        mp3 = (dir / "source.mp3").string();
        ogg = (dir / "source.ogg").string();
        ready = Run({"sox", "-n", "-r", std::to_string(kRate), "-c", "2", "-b", "16", wav, "synth",
                     std::to_string(kSeconds), "pinknoise", "sine", "440", "gain", "-9"}) &&
                Run({"lame", "--quiet", "-b", "128", wav, mp3}) &&
                Run({"oggenc", "-Q", "-q", "4", "-o", ogg, wav});
        longMp3 = (dir / "long.mp3").string();
        std::ifstream in(mp3, std::ios::binary);
        const std::vector<char> once((std::istreambuf_iterator<char>(in)), {});
        std::ofstream out(longMp3, std::ios::binary);
        for (int i = 0; i < 30; ++i) out.write(once.data(), std::streamsize(once.size()));
        ready = ready && bool(out);
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const Files& Fixture() {
    static const Files files;
    return files;
}

void DecodeThroughEngine(benchmark::State& state, const std::string& path, int16_t type) {
    if (!Fixture().ready) {
        state.SkipWithError("sox, lame or oggenc failed");
        return;
    }
    FileMMIO engine;
    std::vector<uint8_t> buffer;
    int64_t frames = 0;
    for (auto _ : state) {
        if (engine.Open(path, type, 1) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        const int32_t want = 16384 * engine.ArrayFormat().blockAlign;
        for (;;) {
            const int32_t request = engine.ReadRequestSize(want, false);
            if (buffer.size() < size_t(request) + 40960) buffer.resize(size_t(request) + 40960);
            uint8_t* out = buffer.data();
            const uint32_t before = engine.DataPosition();
            const int32_t got = engine.Read(&out, request, false);
            if (got <= 0 && engine.DataPosition() == before) break;
            if (got > 0) benchmark::DoNotOptimize(out[got - 1]);
            frames += got / engine.ArrayFormat().blockAlign;
        }
        engine.Close();
    }
    state.SetItemsProcessed(frames);
}

void DecodeWithTool(benchmark::State& state, const std::vector<std::string>& argv) {
    if (!Fixture().ready) {
        state.SkipWithError("sox, lame or oggenc failed");
        return;
    }
    for (auto _ : state) {
        if (!Run(argv)) {
            state.SkipWithError("reference decoder failed");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds * kRate);
}

void BM_Mp3Engine(benchmark::State& state) { DecodeThroughEngine(state, Fixture().mp3, 2); }
void BM_Mp3Mpg123(benchmark::State& state) {
    DecodeWithTool(state, {"mpg123", "-q", "-s", Fixture().mp3});
}
void BM_OggEngine(benchmark::State& state) { DecodeThroughEngine(state, Fixture().ogg, 6); }
void BM_OggOggdec(benchmark::State& state) {
    DecodeWithTool(state, {"oggdec", "-Q", "-R", "-o", "/dev/null", Fixture().ogg});
}

// Open and close; items are the file's sample frames.
void BM_Mp3Open(benchmark::State& state) {
    if (!Fixture().ready) {
        state.SkipWithError("sox, lame or oggenc failed");
        return;
    }
    const std::string& path = state.range(0) == 0 ? Fixture().mp3 : Fixture().longMp3;
    FileMMIO engine;
    int64_t frames = 0;
    for (auto _ : state) {
        if (engine.Open(path, 2, 1) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        frames += engine.ArrayTotal() / engine.ArrayFormat().blockAlign;
        engine.Close();
    }
    state.SetItemsProcessed(frames);
}

// A seek to a place spread over the ten-minute file and the read of 4096 frames after it.
void BM_Mp3SeekAndRead(benchmark::State& state) {
    if (!Fixture().ready) {
        state.SkipWithError("sox, lame or oggenc failed");
        return;
    }
    FileMMIO engine;
    if (engine.Open(Fixture().longMp3, 2, 1) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    const uint32_t align = engine.ArrayFormat().blockAlign;
    const int32_t want = 4096 * int32_t(align);
    std::vector<uint8_t> buffer(size_t(engine.ReadRequestSize(want, false)) + 40960);
    uint64_t place = 0;
    for (auto _ : state) {
        place = (place + 7919 * 1152 + 333) % (engine.ArrayTotal() / align - 8192);
        if (engine.Seek(int32_t(place * align), 0) != 0) {
            state.SkipWithError("seek failed");
            return;
        }
        uint8_t* out = buffer.data();
        benchmark::DoNotOptimize(engine.Read(&out, engine.ReadRequestSize(want, false), false));
    }
}

}  // namespace

BENCHMARK(BM_Mp3Open)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Mp3SeekAndRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Mp3Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp3Mpg123)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OggEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OggOggdec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
