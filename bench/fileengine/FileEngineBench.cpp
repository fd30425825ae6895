// PCM read and conversion through the format engine, coded files read and written through its
// codecs, and the rate converter beside soxr: its speed on the same blocks, and what a swept
// sine through each keeps and adds.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audiofile/CAudioFile2.h"
#include "audiofile/CPcmConvert.h"
#include "audiofile/FileMMIO.h"
#include "bench/BenchSmoke.h"
#include "platform/component/model/Text.h"

using namespace HlvAUDIOFILE2Lib;
using mmsystem::WaveFormatEx;

namespace {

constexpr int kReadFrames = 16384;  // a player's read
constexpr int kBlockFrames = 4096;  // a conversion block

// The engine's block and sample codecs; GSM holds one channel only, so it is left to its own
// codec bench.
constexpr uint16_t kCodedTags[] = {mmsystem::FormatTag::Alaw, mmsystem::FormatTag::ImaAdpcm,
                                   mmsystem::FormatTag::MsAdpcm};

// 44100 Hz stereo of a coded format tag; the engine completes the record as it creates the file.
mmsystem::WaveFormatRecord CodedFormat(uint16_t tag) {
    mmsystem::WaveFormatRecord format;
    format.format = mmsystem::MakePcmFormat(44100, 2, 16);
    format.format.formatTag = tag;
    return format;
}

std::vector<int16_t> Noise(size_t samples) {
    std::vector<int16_t> out(samples);
    uint32_t state = 1;
    for (int16_t& s : out) {
        state = state * 1664525u + 1013904223u;
        s = int16_t(state >> 16);
    }
    return out;
}

// Ten seconds of 44100 Hz stereo in a folder that lives as long as the process.
struct Files {
    std::filesystem::path dir;
    std::string pcm16;
    std::string pcm8;

    Files() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fileengine-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        pcm16 = Write("pcm16.wav", 16);
        pcm8 = Write("pcm8.wav", 8);
        for (const uint16_t tag : kCodedTags) coded.push_back(WriteCoded(tag));
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // One file of each coded format, in the order of kCodedTags.
    std::vector<std::string> coded;

