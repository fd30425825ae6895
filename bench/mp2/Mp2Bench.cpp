// Encoding 60 s of 44.1 kHz stereo to Layer II at 192 kbit/s: this library's encoder beside
// TwoLAME with psychoacoustic model 2. The "realtime" counter is seconds of audio per second.
// BM_Mp2Snr prints the signal-to-noise ratio both reach on music-like material at 44.1 kHz and
// 256 kbit/s, each decoded by libmpg123 and aligned to the input.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <twolame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <random>
#include <vector>

#include "audiofile/codecs/CMp2Encoder.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kFrames = kRate * kSeconds;
constexpr int kKbps = 192;

// A chord with a slow vibrato in each channel and a little noise.
const std::vector<int16_t>& Signal() {
    // Built once, on the first call, and shared by the benchmarks that use it; they call Signal()
    // before their timed loops, so making it is not measured.
    static const std::vector<int16_t> signal = [] {
        std::vector<int16_t> s(2 * static_cast<size_t>(kFrames));
        uint32_t noise = 12345;
        for (int i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double chord = std::sin(2 * M_PI * 261.6 * t) +
                                 0.7 * std::sin(2 * M_PI * 329.6 * t) +
                                 0.5 * std::sin(2 * M_PI * (392 + 3 * std::sin(5 * t)) * t);
            for (int c = 0; c < 2; ++c) {
                // The multiplication wraps modulo 2^32, which is well defined for unsigned values.
                // Bits 16 to 26 are used because the low bits of such a generator repeat quickly;
                // they give 0 to 2047, hence noise from -1024 to 1023. The fixed seed makes every
                // run encode the same samples.
                noise = noise * 1103515245u + 12345u;
                const double n = static_cast<int>((noise >> 16) & 0x7FF) - 1024;
                // The chord peaks at no more than 2.2, so 7000 * 2.2 + 1023 = 16423 stays inside
                // 16 bits and the cast cannot overflow.
                s[2 * i + c] = static_cast<int16_t>(7000 * chord * (c ? 0.8 : 1.0) + n);
            }
        }
        return s;
    }();
    return signal;
}

// TwoLAME for 44.1 kHz stereo with psychoacoustic model 2; null when it refuses.
twolame_options* TwoLame(int kbps) {
    twolame_options* options = twolame_init();
    twolame_set_num_channels(options, 2);
    twolame_set_in_samplerate(options, kRate);
    twolame_set_out_samplerate(options, kRate);
    twolame_set_bitrate(options, kbps);
    twolame_set_mode(options, TWOLAME_STEREO);
    twolame_set_psymodel(options, 2);
    twolame_set_verbosity(options, 0);
    // The settings only take effect here, so they must all be made before this call; 0 means they
    // were accepted. The caller then owns the options and has to close them.
    if (twolame_init_params(options) == 0) return options;
    twolame_close(&options);
    return nullptr;
}

