// A split reads its whole day's log whenever the log is opened or copied in; a day's log of
// 10,000 lines must take 2 ms. A line is parsed once (LogLine) and every field read from that;
// LogDayBesidePlainSplit puts that beside cutting the same lines at their bars, the least a
// reader of the fields could do; the forms below show what reading each field from the text
// costs.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <QStringTokenizer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/AdvertLog_FN.h"

namespace {

using namespace AdvertLog_FN;

// A day of 10,000 items: most in the current layout, some with notes and extra numbers, and
// a share of each older layout that schedulers still deliver.
QStringList DayLog() {
    QStringList lines;
    for (int i = 0; i < 10000; ++i) {
        const int seconds = 6 * 3600 + i * 6;
        const QString cart = QString::number(10000 + i % 5000);
        const QString title = QStringLiteral("Advert number %1 for the day").arg(i);
        const QString hhmm = MakeLogLineFromSeconds(seconds, "", "", "", "", 0).left(5);
        switch (i % 10) {
            case 7:  // C layout
                lines << QStringLiteral("C%1%2:  %3%4 0:30    SCHED-%5")
                             .arg(hhmm.left(2), hhmm.mid(3, 2), cart.right(4),
                                  title.left(26).leftJustified(26))
                             .arg(i);
                break;
            case 8:  // bar at 5
                lines << QStringLiteral("%1|%2:00|%3|ABC |%4||  30")
                             .arg(i % 1000, 4, 10, QLatin1Char('0'))
                             .arg(hhmm, cart.right(5), title.leftJustified(42));
                break;
            case 9:  // short layout
                lines << QStringLiteral("%1|ABC |%2|%3| 30|SCHED-%4")
                             .arg(hhmm, cart.right(4), title.leftJustified(30).left(30))
                             .arg(i);
                break;
            default:
                lines << MakeLogLineFromSeconds(
                    seconds, "ABC", cart, title, QStringLiteral("SCHED-%1").arg(i), 29.6f,
                    i % 3 ? QString() : QStringLiteral("Read: 50% off"), i % 4);
        }
    }
    return lines;
}

// Every field, as the log reader takes them from each line.
template <typename Line>
void ReadEveryField(const Line& line) {
    benchmark::DoNotOptimize(GetLogLineTime(line));
    benchmark::DoNotOptimize(GetLogLineLength(line));
    benchmark::DoNotOptimize(GetLogLineChainCode(line));
    benchmark::DoNotOptimize(GetLogLineCart(line, 1000));
    benchmark::DoNotOptimize(GetLogLineTitle(line));
    benchmark::DoNotOptimize(GetLogLineSchedulerRef(line));
    benchmark::DoNotOptimize(GetLogLineNotes(line));
}

// Parsed once into its fields, then read: how the programs read a log.
void BM_ReadDayLogParsedOnce(benchmark::State& state) {
    const QStringList lines = DayLog();
    for (auto _ : state) {
        for (const QString& line : lines) ReadEveryField(LogLine(line));
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_ReadDayLogParsedOnce)->Unit(benchmark::kMillisecond);

// Each line cut at its bars and every piece trimmed, without the layouts or the numbers.
void SplitEveryField(QStringView line) {
    for (const QStringView field : QStringTokenizer(line, u'|'))
        benchmark::DoNotOptimize(TrimBlanks(field));
}

// Milliseconds that `read` takes for the whole day.
template <typename Read>
double DayMilliseconds(const QStringList& lines, Read read) {
    const auto start = std::chrono::steady_clock::now();
    for (const QString& line : lines) read(line);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The day read as the programs read it beside the same lines cut plainly, in turns so that a
// loaded machine weighs on both alike: medians of the turns, and their ratio.
void LogDayBesidePlainSplit(benchmark::State& state) {
    constexpr int kTurns = 201;
    const QStringList lines = DayLog();
    for (auto _ : state) {
        std::vector<double> logDay, plainSplit;
        for (int turn = 0; turn < kTurns; ++turn) {
            logDay.push_back(
                DayMilliseconds(lines, [](const QString& line) { ReadEveryField(LogLine(line)); }));
            plainSplit.push_back(DayMilliseconds(lines, SplitEveryField));
        }
        state.counters["ms_log_day"] = Median(logDay);
        state.counters["ms_plain_split"] = Median(plainSplit);
        state.counters["ratio"] = Median(logDay) / Median(plainSplit);
    }
}
BENCHMARK(LogDayBesidePlainSplit)->Iterations(1)->Unit(benchmark::kMillisecond);

// Normalised once, then each field read from the text.
void BM_ReadDayLog(benchmark::State& state) {
    const QStringList lines = DayLog();
    for (auto _ : state) {
        for (const QString& line : lines) ReadEveryField(NormaliseLogLine(line));
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_ReadDayLog)->Unit(benchmark::kMillisecond);

// Each reader given the raw line, so that each parses it again.
void BM_ReadDayLogRaw(benchmark::State& state) {
    const QStringList lines = DayLog();
    for (auto _ : state) {
        for (const QString& line : lines) ReadEveryField(line);
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_ReadDayLogRaw)->Unit(benchmark::kMillisecond);

}  // namespace