    std::string Write(const char* name, uint16_t bits) const {
        mmsystem::WaveFormatRecord format;
        format.format = mmsystem::MakePcmFormat(44100, 2, bits);
        return WriteFormat(name, format);
    }
    std::string WriteCoded(uint16_t tag) const {
        return WriteFormat(("coded" + std::to_string(tag) + ".wav").c_str(), CodedFormat(tag));
    }
    std::string WriteFormat(const char* name, const mmsystem::WaveFormatRecord& format) const {
        const std::string path = (dir / name).string();
        FileMMIO engine;
        engine.SetFileFormat(format);
        engine.Create(path, 1);
        const std::vector<int16_t> samples = Noise(441000 * 2);
        engine.Write(reinterpret_cast<const uint8_t*>(samples.data()), int32_t(samples.size() * 2));
        engine.Close();
        return path;
    }
};

const Files& Fixture() {
    static const Files files;
    return files;
}

// Reads the whole file through the engine as a player does; counts the array samples.
void ReadThroughEngine(benchmark::State& state, const std::string& path,
                       const WaveFormatEx* arrays) {
    FileMMIO engine;
    std::vector<uint8_t> buffer;
    int64_t samples = 0;
    for (auto _ : state) {
        engine.Open(path, 1, 1);
        if (arrays != nullptr) engine.SetArrayFormat(*arrays);
        const int32_t want = kReadFrames * engine.ArrayFormat().blockAlign;
        for (;;) {
            const int32_t request = engine.ReadRequestSize(want, false);
            if (buffer.size() < size_t(request) + 40960) buffer.resize(size_t(request) + 40960);
            uint8_t* out = buffer.data();
            const int32_t got = engine.Read(&out, request, false);
            if (got <= 0) break;
            benchmark::DoNotOptimize(out[got - 1]);
            samples += got / 2;
        }
        engine.Close();
    }
    state.SetItemsProcessed(samples);
}

void BM_ReadPcm16(benchmark::State& state) { ReadThroughEngine(state, Fixture().pcm16, nullptr); }

void BM_ReadPcm8As16(benchmark::State& state) { ReadThroughEngine(state, Fixture().pcm8, nullptr); }

void BM_ReadStereoAsMono(benchmark::State& state) {
    const WaveFormatEx mono = mmsystem::MakePcmFormat(44100, 1, 16);
    ReadThroughEngine(state, Fixture().pcm16, &mono);
}

// Coded files through the engine's own codecs: decoded whole, and ten seconds encoded.
void BM_ReadCoded(benchmark::State& state) {
    ReadThroughEngine(state, Fixture().coded[size_t(state.range(0))], nullptr);
}

void BM_WriteCoded(benchmark::State& state) {
    const uint16_t tag = kCodedTags[state.range(0)];
    const std::string path = (Fixture().dir / "written.wav").string();
    const std::vector<int16_t> samples = Noise(441000 * 2);
    FileMMIO engine;
    int64_t written = 0;
    for (auto _ : state) {
        engine.SetFileFormat(CodedFormat(tag));
        engine.Create(path, 1);
        const int32_t block = kReadFrames * 4;
        for (size_t at = 0; at < samples.size() * 2; at += size_t(block)) {
            const auto bytes = int32_t(std::min<size_t>(size_t(block), samples.size() * 2 - at));
            engine.Write(reinterpret_cast<const uint8_t*>(samples.data()) + at, bytes);
        }
        engine.Close();
        written += int64_t(samples.size());
    }
    state.SetItemsProcessed(written);
}

// The same file through the component's ReadFile, arrays and carried bytes included.
void BM_ReadPcm16ThroughComponent(benchmark::State& state) {
    auto component = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    const std::u16string name = com::FromUtf8(Fixture().pcm16);
    int64_t samples = 0;
    for (auto _ : state) {
        component->OpenFile(name, DEFAULT, READ);
        for (;;) {
            SafeArray block;
            component->ReadFile(kReadFrames, &block);
            if (block.values.empty()) break;
            samples += int64_t(block.values.size());
        }
        component->CloseFile();
    }
    state.SetItemsProcessed(samples);
}

// A whole file through libsndfile into `block`: the samples read, or -1 when it cannot be
// opened.
int64_t ReadWithLibsndfile(const std::string& path, std::vector<int16_t>& block) {
    block.resize(size_t(kReadFrames) * 2);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    int64_t samples = 0;
    for (;;) {
        const sf_count_t frames = sf_readf_short(file, block.data(), kReadFrames);
        if (frames <= 0) break;
        benchmark::DoNotOptimize(block[size_t(frames) * 2 - 1]);
        samples += frames * info.channels;
    }
    sf_close(file);
    return samples;
}

// The same file and arrays through libsndfile, the peer for the component's read.
void BM_ReadPcm16ThroughLibsndfile(benchmark::State& state) {
    std::vector<int16_t> block;
    int64_t samples = 0;
    for (auto _ : state) {
        const int64_t read = ReadWithLibsndfile(Fixture().pcm16, block);
        if (read < 0) {
            state.SkipWithError("libsndfile could not open the file");
            break;
        }
        samples += read;
    }
    state.SetItemsProcessed(samples);
}

// Ten minutes and an hour of 44.1 kHz stereo noise, written once per run.
const std::string& LongPcm16(int seconds) {
    static std::map<int, std::string> files;
    std::string& path = files[seconds];
    if (path.empty()) {
        path = (Fixture().dir / ("long" + std::to_string(seconds) + ".wav")).string();
        FileMMIO engine;
        mmsystem::WaveFormatRecord format;
        format.format = mmsystem::MakePcmFormat(44100, 2, 16);
        engine.SetFileFormat(format);
        engine.Create(path, 1);
        const std::vector<int16_t> second = Noise(44100 * 2);
        for (int i = 0; i < seconds; ++i)
            engine.Write(reinterpret_cast<const uint8_t*>(second.data()), int32_t(second.size() * 2));
        engine.Close();
    }
    return path;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A whole file through the component's ReadFile as the cart tools read: the same array handed
// back on every read. The samples read, or -1 when it cannot be opened.
int64_t ReadWithComponent(const std::string& path, SafeArray& block) {
    auto component = com::ComPtr<CAudioFile2>::Adopt(new CAudioFile2());
    if (!com::Succeeded(component->OpenFile(com::FromUtf8(path), DEFAULT, READ))) return -1;
    int64_t samples = 0;
    for (;;) {
        component->ReadFile(kReadFrames, &block);
        if (block.values.empty()) break;
        benchmark::DoNotOptimize(block.values.back());
        samples += int64_t(block.values.size());
    }
    component->CloseFile();
    return samples;
}

// Ten minutes and an hour read through the component and through libsndfile in turn, pair
// after pair (who goes first alternates): the median CPU time of each and the ratio,
// libsndfile over the component (above 1 the component is the faster). Pin it to one core.
void BM_ReadLongPcm16BesideLibsndfile(benchmark::State& state) {
    const int seconds = BenchSmoke() ? 10 : int(state.range(0));
    const std::string& path = LongPcm16(seconds);
    const int pairs = BenchSmoke() ? 1 : 7;
    std::vector<double> ours, theirs;
    SafeArray array;  // each side keeps its buffer from file to file
    std::vector<int16_t> block;
    const char* failure = nullptr;
    for (auto _ : state) {
        for (int pair = 0; pair < pairs && !failure; ++pair) {
            for (int turn = 0; turn < 2 && !failure; ++turn) {
                const bool component = (turn == 0) == (pair % 2 == 0);
                const double start = CpuSeconds();
                const int64_t samples =
                    component ? ReadWithComponent(path, array) : ReadWithLibsndfile(path, block);
                (component ? ours : theirs).push_back(CpuSeconds() - start);
                if (samples != int64_t(seconds) * 44100 * 2)
                    failure = component ? "the component read short" : "libsndfile read short";
            }
        }
        if (failure) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(MedianOf(ours));
    }
    if (failure) return;
    state.counters["component_s"] = MedianOf(ours);
    state.counters["libsndfile_s"] = MedianOf(theirs);
    state.counters["ratio"] = MedianOf(ours) > 0 ? MedianOf(theirs) / MedianOf(ours) : 0;
}

// A linear sweep from 20 Hz to just below half the rate, at half of full scale.
struct Sweep {
    double seconds = 8;
    double from = 20;
    double to;
    double amplitude = 16384;

    explicit Sweep(double rate) : to(0.49 * rate) {}
    double FrequencyAt(double t) const { return from + (to - from) * t / seconds; }
    double At(double t) const {
        return amplitude * std::sin(2 * M_PI * (from * t + (to - from) * t * t / (2 * seconds)));
    }
    std::vector<int16_t> Samples(double rate) const {
        std::vector<int16_t> out(size_t(seconds * rate));
        for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(std::lrint(At(double(i) / rate)));
        return out;
    }
};

std::vector<int16_t> ThroughOurs(const std::vector<int16_t>& in, uint32_t from, uint32_t to,
                                 int channels) {
    CPcmConvert converter;
    converter.SetSourceFormat(from, uint16_t(channels), 16);
    converter.SetDestinationFormat(to, uint16_t(channels), 16);
    converter.Reset();
    std::vector<int16_t> out;
    std::vector<int16_t> block;
    const size_t step = size_t(kBlockFrames) * size_t(channels);
    for (size_t at = 0; at < in.size(); at += step) {
        const auto bytes = uint32_t(std::min(step, in.size() - at) * 2);
        block.resize(converter.DestinationBytesFor(bytes) / 2 + 64);
        int32_t produced = 0;
        converter.Convert(reinterpret_cast<const uint8_t*>(in.data() + at),
                          reinterpret_cast<uint8_t*>(block.data()), int32_t(bytes), produced);
        out.insert(out.end(), block.begin(), block.begin() + produced / 2);
    }
    // The tail the filter's look-ahead held back.
    block.resize(converter.FlushBytes() / 2);
    const int32_t tail = converter.Flush(reinterpret_cast<uint8_t*>(block.data()),
                                         int32_t(block.size() * 2));
    out.insert(out.end(), block.begin(), block.begin() + tail / 2);
    return out;
}

std::vector<int16_t> ThroughSoxr(const std::vector<int16_t>& in, uint32_t from, uint32_t to,
                                 int channels) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_io_spec_t plain = io;
    plain.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t soxr = soxr_create(from, to, unsigned(channels), nullptr, &plain, &quality, nullptr);
    std::vector<int16_t> out;
    std::vector<int16_t> block(size_t(double(kBlockFrames) * to / from + 64) * size_t(channels));
    const size_t frames = in.size() / size_t(channels);
    for (size_t at = 0;; at += kBlockFrames) {
        const bool end = at >= frames;
        const size_t n = end ? 0 : std::min<size_t>(kBlockFrames, frames - at);
        size_t used = 0;
        size_t made = 0;
        soxr_process(soxr, end ? nullptr : in.data() + at * size_t(channels), n, &used,
                     block.data(), block.size() / size_t(channels), &made);
        out.insert(out.end(), block.begin(), block.begin() + long(made) * channels);
        if (end && made == 0) break;
    }
    soxr_delete(soxr);
    return out;
}

using Resampler = std::vector<int16_t> (*)(const std::vector<int16_t>&, uint32_t, uint32_t, int);

// Stereo, one second, in blocks of 4096 frames; items are input samples.
void Resample(benchmark::State& state, Resampler resampler) {
    const auto from = uint32_t(state.range(0));
    const auto to = uint32_t(state.range(1));
    const std::vector<int16_t> mono = Sweep(from).Samples(from);
    std::vector<int16_t> stereo;
    for (size_t i = 0; i < size_t(from); ++i) stereo.insert(stereo.end(), {mono[i], mono[i]});
    for (auto _ : state) benchmark::DoNotOptimize(resampler(stereo, from, to, 2));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(stereo.size()));
}

