/*
 * Reads, saves, copies, moves, deletes, imports, exports and backs up carts, each a fixed-size
 * record in a list file with its audio files beside it. A cart number is first turned into a
 * location; then the folder's lock is taken, and a journal left by an interrupted writer is
 * finished before the record is looked at. Changes to carts are gathered in a transaction and
 * committed together, record and files at once. New audio is copied into the folder under a
 * temporary name before the write lock is taken, and gets its real name in the commit. Both
 * imports end in SaveItem, so its checks hold for them too.
 */
#include "platform/playout/PlaySysAudio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/playout/BlockLock.h"
#include "platform/playout/CartRecord.h"
#include "platform/playout/CartStoreIO.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/registry/ScratchSpace.h"
#include "platform/utility/TextFile.h"
#include "platform/playout/ZipReader.h"
#include "platform/playout/ZipWriter.h"

namespace {

using CartStoreIO::FolderLock;

// Records read at a time when a list file is searched from its end.
constexpr qint64 kScanRecords = 256;
// A save that carries all three parts counts as a whole cart and may replace a record that cannot
// be decoded.
constexpr int kStoredParts = HDItem::PartTexts | HDItem::PartAudio | HDItem::PartKillDate;

// The empty answer marks a type the store does not keep. FilePath and both imports test for it
// instead of comparing codes themselves.
QString Extension(int fileType) {
    switch (fileType) {
        case 2:
            return QStringLiteral("wav");
        case 4:
            return QStringLiteral("mp3");
        case 8:
            return QStringLiteral("ogg");
        case 16:
            return QStringLiteral("wma");
        case 32:
            return QStringLiteral("mp2");
        default:
            return QString();
    }
}

// The store's file type of an extension (any case); 0 for a kind the store does not keep.
int TypeOfExtension(const QString& extension) {
    // A type added to Extension has to be added here and in IsAudioName too; otherwise its files
    // would not be recognised on import, nor removed when the cart gets audio of another kind.
    for (const int type : {2, 4, 8, 16, 32})
        if (extension.compare(Extension(type), Qt::CaseInsensitive) == 0) return type;
    return 0;
}

// Kinds of the store that the players read as they stand; the others (WMA) are converted on
// the way into the store when a converter is installed.
bool PlayedAsItStands(int fileType) {
    return fileType == 2 || fileType == 4 || fileType == 8 || fileType == 32;
}

// A file of the cart at `where` that holds its audio in one of the store's formats.
bool IsAudioName(const StoreFolders::Location& where, const QString& name) {
    for (const int type : {2, 4, 8, 16, 32})
        if (name == where.baseName + QLatin1Char('.') + Extension(type)) return true;
    return false;
}

// Finishes the transaction a writer left in `folder`, whose lock is held exclusively. A move
// between two folders needs the other folder's lock as well: the locks of two folders are
// taken lower block first, so when the other one is lower and busy, this one is let go and
// both are taken again in that order. `alsoHeld` is a folder whose lock the caller holds.
bool FinishJournal(const StoreFolders& folders, const QString& folder, FolderLock& lock,
                   const QString& alsoHeld = QString(), int attempts = 3) {
    // The journal is read again here under the exclusive lock. An empty one means there is nothing
    // left to finish, which counts as success.
    QByteArray journal;
    CartStoreIO::Transaction t;
    if (!CartStoreIO::ReadJournal(folder, journal)) return false;
    if (journal.isEmpty()) return true;
    // A journal that cannot be decoded, or that names no second block, concerns this folder alone
    // and is left to Recover.
    if (!CartStoreIO::DecodeJournal(journal, t) || t.peerBlock == 0)
        return CartStoreIO::Recover(folder);
    const QString target = folders.Folder(t.block);
    const QString source = folders.Folder(t.peerBlock);
    // The two blocks must lead to two different folders, and this folder must be one of them.
    // Otherwise nothing is touched and the journal stays.
    if (target.isEmpty() || source.isEmpty() || target == source ||
        (folder != target && folder != source))
        return false;
    const QString other = folder == target ? source : target;
    // The caller already holds the other folder's lock, so it is not asked for a second time.
    if (other == alsoHeld) return CartStoreIO::RecoverPair(target, source, journal);
    // True when the other folder has the lower block. For a move from block 5 to block 2, seen
    // from the folder of block 5, both comparisons are false and therefore equal: the lock of
    // block 2 belongs first.
    const bool otherFirst = (folder == target) == (t.peerBlock < t.block);
    // In the right order this may wait for the lock. In the wrong order it only tries, because
    // waiting for a lower block while holding a higher one could block for ever against a writer
    // that does the reverse.
    auto otherLock = std::make_unique<FolderLock>(other, true, !otherFirst);
    if (otherLock->Held()) return CartStoreIO::RecoverPair(target, source, journal);
    if (!otherFirst || attempts == 0) return false;
    lock.Unlock();
    otherLock = std::make_unique<FolderLock>(other, true);
    if (!lock.Relock(true) || !otherLock->Held()) return false;
    // While this folder's lock was let go, another process may have finished the journal or left a
    // new one. The same bytes are recovered now; anything else starts over without the other lock,
    // and `attempts` keeps that from going on without end.
    QByteArray now;
    if (!CartStoreIO::ReadJournal(folder, now)) return false;
    if (now == journal) return CartStoreIO::RecoverPair(target, source, journal);
    otherLock.reset();
    return FinishJournal(folders, folder, lock, alsoHeld, attempts - 1);
}

// The folder's lock for reading, after finishing any transaction that a writer left behind.
std::unique_ptr<FolderLock> LockForReading(const StoreFolders& folders, const QString& folder) {
    auto lock = std::make_unique<FolderLock>(folder, false);
    // Recovery writes to the folder, so the shared lock is exchanged for an exclusive one and
    // taken back as shared afterwards. The check for a pending journal is only a hint:
    // FinishJournal reads the journal itself once the exclusive lock is there.
    if (lock->Held() && CartStoreIO::JournalPending(folder)) {
        lock->Relock(true);
        FinishJournal(folders, folder, *lock);
        lock->Relock(false);
    }
    return lock;
}

// Null tells the caller not to write: either the lock was not obtained, or an earlier transaction
// could not be finished and a new one would build on a half-changed folder. LockForReading, by
// contrast, returns its lock object in either case. `alsoHeld` is passed on for a caller that has
// locked the second folder of a move.
std::unique_ptr<FolderLock> LockForWriting(const StoreFolders& folders, const QString& folder,
                                           const QString& alsoHeld = QString()) {
    auto lock = std::make_unique<FolderLock>(folder, true);
    if (!lock->Held()) return nullptr;
    if (CartStoreIO::JournalPending(folder) && !FinishJournal(folders, folder, *lock, alsoHeld))
        return nullptr;
    CartStoreIO::RemoveStaleFilesWhenDue(folder);
    return lock;
}

// A failed read of the list file gives the same answer as a record that cannot be decoded, so
// callers do not mistake it for a free slot that may be overwritten.
CartRecord::Slot ReadStored(const StoreFolders::Location& where, HDItem& stored) {
    QByteArray record;
    if (!CartStoreIO::ReadRecord(where.folder + QLatin1Char('/') + where.listFile,
                                 where.recordIndex, record))
        return CartRecord::Slot::Unreadable;
    return CartRecord::Decode(record, stored);
}

// Gives false in every case, so a caller can set the code and return in one expression. `error`
// may be null.
bool Fail(int* error, int code) {
    if (error) *error = code;
    return false;
}

}  // namespace

