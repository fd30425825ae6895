// Each codec's encode and decode throughput (samples per second, 8 kHz mono telephony signal)
// beside libsndfile's for the same format, read from and written to memory; each encoding's
// signal-to-noise ratio (snr_db, decoded by the same library) beside it.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audiofile/codecs/CAlaw.h"
#include "audiofile/codecs/CG72x.h"
#include "audiofile/codecs/CGsm.h"
#include "audiofile/codecs/CImaAdpcm.h"
#include "audiofile/codecs/CMsAdpcm.h"
#include "audiofile/codecs/CUlaw.h"
#include "audiofile/codecs/CVox.h"

namespace {

// Pushes one synthetic telephony signal through a list of coders and reports how fast each codes
// and decodes it. Our coders are wrapped in Ours, a set of callables of one shape, so OursEncode
// and OursDecode serve them all. libsndfile works on a MemoryFile through virtual I/O callbacks,
// so no disk time is counted. After the timed loop both encode benchmarks decode the coded signal
// and compare it with the original in SnrDb. The benchmarks are registered during static
// initialisation. The signal is 1,048,576 samples, about 131 seconds at 8 kHz.
constexpr int kSamples = 1 << 20;

// Three drifting tones and a little noise: busy enough that no coder idles.
const std::vector<int16_t>& Signal() {
    static const std::vector<int16_t> signal = [] {
        std::vector<int16_t> s(kSamples);
        uint32_t noise = 12345;
        for (int i = 0; i < kSamples; ++i) {
            const double t = i / 8000.0;
            noise = noise * 1103515245u + 12345u;
            const double v = 6000 * std::sin(2 * M_PI * (300 + 40 * std::sin(t)) * t) +
                             4000 * std::sin(2 * M_PI * 1100 * t) +
                             2000 * std::sin(2 * M_PI * 2500 * t) +
                             static_cast<int>((noise >> 16) & 0x1FF) - 256;
            // The noise term runs from -256 to 255, so the sum stays within 6000 + 4000 + 2000 +
            // 256 = 12256 and the cast cannot overflow.
            s[i] = static_cast<int16_t>(v);
        }
        return s;
    }();
    return signal;
}

// Signal-to-noise ratio in dB of a decoding against the signal, over the samples it has.
double SnrDb(const std::vector<int16_t>& decoded, size_t count) {
    const std::vector<int16_t>& pcm = Signal();
    double signal = 0, noise = 0;
    // decoded must hold count samples; the limit to the signal's length ignores what a decoder
    // adds past its end.
    for (size_t i = 0; i < std::min(count, pcm.size()); ++i) {
        const double d = double(pcm[i]) - decoded[i];
        signal += double(pcm[i]) * pcm[i];
        noise += d * d;
    }
    // An exact decoding leaves no noise to divide by and reports 999. Signal energy 100 times the
    // noise energy gives 20 dB.
    return noise > 0 ? 10 * std::log10(signal / noise) : 999;
}

// Reads and writes share the one position, so it must be set back to 0 before a written file is
// read.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    MemoryFile& f = *static_cast<MemoryFile*>(user);
    // Any other whence counts from the end: offset -10 in a file of 100 bytes gives 90.
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.position : Length(user);
    f.position = base + offset;
    return f.position;
}
sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    MemoryFile& f = *static_cast<MemoryFile*>(user);
    // A position past the end leaves nothing available, so the read returns 0 rather than a
    // negative count.
    const sf_count_t available = std::max<sf_count_t>(0, Length(user) - f.position);
    const sf_count_t n = std::min(count, available);
    std::memcpy(ptr, f.bytes.data() + f.position, static_cast<size_t>(n));
    f.position += n;
    return n;
}
sf_count_t Write(const void* ptr, sf_count_t count, void* user) {
    MemoryFile& f = *static_cast<MemoryFile*>(user);
    // Grows only when the write passes the end; a write further back, as when a header is filled
    // in on closing, overwrites in place and keeps the length.
    if (f.position + count > Length(user)) f.bytes.resize(static_cast<size_t>(f.position + count));
    std::memcpy(f.bytes.data() + f.position, ptr, static_cast<size_t>(count));
    f.position += count;
    return count;
}
sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->position; }
// The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
SF_VIRTUAL_IO kMemoryIo = {Length, Seek, Read, Write, Tell};

