/*
 * Keeps one day's breaks for a split, finds them by index or by time, and makes one of them
 * current. Indexes count from 1 and 0 stands for no break; the lookups by time rely on the stored
 * breaks being in ascending order. A cue by date goes through BreakCueSD, which opens another
 * day's log when needed and turns the time into an index, then through BreakCueIndex, which clears
 * the working break, moves the current index and date, and has the entries loaded. GetBreak hands
 * out either the stored entries or a separate copy.
 */
#include "DateTimeUtilities.h"
#include "PlaySysAudio.h"
#include "Tools4_Common.h"
#include "cSplit.h"
#include "hvGeneral.h"

using hvGeneral::Trace;

namespace {

constexpr int kCartParts = HDItem::PartTexts | HDItem::PartAudio;

// The break's first entry; none for a break that is missing.
LogItemPtr FirstOf(const LogItemsPtr& items) { return items ? items->Item(1) : nullptr; }

// The age runs from the moment the cart was read. A cart exactly kCartRefreshSeconds old still
// counts as fresh.
bool CartIsStale(const HDItem& cart) {
    const double age = DateTimeUtilities::SecondsSince(
        SDate{cart.ReadDay(), static_cast<float>(cart.ReadSeconds())});
    return age > cSplit::kCartRefreshSeconds;
}

// Its own entries and carts, so that the working copy never changes the stored break.
LogItemsPtr CopyOfBreak(const LogItems& items) {
    auto copy = std::make_shared<LogItems>();
    for (int i = 1; i <= items.Count(); ++i) {
        const LogItemPtr item = items.Item(i);
        if (!item) continue;
        auto entry = std::make_shared<LogItem>(*item);
        // The cart is held by pointer, so it is duplicated as well; an entry without a cart stays
        // without one.
        if (item->HDItem()) entry->SetHDItem(std::make_shared<HDItem>(*item->HDItem()));
        copy->Add(entry);
    }
    return copy;
}

}  // namespace

QString cSplit::YesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

// Matches the exact float and gives up at the first later break. With breaks at 3600 and 7200, a
// search for 5400 passes the first, meets 7200 and returns 0.
qint16 cSplit::GetBreakIndexByTime(float BreakTime) const {
    for (qint16 i = 1; i <= BreakCount(); ++i) {
        const LogItemPtr first = FirstOf(StoredBreak(i));
        if (!first) continue;
        if (first->BreakTime() > BreakTime) return 0;
        if (first->BreakTime() == BreakTime) return i;
    }
    return 0;
}

// The seconds alone are searched, within the day that is loaded. The search works on a local copy,
// so the caller's date changes on a hit and stays as it was otherwise.
qint16 cSplit::GetFirstBreakIndexBySDate(SDate& sdEarliestBreak) const {
    float time = sdEarliestBreak.Seconds;
    const qint16 index = GetFirstBreakIndexByTime(time);
    if (index > 0) sdEarliestBreak = SDate{currentBreakDate_.Day, time};
    return index;
}

// Walks back from the end, so the first hit is the latest break not after LatestTime. With breaks
// at 3600 and 7200, 5400 gives index 1 and moves LatestTime to 3600; without a hit it keeps its
// value.
qint16 cSplit::GetLastBreakIndexByTime(float& LatestTime) const {
    for (qint16 i = BreakCount(); i >= 1; --i) {
        const LogItemPtr first = FirstOf(StoredBreak(i));
        if (first && first->BreakTime() <= LatestTime) {
            LatestTime = first->BreakTime();
            return i;
        }
    }
    return 0;
}

void cSplit::AddBreak(const LogItemsPtr& items) {
    const LogItemPtr first = FirstOf(items);
    if (!first) return;
    InsertBreak(breaks_, items);
    // A lone break becomes current but not loaded, which tells BreakCueSD that its carts are still
    // to be read.
    if (breaks_.size() == 1) {
        currentBreakDate_.Seconds = first->BreakTime();
        currentBreakIndex_ = 1;
        currentBreakLoaded_ = false;
    }
}