PlaySysAudio::PlaySysAudio() = default;
PlaySysAudio::~PlaySysAudio() = default;

void PlaySysAudio::Open(const StoreFolders& folders, const QString& dataFolder) {
    folders_ = folders;
    dataFolder_ = dataFolder;
    // The folders have to be set before this, since the settings lie in the folder of block 1.
    // Load resets the settings before it reads, so nothing of a store opened earlier remains.
    settings_.Load(IniPath());
    open_ = true;
}

// Only the flag changes; the folders and settings stay as they are until the next Open. Locate
// tests the flag, so calls that go through it fail from here on.
void PlaySysAudio::Close() { open_ = false; }

QString PlaySysAudio::IniPath() const {
    const QString folder = folders_.Folder(1);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Cartrix.ini");
}

// A closed store and a cart that cannot be placed give the same false. A caller that has to tell
// them apart, as SaveItem does, tests open_ and the reference first.
bool PlaySysAudio::Locate(const QString& cart, StoreFolders::Location& where) const {
    return open_ && folders_.Locate(CartReference::Parse(cart), where);
}

// Several blocks can share one list file, so the lock asked about is that of the block whose list
// holds the record, which need not be the cart's own block.
bool PlaySysAudio::LockedByOther(const StoreFolders::Location& where) const {
    return BlockLock::HeldByOther(BlockLock::PathOf(folders_, where.listBlock));
}

// The path is put together from the location and the type alone; whether such a file exists is for
// the caller to find out. Empty for a type the store does not keep.
QString PlaySysAudio::FilePath(const StoreFolders::Location& where, int fileType) const {
    const QString extension = Extension(fileType);
    if (extension.isEmpty()) return QString();
    return where.folder + QLatin1Char('/') + where.baseName + QLatin1Char('.') + extension;
}

QStringList PlaySysAudio::CartFiles(const StoreFolders::Location& where) const {
    // "<base>.*" as the Windows programs matched it: the base name itself or base name, dot,
    // anything.
    QDir dir(where.folder);
    QStringList files;
    const QString prefix = where.baseName + QLatin1Char('.');
    const QStringList names =
        dir.entryList({where.baseName, prefix + QLatin1Char('*')}, QDir::Files);
    // QDir matches name filters without case unless told otherwise, so the names are tested again
    // exactly. With the base name "1234", "1234.wav" is kept and "12345.wav" is not, because the
    // dot is part of the prefix. The names come sorted, which lets Transfer compare two such
    // lists.
    for (const QString& name : names)
        if (name == where.baseName || name.startsWith(prefix)) files.append(name);
    return files;
}

// Gives null, with `ok` false, for a slot that is free or unreadable as well as for a cart that
// cannot be located. A cart whose audio file is missing is still returned, marked as not existing.
// The lock covers only the record and the look at the audio file; the item is built after it is
// released.
HDItemPtr PlaySysAudio::ReadItem(const QString& cart, int parts, bool* ok) {
    if (ok) *ok = false;
    StoreFolders::Location where;
    if (!Locate(cart, where)) return nullptr;
    HDItem stored;
    QString audio;
    bool exists = false;
    {
        const auto lock = LockForReading(folders_, where.folder);
        if (ReadStored(where, stored) != CartRecord::Slot::Cart) return nullptr;
        audio = FilePath(where, stored.FileType());
        exists = !audio.isEmpty() && QFileInfo(audio).isFile();
    }
    // The record is always decoded whole, but only the parts asked for reach the new item.
    // SetReadParts notes which they were, so that defaults in the others can be told from stored
    // values.
    auto item = std::make_shared<HDItem>();
    CartRecord::CopyParts(stored, *item, parts);
    item->SetHDReference(where.baseName);
    item->SetAudioFile(audio);
    item->SetExists(exists);
    item->SetReadParts(parts);
    const SDate now = DateTimeUtilities::Now();
    item->SetReadDay(now.Day);
    item->SetReadSeconds(now.Seconds);
    if (ok) *ok = true;
    return item;
}