void SetRealtime(benchmark::State& state) {
    // The library divides a rate counter by the time the loop took: 10 iterations in 5 s give 60 *
    // 10 / 5 = 120 times real time.
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Mp2Encoder(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Signal();
    // One Layer II frame at 192 kbit/s and 44.1 kHz takes about 144 * 192000 / 44100 = 627 bytes,
    // far below this size.
    std::vector<uint8_t> out(16000);
    for (auto _ : state) {
        CMp2Encoder encoder;
        encoder.Init(kRate, 0, kKbps);
        const size_t n = static_cast<size_t>(encoder.FrameSamples);
        size_t bytes = 0;
        // Both at and n count interleaved values, not stereo frames. A tail shorter than n is left
        // out, because the encoder is handed whole frames only.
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
        twolame_options* options = TwoLame(kKbps);
        if (options == nullptr) {
            state.SkipWithError("TwoLAME refused its settings");
            twolame_close(&options);
            break;
        }
        size_t bytes = 0;
        // Eight Layer II frames of 1152 samples per channel, 9216 in all. The 2,646,000 frames of
        // the signal take 288 calls, the last one carrying the remaining 1008.
        constexpr int kChunk = 1152 * 8;
        for (int at = 0; at < kFrames; at += kChunk) {
            const int frames = std::min(kChunk, kFrames - at);
            bytes += static_cast<size_t>(twolame_encode_buffer_interleaved(
                options, const_cast<short*>(pcm.data() + 2 * static_cast<size_t>(at)), frames,
                out.data(), static_cast<int>(out.size())));
        }
        // Brings out the samples TwoLAME still holds because they did not fill a frame. The buffer
        // is overwritten by each call, since only the byte count is kept.
        bytes += static_cast<size_t>(
            twolame_encode_flush(options, out.data(), static_cast<int>(out.size())));
        twolame_close(&options);
        benchmark::DoNotOptimize(bytes);
    }
    SetRealtime(state);
}
BENCHMARK(BM_TwoLame)->Unit(benchmark::kMillisecond);

// Music-like material: notes of a scale with their harmonics under attack-decay envelopes, a
// bass line, noise bursts on the beats and a little noise throughout, the voices spread
// between the channels.
std::vector<int16_t> MusicLike(int seconds) {
    const int frames = kRate * seconds;
    std::vector<double> left(size_t(frames), 0.0), right(size_t(frames), 0.0);
    // A fixed seed, so that the material and therefore the measured ratio stay the same from run
    // to run.
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double scale[] = {220.0, 246.9, 277.2, 329.6, 370.0, 440.0, 493.9, 554.4, 659.3, 740.0};
    // An eighth of a second, 5512 frames. Voice 0 starts a note every step, voice 1 every second
    // and voice 2 every third, each note lasting one step longer than that gap, so successive
    // notes of a voice overlap.
    const int step = kRate / 8;
    for (int voice = 0; voice < 3; ++voice) {
        const double pan = 0.2 + 0.3 * voice;
        for (int at = 0; at < frames; at += step * (1 + voice)) {
            // The draw lies below 1, so the index runs from 0 to 9 over the ten pitches. Voice 2
            // is the bass, two octaves down: 440 Hz becomes 110 Hz.
            const double f = scale[size_t(unit(random) * 10)] * (voice == 2 ? 0.25 : 1.0);
            const int length = std::min(step * (2 + voice), frames - at);
            for (int i = 0; i < length; ++i) {
                const double t = double(i) / kRate;
                // The attack reaches full level after 5 ms, since 0.005 * 200 = 1; the decay is
                // faster for the higher voice numbers.
                const double envelope = std::min(1.0, t * 200) * std::exp(-t * (3.0 + voice));
                double v = 0;
                // Eight harmonics falling off as 1/k. The highest is 740 * 8 = 5920 Hz, well below
                // half the sample rate, so nothing folds back.
                for (int k = 1; k <= 8; ++k) v += std::sin(2 * M_PI * f * k * t) / (k * (1 + voice));
                left[size_t(at + i)] += 2500 * envelope * v * (1 - pan);
                right[size_t(at + i)] += 2500 * envelope * v * pan;
            }
        }
    }
    // A burst every half second, 50 ms long. Its envelope falls by a factor of e every 220.5
    // frames, so it has reached e^-10 by the end and stops without a click.
    for (int at = 0; at < frames; at += kRate / 2) {
        for (int i = 0; i < kRate / 20 && at + i < frames; ++i) {
            const double envelope = std::exp(-double(i) / (kRate / 200.0));
            left[size_t(at + i)] += 6000 * envelope * (unit(random) - 0.5);
            right[size_t(at + i)] += 6000 * envelope * (unit(random) - 0.5);
        }
    }
    std::vector<int16_t> s(2 * size_t(frames));
    for (int i = 0; i < frames; ++i) {
        // Overlapping notes and bursts can add up beyond 16 bits, and converting an out-of-range
        // double to an integer is undefined, hence the clamp.
        s[2 * size_t(i)] = int16_t(std::clamp(left[size_t(i)] + 200 * (unit(random) - 0.5), -32767.0, 32767.0));
        s[2 * size_t(i) + 1] = int16_t(std::clamp(right[size_t(i)] + 200 * (unit(random) - 0.5), -32767.0, 32767.0));
    }
    return s;
}

// One of Debian's freedesktop sounds as 44.1 kHz stereo, through SoX.
std::vector<int16_t> Sound(const char* name) {
    const std::string command = std::string("sox /usr/share/sounds/freedesktop/stereo/") + name +
                                " -t raw -e signed -b 16 -r 44100 -c 2 - 2>/dev/null";
    std::vector<int16_t> pcm;
    FILE* pipe = popen(command.c_str(), "r");
    // Failures are reported through the result: without a pipe, or when sox writes nothing, the
    // vector is empty and the caller skips that material.
    if (pipe == nullptr) return pcm;
    int16_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 2, 4096, pipe)) > 0) pcm.insert(pcm.end(), buffer, buffer + got);
    pclose(pipe);
    return pcm;
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& stream) {
    std::vector<int16_t> pcm;
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr) return pcm;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clearing all formats and allowing just one makes the output match the interleaved 16-bit
    // stereo input it is compared with.
    mpg123_format_none(handle);
    mpg123_format(handle, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(handle);
    std::vector<unsigned char> out(1 << 16);
    size_t done = 0;
    // The whole stream is fed in this one call; the later calls pass no input and only drain what
    // the decoder has buffered, up to 64 KiB at a time.
    int result = mpg123_decode(handle, stream.data(), stream.size(), out.data(), out.size(), &done);
    for (;;) {
        // Output is appended before the result is checked, because the call that reports
        // MPG123_NEED_MORE can still have delivered samples. The count in done is in bytes, so it
        // is added before the cast.
        pcm.insert(pcm.end(), reinterpret_cast<int16_t*>(out.data()),
                   reinterpret_cast<int16_t*>(out.data() + done));
        if (result == MPG123_ERR || result == MPG123_NEED_MORE) break;
        result = mpg123_decode(handle, nullptr, 0, out.data(), out.size(), &done);
    }
    mpg123_delete(handle);
    return pcm;
}

