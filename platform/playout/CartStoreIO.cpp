#include "platform/playout/CartStoreIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/playout/CartRecord.h"
#include "platform/utility/Clock.h"
#include "platform/playout/Crc32.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/registry/StaleFiles.h"
#include "platform/utility/Service.h"

namespace CartStoreIO {

namespace {

constexpr char kMagic[] = "OCXJ";
constexpr quint16 kJournalVersion = 1;
// A journal with further records; the first version stays what a transaction of one record
// writes, so journals of earlier writers read as they did.
constexpr quint16 kJournalVersionMore = 2;
// A cart moved between two folders: the transaction of both, in both folders' journals.
constexpr quint16 kJournalVersionPair = 3;
constexpr qint64 kMaxJournalBytes = 64 * 1024;
constexpr int kMaxOps = 256;
constexpr qint64 kMaxRecordIndex = 100000;

using CrashHook = Hook<struct CrashHookTag, std::function<void(const char*)>>;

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
    qsizetype Position() const { return pos_; }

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

bool ApplyIn(const QString& folder, const QList<FileOp>& ops, const QList<RecordWrite>& records) {
    for (const FileOp& op : ops) {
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
    if (!ops.isEmpty()) {
        SyncFolder(folder);
        AtCrashPoint("files");
    }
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

bool Apply(const QString& folder, const Transaction& t) {
    QList<RecordWrite> records;
    if (!t.record.isEmpty()) records.append({t.listFile, t.recordIndex, t.record});
    records.append(t.moreRecords);
    return ApplyIn(folder, t.ops, records);
}

void PutOps(QByteArray& out, const QList<FileOp>& ops) {
    char buffer[2];
    qToLittleEndian(static_cast<quint16>(ops.size()), buffer);
    out.append(buffer, 2);
    for (const FileOp& op : ops) {
        out.append(static_cast<char>(op.kind));
        PutText(out, op.name);
        PutText(out, op.kind == FileOp::Rename ? op.target : QString());
    }
}

void PutRecords(QByteArray& out, const QList<RecordWrite>& records) {
    char buffer[2];
    qToLittleEndian(static_cast<quint16>(records.size()), buffer);
    out.append(buffer, 2);
    for (const RecordWrite& r : records) PutRecord(out, r);
}

bool TakeOps(Parser& p, QList<FileOp>& ops) {
    quint16 opCount;
    if (!p.Int(opCount) || opCount > kMaxOps) return false;
    ops.clear();
    for (int i = 0; i < opCount; ++i) {
        quint8 kind;
        FileOp op;
        if (!p.Int(kind) || (kind != FileOp::Rename && kind != FileOp::Remove)) return false;
        op.kind = static_cast<FileOp::Kind>(kind);
        if (!p.Text(op.name) || !p.Text(op.target) || !FileSystemUtilities::IsPlainFileName(op.name)) return false;
        if (op.kind == FileOp::Rename && !FileSystemUtilities::IsPlainFileName(op.target)) return false;
        if (op.kind == FileOp::Remove) op.target.clear();  // written empty, means nothing
        ops.append(op);
    }
    return true;
}

bool TakeRecords(Parser& p, QList<RecordWrite>& records, int least) {
    quint16 count;
    if (!p.Int(count) || count < least || count > MaxMoreRecords) return false;
    records.clear();
    for (int i = 0; i < count; ++i) {
        RecordWrite r;
        quint32 index;
        quint16 size;
        const char* raw;
        if (!p.Text(r.listFile) || !IsListFileName(r.listFile) || !p.Int(index) ||
            index >= kMaxRecordIndex || !p.Int(size) || size != CartRecord::Size ||
            !p.Take(size, raw))
            return false;
        r.recordIndex = index;
        r.record = QByteArray(raw, size);
        records.append(r);
    }
    return true;
}

bool ReserveRecord(const QString& folder, const QString& listFile, qint64 index) {
    const int fd = OpenFile(PathIn(folder, listFile), O_RDWR | O_CREAT);
    if (fd < 0) return false;
    const int rc = ::posix_fallocate(fd, index * CartRecord::Size, CartRecord::Size);
    ::close(fd);
    return rc == 0 || rc == EOPNOTSUPP || rc == EINVAL;
}

// A journal is overwritten in place and cleared by blanking its mark, never truncated: a flush
// of data in blocks the file already has costs a fraction of one that changes its size.
constexpr char kClearedMark[4] = {0, 0, 0, 0};

bool ClearJournal(const QString& folder) {
    const int fd = OpenFile(PathIn(folder, QLatin1String(JournalFileName)), O_WRONLY);
    if (fd < 0) return errno == ENOENT;
    // No flush needed: a folder's journal stays until its next change replaces it, and a move
    // between two folders is carried out again only while neither has changed (RecoverPair),
    // so what a power cut brings back changes nothing.
    const bool ok = WriteAllAt(fd, kClearedMark, sizeof kClearedMark, 0);
    ::close(fd);
    return ok;
}

// The journal's bytes without what an earlier, longer journal left after them; a journal
// that does not decode comes back whole, to be read as damaged.
QByteArray WithoutTail(const QByteArray& bytes) {
    const qsizetype length = JournalLength(bytes);
    return length > 0 ? bytes.left(length) : bytes;
}

}  // namespace

QByteArray EncodeJournal(const Transaction& t) {
    QByteArray out(kMagic, 4);
    char buffer[8];
    const bool pair = t.peerBlock != 0;
    qToLittleEndian(pair                        ? kJournalVersionPair
                    : t.moreRecords.isEmpty() ? kJournalVersion
                                              : kJournalVersionMore,
                    buffer);
    out.append(buffer, 2);
    PutRecord(out, {t.listFile, t.recordIndex, t.record});
    PutOps(out, t.ops);
    if (pair || !t.moreRecords.isEmpty()) PutRecords(out, t.moreRecords);
    if (pair) {
        qToLittleEndian(static_cast<quint16>(t.block), buffer);
        qToLittleEndian(static_cast<quint16>(t.peerBlock), buffer + 2);
        out.append(buffer, 4);
        PutOps(out, t.peerOps);
        PutRecords(out, t.peerRecords);
    }
    qToLittleEndian(Crc32::Of(out), buffer);
    out.append(buffer, 4);
    return out;
}

namespace {

// Parses the body of a journal from the start of `content`; the parser stops after it.
bool ParseBody(Parser& p, Transaction& t) {
    const char* raw;
    quint16 version, recordSize;
    quint32 index;
    if (!p.Take(4, raw) || !p.Int(version) ||
        (version != kJournalVersion && version != kJournalVersionMore &&
         version != kJournalVersionPair))
        return false;
    if (!p.Text(t.listFile) || !IsListFileName(t.listFile)) return false;
    if (!p.Int(index) || index >= kMaxRecordIndex) return false;
    t.recordIndex = index;
    if (!p.Int(recordSize) || (recordSize != 0 && recordSize != CartRecord::Size) ||
        !p.Take(recordSize, raw))
        return false;
    t.record = QByteArray(raw, recordSize);
    if (!TakeOps(p, t.ops)) return false;
    t.moreRecords.clear();
    if (version != kJournalVersion &&
        !TakeRecords(p, t.moreRecords, version == kJournalVersionMore ? 1 : 0))
        return false;
    t.block = t.peerBlock = 0;
    t.peerOps.clear();
    t.peerRecords.clear();
    if (version == kJournalVersionPair) {
        quint16 block, peerBlock;
        if (!p.Int(block) || !p.Int(peerBlock) || block < 1 || block > 100 || peerBlock < 1 ||
            peerBlock > 100 || block == peerBlock || !TakeOps(p, t.peerOps) ||
            !TakeRecords(p, t.peerRecords, 1))
            return false;
        t.block = block;
        t.peerBlock = peerBlock;
    }
    return true;
}

}  // namespace

qsizetype JournalLength(const QByteArray& bytes, Transaction* decoded) {
    if (bytes.size() < 8 || !bytes.startsWith(QByteArray(kMagic, 4))) return 0;
    const QByteArray content = bytes.left(kMaxJournalBytes);
    Parser p(content);
    Transaction t;
    if (!ParseBody(p, t)) return 0;
    const qsizetype body = p.Position();
    if (body + 4 > content.size() ||
        qFromLittleEndian<quint32>(content.constData() + body) !=
            Crc32::Of(QByteArrayView(content).first(body)))
        return 0;
    if (decoded) *decoded = std::move(t);
    return body + 4;
}

bool DecodeJournal(const QByteArray& bytes, Transaction& t) {
    if (bytes.size() > kMaxJournalBytes) return false;
    Transaction decoded;
    const qsizetype length = JournalLength(bytes, &decoded);
    // No bytes at all are no journal, not an empty transaction.
    if (length == 0 || length != bytes.size()) return false;
    t = std::move(decoded);
    return true;
}

FolderLock::FolderLock(const QString& folder, bool exclusive, bool wait) : exclusive_(exclusive) {
    const QByteArray path = PathIn(folder, QLatin1String(LockFileName));
    fd_ = OpenFile(path, O_RDWR | O_CREAT);
    if (fd_ < 0) fd_ = OpenFile(path, O_RDONLY);
    if (fd_ >= 0 && !wait && ::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0 && wait && !Relock(exclusive)) {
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

void FolderLock::Unlock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

bool JournalPending(const QString& folder) {
    const int fd = OpenFile(PathIn(folder, QLatin1String(JournalFileName)), O_RDONLY);
    if (fd < 0) return false;
    char mark[sizeof kClearedMark];
    const qint64 got = ReadAllAt(fd, mark, sizeof mark, 0);
    ::close(fd);
    // Anything but a cleared mark or an empty file is for recovery to judge, damage included.
    return got > 0 && (got < qint64(sizeof mark) || std::memcmp(mark, kClearedMark, sizeof mark) != 0);
}

namespace {

// A journal that recovery would drop must never count as done: a crash after its first file
// operation would leave the change half made. What is carried out is what recovery would
// carry out.
bool Prepare(const Transaction& t, QByteArray& journal, Transaction& written) {
    if (!IsListFileName(t.listFile) || t.recordIndex < 0 || t.recordIndex >= kMaxRecordIndex)
        return false;
    journal = EncodeJournal(t);
    return DecodeJournal(journal, written);
}

// Room for the records is made before the transaction counts as done, so that carrying it
// out cannot fail for want of space.
bool Reserve(const QString& folder, const QList<RecordWrite>& records) {
    for (const RecordWrite& r : records)
        if (!r.record.isEmpty() && !ReserveRecord(folder, r.listFile, r.recordIndex))
            return false;
    return true;
}

bool WriteJournal(const QString& folder, const QByteArray& journal) {
    const int fd = OpenFile(PathIn(folder, QLatin1String(JournalFileName)), O_RDWR | O_CREAT);
    if (fd < 0) return false;
    // Written over the last one: a tail of a longer one stays behind its checksum, unread.
    const bool onDisk = WriteAllAt(fd, journal.constData(), journal.size(), 0) &&
                        ::fdatasync(fd) == 0;
    ::close(fd);
    if (!onDisk) ClearJournal(folder);
    return onDisk;
}

QList<RecordWrite> RecordsOf(const Transaction& t) {
    QList<RecordWrite> records;
    if (!t.record.isEmpty()) records.append({t.listFile, t.recordIndex, t.record});
    records.append(t.moreRecords);
    return records;
}

}  // namespace

CommitResult Commit(const QString& folder, const Transaction& t) {
    QByteArray journal;
    Transaction written;
    if (t.peerBlock != 0 || !Prepare(t, journal, written) || !Reserve(folder, RecordsOf(written)) ||
        !WriteJournal(folder, journal))
        return CommitResult::NotDone;
    AtCrashPoint("journal");
    // On failure the journal stays, so that the next holder of the lock finishes it.
    if (!Apply(folder, written) || !ClearJournal(folder)) return CommitResult::Pending;
    return CommitResult::Done;
}

bool Recover(const QString& folder) {
    QByteArray bytes;
    if (!ReadJournal(folder, bytes)) return false;
    if (bytes.isEmpty()) return true;
    Transaction t;
    // A journal cut short, or damaged, was never done: the old cart stands.
    const bool decoded = DecodeJournal(bytes, t);
    if (decoded && t.peerBlock != 0) return false;
    if (decoded && !Apply(folder, t)) return false;
    if (!ClearJournal(folder)) return false;
    RemoveStaleFilesWhenDue(folder);
    return true;
}

CommitResult CommitPair(const QString& target, const QString& source, const Transaction& t) {
    QByteArray journal;
    Transaction written;
    if (t.peerBlock == 0 || !Prepare(t, journal, written) ||
        !Reserve(target, RecordsOf(written)) || !Reserve(source, written.peerRecords) ||
        !WriteJournal(source, journal))
        return CommitResult::NotDone;
    AtCrashPoint("first journal");
    if (!WriteJournal(target, journal)) {
        ClearJournal(source);
        return CommitResult::NotDone;
    }
    AtCrashPoint("journal");
    if (!RecoverPair(target, source, journal)) return CommitResult::Pending;
    return CommitResult::Done;
}

bool ReadJournal(const QString& folder, QByteArray& bytes) {
    bytes.clear();
    const int fd = OpenFile(PathIn(folder, QLatin1String(JournalFileName)), O_RDONLY);
    if (fd < 0) return errno == ENOENT;
    struct stat st;
    bool read = ::fstat(fd, &st) == 0;
    // Larger than any journal written: read as damaged.
    if (read && st.st_size > 0) {
        bytes.resize(std::min<qint64>(st.st_size, kMaxJournalBytes + 1));
        read = ReadAllAt(fd, bytes.data(), bytes.size(), 0) == bytes.size();
    }
    ::close(fd);
    if (!read) return false;
    if (bytes.startsWith(QByteArrayView(kClearedMark, sizeof kClearedMark))) bytes.clear();
    bytes = WithoutTail(bytes);
    return true;
}

bool RecoverPair(const QString& target, const QString& source, const QByteArray& journal) {
    Transaction t;
    if (!DecodeJournal(journal, t) || t.peerBlock == 0) return false;
    QByteArray inTarget, inSource;
    if (!ReadJournal(target, inTarget) || !ReadJournal(source, inSource)) return false;
    // Carried out again only while both folders hold it. Neither folder's journal is replaced
    // before the move is done entirely, so one that the other folder no longer holds is done,
    // and that folder may have changed since, which a replay would undo: a clear that never
    // reached the disk brings such a journal back after a power cut.
    if (inTarget == journal && inSource == journal &&
        (!Apply(target, t) || !ApplyIn(source, t.peerOps, t.peerRecords)))
        return false;
    if (inTarget == journal && !ClearJournal(target)) return false;
    if (inSource == journal && !ClearJournal(source)) return false;
    RemoveStaleFilesWhenDue(target);
    return true;
}

int RemoveStaleFilesWhenDue(const QString& folder) {
    static QMutex mutex;
    static QHash<QString, qint64> swept;  // folder -> when, monotonic milliseconds
    const qint64 now = Clock::MonotonicMs();
    {
        const QMutexLocker lock(&mutex);
        const auto it = swept.constFind(folder);
        if (it != swept.cend() && now - it.value() < StaleFiles::MaxAgeSeconds * 1000) return 0;
        swept.insert(folder, now);
    }
    return RemoveStaleFiles(folder);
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

void SetCrashHook(std::function<void(const char* point)> hook) { CrashHook::Set(std::move(hook)); }

void AtCrashPoint(const char* point) {
    if (CrashHook::Get()) CrashHook::Get()(point);
}

}  // namespace CartStoreIO
