// Cost of one tick of twelve splits of five players, all playing, on the test clock.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/utility/Clock.h"
#include "platform/audioengine/Players.h"
#include "platform/audioengine/Stretcher.h"

namespace {

HDItemPtr Cart(float seconds) {
    auto cart = std::make_shared<HDItem>();
    cart->SetHDReference(QStringLiteral("1"));
    cart->SetAudioLength(1, seconds);
    cart->SetAudioEnd(1, seconds);
    cart->SetExtro(1, seconds - 1);
    cart->SetIntroEnd(1, 5);
    cart->SetHookStart(1, 10);
    cart->SetHookEnd(1, 20);
    return cart;
}

void BM_TickOfSixtyPlayers(benchmark::State& state) {
    Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(10, 0), Qt::LocalTime));
    std::array<Players, 12> splits;
    long events = 0;
    for (Players& players : splits) {
        players.Setup(0);
        QObject::connect(&players, &Players::PlayerEvent,
                         [&events](qint16, qint32, const QString&, float, float, const QString&,
                                   const QString&) { ++events; });
        // Long enough never to end while measured: a break of carts, and a cart per group.
        HDItemList list;
        for (int i = 0; i < 200; ++i) list.Add(Cart(30));
        players.Item(1)->SetTimeStretchRatio(1.05f);
        players.Item(1)->ListAddList(list);
        players.Item(1)->PlayItem(nullptr, -1);
        for (int n = 2; n <= 5; ++n) players.Item(n)->PlayItem(Cart(36000), -1);
    }
    for (auto _ : state) {
        Clock::Advance(Players::TickIntervalMs);
        for (Players& players : splits) players.Tick();
    }
    state.counters["events"] = benchmark::Counter(static_cast<double>(events));
    state.SetItemsProcessed(state.iterations() * 60);
    Clock::UseSystemClock();
}
BENCHMARK(BM_TickOfSixtyPlayers)->Iterations(100000);

// One second of a stereo 44.1 kHz cart through the stretcher, at the ratio given in per mille
// (1000 passes the samples through). The items are seconds of sound, so items per second
// above 12 x 5 leave room for every player of twelve splits.
void BM_StretchOneSecond(benchmark::State& state) {
    constexpr int kRate = 44100;
    const double ratio = static_cast<double>(state.range(0)) / 1000.0;
    std::vector<float> in(static_cast<size_t>(kRate) * 2);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(i * 0.01) * 0.5);
    std::vector<float> out(static_cast<size_t>(kRate) * 4);
    Stretcher stretcher;
    stretcher.Configure(kRate, 2, ratio, kRate, 2);
    for (auto _ : state) {
        for (int at = 0; at < kRate; at += 1024) {
            const int frames = std::min(1024, kRate - at);
            stretcher.Put(in.data() + static_cast<size_t>(at) * 2, frames);
            while (stretcher.Receive(out.data(), 4096) > 0) {
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StretchOneSecond)->Arg(1000)->Arg(1050)->Arg(900)->Unit(benchmark::kMillisecond);

}  // namespace
