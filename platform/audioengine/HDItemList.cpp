/*
 * Keeps carts in the order they were added; the getters go through At, so a position outside 1 to
 * Count gives null, an empty text or 0.
 */
#include "platform/audioengine/HDItemList.h"

void HDItemList::Add(const HDItemPtr& item, int mode, int flags, const QString& schedulerReference,
                     double identifier) {
    // The entry shares the cart with its other holders, and adding the same cart twice makes two
    // entries.
    entries_.append(Entry{item, mode, flags, schedulerReference, identifier});
}

// The result points into entries_, so it must not be kept across Add or Clear.
const HDItemList::Entry* HDItemList::At(int index) const {
    return index >= 1 && index <= entries_.size() ? &entries_[index - 1] : nullptr;
}

HDItemPtr HDItemList::Item(int index) const {
    const Entry* e = At(index);
    return e ? e->item : nullptr;
}

QString HDItemList::SchedulerReference(int index) const {
    const Entry* e = At(index);
    return e ? e->schedulerReference : QString();
}

double HDItemList::Identifier(int index) const {
    const Entry* e = At(index);
    return e ? e->identifier : 0;
}

int HDItemList::Mode(int index) const {
    const Entry* e = At(index);
    return e ? e->mode : 0;
}

int HDItemList::Flags(int index) const {
    const Entry* e = At(index);
    return e ? e->flags : 0;
}
