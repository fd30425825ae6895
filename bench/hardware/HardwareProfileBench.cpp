// Saving and reading a full hardware profile (three cards of 100 lines, every line set) as the
// settings program does, against the same values written and read one call each. Every write
// ends with a flush to disk, so the one-by-one writes measure the disk as much as the code:
// run on the disk the programs use.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <vector>

#include "hardware/tests/FakeDrivers.h"
#include "hardware/Hardware3_FN.h"
#include "platform/registry/Registry.h"

using namespace Hardware3_FN;
using Registry::Hive;

namespace {

const QString kProfile = QStringLiteral("SOFTWARE\\Halvane\\Hardware\\Profiles\\Bench");

// The isLong flag decides whether number or text is written back by the value-by-value save.
struct StoredValue {
    QString key;
    QString name;
    bool isLong;
    qint32 number;
    QString text;
};

// A temporary root holding a saved full profile, and every value of it as stored.
class Profile {
public:
    Profile() {
        // Has to come before the save, which is meant to land under the temporary directory.
        qputenv("ORVANE_ROOT", root_.path().toUtf8());
        driver_.Features = {1, 50, 50, 0};
        SetDrivers(&driver_, nullptr, nullptr);
        for (int card = 1; card <= HWMaxCards; ++card) {
            HWCards[card].Type = HWCardAdvantech;
            HWCards[card].Reference = card;
            for (int line = 1; line <= HWMaxLines; ++line) {
                HWLineInfo& info = HWCards[card].Lines[line];
                info.Description = QStringLiteral("Studio line %1").arg(line);
                info.Colour = 0x00FF00 + line;
                info.Action = line % 7;
                for (int k = 1; k <= 4; ++k) {
                    info.ActionData[k] = line * k;
                    info.StringData[k] = QStringLiteral("Cart %1").arg(line * 10 + k);
                }
            }
        }
        Saved = WriteHardwareSettings(kProfile);
        // Taken after the save, so that the snapshot holds the values just written.
        const Registry::Snapshot hive(Hive::LocalMachine);
        for (int card = 1; card <= HWMaxCards; ++card) {
            const QString cardKey = kProfile + QStringLiteral("\\Card%1").arg(card);
            Collect(hive, cardKey);
            // Two levels are walked: the values on the card's own key, then those on each direct
            // subkey.
            for (const QString& line : hive.SubKeys(cardKey)) Collect(hive, cardKey + u'\\' + line);
        }
    }
    // A destructor's body runs before the members go, so the driver pointer is dropped while
    // driver_ still exists and the variable is unset before the directory is removed.
    ~Profile() {
        SetDrivers(nullptr, nullptr, nullptr);
        HWCards = {};
        qunsetenv("ORVANE_ROOT");
    }

    bool Saved = false;
    std::vector<StoredValue> Values;

private:
    void Collect(const Registry::Snapshot& hive, const QString& key) {
        for (const QString& name : hive.ValueNames(key)) {
            // Both reads below are tried whatever the type is; isLong settles later which of the
            // two results counts.
            StoredValue value{key, name, hive.TypeOf(key, name) == Registry::ValueType::Long, 0, {}};
            hive.ReadLong(key, name, value.number);
            hive.ReadString(key, name, value.text);
            Values.push_back(value);
        }
    }

    // Members are built before the constructor's body runs, which is why the body can already use
    // this path and the driver.
    QTemporaryDir root_;
    FakeAdvantech driver_;
};

// The profile is built outside the timed loop and leaves HWCards filled, so each pass saves the
// same full table again. A failed first save marks the run as skipped, and the loop is then not
// entered.
void SaveProfile(benchmark::State& state) {
    Profile profile;
    if (!profile.Saved) state.SkipWithError("the profile could not be saved");
    for (auto _ : state) benchmark::DoNotOptimize(WriteHardwareSettings(kProfile));
    // Counts stored values rather than passes, so the rate can be compared directly with the
    // value-by-value run.
    state.SetItemsProcessed(state.iterations() * qint64(profile.Values.size()));
}
BENCHMARK(SaveProfile)->Unit(benchmark::kMillisecond);

void SaveProfileValueByValue(benchmark::State& state) {
    Profile profile;
    for (auto _ : state)
        for (const StoredValue& value : profile.Values)
            benchmark::DoNotOptimize(
                value.isLong ? Registry::WriteLong(Hive::LocalMachine, value.key, value.name, value.number)
                             : Registry::WriteString(Hive::LocalMachine, value.key, value.name, value.text));
    state.SetItemsProcessed(state.iterations() * qint64(profile.Values.size()));
}
// Held to one pass, because a single pass already makes one write, with its flush, for every
// stored value.
BENCHMARK(SaveProfileValueByValue)->Unit(benchmark::kMillisecond)->Iterations(1);

void ReadProfile(benchmark::State& state) {
    Profile profile;
    if (!profile.Saved) state.SkipWithError("the profile could not be saved");
    for (auto _ : state) benchmark::DoNotOptimize(ReadHardwareSettings(kProfile, true));
    state.SetItemsProcessed(state.iterations() * qint64(profile.Values.size()));
}
BENCHMARK(ReadProfile)->Unit(benchmark::kMillisecond);

// Strings are reduced to their length so that both branches of the conditional yield a number.
void ReadProfileValueByValue(benchmark::State& state) {
    Profile profile;
    for (auto _ : state)
        for (const StoredValue& value : profile.Values)
            benchmark::DoNotOptimize(
                value.isLong ? RegistryAccess::ReadRegistryLong(Hive::LocalMachine, value.key, value.name)
                             : RegistryAccess::ReadRegistryString(Hive::LocalMachine, value.key, value.name)
                                   .size());
    state.SetItemsProcessed(state.iterations() * qint64(profile.Values.size()));
}
BENCHMARK(ReadProfileValueByValue)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
