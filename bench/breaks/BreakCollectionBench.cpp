// The break collection alone, past the size a log may have: insertion and lookup must stay
// near n log n whatever order the times come in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/tests/BreakAt.h"
#include "engine/cBreakCollection.h"

namespace {

// The breaks of `count` times: in order, two alternating, or shuffled. The collection holds
// at most kMaxBreaks, so the larger counts are measured in several collections.
std::vector<LogItemsPtr> Breaks(int count, int order) {
    std::vector<LogItemsPtr> breaks;
    for (int i = 0; i < count; ++i) {
        breaks.push_back(BreakAt(static_cast<float>(order == 1 ? i % 2 : i)));
    }
    if (order == 2) std::shuffle(breaks.begin(), breaks.end(), std::mt19937(1));
    return breaks;
}

void BM_InsertAndLookUp(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<LogItemsPtr> breaks = Breaks(count, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        cBreakCollection collection;
        for (const LogItemsPtr& items : breaks) {
            if (collection.IsFull()) collection.Clear();
            collection.Insert(items);
            benchmark::DoNotOptimize(collection.IndexOfTime(items->Item(1)->BreakTime()));
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
// Orders: 0 in time order, 1 two alternating times, 2 shuffled.
BENCHMARK(BM_InsertAndLookUp)
    ->Args({16000, 0})
    ->Args({16000, 1})
    ->Args({16000, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
