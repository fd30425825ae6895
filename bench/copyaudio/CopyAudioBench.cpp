// The copy engine beside its floor and its reference, in one run on the same file: an hour
// (ORVANE_BENCH_SECONDS to change it) of 44.1 kHz stereo WAVE copied
// - by the copy engine into 16-bit PCM WAVE with RMS normalisation (two passes: measuring,
//   then copying with the gain);
// - by `cp` (the floor: only the bytes moved);
// - by `sox --norm` (SoX's own two-pass peak normalisation of the same file).
// "realtime" is seconds of audio per second of wall time; the files live in a temporary
// folder that is removed afterwards.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "tools/copyaudio/cCopyAudioFileNCT.h"

namespace {

int Seconds() {
    const char* text = std::getenv("ORVANE_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 3600;
}

struct Fixture {
    QTemporaryDir dir;
    QString source;
    Fixture() {
        source = dir.filePath("hour.wav");
        QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth",
                                  QString::number(Seconds()), "pinknoise", "tremolo", "0.5", "60",
                                  "vol", "0.3"});
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void Report(benchmark::State& state) {
    state.counters["realtime"] =
        benchmark::Counter(double(Seconds()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CopyEngineRms(benchmark::State& state) {
    Fixture& f = Shared();
    const QString target = f.dir.filePath("engine.wav");
    for (auto _ : state) {
        cCopyAudioFileNCT engine;
        engine.SetNormalise(true);
        engine.SetNormalisationMode(1);
        engine.SetNormalisePercentage(20);
        auto format = std::make_shared<::AudioFormat>();
        format->SetTypeCode(2);
        format->SetFormatTag(1);
        format->SetSampleRate(44100);
        format->SetChannels(2);
        format->SetBitsPerSample(16);
        float start = -1, end = -1;
        if (engine.CopyAudioFile(f.source, target, format, start, end) != 0)
            state.SkipWithError("the copy failed");
    }
    Report(state);
}

void BM_Cp(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) QProcess::execute("cp", {f.source, f.dir.filePath("cp.wav")});
    Report(state);
}

void BM_SoxNorm(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) QProcess::execute("sox", {"--norm", f.source, f.dir.filePath("sox.wav")});
    Report(state);
}

}  // namespace

BENCHMARK(BM_CopyEngineRms)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Cp)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SoxNorm)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
