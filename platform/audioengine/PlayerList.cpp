/*
 * Answers from the player's own entries, shifting its zero-based index to positions from 1;
 * outside list mode the count and position are 0.
 */
#include "platform/audioengine/PlayerList.h"

#include "platform/audioengine/Player.h"

bool PlayerList::CueItems(int volume) { return player_.CueList(volume); }

int PlayerList::CurrentIndex() const { return player_.ListMode() ? player_.current_ + 1 : 0; }

int PlayerList::Count() const {
    return player_.ListMode() ? static_cast<int>(player_.entries_.size()) : 0;
}

HDItemPtr PlayerList::Item(int index) const {
    if (index < 1 || index > Count()) return nullptr;
    return player_.entries_[static_cast<size_t>(index - 1)].item;
}