void BM_ResampleOurs(benchmark::State& state) { Resample(state, ThroughOurs); }
void BM_ResampleSoxr(benchmark::State& state) { Resample(state, ThroughSoxr); }

void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn = 1;
            for (size_t k = 0; k < len / 2; ++k, wn *= w) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Energy per bin of a Blackman-Harris windowed block (sidelobes below -92 dB).
std::vector<double> Spectrum(const std::vector<double>& block) {
    const size_t n = block.size();
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double x = 2 * M_PI * double(i) / double(n);
        const double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = block[i] * w;
    }
    Fft(a);
    std::vector<double> energy(n / 2 + 1);
    for (size_t k = 0; k < energy.size(); ++k) energy[k] = std::norm(a[k]);
    return energy;
}

// Block by block along the sweep: the level of the tone against the ideal up to 45 % and up
// to 90 % of the lower Nyquist rate (pass band), what else is there while the tone is in both
// bands (images, aliases, noise), and what comes out while the tone is above the new Nyquist
// rate (folding).
void SweepQuality(benchmark::State& state, Resampler resampler) {
    const auto from = uint32_t(state.range(0));
    const auto to = uint32_t(state.range(1));
    const Sweep sweep(from);
    std::vector<int16_t> out;
    for (auto _ : state) out = resampler(sweep.Samples(from), from, to, 1);
    const size_t n = 2048;
    const double binHz = double(to) / double(n);
    const double band = std::min(from, to) / 2.0;
    double passband = 0;
    double passbandTop = 0;
    double spurious = -200;
    double folded = -200;
    double reference = 0;
    std::vector<double> block(n);
    for (size_t start = n; start + 2 * n <= out.size(); start += n) {
        const double t0 = double(start) / to;
        const double t1 = double(start + n) / to;
        const double low = sweep.FrequencyAt(t0);
        const double high = sweep.FrequencyAt(t1);
        const auto first = size_t(std::max(0.0, low / binHz - 8));
        const auto last = size_t(std::min(double(n / 2), high / binHz + 8));
        for (size_t i = 0; i < n; ++i) block[i] = out[start + i];
        const std::vector<double> got = Spectrum(block);
        double total = 0;
        double tone = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            total += got[k];
            if (k >= first && k <= last) tone += got[k];
        }
        if (high < 0.9 * band) {
            for (size_t i = 0; i < n; ++i) block[i] = sweep.At(double(start + i) / to);
            const std::vector<double> ideal = Spectrum(block);
            double expected = 0;
            for (size_t k = first; k <= last; ++k) expected += ideal[k];
            reference = std::max(reference, expected);
            const double error = std::abs(10 * std::log10(tone / expected));
            passbandTop = std::max(passbandTop, error);
            if (high < 0.45 * band) passband = std::max(passband, error);
            spurious =
                std::max(spurious, 10 * std::log10(std::max(total - tone, 1e-30) / expected));
        } else if (low > band && reference > 0) {
            folded = std::max(folded, 10 * std::log10(std::max(total, 1e-30) / reference));
        }
    }
    state.counters["passband_dB"] = passband;
    state.counters["passband_top_dB"] = passbandTop;
    state.counters["spurious_dB"] = spurious;
    if (to < from) state.counters["folded_dB"] = folded;
}

