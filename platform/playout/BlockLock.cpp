#include "BlockLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "CartStoreIO.h"
#include "SystemInformation.h"

namespace BlockLock {

namespace {

constexpr qint64 kMaxNameBytes = 256;

bool IsThisComputer(const QString& name) {
    return name.compare(SystemInformation::ComputerName(), Qt::CaseInsensitive) == 0;
}

// For a folder whose file system has no hard links: the lock is created exclusively and the
// owner written after, as well as can be done there.
bool CreateWithOwner(const QByteArray& native, const QByteArray& name, const QString& path) {
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd < 0) return errno == EEXIST && IsThisComputer(Owner(path));
    const bool ok =
        ::write(fd, name.constData(), static_cast<size_t>(name.size())) == name.size() &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(native.constData());
    return ok;
}

}  // namespace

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

bool Take(const QString& path) {
    if (path.isEmpty()) return false;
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
    const bool linked = written && ::link(temp.constData(), native.constData()) == 0;
    const int error = errno;
    ::unlink(temp.constData());
    if (linked) return true;
    if (!written) return false;
    if (error == EPERM || error == EOPNOTSUPP) return CreateWithOwner(native, name, path);
    return error == EEXIST && IsThisComputer(Owner(path));
}

bool Release(const QString& path) {
    if (path.isEmpty() || !IsThisComputer(Owner(path))) return false;
    return QFile::remove(path);
}

bool HeldByOther(const QString& path) {
    if (path.isEmpty() || !QFile::exists(path)) return false;
    return !IsThisComputer(Owner(path));
}

}  // namespace BlockLock
