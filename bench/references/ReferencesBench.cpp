// The audio file library beside its references, in one run:
// - the rate converter beside libsoxr's HQ preset, 60 s of 44.1 kHz stereo to 48 kHz and back;
// - the MS ADPCM coder beside SoX's (run as a process, so its time includes starting it and
//   its files), 60 s of 8 kHz music and speech in 256-byte blocks;
// - the Layer II encoder beside TwoLAME's model 2, 20 s of 44.1 kHz stereo at 256 kbit/s.
// "realtime" is seconds of audio per second of CPU time (of wall time for SoX); "snr_dB" the coded signal against its source,
// decoded by the same decoder for both coders (ours for MS ADPCM, libmpg123 for Layer II,
// lined up at the delay that fits best).
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <soxr.h>
#include <twolame.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audiofile/codecs/CMp2Encoder.h"
#include "audiofile/codecs/CMsAdpcm.h"
#include "audiofile/CPcmConvert.h"
#include "audiofile/codecs/tests/VoiceSignal.h"

namespace {

// A chord with a slow vibrato and a little noise, per channel.
std::vector<int16_t> Music(int rate, int channels, int seconds) {
    const size_t frames = size_t(rate) * size_t(seconds);
    std::vector<int16_t> s(frames * size_t(channels));
    // A fixed seed, so that each call with the same arguments gives the same samples and both
    // coders of a pair work on equal input.
    uint32_t noise = 12345;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // The last tone starts anew every half second and has faded to exp(-3), about 5 %, by the
        // next start. The four amplitudes add up to at most 2.4.
        const double chord = std::sin(2 * M_PI * 261.6 * t) + 0.7 * std::sin(2 * M_PI * 329.6 * t) +
                             0.5 * std::sin(2 * M_PI * (392 + 3 * std::sin(5 * t)) * t) +
                             0.2 * std::sin(2 * M_PI * 1760 * t) * std::exp(-std::fmod(t, 0.5) * 6);
        for (int c = 0; c < channels; ++c) {
            // Unsigned arithmetic wraps by definition, which the generator relies on. It steps
            // once per channel, so the channels get different noise.
            noise = noise * 1103515245u + 12345u;
            // Eleven of the upper bits, 0 to 2047, moved to -1024 to 1023.
            const double n = int((noise >> 16) & 0x7FF) - 1024;
            // At most 6000 * 2.4 + 1024 = 15424 in size, so the cast to 16 bits cannot overflow.
            // The second channel carries the chord at 0.8 of the first.
            s[i * size_t(channels) + size_t(c)] = int16_t(6000 * chord * (c ? 0.8 : 1.0) + n);
        }
    }
    return s;
}

