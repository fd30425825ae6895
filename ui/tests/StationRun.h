#pragma once
// The full-size station (StationProfile) as the program runs it, on the test clock: the profile
// and carts written, the globals pointing at them, the engine loaded, the real cart decoder and
// outputs that take the sound and drop it, and a step that moves the clock, every split's
// players and the main loop on together. For the soak test and the station benchmarks.
#include <QDateTime>
#include <QFile>
#include <memory>
#include <set>
#include <unistd.h>

#include "platform/audioengine/AudioBackend.h"
#include "common/cartdecoder/CartAudioDecoder.h"
#include "platform/utility/Clock.h"
#include "platform/utility/DateTimeUtilities.h"
#include "ui/MainLoop.h"
#include "common/MessageService.h"
#include "testsupport/SinkOutput.h"
#include "testsupport/StationProfile.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"

class StationRun {
public:
    ~StationRun() { Close(); }

    // Outputs made from here on call this at their first sound after a start.
    std::function<void()> onFirstWrite;

    // Writes the profile below `profileFolder` and the carts into `store`, with the shared
    // audio of `cache`; the players write to outputs of `rate` Hz and `channels` holding
    // `capacityMs` of sound.
    bool Write(const StationProfile::Options& options, const PlaySysAudioPtr& store,
               const QString& profileFolder, const QString& cache, int rate, int channels,
               int capacityMs) {
        plan = StationProfile::MakePlan(options);
        store_ = store;
        ProfileDataFolder = profileFolder;
        ProfileName = QStringLiteral("Profile1");
        MessageService::SetPresenter(
            [](const MessageService::Message&) { return MessageService::OK; });
        if (!StationProfile::MakeAudio(plan, cache) ||
            !StationProfile::WriteSettings(plan, profileFolder) ||
            !StationProfile::WriteCarts(plan, store, cache))
            return false;
        InstallCartDecoder(store);
        const int capacity = rate * capacityMs / 1000;
        AudioBackend::SetOutputFactory([this, rate, channels, capacity](int) {
            auto output = std::make_unique<SinkOutput>(rate, channels, capacity);
            output->onFirstWrite = [this] {
                if (onFirstWrite) onFirstWrite();
            };
            return output;
        });
        return true;
    }
    bool WriteLog(int split, int dayIndex) {
        return StationProfile::WriteLog(plan, ProfileDataFolder, split, dayIndex);
    }
    // Midnight of a day of the plan and `seconds` after it.
    QDateTime At(double seconds) const {
        return QDateTime(DateTimeUtilities::DateTimeOf(plan.options.firstDay).date(), QTime(0, 0),
                         Qt::LocalTime)
            .addMSecs(static_cast<qint64>(seconds * 1000));
    }
    // The engine on the profile as the program loads it, the loop started at the clock's time.
    bool Load() {
        splits = std::make_unique<cSplits>();
        splits->SetCartStore(store_);
        splits->SetProfileFolder(ProfileDataFolder);
        if (!splits->ReadSettings(ProfileName) || !splits->LoadProfile(ProfileName)) return false;
        splits->Settings()->CueLogItemsImmediately = false;
        loop.SetSplits(splits.get());
        loop.Reset(DateTimeUtilities::Now());
        return true;
    }
    void Tick() {
        for (qint16 s = 1; s <= splits->NumberSplits(); ++s) splits->Split(s)->Players()->Tick();
        loop.Tick(DateTimeUtilities::Now());
    }
    // The step of the clock from `now` (seconds from midnight of the first day): the loop's own
    // 100 ms from 6 s before a break of any split to 2 s after it, elsewhere 1 s, which the
    // outputs' sound covers.
    int StepFrom(double now) {
        if (breakTimes_.empty())
            for (int s = 1; s <= plan.options.splits; ++s)
                for (int d = 0; d < plan.options.days; ++d)
                    for (const StationProfile::Break& b : plan.BreaksOf(s, d))
                        breakTimes_.insert(d * 86400.0 + b.time);
        const auto next = breakTimes_.lower_bound(now - 2);
        return next != breakTimes_.end() && *next - now < 6 ? 100 : 1000;
    }
    void Step(int ms) {
        Clock::Advance(ms);
        Tick();
    }
    void Close() {
        loop.SetSplits(nullptr);
        splits.reset();
        AudioBackend::SetOutputFactory(nullptr);
        AudioBackend::SetDecoderFactory(nullptr);
    }

    static double ResidentMb() {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1
                   ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0
                   : 0;
    }

    StationProfile::Plan plan;
    std::unique_ptr<cSplits> splits;
    MainLoop loop;

private:
    PlaySysAudioPtr store_;
    std::set<double> breakTimes_;
};
