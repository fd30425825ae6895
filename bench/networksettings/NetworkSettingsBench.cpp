// Reading Settings.ini at start-up with every one of the 255 master entries used: 765 keys of
// the master table and the other network, now-playing and serial keys, then the general
// settings and the network settings of one cSettings together.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include "common/Tools4_Common.h"
#include "network/cNetworkControl.h"
#include "engine/cSettings.h"

namespace {

// A profile folder holding a Settings.ini with a full master table; the folder is gone with
// the object.
class FullMasterTable {
public:
    FullMasterTable() {
        ProfileName = QStringLiteral("Bench");
        ProfileDataFolder = dir_.filePath(QStringLiteral("Bench"));
        QDir().mkpath(ProfileDataFolder);
        cNetworkControl control;
        control.SetProfileFolder(ProfileDataFolder);
        for (qint16 n = 1; n <= cNetworkControl::MaxMasters; ++n) {
            control.SetMasterHWBCDAddress(n, QStringLiteral("STUDIO%1").arg(n));
            control.SetMasterHWBCDMode(n, 2 + n % 2);
            control.SetMasterHWBCDZPRSource(n, QStringLiteral("/srv/zpr/studio%1.txt").arg(n));
        }
        QString name = ProfileName;
        ok_ = control.WriteSettings(name);
    }
    ~FullMasterTable() {
        ProfileName.clear();
        ProfileDataFolder.clear();
    }
    bool Ok() const { return ok_; }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

void ReadNetworkSettings(benchmark::State& state) {
    FullMasterTable table;
    if (!table.Ok()) state.SkipWithError("the settings could not be written");
    for (auto _ : state) {
        cNetworkControl control;
        control.SetProfileFolder(ProfileDataFolder);
        benchmark::DoNotOptimize(control.ReadSettings(ProfileName));
    }
}
BENCHMARK(ReadNetworkSettings)->Unit(benchmark::kMillisecond);

void ReadAllSettings(benchmark::State& state) {
    FullMasterTable table;
    if (!table.Ok()) state.SkipWithError("the settings could not be written");
    cNetworkControl::InstallAsDefault();
    for (auto _ : state) {
        cSettings settings;
        settings.SetProfileFolder(ProfileDataFolder);
        benchmark::DoNotOptimize(settings.ReadSettings(ProfileName));
    }
    cSettings::SetNetworkControlFactory({});
}
BENCHMARK(ReadAllSettings)->Unit(benchmark::kMillisecond);

}  // namespace
