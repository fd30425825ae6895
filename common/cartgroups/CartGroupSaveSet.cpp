#include "common/cartgroups/CartGroupSaveSet.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/utility/TextFile.h"

namespace {

constexpr qint64 kMaxNoteBytes = 64 * 1024;

QByteArray Native(const QString& folder, const QString& name) {
    return QFile::encodeName(folder + QLatin1Char('/') + name);
}

QString KeptName(const QString& name) { return QLatin1Char('.') + name + QStringLiteral(".kept"); }

// Only the plain .ini names a save writes, never a path that leaves the folder.
bool PlainName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           name.endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive);
}

void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int Lock(const QString& folder) {
    const int fd = ::open(Native(folder, QLatin1String(CartGroupSaveSet::LockName)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int locked;
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Puts back what the note names, then removes it; the folder's lock is held.
void RollBackLocked(const QString& folder) {
    const QByteArray note = Native(folder, QLatin1String(CartGroupSaveSet::NoteName));
    struct stat st;
    if (::lstat(note.constData(), &st) != 0) return;
    QStringList lines;
    if (S_ISREG(st.st_mode)) TextFile::ReadLines(QFile::decodeName(note), lines, kMaxNoteBytes);
    for (const QString& line : std::as_const(lines)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 2 || !PlainName(fields[0])) continue;
        const QByteArray file = Native(folder, fields[0]);
        const QByteArray kept = Native(folder, KeptName(fields[0]));
        if (fields[1] == QLatin1String("kept")) {
            // Gone when an earlier recovery put it back already.
            if (::access(kept.constData(), F_OK) == 0) ::rename(kept.constData(), file.constData());
        } else if (fields[1] == QLatin1String("absent")) {
            ::unlink(file.constData());
        }
    }
    SyncFolder(folder);
    ::unlink(note.constData());
    SyncFolder(folder);
}

// Kept copies without a note: what a save left that was killed after its commit or before
// its note.
void RemoveKeptLocked(const QString& folder) {
    const QStringList kept = QDir(folder).entryList({QStringLiteral(".*.kept")}, QDir::Files | QDir::Hidden);
    for (const QString& name : kept) {
        const QString plain = name.mid(1, name.size() - 1 - int(sizeof(".kept") - 1));
        if (PlainName(plain)) ::unlink(Native(folder, name).constData());
    }
}

}  // namespace

CartGroupSaveSet::~CartGroupSaveSet() {
    if (lockFd_ >= 0) RollBack();
}

bool CartGroupSaveSet::Begin(const QStringList& paths) {
    if (lockFd_ >= 0 || paths.isEmpty()) return false;
    folder_ = QFileInfo(paths.first()).absolutePath();
    lockFd_ = Lock(folder_);
    if (lockFd_ < 0) return false;
    RollBackLocked(folder_);
    RemoveKeptLocked(folder_);
    QByteArray note;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.absolutePath() != folder_ || !PlainName(info.fileName())) return Release(), false;
        const QByteArray file = Native(folder_, info.fileName());
        const QByteArray kept = Native(folder_, KeptName(info.fileName()));
        // The writers replace a file by renaming a new one over it: a second name keeps the old.
        const bool exists = ::access(file.constData(), F_OK) == 0;
        if (exists && ::link(file.constData(), kept.constData()) != 0) {
            RemoveKeptLocked(folder_);
            return Release(), false;
        }
        note += info.fileName().toUtf8() + (exists ? "\tkept\n" : "\tabsent\n");
    }
    SyncFolder(folder_);
    if (!TextFile::WriteFileAtomically(QFile::decodeName(Native(folder_, QLatin1String(NoteName))), note)) {
        RemoveKeptLocked(folder_);
        return Release(), false;
    }
    SyncFolder(folder_);
    return true;
}

bool CartGroupSaveSet::Commit() {
    if (lockFd_ < 0) return false;
    const bool committed = ::unlink(Native(folder_, QLatin1String(NoteName)).constData()) == 0;
    SyncFolder(folder_);
    RemoveKeptLocked(folder_);
    Release();
    return committed;
}

void CartGroupSaveSet::RollBack() {
    if (lockFd_ < 0) return;
    RollBackLocked(folder_);
    RemoveKeptLocked(folder_);
    Release();
}

void CartGroupSaveSet::Release() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

void CartGroupSaveSet::Recover(const QString& folder) {
    if (folder.isEmpty()) return;
    struct stat st;
    if (::lstat(Native(folder, QLatin1String(NoteName)).constData(), &st) != 0 &&
        QDir(folder).entryList({QStringLiteral(".*.kept")}, QDir::Files | QDir::Hidden).isEmpty())
        return;
    // Under the lock: a save that is at work is waited for, not undone.
    const int fd = Lock(folder);
    if (fd < 0) return;
    RollBackLocked(folder);
    RemoveKeptLocked(folder);
    ::close(fd);
}
