#include "ui/MainLoop.h"

#include <exception>

#include "engine/ILinkManager.h"
#include "platform/audioengine/Player.h"
#include "common/Tools4_Common.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "common/hvGeneral.h"

namespace {

constexpr double kCartGroupCheckSeconds = 120;
constexpr double kZPRCheckSeconds = 1;
// While no split holds a log, opening today's logs is tried no more often than this.
constexpr double kEmptyResyncSeconds = 60;

double Between(const SDate& from, const SDate& to) {
    return (static_cast<double>(to.Day) - from.Day) * 86400.0 + to.Seconds - from.Seconds;
}
qint32 HourOf(const SDate& when) { return static_cast<qint32>(when.Seconds / 3600); }
bool Same(const SDate& a, const SDate& b) {
    return a.Day == b.Day && qAbs(a.Seconds - b.Seconds) < 0.01f;
}
bool IsBreak(const SDate& when) { return when.Day > 0 && when.Seconds >= 0; }

}  // namespace

void MainLoop::Reset(const SDate& now, bool logsReloaded) {
    LastZPRSourceCheck = SDate{0, 0};
    LastCartGroupCheck = now;
    LastLogCheckHour = HourOf(now);
    LastResyncDay = now.Day;
    LastResyncHour = HourOf(now);
    // The breaks played and dropped stay known: the day's last break, played, stays current
    // through a settings load, and is neither played again nor reported as passed over.
    lastEmptyResync_ = SDate{0, 0};
    if (logsReloaded) LogsLoaded(now);
}

void MainLoop::Tick(const SDate& now) {
    hvGeneral::Guarded([&] {
        if (splits_) Run(*splits_, now);
    });
}

void MainLoop::Run(cSplits& splits, const SDate& now) {
    if (CheckZPRSource && Between(LastZPRSourceCheck, now) >= kZPRCheckSeconds) {
        CheckZPRSource();
        LastZPRSourceCheck = now;
    }
    const cSettings* settings = splits.Settings();
    if (!settings) return;
    if (settings->DropLateLogItems == 0 && !settings->AutoPlayLogItems &&
        settings->LogResyncMode == 0 && settings->LogFilesCheckMode == 0)
        return;
    if (splits.LogCopyInProgress()) return;
    if (splits.LogStatus() == Player::StatusPlaying) return;

    if (splits.CartGroupFeatureEnabled() && Between(LastCartGroupCheck, now) > kCartGroupCheckSeconds)
        CheckCartGroups(splits, now);

    if (!splits.LogFeatureEnabled()) return;
    const SDate current = splits.GetCurrentBreakDate();
    if (!Breaks(splits, now, current)) return;
    // A break this tick started is not disturbed by the checks below (the day's resync falls
    // due at the first tick of a new day, the tick that plays a midnight break).
    if (splits.LogStatus() == Player::StatusPlaying) return;
    CheckLogFiles(splits, now);
    Resync(splits, now, current);
}

void MainLoop::CheckCartGroups(cSplits& splits, const SDate& now) {
    if (splits.CheckForCGUpdates()) {
        if (CartGroupsReloaded) CartGroupsReloaded();
        LinkManager().SendMessageToMaster(QStringLiteral("CG EDITED"));
        LinkManager().SendMessageToMaster(QStringLiteral("CGR EDITED"));
    }
    LastCartGroupCheck = now;
}