// Each block's records are read in one piece and decoded after the lock is released, which keeps
// writers waiting only for the read. Unlike ReadItem, this does not look for the audio files and
// sets neither their path nor whether they exist. Blocks without a folder or a list file are
// passed over.
QList<HDItemPtr> PlaySysAudio::ReadAllItems(int parts) {
    QList<HDItemPtr> items;
    if (!open_) return items;
    const SDate now = DateTimeUtilities::Now();
    for (int block = 1; block <= CartReference::Blocks; ++block) {
        const int first = CartReference::FirstCartOf(block);
        StoreFolders::Location where;
        if (!Locate(CartReference::Text(first), where) || !QFileInfo(where.folder).isDir())
            continue;
        QByteArray records;
        {
            const auto lock = LockForReading(folders_, where.folder);
            QFile list(where.folder + QLatin1Char('/') + where.listFile);
            if (!list.open(QIODevice::ReadOnly) || !list.seek(where.recordIndex * CartRecord::Size))
                continue;
            records = list.read(qint64(CartReference::BlockSize) * CartRecord::Size);
        }
        // A list file may end before the block does. The carts after its end are simply absent,
        // and the division drops an incomplete last record.
        const int count = int(records.size() / CartRecord::Size);
        for (int i = 0; i < count; ++i) {
            HDItem stored;
            const QByteArrayView record(records.constData() + qsizetype(i) * CartRecord::Size,
                                        CartRecord::Size);
            if (CartRecord::Decode(record, stored) != CartRecord::Slot::Cart) continue;
            auto item = std::make_shared<HDItem>();
            CartRecord::CopyParts(stored, *item, parts);
            item->SetHDReference(CartReference::Text(first + i));
            item->SetReadParts(parts);
            item->SetReadDay(now.Day);
            item->SetReadSeconds(now.Seconds);
            items.append(std::move(item));
        }
    }
    return items;
}

// True only for a record that could not be read or decoded. False does not mean that a cart is
// there: a free slot and a cart that cannot be located give false too.
bool PlaySysAudio::RecordDamaged(const QString& cart) const {
    StoreFolders::Location where;
    if (!Locate(cart, where)) return false;
    HDItem stored;
    const auto lock = LockForReading(folders_, where.folder);
    return ReadStored(where, stored) == CartRecord::Slot::Unreadable;
}

// Merges the named parts of `item` into the stored record and, with `importAudio`, brings in its
// audio file in the same commit. The audio is copied before the lock is taken, so a long copy does
// not hold up other users of the folder. The record is read only under the lock, so parts that
// another writer saved in the meantime are kept.
bool PlaySysAudio::SaveItem(const QString& cart, const HDItem& item, int parts, int importAudio,
                            int /*flags*/, int* error) {
    if (error) *error = SaveOk;
    if (!open_) return Fail(error, SaveStoreClosed);
    if (!IsValidReference(cart)) return Fail(error, SaveInvalidCart);
    StoreFolders::Location where;
    if (!Locate(cart, where)) return Fail(error, SaveWriteFailed);
    if (LockedByOther(where)) return Fail(error, SaveBlockLocked);
    if (!FileSystemUtilities::CreateFolder(where.folder)) return Fail(error, SaveWriteFailed);

    CartStoreIO::Transaction transaction;
    QString staged;
    // Brought to one form, so that a spelling such as "a//b" or "a\b" does not hide that the file
    // is already the cart's own.
    const QString source = QDir::cleanPath(FileSystemUtilities::ForwardSlashes(item.AudioFile()));
    if (importAudio != 0 && (parts & HDItem::PartAudio) && !item.AudioFile().isEmpty()) {
        const QString target = FilePath(where, item.FileType());
        // Audio that already lies at the cart's own path needs no copy, and only the record is
        // written.
        if (source != target) {
            if (target.isEmpty() || !CartStoreIO::StageCopy(source, where.folder, staged))
                return Fail(error, SaveNoAudioFile);
            // The copy takes the cart's file name only as a step of the commit, so a save that
            // fails before then leaves the old audio in use.
            transaction.ops.append(
                {CartStoreIO::FileOp::Rename, staged, QFileInfo(target).fileName()});
        }
    }
    // For the ways out before the commit: a copy that is not going to be used would otherwise lie
    // in the folder until the cleanup of stale files.
    const auto dropStaged = [&] {
        if (!staged.isEmpty()) QFile::remove(where.folder + QLatin1Char('/') + staged);
    };

    const auto lock = LockForWriting(folders_, where.folder);
    if (!lock) return dropStaged(), Fail(error, SaveWriteFailed);
    // Staged before the lock was taken, so a long wait for it may have seen the copy removed
    // as left behind.
    if (!staged.isEmpty() && !QFileInfo(where.folder + QLatin1Char('/') + staged).isFile())
        return Fail(error, SaveNoAudioFile);
    // The cart's audio in another format goes with the same change: a cart has one.
    if (!staged.isEmpty())
        for (const QString& name : CartFiles(where))
            if (name != transaction.ops.first().target && IsAudioName(where, name))
                transaction.ops.append({CartStoreIO::FileOp::Remove, name, QString()});
    HDItem stored;
    const CartRecord::Slot slot = ReadStored(where, stored);
    // A record this program cannot read is only replaced by a cart given whole.
    if (slot == CartRecord::Slot::Unreadable && (parts & kStoredParts) != kStoredParts)
        return dropStaged(), Fail(error, SaveRecordUnreadable);
    // A slot that holds no cart starts from defaults, so that nothing left over from decoding it
    // gets into the parts this save does not name.
    if (slot != CartRecord::Slot::Cart) stored = HDItem();
    CartRecord::CopyParts(item, stored, parts);
    transaction.record = CartRecord::Encode(stored);
    // An empty result means that the texts do not fit the fixed record size. Nothing in the store
    // has changed at this point.
    if (transaction.record.isEmpty()) return dropStaged(), Fail(error, SaveTextsTooLong);
    transaction.listFile = where.listFile;
    transaction.recordIndex = where.recordIndex;
    switch (CartStoreIO::Commit(where.folder, transaction)) {
        case CartStoreIO::CommitResult::Done:
            return true;
        case CartStoreIO::CommitResult::NotDone:
            dropStaged();
            return Fail(error, SaveWriteFailed);
        // The change may still be completed by whoever locks the folder next. The staged copy
        // therefore stays, since that recovery may have to rename it, while the caller is told
        // that the save failed.
        case CartStoreIO::CommitResult::Pending:
            return Fail(error, SaveWriteFailed);
    }
    return Fail(error, SaveWriteFailed);
}