// ReadHDItems of 0 leaves the carts as they are, -1 reads them again, and other values read those
// missing or stale. With ReturnOriginalItems the carts read here stay in the stored break.
LogItemsPtr cSplit::GetBreak(qint16 index, qint32 ReadHDItems, bool ReturnOriginalItems) {
    const LogItemsPtr stored = StoredBreak(index);
    if (!stored) return nullptr;
    const LogItemsPtr items = ReturnOriginalItems ? stored : CopyOfBreak(*stored);
    if (ReadHDItems == 0) return items;
    for (int i = 1; i <= items->Count(); ++i) {
        const LogItemPtr item = items->Item(i);
        if (!item || item->HDReference() == LogItems::TimeStretchReference) continue;
        const HDItemPtr held = item->HDItem();
        if (ReadHDItems == -1 || !held || CartIsStale(*held)) {
            item->SetHDItem(CartStore ? CartStore->ReadItem(item->HDReference(), kCartParts)
                                      : HDItemPtr());
        }
        if (const HDItemPtr cart = item->HDItem()) item->SetAudioLength(cart->Extro(1));
    }
    return items;
}

SDate cSplit::GetBreakTimeSd(qint16 index) const {
    const LogItemPtr first = FirstOf(StoredBreak(index));
    return first ? SDate{currentBreakDate_.Day, first->BreakTime()} : SDate{0, 0};
}

float cSplit::GetBreakLength(float BreakTime) {
    float time = BreakTime;
    const qint16 index = GetFirstBreakIndexByTime(time);
    // The search moves time to the break it found, so a difference means that no break starts
    // exactly at BreakTime.
    if (index == 0 || time != BreakTime) return 0;
    const LogItemsPtr items = GetBreak(index, 1, true);
    if (!items || items->Count() == 0) return 0;
    return OrvaneNet4_FN::GetBreakExpectedLength(items);
}

bool cSplit::BreakCueIndex(qint16 index, bool ForceSet, bool bUpdateDisplay) {
    auto trace = Trace::ForSplit(splitNumber_, QStringLiteral("BreakCueIndex"),
                                 QStringLiteral(":%1:ForceSet:%2:UpdateDisplay:%3")
                                     .arg(index)
                                     .arg(YesNo(ForceSet), YesNo(bUpdateDisplay)));
    if (index <= 0 || index > BreakCount()) {
        trace.Exit(QStringLiteral(": Invalid Break Index"));
        return false;
    }
    SetBreakInProgress = true;
    if (ForceSet || index != currentBreakIndex_) {
        if (currentBreak_->Count() > 0) BreakClear(true, false);
        const LogItemPtr first = FirstOf(StoredBreak(index));
        if (!first) {
            trace.Exit(QStringLiteral(": No Break retrieved from Log"));
            SetBreakInProgress = false;
            return false;
        }
        currentBreakIndex_ = index;
        currentBreakDate_.Seconds = first->BreakTime();
        // The flag covers the change of break and is lowered before the load begins.
        SetBreakInProgress = false;
        BreakLoadCurrent(false);
    }
    SetBreakInProgress = false;
    if (bUpdateDisplay) emit UpdateDisplay(true);
    trace.Close(QStringLiteral("Finished BreakCueIndex "));
    return true;
}

bool cSplit::BreakCueSD(const SDate& sdBreakDate, bool ForceSet, bool bUpdateDisplay) {
    auto trace =
        Trace::ForSplit(splitNumber_, QStringLiteral("BreakCueSD"),
                        QStringLiteral(":%1:ForceSet:%2")
                            .arg(DateTimeUtilities::StampText(sdBreakDate, 2), YesNo(ForceSet)));
    if (sdBreakDate.Day < 0) {
        trace.Exit(QStringLiteral(": Invalid date"));
        return false;
    }
    // Reading a log makes its first break current before any of its carts are loaded; a cue of
    // that break must still load them, or it would never play.
    const bool loaded = currentBreakIndex_ == 0 || currentBreakLoaded_;
    if (!ForceSet && loaded && DateTimeUtilities::StampsEqual(sdBreakDate, currentBreakDate_)) {
        trace.Exit(QStringLiteral(": Already on break"));
        return true;
    }
    if (sdBreakDate.Day != currentBreakDate_.Day && !OpenLogFileByDate(sdBreakDate.Day)) {
        trace.Exit(QStringLiteral(": Couldn't open new log file"));
        return false;
    }
    if (breaks_.isEmpty()) {
        trace.Exit(QStringLiteral(": No Log Items"));
        return false;
    }
    const qint16 index = GetBreakIndexByTime(sdBreakDate.Seconds);
    if (index == 0) {
        BreakClear(true, true);
        currentBreakDate_ = sdBreakDate;
        currentBreakIndex_ = 0;
        trace.Exit(QStringLiteral(": Couldn't find break in log"));
        return false;
    }
    return BreakCueIndex(index, ForceSet || !loaded, bUpdateDisplay);
}
