// Arbitrary bytes as the state file of an interrupted migration: what is accepted names only
// absolute, clean folders and comes back the same when written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/migration/CartStoreMigration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    migration::MigrationPlan plan;
    if (!migration::MigrationState::Parse(bytes, plan)) return 0;
    if (migration::MigrationState::Format(plan) != bytes) abort();
    if (plan.highest <= 10000 || plan.highest > 100000 || plan.firstBlock < 11 || plan.firstBlock > 12) abort();
    for (int j = plan.firstBlock; j <= plan.LastBlock(); ++j) {
        StoreFolders::Location from, to;
        const int cart = (j - 1) * 1000 + 1;
        if (!plan.from.Locate(cart, from) || !plan.to.Locate(cart, to)) abort();
        for (const QString& folder : {from.folder, to.folder})
            if (!folder.startsWith(QLatin1Char('/')) || folder.contains(QStringLiteral("/../")) ||
                folder.endsWith(QStringLiteral("/..")))
                abort();
    }
    return 0;
}