// Clears the record and removes the cart's files in one transaction. Without the flag for
// abandoned recordings, an unreadable record can be deleted in this way, and so can files left
// without a record.
bool PlaySysAudio::DeleteItem(const QString& cart, int flags) {
    StoreFolders::Location where;
    if (!Locate(cart, where) || LockedByOther(where)) return false;
    const auto lock = LockForWriting(folders_, where.folder);
    if (!lock) return false;
    HDItem stored;
    const CartRecord::Slot slot = ReadStored(where, stored);
    const QStringList files = CartFiles(where);
    // Nothing to delete counts as failure, so true means that something was there and is gone.
    if (slot == CartRecord::Slot::Free && files.isEmpty()) return false;
    // Here only a readable cart still titled "Recording" may go. One that has been given another
    // title since is kept, and the title is read under the write lock, so it cannot change before
    // the commit.
    if (flags == DeleteAbandonedRecording &&
        (slot != CartRecord::Slot::Cart || stored.Title().trimmed() != QLatin1String("Recording")))
        return false;
    CartStoreIO::Transaction transaction;
    transaction.listFile = where.listFile;
    transaction.recordIndex = where.recordIndex;
    // A zeroed record is how a slot is given up, here and for the source of a move.
    transaction.record = QByteArray(CartRecord::Size, '\0');
    for (const QString& name : files)
        transaction.ops.append({CartStoreIO::FileOp::Remove, name, QString()});
    return CartStoreIO::Commit(where.folder, transaction) == CartStoreIO::CommitResult::Done;
}

bool PlaySysAudio::IsValidReference(const QString& cart) const {
    return CartReference::Parse(cart) != 0;
}

// Both ends belong to the range. Text that is no cart number, or ends given in reverse order, give
// false.
bool PlaySysAudio::InRange(const QString& cart, const QString& first, const QString& last) const {
    const int n = CartReference::Parse(cart);
    const int a = CartReference::Parse(first);
    const int b = CartReference::Parse(last);
    return n != 0 && a != 0 && b != 0 && a <= n && n <= b;
}

float PlaySysAudio::RangePercent(const QString& cart, const QString& first,
                                 const QString& last) const {
    const int n = CartReference::Parse(cart);
    const int a = CartReference::Parse(first);
    const int b = CartReference::Parse(last);
    if (n == 0 || a == 0 || b == 0) return 0;
    // A range of one cart would divide by zero and a reversed one would count backwards, so both
    // become a single step: 0 before `last`, 100 from it on.
    if (b <= a) return n >= b ? 100.0f : 0.0f;
    // From 100 to 200, cart 150 gives 50; carts outside the range are held at 0 or 100.
    return static_cast<float>(std::clamp((n - a) * 100.0 / (b - a), 0.0, 100.0));
}

// Gives the highest cart number in use, or "0" when the store is closed or holds no cart.
QString PlaySysAudio::LastReference(int /*flags*/) {
    if (!open_) return QStringLiteral("0");
    // List blocks from the top: each list file is searched from its end for a cart.
    QList<int> listBlocks;
    // Blocks that share a list file lead to the same list block. It is noted once, at its highest
    // block, so no list is searched twice and the order stays from the top down.
    for (int j = CartReference::Blocks; j >= 1; --j) {
        const int listBlock = BlockLock::ListBlockOf(folders_, j);
        if (!listBlocks.contains(listBlock)) listBlocks.append(listBlock);
    }
    for (const int listBlock : listBlocks) {
        const QString folder = folders_.Folder(listBlock);
        if (folder.isEmpty()) continue;
        const QString path = folder + QLatin1Char('/') + StoreFolders::ListFileName(listBlock);
        const auto lock = LockForReading(folders_, folder);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Outside extended mode, the list of the first upper block also holds the carts of the
        // blocks above it, up to the highest cart. Its capacity is therefore counted to MaxCart
        // and not to the end of one block.
        const bool shared = listBlock == CartReference::FirstUpperBlock && !folders_.ExtendedMode();
        const qint64 capacity =
            shared ? CartReference::MaxCart - CartReference::FirstCartOf(listBlock) + 1
                   : CartReference::BlockSize;
        // Records beyond the capacity would give numbers that do not belong to this list, so they
        // are not looked at.
        qint64 end = std::min(file.size() / CartRecord::Size, capacity);
        while (end > 0) {
            // A list of 600 records is read as 344 to 599, then 88 to 343, then 0 to 87. The
            // search ends at the first slot in use, so a well-filled list costs a single read.
            const qint64 begin = std::max<qint64>(0, end - kScanRecords);
            if (!file.seek(begin * CartRecord::Size)) break;
            const QByteArray chunk = file.read((end - begin) * CartRecord::Size);
            if (chunk.size() != (end - begin) * CartRecord::Size) break;
            for (qint64 i = end - 1; i >= begin; --i) {
                HDItem ignored;
                const QByteArrayView record(chunk.constData() + (i - begin) * CartRecord::Size,
                                            CartRecord::Size);
                // An unreadable record counts as in use as well, so its number is reported and not
                // passed over.
                if (CartRecord::Decode(record, ignored) != CartRecord::Slot::Free)
                    return CartReference::Text(CartReference::FirstCartOf(listBlock) +
                                               static_cast<int>(i));
            }
            end = begin;
        }
    }
    return QStringLiteral("0");
}

// Type -1 asks for the type stored in the cart's record; another type is answered without reading
// the record. The path is given whether or not the file exists.
QString PlaySysAudio::AudioPath(const QString& cart, int fileType) {
    StoreFolders::Location where;
    if (!Locate(cart, where)) return QString();
    if (fileType != -1) return FilePath(where, fileType);
    HDItem stored;
    {
        const auto lock = LockForReading(folders_, where.folder);
        ReadStored(where, stored);
    }
    // A stored type that the store does not keep, as an empty slot may give, falls back to type 2,
    // so there is still a path to a wav file.
    return FilePath(where, Extension(stored.FileType()).isEmpty() ? 2 : stored.FileType());
}

