#include "platform/registry/ScratchSpace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/utility/Clock.h"
#include "platform/utility/OrvaneRoot.h"
#include "platform/registry/StaleFiles.h"

namespace ScratchSpace {

namespace {

constexpr char kMarkerPrefix[] = "pending-";
constexpr qint64 kMaxMarkerBytes = 4096;

std::atomic<qint64> lastSweepMs{-1};

void SweepIfDue() {
    const qint64 now = Clock::MonotonicMs();
    qint64 last = lastSweepMs.load();
    if (last >= 0 && now - last < StaleFiles::MaxAgeSeconds * 1000) return;
    if (lastSweepMs.compare_exchange_strong(last, now)) Sweep();
}

// The newest change of a folder and of what it holds.
qint64 NewestChange(const QString& folder) {
    qint64 newest = QFileInfo(folder).lastModified().toSecsSinceEpoch();
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        newest = std::max(newest, walk.fileInfo().lastModified().toSecsSinceEpoch());
    }
    return newest;
}

// Takes the lock of a scratch folder or note: the owner holds it exclusively while its object
// lives, so that a sweep, which only takes what it can lock, never takes it from under it.
// The lock goes with the owner's death.
bool LockExclusively(int fd, bool wait) {
    int rc;
    do rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Takes the lock of `path` for a sweep: false while a live process holds it. `fd` keeps the
// lock; -1 where the file system takes no lock, and the age rule alone decides.
bool TakeUnheld(const QByteArray& path, int flags, int& fd) {
    fd = ::open(path.constData(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || LockExclusively(fd, false)) return true;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    fd = -1;
    return !held;
}

bool OlderThan(const QByteArray& path, qint64 before, bool& exists) {
    struct stat st;
    exists = ::lstat(path.constData(), &st) == 0;
    return !exists || (S_ISREG(st.st_mode) && static_cast<qint64>(st.st_mtime) < before);
}

// A marker names the copy its writer made; the copy goes once both are old.
bool SweepMarker(const QString& marker, qint64 before) {
    bool exists = false;
    if (!OlderThan(QFile::encodeName(marker), before, exists) || !exists) return false;
    int lock = -1;
    if (!TakeUnheld(QFile::encodeName(marker), 0, lock)) return false;
    const auto unlock = qScopeGuard([lock] {
        if (lock >= 0) ::close(lock);
    });
    QFile file(marker);
    QByteArray copy;
    if (file.open(QIODevice::ReadOnly)) copy = file.read(kMaxMarkerBytes);
    file.close();
    const QString path = QFile::decodeName(copy);
    // Only ever a writer's copy: ".<name>.XXXXXX", by an absolute path.
    const QString name = QFileInfo(path).fileName();
    if (QFileInfo(path).isAbsolute() && StaleFiles::IsCopyName(QFile::encodeName(name))) {
        bool copyExists = false;
        if (!OlderThan(QFile::encodeName(path), before, copyExists)) return false;
        if (copyExists) ::unlink(QFile::encodeName(path).constData());
    }
    return QFile::remove(marker);
}

}  // namespace

QString Folder() {
    const QString folder = OrvaneRoot::Root() + QStringLiteral("/Scratch");
    if (!QDir().mkpath(folder)) return QString();
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

HeldFolder::HeldFolder(const QString& templatePath) : folder_(templatePath) {
    if (!folder_.isValid()) return;
    // Made young: no sweep takes it before the lock is held. Where the file system takes no
    // lock, the age rule alone keeps it.
    lockFd_ = ::open(QFile::encodeName(folder_.path()).constData(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (lockFd_ >= 0 && !LockExclusively(lockFd_, true)) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

HeldFolder::~HeldFolder() {
    // Removed while still held, so that no sweep meets it half gone.
    folder_.remove();
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::unique_ptr<HeldFolder> NewFolder(const QString& purpose) {
    SweepIfDue();
    const QString folder = Folder();
    if (folder.isEmpty()) return nullptr;
    auto made = std::make_unique<HeldFolder>(folder + QLatin1Char('/') + purpose +
                                             QStringLiteral("-XXXXXX"));
    return made->isValid() ? std::move(made) : nullptr;
}

int NotedCopy::Create(const QString& path, bool keepExtension) {
    Done();
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty()) return -1;
    const QByteArray extension =
        keepExtension && !info.suffix().isEmpty() ? "." + QFile::encodeName(info.suffix()) : QByteArray();
    // The note first, so that no copy exists that a sweep could not find.
    const QString folder = Folder();
    if (!folder.isEmpty()) {
        marker_ =
            QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kMarkerPrefix)) + "XXXXXX";
        markerFd_ = ::mkostemp(marker_.data(), O_CLOEXEC);
        // Where the file system takes no lock, the age rule alone keeps the note.
        if (markerFd_ >= 0) LockExclusively(markerFd_, true);
    }
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        QByteArray suffix(6, '0');
        for (char& c : suffix) c = kAlphabet[QRandomGenerator::global()->bounded(62)];
        copy_ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + name +
                                  QLatin1Char('.')) +
                suffix + extension;
        if (markerFd_ >= 0 &&
            (::ftruncate(markerFd_, 0) != 0 ||
             ::pwrite(markerFd_, copy_.constData(), size_t(copy_.size()), 0) != copy_.size() ||
             ::fsync(markerFd_) != 0))
            break;
        fd = ::open(copy_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) Done();
    return fd;
}

void NotedCopy::Done() {
    if (markerFd_ >= 0) {
        ::unlink(marker_.constData());
        ::close(markerFd_);
        markerFd_ = -1;
    }
    marker_.clear();
    copy_.clear();
}

int Sweep(qint64 maxAgeSeconds) {
    if (maxAgeSeconds < 0) maxAgeSeconds = StaleFiles::MaxAgeSeconds;
    const QString folder = OrvaneRoot::Root() + QStringLiteral("/Scratch");
    const qint64 before = static_cast<qint64>(::time(nullptr)) - maxAgeSeconds;
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    // Folders first: removing a copy that a marker names changes the folder it is in.
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir() || entry.isSymLink() || NewestChange(entry.filePath()) >= before)
            continue;
        int lock = -1;
        if (!TakeUnheld(QFile::encodeName(entry.filePath()), O_DIRECTORY, lock)) continue;
        if (QDir(entry.filePath()).removeRecursively()) ++removed;
        if (lock >= 0) ::close(lock);
    }
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            continue;
        } else if (entry.fileName().startsWith(QLatin1String(kMarkerPrefix))) {
            if (SweepMarker(entry.filePath(), before)) ++removed;
        } else {
            // Any other file here is a killed program's working file (a conversion, a sample).
            bool exists = false;
            const QByteArray native = QFile::encodeName(entry.filePath());
            if (OlderThan(native, before, exists) && exists && ::unlink(native.constData()) == 0)
                ++removed;
        }
    }
    return removed;
}

bool ReplaceFile(const QString& path, const std::function<bool(QIODevice& out)>& write) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty()) return false;
    SweepIfDue();
    StaleFiles::RemoveStaleCopies(path);
    struct stat original;
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    const mode_t mode =
        ::stat(native.constData(), &original) == 0 ? original.st_mode & 07777 : 0644;

    NotedCopy noted;
    const int fd = noted.Create(path);
    if (fd < 0) return false;
    const QByteArray copy = noted.Path();
    bool ok;
    {
        QFile out;
        ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) && write(out) &&
             out.flush() && out.error() == QFileDevice::NoError;
    }
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(copy.constData(), native.constData()) == 0;
    if (!ok) {
        ::unlink(copy.constData());
        return false;
    }
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace ScratchSpace
