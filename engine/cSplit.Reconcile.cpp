/*
 * Passes reconcile entries and changed breaks to reconcile_, and cues the split again once a break
 * has been saved into the log.
 */
#include "engine/cSplit.h"
#include "engine/cSplitReconcile.h"

bool cSplit::AppendToReconcile(const PlayLogPtr& PlayLog) {
    return reconcile_->AppendToReconcile(PlayLog);
}

bool cSplit::SaveBreakIntoLog(float& BreakTime, const LogItemsPtr& BreakItems) {
    // Written as a negated comparison so that a break time that is not a number is refused too.
    if (!(BreakTime > -1) || !BreakItems || !HasLogItems() || LogStatus() <= 9 ||
        logCopyInProgress_ || CurrentLogFileName.isEmpty()) {
        return false;
    }
    const SDate savedBreak = GetCurrentBreakDate();
    if (!reconcile_->SaveBreakIntoLog(CurrentLogFileName, BreakTime, *BreakItems,
                                      [this] { LoadCurrentLogFile(); })) {
        return false;
    }
    // The reload has replaced the breaks, so the place is found again by time.
    float earliest = savedBreak.Seconds;
    const qint16 index = GetFirstBreakIndexByTime(earliest);
    if (index > 0) BreakCueIndex(index, true, true);
    return true;
}
