/*
 * Times UpdateHardware against a fake driver in place of real I/O cards. The benchmark puts the
 * driver and a counting receiver into process-wide slots and fills the global HWCards table, then
 * builds a manager that loads its settings before the timed loop. The manager sits in an inner
 * scope so that it is destroyed before the slots and the table are cleared.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "hardware/tests/FakeDrivers.h"
#include "hardware/cHardwareManager3.h"

using namespace Hardware3_FN;

// One poll of three industrial cards of 100 lines each (50 inputs, 50 outputs), the inputs
// toggling every poll so that each poll hands changes on and rewrites the outputs.
namespace {

class CountingReceiver : public IHardware3Callback {
public:
    qint64 Changes = 0;
    void ProcessHardware(qint16, qint16) override { ++Changes; }
    void PreSetHardware(qint16, qint16, qint32&, bool&) override {}
    void PostSetHardware(qint16, qint16, qint32) override {}
};

void BM_PollThreeFullCards(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    FakeAdvantech driver;
    driver.Features = {1, 50, 50, 0};
    CountingReceiver receiver;
    SetDrivers(&driver, nullptr, nullptr);
    Service<IHardware3Callback>::Set(&receiver);
    for (int card = 1; card <= HWMaxCards; ++card) {
        HWCards[card].Type = HWCardAdvantech;
        HWCards[card].Reference = card;
        SetCardLineCounts(HWCards[card], 100, 50, 0, 50);
        for (int line = 1; line <= 100; ++line) {
            HWLineInfo& info = HWCards[card].Lines[line];
            info.Type = line <= 50 ? HWLineInput : HWLineOutput;
            info.ActiveLow = line % 3 == 0;
            info.State = line % 2 == 0;
            info.Flash = line % 5 == 0;
        }
    }
    {
        cHardwareManager3 manager;
        manager.LoadSettings(true);
        quint16 level = 0;
        for (auto _ : state) {
            // Flips between 0x00 and 0xFF, the first poll seeing 0xFF, so every bit of every input
            // byte differs from the poll before.
            level ^= 0xFF;
            driver.InputBytes.fill(level);
            manager.UpdateHardware(cHardwareManager3::PollInputs | cHardwareManager3::PollOutputs);
        }
        state.counters["changes/poll"] = double(receiver.Changes) / double(state.iterations());
    }
    // The receiver and the driver are locals, so their pointers have to leave the slots before
    // this function returns.
    Service<IHardware3Callback>::Set(nullptr);
    SetDrivers(nullptr, nullptr, nullptr);
    HWCards = {};
}
BENCHMARK(BM_PollThreeFullCards)->Unit(benchmark::kMicrosecond);

}  // namespace
