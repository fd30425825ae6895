// Seconds for the migration of a generated store of 90,000 carts above 10,000 (small audio
// files, every seventh cart with two) to separate folders and back, as the tool runs it: each
// direction backs the whole store up first, then copies, checks and puts the carts on disk
// before the switch. Beside it, in the same run, `cp -a` of the whole store followed by one
// `sync`, which is what the backup should cost; each direction and its backup are given as a
// multiple of that. ORVANE_BENCH_CARTS changes the number of carts above 10,000; the test
// command's run takes 200.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "bench/BenchSmoke.h"
#include "tools/migration/CartStoreMigration.h"
#include "testsupport/ProcessStateGuard.h"
#include "tools/migration/tests/StoreGenerator.h"
#include "testsupport/TempRoot.h"

namespace {

int Carts() {
    if (BenchSmoke()) return 200;
    const int n = qEnvironmentVariableIntValue("ORVANE_BENCH_CARTS");
    return n > 0 && n <= 90000 ? n : 90000;
}

// Times the run's backup by the captions the run shows.
class Host : public migration::IMigrationHost {
public:
    double backupSeconds = 0;
    void AddToMigrationLog(const QString&, bool) override {}
    void SetCurrentTaskCaption(const QString& caption) override {
        if (backingUp_) backupSeconds += clock_.elapsed() / 1000.0;
        backingUp_ = caption == QStringLiteral("Backing Up Cartrix...");
        clock_.restart();
    }
    void SetProgress(int) override {}
    void ProcessEvents() override {}
    void ShowMessage(const QString&, Icon) override {}

private:
    QElapsedTimer clock_;
    bool backingUp_ = false;
};

double Ratio(double seconds, double reference) { return seconds / std::max(reference, 0.001); }

void BM_MigrationBesideCpAndSync(benchmark::State& state) {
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
        // The store's root: the folders of all its blocks, as the backup copies them.
        const QString store = QFileInfo(general.StoreFolders().Folder(1)).absolutePath();

        QElapsedTimer clock;
        clock.start();
        QProcess cp;
        cp.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cp -a \"$0\" \"$1\" && sync"), store,
                                        root.path() + QStringLiteral("/cp-copy")});
        if (!cp.waitForFinished(-1) || cp.exitCode() != 0) return state.SkipWithError("cp -a and sync failed");
        const double cpSeconds = clock.elapsed() / 1000.0;

        Host there, back;
        clock.restart();
        const migration::MigrationResult toSeparate =
            migration::CartStoreMigration(general, profile, there).MigrateToSeparateFolders();
        const double thereSeconds = clock.elapsed() / 1000.0;
        clock.restart();
        const migration::MigrationResult toSingle =
            migration::CartStoreMigration(general, profile, back).MigrateToSingleLocation();
        const double backSeconds = clock.elapsed() / 1000.0;
        if (!toSeparate.stopReason.isEmpty() || !toSingle.stopReason.isEmpty() || toSeparate.migrated != carts ||
            toSingle.migrated != carts) {
            std::printf("to separate folders: %d migrated, %d failed, %s\nback: %d migrated, %d failed, %s\n",
                        toSeparate.migrated, toSeparate.failed, qPrintable(toSeparate.stopReason), toSingle.migrated,
                        toSingle.failed, qPrintable(toSingle.stopReason));
            return state.SkipWithError("the migration did not complete");
        }
        state.counters["carts"] = carts;
        state.counters["there_s"] = thereSeconds;
        state.counters["back_s"] = backSeconds;
        state.counters["there_backup_s"] = there.backupSeconds;
        state.counters["back_backup_s"] = back.backupSeconds;
        state.counters["cp_a_sync_s"] = cpSeconds;
        state.counters["there_per_cp"] = Ratio(thereSeconds, cpSeconds);
        state.counters["back_per_cp"] = Ratio(backSeconds, cpSeconds);
        state.counters["backup_per_cp"] = Ratio(std::max(there.backupSeconds, back.backupSeconds), cpSeconds);
        std::printf("migration of %d carts: to separate folders %.1f s (%.1fx cp -a + sync; its backup %.1f s, "
                    "%.1fx), back %.1f s (%.1fx; its backup %.1f s, %.1fx); cp -a of the store and sync %.1f s\n",
                    carts, thereSeconds, Ratio(thereSeconds, cpSeconds), there.backupSeconds,
                    Ratio(there.backupSeconds, cpSeconds), backSeconds, Ratio(backSeconds, cpSeconds),
                    back.backupSeconds, Ratio(back.backupSeconds, cpSeconds), cpSeconds);
        // Removing the store's folders afterwards takes minutes: the figures are out first.
        std::fflush(stdout);
    }
}
BENCHMARK(BM_MigrationBesideCpAndSync)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
