#pragma once
// The main window's 100 ms loop: now-playing poll, cart-group file check, late-break drop,
// automatic cue and play, log-file checks and resynchronisation. Kept apart from the window so
// that a test can call Tick with a time of its choosing.
#include <QtGlobal>
#include <functional>

#include "platform/utility/DateTimeUtilities.h"

class cSettings;
class cSplits;

class MainLoop {
public:
    // Seconds of pre-cue before a break.
    static constexpr double kPreCueSeconds = 5;
    // A new day's logs, opened at the day's first tick, still take a break this much older
    // (or as old as the drop time allows, when one is set): that tick comes just after a
    // midnight break.
    static constexpr double kNewDayLookBack = 60;

    // The splits the loop runs; none: the loop does nothing.
    void SetSplits(cSplits* splits) { splits_ = splits; }

    // The time-keeping fields as the settings load leaves them. The load reads the logs and
    // cues the first break from `now` again, unless it ran while a break played (logsReloaded
    // false), which leaves the logs and the current break as they were.
    void Reset(const SDate& now, bool logsReloaded = true);
    // The logs were read, and the current break chosen from the clock, at `when`: a break
    // that was already past then is passed over, never played late by automatic play. A break
    // that falls due afterwards (one the break before it overran, say) is played when the
    // players are free, however late, unless DropLateLogItems drops it.
    void LogsLoaded(const SDate& when) { logsLoaded_ = when; }
    // One tick at `now`; the engine reads the same clock. Never throws.
    void Tick(const SDate& now);

    // Polls the now-playing source (serial master); empty: nothing to poll.
    std::function<void()> CheckZPRSource;
    // The cart-group tabs and display after a reload.
    std::function<void()> CartGroupsReloaded;

    SDate LastZPRSourceCheck{0, 0};
    SDate LastCartGroupCheck{0, 0};
    qint32 LastLogCheckHour = 0;
    qint32 LastResyncDay = 0;
    qint32 LastResyncHour = 0;

private:
    void Run(cSplits& splits, const SDate& now);
    void CheckCartGroups(cSplits& splits, const SDate& now);
    // True when the tick may go on.
    bool Breaks(cSplits& splits, const SDate& now, const SDate& current);
    void CheckLogFiles(cSplits& splits, const SDate& now);
    void Resync(cSplits& splits, const SDate& now, const SDate& current);
    void CueFirstBreakFrom(cSplits& splits, const SDate& now, bool force);
    // How far back a new day's resync still takes a break, in seconds.
    static double NewDayLookBack(const cSplits& splits);

    cSplits* splits_ = nullptr;
    SDate dropped_{0, -1};         // the break last dropped, so that it is dropped once
    SDate played_{0, -1};          // the break automatic play last started
    SDate lastEmptyResync_{0, 0};  // last resync tried while no split held a log
    SDate logsLoaded_{0, 0};       // when the logs were last read and the break chosen anew
};