// Writes the cart as a zip: "Cart.txt" with its data, which ImportArchive looks for by that name,
// and then its files under their own names. The reading lock is held to the end, so the text and
// the files belong to the same state of the cart.
bool PlaySysAudio::ExportArchive(void* /*owner*/, const QString& cart, const QString& file,
                                 void* /*archiver*/, int /*flags*/, const QString& /*text*/,
                                 bool /*shown*/, int* error) {
    if (error) *error = SaveOk;
    StoreFolders::Location where;
    if (!Locate(cart, where)) return Fail(error, SaveInvalidCart);
    const auto lock = LockForReading(folders_, where.folder);
    HDItem stored;
    if (ReadStored(where, stored) != CartRecord::Slot::Cart) return Fail(error, SaveInvalidCart);
    // The reference comes from the location and not from the record. ReadArchiveInfo later joins
    // it with the file type to find the audio in the archive.
    stored.SetHDReference(where.baseName);
    stored.SetAudioFile(FilePath(where, stored.FileType()));
    stored.SetExists(QFileInfo(stored.AudioFile()).isFile());
    stored.SetReadParts(HDItem::PartAll);

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return Fail(error, SaveWriteFailed);
    ZipWriter zip(out);
    bool ok = zip.AddBytes(QStringLiteral("Cart.txt"), stored.Serialise().toUtf8(),
                           DateTimeUtilities::NowDateTime());
    for (const QString& name : CartFiles(where))
        ok = ok && zip.AddFile(name, where.folder + QLatin1Char('/') + name);
    // The file appears under its final name only on commit, so a failed export leaves an earlier
    // archive at that path as it was.
    ok = ok && zip.Finish() && out.commit();
    if (!ok) out.cancelWriting();
    return ok ? true : Fail(error, SaveWriteFailed);
}