double SnrAt(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded, size_t lag,
             size_t frames) {
    double signal = 0, noise = 0;
    // The lag is counted in stereo frames. Capping it at the decoded length keeps the unsigned
    // subtraction from wrapping: 100 decoded frames with a lag of 300 give 0, not a huge count.
    const size_t n = std::min({frames, input.size() / 2,
                               decoded.size() / 2 - std::min(decoded.size() / 2, lag)});
    for (size_t i = 0; i < 2 * n; ++i) {
        const double x = input[i], e = decoded[i + 2 * lag] - x;
        signal += x * x;
        noise += e * e;
    }
    // Noise at a thousandth of the signal's power gives 30 dB. Identical signals would divide by
    // zero, so they are given 200 dB instead.
    return noise > 0 ? 10 * std::log10(signal / noise) : 200;
}

// The SNR at the decoders' and encoders' delay, found on the first seconds.
double AlignedSnr(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded) {
    size_t best = 0;
    double most = -1e9;
    // At a wrong offset the difference is about as large as the signal itself, so the true delay
    // stands out as the highest ratio. The range covers a little over two frames of 1152 samples.
    // Only two seconds are compared for each lag, as that is already some 423 million differences
    // over the search.
    for (size_t lag = 0; lag < 2400; ++lag) {
        const double snr = SnrAt(input, decoded, lag, 2 * kRate);
        if (snr > most) {
            most = snr;
            best = lag;
        }
    }
    // SIZE_MAX lifts the limit, so the chosen lag is scored over all the audio the two have in
    // common.
    return SnrAt(input, decoded, best, SIZE_MAX);
}

