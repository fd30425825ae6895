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
    // Automatic play takes a break up to this late when no drop time is set; later ones are
    // passed over so that a late start does not replay the day.
    static constexpr double kDefaultPlayLateness = 60;

    // The splits the loop runs; none: the loop does nothing.
    void SetSplits(cSplits* splits) { splits_ = splits; }

    // The time-keeping fields as the settings load leaves them.
    void Reset(const SDate& now);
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
    // How late automatic play still takes a break, in seconds.
    static double Lateness(const cSplits& splits);

    cSplits* splits_ = nullptr;
    SDate dropped_{0, -1};         // the break last dropped, so that it is dropped once
    SDate played_{0, -1};          // the break automatic play last started
    SDate lastEmptyResync_{0, 0};  // last resync tried while no split held a log
};
