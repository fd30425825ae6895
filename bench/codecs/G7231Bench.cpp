// Decoding one second of 6.3 kbit/s G.723.1 speech (34 frames) made by ffmpeg's encoder from a
// gliding two-formant vowel signal; the time per second of sound is the real-time cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audiofile/codecs/CG723_1.h"

namespace {

// Times the decoder on real coded speech, made once per process and kept in memory. A pulse train
// of 100 to 180 Hz drives a resonator gliding from 600 to 900 Hz; the samples go through temporary
// files, named by process id, to ffmpeg. If ffmpeg fails the result is empty, and the benchmark
// reports an error instead of timing nothing.
std::vector<uint8_t> OneSecondOfSpeech() {
    const std::string base = "/tmp/g7231_bench_" + std::to_string(getpid());
    {
        // The inner scope closes the stream, so all samples are on disk before ffmpeg reads them.
        std::ofstream raw(base + ".raw", std::ios::binary);
        double phase = 0, y1 = 0, y2 = 0;
        for (int i = 0; i < 8000; ++i) {
            const double t = i / 8000.0;
            phase += (140 + 40 * std::sin(2 * M_PI * t)) / 8000.0;
            double source = 0;
            if (phase >= 1) {
                phase -= 1;
                source = 1;
            }
            const double a1 = 2 * 0.96 * std::cos(2 * M_PI * (600 + 300 * t) / 8000.0);
            const double y = source + a1 * y1 - 0.96 * 0.96 * y2;
            y2 = y1;
            y1 = y;
            const int16_t s = int16_t(std::lrint(std::fmax(-32000, std::fmin(32000, y * 2500))));
            raw.write(reinterpret_cast<const char*>(&s), 2);
        }
    }
    const std::string command = "ffmpeg -nostdin -y -loglevel error -f s16le -ar 8000 -ac 1 -i " +
                                base + ".raw -c:a g723_1 -b:a 6300 -f g723_1 " + base + ".g7231";
    std::vector<uint8_t> frames;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(base + ".g7231", std::ios::binary);
        frames.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove((base + ".raw").c_str());
    std::remove((base + ".g7231").c_str());
    return frames;
}

void BM_G7231DecodeOneSecond(benchmark::State& state) {
    static const std::vector<uint8_t> frames = OneSecondOfSpeech();
    // A frame is 24 bytes and 240 samples, so 8000 samples fill 33 whole frames, 792 bytes.
    if (frames.size() < 24 * 33) {
        state.SkipWithError("ffmpeg could not make the G.723.1 frames");
        return;
    }
    std::vector<int16_t> out(frames.size() / 24 * CG723_1::kFrameSamples);
    CG723_1 decoder;
    for (auto _ : state) {
        // Each pass starts from the same decoder state and so does the same work.
        decoder.Reset();
        int produced = 0;
        decoder.Decode(frames.data(), int(frames.size()), out.data(), int(out.size() * 2), produced);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = double(frames.size() / 24);
    // Each frame lasts 0.03 s, so 34 frames are 1.02 s of sound; a pass of 102 microseconds would
    // show 10,000.
    state.counters["x_realtime"] = benchmark::Counter(double(frames.size()) / 24 * 0.03,
                                                      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_G7231DecodeOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