// Raw formats have no header, so a reader too must be told rate, channels and format. Each open
// gets a fresh copy because libsndfile writes to the structure.
SF_INFO Info(int format) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    return info;
}

void SndfileEncode(benchmark::State& state, int format) {
    const std::vector<int16_t>& pcm = Signal();
    MemoryFile file;
    // Reserved before timing; clear() keeps the capacity, so later passes need not allocate again.
    file.bytes.reserve(pcm.size() * 2 + 4096);
    for (auto _ : state) {
        file.bytes.clear();
        file.position = 0;
        SF_INFO info = Info(format);
        SNDFILE* sf = sf_open_virtual(&kMemoryIo, SFM_WRITE, &info, &file);
        if (sf == nullptr) {
            state.SkipWithError(sf_strerror(nullptr));
            return;
        }
        benchmark::DoNotOptimize(sf_write_short(sf, pcm.data(), kSamples));
        // Closing belongs to the timed work: it writes out what the coder still holds and
        // completes the header.
        sf_close(sf);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    file.position = 0;
    SF_INFO info = Info(format);
    SNDFILE* sf = sf_open_virtual(&kMemoryIo, SFM_READ, &info, &file);
    std::vector<int16_t> decoded(kSamples);
    const sf_count_t read = sf_read_short(sf, decoded.data(), kSamples);
    sf_close(sf);
    // A negative count would turn into a huge size_t, so it is raised to 0 first.
    state.counters["snr_db"] = SnrDb(decoded, static_cast<size_t>(std::max<sf_count_t>(read, 0)));
}

// Several of libsndfile's coders cannot seek, so every pass opens the file anew; the header
// costs little beside a million samples.
void SndfileDecode(benchmark::State& state, int format) {
    MemoryFile file;
    {
        SF_INFO info = Info(format);
        SNDFILE* sf = sf_open_virtual(&kMemoryIo, SFM_WRITE, &info, &file);
        if (sf == nullptr) {
            state.SkipWithError(sf_strerror(nullptr));
            return;
        }
        sf_write_short(sf, Signal().data(), kSamples);
        sf_close(sf);
    }
    std::vector<int16_t> out(kSamples);
    int64_t samples = 0;
    for (auto _ : state) {
        file.position = 0;
        SF_INFO info = Info(format);
        SNDFILE* sf = sf_open_virtual(&kMemoryIo, SFM_READ, &info, &file);
        const sf_count_t read = sf_read_short(sf, out.data(), kSamples);
        sf_close(sf);
        // Block coders may not return exactly the samples put in, so up to a tenth may be missing;
        // below 943,718 the run is an error. The rate counts the samples really read.
        if (read < kSamples * 9 / 10) {
            state.SkipWithError("libsndfile read short");
            return;
        }
        samples += read;
    }
    state.SetItemsProcessed(samples);
}

// Our block calls, made on the whole signal at once as the format engine would in a loop.
struct Ours {
    // The int after the two pointers is the input size in bytes, and the last argument receives
    // the output size in bytes; hence kSamples * 2 for PCM going in and produced / 2 for samples
    // coming out.
    std::function<int(const int16_t*, uint8_t*, int, int&)> encode;
    std::function<int(const uint8_t*, int16_t*, int, int&)> decode;
    std::function<void()> reset = [] {};
};

void OursEncode(benchmark::State& state, Ours codec) {
    const std::vector<int16_t>& pcm = Signal();
    std::vector<uint8_t> out(pcm.size() * 2);
    for (auto _ : state) {
        codec.reset();
        int produced;
        benchmark::DoNotOptimize(codec.encode(pcm.data(), out.data(), kSamples * 2, produced));
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    codec.reset();
    int coded;
    codec.encode(pcm.data(), out.data(), kSamples * 2, coded);
    // One codec object does both directions, so the decoding must not start from state the
    // encoding left behind.
    codec.reset();
    // The extra 4096 samples leave room for a decoding that comes out longer than the signal.
    std::vector<int16_t> decoded(kSamples + 4096);
    int produced;
    codec.decode(out.data(), decoded.data(), coded, produced);
    state.counters["snr_db"] = SnrDb(decoded, static_cast<size_t>(produced / 2));
}

void OursDecode(benchmark::State& state, Ours codec) {
    std::vector<uint8_t> coded(Signal().size() * 2);
    int codedBytes;
    codec.encode(Signal().data(), coded.data(), kSamples * 2, codedBytes);
    std::vector<int16_t> out(kSamples + 4096);
    int64_t samples = 0;
    for (auto _ : state) {
        codec.reset();
        int produced;
        benchmark::DoNotOptimize(codec.decode(coded.data(), out.data(), codedBytes, produced));
        samples += produced / 2;
    }
    state.SetItemsProcessed(samples);
}

CAlaw alaw;
CUlaw ulaw;
CG72x g72x;
CGsm gsm;
CImaAdpcm ima;
CMsAdpcm msAdpcm;
CMsAdpcm msAdpcmFull;  // every predictor with every step, beside the usual narrower search
CVox vox;

// The codec is captured by reference and must outlive the registered benchmarks, which is why the
// codecs are globals. The generic lambdas take their pointer types from the std::function they are
// stored in.
template <typename Codec>
Ours Blocks(
    Codec& codec, std::function<void()> reset = [] {}) {
    return {[&codec](auto s, auto d, int m, int& p) { return codec.Encode(s, d, m, p); },
            [&codec](auto s, auto d, int n, int& p) { return codec.Decode(s, d, n, p); }, reset};
}

// All four bit widths share the one g72x object, so the width is passed with every call.
Ours G72x(int bits) {
    return {[bits](auto s, auto d, int m, int& p) { return g72x.Encode(bits, s, d, m, p); },
            [bits](auto s, auto d, int n, int& p) { return g72x.Decode(bits, s, d, n, p); },
            [] { g72x.Reset(); }};
}

// Without a wider search, full stays empty; its encode then tests false and no benchmark is
// registered for it.
struct Entry {
    const char* name;
    int sndfileFormat;  // 0: libsndfile has no such coder
    Ours ours;
    Ours full = {};  // the coder's widest search, where it has a narrower one by default
};

// The initialiser runs before main, so the benchmarks are known when the framework starts. It must
// stay below the codecs: globals of one file are initialised in order, and this one configures
// them.
const bool kRegistered = [] {
    // The ADPCM coders get their format once, here; they have no reset hook, so every pass relies
    // on this setup.
    ima.Configure(CImaAdpcm::kWaveBlocks, 8000, 1, 4, 0, 0);
    msAdpcm.SetFormat(8000, 1);
    msAdpcmFull.SetFormat(8000, 1);
    msAdpcmFull.SetFullSearch(true);
    const Entry entries[] = {
        {"alaw", SF_FORMAT_RAW | SF_FORMAT_ALAW, Blocks(alaw)},
        {"ulaw", SF_FORMAT_RAW | SF_FORMAT_ULAW, Blocks(ulaw)},
        {"g726_16", 0, G72x(2)},
        {"g723_24", SF_FORMAT_AU | SF_FORMAT_G723_24, G72x(3)},
        {"g721_32", SF_FORMAT_AU | SF_FORMAT_G721_32, G72x(4)},
        {"g723_40", SF_FORMAT_AU | SF_FORMAT_G723_40, G72x(5)},
        {"gsm610_wav49", SF_FORMAT_WAV | SF_FORMAT_GSM610, Blocks(gsm, [] { gsm.Reset(); })},
        {"ima_adpcm_wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, Blocks(ima)},
        {"ms_adpcm_wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, Blocks(msAdpcm), Blocks(msAdpcmFull)},
        {"vox", SF_FORMAT_RAW | SF_FORMAT_VOX_ADPCM, Blocks(vox, [] { vox.Reset(); })},
    };
    // An entry yields two to five benchmarks: g726_16 has only our decode and encode, while
    // ms_adpcm_wav adds both of libsndfile's and the full search.
    for (const Entry& e : entries) {
        const std::string name = e.name;
        benchmark::RegisterBenchmark((name + "/decode/ours").c_str(), OursDecode, e.ours);
        if (e.sndfileFormat != 0) {
            benchmark::RegisterBenchmark((name + "/decode/libsndfile").c_str(), SndfileDecode,
                                         e.sndfileFormat);
        }
        benchmark::RegisterBenchmark((name + "/encode/ours").c_str(), OursEncode, e.ours);
        if (e.full.encode) {
            benchmark::RegisterBenchmark((name + "/encode/ours_full_search").c_str(), OursEncode,
                                         e.full);
        }
        if (e.sndfileFormat != 0) {
            benchmark::RegisterBenchmark((name + "/encode/libsndfile").c_str(), SndfileEncode,
                                         e.sndfileFormat);
        }
    }
    return true;
}();

}  // namespace
