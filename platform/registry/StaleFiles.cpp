#include "StaleFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <ctime>

namespace StaleFiles {

int Remove(const QString& folder, const std::function<bool(QByteArrayView name)>& matches,
           qint64 maxAgeSeconds) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return 0;
    const int fd = ::dirfd(dir);
    const qint64 before = static_cast<qint64>(::time(nullptr)) - maxAgeSeconds;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!matches(name)) continue;
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<qint64>(st.st_mtime) >= before)
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace StaleFiles
