// Decoding speed of MP3 and Ogg Vorbis files through the format engine, next to the reference
// decoders (mpg123, oggdec) decoding the same files to nothing, their start included. Items
// are sample frames; rates are by the wall clock, since the tools run in processes of their own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileMMIO.h"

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

}  // namespace

BENCHMARK(BM_Mp3Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp3Mpg123)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OggEngine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OggOggdec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
