#pragma once
#include "platform/audioengine/HDItem.h"
#include "platform/audioengine/PlayLog.h"

class Player;

// The list of carts a player holds in list mode (a break): loaded with Player::ListAddList,
// readied with CueItems, played item after item. Positions count from 1. It belongs to its
// player and lives as long as the player.
class PlayerList {
public:
    explicit PlayerList(Player& player) : player_(player) {}
    PlayerList(const PlayerList&) = delete;
    PlayerList& operator=(const PlayerList&) = delete;

    // Readies the list at its first item with `volume` (percent; -1 the player's Volume):
    // status 11, events 11 and 224 (item 1, no start command). False when the player holds
    // no list, the list is empty, or the player is playing or locked.
    bool CueItems(int volume = -1);
    // The position of the item cued or playing; 0 when the player holds no list.
    int CurrentIndex() const;
    int Count() const;
    // None outside 1 to Count.
    HDItemPtr Item(int index) const;

    // The record of the item cued or playing (none until it starts); it stays after the list
    // is closed, until another list item starts.
    PlayLogPtr CurrentListItemPlayLog() const { return current_; }
    // The record of the item that finished last.
    PlayLogPtr PreviousListItemPlayLog() const { return previous_; }

private:
    friend class Player;
    Player& player_;
    PlayLogPtr current_;
    PlayLogPtr previous_;
};