void BM_SweepOurs(benchmark::State& state) { SweepQuality(state, ThroughOurs); }
void BM_SweepSoxr(benchmark::State& state) { SweepQuality(state, ThroughSoxr); }

void Ratios(benchmark::internal::Benchmark* b) {
    b->Args({44100, 48000})->Args({48000, 44100})->Args({8000, 44100})->Args({44100, 22050});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ReadPcm16);
BENCHMARK(BM_ReadPcm8As16);
BENCHMARK(BM_ReadStereoAsMono);
BENCHMARK(BM_ReadCoded)->DenseRange(0, std::size(kCodedTags) - 1);
BENCHMARK(BM_WriteCoded)->DenseRange(0, std::size(kCodedTags) - 1);
BENCHMARK(BM_ReadPcm16ThroughComponent);
BENCHMARK(BM_ReadPcm16ThroughLibsndfile);
BENCHMARK(BM_ReadLongPcm16BesideLibsndfile)
    ->ArgName("seconds")
    ->Arg(600)
    ->Arg(3600)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleOurs)->Apply(Ratios);
BENCHMARK(BM_ResampleSoxr)->Apply(Ratios);
BENCHMARK(BM_SweepOurs)->Apply(Ratios)->Iterations(1);
BENCHMARK(BM_SweepSoxr)->Apply(Ratios)->Iterations(1);
