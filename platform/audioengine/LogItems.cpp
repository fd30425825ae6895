/*
 * Keeps a break's entries under positions from 1 and adds up their lengths, in double to limit
 * rounding.
 */
#include "platform/audioengine/LogItems.h"

#include <algorithm>

LogItemPtr LogItems::Item(int index) const {
    return index >= 1 && index <= items_.size() ? items_[index - 1] : nullptr;
}

void LogItems::Insert(const LogItemPtr& item, int position) {
    // Positions below 1 go to the front: with 3 entries, 0 gives index 0 and 9 gives index 3, the
    // end.
    const qsizetype at = std::clamp<qsizetype>(position - 1, 0, items_.size());
    items_.insert(at, item);
}

bool LogItems::Remove(int index) {
    if (index < 1 || index > items_.size()) return false;
    items_.removeAt(index - 1);
    return true;
}

float LogItems::TotalLength(bool shown) const {
    double total = 0;
    for (const LogItemPtr& item : items_) {
        if (!item || item->HDReference() == TimeStretchReference) continue;
        if (item->AudioLength() > 0)
            total += item->AudioLength();
        else if (shown && item->ScheduledLength() > 0)
            total += item->ScheduledLength();
    }
    return static_cast<float>(total);
}

// An entry of 30 s, a time-stretch line of 60 and another entry of 15 give 75: the line replaces
// the 30, and the 15 is added to it.
float LogItems::Length20() const {
    double total = 0;
    for (const LogItemPtr& item : items_) {
        if (!item) continue;
        if (item->HDReference() == TimeStretchReference)
            total = item->TimeStretchLength();
        else if (item->ScheduledLength() > 0)
            total += item->ScheduledLength();
        else if (item->AudioLength() > 0)
            total += item->AudioLength();
    }
    return static_cast<float>(total);
}
