/*
 * Looks up the breaks of the log held in breaks_, hands out their entries and makes one break
 * current. A cue by date goes through BreakCueSD, which opens the day's log if needed, turns the
 * time into an index and passes it to BreakCueIndex; that clears the old break, marks the new one
 * current and loads it. Break indexes count from 1, and 0 stands for no break. Carts are read from
 * cartStore_ on request, and a copy or the stored entries can be filled.
 */
#include "platform/utility/DateTimeUtilities.h"
#include "platform/playout/PlaySysAudio.h"
#include "engine/cSplit.h"
#include "common/hvGeneral.h"

using hvGeneral::Trace;

namespace {

constexpr int kCartParts = HDItem::PartTexts | HDItem::PartAudio;

// The break's first entry; none for a break that is missing.
LogItemPtr FirstOf(const LogItemsPtr& items) { return items ? items->Item(1) : nullptr; }

// The comparison is strict, so a cart exactly kCartRefreshSeconds old is still used as it is.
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
        // Empty entries are dropped, so positions in the copy can be lower than in the stored
        // break: with entry 2 of 3 empty, entry 3 becomes entry 2.
        if (!item) continue;
        auto entry = std::make_shared<LogItem>(*item);
        if (item->HDItem()) entry->SetHDItem(std::make_shared<HDItem>(*item->HDItem()));
        copy->Add(entry);
    }
    return copy;
}

}  // namespace

QString cSplit::YesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

cSplit::BreakIndex cSplit::GetBreakIndexByTime(float BreakTime) const {
    return breaks_.Breaks().IndexOfTime(BreakTime);
}

cSplit::BreakIndex cSplit::GetFirstBreakIndexBySDate(SDate& sdEarliestBreak) const {
    return breaks_.FirstAtOrAfter(sdEarliestBreak);
}

cSplit::BreakIndex cSplit::GetLastBreakIndexByTime(float& LatestTime) const {
    return breaks_.Breaks().LastAtOrBefore(LatestTime);
}

void cSplit::AddBreak(const LogItemsPtr& items) {
    const LogItemPtr first = FirstOf(items);
    if (!first) return;
    if (!breaks_.Add(items)) {
        Debug(QStringLiteral("AddBreak: the break at %1 was not added (%2 breaks held)")
                  .arg(DateTimeUtilities::SecondsToText(first->BreakTime(), 2))
                  .arg(breaks_.Breaks().Count()));
    }
}

// ReadHDItems of 0 returns the entries without touching their carts, -1 rereads every cart, and
// another value rereads just those that are absent or stale. With ReturnOriginalItems the carts
// and lengths go into the stored break itself, so later callers see them. Returns null for an
// index with no stored break.
LogItemsPtr cSplit::GetBreak(BreakIndex index, qint32 ReadHDItems, bool ReturnOriginalItems) {
    const LogItemsPtr stored = StoredBreak(index);
    if (!stored) return nullptr;
    const LogItemsPtr items = ReturnOriginalItems ? stored : CopyOfBreak(*stored);
    if (ReadHDItems == 0) return items;
    for (int i = 1; i <= items->Count(); ++i) {
        const LogItemPtr item = items->Item(i);
        // Time-stretch entries carry a marker reference, not a cart to look up.
        if (!item || item->HDReference() == LogItems::TimeStretchReference) continue;
        const HDItemPtr held = item->HDItem();
        if (ReadHDItems == -1 || !held || CartIsStale(*held)) {
            item->SetHDItem(ReadBreakCart(item->HDReference()));
        }
        // The entry's length follows the cart's extro even when the cart was not reread. If no
        // cart could be read, the earlier length stays.
        if (const HDItemPtr cart = item->HDItem()) item->SetAudioLength(cart->Extro(1));
    }
    return items;
}

HDItemPtr cSplit::ReadBreakCart(const QString& reference) {
    if (!cartStore_) return nullptr;
    HDItemPtr cart = cartStore_->ReadItem(reference, kCartParts);
    // A damaged record would otherwise look like a cart that was never there.
    if (!cart && cartStore_->RecordDamaged(reference) &&
        !damagedCartsReported_.contains(reference)) {
        damagedCartsReported_.insert(reference);
        WriteToErrorLog(QStringLiteral("Cart %1 is left out of its break: its record in the cart "
                                       "store is damaged")
                            .arg(reference));
    }
    return cart;
}

SDate cSplit::GetBreakTimeSd(BreakIndex index) const { return breaks_.DateOf(index); }

float cSplit::GetBreakLength(float BreakTime) {
    float time = BreakTime;
    const BreakIndex index = GetFirstBreakIndexByTime(time);
    // The lookup takes time by reference, so a value that differs afterwards means the break found
    // is not at BreakTime. Asking for 36000 when the lookup answers 36600 gives 0, not the length
    // of that later break.
    if (index == 0 || time != BreakTime) return 0;
    const LogItemsPtr items = GetBreak(index, 1, true);
    if (!items || items->Count() == 0) return 0;
    return OrvaneNet4_FN::GetBreakExpectedLength(items, cartStore_.get());
}

bool cSplit::BreakCueIndex(BreakIndex index, bool ForceSet, bool bUpdateDisplay) {
    auto trace = Trace::ForSplit(splitNumber_, QStringLiteral("BreakCueIndex"),
                                 QStringLiteral(":%1:ForceSet:%2:UpdateDisplay:%3")
                                     .arg(index)
                                     .arg(YesNo(ForceSet), YesNo(bUpdateDisplay)));
    if (index <= 0 || index > BreakCount()) {
        trace.Exit(QStringLiteral(": Invalid Break Index"));
        return false;
    }
    setBreakInProgress_ = true;
    // Cueing the break that is already current without ForceSet loads nothing, yet still counts as
    // success and can refresh the display.
    if (ForceSet || index != breaks_.CurrentIndex()) {
        if (currentBreak_->Count() > 0) BreakClear(true, false);
        const LogItemPtr first = FirstOf(StoredBreak(index));
        if (!first) {
            trace.Exit(QStringLiteral(": No Break retrieved from Log"));
            // Each way out after the flag is raised has to lower it again.
            setBreakInProgress_ = false;
            return false;
        }
        // BreakLoadCurrent takes no index, so the new one must be current before it is called.
        breaks_.MakeCurrent(index);
        setBreakInProgress_ = false;
        BreakLoadCurrent(false);
    }
    setBreakInProgress_ = false;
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
    const bool loaded = breaks_.CurrentIndex() == 0 || breaks_.CurrentLoaded();
    if (!ForceSet && loaded && DateTimeUtilities::StampsEqual(sdBreakDate, breaks_.CurrentDate())) {
        trace.Exit(QStringLiteral(": Already on break"));
        return true;
    }
    // A time is looked up only within the open log, so another day's log must be opened first.
    if (sdBreakDate.Day != breaks_.CurrentDate().Day && !OpenLogFileByDate(sdBreakDate.Day)) {
        trace.Exit(QStringLiteral(": Couldn't open new log file"));
        return false;
    }
    if (breaks_.Breaks().IsEmpty()) {
        trace.Exit(QStringLiteral(": No Log Items"));
        return false;
    }
    const BreakIndex index = GetBreakIndexByTime(sdBreakDate.Seconds);
    if (index == 0) {
        BreakClear(true, true);
        // The requested date is kept although no break was found there.
        breaks_.ClearCurrent(sdBreakDate);
        trace.Exit(QStringLiteral(": Couldn't find break in log"));
        return false;
    }
    return BreakCueIndex(index, ForceSet || !loaded, bUpdateDisplay);
}
