// The copy engine's normalisation beside `sox --norm` (its own two-pass peak normalisation) on
// the same 44.1 kHz stereo WAVE, in one run: 3 minutes, 20 minutes and an hour, the engine in
// RMS and in peak mode. Each case runs the engine and sox in turn, pair after pair (who goes
// first alternates), and reports the median CPU time (user + system) and wall time of each,
// their ratios (sox over the engine: above 1 the engine is the faster) and the pages each had
// the system find (minor faults). Run it pinned to one core (`taskset -c 3 copyaudio_bench`):
// sox inherits the core. The label is a hash of the samples the engine wrote, which a change
// for speed must leave as it was. `cp` of the hour is the floor. ORVANE_BENCH_PAIRS sets the
// pairs per case; the files live in a temporary folder.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "bench/BenchSmoke.h"
#include "tools/copyaudio/cCopyAudioFileNCT.h"

extern char** environ;

namespace {

struct Cost {
    double cpu = 0;   // seconds of user and system time
    double wall = 0;  // seconds
    double faults = 0;  // pages the system had to find (minor faults)
    bool ok = false;
};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double CpuOf(const rusage& usage) { return Seconds(usage.ru_utime) + Seconds(usage.ru_stime); }

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A program run to its end, with the CPU time the system counted for it.
Cost RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Cost cost;
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return cost;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return cost;
    cost.wall = Now() - start;
    cost.cpu = CpuOf(usage);
    cost.faults = double(usage.ru_minflt);
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

// The engine's copy with normalisation, in this process.
Cost RunEngine(const QString& source, const QString& target, int mode) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double start = Now();
    cCopyAudioFileNCT engine;
    engine.SetNormalise(true);
    engine.SetNormalisationMode(mode);
    engine.SetNormalisePercentage(mode == 1 ? 20 : 90);
    auto format = std::make_shared<::AudioFormat>();
    format->SetTypeCode(2);
    format->SetFormatTag(1);
    format->SetSampleRate(44100);
    format->SetChannels(2);
    format->SetBitsPerSample(16);
    float from = -1, to = -1;
    Cost cost;
    cost.ok = engine.CopyAudioFile(source, target, format, from, to) == 0;
    cost.wall = Now() - start;
    getrusage(RUSAGE_SELF, &after);
    cost.cpu = CpuOf(after) - CpuOf(before);
    cost.faults = double(after.ru_minflt - before.ru_minflt);
    return cost;
}

// 64-bit FNV-1a of a WAVE file's data chunk; 0 when there is none.
quint64 SamplesHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = file.readAll();
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const quint32 size = quint32(uchar(bytes[at + 4])) | quint32(uchar(bytes[at + 5])) << 8 |
                             quint32(uchar(bytes[at + 6])) << 16 | quint32(uchar(bytes[at + 7])) << 24;
        if (bytes.mid(at, 4) == "data") {
            quint64 hash = 14695981039346656037ull;
            const qsizetype end = std::min<qsizetype>(bytes.size(), at + 8 + qsizetype(size));
            for (qsizetype i = at + 8; i < end; ++i) {
                hash ^= uchar(bytes[i]);
                hash *= 1099511628211ull;
            }
            return hash;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class Files {
public:
    // The engine's hidden files are noted in the scratch space of a root of the bench's own.
    Files() {
        if (qEnvironmentVariableIsEmpty("ORVANE_ROOT"))
            qputenv("ORVANE_ROOT", QFile::encodeName(dir_.filePath(QStringLiteral("root"))));
    }
    // Pink noise with a slow tremolo, the same samples on every run.
    const QString& Source(int seconds) {
        QString& path = sources_[seconds];
        if (path.isEmpty()) {
            path = dir_.filePath(QStringLiteral("source%1.wav").arg(seconds));
            const Cost made = RunProgram({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                          path.toStdString(), "synth", std::to_string(seconds),
                                          "pinknoise", "tremolo", "0.5", "60", "vol", "0.3"});
            if (!made.ok) path = QStringLiteral("(sox could not make the source)");
        }
        return path;
    }
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir dir_;
    std::map<int, QString> sources_;
};

Files& Shared() {
    static Files files;
    return files;
}

int Pairs(int seconds) {
    if (BenchSmoke()) return 1;
    const char* text = std::getenv("ORVANE_BENCH_PAIRS");
    const int pairs = text ? std::atoi(text) : 0;
    if (pairs > 0) return pairs;
    return seconds <= 180 ? 7 : seconds <= 1200 ? 5 : 3;
}

// Arguments: seconds of audio, and the engine's mode (1 RMS, 0 peak).
void BM_NormaliseBesideSox(benchmark::State& state) {
    const int seconds = BenchSmoke() ? 2 : int(state.range(0));
    const int mode = int(state.range(1));
    Files& files = Shared();
    const QString source = files.Source(seconds);
    const QString ours = files.Path("engine.wav"), theirs = files.Path("sox.wav");
    std::vector<double> engineCpu, engineWall, engineFaults, soxCpu, soxWall, soxFaults;
    const char* failure = nullptr;
    for (auto _ : state) {
        for (int pair = 0; pair < Pairs(seconds) && !failure; ++pair) {
            for (int turn = 0; turn < 2 && !failure; ++turn) {
                if ((turn == 0) == (pair % 2 == 0)) {
                    const Cost cost = RunEngine(source, ours, mode);
                    if (!cost.ok) failure = "the copy engine failed";
                    engineCpu.push_back(cost.cpu);
                    engineWall.push_back(cost.wall);
                    engineFaults.push_back(cost.faults);
                } else {
                    const Cost cost =
                        RunProgram({"sox", "--norm", source.toStdString(), theirs.toStdString()});
                    if (!cost.ok) failure = "sox --norm failed";
                    soxCpu.push_back(cost.cpu);
                    soxWall.push_back(cost.wall);
                    soxFaults.push_back(cost.faults);
                }
            }
        }
        if (failure) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(Median(engineWall));
    }
    if (failure) return;
    const double ourCpu = Median(engineCpu), theirCpu = Median(soxCpu);
    const double ourWall = Median(engineWall), theirWall = Median(soxWall);
    state.counters["engine_cpu_s"] = ourCpu;
    state.counters["sox_cpu_s"] = theirCpu;
    state.counters["cpu_ratio"] = ourCpu > 0 ? theirCpu / ourCpu : 0;
    state.counters["engine_wall_s"] = ourWall;
    state.counters["sox_wall_s"] = theirWall;
    state.counters["wall_ratio"] = ourWall > 0 ? theirWall / ourWall : 0;
    state.counters["engine_faults"] = Median(engineFaults);
    state.counters["sox_faults"] = Median(soxFaults);
    char label[64];
    std::snprintf(label, sizeof label, "%s %ds samples %016llx", mode == 1 ? "rms" : "peak",
                  seconds, static_cast<unsigned long long>(SamplesHash(ours)));
    state.SetLabel(label);
}

void BM_CpHour(benchmark::State& state) {
    Files& files = Shared();
    const QString source = files.Source(BenchSmoke() ? 2 : 3600);
    for (auto _ : state) {
        const Cost cost = RunProgram({"cp", source.toStdString(), files.Path("cp.wav").toStdString()});
        if (!cost.ok) {
            state.SkipWithError("cp failed");
            break;
        }
        state.SetIterationTime(cost.wall);
    }
}

}  // namespace

BENCHMARK(BM_NormaliseBesideSox)
    ->ArgNames({"seconds", "rms"})
    ->ArgsProduct({{180, 1200, 3600}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_CpHour)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