namespace {

// One file of a backup, as `cp -a` copies it: its bytes (shared with the original where the
// file system can), its permissions and its last-write time. It is not flushed on its own: the
// whole backup is put on disk in one sync when every file is there.
bool CopyForBackup(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source), to = QFile::encodeName(target);
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    bool ok = ::fstat(in, &info) == 0;
    // O_EXCL makes the copy fail when the target already exists, so a backup does not write over a
    // file it has made before. When fstat failed, nothing is created.
    const int out = ok ? ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777) : -1;
    ok = out >= 0;
    // The size is taken once, and just that many bytes are copied. A source that turns out shorter
    // ends in a read of 0 bytes, which makes the copy fail.
    off_t left = ok ? info.st_size : 0;
    bool ranged = true;
    std::vector<char> buffer;
    while (ok && left > 0) {
        ssize_t n = -1;
        if (ranged) {
            // At most 1 GiB is asked for at a time. With null offsets both files' own positions
            // move on, so the plain copy below can take over at the point where this one stopped.
            n = ::copy_file_range(in, nullptr, out, nullptr, size_t(std::min<off_t>(left, off_t(1) << 30)), 0);
            // These errors mean that this way of copying is not possible here, for instance
            // between two file systems. The rest is then read and written in blocks of 1 MiB.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                ranged = false;
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            n = ::read(in, buffer.data(), std::min<size_t>(buffer.size(), size_t(left)));
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
                if (w <= 0) {
                    n = -1;
                    break;
                }
                done += w;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        left -= n > 0 ? n : 0;
    }
    if (ok) {
        // Set after the last write, which would otherwise move the modification time to the
        // present.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out, times);
    }
    // Closing can report a write error that came late, so its result counts. It stands first in
    // the expression so that the file is closed even when the copy has already failed.
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// Puts everything written to the file system that holds `folder` on disk.
bool SyncFileSystem(const QString& folder) {
    // The folder is opened only for its descriptor, through which syncfs finds the file system to
    // flush.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

// Copies the store's folders into a new folder under "Backups" and gives its path and the number
// of files copied, not counting "Backup.txt". On failure `folder` stays empty, while `files` may
// hold the count reached so far.
bool PlaySysAudio::Backup(int /*flags*/, QString& folder, int& files) {
    folder.clear();
    files = 0;
    if (!open_ || dataFolder_.isEmpty()) return false;
    const QString stamp =
        DateTimeUtilities::NowDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString backups = dataFolder_ + QStringLiteral("/Backups");
    QString base = backups + QLatin1Char('/') + stamp;
    // A second backup within the same second gets "-2" after the stamp, the next one "-3". An
    // unfinished folder left by an earlier run makes its name taken too, so its content is not
    // mixed with the new one.
    for (int n = 2; QFileInfo::exists(base) || QFileInfo::exists(base + QLatin1String(kPartialBackup)); ++n)
        base = backups + QLatin1Char('/') + stamp + QStringLiteral("-%1").arg(n);
    // Made under a name of its own and named as a backup only once whole and on disk: a kill
    // leaves a "<name>.partial" folder that no reader takes for a backup.
    const QString building = base + QLatin1String(kPartialBackup);
    if (!FileSystemUtilities::CreateFolder(building)) return false;
    const auto fail = [&building] {
        QDir(building).removeRecursively();
        return false;
    };

    QStringList manifest;
    QStringList done;
    for (int j = 1; j <= CartReference::Blocks; ++j) {
        const QString source = folders_.Folder(j);
        // Blocks may lie in one folder. It is copied once, under the number of the first block
        // that names it, and has one line in the manifest.
        if (source.isEmpty() || done.contains(source)) continue;
        done.append(source);
        const QString target = building + QStringLiteral("/Block%1").arg(j);
        // Noted before the test for existence: a folder that is configured but not yet made still
        // appears in the manifest, only without a copy.
        manifest.append(QStringLiteral("Block%1=%2").arg(j).arg(source));
        if (!QFileInfo(source).isDir()) continue;
        if (!FileSystemUtilities::CreateFolder(target)) return fail();
        // The lock is held while this one folder is copied and then released, so writers in other
        // folders can go on. Each folder is consistent in itself.
        const auto lock = LockForReading(folders_, source);
        // The store's own lock and journal are left out: hidden files are not carts.
        const QStringList names = QDir(source).entryList(QDir::Files);
        for (const QString& name : names) {
            if (!CopyForBackup(source + QLatin1Char('/') + name, target + QLatin1Char('/') + name))
                return fail();
            ++files;
        }
    }
    manifest.append(QStringLiteral("ExtendedMode=%1").arg(folders_.ExtendedMode() ? 1 : 0));
    // The order matters: the manifest completes the content, the first sync puts it on disk, the
    // rename makes it a backup, and the second sync does the same for the new name. A rename
    // before the first sync could leave a finished name over unfinished files after a power cut.
    if (!TextFile::WriteFileAtomically(building + QStringLiteral("/Backup.txt"),
                                       TextFile::EncodeLines(manifest)) ||
        !SyncFileSystem(building) || !QDir().rename(building, base) || !SyncFileSystem(backups))
        return fail();
    folder = base;
    return true;
}

QString PlaySysAudio::FirstReference() const { return CartReference::Text(1); }

// Counts numbers only and does not look whether the next cart is in use. Empty after the highest
// cart and for text that is no cart number.
QString PlaySysAudio::NextReference(const QString& cart) const {
    const int n = CartReference::Parse(cart);
    return n == 0 || n >= CartReference::MaxCart ? QString() : CartReference::Text(n + 1);
}

// A cart is empty when its slot is free and no file in the folder bears its number. A file left
// without a record thus keeps its number from being given out. The answer is empty when `start` is
// no cart number or no such cart follows.
QString PlaySysAudio::FirstEmptyFrom(const QString& start, int /*flags*/) {
    // A block at a time: its folder listed once and its records read in one piece, so that a
    // search through a full store stays a pass over its list files.
    int n = CartReference::Parse(start);
    while (n != 0 && n <= CartReference::MaxCart) {
        StoreFolders::Location where;
        if (!Locate(CartReference::Text(n), where)) return QString();
        // The first pass may begin in the middle of a block; later passes begin at a block's first
        // cart. Only the records from there to the end of the block are read.
        const int blockEnd = std::min(CartReference::FirstCartOf(where.block) +
                                          CartReference::BlockSize - 1,
                                      CartReference::MaxCart);
        const auto lock = LockForReading(folders_, where.folder);
        QSet<QString> withFiles;
        // The part before the first dot is taken as the number, so "1234.wav" and "1234.old.wav"
        // both mark 1234 as having files.
        for (const QString& name : QDir(where.folder).entryList(QDir::Files))
            withFiles.insert(name.section(QLatin1Char('.'), 0, 0));
        QFile list(where.folder + QLatin1Char('/') + where.listFile);
        QByteArray records;
        if (list.open(QIODevice::ReadOnly) && list.seek(where.recordIndex * CartRecord::Size))
            records = list.read(qint64(blockEnd - n + 1) * CartRecord::Size);
        for (int i = 0; n + i <= blockEnd; ++i) {
            const qsizetype offset = qsizetype(i) * CartRecord::Size;
            HDItem ignored;
            // A slot beyond the records read counts as free, because a list file may be shorter
            // than its block or not there yet. An unreadable record does not count as free.
            const bool free =
                offset + CartRecord::Size > records.size() ||
                CartRecord::Decode(QByteArrayView(records.constData() + offset, CartRecord::Size),
                                   ignored) == CartRecord::Slot::Free;
            const QString cart = CartReference::Text(n + i);
            if (free && !withFiles.contains(cart)) return cart;
        }
        n = blockEnd + 1;
    }
    return QString();
}

bool PlaySysAudio::CopyItem(const QString& source, const QString& target, int /*flags*/,
                            int /*options*/) {
    return Transfer(source, target, false);
}

bool PlaySysAudio::MoveItem(const QString& source, const QString& target, int /*flags*/,
                            int /*options*/) {
    return Transfer(source, target, true);
}

// Works in three steps: read the source under its own lock and stage copies of its files beside
// the target, take the write locks and see that the source still stands, then commit. A move
// within one folder needs no copies, since it renames the files themselves. A cart already at the
// target is replaced, files included.
bool PlaySysAudio::Transfer(const QString& source, const QString& target, bool move) {
    StoreFolders::Location from, to;
    // Source and target must be two carts: a move ends by clearing the source, which would
    // otherwise be the record just written.
    if (!Locate(source, from) || !Locate(target, to) || from.cart == to.cart) return false;
    if (LockedByOther(from) || LockedByOther(to)) return false;
    if (!FileSystemUtilities::CreateFolder(to.folder)) return false;
    const bool sameFolder = from.folder == to.folder;

    // The source's record and files, with copies of its files staged beside the target.
    QByteArray record;
    QStringList sourceFiles;
    QStringList staged;
    const auto dropStaged = [&] {
        for (const QString& name : staged) QFile::remove(to.folder + QLatin1Char('/') + name);
    };
    {
        const auto lock = LockForReading(folders_, from.folder);
        HDItem stored;
        if (ReadStored(from, stored) != CartRecord::Slot::Cart) return false;
        // The record is also read as raw bytes. The target receives them unchanged, and the check
        // under the write locks compares against them.
        if (!CartStoreIO::ReadRecord(from.folder + QLatin1Char('/') + from.listFile,
                                     from.recordIndex, record))
            return false;
        sourceFiles = CartFiles(from);
        if (!(move && sameFolder)) {
            for (const QString& name : sourceFiles) {
                QString copy;
                if (!CartStoreIO::StageCopy(from.folder + QLatin1Char('/') + name, to.folder, copy))
                    return dropStaged(), false;
                staged.append(copy);
            }
        }
    }
    // A move to another folder is one transaction of both folders, under both their locks.
    const bool across = move && !sameFolder;
    std::unique_ptr<FolderLock> sourceLock;
    // The lower block is locked first, the order FinishJournal keeps too, so two moves in opposite
    // directions cannot wait for each other. From block 3 to block 7 the source is locked here;
    // from 7 to 3 the target comes first and the source after it.
    if (across && from.block < to.block) {
        sourceLock = LockForWriting(folders_, from.folder);
        if (!sourceLock) return dropStaged(), false;
    }
    const auto lock = LockForWriting(folders_, to.folder, sourceLock ? from.folder : QString());
    if (!lock) return dropStaged(), false;
    if (across && !sourceLock) {
        sourceLock = LockForWriting(folders_, from.folder, to.folder);
        if (!sourceLock) return dropStaged(), false;
    }
    for (const QString& name : staged)
        if (!QFileInfo(to.folder + QLatin1Char('/') + name).isFile()) return false;
    // The source as read must still stand: another writer may have changed it meanwhile.
    QByteArray now;
    // A copy to another folder is not checked: its record and files were taken together under the
    // source's lock, and it changes nothing there. The other cases either clear the source or
    // depend on the folder being locked now.
    if ((sameFolder || across) &&
        (!CartStoreIO::ReadRecord(from.folder + QLatin1Char('/') + from.listFile,
                                  from.recordIndex, now) ||
         now != record || CartFiles(from) != sourceFiles))
        return dropStaged(), false;

    CartStoreIO::Transaction transaction;
    transaction.listFile = to.listFile;
    transaction.recordIndex = to.recordIndex;
    transaction.record = record;
    // Only the base name changes and the rest of each name is kept: moving 1234 to 1300 turns
    // "1234.wav" into "1300.wav".
    QStringList newNames;
    for (const QString& name : sourceFiles)
        newNames.append(to.baseName + name.mid(from.baseName.size()));
    // The target's own files that nothing replaces go first; renames over the others are safe
    // to carry out again.
    for (const QString& name : CartFiles(to))
        if (!newNames.contains(name))
            transaction.ops.append({CartStoreIO::FileOp::Remove, name, QString()});
    // The lists of source files, staged copies and new names run in step, one entry for each file.
    // Without staged copies the source's own files are renamed, which takes them from the source
    // in the same step.
    for (int i = 0; i < sourceFiles.size(); ++i)
        transaction.ops.append({CartStoreIO::FileOp::Rename,
                                staged.isEmpty() ? sourceFiles[i] : staged[i], newNames[i]});
    // The renames have already moved the files, so only the source's record remains to be cleared,
    // in the same transaction as the target's is written.
    if (move && sameFolder)
        transaction.moreRecords.append(
            {from.listFile, from.recordIndex, QByteArray(CartRecord::Size, '\0')});
    // The target's changes stand in the main lists and the source's in the peer lists. The two
    // block numbers are what FinishJournal needs to find both folders again after an interruption.
    if (across) {
        transaction.block = to.block;
        transaction.peerBlock = from.block;
        for (const QString& name : sourceFiles)
            transaction.peerOps.append({CartStoreIO::FileOp::Remove, name, QString()});
        transaction.peerRecords.append(
            {from.listFile, from.recordIndex, QByteArray(CartRecord::Size, '\0')});
    }
    switch (across ? CartStoreIO::CommitPair(to.folder, from.folder, transaction)
                   : CartStoreIO::Commit(to.folder, transaction)) {
        case CartStoreIO::CommitResult::Done:
            return true;
        case CartStoreIO::CommitResult::NotDone:
            dropStaged();
            return false;
        // The staged copies are kept, as in SaveItem, because a later recovery may still need
        // them.
        case CartStoreIO::CommitResult::Pending:
            return false;
    }
    return false;
}

// Sets `error` to 1 for arguments that are refused, 2 when the audio cannot be converted or
// changed as asked, 3 when the save fails, and 0 otherwise. A negative percentage leaves
// normalisation to the store's settings, and a length of -1 asks for no cut at the end.
bool PlaySysAudio::ImportAudioFile(void* /*owner*/, const QString& target, const QString& file,
                                   int /*flags*/, int normalisePercent, qint16* error,
                                   qint32 startMs, qint32 lengthMs, bool /*silent*/) {
    const auto fail = [error](qint16 code) {
        if (error) *error = code;
        return false;
    };
    if (error) *error = 0;
    // Without a converter the file goes in as it stands, so only as a kind the store keeps;
    // with one, the converter decides what it can read.
    const int fileType = TypeOfExtension(FileSystemUtilities::FileExtension(file));
    if ((fileType == 0 && !converter_) || FileSystemUtilities::FileLength(file) <= 0 ||
        !IsValidReference(target) || !open_ || startMs < 0 || lengthMs < -1)
        return fail(1);
    HDItem item;
    item.SetTitle(FileSystemUtilities::FileTitle(file));
    item.SetFileType(fileType);
    item.SetAudioFile(file);
    // Scratch space that goes with the import, or with the next sweep after a kill.
    const auto scratch = ScratchSpace::NewFolder(QStringLiteral("import"));
    if (converter_) {
        AudioImport request;
        request.source = file;
        request.format = settings_.DefaultFormat(0);
        const QString storeExtension = Extension(request.format.TypeCode());
        // The scratch folder is needed only for the converter's output, so failing to get one
        // matters only on this path.
        if (!scratch || storeExtension.isEmpty()) return fail(2);
        request.target = scratch->filePath(QStringLiteral("import.") + storeExtension);
        const int mode = settings_.NormaliseMode();
        // In a store with mode 2, a percentage of -1 sends mode 2 with 0 percent, which is no
        // normalisation, while 150 sends mode 0 with 100 percent.
        if (normalisePercent < 0) {
            request.normaliseMode = mode;
            request.normalisePercent = mode == 0 || mode == 1 ? settings_.NormalisePercent() : 0;
        } else {
            // An explicit percentage asks for normalisation even where the store does none.
            request.normaliseMode = mode == 1 ? 1 : 0;
            request.normalisePercent = std::min(normalisePercent, 100);
        }
        request.startMs = startMs;
        request.lengthMs = lengthMs;
        AudioImported result;
        // Written as "not greater than 0" so that a duration that is not a number is refused as
        // well.
        if (!converter_(request, result) || !(result.seconds > 0)) return fail(2);
        // The duration is that of the converted file, which differs from the source's when a start
        // or length was given. Length, audio end and extro are all set to it, so the cart runs to
        // the end of its audio.
        const auto seconds = float(result.seconds);
        item.SetFileType(request.format.TypeCode());
        item.SetAudioFormat(result.format);
        item.SetAudioFile(request.target);
        item.SetLength(seconds);
        item.SetAudioLength(1, seconds);
        item.SetAudioEnd(1, seconds);
        item.SetExtro(1, seconds);
    } else if (normalisePercent > 0 || startMs > 0 || lengthMs >= 0) {
        // Nothing here can change audio: copying it unchanged would be a false success.
        return fail(2);
    }
    // The kill date is not among the parts, so a cart already at the target keeps its own.
    // SaveItem's own code is not passed on; the caller sees 3.
    return SaveItem(target, item, HDItem::PartTexts | HDItem::PartAudio, 1) || fail(3);
}

// Copies the cart's audio byte for byte in blocks of 64 KiB, holding the reading lock so that the
// file is not replaced midway. Without an audio file nothing is written and the answer is false.
bool PlaySysAudio::ExportAudioFile(void* /*owner*/, const QString& cart, const QString& file) {
    StoreFolders::Location where;
    if (!Locate(cart, where) || file.isEmpty()) return false;
    const auto lock = LockForReading(folders_, where.folder);
    HDItem stored;
    if (ReadStored(where, stored) != CartRecord::Slot::Cart) return false;
    QFile audio(FilePath(where, stored.FileType()));
    if (!audio.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray buffer;
    while (!(buffer = audio.read(1 << 16)).isEmpty())
        if (out.write(buffer) != buffer.size()) return out.cancelWriting(), false;
    // An empty read means either the end of the file or an error. Without this test a copy cut
    // short by a read error would be committed as complete.
    if (audio.error() != QFileDevice::NoError) return out.cancelWriting(), false;
    return out.commit();
}

// Reads the archive's cart text into `item` and works out which entry should hold the audio:
// reference "1234" with type 4 gives "1234.mp3". A type the store does not keep leaves the entry
// empty but is no failure, so the caller can search by name.
bool PlaySysAudio::ReadArchiveInfo(const QByteArray& cartText, HDItem& item, QString& audioEntry) {
    audioEntry.clear();
    if (!item.Deserialise(QString::fromUtf8(cartText))) return false;
    // The cart's audio is the entry of its number and file type. The number is the archive's
    // word: one that is no plain name refuses the whole archive.
    const QString reference = item.HDReference();
    if (!reference.isEmpty() && !FileSystemUtilities::IsPlainFileName(reference)) return false;
    const QString extension = Extension(item.FileType());
    if (!extension.isEmpty()) audioEntry = reference + QLatin1Char('.') + extension;
    return true;
}

// Saves the archive's cart under `target`; the number inside the archive serves only to find its
// audio. Texts, audio data and kill date all come from the archive, so the import may also replace
// a record that is unreadable.
bool PlaySysAudio::ImportArchive(void* /*owner*/, const QString& target, const QString& file,
                                 int /*normalisePercent*/, bool /*silent*/) {
    // Both entries are read whole into memory, so each read is given a limit: 1 MiB for the text
    // and 1 GiB for the audio.
    constexpr qint64 kMaxInfoBytes = 1024 * 1024;
    constexpr qint64 kMaxAudioBytes = 1024LL * 1024 * 1024;
    ZipReader zip;
    QByteArray info;
    HDItem item;
    QString audioEntry;
    if (!IsValidReference(target) || !zip.Open(file) ||
        !zip.Read(QStringLiteral("Cart.txt"), info, kMaxInfoBytes) ||
        !ReadArchiveInfo(info, item, audioEntry))
        return false;
    const QStringList names = zip.EntryNames();
    const bool named = names.contains(audioEntry);
    if (!named) {
        // An archive made elsewhere may hold the cart's audio as another kind ("1234.flac"):
        // the first entry of the cart's name that the store keeps or the converter reads.
        audioEntry.clear();
        const QString prefix = item.HDReference() + QLatin1Char('.');
        for (const QString& name : names) {
            if (item.HDReference().isEmpty() || !name.startsWith(prefix, Qt::CaseInsensitive) ||
                !FileSystemUtilities::IsPlainFileName(name))
                continue;
            if (converter_ || TypeOfExtension(name.mid(prefix.size())) != 0) {
                audioEntry = name;
                break;
            }
        }
    }
    // With no audio in the archive, the last argument of 0 makes SaveItem write the record alone.
    if (audioEntry.isEmpty()) return SaveItem(target, item, kStoredParts, 0);
    QByteArray audio;
    if (!zip.Read(audioEntry, audio, kMaxAudioBytes)) return false;
    const auto scratch = ScratchSpace::NewFolder(QStringLiteral("import"));
    if (!scratch) return false;
    const QString extension = QFileInfo(audioEntry).suffix().toLower();
    // Only the extension is taken from the archive. The name "archived" differs from the "import"
    // used below, so the converter is not given one file as both source and target.
    const QString audioFile = scratch->filePath(QStringLiteral("archived.") + extension);
    QFile out(audioFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(audio) != audio.size()) return false;
    // Closed before the file is read by its path, so that no bytes are still waiting in the
    // buffer.
    out.close();
    const int fileType = TypeOfExtension(extension);
    // An ogg entry goes in unchanged even when there is a converter, while wma or flac is
    // converted. Without a converter, wma is stored as it is.
    if (converter_ && !PlayedAsItStands(fileType)) {
        // Audio the players cannot read as it stands becomes the store's format, level kept.
        AudioImport request;
        request.source = audioFile;
        request.format = settings_.DefaultFormat(0);
        const QString storeExtension = Extension(request.format.TypeCode());
        if (storeExtension.isEmpty()) return false;
        request.target = scratch->filePath(QStringLiteral("import.") + storeExtension);
        AudioImported result;
        if (!converter_(request, result) || !(result.seconds > 0))
            // An entry only guessed from its name may be no audio: the cart comes without.
            return !named && SaveItem(target, item, kStoredParts, 0);
        item.SetFileType(request.format.TypeCode());
        item.SetAudioFormat(result.format);
        item.SetAudioFile(request.target);
        // The archive's own times win. Only a cart that comes without a length gets its times from
        // the converted file.
        if (!(item.Length() > 0)) {
            const auto seconds = float(result.seconds);
            item.SetLength(seconds);
            item.SetAudioLength(1, seconds);
            item.SetAudioEnd(1, seconds);
            item.SetExtro(1, seconds);
        }
        return SaveItem(target, item, kStoredParts, 1);
    }
    if (fileType == 0) return false;
    // The type follows the entry that was found, since the archive's text may name another kind.
    item.SetFileType(fileType);
    item.SetAudioFile(audioFile);
    return SaveItem(target, item, kStoredParts, 1);
}
