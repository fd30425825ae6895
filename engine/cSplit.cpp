#include "cSplit.h"

#include <algorithm>

#include "DateTimeUtilities.h"
#include "cSplitDebug.h"
#include "cSplitReconcile.h"
#include "hvGeneral.h"

cSplit::cSplit(QObject* parent) : QObject(parent) {
    logFiles_ = std::make_unique<cSplitLogFiles>(cSplitLogFiles::Fields{
        splitNumber_, LogSourceDirectoryRaw, LogDestinationDirectoryRaw, LogFilePrefix,
        LogFileDateFormat, LogFileSuffix, LogFileExtension, LogFileRecExtension,
        LogCopyInProgress});
    connect(logFiles_.get(), &cSplitLogFiles::ImportingLogFileStart, this,
            &cSplit::ImportingLogFileStart);
    connect(logFiles_.get(), &cSplitLogFiles::ImportingLogFileProgress, this,
            &cSplit::ImportingLogFileProgress);
    connect(logFiles_.get(), &cSplitLogFiles::ImportingLogFileFinish, this,
            &cSplit::ImportingLogFileFinish);
    connect(logFiles_.get(), &cSplitLogFiles::ErrorLogLine, this, &cSplit::WriteToErrorLog);
    reconcile_ = std::make_unique<cSplitReconcile>(cSplitReconcile::Fields{
        splitNumber_, TXChainCode, AudioHDOffset, *logFiles_,
        [this](const QString& line) { return BelongsToSplit(line); }, LogCopyInProgress});
    connect(reconcile_.get(), &cSplitReconcile::ErrorLogLine, this, &cSplit::WriteToErrorLog);
}

cSplit::~cSplit() = default;

void cSplit::Debug(const QString& text, int level) const {
    cSplitDebug::Log(splitNumber_, text, level);
}

// ---- Break collection --------------------------------------------------------------------------

qint16 cSplit::GetFirstBreakIndexByTime(float& EarliestTime) const {
    for (qsizetype i = 0; i < breaks_.size(); ++i) {
        const LogItemsPtr& items = breaks_[i].Items;
        const LogItemPtr first = items ? items->Item(1) : nullptr;
        if (first && first->BreakTime() >= EarliestTime) {
            EarliestTime = first->BreakTime();
            return static_cast<qint16>(i + 1);
        }
    }
    return 0;
}

float cSplit::GetBreakTime(qint16 index) const {
    const LogItemsPtr items = StoredBreak(index);
    const LogItemPtr first = items ? items->Item(1) : nullptr;
    return first ? first->BreakTime() : -1;
}

LogItemsPtr cSplit::StoredBreak(qint16 index) const {
    return index >= 1 && index <= breaks_.size() ? breaks_[index - 1].Items : nullptr;
}

QString cSplit::BreakKey(qint16 index) const {
    return index >= 1 && index <= breaks_.size() ? breaks_[index - 1].Key : QString();
}

// After every break of the same time; times less than 0.01 s apart count as the same.
void cSplit::InsertBreak(BreakCollection& breaks, const LogItemsPtr& items) {
    const LogItemPtr first = items ? items->Item(1) : nullptr;
    if (!first) return;
    const float time = first->BreakTime();
    const QString timeText = DateTimeUtilities::SecondsToText(time, 2);
    QString key;
    for (int counter = 1;; ++counter) {
        key = QStringLiteral("%1-%2-001").arg(timeText).arg(counter, 3, 10, QLatin1Char('0'));
        const bool taken = std::any_of(breaks.cbegin(), breaks.cend(),
                                       [&key](const Break& entry) { return entry.Key == key; });
        if (!taken) break;
    }
    qsizetype at = 0;
    while (at < breaks.size()) {
        const LogItemPtr other = breaks[at].Items ? breaks[at].Items->Item(1) : nullptr;
        if (other && other->BreakTime() >= time + 0.01f) break;
        ++at;
    }
    breaks.insert(at, Break{key, items});
}
