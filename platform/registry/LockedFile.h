#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Read-modify-write of a text file that several processes change. The file is replaced on
// every write, so it cannot carry the lock itself: an exclusive flock on the sidecar file
// ".<name>.lock" in the same folder serialises the writers, each of which re-reads the file
// under the lock, so no change of another process is lost. Readers take no lock; they see
// the file before or after a change.
namespace LockedFile {

// Calls `change` with the file's current lines (none when the file is missing) and, when it
// answers true and the lines differ, writes them back atomically as UTF-8 with CR LF.
// False when `change` answers false, the folder is missing, the lock cannot be taken, the
// existing file cannot be read, the new file would be larger than reads accept
// (TextFile::DefaultMaxFileBytes), or the write fails; the file is then left as it was.
bool Modify(const QString& path, const std::function<bool(QStringList& lines)>& change);

// Removes, under the file's lock, the copies of `path` that killed writers left behind
// (StaleFiles' age rule); Modify does it before each write, a program at start-up for the
// files it may not write for a long time. The number removed.
int RemoveStaleCopies(const QString& path);

}  // namespace LockedFile
