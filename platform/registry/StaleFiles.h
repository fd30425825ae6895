#pragma once
#include <QByteArrayView>
#include <QString>
#include <functional>

// Temporary files that a killed writer left behind. A writer keeps changing its temporary
// file until it renames or links it into place, which takes far less than MaxAgeSeconds; one
// that has not changed for longer belongs to nobody. The caller holds the lock under which
// such files are made and used, so none is taken away from a writer that is still at work.
namespace StaleFiles {

inline constexpr qint64 MaxAgeSeconds = 5 * 60;

// Removes the regular files directly in `folder` whose names `matches` and that were last
// changed more than `maxAgeSeconds` ago; the number removed.
int Remove(const QString& folder, const std::function<bool(QByteArrayView name)>& matches,
           qint64 maxAgeSeconds = MaxAgeSeconds);

// The name of a copy that replaces a file by rename (TextFile::WriteFileAtomically,
// ScratchSpace::ReplaceFile): ".<name>.XXXXXX", six letters or digits at its end, or
// ".<name>.XXXXXX.<ext>" for a <name> ending in ".<ext>" (ScratchSpace::NotedCopy).
bool IsCopyName(QByteArrayView name);
// Removes the copies of the file at `path` that writers killed before their rename left beside
// it, by the rule of Remove; the number removed.
int RemoveStaleCopies(const QString& path);

}  // namespace StaleFiles