// Compares only where both signals have samples, so a missing tail does not count as noise. lag is
// in single samples, not frames. Signal energy a million times that of the error gives 60 dB. The
// floor of 1 keeps identical signals from dividing by zero; with no overlap at all the result is
// minus infinity.
double SnrDb(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded,
             size_t lag = 0) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < input.size() && i + lag < decoded.size(); ++i) {
        const double d = double(input[i]) - decoded[i + lag];
        signal += double(input[i]) * input[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// The SNR at the lag (in frames) that lines the decoded stream up best with its source,
// found on a stretch of the first channel one second in.
double AlignedSnrDb(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded,
                    int channels) {
    // All three are in frames and become sample positions through ch. The input must hold at least
    // start + probe = 48196 frames, as the loop checks only the decoded length; the 20 s signal
    // has 882000.
    const size_t start = 44100, probe = 4096, ch = size_t(channels);
    size_t bestLag = 0;
    double bestError = -1;
    // Lags of 0 to 2399 frames are tried, just over two Layer II frames of 1152. A stream too
    // short for the stretch leaves the lag at 0.
    for (size_t lag = 0; lag < 2400 && (start + lag + probe) * ch <= decoded.size(); ++lag) {
        double error = 0;
        for (size_t i = start; i < start + probe; ++i) {
            const double d = double(input[i * ch]) - decoded[(i + lag) * ch];
            error += d * d;
        }
        // The -1 stands for no error measured yet. Of equal errors the smallest lag wins.
        if (bestError < 0 || error < bestError) bestError = error, bestLag = lag;
    }
    // From frames to samples: a lag of 500 stereo frames is 1000 samples.
    return SnrDb(input, decoded, bestLag * ch);
}

// Call it after the loop, when the iteration count is final. The library divides by the measured
// time: 10 iterations of 60 s in 2 s give 300.
void SetRealtime(benchmark::State& state, double seconds) {
    state.counters["realtime"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// --- Rate conversion. -----------------------------------------------------------------------

constexpr int kResampleSeconds = 60;
constexpr size_t kBlockFrames = 4096;

void BM_ResampleOurs(benchmark::State& state) {
    const auto from = uint32_t(state.range(0)), to = uint32_t(state.range(1));
    const std::vector<int16_t> in = Music(int(from), 2, kResampleSeconds);
    std::vector<int16_t> block;
    for (auto _ : state) {
        // A new converter for each pass, so that nothing held from the previous pass leaks in;
        // setting it up is part of the time.
        CPcmConvert converter;
        converter.SetSourceFormat(from, 2, 16);
        converter.SetDestinationFormat(to, 2, 16);
        converter.Reset();
        size_t made = 0;
        for (size_t at = 0; at < in.size(); at += kBlockFrames * 2) {
            // Samples to bytes, 16384 for a full block. The last one is shorter: 60 s at 44100 Hz
            // leaves 4080 frames, 16320 bytes.
            const auto bytes = uint32_t(std::min(kBlockFrames * 2, in.size() - at) * 2);
            // The output size differs from the input's with the ratio, so the room is asked for
            // each block, in bytes, and halved to samples with 64 spare.
            block.resize(converter.DestinationBytesFor(bytes) / 2 + 64);
            int32_t produced = 0;
            converter.Convert(reinterpret_cast<const uint8_t*>(in.data() + at),
                              reinterpret_cast<uint8_t*>(block.data()), int32_t(bytes), produced);
            made += size_t(produced);
        }
        // The converter still holds the end of the signal after the last block; without the flush
        // that work would be missing from the time.
        block.resize(converter.FlushBytes() / 2);
        made += size_t(converter.Flush(reinterpret_cast<uint8_t*>(block.data()),
                                       int32_t(block.size() * 2)));
        benchmark::DoNotOptimize(made);
    }
    SetRealtime(state, kResampleSeconds);
}

void BM_ResampleSoxrHQ(benchmark::State& state) {
    const auto from = uint32_t(state.range(0)), to = uint32_t(state.range(1));
    const std::vector<int16_t> in = Music(int(from), 2, kResampleSeconds);
    // Room for one block at the new rate: 4096 frames from 44100 to 48000 Hz make about 4458, plus
    // 64 spare, times two channels.
    std::vector<int16_t> block(size_t(double(kBlockFrames) * to / from + 64) * 2);
    for (auto _ : state) {
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        // soxr dithers 16-bit output unless told not to, which would add work to its time.
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // One thread, so that the CPU time is that of the whole conversion.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_t soxr = soxr_create(from, to, 2, nullptr, &io, &quality, &runtime);
        const size_t frames = in.size() / 2;
        size_t total = 0;
        // Has no end condition because the input running out is not the end: further rounds pass a
        // null input, which tells soxr to give out what it still holds, until a round makes
        // nothing.
        for (size_t at = 0;; at += kBlockFrames) {
            const bool end = at >= frames;
            const size_t n = end ? 0 : std::min(kBlockFrames, frames - at);
            size_t used = 0, made = 0;
            soxr_process(soxr, end ? nullptr : in.data() + at * 2, n, &used, block.data(),
                         block.size() / 2, &made);
            total += made;
            if (end && made == 0) break;
        }
        soxr_delete(soxr);
        benchmark::DoNotOptimize(total);
    }
    SetRealtime(state, kResampleSeconds);
}

// Shared by both converters, so that each has a row for the same pair of rates; range(0) is the
// source rate and range(1) the destination.
void Ratios(benchmark::internal::Benchmark* b) {
    b->Args({44100, 48000})->Args({48000, 44100})->Unit(benchmark::kMillisecond);
}

// --- MS ADPCM at 8000 Hz. ---------------------------------------------------------------------

constexpr int kAdpcmSeconds = 60;

// Both signals are built at the first call, whichever is asked for, and kept. The benchmarks call
// this ahead of their loops, so the making is not timed.
const std::vector<int16_t>& AdpcmSignal(int64_t speech) {
    static const std::vector<int16_t> music = Music(8000, 1, kAdpcmSeconds);
    static const std::vector<int16_t> voice =
        codec_test::VoiceSignal(8000, 8000 * kAdpcmSeconds);
    return speech ? voice : music;
}

// ms must already have the format of the coded data, since the block sizes come from it. The
// division drops an incomplete block at the end: 1000 bytes in blocks of 256 give 3 blocks, 768
// bytes.
std::vector<int16_t> DecodeMs(const CMsAdpcm& ms, const std::vector<uint8_t>& coded) {
    const int blocks = int(coded.size()) / ms.blockBytes();
    std::vector<int16_t> out(size_t(blocks) * size_t(ms.pcmBytesPerBlock()) / 2);
    int produced = 0;
    ms.Decode(coded.data(), out.data(), blocks * ms.blockBytes(), produced);
    return out;
}

void BM_MsAdpcmOurs(benchmark::State& state) {
    const std::vector<int16_t>& in = AdpcmSignal(state.range(0));
    CMsAdpcm ms;
    ms.SetFormat(8000, 1);
    // One byte per 16-bit sample, about twice what 4-bit codes need, which leaves room for the
    // block headers.
    std::vector<uint8_t> coded(in.size());
    for (auto _ : state) {
        int produced = 0;
        ms.Encode(in.data(), coded.data(), int(in.size() * 2), produced);
        // Cut to the bytes really coded, as DecodeMs takes the number of blocks from the size.
        coded.resize(size_t(produced));
    }
    state.counters["snr_dB"] = SnrDb(in, DecodeMs(ms, coded));
    SetRealtime(state, kAdpcmSeconds);
}

// SoX's coder through the sox program; its blocks read by our decoder from the WAVE file.
void BM_MsAdpcmSox(benchmark::State& state) {
    const std::vector<int16_t>& in = AdpcmSignal(state.range(0));
    // The process id keeps two runs at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvane-ref-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before sox opens it.
    std::ofstream(dir / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * 2));
    // Raw samples carry no header, so rate, encoding, width and channels have to be spelled out,
    // matching AdpcmSignal.
    const std::string command = "sox -t raw -r 8000 -e signed -b 16 -c 1 " + (dir / "in.raw").string() +
                                " -e ms-adpcm " + (dir / "sox.wav").string();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("sox failed");
            break;
        }
    }
    std::ifstream wav(dir / "sox.wav", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), {});
    // The "data" chunk; SoX writes its blocks in 256 bytes at 8000 Hz, as ours are.
    const std::string text(bytes.begin(), bytes.end());
    // A chunk starts with a four-byte name and a four-byte size, so the blocks begin 8 bytes on.
    // Without a file the text is empty, nothing is found and the counter is left out.
    const size_t data = text.find("data");
    CMsAdpcm ms;
    ms.SetFormat(8000, 1);
    if (data != std::string::npos && data + 8 <= bytes.size()) {
        const std::vector<uint8_t> coded(bytes.begin() + long(data + 8), bytes.end());
        state.counters["snr_dB"] = SnrDb(in, DecodeMs(ms, coded));
    }
    std::filesystem::remove_all(dir);
    SetRealtime(state, kAdpcmSeconds);
}

