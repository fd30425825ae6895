/*
 * Wires a split to its two helpers and forwards simple queries. The constructor builds the
 * log-file helper, then the reconcile helper that uses it. Their error lines both end in
 * WriteToErrorLog, while break lookups go straight to the collection in breaks_.
 */
#include "engine/cSplit.h"

#include "platform/utility/DateTimeUtilities.h"
#include "engine/cSplitDebug.h"
#include "engine/cSplitReconcile.h"
#include "common/hvGeneral.h"

cSplit::cSplit(QObject* parent) : QObject(parent) {
    logFiles_ = std::make_unique<cSplitLogFiles>(cSplitLogFiles::Fields{
        splitNumber_, LogSourceDirectoryRaw, LogDestinationDirectoryRaw, LogFilePrefix,
        LogFileDateFormat, LogFileSuffix, LogFileExtension, LogFileRecExtension,
        logCopyInProgress_, cartStore_});
    connect(logFiles_.get(), &cSplitLogFiles::ImportingLogFileStart, this,
            &cSplit::ImportingLogFileStart);
    connect(logFiles_.get(), &cSplitLogFiles::ImportingLogFileProgress, this,
            &cSplit::ImportingLogFileProgress);
    connect(logFiles_.get(), &cSplitLogFiles::ImportingLogFileFinish, this,
            &cSplit::ImportingLogFileFinish);
    connect(logFiles_.get(), &cSplitLogFiles::ErrorLogLine, this, &cSplit::WriteToErrorLog);
    // Must follow the creation of logFiles_, which is dereferenced here. The lambda's captured
    // this stays valid because the split owns the helper.
    reconcile_ = std::make_unique<cSplitReconcile>(cSplitReconcile::Fields{
        splitNumber_, TXChainCode, AudioHDOffset, *logFiles_,
        [this](const AdvertLog_FN::LogLine& line) { return BelongsToSplit(line); },
        logCopyInProgress_, cartStore_});
    connect(reconcile_.get(), &cSplitReconcile::ErrorLogLine, this, &cSplit::WriteToErrorLog);
}

// Defined here because unique_ptr needs the complete cSplitReconcile, which the header only
// forward-declares.
cSplit::~cSplit() = default;

void cSplit::Debug(const QString& text, int level) const {
    cSplitDebug::Log(splitNumber_, text, level);
}

// ---- Break collection --------------------------------------------------------------------------

cSplit::BreakIndex cSplit::GetFirstBreakIndexByTime(float& EarliestTime) const {
    // With breaks at 100 and 200, an EarliestTime of 150 returns 2 and becomes 200.
    return breaks_.Breaks().FirstAtOrAfter(EarliestTime);
}

// A failed lookup's index 0 gives -1 here.
float cSplit::GetBreakTime(BreakIndex index) const { return breaks_.Breaks().TimeAt(index); }
