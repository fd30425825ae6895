/*
 * Passes the naming, folder and copy calls to logFiles_ and keeps the local logs in step with
 * their source. CheckForUpdatedLogFile looks at the current log, reloads and cues it again if
 * asked, then looks at the log of the following day.
 */
#include "engine/cSplit.h"
#include "engine/cSplitLogFiles.h"

// ---- Names and folders -------------------------------------------------------------------------

QString cSplit::LogSourceDirectory() const { return logFiles_->LogSourceDirectory(); }

QString cSplit::LogDestinationDirectory() const { return logFiles_->LogDestinationDirectory(); }

QString cSplit::GetLogFileName(qint32 LogDate, bool Reconciliation) const {
    return logFiles_->GetLogFileName(LogDate, Reconciliation);
}

QString cSplit::GetSourceLogFileName(qint32 LogDate, bool Reconciliation) const {
    return logFiles_->GetSourceLogFileName(LogDate, Reconciliation);
}

QString cSplit::GetDestLogFileName(qint32 LogDate, bool Reconciliation) const {
    return logFiles_->GetDestLogFileName(LogDate, Reconciliation);
}

bool cSplit::CopyNewLogFile(const QString& SourceFileName, const QString& DestFileName) {
    return logFiles_->CopyNewLogFile(SourceFileName, DestFileName);
}

// ---- Check for newer source logs ---------------------------------------------------------------

bool cSplit::CheckForUpdatedLogFile(bool ImportAndRead, bool updateDisplay) {
    if (LogStatus() <= 9 || logCopyInProgress_ || CurrentLogFileName.isEmpty()) return false;
    // Taken before the reload, because LoadCurrentLogFile replaces the breaks that this position
    // belongs to.
    const SDate saved = GetCurrentBreakDate();

    bool copiedToday = false;
    if (!logFiles_->CopyIfNewer(logFiles_->SourceOf(CurrentLogFileName), CurrentLogFileName,
                                copiedToday)) {
        return false;
    }
    if (copiedToday && ImportAndRead && LoadCurrentLogFile()) {
        float cueTime = saved.Seconds;
        // Negative seconds mean that no break was cued, so the first one from the present time on
        // is looked up.
        if (cueTime < 0) {
            float earliest = DateTimeUtilities::Now().Seconds;
            cueTime = GetBreakTime(GetFirstBreakIndexByTime(earliest));
        }
        // The index counted places in the replaced breaks, so cueing must go by day and time.
        breaks_.ForgetCurrentIndex();
        BreakCueSD(SDate{saved.Day, cueTime}, true, updateDisplay);
    }

    if (saved.Day > 0) {
        bool copiedTomorrow = false;
        logFiles_->CopyIfNewer(GetSourceLogFileName(saved.Day + 1, false),
                               GetDestLogFileName(saved.Day + 1, false), copiedTomorrow);
    }
    // The result speaks for the current log alone; a copy made for the following day is not
    // reported.
    return copiedToday;
}
