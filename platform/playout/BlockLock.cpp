#include "BlockLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "SystemInformation.h"

namespace BlockLock {

namespace {

constexpr qint64 kMaxNameBytes = 256;

bool IsThisComputer(const QString& name) {
    return name.compare(SystemInformation::ComputerName(), Qt::CaseInsensitive) == 0;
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
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd < 0) return errno == EEXIST && IsThisComputer(Owner(path));
    const QByteArray name = SystemInformation::ComputerName().toUtf8() + '\n';
    const bool ok =
        ::write(fd, name.constData(), static_cast<size_t>(name.size())) == name.size() &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(native.constData());
    return ok;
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