// A bright alarm-like sound: a square-ish wave alternating between two pitches.
std::vector<int16_t> AlarmLike(int seconds) {
    const int frames = kRate * seconds;
    std::vector<int16_t> s(2 * size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The pitch changes every quarter second, 11025 frames, starting at 900 Hz.
        const double f = (i / (kRate / 4)) % 2 ? 1200.0 : 900.0;
        double v = 0;
        // The odd harmonics at 1/k are the start of a square wave's series. Stopping at 15 keeps
        // the highest at 1200 * 15 = 18000 Hz, below half the sample rate, and the sum below 2.03,
        // so 9000 * v fits 16 bits.
        for (int k = 1; k <= 15; k += 2) v += std::sin(2 * M_PI * f * k * t) / k;
        s[2 * size_t(i)] = s[2 * size_t(i) + 1] = int16_t(9000 * v);
    }
    return s;
}

void BM_Mp2Snr(benchmark::State& state) {
    constexpr int kHighKbps = 256;
    const int material = int(state.range(0));
    // The index is the benchmark's argument. Entries 0 to 2 only label generated material, while
    // entries 3 to 5 are also the file names passed to Sound.
    static const char* const kNames[] = {"music-like", "alarm-like", "chord",
                                         "alarm-clock-elapsed.oga", "phone-incoming-call.oga",
                                         "audio-test-signal.oga"};
    const std::vector<int16_t> pcm = material == 0   ? MusicLike(20)
                                     : material == 1 ? AlarmLike(10)
                                     : material == 2 ? std::vector<int16_t>(Signal().begin(), Signal().begin() + 2 * 20 * kRate)
                                                     : Sound(kNames[material]);
    // The size counts both channels, so this asks for at least half a second of stereo.
    if (pcm.size() < size_t(kRate)) {
        state.SkipWithError("the material could not be made");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        std::vector<uint8_t> stream;
        std::vector<uint8_t> out(16000);
        CMp2Encoder encoder;
        encoder.Init(kRate, 0, kHighKbps);
        const size_t n = static_cast<size_t>(encoder.FrameSamples);
        for (size_t at = 0; at + n <= pcm.size(); at += n) {
            int produced = 0;
            encoder.EncodeFrame(static_cast<int>(n), pcm.data() + at, out.data(), produced);
            // Only the bytes produced are kept, as the rest of the buffer is left from earlier
            // frames.
            stream.insert(stream.end(), out.begin(), out.begin() + produced);
        }
        encoder.Close();
        ours = AlignedSnr(pcm, Decode(stream));

        // Holds the whole coded material at once: 256 kbit/s is 32000 bytes a second, so 20 s need
        // about 640,000 of these 4,194,304 bytes.
        std::vector<unsigned char> coded(1 << 22);
        twolame_options* options = TwoLame(kHighKbps);
        if (options == nullptr) {
            state.SkipWithError("TwoLAME refused its settings");
            break;
        }
        int bytes = twolame_encode_buffer_interleaved(options, const_cast<short*>(pcm.data()),
                                                      int(pcm.size() / 2), coded.data(), int(coded.size()));
        // The flush is written behind the bytes already coded and is given only the room that is
        // left.
        bytes += twolame_encode_flush(options, coded.data() + bytes, int(coded.size()) - bytes);
        twolame_close(&options);
        theirs = AlignedSnr(pcm, Decode(std::vector<uint8_t>(coded.begin(), coded.begin() + bytes)));
    }
    // The ratios are the result here; the reported time also covers decoding and the search for
    // the delay.
    state.counters["snr_db"] = ours;
    state.counters["twolame_p2_snr_db"] = theirs;
    std::printf("MP2 44.1 kHz 256 kbit/s on %s material: SNR %.2f dB, TwoLAME -P 2 %.2f dB\n",
                kNames[material], ours, theirs);
}
// The range has to match the six entries of kNames. One iteration is enough, since each pass would
// give the same ratios.
BENCHMARK(BM_Mp2Snr)->Unit(benchmark::kMillisecond)->Iterations(1)->DenseRange(0, 5);

}  // namespace
