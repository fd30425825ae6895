#pragma once
// The station benchmark's stations, for the benchmark and for the test that checks what it
// measures: a store below a temporary root with the soak's carts, and twelve splits each
// playing a break at 10:00.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/playout/PlaySysGeneral.h"
#include "platform/audioengine/Players.h"
#include "ui/tests/StationRun.h"
#include "testsupport/TempRoot.h"

namespace StationBreaks {

using Steady = std::chrono::steady_clock;

// A store below a temporary root, with the station's carts and outputs at `rate` and `channels`.
struct Station {
    // The outputs hold what a sound card's ring holds (PortAudioOutput: 2 s).
    explicit Station(int rate, int channels,
                     int capacityMs = 2000) {
        StationProfile::Options options;
        options.rate = rate;
        options.channels = channels;
        general = std::make_unique<PlaySysGeneral>();
        ok = general->Open(QStringLiteral("Test"), PlaySysGeneral::GroupAll);
        general->StoreFolders() =
            StoreFolders::Defaults(root.path() + QStringLiteral("/ProgramData/Orvane/Cartrix"), false);
        ok = ok && general->LoadSettings(PlaySysGeneral::GroupCartStore);
        ok = ok && run.Write(options, general->PlaySysAudio(), root.path() + QStringLiteral("/Profile"),
                             ORVANE_SOAK_AUDIO, rate, channels, capacityMs);
    }
    ~Station() {
        run.Close();
        CartStore.reset();
        Clock::UseSystemClock();
    }
    // A stereo MP3 cart of the plan, as the store holds it.
    HDItemPtr Mp3Cart(int nth = 0) const {
        for (const auto& [cart, type] : run.plan.cartTypes) {
            if (type != 4 || run.plan.cartLengths.at(cart) < 30 || nth-- > 0) continue;
            HDItemPtr item = general->PlaySysAudio()->ReadItem(cart, HDItem::PartAll);
            if (item) item->SetHDReference(cart);
            return item;
        }
        return nullptr;
    }

    TempRoot root;
    std::unique_ptr<PlaySysGeneral> general;
    StationRun run;
    bool ok = false;
};

// Twelve splits with a break at 10:00 each, the logs open and the breaks cued.
struct TwelveBreaks : Station {
    // The 10:00 break of every split lasts longer than this, so that a run of ticks this long
    // measures twelve splits playing.
    static constexpr float kPlayingSeconds = 40;

    explicit TwelveBreaks(int rate) : Station(rate, 2) {
        if (!ok) return;
        for (int s = 1; s <= run.plan.options.splits; ++s) {
            auto& day = run.plan.breaks[static_cast<size_t>(s - 1)][0];
            day.resize(std::min<size_t>(day.size(), 40));
            // The plan's first break can be two short carts, over before the ticks are.
            const auto longEnough = std::find_if(day.begin(), day.end(), [this](const auto& b) {
                return b.Length(run.plan.cartLengths) > kPlayingSeconds &&
                       (b.stretchTo == 0 || b.stretchTo > kPlayingSeconds);
            });
            if (longEnough == day.end()) {
                ok = false;
                return;
            }
            std::iter_swap(day.begin(), longEnough);
            for (size_t i = 0; i < day.size(); ++i)
                day[i].time = static_cast<float>(36000 + 600 * static_cast<int>(i));
            ok = ok && run.WriteLog(s, 0);
        }
        Clock::SetTestTime(run.At(36000 - 10));
        ok = ok && run.Load() && run.splits->OpenLogFileByDate(run.plan.options.firstDay);
        run.onFirstWrite = [this] { firsts.push_back(Steady::now()); };
    }
    // The 10:00 break cued again on every split and the clock a moment before it.
    void Recue() {
        Clock::SetTestTime(run.At(36000 - 0.1));
        // The break that played is stopped, as an operator stops it before cueing it again.
        for (qint16 s = 1; s <= run.splits->NumberSplits(); ++s)
            run.splits->Split(s)->Players()->Item(1)->CloseItem();
        run.splits->BreakCueSD(SDate{run.plan.options.firstDay, 36000}, true, true, 0, false);
        // A fresh loop: the one that played the break remembers it and would not start it again.
        run.loop = MainLoop();
        run.loop.SetSplits(run.splits.get());
        run.loop.Reset(DateTimeUtilities::Now());
        run.Tick();
        Clock::SetTestTime(run.At(36000));
        firsts.clear();
    }
    // The splits whose break is playing.
    std::vector<int> Playing() const {
        std::vector<int> playing;
        for (qint16 s = 1; s <= run.splits->NumberSplits(); ++s)
            if (run.splits->Split(s)->LogStatus() == Player::StatusPlaying) playing.push_back(s);
        return playing;
    }
    std::vector<Steady::time_point> firsts;
};

}  // namespace StationBreaks
