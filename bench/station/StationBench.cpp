// A full-size station on the test clock, with real decoding and stretching into outputs that
// drop the sound: the CPU of one player and of sixty, one tick of twelve splits each playing a
// break, the time from the tick that starts a break to its first sample, and how much faster
// than real time a simulated hour of the station runs.
//
// Figures as a share of one core: "core_%" is the CPU time of a step over the sound it moved
// on (50 ms), in percent.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <memory>

#include "bench/BenchSmoke.h"
#include "ui/tests/StationBreaksFixture.h"

namespace {

using namespace StationBreaks;

constexpr int kRate = 44100;
constexpr int kStepMs = Players::TickIntervalMs;

// CPU of `count` split's five players each playing MP3 carts, player 1 a break stretched by 5 %.
void PlayersAtOnce(benchmark::State& state, int splits, int perSplit) {
    Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
    Station station(kRate, 2);
    if (!station.ok) return state.SkipWithError("the station could not be written");
    std::vector<std::unique_ptr<Players>> all;
    const auto play = [&station](Player* player, int nth) {
        if (player->Number() == 1) {
            HDItemList list;
            for (int i = 0; i < 4; ++i) list.Add(station.Mp3Cart(nth + i));
            player->SetTimeStretchRatio(1.05f);
            player->ListAddList(list);
            player->PlayItem(nullptr, -1);
        } else {
            player->PlayItem(station.Mp3Cart(nth), -1);
        }
    };
    for (int s = 0; s < splits; ++s) {
        all.push_back(std::make_unique<Players>());
        all.back()->Setup(0);
        for (int n = 1; n <= perSplit; ++n) play(all.back()->Item(n), s * 5 + n);
    }
    const std::clock_t cpu = std::clock();
    for (auto _ : state) {
        Clock::Advance(kStepMs);
        for (auto& players : all) {
            players->Tick();
            for (int n = 1; n <= perSplit; ++n)
                if (players->Item(n)->Status() != Player::StatusPlaying)
                    play(players->Item(n), n);
        }
    }
    const double seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    state.counters["core_%"] =
        100.0 * seconds / (static_cast<double>(state.iterations()) * kStepMs / 1000.0);
    state.counters["players"] = splits * perSplit;
}

void BM_OnePlayerStereoMp3Stretched(benchmark::State& state) { PlayersAtOnce(state, 1, 1); }
BENCHMARK(BM_OnePlayerStereoMp3Stretched)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_FullStationSixtyPlayers(benchmark::State& state) { PlayersAtOnce(state, 12, 5); }
BENCHMARK(BM_FullStationSixtyPlayers)->Iterations(400)->Unit(benchmark::kMicrosecond);

// From the tick that plays the breaks to each split's first sample handed to its output.
void BM_BreakStartToFirstSample(benchmark::State& state) {
    TwelveBreaks station(kRate);
    if (!station.ok) return state.SkipWithError("the station could not be started");
    double worst = 0, sum = 0;
    long starts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        station.Recue();
        state.ResumeTiming();
        const auto tick = Steady::now();
        station.run.Tick();
        state.PauseTiming();
        for (const auto& first : station.firsts) {
            const double ms = std::chrono::duration<double, std::milli>(first - tick).count();
            worst = std::max(worst, ms);
            sum += ms;
            ++starts;
        }
        state.ResumeTiming();
    }
    if (starts < static_cast<long>(state.iterations()) * 12)
        state.SkipWithError(("only " + std::to_string(starts) + " starts").c_str());
    state.counters["mean_ms"] = starts ? sum / starts : 0;
    state.counters["worst_ms"] = worst;
    state.counters["buffer_ms"] = 1024.0 * 1000 / kRate;
}
BENCHMARK(BM_BreakStartToFirstSample)->Iterations(30)->Unit(benchmark::kMillisecond);

// One 100 ms tick of the main loop and of every split's players, a break playing on each.
void BM_MainLoopTickTwelveBreaksPlaying(benchmark::State& state) {
    TwelveBreaks station(kRate);
    if (!station.ok) return state.SkipWithError("the station could not be started");
    station.Recue();
    station.run.Tick();
    double loopOnly = 0;
    for (auto _ : state) {
        Clock::Advance(100);
        for (qint16 s = 1; s <= station.run.splits->NumberSplits(); ++s)
            station.run.splits->Split(s)->Players()->Tick();
        const auto before = Steady::now();
        station.run.loop.Tick(DateTimeUtilities::Now());
        loopOnly += std::chrono::duration<double, std::milli>(Steady::now() - before).count();
    }
    const std::vector<int> playing = station.Playing();
    if (playing.size() != 12) state.SkipWithError("not every split played through the ticks");
    state.counters["playing"] = static_cast<double>(playing.size());
    state.counters["loop_only_ms"] = loopOnly / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MainLoopTickTwelveBreaksPlaying)->Iterations(300)->Unit(benchmark::kMillisecond);

// An hour of the whole station as the soak runs it (8 kHz mono carts and outputs).
void BM_SimulatedHour(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Station station(8000, 1, 2500);
        if (!station.ok) return state.SkipWithError("the station could not be written");
        Clock::SetTestTime(station.run.At(9 * 3600));
        for (int s = 1; s <= station.run.plan.options.splits; ++s) station.run.WriteLog(s, 0);
        if (!station.run.Load()) return state.SkipWithError("the station could not be loaded");
        state.ResumeTiming();
        const auto wall = Steady::now();
        for (double now = 9 * 3600; now < 9 * 3600 + (BenchSmoke() ? 60 : 3600);) {
            const int step = station.run.StepFrom(now);
            station.run.Step(step);
            now += step / 1000.0;
        }
        state.counters["x_real_time"] =
            (BenchSmoke() ? 60.0 : 3600.0) / std::chrono::duration<double>(Steady::now() - wall).count();
    }
}
BENCHMARK(BM_SimulatedHour)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