// --- Layer II at 44100 Hz, stereo, 256 kbit/s. ---------------------------------------------------

constexpr int kMp2Seconds = 20;
constexpr int kMp2Kbps = 256;

const std::vector<int16_t>& Mp2Signal() {
    static const std::vector<int16_t> signal = Music(44100, 2, kMp2Seconds);
    return signal;
}

// Feeds the whole stream at once, then draws the sound in pieces of up to 65536 bytes by calling
// again with no input. Gives an empty vector if no decoder can be made.
std::vector<int16_t> DecodeMpeg(const std::vector<uint8_t>& stream) {
    std::vector<int16_t> out;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (h == nullptr) return out;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_open_feed(h);
    std::vector<unsigned char> pcm(1 << 16);
    size_t done = 0;
    int result = mpg123_decode(h, stream.data(), stream.size(), pcm.data(), pcm.size(), &done);
    for (;;) {
        // Done before the result is checked, so that samples arriving with the final result are
        // kept. done counts bytes, hence the addition before the cast; a call that only announces
        // the format adds nothing.
        out.insert(out.end(), reinterpret_cast<int16_t*>(pcm.data()),
                   reinterpret_cast<int16_t*>(pcm.data() + done));
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        result = mpg123_decode(h, nullptr, 0, pcm.data(), pcm.size(), &done);
    }
    mpg123_delete(h);
    return out;
}

