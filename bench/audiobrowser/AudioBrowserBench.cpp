// The audio browser on a cart store of 10,000 carts: opening it (every cart read and listed)
// and filtering the list as the operator types must each stay well under 200 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "platform/playout/CartRecord.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/widgets/frmAudioBrowser.h"
#include "common/widgets/uAudioBrowser.h"

namespace {

constexpr int kFirstCart = 10001;
constexpr int kCarts = 10000;

QApplication& App() {
    static int argc = 1;
    static char name[] = "audiobrowser_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// 10,000 carts from 10,001 up with titles of their own; the records are written straight into
// the list file so that the store is quick to build.
class Store {
public:
    Store() {
        qputenv("ORVANE_ROOT", dir_.path().toUtf8());
        general_ = std::make_unique<PlaySysGeneral>();
        general_->Open(QStringLiteral("Bench"), PlaySysGeneral::GroupAll);
        general_->LoadSettings(PlaySysGeneral::GroupCartStore);
        const QString folder = general_->StoreFolders().Folder(11);
        QDir().mkpath(folder);
        static const char* const words[] = {"Morning", "Traffic", "News", "Weather", "Sponsor",
                                            "Jingle",  "Promo",   "Bed",  "Sweeper", "Drop"};
        QFile list(folder + QStringLiteral("/Carts11.lst"));
        list.open(QIODevice::WriteOnly);
        for (int n = 0; n < kCarts; ++n) {
            HDItem cart;
            cart.SetTitle(QStringLiteral("%1 %2 %3")
                              .arg(QLatin1String(words[n % 10]), QLatin1String(words[n / 10 % 10]))
                              .arg(n));
            cart.SetFileType(2);
            cart.SetLength(float(10 + n % 50));
            cart.SetExtro(1, float(9 + n % 50));
            list.write(CartRecord::Encode(cart));
        }
    }
    PlaySysAudioPtr Audio() { return general_->PlaySysAudio(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<PlaySysGeneral> general_;
};

Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

// The start-up's load of the browser window: every cart of the store read and listed.
void OpenBrowser(benchmark::State& state) {
    App();
    Store& store = TheStore();
    for (auto _ : state) {
        frmAudioBrowser browser;
        browser.Load(store.Audio(), nullptr);
        if (browser.Browser()->CartCount() != kCarts) state.SkipWithError("carts missing");
        benchmark::DoNotOptimize(browser.Browser()->ShownCount());
    }
    state.SetLabel("10,000 carts");
}

// One filter text after another, as typed, on the full list.
void Filter(benchmark::State& state) {
    App();
    frmAudioBrowser browser;
    browser.Load(TheStore().Audio(), nullptr);
    browser.show();
    static const char* const texts[] = {
        "s", "sp", "spo", "sponsor", "sponsor news", "sponsor news 4", "", "1234", "weather", ""};
    qint64 n = 0;
    for (auto _ : state) {
        browser.Browser()->SetFilter(QString::fromLatin1(texts[n++ % 10]));
        QApplication::processEvents();  // the list is drawn again
        benchmark::DoNotOptimize(browser.Browser()->ShownCount());
    }
    state.SetLabel("10,000 carts, one typed change");
}

// What the operator waits for when opening the browser and typing a search at once.
void OpenAndFilter(benchmark::State& state) {
    App();
    Store& store = TheStore();
    for (auto _ : state) {
        frmAudioBrowser browser;
        browser.Load(store.Audio(), nullptr);
        browser.show();
        browser.Browser()->SetFilter(QStringLiteral("sponsor news"));
        QApplication::processEvents();
        if (browser.Browser()->ShownCount() != 200) state.SkipWithError("filter missed");
    }
}

}  // namespace

BENCHMARK(OpenBrowser)->Unit(benchmark::kMillisecond);
BENCHMARK(Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenAndFilter)->Unit(benchmark::kMillisecond);
