#include "platform/playout/BlockLock.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/playout/CartStoreIO.h"
#include "platform/registry/StaleFiles.h"
#include "platform/utility/SystemInformation.h"

namespace BlockLock {

namespace {

constexpr qint64 kMaxNameBytes = 256;

int SystemLink(const char* from, const char* to) { return ::link(from, to); }
int SystemRenameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

using PlacingCall = int (*)(const char*, const char*);
std::atomic<PlacingCall> linkCall{SystemLink};
std::atomic<PlacingCall> renameCall{SystemRenameNoReplace};

bool IsThisComputer(const QString& name) {
    return name.compare(SystemInformation::ComputerName(), Qt::CaseInsensitive) == 0;
}

// A lock file that names nobody and has not changed for the age of a stale file: its taker
// was killed between making it and writing its owner.
bool IsAbandoned(const QByteArray& native) {
    struct stat st;
    return ::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
           static_cast<qint64>(st.st_mtime) <
               static_cast<qint64>(::time(nullptr)) - StaleFiles::MaxAgeSeconds;
}

// For a folder whose file system can neither link nor rename without replacing: the lock is
// created exclusively and the owner written after; a kill between leaves an empty lock, which
// IsAbandoned lets go of in time. 0 when taken, or why not (EEXIST: the lock is there).
int CreateWithOwner(const QByteArray& native, const QByteArray& name) {
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd < 0) return errno;
    CartStoreIO::AtCrashPoint("block lock owner");
    const bool ok =
        ::write(fd, name.constData(), static_cast<size_t>(name.size())) == name.size() &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(native.constData());
    return ok ? 0 : EIO;
}

bool NotSupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

}  // namespace

PlacingCalls SystemPlacingCalls() { return {SystemLink, SystemRenameNoReplace}; }

void SetPlacingCalls(const PlacingCalls& calls) {
    linkCall.store(calls.link);
    renameCall.store(calls.renameNoReplace);
}

int ListBlockOf(const StoreFolders& folders, int block) {
    return block >= CartReference::FirstUpperBlock && !folders.ExtendedMode()
               ? CartReference::FirstUpperBlock
               : block;
}

QString PathOf(const StoreFolders& folders, int listBlock) {
    const QString folder = folders.Folder(listBlock);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Carts%1.lock").arg(listBlock);
}

QString Owner(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // A lock whose owner cannot be read still locks: it names "?" then.
    const QString name = QString::fromUtf8(file.read(kMaxNameBytes)).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

namespace {

bool TakeOnce(const QString& path, bool mayClearAbandoned) {
    const QByteArray native = QFile::encodeName(path);
    // The owner goes into a file of its own that is then linked into place: a lock never
    // exists without its owner, even when the taker is killed half way. The link fails when
    // the lock exists, so taking it stays exclusive.
    QByteArray temp = QFile::encodeName(QFileInfo(path).absolutePath() + QLatin1Char('/') +
                                        QLatin1String(CartStoreIO::StagePrefix)) +
                      "XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    CartStoreIO::AtCrashPoint("block lock");
    const QByteArray name = SystemInformation::ComputerName().toUtf8() + '\n';
    bool written = ::fchmod(fd, 0664) == 0 &&
                   ::write(fd, name.constData(), static_cast<size_t>(name.size())) == name.size() &&
                   ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) return ::unlink(temp.constData()), false;
    const PlacingCalls calls{linkCall.load(), renameCall.load()};
    int error = calls.link(temp.constData(), native.constData()) == 0 ? 0 : errno;
    bool placed = false;
    if (NotSupported(error)) {
        // Without hard links the owner's file itself is renamed into place, never over a lock.
        error = calls.renameNoReplace(temp.constData(), native.constData()) == 0 ? 0 : errno;
        placed = error == 0;
        if (NotSupported(error)) error = CreateWithOwner(native, name);
    }
    if (!placed) ::unlink(temp.constData());
    if (error == 0) return true;
    if (error != EEXIST) return false;
    if (IsThisComputer(Owner(path))) return true;
    // An empty lock past the age rule: its taker died before it could name itself.
    return mayClearAbandoned && IsAbandoned(native) && ::unlink(native.constData()) == 0 &&
           TakeOnce(path, false);
}

}  // namespace

bool Take(const QString& path) { return !path.isEmpty() && TakeOnce(path, true); }

bool Release(const QString& path) {
    if (path.isEmpty() || !IsThisComputer(Owner(path))) return false;
    return QFile::remove(path);
}

bool HeldByOther(const QString& path) {
    if (path.isEmpty() || !QFile::exists(path) || IsAbandoned(QFile::encodeName(path)))
        return false;
    return !IsThisComputer(Owner(path));
}

}  // namespace BlockLock
