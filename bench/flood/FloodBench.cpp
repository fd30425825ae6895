// Each flood of careless or hostile peers poured into a station's link port for
// ORVANE_FLOOD_SECONDS (20 by default) with a break due in its middle. Counters: the unloaded
// break's start delay, each flooded break's delay and how many KiB the station's logs grew
// during that flood. Goal: a flooded break starts less than 100 ms later than the unloaded one.
// Beside it, the station's memory under a few hundred clients that ask and never read, and
// after they went, and under crowds of 200 connections that send empty lines, one-byte lines,
// or say they are directors and never read. Goal: below 128 MiB under each, back near the
// unloaded size after. Every station runs under a limit of its address space and is killed once
// its resident memory passes ORVANE_FLOOD_KILL_MIB (1024), so that no figure costs the machine.
// The test command's run (BenchSmoke) floods for a second, with one flood, 20 clients a crowd
// and short pauses: it shows that every part runs, in seconds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTime>
#include <algorithm>
#include <cstdio>

#include "bench/BenchSmoke.h"
#include "testsupport/StationFlood.h"

namespace {

using namespace TestSupport;

qint64 NowMs() { return QTime::currentTime().msecsSinceStartOfDay(); }

void EnsureApp() {
    static int argc = 1;
    static char name[] = "flood_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A positive whole number from the environment, or the default.
int Setting(const char* name, int fallback) {
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

void SleepUntil(qint64 ms) {
    while (NowMs() < ms) QThread::msleep(10);
}

constexpr qint64 kAddressSpace = qint64(6) * 1024 * 1024 * 1024;

qint64 KillKiB() { return qint64(Setting("ORVANE_FLOOD_KILL_MIB", 1024)) * 1024; }

int FloodSeconds() { return BenchSmoke() ? 1 : Setting("ORVANE_FLOOD_SECONDS", 20); }
// How many clients press at once; the test command's run takes a few.
int Clients(const char* name, int fallback) { return BenchSmoke() ? 20 : Setting(name, fallback); }
// Pauses for the station to settle before it is measured, and after a crowd went.
unsigned long SettleMs(unsigned long ms) { return BenchSmoke() ? 500 : ms; }

void BM_BreakStartsDuringFloods(benchmark::State& state) {
    EnsureApp();
    const int seconds = FloodSeconds();
    // The test command's run tries the first flood only, with no unloaded break before it (a
    // break plays for longer than such a run lasts), as soon as the station can have started.
    const int floods = BenchSmoke() ? 1 : int(Floods().size());
    const bool unloadedBreak = !BenchSmoke();
    for (auto _ : state) {
        FloodStation station(QStringLiteral(ORVANENET4_PROGRAM), QStringLiteral("127.0.0.8"));
        station.Process().LimitAddressSpace(kAddressSpace);
        if (!station.Install()) return state.SkipWithError("the station did not install");
        const int spacing = BenchSmoke() ? seconds + 3 : std::max(26, seconds + 8);
        QList<int> times;
        const int first = int(NowMs() / 1000) + (BenchSmoke() ? 1 : 20);
        for (int i = 0; i <= floods; ++i) times << first + i * spacing;
        if (times.last() + spacing >= 86400) return state.SkipWithError("too close to midnight");
        if (!station.ScheduleBreaks(unloadedBreak ? times : times.mid(1)) || !station.Start())
            return state.SkipWithError("the station did not start");
        BreakWatch watch;
        if (!WaitUntil([&] { return watch.Connect(station.Address(), QStringLiteral("127.0.0.9")); }, 15000))
            return state.SkipWithError("no remote control");
        MemoryWatch memory(station.Pid(), KillKiB());
        const qint64 unloaded =
            unloadedBreak ? watch.NextStart(times[0] * 1000LL - 3000, spacing * 1000) - times[0] * 1000LL : 0;
        std::printf("%-36s %8s %8s %10s %10s %8s\n", "flood", "delay ms", "+ ms", "log KiB", "sent KiB", "idle ms");
        if (unloadedBreak) {
            state.counters["unloaded_ms"] = double(unloaded);
            std::printf("%-36s %8lld %8s %10s %10s %8s\n", "none", static_cast<long long>(unloaded), "", "", "", "");
        }
        for (int i = 0; i < floods; ++i) {
            const qint64 due = times[i + 1] * 1000LL;
            SleepUntil(due - seconds * 500LL);
            const qint64 logBefore = station.LogBytes();
            Flooder flood(station.Address(), station.LinkPort(), Floods()[i], 10 + 4 * i);
            const qint64 started = watch.NextStart(due - 3000, seconds * 1000 + 30000);
            SleepUntil(due + seconds * 500LL);
            flood.Stop();
            // How long the station stays busy with what the flood left behind.
            const qint64 idle = MsUntilIdle(station.Pid(), 60000);
            QThread::msleep(SettleMs(1000));
            const qint64 growth = station.LogBytes() - logBefore;
            const qint64 delay = started < 0 ? -1 : started - due;
            const QString key = QString::fromLatin1(Floods()[i].name).replace(QLatin1Char(' '), QLatin1Char('_'));
            state.counters[(key + QStringLiteral("_ms")).toStdString()] = double(delay);
            state.counters[(key + QStringLiteral("_logKiB")).toStdString()] = double(growth) / 1024;
            state.counters[(key + QStringLiteral("_idle_ms")).toStdString()] = double(idle);
            std::printf("%-36s %8lld %8lld %10lld %10lld %8lld\n", Floods()[i].name, static_cast<long long>(delay),
                        static_cast<long long>(delay - unloaded), static_cast<long long>(growth / 1024),
                        static_cast<long long>(flood.BytesSent() / 1024), static_cast<long long>(idle));
            if (memory.Killed()) return state.SkipWithError("the station grew past the kill limit");
        }
        QElapsedTimer stopping;
        stopping.start();
        Flooder flood(station.Address(), station.LinkPort(), Floods()[2], 40);
        QThread::msleep(SettleMs(1000));
        stopping.restart();
        station.Process().Stop(60000);
        state.counters["sigterm_ms"] = double(stopping.elapsed());
        std::printf("SIGTERM during a flood: ended after %lld ms\n", static_cast<long long>(stopping.elapsed()));
        flood.Stop();
    }
}
BENCHMARK(BM_BreakStartsDuringFloods)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The station's resident memory unloaded, at its most while ORVANE_NONREADERS (300) clients ask
// for its status for ORVANE_FLOOD_SECONDS and never read, and ten seconds after they went.
void BM_MemoryUnderClientsThatNeverRead(benchmark::State& state) {
    EnsureApp();
    const int seconds = FloodSeconds();
    const int clients = Clients("ORVANE_NONREADERS", 300);
    for (auto _ : state) {
        FloodStation station(QStringLiteral(ORVANENET4_PROGRAM), QStringLiteral("127.0.0.8"));
        station.Process().LimitAddressSpace(kAddressSpace);
        if (!station.Install() || !station.Start()) return state.SkipWithError("the station did not start");
        QThread::msleep(SettleMs(5000));
        const qint64 pid = station.Process().Process().processId();
        MemoryWatch memory(pid, KillKiB());
        const qint64 unloaded = ResidentKiB(pid);
        qint64 peak = unloaded;
        int open = 0;
        {
            NonReaders nonReaders(station.Address(), station.LinkPort(), clients, 10, "GET STATUSXML\r\n");
            QElapsedTimer asking;
            asking.start();
            while (asking.elapsed() < seconds * 1000LL) {
                open = nonReaders.Round();
                peak = std::max(peak, ResidentKiB(pid));
                QThread::msleep(200);
            }
        }
        QThread::msleep(SettleMs(10000));
        const qint64 after = ResidentKiB(pid);
        state.counters["unloaded_MiB"] = double(unloaded) / 1024;
        state.counters["peak_MiB"] = double(peak) / 1024;
        state.counters["after_MiB"] = double(after) / 1024;
        std::printf("%-44s %10s %10s %10s\n", "resident memory", "unloaded", "peak", "after");
        std::printf("%3d clients that never read (%3d still open) %7lld MiB %6lld MiB %6lld MiB\n", clients, open,
                    static_cast<long long>(unloaded / 1024), static_cast<long long>(peak / 1024),
                    static_cast<long long>(after / 1024));
        station.Process().Stop(60000);
        if (memory.Killed()) return state.SkipWithError("the station grew past the kill limit");
    }
}
BENCHMARK(BM_MemoryUnderClientsThatNeverRead)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The station's resident memory unloaded, at its most while each crowd of ORVANE_CROWD (200)
// connections presses on it for ORVANE_FLOOD_SECONDS (connecting again whenever it is closed),
// and ten seconds after the crowd went.
void BM_MemoryUnderCrowds(benchmark::State& state) {
    EnsureApp();
    const int seconds = FloodSeconds();
    const int clients = Clients("ORVANE_CROWD", 200);
    struct Kind {
        const char* name;
        const char* key;
        Crowd::Options options;
    };
    const QList<Kind> kinds{
        {"sending empty lines", "empty", {.clients = clients, .perAddress = 25, .line = "\n"}},
        {"sending one-byte lines", "onebyte", {.clients = clients, .perAddress = 25, .line = "X\r\n"}},
        {"greeting as directors, never reading", "directors",
         {.clients = clients,
          .perAddress = 25,
          .greeting = "+Connected AppName=\"OrvaneNetDir3\" Version=\"3.0.0\" GUID=\"\"\r\n",
          .line = "GET STATUSXML\r\n",
          .reads = false}},
    };
    for (auto _ : state) {
        FloodStation station(QStringLiteral(ORVANENET4_PROGRAM), QStringLiteral("127.0.0.8"));
        station.Process().LimitAddressSpace(kAddressSpace);
        if (!station.Install() || !station.Start()) return state.SkipWithError("the station did not start");
        QThread::msleep(SettleMs(5000));
        const qint64 pid = station.Pid();
        MemoryWatch memory(pid, KillKiB());
        const qint64 unloaded = ResidentKiB(pid);
        state.counters["unloaded_MiB"] = double(unloaded) / 1024;
        std::printf("%-54s %10s %10s %10s %10s\n", "resident memory", "unloaded", "peak", "after", "closed");
        for (const Kind& kind : kinds) {
            memory.ResetPeak();
            qint64 closed = 0;
            {
                Crowd crowd(station.Address(), station.LinkPort(), kind.options);
                QElapsedTimer pressing;
                pressing.start();
                while (pressing.elapsed() < seconds * 1000LL && !memory.Killed()) QThread::msleep(100);
                closed = crowd.Closed();
            }
            if (memory.Killed()) return state.SkipWithError("the station grew past the kill limit");
            QThread::msleep(SettleMs(10000));
            const qint64 after = ResidentKiB(pid);
            const std::string key = kind.key;
            state.counters[key + "_peak_MiB"] = double(memory.PeakKiB()) / 1024;
            state.counters[key + "_after_MiB"] = double(after) / 1024;
            std::printf("%3d connections %-38s %6lld MiB %6lld MiB %6lld MiB %10lld\n", clients, kind.name,
                        static_cast<long long>(unloaded / 1024), static_cast<long long>(memory.PeakKiB() / 1024),
                        static_cast<long long>(after / 1024), static_cast<long long>(closed));
        }
        station.Process().Stop(60000);
    }
}
BENCHMARK(BM_MemoryUnderCrowds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
