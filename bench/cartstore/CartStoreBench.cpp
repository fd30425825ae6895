// Reading and saving 10,000 carts in stores of growing size: the cost per cart must stay the
// same however many carts the store holds. The stores use the single location, where one
// folder and one list file hold every cart above 10,000, the largest case there is.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "bench/BenchSmoke.h"
#include "platform/playout/CartRecord.h"
#include "platform/playout/PlaySysGeneral.h"

namespace {

constexpr int kFirstCart = 10001;
constexpr int kTouched = 10000;

class Store {
public:
    // A store holding `carts` carts from 10,001 up, each with a small audio file. The records
    // are written straight into the list file so that building large stores is quick.
    explicit Store(int carts) {
        qputenv("ORVANE_ROOT", dir_.path().toUtf8());
        general_ = std::make_unique<PlaySysGeneral>();
        general_->Open(QStringLiteral("Bench"), PlaySysGeneral::GroupAll);
        general_->LoadSettings(PlaySysGeneral::GroupCartStore);
        const QString folder = general_->StoreFolders().Folder(11);
        QDir().mkpath(folder);
        HDItem cart;
        cart.SetTitle(QStringLiteral("Benchmark cart"));
        cart.SetFileType(2);
        cart.SetLength(30);
        cart.SetExtro(1, 28);
        const QByteArray record = CartRecord::Encode(cart);
        QFile list(folder + QStringLiteral("/Carts11.lst"));
        list.open(QIODevice::WriteOnly);
        for (int n = 0; n < carts; ++n) {
            list.write(record);
            QFile audio(folder + QStringLiteral("/%1.wav").arg(kFirstCart + n));
            audio.open(QIODevice::WriteOnly);
            audio.write("RIFF");
        }
    }
    PlaySysAudio& Audio() { return *general_->PlaySysAudio(); }
    // The n-th of the carts worked on, spread over the whole store.
    static QString CartAt(qint64 n, int carts) {
        const qint64 stride = std::max(1, carts / kTouched);
        return QString::number(kFirstCart + (n * stride) % carts);
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<PlaySysGeneral> general_;
};

void ReadItem(benchmark::State& state) {
    const int carts = static_cast<int>(state.range(0));
    Store store(carts);
    qint64 n = 0;
    for (auto _ : state) {
        HDItemPtr item = store.Audio().ReadItem(Store::CartAt(n++, carts), 3);
        if (!item) state.SkipWithError("cart missing");
        benchmark::DoNotOptimize(item);
    }
    state.SetComplexityN(carts);
    state.SetItemsProcessed(state.iterations());
}

void SaveItem(benchmark::State& state) {
    const int carts = static_cast<int>(state.range(0));
    Store store(carts);
    HDItem cart;
    cart.SetTitle(QStringLiteral("Saved again"));
    cart.SetFileType(2);
    qint64 n = 0;
    for (auto _ : state) {
        cart.SetLength(static_cast<float>(n % 60));
        if (!store.Audio().SaveItem(Store::CartAt(n++, carts), cart, 3))
            state.SkipWithError("save failed");
    }
    state.SetComplexityN(carts);
    state.SetItemsProcessed(state.iterations());
}

// Microseconds per save of `saves` carts spread over a store of `carts` carts.
double SaveCost(int carts, int saves, bool& ok) {
    Store store(carts);
    HDItem cart;
    cart.SetTitle(QStringLiteral("Saved again"));
    cart.SetFileType(2);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < saves; ++n) {
        cart.SetLength(static_cast<float>(n % 60));
        ok = store.Audio().SaveItem(Store::CartAt(n, carts), cart, 3) && ok;
    }
    const std::chrono::duration<double, std::micro> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / saves;
}

// A save in the largest store beside one in a small store: the goal is at most 1.5 times.
void SaveCostAtTwoSizes(benchmark::State& state) {
    const int saves = BenchSmoke() ? 10 : 5000;
    for (auto _ : state) {
        bool ok = true;
        const double small = SaveCost(1000, saves, ok);
        const double large = SaveCost(90000, saves, ok);
        if (!ok) state.SkipWithError("save failed");
        state.counters["us_per_save_1000"] = small;
        state.counters["us_per_save_90000"] = large;
        state.counters["ratio"] = large / small;
    }
}
BENCHMARK(SaveCostAtTwoSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

// Three store sizes, 10,000 carts each; Complexity o1 gives the fitted cost per cart and its
// spread (RMS) across the sizes.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(90000)->Iterations(BenchSmoke() ? 10 : kTouched);
    b->Unit(benchmark::kMicrosecond)->Complexity(benchmark::o1);
}
BENCHMARK(ReadItem)->Apply(Sizes);
BENCHMARK(SaveItem)->Apply(Sizes);

}  // namespace
