// One 100 ms tick of a station of twelve splits while a break plays: every split's players move
// on, each split pushes the positions to its ten remote clients (each wanting every tick), the
// main loop runs, and the clients read what came. The time per iteration is the tick; it must
// stay well under the 100 ms of the timer (the aim is below 5 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <memory>
#include <vector>

#include "platform/utility/Clock.h"
#include "ui/DemoProfile.h"
#include "ui/MainLoop.h"
#include "platform/playout/PlaySysGeneral.h"
#include "testsupport/TempRoot.h"
#include "common/Tools4_Common.h"
#include "network/cNetworkControl.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "network/cSplitRemote.h"
#include "engine/cSplits.h"

namespace {

// The text NumberSplits=12 written into Settings.ini further down repeats this count by hand, so
// the two have to change together.
constexpr int kSplits = 12;
constexpr int kClientsPerSplit = 10;
// The same day as the test clock's 15 January 2026 and the 260115 in the log file names; a change
// to one needs the others changed too.
constexpr qint32 kDay = 46037;

// The folder is made first because QFile creates a missing file but not a missing directory. A
// short write counts as failure.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void BM_TickOfTwelveSplitsWithTenClientsEach(benchmark::State& state) {
    // QCoreApplication keeps references to argc and argv, and the application made here is never
    // deleted, so they are static. The instance check matters because the library may call this
    // function more than once in a process.
    static int argc = 1;
    static char name[] = "remote_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    qputenv("ORVANE_UNATTENDED", "1");
    TempRoot root;
    // Ten seconds before the break, which is at 36000 s after midnight, or 10:00:00.
    Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(9, 59, 50), Qt::LocalTime));
    cNetworkControl::InstallAsDefault();

    auto general = std::make_unique<PlaySysGeneral>();
    general->Open(QStringLiteral("Test"), PlaySysGeneral::GroupAll);
    general->StoreFolders() =
        StoreFolders::Defaults(root.path() + QStringLiteral("/ProgramData/Orvane/Cartrix"), false);
    general->LoadSettings(PlaySysGeneral::GroupCartStore);
    const PlaySysAudioPtr store = general->PlaySysAudio();
    ProfileDataFolder = root.path() + QStringLiteral("/Profile");
    ProfileName = QStringLiteral("Profile1");

    // The demo's two splits, grown to twelve that all carry split 1's breaks.
    const QString settings = ProfileDataFolder + QStringLiteral("/Settings.ini");
    WriteFile(settings, "[Network]\r\nAllowTCPControl=1\r\nListenAddress=127.0.0.1\r\n"
                        "AllowedPeers=127.0.0.0/8\r\n");
    if (!DemoProfile::Write(ProfileDataFolder, store, kDay, 36000, 10))
        return state.SkipWithError("demo profile not written");
    QFile file(settings);
    file.open(QIODevice::ReadOnly);
    // If the demo's text does not hold NumberSplits=2, replace changes nothing and the station
    // keeps the count it had.
    QByteArray text = file.readAll().replace("NumberSplits=2", "NumberSplits=12");
    file.close();
    WriteFile(settings, text);
    QFile first(ProfileDataFolder + QStringLiteral("/Split1.ini"));
    first.open(QIODevice::ReadOnly);
    const QByteArray split1 = first.readAll();
    QFile log(ProfileDataFolder + QStringLiteral("/Split 1 LogFiles/260115.log"));
    log.open(QIODevice::ReadOnly);
    const QByteArray day = log.readAll();
    // Starts at 3 because the demo wrote splits 1 and 2. Each further split gets its own copy of
    // split 1's settings and day log.
    for (int s = 3; s <= kSplits; ++s) {
        WriteFile(ProfileDataFolder + QStringLiteral("/Split%1.ini").arg(s), split1);
        WriteFile(ProfileDataFolder + QStringLiteral("/Split %1 LogFiles/260115.log").arg(s), day);
    }

    auto splits = std::make_unique<cSplits>();
    splits->SetCartStore(store);
    splits->SetProfileFolder(ProfileDataFolder);
    if (!splits->ReadSettings(ProfileName) || !splits->LoadProfile(ProfileName))
        return state.SkipWithError("profile not loaded");
    splits->OpenLogFileByDate(kDay);
    const SDate breakTime{kDay, 36000};
    splits->BreakCueSD(breakTime, true, false, 0, false);

    std::vector<std::unique_ptr<cSplitRemote>> remotes;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (qint16 s = 1; s <= kSplits; ++s) {
        auto remote = std::make_unique<cSplitRemote>();
        remote->SetSplits(splits.get());
        remote->SetSplit(splits->Split(s));
        // The split is set before the listener starts, and each split has a port of its own: split
        // 3 is reached at kBasePort + 3.
        remote->RestartListener();
        if (!remote->Listening())
            return state.SkipWithError("a split's listener did not start");
        for (int c = 0; c < kClientsPerSplit; ++c) {
            auto client = std::make_unique<QTcpSocket>();
            client->connectToHost(QStringLiteral("127.0.0.1"),
                                  static_cast<quint16>(cSplitRemote::kBasePort + s));
            // Remotes and clients share this thread, but the system completes the connection for a
            // listening socket, so this wait does not depend on the remote having accepted it yet.
            client->waitForConnected(5000);
            client->write("REQUEST PLAYERPOSITIONS -1\r\nREQUEST LOGITEMS 20\r\n");
            // Hands the requests to the socket now, as write alone only queues them.
            client->flush();
            clients.push_back(std::move(client));
        }
        remotes.push_back(std::move(remote));
    }
    // The remotes accept connections and read requests in the event loop, so it has to turn before
    // the subscriptions can be counted.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    int subscribed = 0;
    for (const auto& remote : remotes)
        for (const auto& client : remote->Clients()) subscribed += client.PositionInterval == -1;
    // All 12 x 10 = 120 clients must have the interval -1; with fewer, the tick would push less
    // and its time would look better than it is.
    if (subscribed != kSplits * kClientsPerSplit)
        return state.SkipWithError("not every client subscribed");
    // The break starts only after the clients have subscribed, so setting up the connections is no
    // part of the playing time.
    if (!splits->BreakPlay(breakTime, 0)) return state.SkipWithError("break not played");

    MainLoop loop;
    loop.SetSplits(splits.get());
    loop.Reset(DateTimeUtilities::Now());
    qint64 received = 0;
    for (auto _ : state) {
        // Time moves by exactly one tick per iteration however long the iteration takes, which
        // keeps the amount of play the same on slow and fast machines.
        Clock::Advance(100);
        for (qint16 s = 1; s <= kSplits; ++s) splits->Split(s)->Players()->Tick();
        loop.Tick(DateTimeUtilities::Now());
        // Gives the sockets their turn to send and receive. Reading everything afterwards keeps
        // the clients' buffers from growing over the run; bytes still on their way are counted in
        // a later iteration.
        QCoreApplication::processEvents();
        for (const auto& client : clients) received += client->readAll().size();
    }
    // The sum over all iterations, not a rate: for the bytes of one tick, divide by the 200
    // iterations.
    state.counters["bytes_to_clients"] = benchmark::Counter(static_cast<double>(received));
    state.counters["clients"] = static_cast<double>(clients.size());
    // The remotes hold plain pointers to the splits, so they go before the splits do. The test
    // clock is set for the whole process and is given back last.
    clients.clear();
    remotes.clear();
    splits.reset();
    Clock::UseSystemClock();
}
// Two hundred ticks are 20 s of the break: less than the break lasts.
BENCHMARK(BM_TickOfTwelveSplitsWithTenClientsEach)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
