#include "CartStoreIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstdlib>

#include "CartRecord.h"
#include "Crc32.h"
#include "StaleFiles.h"

namespace CartStoreIO {

namespace {

constexpr char kMagic[] = "OCXJ";
constexpr quint16 kJournalVersion = 1;
// A journal with further records; the first version stays what a transaction of one record
// writes, so journals of earlier writers read as they did.
constexpr quint16 kJournalVersionMore = 2;
constexpr qint64 kMaxJournalBytes = 64 * 1024;
constexpr int kMaxOps = 256;
constexpr qint64 kMaxRecordIndex = 100000;

std::function<void(const char*)>& Hook() {
    static std::function<void(const char*)> hook;
    return hook;
}

QByteArray PathIn(const QString& folder, const QString& name) {
    return QFile::encodeName(folder + QLatin1Char('/') + name);
}

int OpenFile(const QByteArray& path, int flags, mode_t mode = 0664) {
    int fd;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAllAt(int fd, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(size), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Bytes read; fewer than asked at the end of the file; -1 on error.
qint64 ReadAllAt(int fd, char* data, qint64 size, qint64 offset) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

void SyncFolder(const QString& folder) {
    const int fd = OpenFile(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void PutText(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    char length[2];
    qToLittleEndian(static_cast<quint16>(utf8.size()), length);
    out.append(length, 2);
    out.append(utf8);
}

void PutRecord(QByteArray& out, const RecordWrite& r) {
    PutText(out, r.listFile);
    char buffer[4];
    qToLittleEndian(static_cast<quint32>(r.recordIndex), buffer);
    out.append(buffer, 4);
    qToLittleEndian(static_cast<quint16>(r.record.size()), buffer);
    out.append(buffer, 2);
    out.append(r.record);
}

class Parser {
public:
    explicit Parser(const QByteArray& bytes) : bytes_(bytes) {}
    bool Take(int n, const char*& p) {
        if (n < 0 || pos_ + n > bytes_.size()) return false;
        p = bytes_.constData() + pos_;
        pos_ += n;
        return true;
    }
    template <typename T>
    bool Int(T& out) {
        const char* p;
        if (!Take(sizeof(T), p)) return false;
        out = qFromLittleEndian<T>(p);
        return true;
    }
    bool Text(QString& out) {
        quint16 length;
        const char* p;
        if (!Int(length) || !Take(length, p)) return false;
        out = QString::fromUtf8(p, length);
        return true;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

bool IsListFileName(const QString& name) {
    if (!name.startsWith(QLatin1String("Carts")) || !name.endsWith(QLatin1String(".lst")))
        return false;
    const QString digits = name.mid(5, name.size() - 9);
    bool ok = false;
    const int block = digits.toInt(&ok);
    return ok && block >= 1 && block <= 100 && digits == QString::number(block);
}

bool Apply(const QString& folder, const Transaction& t) {
    for (const FileOp& op : t.ops) {
        const QByteArray name = PathIn(folder, op.name);
        if (op.kind == FileOp::Rename) {
            // A rename already carried out left no source: that is no failure.
            if (::rename(name.constData(), PathIn(folder, op.target).constData()) != 0 &&
                errno != ENOENT)
                return false;
        } else if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            return false;
        }
    }
    if (!t.ops.isEmpty()) {
        SyncFolder(folder);
        AtCrashPoint("files");
    }
    QList<RecordWrite> records;
    if (!t.record.isEmpty()) records.append({t.listFile, t.recordIndex, t.record});
    records.append(t.moreRecords);
    for (const RecordWrite& r : records) {
        const int fd = OpenFile(PathIn(folder, r.listFile), O_RDWR | O_CREAT);
        if (fd < 0) return false;
        const bool ok = WriteAllAt(fd, r.record.constData(), r.record.size(),
                                   r.recordIndex * CartRecord::Size) &&
                        ::fdatasync(fd) == 0;
        ::close(fd);
        if (!ok) return false;
    }
    if (!records.isEmpty()) AtCrashPoint("record");
    return true;
}

bool ReserveRecord(const QString& folder, const QString& listFile, qint64 index) {
    const int fd = OpenFile(PathIn(folder, listFile), O_RDWR | O_CREAT);
    if (fd < 0) return false;
    const int rc = ::posix_fallocate(fd, index * CartRecord::Size, CartRecord::Size);
    ::close(fd);
    return rc == 0 || rc == EOPNOTSUPP || rc == EINVAL;
}

bool ClearJournal(const QString& folder) {
    const int fd = OpenFile(PathIn(folder, QLatin1String(JournalFileName)), O_WRONLY);
    if (fd < 0) return errno == ENOENT;
    // No flush needed: carrying out a finished transaction again changes nothing.
    const bool ok = ::ftruncate(fd, 0) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

QByteArray EncodeJournal(const Transaction& t) {
    QByteArray out(kMagic, 4);
    char buffer[8];
    qToLittleEndian(t.moreRecords.isEmpty() ? kJournalVersion : kJournalVersionMore, buffer);
    out.append(buffer, 2);
    PutRecord(out, {t.listFile, t.recordIndex, t.record});
    qToLittleEndian(static_cast<quint16>(t.ops.size()), buffer);
    out.append(buffer, 2);
    for (const FileOp& op : t.ops) {
        out.append(static_cast<char>(op.kind));
        PutText(out, op.name);
        PutText(out, op.kind == FileOp::Rename ? op.target : QString());
    }
    if (!t.moreRecords.isEmpty()) {
        qToLittleEndian(static_cast<quint16>(t.moreRecords.size()), buffer);
        out.append(buffer, 2);
        for (const RecordWrite& r : t.moreRecords) PutRecord(out, r);
    }
    qToLittleEndian(Crc32::Of(out), buffer);
    out.append(buffer, 4);
    return out;
}

bool DecodeJournal(const QByteArray& bytes, Transaction& t) {
    if (bytes.size() < 8 || bytes.size() > kMaxJournalBytes ||
        !bytes.startsWith(QByteArray(kMagic, 4)))
        return false;
    const qsizetype body = bytes.size() - 4;
    if (qFromLittleEndian<quint32>(bytes.constData() + body) != Crc32::Of(bytes.left(body)))
        return false;
    const QByteArray content = bytes.left(body);
    Parser p(content);
    const char* raw;
    quint16 version, recordSize, opCount;
    quint32 index;
    if (!p.Take(4, raw) || !p.Int(version) ||
        (version != kJournalVersion && version != kJournalVersionMore))
        return false;
    if (!p.Text(t.listFile) || !IsListFileName(t.listFile)) return false;
    if (!p.Int(index) || index >= kMaxRecordIndex) return false;
    t.recordIndex = index;
    if (!p.Int(recordSize) || (recordSize != 0 && recordSize != CartRecord::Size) ||
        !p.Take(recordSize, raw))
        return false;
    t.record = QByteArray(raw, recordSize);
    if (!p.Int(opCount) || opCount > kMaxOps) return false;
    t.ops.clear();
    for (int i = 0; i < opCount; ++i) {
        quint8 kind;
        FileOp op;
        if (!p.Int(kind) || (kind != FileOp::Rename && kind != FileOp::Remove)) return false;
        op.kind = static_cast<FileOp::Kind>(kind);
        if (!p.Text(op.name) || !p.Text(op.target) || !IsPlainFileName(op.name)) return false;
        if (op.kind == FileOp::Rename && !IsPlainFileName(op.target)) return false;
        if (op.kind == FileOp::Remove) op.target.clear();  // written empty, means nothing
        t.ops.append(op);
    }
    t.moreRecords.clear();
    if (version == kJournalVersionMore) {
        quint16 count;
        if (!p.Int(count) || count == 0 || count > MaxMoreRecords) return false;
        for (int i = 0; i < count; ++i) {
            RecordWrite r;
            quint32 moreIndex;
            quint16 size;
            if (!p.Text(r.listFile) || !IsListFileName(r.listFile) || !p.Int(moreIndex) ||
                moreIndex >= kMaxRecordIndex || !p.Int(size) || size != CartRecord::Size ||
                !p.Take(size, raw))
                return false;
            r.recordIndex = moreIndex;
            r.record = QByteArray(raw, size);
            t.moreRecords.append(r);
        }
    }
    return p.AtEnd();
}

FolderLock::FolderLock(const QString& folder, bool exclusive) : exclusive_(exclusive) {
    const QByteArray path = PathIn(folder, QLatin1String(LockFileName));
    fd_ = OpenFile(path, O_RDWR | O_CREAT);
    if (fd_ < 0) fd_ = OpenFile(path, O_RDONLY);
    if (fd_ >= 0 && !Relock(exclusive)) {
        ::close(fd_);
        fd_ = -1;
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::Relock(bool exclusive) {
    if (fd_ < 0) return false;
    int rc;
    do {
        rc = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) exclusive_ = exclusive;
    return rc == 0;
}

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    if (name.toUtf8().size() > 255) return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
    return true;
}

bool JournalPending(const QString& folder) {
    struct stat st;
    return ::stat(PathIn(folder, QLatin1String(JournalFileName)).constData(), &st) == 0 &&
           st.st_size > 0;
}

CommitResult Commit(const QString& folder, const Transaction& t) {
    if (!IsListFileName(t.listFile) || t.recordIndex < 0 || t.recordIndex >= kMaxRecordIndex)
        return CommitResult::NotDone;
    // A journal that recovery would drop must never count as done: a crash after its first
    // file operation would leave the change half made. What is carried out is what recovery
    // would carry out.
    const QByteArray journal = EncodeJournal(t);
    Transaction written;
    if (!DecodeJournal(journal, written)) return CommitResult::NotDone;
    // Room for the records is made before the transaction counts as done, so that carrying
    // it out cannot fail for want of space.
    if (!t.record.isEmpty() && !ReserveRecord(folder, t.listFile, t.recordIndex))
        return CommitResult::NotDone;
    for (const RecordWrite& r : written.moreRecords)
        if (!ReserveRecord(folder, r.listFile, r.recordIndex)) return CommitResult::NotDone;
    const int fd = OpenFile(PathIn(folder, QLatin1String(JournalFileName)), O_RDWR | O_CREAT);
    if (fd < 0) return CommitResult::NotDone;
    const bool onDisk = ::ftruncate(fd, 0) == 0 &&
                        WriteAllAt(fd, journal.constData(), journal.size(), 0) &&
                        ::fdatasync(fd) == 0;
    ::close(fd);
    if (!onDisk) {
        ClearJournal(folder);
        return CommitResult::NotDone;
    }
    AtCrashPoint("journal");
    // On failure the journal stays, so that the next holder of the lock finishes it.
    if (!Apply(folder, written) || !ClearJournal(folder)) return CommitResult::Pending;
    return CommitResult::Done;
}

bool Recover(const QString& folder) {
    const QByteArray path = PathIn(folder, QLatin1String(JournalFileName));
    const int fd = OpenFile(path, O_RDONLY);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    QByteArray bytes;
    bool read = ::fstat(fd, &st) == 0;
    if (read && st.st_size > 0 && st.st_size <= kMaxJournalBytes) {
        bytes.resize(st.st_size);
        read = ReadAllAt(fd, bytes.data(), st.st_size, 0) == st.st_size;
    }
    ::close(fd);
    if (!read) return false;
    if (bytes.isEmpty() && st.st_size == 0) return true;
    Transaction t;
    // A journal cut short, or damaged, was never done: the old cart stands.
    if (DecodeJournal(bytes, t) && !Apply(folder, t)) return false;
    if (!ClearJournal(folder)) return false;
    RemoveStaleFiles(folder);
    return true;
}

int RemoveStaleFiles(const QString& folder) {
    return StaleFiles::Remove(folder, [](QByteArrayView name) {
        return name.startsWith(QByteArrayView(StagePrefix));
    });
}

bool ReadRecord(const QString& listPath, qint64 index, QByteArray& record) {
    record = QByteArray(CartRecord::Size, '\0');
    const int fd = OpenFile(QFile::encodeName(listPath), O_RDONLY);
    if (fd < 0) return errno == ENOENT;
    const qint64 n = ReadAllAt(fd, record.data(), CartRecord::Size, index * CartRecord::Size);
    ::close(fd);
    if (n < 0) return false;
    if (n < CartRecord::Size) record = QByteArray(CartRecord::Size, '\0');
    return true;
}

bool StageCopy(const QString& source, const QString& folder, QString& stagedName) {
    const int in = OpenFile(QFile::encodeName(source), O_RDONLY);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    QByteArray templ = PathIn(folder, QLatin1String(StagePrefix) + QLatin1String("XXXXXX"));
    const int out = ::mkostemp(templ.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, 0664) == 0;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    qint64 offset = 0;
    while (ok) {
        const qint64 n = ReadAllAt(in, buffer.data(), buffer.size(), offset);
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = WriteAllAt(out, buffer.constData(), n, offset);
        offset += n;
    }
    ok = ok && ::fsync(out) == 0;
    ::close(in);
    ::close(out);
    if (!ok) {
        ::unlink(templ.constData());
        return false;
    }
    stagedName = QFile::decodeName(templ).section(QLatin1Char('/'), -1);
    AtCrashPoint("staged");
    return true;
}

void SetCrashHook(std::function<void(const char* point)> hook) { Hook() = std::move(hook); }

void AtCrashPoint(const char* point) {
    if (Hook()) Hook()(point);
}

}  // namespace CartStoreIO
