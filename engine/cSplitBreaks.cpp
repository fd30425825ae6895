/*
 * Keeps the collection of breaks and the mark of the current one in step. Emptying it leaves the
 * current index alone, while filling it makes break 1 current with its carts not loaded. Indexes
 * count from 1, which leaves 0 free for none.
 */
#include "engine/cSplitBreaks.h"

#include <utility>

void cSplitBreaks::OpenDay(qint32 day) {
    breaks_.Clear();
    currentDate_ = SDate{day, -1};
}

void cSplitBreaks::Replace(cBreakCollection breaks) {
    breaks_ = std::move(breaks);
    if (!breaks_.IsEmpty()) FirstIsCurrent();
}

bool cSplitBreaks::Add(const LogItemsPtr& items) {
    if (!breaks_.Insert(items)) return false;
    if (breaks_.Count() == 1) FirstIsCurrent();
    return true;
}

void cSplitBreaks::FirstIsCurrent() {
    currentDate_.Seconds = breaks_.TimeAt(1);
    currentIndex_ = 1;
    currentLoaded_ = false;
}

void cSplitBreaks::MakeCurrent(Index index) {
    currentIndex_ = index;
    // The day and the loaded mark keep their values.
    currentDate_.Seconds = breaks_.TimeAt(index);
}

void cSplitBreaks::ClearCurrent(const SDate& date) {
    currentDate_ = date;
    currentIndex_ = 0;
}

SDate cSplitBreaks::DateOf(Index index) const {
    return index >= 1 && index <= breaks_.Count() ? SDate{currentDate_.Day, breaks_.TimeAt(index)}
                                                  : SDate{0, 0};
}

cSplitBreaks::Index cSplitBreaks::FirstAtOrAfter(SDate& earliest) const {
    float time = earliest.Seconds;
    const Index index = breaks_.FirstAtOrAfter(time);
    // Rewritten only on a hit, so a miss leaves the caller's date intact.
    if (index > 0) earliest = SDate{currentDate_.Day, time};
    return index;
}
