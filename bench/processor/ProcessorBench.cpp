// Seconds per cart of the audio batch (mono, peak normalise to 90 %, time stretch by 5 %, MP3
// at 128 kbit/s) over 200 carts of 30 s of stereo 44.1 kHz in a real cart store, beside sox
// doing the same effects on the same files with lame encoding its output. Each side runs
// once over all carts: ORVANE_BENCH_CARTS changes the number.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "tools/processor/CartBatches.h"
#include "platform/playout/PlaySysGeneral.h"
#include "bench/BenchSmoke.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"

namespace {

constexpr double kSeconds = 30.0;
// Half a second before the end of the sound. Together with the list length set below it fixes the
// stretch ratio.
constexpr float kExtro = 29.5f;

// An unset, unreadable, zero or negative ORVANE_BENCH_CARTS is not above 0 and falls back to 200
// carts, or to 2 in a smoke run.
int Carts() {
    const int n = qEnvironmentVariableIntValue("ORVANE_BENCH_CARTS");
    return n > 0 ? n : BenchSmoke() ? 2 : 200;
}

// Indexes count from 1, hence the - 1 in both methods. Item gives a null pointer outside the list,
// while RemoveItem needs an index that exists.
class List : public processor::ICartList {
public:
    QList<HDItemPtr> items;
    int Count() const override { return int(items.size()); }
    HDItemPtr Item(int index) const override { return items.value(index - 1); }
    void RemoveItem(int index) override { items.removeAt(index - 1); }
};

// Counts the log texts that are exactly " FAILED!", leading blank included; any other wording goes
// uncounted.
class Host : public processor::IBatchHost {
public:
    int failed = 0;
    void AddToLog(const QString& text, bool) override { failed += text == QLatin1String(" FAILED!"); }
    bool StopRequested() const override { return false; }
};

// Waits without a time limit. A program that cannot be started gives false, as does an exit code
// other than 0.
bool Run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// Making the store, the tone and the carts happens inside the timed loop, so the benchmark's own
// time covers that and both sides. The figures to compare are the counters, taken from a separate
// clock for each side.
void BM_AudioBatchBesideSox(benchmark::State& state) {
    for (auto _ : state) {
        TempRoot root;
        ProcessStateGuard guard;
        PlaySysGeneral general;
        if (!general.Open(QStringLiteral("Profile1"), PlaySysGeneral::GroupAll) ||
            !general.LoadSettings(PlaySysGeneral::GroupCartStore))
            return state.SkipWithError("no cart store");
        PlaySysAudio& store = *general.PlaySysAudio();
        const QString tone = root.path() + "/tone.wav";
        if (!Run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", QString::number(kSeconds),
                         "pinknoise", "gain", "-9"}))
            return state.SkipWithError("sox cannot make the source");
        const int carts = Carts();
        List list;
        QStringList sources;
        for (int c = 1; c <= carts; ++c) {
            const QString n = QString::number(c);
            store.ImportAudioFile(nullptr, n, tone, 4, 0);
            HDItemPtr item = store.ReadItem(n, HDItem::PartAll);
            if (!item) return state.SkipWithError("import failed");
            item->SetLength(float(kSeconds));
            item->SetExtro(1, kExtro);
            store.SaveItem(n, *item, HDItem::PartAll);
            // The path is noted now, for the sox pass that reads the file directly.
            sources << item->AudioFile();
            auto listed = std::make_shared<HDItem>();
            listed->SetHDReference(n);
            // 29.5 / 1.05 is about 28.1 s: playing up to the extro in that time needs the same
            // 1.05 that sox gets as its tempo.
            listed->SetListLength(float(kExtro / 1.05));
            list.items << listed;
        }
        // sox first, on the stereo WAV files the batch is about to replace.
        const QString out = root.path() + "/sox";
        QDir().mkpath(out);
        QElapsedTimer soxClock;
        soxClock.start();
        for (int c = 0; c < carts; ++c) {
            QProcess sox, lame;
            // Has to be set before the programs start. sox and lame then run at the same time,
            // joined by a pipe, with no file in between.
            sox.setStandardOutputProcess(&lame);
            // remix comes first, so that the peak is measured on the mono mix. 90 % of full scale
            // is 20 * log10(0.9) = -0.92 dB.
            sox.start("sox", {sources[c], "-t", "wav", "-", "remix", "-", "gain", "-n", "-0.92", "tempo", "-s", "1.05"});
            lame.start("lame", {"--quiet", "-b", "128", "-", out + QStringLiteral("/%1.mp3").arg(c + 1)});
            sox.waitForFinished(-1);
            lame.waitForFinished(-1);
        }
        const double soxSeconds = soxClock.elapsed() / 1000.0;

        processor::AudioBatchOptions options;
        options.convertChannels = true;
        options.stereo = false;
        options.normalise = true;
        options.normaliseText = QStringLiteral("90");
        options.timeStretch = true;
        options.convert = true;
        options.format.SetFormatString(QStringLiteral("Type=4;Tag=85;Rate=44100;Channels=1;Bits=16;Kbps=128"));
        Host host;
        processor::CartBatches batches(store, list, host);
        batches.SetRightCheck([](const QString&) { return true; });
        QElapsedTimer clock;
        clock.start();
        batches.ProcessItems([&] { return options; });
        const double batchSeconds = clock.elapsed() / 1000.0;
        // A cart counts as failed through its log text or by still being listed after the batch.
        if (host.failed > 0 || list.Count() > 0) state.SkipWithError("carts failed");
        state.counters["carts"] = carts;
        state.counters["batch_s_per_cart"] = batchSeconds / carts;
        state.counters["sox_lame_s_per_cart"] = soxSeconds / carts;
        std::printf("audio batch: %.3f s per cart; sox + lame, same chain: %.3f s per cart (%d carts of %.0f s)\n",
                    batchSeconds / carts, soxSeconds / carts, carts, kSeconds);
    }
}
BENCHMARK(BM_AudioBatchBesideSox)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
