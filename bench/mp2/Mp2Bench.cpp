// Encoding 60 s of 44.1 kHz stereo to Layer II at 192 kbit/s: this library's encoder beside
// TwoLAME with psychoacoustic model 2. The "realtime" counter is seconds of audio per second.
#include <benchmark/benchmark.h>
#include <twolame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "CMp2Encoder.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kFrames = kRate * kSeconds;
constexpr int kKbps = 192;

// A chord with a slow vibrato in each channel and a little noise.
const std::vector<int16_t>& Signal() {
    static const std::vector<int16_t> signal = [] {
        std::vector<int16_t> s(2 * static_cast<size_t>(kFrames));
        uint32_t noise = 12345;
        for (int i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double chord = std::sin(2 * M_PI * 261.6 * t) +
                                 0.7 * std::sin(2 * M_PI * 329.6 * t) +
                                 0.5 * std::sin(2 * M_PI * (392 + 3 * std::sin(5 * t)) * t);
            for (int c = 0; c < 2; ++c) {
                noise = noise * 1103515245u + 12345u;
                const double n = static_cast<int>((noise >> 16) & 0x7FF) - 1024;
                s[2 * i + c] = static_cast<int16_t>(7000 * chord * (c ? 0.8 : 1.0) + n);
            }
        }
        return s;
    }();
    return signal;
}

void SetRealtime(benchmark::State& state) {
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Mp2Encoder(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Signal();
    std::vector<uint8_t> out(16000);
    for (auto _ : state) {
        CMp2Encoder encoder;
        encoder.Init(kRate, 0, kKbps);
        const size_t n = static_cast<size_t>(encoder.FrameSamples);
        size_t bytes = 0;
        for (size_t at = 0; at + n <= pcm.size(); at += n) {
            int produced = 0;
            encoder.EncodeFrame(static_cast<int>(n), pcm.data() + at, out.data(), produced);
            bytes += static_cast<size_t>(produced);
        }
        encoder.Close();
        benchmark::DoNotOptimize(bytes);
    }
    SetRealtime(state);
}
BENCHMARK(BM_Mp2Encoder)->Unit(benchmark::kMillisecond);

void BM_TwoLame(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Signal();
    std::vector<unsigned char> out(1 << 20);
    for (auto _ : state) {
        twolame_options* options = twolame_init();
        twolame_set_num_channels(options, 2);
        twolame_set_in_samplerate(options, kRate);
        twolame_set_out_samplerate(options, kRate);
        twolame_set_bitrate(options, kKbps);
        twolame_set_mode(options, TWOLAME_STEREO);
        twolame_set_psymodel(options, 2);
        twolame_set_verbosity(options, 0);
        if (twolame_init_params(options) != 0) {
            state.SkipWithError("TwoLAME refused its settings");
            twolame_close(&options);
            break;
        }
        size_t bytes = 0;
        constexpr int kChunk = 1152 * 8;
        for (int at = 0; at < kFrames; at += kChunk) {
            const int frames = std::min(kChunk, kFrames - at);
            bytes += static_cast<size_t>(twolame_encode_buffer_interleaved(
                options, const_cast<short*>(pcm.data() + 2 * static_cast<size_t>(at)), frames,
                out.data(), static_cast<int>(out.size())));
        }
        bytes += static_cast<size_t>(
            twolame_encode_flush(options, out.data(), static_cast<int>(out.size())));
        twolame_close(&options);
        benchmark::DoNotOptimize(bytes);
    }
    SetRealtime(state);
}
BENCHMARK(BM_TwoLame)->Unit(benchmark::kMillisecond);

}  // namespace
