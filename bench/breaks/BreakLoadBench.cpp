// Opening a day's log: every line read, normalised and put into its break. A day of breaks
// must load in a few milliseconds, and a damaged log must not hold the program up either.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/AdvertLog_FN.h"
#include "engine/cSplit.h"

namespace {

constexpr qint32 kDay = 46037;  // 15 January 2026: its log is 260115.log

// One line per break: `times` distinct times one second apart, repeated in turn, so that
// two times give the alternating log of a broken scheduler.
QByteArray Log(int lines, int times) {
    QByteArray log;
    for (int i = 0; i < lines; ++i) {
        const float seconds = static_cast<float>(6 * 3600 + i % times);
        log += AdvertLog_FN::MakeLogLineFromSeconds(seconds, "", QString::number(1000 + i % 500),
                                                    QStringLiteral("Advert %1").arg(i), "SCHED", 30)
                   .toUtf8() +
               "\r\n";
    }
    return log;
}

void LoadLog(benchmark::State& state, int lines, int times) {
    QTemporaryDir folder;
    QFile file(folder.filePath("260115.log"));
    if (!file.open(QIODevice::WriteOnly) || file.write(Log(lines, times)) < 0) {
        state.SkipWithError("the log could not be written");
        return;
    }
    file.close();
    cSplit split;
    split.LogDestinationDirectoryRaw = folder.path();
    split.LogFileExtension = "log";
    split.LogFileDateFormat = "yymmdd";
    for (auto _ : state) {
        benchmark::DoNotOptimize(split.OpenLogFileByDate(kDay));
        benchmark::DoNotOptimize(split.HasLogItems());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

// A day's breaks at distinct times, in order.
void BM_LoadLogOfDistinctTimes(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    LoadLog(state, lines, lines);
}
// More than a day can hold: refused once it is known.
BENCHMARK(BM_LoadLogOfDistinctTimes)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

// Every line a break of its own, all at two times; the time per line stays flat as the log
// grows (16,000 lines are more breaks than a day holds: refused once it is known).
void BM_LoadLogOfTwoAlternatingTimes(benchmark::State& state) {
    LoadLog(state, static_cast<int>(state.range(0)), 2);
}
BENCHMARK(BM_LoadLogOfTwoAlternatingTimes)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
