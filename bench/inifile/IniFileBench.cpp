// Saving many keys of one INI file key by key against one batch, and reading a large file key
// by key as the cart groups are loaded. Every write ends with a flush to disk, so the single
// writes measure the disk as much as the code: run on the disk the programs use.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "platform/registry/PrivateProfile.h"

namespace {

constexpr int kKeysSaved = 1000;
constexpr int kSections = 80;
constexpr int kKeysPerSection = 100;

QString Section(int n) { return QStringLiteral("Group%1").arg(n % kSections); }
QString Key(int n) { return QStringLiteral("Cart%1").arg(n / kSections); }

// Each round saves the same keys with a new value, as a program saving its state again.
template <typename Save>
void SaveRounds(benchmark::State& state, const Save& save) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Split1.ini"));
    int round = 0;
    for (auto _ : state) save(file, QString::number(++round));
    state.SetItemsProcessed(state.iterations() * kKeysSaved);
}

void SingleWrites(benchmark::State& state) {
    SaveRounds(state, [](const QString& file, const QString& value) {
        for (int n = 0; n < kKeysSaved; ++n)
            benchmark::DoNotOptimize(PrivateProfile::WriteString(Section(n), Key(n), value, file));
    });
}
BENCHMARK(SingleWrites)->Unit(benchmark::kMillisecond)->Iterations(2);

void BatchWrite(benchmark::State& state) {
    SaveRounds(state, [](const QString& file, const QString& value) {
        PrivateProfile::Batch batch(file);
        for (int n = 0; n < kKeysSaved; ++n) batch.WriteString(Section(n), Key(n), value);
        benchmark::DoNotOptimize(batch.Commit());
    });
}
BENCHMARK(BatchWrite)->Unit(benchmark::kMillisecond);

void ReadLargeFile(benchmark::State& state) {
    constexpr int kKeys = kSections * kKeysPerSection;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Split1.ini"));
    PrivateProfile::Batch batch(file);
    for (int n = 0; n < kKeys; ++n) batch.WriteString(Section(n), Key(n), QString::number(n));
    if (!batch.Commit()) state.SkipWithError("the file could not be written");
    for (auto _ : state)
        for (int n = 0; n < kKeys; ++n)
            benchmark::DoNotOptimize(PrivateProfile::GetString(Section(n), Key(n), {}, file));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(ReadLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
