/*
 * Deletes leftover temporary files by name, kind and age. RemoveStaleCopies builds a name filter
 * for one file and hands it to Remove, which walks the folder and unlinks the entries that pass.
 * The filter leans on IsCopyName, so the length and prefix tests decide whose copy it is and
 * IsCopyName decides that it is a copy at all.
 */
#include "platform/registry/StaleFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <ctime>

namespace StaleFiles {

int Remove(const QString& folder, const std::function<bool(QByteArrayView name)>& matches,
           qint64 maxAgeSeconds) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return 0;
    const int fd = ::dirfd(dir);
    // A file goes only when its time is strictly below this: at time 1000 with an age of 300 the
    // limit is 700, so 699 goes and 700 stays.
    const qint64 before = static_cast<qint64>(::time(nullptr)) - maxAgeSeconds;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!matches(name)) continue;
        struct stat st;
        // A symbolic link is judged itself, not its target, so it fails the regular-file test and
        // stays.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<qint64>(st.st_mtime) >= before)
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

namespace {

constexpr qsizetype kUnique = 6;

bool EndsUnique(QByteArrayView name) {
    // The shortest match is nine long, as in ".a.Ab12Cd"; the size test also keeps the index below
    // in range.
    if (name.size() < 1 + 1 + 1 + kUnique || !name.startsWith('.') ||
        name[name.size() - kUnique - 1] != '.')
        return false;
    for (const char c : name.last(kUnique))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool IsCopyName(QByteArrayView name) {
    if (EndsUnique(name)) return true;
    // ".<name>.XXXXXX.<ext>" of a <name> ending in ".<ext>": the copy keeps the extension its
    // writer goes by.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1) return false;
    const QByteArrayView stem = name.first(dot);
    // For ".a.ini.Ab12Cd.ini" the stem is ".a.ini.Ab12Cd"; without its last seven characters it is
    // ".a.ini", which ends in ".ini" as required.
    return EndsUnique(stem) && stem.first(stem.size() - kUnique - 1).endsWith(name.sliced(dot));
}

int RemoveStaleCopies(const QString& path) {
    const QFileInfo file(path);
    const QByteArray prefix = "." + QFile::encodeName(file.fileName()) + ".";
    const QByteArray suffix =
        file.suffix().isEmpty() ? QByteArray() : "." + QFile::encodeName(file.suffix());
    return Remove(file.absolutePath(), [&](QByteArrayView name) {
        // The exact length keeps other files' copies out: for "a.ini" the prefix ".a.ini." also
        // starts ".a.ini.b.Ab12Cd", a copy of "a.ini.b", but that is 15 long, not 13 or 17.
        return (name.size() == prefix.size() + kUnique ||
                (!suffix.isEmpty() && name.size() == prefix.size() + kUnique + suffix.size() &&
                 name.endsWith(suffix))) &&
               name.startsWith(prefix) && IsCopyName(name);
    });
}

}  // namespace StaleFiles