void BM_Mp2Ours(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Mp2Signal();
    std::vector<uint8_t> stream, frame(16000);
    for (auto _ : state) {
        // Each pass starts over, so the stream decoded after the loop is that of the last pass
        // alone.
        stream.clear();
        CMp2Encoder encoder;
        encoder.Init(44100, 0, kMp2Kbps);
        // Used as a step through interleaved samples, so it counts both channels together.
        const auto n = size_t(encoder.FrameSamples);
        for (size_t at = 0; at + n <= pcm.size(); at += n) {
            int produced = 0;
            encoder.EncodeFrame(int(n), pcm.data() + at, frame.data(), produced);
            stream.insert(stream.end(), frame.begin(), frame.begin() + produced);
        }
        encoder.Close();
    }
    state.counters["snr_dB"] = AlignedSnrDb(pcm, DecodeMpeg(stream), 2);
    SetRealtime(state, kMp2Seconds);
}

void BM_Mp2TwoLame(benchmark::State& state) {
    const std::vector<int16_t>& pcm = Mp2Signal();
    std::vector<uint8_t> stream, out(1 << 20);
    for (auto _ : state) {
        stream.clear();
        twolame_options* options = twolame_init();
        twolame_set_num_channels(options, 2);
        twolame_set_in_samplerate(options, 44100);
        twolame_set_out_samplerate(options, 44100);
        twolame_set_bitrate(options, kMp2Kbps);
        twolame_set_mode(options, TWOLAME_STEREO);
        twolame_set_psymodel(options, 2);
        twolame_set_verbosity(options, 0);
        // Comes after all the setters, as it puts the options into effect. On failure the options
        // are closed here, because the break skips the close at the end of the pass.
        if (twolame_init_params(options) != 0) {
            state.SkipWithError("twolame_init_params failed");
            twolame_close(&options);
            break;
        }
        const size_t step = 1152 * 2;
        // Whole frames only: 882000 frames make 765 of 1152, and the last 720 are left out. SnrDb
        // ignores that tail.
        for (size_t at = 0; at + step <= pcm.size(); at += step) {
            // The count is per channel, 1152, while at moves by 2304 samples.
            const int made = twolame_encode_buffer_interleaved(
                options, pcm.data() + at, 1152, out.data(), int(out.size()));
            // A negative result is an error code; taken as 0 it appends nothing instead of giving
            // insert a reversed range.
            stream.insert(stream.end(), out.begin(), out.begin() + std::max(made, 0));
        }
        // Fetches what the encoder still holds, and must come before the close, which frees it.
        const int made = twolame_encode_flush(options, out.data(), int(out.size()));
        stream.insert(stream.end(), out.begin(), out.begin() + std::max(made, 0));
        twolame_close(&options);
    }
    state.counters["snr_dB"] = AlignedSnrDb(pcm, DecodeMpeg(stream), 2);
    SetRealtime(state, kMp2Seconds);
}

}  // namespace

BENCHMARK(BM_ResampleOurs)->Apply(Ratios);
BENCHMARK(BM_ResampleSoxrHQ)->Apply(Ratios);
// 0 music, 1 speech.
BENCHMARK(BM_MsAdpcmOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The time of a program and its files: counted in wall time.
BENCHMARK(BM_MsAdpcmSox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp2Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp2TwoLame)->Unit(benchmark::kMillisecond);
