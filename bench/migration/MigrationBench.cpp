// Seconds for the migration of a generated store of 90,000 carts above 10,000 (small audio
// files, every seventh cart with two) to separate folders and back, beside `cp -a` of the same
// folder in the same run, and each as a multiple of cp -a. The migration's times include its
// copies, their checks and putting them on disk before the switch (not the backup, which is a
// cp -a of its own). ORVANE_BENCH_CARTS changes the number of carts
// above 10,000.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "tools/migration/CartStoreMigration.h"
#include "testsupport/ProcessStateGuard.h"
#include "tools/migration/tests/StoreGenerator.h"
#include "testsupport/TempRoot.h"

namespace {

int Carts() {
    const int n = qEnvironmentVariableIntValue("ORVANE_BENCH_CARTS");
    return n > 0 && n <= 90000 ? n : 90000;
}

class Host : public migration::IMigrationHost {
public:
    void AddToMigrationLog(const QString&, bool) override {}
    void SetCurrentTaskCaption(const QString&) override {}
    void SetProgress(int) override {}
    void ProcessEvents() override {}
    void ShowMessage(const QString&, Icon) override {}
};

void BM_MigrationBesideCp(benchmark::State& state) {
    for (auto _ : state) {
        TempRoot root;
        ProcessStateGuard guard;
        PlaySysGeneral general;
        const QString profile = QStringLiteral("Profile1");
        if (!general.Open(profile, PlaySysGeneral::GroupAll) ||
            !general.LoadSettings(PlaySysGeneral::GroupCartStore))
            return state.SkipWithError("no cart store");
        const int carts = Carts();
        if (!StoreGenerator::Generate(general.StoreFolders(), StoreGenerator::Range(10001, 10000 + carts)))
            return state.SkipWithError("generating the store failed");
        const QString single = general.StoreFolders().Folder(11);

        QElapsedTimer clock;
        clock.start();
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), single, root.path() + QStringLiteral("/cp-copy")});
        if (!cp.waitForFinished(-1) || cp.exitCode() != 0) return state.SkipWithError("cp -a failed");
        const double cpSeconds = clock.elapsed() / 1000.0;

        Host host;
        migration::CartStoreMigration migration(general, profile, host);
        migration.SetBackUp(false);
        clock.restart();
        const migration::MigrationResult there = migration.MigrateToSeparateFolders();
        const double thereSeconds = clock.elapsed() / 1000.0;
        clock.restart();
        const migration::MigrationResult back = migration.MigrateToSingleLocation();
        const double backSeconds = clock.elapsed() / 1000.0;
        if (!there.stopReason.isEmpty() || !back.stopReason.isEmpty() || there.migrated != carts ||
            back.migrated != carts)
        {
            std::printf("to separate folders: %d migrated, %d failed, %s\nback: %d migrated, %d failed, %s\n",
                        there.migrated, there.failed, qPrintable(there.stopReason), back.migrated, back.failed,
                        qPrintable(back.stopReason));
            return state.SkipWithError("the migration did not complete");
        }
        state.counters["carts"] = carts;
        state.counters["there_s"] = thereSeconds;
        state.counters["back_s"] = backSeconds;
        state.counters["cp_a_s"] = cpSeconds;
        state.counters["there_per_cp"] = thereSeconds / std::max(cpSeconds, 0.001);
        state.counters["back_per_cp"] = backSeconds / std::max(cpSeconds, 0.001);
        std::printf("migration of %d carts: to separate folders %.1f s (%.1fx cp -a), back %.1f s (%.1fx cp -a); "
                    "cp -a of the same files %.1f s\n",
                    carts, thereSeconds, thereSeconds / std::max(cpSeconds, 0.001), backSeconds,
                    backSeconds / std::max(cpSeconds, 0.001), cpSeconds);
        // Removing the store's folders afterwards takes minutes: the figures are out first.
        std::fflush(stdout);
    }
}
BENCHMARK(BM_MigrationBesideCp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
