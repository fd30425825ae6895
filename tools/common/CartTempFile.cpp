#include "tools/common/CartTempFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

CartTempFile::~CartTempFile() { Remove(); }

bool CartTempFile::Create(const QString& folder, const QString& extension) {
    Remove();
    for (const QChar c : extension)
        if (!c.isLetterOrNumber() || c.unicode() > 127) return false;
    QByteArray templ = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(Prefix) +
                                         QLatin1String("XXXXXX.") + extension);
    const int suffix = int(extension.size()) + 1;
    const int fd = ::mkostemps(templ.data(), suffix, O_CLOEXEC);
    if (fd < 0) return false;
    // A sweep of another tool may have taken the name between making and locking it.
    struct stat made {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &made) != 0 ||
        ::stat(templ.constData(), &named) != 0 || made.st_ino != named.st_ino) {
        ::unlink(templ.constData());
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = QFile::decodeName(templ);
    return true;
}

bool CartTempFile::Relock() {
    if (path_.isEmpty()) return false;
    struct stat held {}, named {};
    if (::stat(QFile::encodeName(path_).constData(), &named) != 0) return false;
    // Written in place: the lock still holds it.
    if (fd_ >= 0 && ::fstat(fd_, &held) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
        return true;
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return true;
}

void CartTempFile::Remove() {
    if (!path_.isEmpty()) ::unlink(QFile::encodeName(path_).constData());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

int CartTempFile::Sweep(const QString& folder) {
    int removed = 0;
    const QStringList names = QDir(folder).entryList(
        {QLatin1String(Prefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A maker that is alive holds the lock; one that was killed holds nothing. A file made
        // a moment ago and not locked yet is refused by its maker, who then makes another.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}
