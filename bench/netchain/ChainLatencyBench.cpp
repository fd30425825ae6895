// From a "LOG PLAY" line written to the top station to the first sample that each station's
// splits hand to their outputs, through a chain of three stations linked over loopback
// sockets (127.0.0.2 at the top, 127.0.0.3 its slave, 127.0.0.4 the slave of that). The
// counters give, per station, the milliseconds after the line was written; the iteration time
// is that of the last station. A station's own share is the difference to the one above it.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/audioengine/AudioBackend.h"
#include "platform/audioengine/Players.h"
#include "engine/cSplit.h"
#include "network/tests/StationFixture.h"

namespace {

constexpr int kStations = 3;
constexpr int kRate = 44100;
constexpr int kBufferFrames = 1024;  // one audio buffer handed over per write

QElapsedTimer g_clock;
constexpr int kOutputsPerStation = 1000;  // station n's players play to outputs n * 1000 + ...
std::array<qint64, kStations> g_first;   // ns on g_clock of each station's first sample

// Takes one buffer at a time and notes when its station first got sound.
struct TimingOutput : AudioOutput {
    explicit TimingOutput(int station) : station(station) {}
    void Start() override {}
    void Pause() override {}
    void Stop() override {}
    double TakePlayedMs() override { return 0; }
    void SetGain(float) override {}
    bool Failed() const override { return false; }
    bool TakesSamples() const override { return true; }
    int SampleRate() const override { return kRate; }
    int Channels() const override { return 2; }
    int FramesWanted() const override { return kBufferFrames; }
    int Write(const float*, int count) override {
        if (g_first[station] < 0) g_first[station] = g_clock.nsecsElapsed();
        return count;
    }
    const int station;
};

// A tone of the cart's length, whatever its file holds.
struct ToneDecoder : AudioDecoder {
    bool Open(const HDItem&) override { return true; }
    double Length() const override { return 20; }
    int SampleRate() const override { return kRate; }
    int Channels() const override { return 2; }
    int Read(float* buffer, int frames) override {
        for (int i = 0; i < frames; ++i, ++at)
            buffer[2 * i] = buffer[2 * i + 1] = static_cast<float>(0.2 * std::sin(at * 0.06));
        return frames;
    }
    bool Seek(double) override { return true; }
    long at = 0;
};

// One more station on the fixture's profile: its own splits, settings and link manager.
struct Station {
    std::unique_ptr<cSplits> splits;
    cNetworkControl control;
    std::unique_ptr<frmNetworkManager> manager;
};

class Chain : public StationFixture {
public:
    void TestBody() override {}

    bool Build() {
        g_clock.start();
        AudioBackend::SetOutputFactory([](int output) {
            return std::make_unique<TimingOutput>(std::clamp(output / kOutputsPerStation, 0, kStations - 1));
        });
        AudioBackend::SetDecoderFactory([] { return std::make_unique<ToneDecoder>(); });
        SetUp();
        if (HasFailure()) return false;
        Open();
        for (int n = 1; n < kStations; ++n) {
            Station& station = below_[static_cast<size_t>(n - 1)];
            station.splits = std::make_unique<cSplits>();
            station.splits->SetCartStore(store_);
            station.splits->SetProfileFolder(ProfileDataFolder);
            if (!station.splits->ReadSettings("Profile1") || !station.splits->LoadProfile("Profile1") ||
                !station.splits->OpenLogFileByDate(kToday))
                return false;
            cNetworkControl& control = station.control;
            control.SetProfileFolder(ProfileDataFolder);
            if (!control.ReadSettings(QStringLiteral("Profile1"))) return false;
            const cNetworkControl& above = n == 1 ? control_ : below_[0].control;
            control.MasterMode = 2;
            control.MasterAddress = above.ListenAddress + QStringLiteral(":%1").arg(above.SlaveConnectionPort);
            control.ListenAddress = QStringLiteral("127.0.0.%1").arg(2 + n);
            control.SlaveConnectionPort = FreePort(control.ListenAddress);
            control.AllowSlaveConnections = true;
            control.RespondMasterPlayCommands = control.RespondMasterOtherCommands = true;
            station.manager = std::make_unique<frmNetworkManager>(&control);
            station.manager->SetSplits(station.splits.get());
            station.manager->InitialiseNetworkSockets();
            if (!RunUntil([&] { return station.manager->hvCommRemote->Connected(); })) return false;
        }
        // Each station's players play to outputs of their own, so that the outputs tell the
        // stations apart.
        for (int n = 0; n < kStations; ++n)
            for (qint16 s = 1; s <= Splits(n).NumberSplits(); ++s) {
                Players* players = Splits(n).Split(s)->Players();
                for (int p = 1; players && p <= players->Count(); ++p)
                    players->Item(p)->SetOutput(n * kOutputsPerStation + s * 10 + p);
            }
        controller_ = &Connect();
        RunUntil([] { return false; }, 300);
        return true;
    }
    void Finish() {
        for (Station& station : below_) {
            if (station.manager) station.manager->Unload();
            station.manager.reset();
            station.splits.reset();
        }
        TearDown();
        AudioBackend::SetOutputFactory(nullptr);
        AudioBackend::SetDecoderFactory(nullptr);
    }
    cSplits& Splits(int n) { return n == 0 ? *splits_ : *below_[static_cast<size_t>(n - 1)].splits; }

    // Every station back to the cued break, nothing heard yet.
    void Rewind() {
        for (int n = 0; n < kStations; ++n) {
            Splits(n).BreakDump(false, 0);
            Splits(n).BreakCueSD(SDate{kToday, kTen}, true, false, 0, false);
        }
        RunUntil([] { return false; }, 20);
        g_first.fill(-1);
    }
    // The line written to the top; false when the last station heard nothing.
    bool PlayDown() {
        const qint64 start = g_clock.nsecsElapsed();
        controller_->Send("LOG PLAY " + Date(kTen));
        const bool heard = RunUntil([] { return g_first[kStations - 1] >= 0; }, 2000);
        for (qint64& first : g_first)
            if (first >= 0) first -= start;
        return heard;
    }

private:
    std::array<Station, kStations - 1> below_;
    Peer* controller_ = nullptr;
};

void BM_PlayLineToFirstSample(benchmark::State& state) {
    Chain chain;
    if (!chain.Build()) {
        state.SkipWithError("the chain of stations could not be built");
        chain.Finish();
        return;
    }
    std::array<double, kStations> total{};
    for (auto _ : state) {
        chain.Rewind();
        if (!chain.PlayDown()) {
            state.SkipWithError("the last station heard nothing");
            break;
        }
        for (int n = 0; n < kStations; ++n) total[static_cast<size_t>(n)] += g_first[static_cast<size_t>(n)] / 1e6;
        state.SetIterationTime(g_first[kStations - 1] / 1e9);
    }
    for (int n = 0; n < kStations; ++n)
        state.counters[QStringLiteral("station%1_ms").arg(n + 1).toStdString()] =
            benchmark::Counter(total[static_cast<size_t>(n)], benchmark::Counter::kAvgIterations);
    chain.Finish();
}
BENCHMARK(BM_PlayLineToFirstSample)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