bool MainLoop::Breaks(cSplits& splits, const SDate& now, const SDate& current) {
    if (current.Seconds < 0) return true;
    const cSettings& settings = *splits.Settings();
    const double since = Between(current, now);

    if (splits.PastLateBreakLimit(current, now)) {
        if (!Same(current, dropped_)) {
            Tools4_Common::WriteAppLog(QString(),
                                       QStringLiteral("[Code:ADT1] Automatically dumped ") +
                                           DateTimeUtilities::StampText(current, 2) +
                                           QStringLiteral(" break because not told to play "
                                                          "within time allowed"));
            dropped_ = current;
            CueFirstBreakFrom(splits, now, false);
        }
        // Whatever is current now waits for its own time, and a dropped break is never played.
        return true;
    }
    // A break is played once: the day's last break stays current after it has played, and
    // would otherwise start again at the next tick.
    if (!settings.AutoPlayLogItems || Same(current, dropped_) || Same(current, played_))
        return true;

    if (since >= 0 && Between(current, logsLoaded_) > 0) {
        // Already past when its log was read: a late start does not replay the day.
        Tools4_Common::WriteAppLog(QString(),
                                   QStringLiteral("Break ") + DateTimeUtilities::StampText(current, 2) +
                                       QStringLiteral(" passed over: its time had gone by when "
                                                      "the log was loaded"));
        dropped_ = current;
        CueFirstBreakFrom(splits, now, false);
        return true;
    }
    if (-since <= kPreCueSeconds && splits.LogStatus() == Player::StatusClosed)
        splits.BreakCueInPlayers(-1);
    // However late: the break before it ran on past its time, and the players are free now.
    if (since >= 0 && splits.BreakPlay(current, 0)) played_ = current;
    return true;
}

void MainLoop::CheckLogFiles(cSplits& splits, const SDate& now) {
    const cSettings& settings = *splits.Settings();
    const qint32 hour = HourOf(now);
    bool due = false;
    if (settings.LogFilesCheckMode == 1)
        due = Between(splits.LastLogFileCheck, now) > settings.LogFilesCheckInterval;
    else if (settings.LogFilesCheckMode == 2)
        due = hour != LastLogCheckHour &&
              now.Seconds - 3600.0 * hour >= settings.LogFilesCheckInterval;
    if (!due) return;
    bool importAndRead = true;
    // A check that could not run (a log being copied in) leaves the last time, so that the
    // next tick tries again; the loop's own time keeps the interval exact.
    if (splits.CheckForUpdatedLogFile(importAndRead)) splits.LastLogFileCheck = now;
    splits.CheckForFutureLogFiles();
    LastLogCheckHour = hour;
}

void MainLoop::Resync(cSplits& splits, const SDate& now, const SDate& current) {
    const cSettings& settings = *splits.Settings();
    if (settings.LogResyncMode == 0) return;
    const qint32 today = now.Day;
    const qint32 hour = HourOf(now);
    bool due = today > current.Day || today > LastResyncDay;
    if (!due && settings.LogResyncMode == 1)
        due = now.Seconds >= settings.LogReSyncInterval && today != LastResyncDay;
    else if (!due && settings.LogResyncMode == 2)
        due = hour != LastResyncHour && now.Seconds - 3600.0 * hour >= settings.LogReSyncInterval;
    if (!due) return;

    if (current.Day == 0) {
        // A new day's logs are tried at once: its first break may be due at midnight.
        if (lastEmptyResync_.Day == today && Between(lastEmptyResync_, now) < kEmptyResyncSeconds)
            return;
        lastEmptyResync_ = now;
    }
    if (today != current.Day && !splits.OpenLogFileByDate(today)) return;
    // On a new day none of today's breaks has been current yet, so one that fell due moments
    // ago (a midnight break, as the first tick of the day comes after it) is still taken.
    SDate from = now;
    if (today > current.Day)
        from.Seconds = static_cast<float>(qMax(0.0, now.Seconds - NewDayLookBack(splits)));
    CueFirstBreakFrom(splits, from, true);
    LogsLoaded(from);
    LastResyncDay = today;
    LastResyncHour = hour;
}

double MainLoop::NewDayLookBack(const cSplits& splits) {
    const double dropAfter = splits.LateBreakLimitSeconds();
    return dropAfter > 0 ? dropAfter : kNewDayLookBack;
}

void MainLoop::CueFirstBreakFrom(cSplits& splits, const SDate& now, bool force) {
    const SDate first = splits.GetFirstBreak(now);
    if (!IsBreak(first) || !splits.BreakCueSD(first, force, true, 0, false)) return;
    const SDate cued = splits.GetCurrentBreakDate();
    if (IsBreak(cued)) LinkManager().SendBreakCue(cued, false);
}
