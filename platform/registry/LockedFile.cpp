#include "platform/registry/LockedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/registry/StaleFiles.h"
#include "platform/utility/TextFile.h"

namespace LockedFile {

namespace {

class SidecarLock {
public:
    explicit SidecarLock(const QFileInfo& file) {
        const QByteArray path =
            QFile::encodeName(file.absolutePath() + "/." + file.fileName() + ".lock");
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~SidecarLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    SidecarLock(const SidecarLock&) = delete;
    SidecarLock& operator=(const SidecarLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

bool Modify(const QString& path, const std::function<bool(QStringList& lines)>& change) {
    const QFileInfo info(path);
    if (info.fileName().isEmpty()) return false;
    const SidecarLock lock(info);
    if (!lock.Held()) return false;
    // The copies that TextFile::WriteFileAtomically writes first, which a writer killed before
    // its rename leaves behind.
    StaleFiles::RemoveStaleCopies(path);
    QStringList lines;
    if (!TextFile::ReadLines(path, lines) && QFileInfo::exists(path)) return false;
    const QStringList before = lines;
    if (!change(lines)) return false;
    if (lines == before) return true;
    // A file that the next read would refuse is as good as lost: every key would read as its
    // default and every later change would fail.
    const QByteArray bytes = TextFile::EncodeLines(lines);
    if (bytes.size() > TextFile::DefaultMaxFileBytes) return false;
    return TextFile::WriteFileAtomically(path, bytes);
}

int RemoveStaleCopies(const QString& path) {
    const QFileInfo info(path);
    if (info.fileName().isEmpty() || !info.absoluteDir().exists()) return 0;
    const SidecarLock lock(info);
    return lock.Held() ? StaleFiles::RemoveStaleCopies(path) : 0;
}

}  // namespace LockedFile
