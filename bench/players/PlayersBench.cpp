// Cost of one tick of twelve splits of five players, all playing, on the test clock.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <array>
#include <memory>

#include "Clock.h"
#include "Players.h"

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

}  // namespace
