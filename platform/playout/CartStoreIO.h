#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// File work of the cart store inside one store folder, safe against a crash at any moment.
//
// Every change of a folder's carts is one transaction: the record to write into a list file
// and the file operations that go with it (a new audio file renamed into place, a deleted
// cart's files removed). A writer, holding the folder's lock exclusively:
//   1. writes the whole transaction to the folder's journal ".cartstore.journal", with a
//      check sum, and flushes it to disk: from here the transaction counts as done;
//   2. carries it out: renames and removes the files, writes the record, flushes both;
//   3. empties the journal.
// Whoever next takes the folder's lock and finds a journal that is not empty finishes it
// (Recover): a journal whose check sum fails was cut short before step 1 ended and is
// dropped, leaving the old cart; a whole one is carried out again, which is harmless when it
// was already. So a reader never sees half a transaction: it sees the old cart or the new one.
// New audio is written beside the cart first, under a hidden name (".stage-..."), and flushed
// before the journal names it.
//
// The lock is an flock on ".cartstore.lock" in the folder; readers take it shared.
namespace CartStoreIO {

inline constexpr char LockFileName[] = ".cartstore.lock";
inline constexpr char JournalFileName[] = ".cartstore.journal";
inline constexpr char StagePrefix[] = ".stage-";

class FolderLock {
public:
    // Waits for the lock. A missing or read-only folder without a lock file gives a lock that
    // holds nothing (Held() false); a reader may go on, a writer must not.
    // With `wait` false the lock is only taken when nobody else holds it.
    FolderLock(const QString& folder, bool exclusive, bool wait = true);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }
    // Shared to exclusive and back; false when the lock is not held.
    bool Relock(bool exclusive);
    // Lets go of the lock, keeping the file open for a later Relock.
    void Unlock();

private:
    int fd_ = -1;
    bool exclusive_ = false;
};

struct FileOp {
    enum Kind : quint8 { Rename = 1, Remove = 2 };
    Kind kind = Remove;
    QString name;    // the file in the folder (Remove), or the source (Rename)
    QString target;  // Rename only
};

struct RecordWrite {
    QString listFile;
    qint64 recordIndex = 0;
    QByteArray record;  // CartRecord::Size bytes
};

inline constexpr int MaxMoreRecords = 4;

struct Transaction {
    QString listFile;  // name of the list file in the folder
    qint64 recordIndex = 0;
    QByteArray record;  // the record to write (CartRecord::Size bytes)
    QList<FileOp> ops;  // carried out before the record is written
    // Further records of the folder written with the first (a cart moved within its folder:
    // the old slot emptied with the new one filled), at most MaxMoreRecords.
    QList<RecordWrite> moreRecords;
    // A cart moved to another folder: `block` is a block of this folder (the target) and
    // `peerBlock` one of the other folder (the source), whose file operations and records
    // are `peerOps` and `peerRecords`. Both folders' journals hold the same transaction.
    int block = 0;
    int peerBlock = 0;
    QList<FileOp> peerOps;
    QList<RecordWrite> peerRecords;
};

enum class CommitResult {
    Done,
    NotDone,  // nothing changed
    Pending,  // the transaction counts as done but could not be carried out yet; the next
              // holder of the lock finishes it
};
// A transaction as its journal holds it, and back. Decoding is what recovery accepts, and so
// all that Commit writes: a journal read from disk is input like any other, and one cut short,
// damaged, too large or naming anything outside the folder decodes to false.
QByteArray EncodeJournal(const Transaction& transaction);
bool DecodeJournal(const QByteArray& bytes, Transaction& transaction);
// The length of the journal at the start of `bytes` (0 when none decodes there), which may
// be followed by what an earlier, longer journal left; the transaction goes to `decoded`.
qsizetype JournalLength(const QByteArray& bytes, Transaction* decoded = nullptr);

// All three need the folder's lock held exclusively. Recover leaves a transaction of two
// folders alone (false): RecoverPair finishes it.
CommitResult Commit(const QString& folder, const Transaction& transaction);
bool Recover(const QString& folder);
// A transaction of two folders, with both locks held exclusively. The journal goes to the
// source first, then to the target: from then on it counts as done. It is carried out again
// only while both folders' journals hold it; a journal in one of them alone was either never
// done or done entirely, and is dropped.
CommitResult CommitPair(const QString& target, const QString& source,
                        const Transaction& transaction);
// Finishes or drops `journal`, a transaction of two folders found in one of them.
bool RecoverPair(const QString& target, const QString& source, const QByteArray& journal);
// The folder's journal as it stands (empty for none); false on a read error.
bool ReadJournal(const QString& folder, QByteArray& bytes);
// Removes the hidden files ("<StagePrefix>...") that writers killed before their commit left
// behind, once they are older than StaleFiles::MaxAgeSeconds; the number removed. A writer
// that stages a file before taking the lock checks, under the lock, that it is still there.
int RemoveStaleFiles(const QString& folder);
// RemoveStaleFiles as writers call it: at most once per folder in each StaleFiles::MaxAgeSeconds
// (on the monotonic clock), since reading a folder of many carts costs more than a save. A
// left-over file is gone at most twice that age after its writer died.
int RemoveStaleFilesWhenDue(const QString& folder);
// True when the folder's journal holds a transaction; needs the lock held.
bool JournalPending(const QString& folder);

// The record at `index` of the list file; a slot beyond the end of the file, or a missing
// file, reads as zeros. False on a read error.
bool ReadRecord(const QString& listPath, qint64 index, QByteArray& record);

// Copies `source` to a new hidden file in `folder` and flushes it to disk; the name of the
// copy (in the folder) goes to `stagedName`. False, nothing left behind, on failure.
bool StageCopy(const QString& source, const QString& folder, QString& stagedName);

// Tests stop a writer at a chosen point with this: it is called with "staged" (the new
// audio is on disk), "journal" (the journal is on disk), "files" (the file operations are
// done) and "record" (the record is written), each before the next step begins; with
// "first journal" when a move to another folder has its journal in the source only; and with
// "block lock" while a block lock is being taken, and "block lock owner" between making a
// lock and writing its owner where the file system leaves no other way.
void SetCrashHook(std::function<void(const char* point)> hook);
void AtCrashPoint(const char* point);

}  // namespace CartStoreIO
