#pragma once
#include <QString>

#include "platform/playout/StoreFolders.h"

// The per-computer lock of a block's list file: "Carts<j>.lock" beside "Carts<j>.lst",
// created exclusively and holding the name of the computer that has the block to itself. A lock
// without an owner (left by a taker killed on a file system where the owner could only be
// written after the lock was made) counts as no lock once StaleFiles::MaxAgeSeconds old.
// Every program on that computer may go on writing the block; other computers may not.
// Being a file in the store's folder, it holds across computers that share the store.
namespace BlockLock {

// The block whose list file holds the records of `block`'s carts: 11 for every block above 10
// in the single location, the block itself otherwise.
int ListBlockOf(const StoreFolders& folders, int block);
QString PathOf(const StoreFolders& folders, int listBlock);
// The computer holding the lock at `path`; empty when none does.
QString Owner(const QString& path);
// True when the lock is now, or already was, this computer's.
bool Take(const QString& path);
// Removes the lock when it is this computer's.
bool Release(const QString& path);
// True when another computer holds the lock.
bool HeldByOther(const QString& path);

// The calls that put a lock in place without it ever being seen without its owner. Tests make
// them fail as file systems without hard links (some network and FAT mounts) do; each returns
// 0 or -1 with errno set, as the system calls do.
struct PlacingCalls {
    int (*link)(const char* from, const char* to);
    int (*renameNoReplace)(const char* from, const char* to);
};
PlacingCalls SystemPlacingCalls();
void SetPlacingCalls(const PlacingCalls& calls);

}  // namespace BlockLock
