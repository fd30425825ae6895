#include "common/cartgroups/CartGroupSaveSet.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/playout/CartStoreIO.h"
#include "platform/registry/StaleFiles.h"
#include "platform/utility/TextFile.h"

namespace {

constexpr qint64 kMaxNoteBytes = 64 * 1024;

using LinkCall = int (*)(const char* from, const char* to);
std::atomic<LinkCall> linkCall{nullptr};  // null: the system's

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
// its note; and the copies of notes that earlier versions wrote first and renamed into place.
void RemoveKeptLocked(const QString& folder) {
    const QStringList kept = QDir(folder).entryList({QStringLiteral(".*.kept")}, QDir::Files | QDir::Hidden);
    for (const QString& name : kept) {
        const QString plain = name.mid(1, name.size() - 1 - int(sizeof(".kept") - 1));
        if (PlainName(plain)) ::unlink(Native(folder, name).constData());
    }
    const QString notePrefix = QLatin1Char('.') + QLatin1String(CartGroupSaveSet::NoteName) + QLatin1Char('.');
    for (const QString& name : QDir(folder).entryList({notePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        if (StaleFiles::IsCopyName(QFile::encodeName(name))) ::unlink(Native(folder, name).constData());
}

bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// A second name for the file as it stands; where the file system has no hard links (FAT,
// exFAT, many SMB shares) a copy of it, flushed. A kill while copying leaves a kept file and
// no note, which the next save or reader removes.
bool Keep(const QByteArray& file, const QByteArray& kept) {
    const LinkCall link = linkCall.load();
    if ((link ? link : ::link)(file.constData(), kept.constData()) == 0) return true;
    const int in = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return false;
    struct stat st;
    const int out = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode)
                        ? ::open(kept.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
                        : -1;
    bool ok = out >= 0;
    char buffer[16 * 1024];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteAll(out, buffer, n);
    }
    if (ok) ::fchmod(out, st.st_mode & 07777);  // where the file system keeps permissions
    ok = ok && ::fsync(out) == 0;
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok && out >= 0) ::unlink(kept.constData());
    return ok;
}

// The note is written in its place, not renamed into it: until it is whole, no file of the
// save has been written, so whatever part of it a kill or a power cut leaves puts back only
// what still stands.
bool WriteNote(const QString& folder, const QByteArray& note) {
    const QByteArray path = Native(folder, QLatin1String(CartGroupSaveSet::NoteName));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    CartStoreIO::AtCrashPoint("cart groups note");
    bool ok = WriteAll(fd, note.constData(), note.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.constData());
    return ok;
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
        if (exists && !Keep(file, kept)) {
            RemoveKeptLocked(folder_);
            return Release(), false;
        }
        note += info.fileName().toUtf8() + (exists ? "\tkept\n" : "\tabsent\n");
    }
    SyncFolder(folder_);
    if (!WriteNote(folder_, note)) {
        RemoveKeptLocked(folder_);
        return Release(), false;
    }
    SyncFolder(folder_);
    return true;
}

void CartGroupSaveSet::SetLinkCall(int (*link)(const char* from, const char* to)) {
    linkCall.store(link);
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
