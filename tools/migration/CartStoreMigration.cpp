/*
 * Moves the carts above 10,000 of a playout store between a single shared location and one folder
 * per block of 1,000 carts. Run first lets Recover settle an interrupted run, then checks, locks,
 * backs up and writes a state file, and only then copies. A run that changes the layout copies all
 * carts first, stores the new folder table in Switch, and clears the old copies in Finish; until
 * Switch succeeds, Undo can take everything back. A completion, for a store already in separate
 * folders, moves leftover carts into live places through journaled batches instead. The state file
 * must exist before the first copy and go last, because its presence is what tells the next run to
 * recover.
 */
#include "tools/migration/CartStoreMigration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/playout/BlockLock.h"
#include "platform/playout/CartRecord.h"
#include "platform/playout/CartReference.h"
#include "platform/playout/CartStoreIO.h"
#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"

namespace migration {

namespace {

// A transaction carries one record in its own fields and the others in moreRecords, so a batch of
// this size fills one transaction exactly.
constexpr int kBatchCarts = 1 + CartStoreIO::MaxMoreRecords;
// 1,048,576 bytes. Both the reader and the parser of the state file refuse anything larger.
constexpr qint64 kMaxStateBytes = 1 << 20;
// Going back to a single location, MigrationPlan::Make takes a block 11 folder with this title as
// a separate folder, so block 11 moves as well and the target is the parent folder.
const QString kSeparateBaseName = QStringLiteral("10001-20000");

// "#,###": no digits at all for 0.
QString Thousands(qint64 n) { return n == 0 ? QString() : QLocale(QLocale::English).toString(n); }

QString In(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// The path must equal its own cleaned form, so "/a/../b", "/a//b" and "/a/" are refused, as is an
// empty path. Folders are compared as plain strings throughout, which works only when each has one
// spelling.
bool IsAbsoluteClean(const QString& path) {
    if (path.isEmpty() || path.size() > 4096 || !path.startsWith(QLatin1Char('/')) ||
        QDir::cleanPath(path) != path)
        return false;
    // A control character is refused because the state file keeps one folder per line: a newline
    // in a path would split its entry in two.
    return std::none_of(path.begin(), path.end(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// An all-zero record stands for a number without a cart. An empty array also counts as zero.
bool IsZero(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// The files of every cart in a folder, by cart number: "<cart>.<anything>" belongs to the cart.
// One listing per folder, so a folder of 90,000 carts is read once, not once per cart.
using FolderIndex = QHash<int, QStringList>;
// A folder that does not exist lists no names and so gives an empty index, the same as a folder
// without carts.
FolderIndex IndexFolder(const QString& folder) {
    FolderIndex index;
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : names) {
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        // Covers names without a dot (-1) and names starting with one. The leading zero is refused
        // so that a cart has one spelling: "12.wav" belongs to cart 12, "0012.wav" to none.
        if (dot <= 0 || dot > 6 || name.at(0) == QLatin1Char('0')) continue;
        bool ok = false;
        const int cart = name.left(dot).toInt(&ok);
        // toInt accepts a sign, so without the digit test "+12.wav" would be filed under cart 12.
        if (!ok || cart < 1 || cart > CartReference::MaxCart || !name.at(0).isDigit()) continue;
        index[cart].append(name);
    }
    // The listing is unsorted, but SameFiles compares two name lists position by position, so both
    // sides need the same order.
    for (QStringList& names : index) names.sort();
    return index;
}

// Keeps one listing per folder for the length of an operation. A listing is not read again, so
// code that changes a folder and goes on using its index must update the entry itself, as CopyAll
// does.
class Indexes {
public:
    // The reference holds only until a call for a folder not seen before, since that insertion may
    // move the stored values. Take it again after such a call.
    FolderIndex& Of(const QString& folder) {
        auto it = indexes_.find(folder);
        if (it == indexes_.end()) it = indexes_.insert(folder, IndexFolder(folder));
        return *it;
    }

private:
    QHash<QString, FolderIndex> indexes_;
};

// Compares names and sizes, not contents: equal lengths are the proof of a full copy here. Both
// lists must be sorted, as IndexFolder leaves them.
bool SameFiles(const QString& sourceFolder, const QStringList& source, const QString& targetFolder,
               const QStringList& target) {
    if (source != target) return false;
    for (const QString& name : source)
        if (QFileInfo(In(sourceFolder, name)).size() != QFileInfo(In(targetFolder, name)).size())
            return false;
    return true;
}

// Goes through the list block because blocks can share a list: in the single layout the upper
// blocks keep their records in the list file of block 11.
QString ListPath(const StoreFolders& table, int block) {
    const int listBlock = BlockLock::ListBlockOf(table, block);
    return In(table.ListFolder(listBlock), StoreFolders::ListFileName(listBlock));
}

// Whether the file is a list file the table reads.
bool IsLiveList(const StoreFolders& table, const QString& path) {
    for (int block = 1; block <= CartReference::Blocks; ++block)
        if (!table.Folder(block).isEmpty() && ListPath(table, block) == path) return true;
    return false;
}

// Whether a block of the table keeps its carts in the folder.
bool IsTableFolder(const StoreFolders& table, const QString& folder) {
    // The folder is set per block, so the first cart of each block answers for the whole block.
    for (int block = 1; block <= CartReference::Blocks; ++block) {
        StoreFolders::Location at;
        if (table.Locate(CartReference::FirstCartOf(block), at) && at.folder == folder) return true;
    }
    return false;
}

// The stored settings of the profile, read afresh.
bool StoredTable(const QString& profile, StoreFolders& table) {
    // Uses an object of its own, so the live settings stay as they are and the caller can compare
    // them with what is really stored. On failure `table` is left untouched.
    PlaySysGeneral stored;
    if (!stored.Open(profile, PlaySysGeneral::GroupCartStore)) return false;
    table = stored.StoreFolders();
    return true;
}

// One cart on its way from the old place to the new. `names` are its files in the source folder;
// `ok` turns false at the first failure and takes the cart out of the later steps of its batch.
struct CartCopy {
    int cart = 0;
    StoreFolders::Location source;
    StoreFolders::Location target;
    QByteArray record;
    QStringList names;
    // Runs parallel to `names`: staged[i] is renamed to names[i] by the commit. It is cleared once
    // the transaction has taken charge of the files, because a failure deletes whatever is still
    // listed.
    QStringList staged;
    bool ok = true;
};

// ---- The copies of a run that switches the layout -------------------------------------------
// Until the new table is stored nobody reads a cart through the new layout, and a run killed
// before then is undone. So these copies need no journal: a file is linked to its new name (on
// one file system a link moves no data; elsewhere it is copied), a record written into its
// list file, and everything is put on disk once, before the switch.

QByteArray Path8(const QString& path) { return QFile::encodeName(path); }

int Open(const QString& path, int flags) {
    int fd;
    // The mode matters only when O_CREAT makes the file, and the umask still applies. A call
    // interrupted by a signal is repeated.
    do fd = ::open(Path8(path).constData(), flags | O_CLOEXEC, 0664);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// pwrite may take fewer bytes than asked, so each round moves on by what was written: of 100 bytes
// with 60 taken, the next call writes 40 at offset + 60. A size of 0 succeeds at once.
bool WriteAll(int fd, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as a failure, or the loop could turn for ever without
        // progress.
        if (n <= 0) return false;
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Returns the number of bytes read, which falls short of `size` only at the end of the file, or -1
// on an error. Callers compare the count with what they expect to notice a short file.
qint64 ReadAll(int fd, char* data, qint64 size, qint64 offset) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size_t(size - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Syncing a file covers its contents; a new or linked name belongs to its folder, which has to be
// synced separately. `folder` selects that case and makes the open fail on anything but a folder.
bool SyncPath(const QString& path, bool folder) {
    const int fd = Open(path, folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The list files of one run, each read once: a record of the source layout, or of a slot the
// run has not yet written, without opening the file per cart.
class ListReader {
public:
    // Loads the whole list file on first use and serves later records from memory. The cached
    // bytes do not follow what ListWriter writes, so a slot must be read before the run writes it.
    bool Record(const QString& path, qint64 index, QByteArray& record) {
        auto it = lists_.find(path);
        if (it == lists_.end()) {
            QByteArray bytes;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                bytes = file.readAll();
                // Returns before the insert, so a failed read is not remembered as an empty list.
                if (file.error() != QFileDevice::NoError) return false;
            } else if (file.exists()) {
                // The file is there but cannot be opened. Treating it like a missing one would
                // make its carts look like empty numbers and lose them in the move.
                return false;
            }
            it = lists_.insert(path, bytes);
        }
        // Records have a fixed size: index 3 covers the bytes from 3 * Size up to, but not
        // including, 4 * Size. A slot beyond the end, or cut off by it, reads as an empty record,
        // and so does each slot of a missing list.
        const qint64 at = index * CartRecord::Size;
        record = at + CartRecord::Size <= it->size() ? it->mid(at, CartRecord::Size)
                                                     : QByteArray(CartRecord::Size, '\0');
        return true;
    }

private:
    QHash<QString, QByteArray> lists_;
};

// The list files the run writes, open until they are on disk.
class ListWriter {
public:
    ~ListWriter() {
        // Closing does not report whether the data reached the disk; a caller that needs to know
        // must call Sync first.
        for (const int fd : std::as_const(files_)) ::close(fd);
    }
    // Writes the record and reads it back.
    bool Write(const QString& path, qint64 index, const QByteArray& record) {
        // Each list file is opened once and kept open, so that thousands of records cost one open
        // and one sync per file.
        auto it = files_.find(path);
        if (it == files_.end()) {
            // There is no O_TRUNC: going back to a single location can extend the list file of
            // block 11, whose own records must stay.
            const int fd = Open(path, O_RDWR | O_CREAT);
            if (fd < 0) return false;
            it = files_.insert(path, fd);
        }
        // Writing beyond the end leaves a gap that reads as zeros, so the skipped slots are empty
        // records.
        const qint64 at = index * CartRecord::Size;
        QByteArray back(record.size(), '\0');
        // The comparison shows that the file system took the record as given. It may still be in
        // memory only; Sync puts it on disk.
        return WriteAll(*it, record.constData(), record.size(), at) &&
               ReadAll(*it, back.data(), back.size(), at) == back.size() && back == record;
    }
    bool Sync() {
        bool ok = true;
        // The call stands before "&& ok" so that the remaining files are still synced after one
        // has failed.
        for (const int fd : std::as_const(files_)) ok = ::fdatasync(fd) == 0 && ok;
        return ok;
    }

private:
    QHash<QString, int> files_;
};

// Gives `target` the contents of `source`: a second name for the same file where the file
// system allows it, else a copy. `copied` says which; the copy is not yet on disk.
bool PlaceFile(const QString& source, const QString& target, bool& copied) {
    copied = false;
    const QByteArray from = Path8(source), to = Path8(target);
    // link() does not replace an existing name, so an old one goes first; a missing one is the
    // normal case. It matters for the copy as well: if the target were already a second name of
    // the source, opening it with O_TRUNC would empty the source.
    if (::unlink(to.constData()) != 0 && errno != ENOENT) return false;
    struct stat a, b;
    // Both names must then lead to the same device and inode, which proves that the target has the
    // source's contents without reading them.
    if (::link(from.constData(), to.constData()) == 0)
        return ::stat(from.constData(), &a) == 0 && ::stat(to.constData(), &b) == 0 && a.st_dev == b.st_dev &&
               a.st_ino == b.st_ino;
    // Whatever the reason the link was refused, the file is copied instead.
    copied = true;
    const int in = Open(source, O_RDONLY);
    if (in < 0) return false;
    const int out = Open(target, O_WRONLY | O_CREAT | O_TRUNC);
    // The size of the source is taken before the copy and compared with the result afterwards.
    // Only a regular file is copied, since a pipe or device has no length to check against.
    bool ok = out >= 0 && ::fstat(in, &a) == 0 && S_ISREG(a.st_mode);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    qint64 offset = 0;
    while (ok) {
        // Works in pieces of 65,536 bytes: a file of 150,000 bytes is read as 65,536, 65,536 and
        // 18,928, and the next read returns 0 and ends the loop.
        const qint64 n = ReadAll(in, buffer.data(), buffer.size(), offset);
        if (n < 0) ok = false;
        // At the end of the file `ok` is still true; after a read error it has just become false.
        if (n <= 0) break;
        ok = WriteAll(out, buffer.constData(), n, offset);
        offset += n;
    }
    ok = ok && ::fstat(out, &b) == 0 && b.st_size == a.st_size;
    ::close(in);
    if (out >= 0) ::close(out);
    // A partial copy must not stay under a cart's name, where a later listing would take it for a
    // real file.
    if (!ok) ::unlink(to.constData());
    return ok;
}

}  // namespace

// ---- Plan and state file ------------------------------------------------------------------

namespace {

// A state file is a regular file of a few kilobytes: anything else (a FIFO that would hold
// the tool for ever, a device, a link) is refused unread.
bool ReadStateFile(const QString& path, QByteArray& bytes) {
    // O_NOFOLLOW refuses a link, and O_NONBLOCK lets the open of a FIFO return at once instead of
    // waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The checks use the open descriptor rather than the path, so they apply to the very file that
    // is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStateBytes) {
        ::close(fd);
        return false;
    }
    QFile file;
    // AutoCloseHandle gives the descriptor to the QFile, which closes it from here on; only when
    // this open fails is it closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Asks for one byte more than allowed: if the file grew after the size check, the result is
    // over the limit and Parse refuses it.
    bytes = file.read(kMaxStateBytes + 1);
    return file.error() == QFileDevice::NoError;
}

}  // namespace

// Works out which blocks move and the folder tables before (`from`) and after (`to`). There are
// three cases: single to separate, the completion of a store already separate, and separate to
// single. The plan may be used only when this returns true, because a refused one is partly
// filled.
bool MigrationPlan::Make(MigrationDirection direction, const StoreFolders& live, int highest,
                         MigrationPlan& plan) {
    plan = MigrationPlan();
    plan.direction = direction;
    // The table as given is kept beside the derived ones: it is what the state file stores, and
    // Parse calls this function with it to get the same plan again.
    plan.origin = live;
    plan.highest = highest;
    const QString folder11 = live.Folder(CartReference::FirstUpperBlock);
    // Folder 1 is checked although its carts do not move, because the state file is kept there.
    if (highest <= 10000 || highest > CartReference::MaxCart || !IsAbsoluteClean(folder11) ||
        !IsAbsoluteClean(live.Folder(1)))
        return false;
    plan.from = live;
    plan.to = live;
    if (direction == MigrationDirection::ToSeparateFolders) {
        if (!live.ExtendedMode()) {
            plan.firstBlock = 11;
            plan.to.SetExtendedMode(true);
            // Only blocks that hold carts get a new folder, below the present folder of block 11.
            // Blocks after the last one keep their setting.
            for (int j = 11; j <= plan.LastBlock(); ++j)
                plan.to.SetFolder(j, In(folder11, StoreFolders::SeparateFolderName(j)));
        } else {
            // The live table already is the new layout, so the old one is rebuilt: the blocks from
            // 12 on read from the folder of block 11. Block 11 itself has the same folder in both
            // tables and needs no move.
            plan.completion = true;
            plan.firstBlock = 12;
            plan.from.SetExtendedMode(false);
            for (int j = 12; j <= CartReference::Blocks; ++j) plan.from.SetFolder(j, folder11);
        }
    } else {
        // Without separate folders there is nothing to bring back. Check tells this case apart
        // from incomplete settings when it words its message.
        if (!live.ExtendedMode()) return false;
        QString target = folder11;
        plan.firstBlock = 12;
        // With block 11 in "/carts/10001-20000" the target is "/carts" and block 11 moves too.
        // With block 11 in "/carts/upper" that folder itself is the target, and the move starts at
        // block 12.
        if (FileSystemUtilities::FileTitle(folder11) == kSeparateBaseName) {
            plan.firstBlock = 11;
            target = FileSystemUtilities::ParentFolder(folder11);
        }
        if (!IsAbsoluteClean(target)) return false;
        plan.to.SetExtendedMode(false);
        // Runs to the last possible block, not only to the last one with carts, so that no upper
        // block still names a separate folder afterwards.
        for (int j = plan.firstBlock; j <= CartReference::Blocks; ++j) plan.to.SetFolder(j, target);
    }
    // A store already separate that ends within block 11 has no block to move. That is a valid
    // plan without work, which Check reports as nothing to migrate.
    if (plan.firstBlock > plan.LastBlock() && direction == MigrationDirection::ToSeparateFolders &&
        plan.completion)
        return true;
    // Each block is tried with its first cart, so that missing or unusable folders are found
    // before anything is locked or copied.
    for (int j = plan.firstBlock; j <= plan.LastBlock(); ++j) {
        StoreFolders::Location a, b;
        const int cart = CartReference::FirstCartOf(j);
        if (!plan.from.Locate(cart, a) || !plan.to.Locate(cart, b) || !IsAbsoluteClean(a.folder) ||
            !IsAbsoluteClean(b.folder))
            return false;
    }
    return true;
}

namespace MigrationState {

namespace {
const QByteArray kHeader = QByteArrayLiteral("OrvaneCartMigration 1");
}

// Parse finds the values by line position: header, direction, highest, extended, then one folder
// line per block. A change of order or number of lines must be made in both functions.
QByteArray Format(const MigrationPlan& plan) {
    QByteArray out = kHeader + '\n';
    out += "direction=";
    out += plan.direction == MigrationDirection::ToSeparateFolders ? "separate" : "single";
    out += "\nhighest=" + QByteArray::number(plan.highest);
    out += "\nextended=";
    out += plan.origin.ExtendedMode() ? "1" : "0";
    out += '\n';
    // Blocks without a folder are written too, with nothing after the equals sign, so the number
    // of lines stays fixed.
    for (int j = 1; j <= CartReference::Blocks; ++j)
        out += "folder" + QByteArray::number(j) + '=' + plan.origin.Folder(j).toUtf8() + '\n';
    return out;
}

// Accepts only what Format can have written. The result decides which folders are later written to
// and cleared, so a doubtful file is refused as a whole.
bool Parse(const QByteArray& bytes, MigrationPlan& plan) {
    // Format ends each line with a newline, so a missing last one means that the file was cut
    // short. It is taken off before the split, which would otherwise yield an empty extra line.
    if (bytes.size() > kMaxStateBytes || !bytes.endsWith('\n')) return false;
    const QList<QByteArray> lines = bytes.left(bytes.size() - 1).split('\n');
    if (lines.size() != 4 + CartReference::Blocks || lines[0] != kHeader) return false;
    // Returns the text behind "key=" on the given line, and fails when the line carries another
    // key.
    const auto value = [&](int line, const QByteArray& key, QByteArray& out) {
        if (!lines[line].startsWith(key + '=')) return false;
        out = lines[line].mid(key.size() + 1);
        return true;
    };
    QByteArray text;
    MigrationDirection direction;
    if (!value(1, "direction", text)) return false;
    if (text == "separate")
        direction = MigrationDirection::ToSeparateFolders;
    else if (text == "single")
        direction = MigrationDirection::ToSingleLocation;
    else
        return false;
    if (!value(2, "highest", text) || text.size() > 6) return false;
    bool ok = false;
    const int highest = text.toInt(&ok);
    // The number must read back as the same text, which refuses other spellings such as "+12500"
    // or "012500".
    if (!ok || text != QByteArray::number(highest)) return false;
    StoreFolders origin;
    if (!value(3, "extended", text) || (text != "0" && text != "1")) return false;
    origin.SetExtendedMode(text == "1");
    for (int j = 1; j <= CartReference::Blocks; ++j) {
        if (!value(3 + j, "folder" + QByteArray::number(j), text)) return false;
        const QString folder = QString::fromUtf8(text);
        // Bytes that are not valid UTF-8 do not survive the way to QString and back, so a damaged
        // path is refused instead of naming some other folder.
        if (folder.toUtf8() != text || (!folder.isEmpty() && !IsAbsoluteClean(folder))) return false;
        origin.SetFolder(j, folder);
        // Reads the folder back from the table, so a path that the table does not hold exactly as
        // written is refused.
        if (origin.Folder(j) != folder) return false;
    }
    // `from`, `to` and the kind of run are not stored but derived again, so the range of `highest`
    // and the folder rules are checked here as well.
    return MigrationPlan::Make(direction, origin, highest, plan);
}

}  // namespace MigrationState

// Returns 0 when the file has been renamed and -1 otherwise. Refusals appear as a warning through
// the message service; the overload below lets the caller show them elsewhere.
int RenameFile(const QString& source, const QString& destination) {
    return RenameFile(source, destination,
                      [](const QString& text) { MessageService::Show(text, MessageService::Icon::Warning); });
}

// `refuse` hears only about a missing folder part or an existing destination. When the rename
// itself fails the result is -1 without a message, so the caller has to report it.
int RenameFile(const QString& source, const QString& destination, const std::function<void(const QString&)>& refuse) {
    const QString refused = QStringLiteral("Could not rename '") + source + QStringLiteral("' to '") +
                            destination + QStringLiteral("' as ");
    if (FileSystemUtilities::FolderPart(source).isEmpty() ||
        FileSystemUtilities::FolderPart(destination).isEmpty()) {
        refuse(refused + QStringLiteral("there was no folder path information included."));
        return -1;
    }
    if (FileSystemUtilities::FileExists(destination)) {
        refuse(refused + QStringLiteral("the destination file already exists.."));
        return -1;
    }
    // A rename within one file system, which is what the store's list files need; it never
    // replaces a file that appeared meanwhile.
    return QFile::rename(source, destination) ? 0 : -1;
}

// ---- The run ----------------------------------------------------------------------------------

CartStoreMigration::CartStoreMigration(PlaySysGeneral& live, const QString& profile,
                                       IMigrationHost& host)
    : live_(live), profile_(profile), host_(host) {}

// The blocks that move start at 11 or later, so the folder of block 1 is the same in the old and
// the new table and the path stays valid across the switch. It is empty when block 1 has no
// folder.
QString CartStoreMigration::StateFilePath() const {
    const QString folder = live_.StoreFolders().Folder(1);
    return folder.isEmpty() ? QString() : In(folder, QLatin1String(MigrationState::FileName));
}

MigrationResult CartStoreMigration::MigrateToSeparateFolders() {
    return Run(MigrationDirection::ToSeparateFolders);
}

MigrationResult CartStoreMigration::MigrateToSingleLocation() {
    return Run(MigrationDirection::ToSingleLocation);
}

// Ends a run early: lets the locks go, then logs and shows the reason and returns the result with
// it. It removes no copies, so a caller that has made some must call Undo first, while the locks
// are still held.
MigrationResult CartStoreMigration::Stop(MigrationResult result, const QString& reason, IMigrationHost::Icon icon) {
    ReleaseLocks();
    result.stopReason = reason;
    Log(reason, true);
    host_.ShowMessage(reason, icon);
    return result;
}

QString CartStoreMigration::CancelledText(bool completion, int migrated) {
    if (!completion)
        return QStringLiteral("The migration was cancelled, so the Cartrix has been left as it was and the copies "
                              "made have been removed.");
    // QString::number is used because Thousands returns an empty text for 0, and a cancelled run
    // may have moved no cart.
    return QStringLiteral("The migration was cancelled: ") + QString::number(migrated) +
           QStringLiteral(" carts were migrated and the others are left in the single location.");
}

// Locks the list files of the old layout for the blocks that move, either all or none. Several
// blocks can lead to the same list, so the paths are gathered without repeats first.
bool CartStoreMigration::TakeLocks(const MigrationPlan& plan, QString& reason) {
    QStringList paths;
    for (int j = plan.firstBlock; j <= plan.LastBlock(); ++j) {
        const QString path =
            BlockLock::PathOf(plan.from, BlockLock::ListBlockOf(plan.from, j));
        if (!paths.contains(path)) paths.append(path);
    }
    for (const QString& path : paths) {
        if (BlockLock::Take(path)) {
            // Each path is noted once, so that it is released once.
            if (!locks_.contains(path)) locks_.append(path);
            continue;
        }
        // The messages name the list file that the operator knows, not the lock file beside it.
        const QString list = FileSystemUtilities::PathWithoutExtension(path) + QStringLiteral(".lst");
        reason = BlockLock::HeldByOther(path)
                     ? QStringLiteral("The file '") + list +
                           QStringLiteral("' could not be 'locked' and it's likely that the Cartrix is "
                                          "still in use on another computer so the migration cannot continue.")
                     : QStringLiteral("The file '") + list +
                           QStringLiteral("' could not be 'locked' because its folder cannot be written "
                                          "to so the migration cannot continue.");
        ReleaseLocks();
        return false;
    }
    return true;
}

// The list is emptied, so a second call, for example from Stop after a failed TakeLocks, has
// nothing left to release.
void CartStoreMigration::ReleaseLocks() {
    for (const QString& path : std::as_const(locks_)) BlockLock::Release(path);
    locks_.clear();
}

bool CartStoreMigration::WriteState(const MigrationPlan& plan, const QString& path) {
    // Beside Cartrix.ini, in the folder of block 1, which a store without small carts lacks.
    FileSystemUtilities::CreateFolder(FileSystemUtilities::FolderPart(path));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a kill during the
    // write leaves no half-written state file under this name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = MigrationState::Format(plan);
    return file.write(bytes) == bytes.size() && file.commit();
}

// Decides whether there is anything to do before a lock is taken or a file changed. False ends the
// run; `result` holds a stop reason except when a completion finds nothing left, which is reported
// as plain information.
bool CartStoreMigration::Check(MigrationDirection direction, MigrationPlan& plan,
                               MigrationResult& result) {
    PlaySysAudioPtr store = live_.PlaySysAudio();
    if (!store || !store->IsOpen()) {
        result = Stop(result, QStringLiteral("The Cartrix is not open so the migration cannot continue."));
        return false;
    }
    const int highest = qRound(store->LastReference(0).toDouble());
    if (highest <= 10000) {
        result = Stop(result, QStringLiteral("Your Cartrix only has ") + Thousands(highest) +
                                  QStringLiteral(" carts so there are no carts above 10,000 to move"));
        return false;
    }
    if (!MigrationPlan::Make(direction, live_.StoreFolders(), highest, plan)) {
        result = Stop(result,
                      direction == MigrationDirection::ToSingleLocation && !live_.StoreFolders().ExtendedMode()
                          ? QStringLiteral("The Cartrix already keeps its carts above 10,000 in a single "
                                           "location so there is nothing to migrate.")
                          : QStringLiteral("The Cartrix folder settings are not complete so the migration "
                                           "cannot continue."));
        return false;
    }
    // A store already in separate folders is searched for leftovers first, so that a repeated run
    // does not make a whole backup for nothing.
    if (plan.completion && !LeftInSingleLocation(plan)) {
        const QString text = QStringLiteral("The Cartrix already keeps its carts above 10,000 in separate folders "
                                            "and no carts above 11,000 are left in the single location, so there "
                                            "is nothing to migrate.");
        Log(text, true);
        host_.ShowMessage(text, IMigrationHost::Icon::Information);
        return false;
    }
    // A store already in separate folders may have grown since: its old list holds fewer carts.
    if (direction == MigrationDirection::ToSeparateFolders && !plan.completion && store->Settings() &&
        store->Settings()->UsesListFiles()) {
        const QString list = In(plan.from.Folder(11), StoreFolders::ListFileName(11));
        if (!QFileInfo(list).isFile()) {
            result = Stop(result, QStringLiteral("The file '") + list +
                                      QStringLiteral("' could not be found so the migration cannot continue."));
            return false;
        }
        // The list starts with cart 10,001, so a store up to cart 12,500 needs 2,500 records. The
        // division is done in double, so a last record cut in half does not count as a full one.
        if (double(QFileInfo(list).size()) / CartRecord::Size < double(highest - 10000)) {
            result = Stop(result, QStringLiteral("The file '") + list +
                                      QStringLiteral("' is not large enough to contain the information for all "
                                                     "of the Carts when they were in a Single Location so the "
                                                     "migration cannot continue."));
            return false;
        }
    }
    return true;
}

// `complete` selects the whole backups, otherwise the ones cut short. A folder that has its
// "Backup.txt" but still the partial ending is in neither group, so neither clean-up touches it.
QList<QFileInfo> CartStoreMigration::Backups(const QString& folder, bool complete) {
    // Only the store's own backups, never what a link leads to: a whole one holds its
    // "Backup.txt"; one a kill cut short is "<stamp>.partial", or, made by an older version,
    // a folder named by its stamp alone that never got its "Backup.txt".
    static const QRegularExpression stamp(QStringLiteral("^\\d{8}-\\d{6}(-\\d+)?$"));
    const QString partial = QLatin1String(PlaySysAudio::kPartialBackup);
    QList<QFileInfo> found;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        const bool whole = QFileInfo::exists(In(info.absoluteFilePath(), QStringLiteral("Backup.txt")));
        const QString name = info.fileName();
        // The partial ending is taken off before the rest is matched, so "12345678-123456-2" with
        // or without it is recognised, while a folder with a name of another kind is left alone.
        const bool cut = !whole && (stamp.match(name).hasMatch() ||
                                    (name.endsWith(partial) && stamp.match(name.chopped(partial.size())).hasMatch()));
        if (complete ? whole && !name.endsWith(partial) : cut) found.append(info);
    }
    return found;
}

// A folder that cannot be removed is only logged; the migration goes on.
void CartStoreMigration::RemoveCutBackups(const QString& folder) {
    // Of no use to anyone, and each may be as large as the store. The block locks this run
    // holds keep any other migration of the store, and so its backup, from running now.
    for (const QFileInfo& info : Backups(folder, false)) {
        const QString path = info.absoluteFilePath();
        Log(QStringLiteral("Removing the unfinished backup '") + path + QStringLiteral("'"), false);
        Log(QDir(path).removeRecursively() ? QStringLiteral("OK") : QStringLiteral("Failed!"), true);
    }
}

void CartStoreMigration::RemoveOldBackups(const QString& newest) {
    // Each backup is a whole store: only the last few runs' are kept.
    const QString kept = QFileInfo(newest).canonicalFilePath();
    QList<QFileInfo> backups;
    for (const QFileInfo& info : Backups(FileSystemUtilities::FolderPart(newest), true))
        if (info.canonicalFilePath() != kept) backups.append(info);
    // Newest first by time of change; backups with equal times keep their order by name.
    std::stable_sort(backups.begin(), backups.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    // The backup just made takes one of the kept places and is not in this list. With KeptBackups
    // at 3 and five earlier ones, indexes 0 and 1 stay and 2 to 4 go.
    for (qsizetype i = KeptBackups - 1; i < backups.size(); ++i) {
        const QString path = backups[i].absoluteFilePath();
        Log(QStringLiteral("Removing the earlier backup '") + path + QStringLiteral("'"), false);
        Log(QDir(path).removeRecursively() ? QStringLiteral("OK") : QStringLiteral("Failed!"), true);
    }
}

// Stops at the first leftover it finds. A place that cannot be worked out or a record that cannot
// be read also gives true, so the run is not skipped on a guess.
bool CartStoreMigration::LeftInSingleLocation(const MigrationPlan& plan) const {
    Indexes indexes;
    ListReader lists;
    for (int n = plan.FirstCart(); n <= plan.highest; ++n) {
        StoreFolders::Location source, target;
        QByteArray record;
        // What cannot be read is left for the run to report.
        if (!plan.from.Locate(n, source) || !plan.to.Locate(n, target)) return true;
        if (source.folder == target.folder && source.listFile == target.listFile &&
            source.recordIndex == target.recordIndex)
            continue;
        // Within one folder a cart's files are already where it is read.
        if (!lists.Record(In(source.folder, source.listFile), source.recordIndex, record) || !IsZero(record) ||
            (source.folder != target.folder && indexes.Of(source.folder).contains(n)))
            return true;
    }
    return false;
}

// The order of the steps is what makes a kill recoverable: the state file comes before the first
// change, the copies before the switch, and the old files go only after it.
MigrationResult CartStoreMigration::Run(MigrationDirection direction) {
    MigrationResult result;
    const bool toSeparate = direction == MigrationDirection::ToSeparateFolders;
    host_.SetCurrentTaskCaption(toSeparate ? QStringLiteral("Migrating Cartrix...")
                                           : QStringLiteral("Migrating Cartrix back to Single Location..."));
    host_.SetProgress(0);

    bool done = false;
    // False means that Recover has stopped the run and filled in `result`. `done` means that it
    // finished an earlier run in this same direction, so nothing is left to do. Otherwise a new
    // run starts from the settings it has reloaded.
    if (!Recover(direction, result, done)) return result;
    if (done) return result;

    MigrationPlan plan;
    if (!Check(direction, plan, result)) return result;
    QString reason;
    if (!TakeLocks(plan, reason)) return Stop(result, reason);

    // The earlier backups go only once this run has gone to its end: a run that stops or is
    // cancelled leaves the operator every copy there was.
    QString backup;
    // The backup is made under the locks and before any change, so it shows the store as it was at
    // the start.
    if (backUp_) {
        host_.SetCurrentTaskCaption(QStringLiteral("Backing Up Cartrix..."));
        int files = 0;
        if (!live_.PlaySysAudio()->Backup(-1, backup, files))
            return Stop(result,
                        QStringLiteral("The Cartrix could not be backed up so the migration cannot continue."));
        Log(QStringLiteral("Backed up ") + QString::number(files) + QStringLiteral(" files to '") + backup +
                QStringLiteral("'"),
            true);
        RemoveCutBackups(FileSystemUtilities::FolderPart(backup));
    }

    // Up to here the store itself is unchanged, so a cancelled run has nothing to undo.
    if (host_.CancelRequested()) {
        result.cancelled = true;
        return Stop(result, CancelledText(false), IMigrationHost::Icon::Information);
    }

    const QString statePath = StateFilePath();
    // From this point on a killed run leaves its plan behind, and the next run can finish it or
    // take it back.
    if (statePath.isEmpty() || !WriteState(plan, statePath))
        return Stop(result, QStringLiteral("The file '") + statePath +
                                QStringLiteral("' could not be written so the migration cannot continue."));

    host_.SetCurrentTaskCaption(QStringLiteral("Opening Single Location version..."));
    // A list file of the new layout that the old one does not read and that is there already
    // is no part of the store; it goes aside so that no record in it can reappear as a cart.
    if (!plan.completion) {
        QStringList seen;
        for (int j = plan.firstBlock; j <= plan.LastBlock(); ++j) {
            const QString list = ListPath(plan.to, j);
            // A list that the old layout still reads is live and must stay: on the way back to a
            // single location this can be the list of block 11, which is then extended in place.
            // Blocks that share a list are handled once.
            if (seen.contains(list) || IsLiveList(plan.from, list) || !QFileInfo::exists(list)) continue;
            seen.append(list);
            const QString old = FileSystemUtilities::PathWithoutExtension(list) + QStringLiteral(".old");
            // QFile::rename does not replace an existing file, so the one from an earlier run has
            // to go first.
            QFile::remove(old);
            Log(QStringLiteral("Renaming '") + list + QStringLiteral("' to '") + old + QStringLiteral("'"), false);
            const bool renamed = QFile::rename(list, old);
            Log(renamed ? QStringLiteral("OK") : QStringLiteral("Failed!"), true);
            if (!renamed) {
                // No cart has been copied yet, so there is nothing for a later run to recover.
                QFile::remove(statePath);
                return Stop(result, QStringLiteral("The file '") + list +
                                        QStringLiteral("' could not be set aside so the migration cannot "
                                                       "continue."));
            }
        }
    }

    const bool copied = CopyAll(plan, result);
    // Asked before `copied`, because a cancelled CopyAll also returns false and would otherwise be
    // reported as failed carts.
    if (result.cancelled) {
        // As after a kill: copies undone; in a completion the carts moved so far are in place.
        if (plan.completion) {
            Finish(plan);
        } else {
            // The state file goes after the undo, so a kill in the middle leaves it in place and
            // the next run undoes the rest.
            Undo(plan);
            QFile::remove(statePath);
            result.migrated = 0;
        }
        return Stop(result, CancelledText(plan.completion, result.migrated), IMigrationHost::Icon::Information);
    }
    if (!copied) {
        // In a completion the carts that did move are live in their new places, so removing them
        // would take carts out of the store.
        if (!plan.completion) Undo(plan);
        QFile::remove(statePath);
        return Stop(result,
                    Thousands(result.failed) + QStringLiteral(" carts could not be migrated, so the Cartrix has "
                                                              "been left as it was") +
                        (plan.completion ? QStringLiteral(" for them.")
                                         : QStringLiteral(" and the copies made have been removed.")) +
                        QStringLiteral(" The Migration Log names the carts."));
    }
    // The turning point of the run: before it the old table is in force and the copies can go,
    // after it the new places are the store and Undo must not be called.
    if (!Switch(plan, reason)) {
        Undo(plan);
        QFile::remove(statePath);
        result.migrated = 0;
        return Stop(result, reason);
    }
    // A completion changes no settings, so it does not count as a switch.
    result.switched = !plan.completion;
    Finish(plan);
    ReleaseLocks();
    // After the locks: removing a whole store's backup takes a while, and a kill meanwhile must
    // not leave the store locked.
    if (!backup.isEmpty()) RemoveOldBackups(backup);
    host_.SetProgress(100);

    QString text;
    if (toSeparate)
        text = result.migrated > 0 ? Thousands(result.migrated) +
                                         QStringLiteral(" carts have been Migrated to the separate folder configuration.")
                                   : QStringLiteral("No Carts have been Migrated to the separate folder configuration.");
    else
        text = result.migrated > 0 ? Thousands(result.migrated) +
                                         QStringLiteral(" carts have been Migrated back into the single folder location")
                                   : QStringLiteral("No Carts have been Migrated back into the single folder location");
    // Only a completion can leave carts behind this way, since only there the new places already
    // hold live carts.
    if (result.kept > 0) {
        text += QStringLiteral("\n\n") + Thousands(result.kept) +
                QStringLiteral(" carts were left in the old location because a cart of the same number is "
                               "already in its new place. The Migration Log names them.");
        Log(text, true);
        host_.ShowMessage(text, IMigrationHost::Icon::Warning);
    } else {
        Log(text, true);
        host_.ShowMessage(text, IMigrationHost::Icon::Information);
    }
    return result;
}

// Returns true when the run may go on: no state file, or the earlier migration finished or undone.
// It returns false after a stop. The stored settings, not the ones in memory, decide in which
// direction an interrupted switch is resolved.
bool CartStoreMigration::Recover(MigrationDirection direction, MigrationResult& result, bool& done) {
    done = false;
    const QString statePath = StateFilePath();
    if (statePath.isEmpty() || !QFileInfo::exists(statePath)) return true;
    MigrationPlan plan;
    QByteArray bytes;
    if (!ReadStateFile(statePath, bytes) || !MigrationState::Parse(bytes, plan)) {
        result = Stop(result, QStringLiteral("The file '") + statePath +
                                  QStringLiteral("' of an earlier migration cannot be read, so the migration "
                                                 "cannot continue. It is left as it is."));
        return false;
    }
    StoreFolders stored;
    if (!StoredTable(profile_, stored)) {
        result = Stop(result, QStringLiteral("The Cartrix settings cannot be read so the migration cannot continue."));
        return false;
    }
    // The file names folders: nothing is made or locked in them unless the settings name them
    // too, as one side of that migration.
    if (plan.completion ? stored != plan.to : (stored != plan.to && stored != plan.from)) {
        result = Stop(result, QStringLiteral("The Cartrix settings have been changed since an earlier migration "
                                             "stopped, so the migration cannot continue. The file '") +
                                  statePath + QStringLiteral("' describes that migration."));
        return false;
    }
    QString reason;
    if (!TakeLocks(plan, reason)) {
        result = Stop(result, reason);
        return false;
    }
    result.recovered = true;
    Log(QStringLiteral("Found an earlier migration that did not finish"), true);
    bool completed = false;
    if (plan.completion) {
        // Its new places are live already: finishing it is running it again.
        MigrationResult again;
        // Carts moved before the interruption are found equal at both places and are counted
        // without being copied again.
        const bool copied = CopyAll(plan, again);
        if (again.cancelled) {
            // The state file stays: the next run goes on from here.
            result.cancelled = true;
            result = Stop(result, CancelledText(true, again.migrated), IMigrationHost::Icon::Information);
            return false;
        }
        if (!copied) {
            result.failed = again.failed;
            result = Stop(result, Thousands(again.failed) +
                                      QStringLiteral(" carts of an earlier migration could not be migrated. The "
                                                     "Migration Log names the carts."));
            QFile::remove(statePath);
            return false;
        }
        result.migrated = again.migrated;
        result.kept = again.kept;
        Finish(plan);
        completed = true;
    } else if (stored == plan.to) {
        Log(QStringLiteral("Completing it: the settings already name the new folders"), true);
        // The kill came after the new table was stored. The table is taken over and saved again,
        // and then only the clean-up of Finish is left, which skips whatever is already gone.
        live_.StoreFolders() = stored;
        // The marker may be the one thing the earlier run did not write.
        live_.SaveSettings(profile_, PlaySysGeneral::GroupCartStore);
        live_.LoadSettings(PlaySysGeneral::GroupCartStore);
        Finish(plan);
        result.switched = true;
        completed = true;
    } else if (stored == plan.from) {
        Log(QStringLiteral("Undoing it: the settings still name the old folders"), true);
        // The old table is still stored, so no reader has used the copies and the old carts are
        // complete.
        Undo(plan);
        QFile::remove(statePath);
    } else {
        result = Stop(result, QStringLiteral("The Cartrix settings have been changed since an earlier migration "
                                             "stopped, so the migration cannot continue. The file '") +
                                  statePath + QStringLiteral("' describes that migration."));
        return false;
    }
    // Run takes locks for its own plan, which may cover other list files than these.
    ReleaseLocks();
    if (live_.Open(profile_, PlaySysGeneral::GroupCartStore))
        live_.LoadSettings(PlaySysGeneral::GroupCartStore);
    // If the operator asked for the opposite direction, or the earlier run was undone, `done`
    // stays false and Run goes on with the migration asked for.
    if (completed && plan.direction == direction) {
        done = true;
        const QString text = QStringLiteral("An earlier migration that did not finish has now been completed.");
        Log(text, true);
        host_.ShowMessage(text, IMigrationHost::Icon::Information);
    }
    return true;
}

// Takes the carts in order of number along one of two ways: `place` writes straight to folders
// that nobody reads yet, while `flush` commits batches through the journal for a completion.
// Returns false when a cart failed or the run was cancelled; the caller then decides whether to
// undo.
bool CartStoreMigration::CopyAll(const MigrationPlan& plan, MigrationResult& result) {
    Indexes indexes;
    QSet<QString> created;
    ListReader lists;
    ListWriter writer;
    // Only real copies need a sync of their own; a linked file shares the data of its source.
    QStringList copiedFiles;
    QSet<QString> written;
    std::unique_ptr<CartStoreIO::FolderLock> targetLock;
    QString lockedFolder;
    PlaySysAudioPtr store = live_.PlaySysAudio();
    const QString first = QStringLiteral("10001");
    const QString highest = QString::number(plan.highest);

    // Counts and logs a cart that did not move and deletes its staged files. With `ok` false the
    // rest of the batch work passes it over, so it is counted once.
    const auto fail = [&](CartCopy& c) {
        c.ok = false;
        ++result.failed;
        if (!c.names.isEmpty() && c.source.folder != c.target.folder) {
            Log(QStringLiteral("Moving '") + In(c.source.folder, c.source.baseName) + QStringLiteral(".*' to '") +
                    c.target.folder + QStringLiteral("'"),
                false);
            Log(QStringLiteral("Failed!"), true);
        } else {
            Log(QStringLiteral("Saving Cart Information for Cart ") + Thousands(c.cart) + QStringLiteral(" Failed!"),
                true);
        }
        for (const QString& name : std::as_const(c.staged)) QFile::remove(In(c.target.folder, name));
        c.staged.clear();
    };

    // A cart in its new place and checked.
    const auto done = [&](const CartCopy& c) {
        if (!c.names.isEmpty() && c.source.folder != c.target.folder) {
            Log(QStringLiteral("Moving '") + In(c.source.folder, c.source.baseName) + QStringLiteral(".*' to '") +
                    c.target.folder + QStringLiteral("'"),
                false);
            Log(QStringLiteral("OK"), true);
        }
        // A number counts once, for its record or, without one, for its files. An empty number,
        // moved only to clear what its new place held, does not count.
        if (!IsZero(c.record)) {
            Log(QStringLiteral("Saving Cart Information for Cart ") + Thousands(c.cart), true);
            ++result.migrated;
        } else if (!c.names.isEmpty()) {
            ++result.migrated;
        }
    };

    // Commits the gathered carts, which must share one target folder. The files are staged before
    // the folder lock is taken, so the lock is held only for the commit and not for the copying.
    const auto flush = [&](QList<CartCopy>& batch) {
        if (batch.isEmpty()) return;
        const QString target = batch.front().target.folder;
        for (CartCopy& c : batch) {
            // Within one folder the files are already where the new layout looks for them, and
            // only the record moves.
            if (c.source.folder == target) continue;
            host_.SetCurrentTaskCaption(QStringLiteral("Migrating Files for Cart ") + Thousands(c.cart));
            for (const QString& name : std::as_const(c.names)) {
                QString staged;
                if (!CartStoreIO::StageCopy(In(c.source.folder, name), target, staged)) {
                    fail(c);
                    break;
                }
                c.staged.append(staged);
            }
        }
        CartStoreIO::Transaction transaction;
        FolderIndex& targetIndex = indexes.Of(target);
        bool any = false;
        for (const CartCopy& c : std::as_const(batch)) {
            if (!c.ok) continue;
            if (!any) {
                // The first cart still in order fills the transaction's own record fields; the
                // others go into moreRecords.
                transaction.listFile = c.target.listFile;
                transaction.recordIndex = c.target.recordIndex;
                transaction.record = c.record;
            } else {
                transaction.moreRecords.append({c.target.listFile, c.target.recordIndex, c.record});
            }
            any = true;
            if (c.source.folder == target) continue;
            // Files listed under this number in the target but not in the source would be read as
            // part of the cart, so they go in the same transaction.
            for (const QString& name : targetIndex.value(c.cart))
                if (!c.names.contains(name))
                    transaction.ops.append({CartStoreIO::FileOp::Remove, name, QString()});
            for (int i = 0; i < c.names.size(); ++i)
                transaction.ops.append({CartStoreIO::FileOp::Rename, c.staged[i], c.names[i]});
        }
        if (!any) {
            batch.clear();
            return;
        }
        // Stays NotDone when the lock is not obtained or an older journal cannot be worked off, so
        // the whole batch is then reported as failed.
        CartStoreIO::CommitResult committed = CartStoreIO::CommitResult::NotDone;
        {
            CartStoreIO::FolderLock lock(target, true);
            if (lock.Held() && (!CartStoreIO::JournalPending(target) || CartStoreIO::Recover(target)))
                committed = CartStoreIO::Commit(target, transaction);
        }
        for (CartCopy& c : batch) {
            if (!c.ok) continue;
            if (committed == CartStoreIO::CommitResult::NotDone) {
                fail(c);
                continue;
            }
            if (committed == CartStoreIO::CommitResult::Pending) {
                // The journal finishes it on the next lock; the undo removes what it leaves.
                c.staged.clear();
                fail(c);
                continue;
            }
            // The staged names no longer exist after the commit, so a failure in the check below
            // must not try to delete them.
            c.staged.clear();
            // The cached listing is brought in line with the commit, since it is not read from
            // disk again.
            targetIndex[c.cart] = c.names;
            if (c.names.isEmpty()) targetIndex.remove(c.cart);
            // Read back: the record as copied, every file at its full length.
            QByteArray back;
            if (!CartStoreIO::ReadRecord(In(target, c.target.listFile), c.target.recordIndex, back) ||
                back != c.record ||
                (c.source.folder != target && !SameFiles(c.source.folder, c.names, target, c.names))) {
                fail(c);
                continue;
            }
            done(c);
        }
        batch.clear();
    };

    // A run that switches: each cart straight to its new place (see above).
    const auto place = [&](CartCopy& c) {
        const QString target = c.target.folder;
        // The folder lock is kept from cart to cart while the target stays the same. Numbers run
        // upwards block by block, so it changes seldom.
        if (lockedFolder != target) {
            targetLock = std::make_unique<CartStoreIO::FolderLock>(target, true);
            lockedFolder = target;
            if (!targetLock->Held() || (CartStoreIO::JournalPending(target) && !CartStoreIO::Recover(target))) {
                // Both are reset so that the next cart tries for the lock again instead of taking
                // this folder as locked.
                targetLock.reset();
                lockedFolder.clear();
                fail(c);
                return;
            }
        }
        FolderIndex& targetIndex = indexes.Of(target);
        if (c.source.folder != target) {
            host_.SetCurrentTaskCaption(QStringLiteral("Migrating Files for Cart ") + Thousands(c.cart));
            // A leftover that cannot be removed fails the cart only if it is still there
            // afterwards.
            for (const QString& name : targetIndex.value(c.cart))
                if (!c.names.contains(name) && !QFile::remove(In(target, name)) && QFileInfo::exists(In(target, name)))
                    return fail(c);
            targetIndex.remove(c.cart);
            for (const QString& name : std::as_const(c.names)) {
                bool copied = false;
                // Entered before the file is placed, so the cached listing also covers a file
                // whose placing fails halfway.
                targetIndex[c.cart].append(name);
                if (!PlaceFile(In(c.source.folder, name), In(target, name), copied)) return fail(c);
                if (copied) copiedFiles.append(In(target, name));
            }
        }
        // The record comes after the files, so a cart whose files failed gets no record in the new
        // list.
        if (!writer.Write(In(target, c.target.listFile), c.target.recordIndex, c.record)) return fail(c);
        written.insert(target);
        done(c);
    };
    const auto readRecord = [&](const StoreFolders::Location& at, QByteArray& record) {
        // The places of a completion are live: read as the store stands now.
        return plan.completion ? CartStoreIO::ReadRecord(In(at.folder, at.listFile), at.recordIndex, record)
                               : lists.Record(In(at.folder, at.listFile), at.recordIndex, record);
    };

    for (int j = plan.firstBlock; j <= plan.LastBlock(); ++j) {
        const int firstCart = CartReference::FirstCartOf(j);
        // With `highest` at 12,500, block 13 runs from 12,001 to 12,500, although the caption
        // names its full range up to 13,000.
        const int lastCart = std::min(j * CartReference::BlockSize, plan.highest);
        host_.SetCurrentTaskCaption(QStringLiteral("Migrating Carts ") + Thousands(firstCart) +
                                    QStringLiteral(" To ") + Thousands(j * CartReference::BlockSize));
        QList<CartCopy> batch;
        for (int n = firstCart; n <= lastCart; ++n) {
            // Events, progress and the cancel request are looked at on every tenth number, which
            // keeps the host responsive without a call for each cart.
            if (n % 10 == 0) {
                host_.ProcessEvents();
                host_.SetProgress(qRound(store->RangePercent(QString::number(n), first, highest)));
                if (host_.CancelRequested()) {
                    // The carts in flight finish; none starts after them.
                    result.cancelled = true;
                    // Leaves only the inner loop: the flush after it still commits the carts
                    // already gathered.
                    break;
                }
            }
            CartCopy c;
            c.cart = n;
            if (!plan.from.Locate(n, c.source) || !plan.to.Locate(n, c.target)) {
                fail(c);
                continue;
            }
            if (c.source.folder == c.target.folder && c.source.listFile == c.target.listFile &&
                c.source.recordIndex == c.target.recordIndex)
                continue;
            // Each target folder is made or confirmed once, and the set also tells the final sync
            // which parent folders to put on disk.
            if (!created.contains(c.target.folder)) {
                if (!FileSystemUtilities::CreateFolder(c.target.folder) || !QFileInfo(c.target.folder).isDir()) {
                    fail(c);
                    continue;
                }
                created.insert(c.target.folder);
            }
            c.names = indexes.Of(c.source.folder).value(n);
            if (!readRecord(c.source, c.record)) {
                fail(c);
                continue;
            }
            // With one folder for both places the files say nothing about which place is filled,
            // so only the records decide whether source and target are empty.
            const bool sameFolder = c.source.folder == c.target.folder;
            const bool sourceEmpty = IsZero(c.record) && (c.names.isEmpty() || sameFolder);
            QByteArray targetRecord;
            if (!readRecord(c.target, targetRecord)) {
                // A number that holds nothing has nothing to lose.
                if (!sourceEmpty) fail(c);
                continue;
            }
            const QStringList targetNames = indexes.Of(c.target.folder).value(n);
            const bool targetEmpty = IsZero(targetRecord) && (targetNames.isEmpty() || sameFolder);
            // The new places are live here: an empty old number must not overwrite a cart recorded
            // since.
            if (plan.completion && sourceEmpty) continue;
            if (c.record == targetRecord &&
                (sameFolder || SameFiles(c.source.folder, c.names, c.target.folder, targetNames))) {
                // Already in place, for instance from a run that was interrupted. It counts as
                // migrated if the number holds anything, so the total covers the earlier part as
                // well.
                if (!sourceEmpty) ++result.migrated;
                continue;
            }
            // Two different carts under one number: the live one wins, and the old one stays where
            // it is for the operator.
            if (plan.completion && !targetEmpty) {
                ++result.kept;
                Log(QStringLiteral("Cart ") + Thousands(n) + QStringLiteral(" is already in '") + c.target.folder +
                        QStringLiteral("': '") + In(c.source.folder, c.source.baseName) +
                        QStringLiteral(".*' is left where it is"),
                    true);
                continue;
            }
            if (!plan.completion) {
                place(c);
                continue;
            }
            // A transaction covers a single folder and a limited number of records, so a full
            // batch or a change of folder commits what has been gathered.
            if (!batch.isEmpty() &&
                (batch.size() == kBatchCarts || batch.front().target.folder != c.target.folder))
                flush(batch);
            batch.append(c);
        }
        flush(batch);
        if (result.cancelled) break;
    }
    targetLock.reset();
    if (result.cancelled) return false;
    // The batches of a completion were committed through the journal, and a switching run with
    // failures will be undone, so neither needs the sync below.
    if (plan.completion || result.failed > 0) return result.failed == 0;
    // Everything on disk before the switch names it: the records, the copies, the new names.
    bool onDisk = writer.Sync();
    // SyncPath stands first in the expression so that each path is still synced after an earlier
    // one has failed.
    for (const QString& path : std::as_const(copiedFiles)) onDisk = SyncPath(path, false) && onDisk;
    for (const QString& folder : std::as_const(written)) onDisk = SyncPath(folder, true) && onDisk;
    // The name of a new folder is kept in its parent, which therefore has to be on disk too.
    for (const QString& folder : std::as_const(created))
        onDisk = SyncPath(FileSystemUtilities::ParentFolder(folder), true) && onDisk;
    if (!onDisk) {
        Log(QStringLiteral("The copies could not be written to disk"), true);
        // A failed sync cannot be traced to single carts, so all of them count as failed: 2,500
        // migrated become 2,500 failed and 0 migrated. At least 1 is added, so the result is false
        // even when nothing was counted.
        result.failed += std::max(result.migrated, 1);
        result.migrated = 0;
    }
    return result.failed == 0;
}

// Deletes the moved numbers from the target folders, so it may be called only while the stored
// settings still name plan.from, and not for a completion, whose target folders are live.
void CartStoreMigration::Undo(const MigrationPlan& plan) {
    Log(QStringLiteral("Removing the copies made by the migration"), true);
    QStringList folders;
    for (int n = plan.FirstCart(); n <= plan.highest; ++n) {
        StoreFolders::Location source, target;
        if (plan.from.Locate(n, source) && plan.to.Locate(n, target) && source.folder != target.folder &&
            !folders.contains(target.folder))
            folders.append(target.folder);
    }
    // A copy whose journal a kill left behind is finished first, as any reader would finish it,
    // so that it cannot come back after its files are gone.
    for (const QString& folder : std::as_const(folders)) {
        CartStoreIO::FolderLock lock(folder, true);
        if (lock.Held() && CartStoreIO::JournalPending(folder)) CartStoreIO::Recover(folder);
    }
    // Listed only now, so that files put in place by finishing a journal above are found and
    // removed as well.
    Indexes indexes;
    for (int n = plan.FirstCart(); n <= plan.highest; ++n) {
        StoreFolders::Location source, target;
        if (!plan.from.Locate(n, source) || !plan.to.Locate(n, target) || source.folder == target.folder)
            continue;
        // Numbers whose folder does not change were skipped above: their files there are the only
        // ones and belong to the store.
        for (const QString& name : indexes.Of(target.folder).value(n)) QFile::remove(In(target.folder, name));
    }
    for (int j = plan.firstBlock; j <= plan.LastBlock(); ++j) {
        const QString list = ListPath(plan.to, j);
        if (!IsLiveList(plan.from, list)) {
            // Nothing in the old layout reads this list, so it held only copies and goes as a
            // whole.
            QFile::remove(list);
        } else if (BlockLock::ListBlockOf(plan.to, j) == CartReference::FirstUpperBlock &&
                   !plan.to.ExtendedMode()) {
            // Block 11's own list file, which the copies made longer: its first 1,000 records
            // are the block's carts, the rest were copies.
            const QString folder = FileSystemUtilities::FolderPart(list);
            CartStoreIO::FolderLock lock(folder, true);
            QFile file(list);
            const qint64 own = qint64(CartReference::BlockSize) * CartRecord::Size;
            // Only ever shortens the file: resizing a list that is already shorter would add empty
            // records. The cut falls before record 1,000, counted from 0, which is the slot of
            // cart 11,001.
            if (lock.Held() && file.size() > own) file.resize(own);
        }
    }
    // What the store keeps in a folder that no block uses any more: its journal of the copies,
    // staged files, its lock file. The folder goes when nothing else is left in it.
    for (const QString& folder : std::as_const(folders)) {
        // A folder that the old table still uses keeps its lock and journal files, since the store
        // goes on working there.
        if (IsTableFolder(plan.from, folder)) continue;
        QDir dir(folder);
        const QStringList hidden =
            dir.entryList({QLatin1String(CartStoreIO::StagePrefix) + QLatin1Char('*'),
                           QLatin1String(CartStoreIO::JournalFileName), QLatin1String(CartStoreIO::LockFileName)},
                          QDir::Files | QDir::Hidden);
        for (const QString& name : hidden) QFile::remove(In(folder, name));
        // rmdir removes only an empty folder, so files that do not belong to the store keep it in
        // place.
        QDir().rmdir(folder);
    }
}

// Puts the new table into the live settings and stores it. True means that the new table is in
// force; false means that the old one has been put back and the caller has to undo the copies.
bool CartStoreMigration::Switch(const MigrationPlan& plan, QString& reason) {
    if (plan.completion) return true;
    host_.SetCurrentTaskCaption(QStringLiteral("Changing settings..."));
    live_.StoreFolders() = plan.to;
    if (!live_.SaveSettings(profile_, PlaySysGeneral::GroupCartStore)) {
        // The settings may be stored and only the marker missing: what counts is the table.
        StoreFolders stored;
        if (!StoredTable(profile_, stored) || stored != plan.to) {
            // The table in memory was changed before the save and must go back, or this program
            // would look for carts in folders that are about to be cleared.
            live_.StoreFolders() = plan.from;
            live_.LoadSettings(PlaySysGeneral::GroupCartStore);
            reason = QStringLiteral("The new Cartrix folder settings could not be saved, so the Cartrix has been "
                                    "left as it was and the copies made have been removed.");
            return false;
        }
        Log(QStringLiteral("The layout marker in Cartrix.ini could not be written"), true);
    }
    Log(QStringLiteral("Saved the new Cartrix folder settings"), true);
    // A failed reload is only logged: the new table is stored by now, so the switch stands.
    if (!live_.LoadSettings(PlaySysGeneral::GroupCartStore))
        Log(QStringLiteral("The new Cartrix folder settings could not be loaded"), true);
    return true;
}

// Clears what the new layout no longer reads: first the old list files are set aside, then the old
// cart files are deleted. It can be run again after a kill, because lists and files already gone
// are skipped.
void CartStoreMigration::Finish(const MigrationPlan& plan) {
    if (!plan.completion) {
        const auto setAside = [&](const QString& list, const QString& old, bool warn) {
            // Already renamed, or there never was one: nothing to do, also when an interrupted run
            // is being finished.
            if (!QFileInfo::exists(list)) return;
            // RenameFile refuses an existing destination, so the file set aside by an earlier
            // migration is deleted first.
            if (QFileInfo::exists(old)) {
                Log(QStringLiteral("Deleting '") + old + QStringLiteral("'"), false);
                QFile file(old);
                Log(file.remove() ? QStringLiteral("OK") : QStringLiteral("Failed! - ") + file.errorString(), true);
            }
            Log(QStringLiteral("Renaming '") + list + QStringLiteral("' to '") +
                    (warn ? FileSystemUtilities::FileNamePart(old) : old) + QStringLiteral("'"),
                false);
            const bool renamed =
                RenameFile(list, old, [&](const QString& text) { host_.ShowMessage(text, IMigrationHost::Icon::Warning); }) == 0;
            Log(renamed ? QStringLiteral("OK") : QStringLiteral("Failed!"), true);
            if (!renamed && warn)
                host_.ShowMessage(QStringLiteral("WARNING! The File '") + list +
                                      QStringLiteral("' could not be renamed to 'Carts11.old'"),
                                  IMigrationHost::Icon::Warning);
        };
        if (plan.direction == MigrationDirection::ToSeparateFolders) {
            const QString folder = plan.from.Folder(11);
            setAside(In(folder, QStringLiteral("Carts11.lst")), In(folder, QStringLiteral("Carts11.Old")), true);
        } else {
            host_.SetCurrentTaskCaption(QStringLiteral("Renaming old LST Files..."));
            // Goes to the last possible block, beyond plan.LastBlock(), so that lists of blocks
            // without carts are set aside too.
            for (int i = plan.firstBlock; i <= CartReference::Blocks; ++i) {
                const QString list = ListPath(plan.from, i);
                // The new layout may read a list of the old one, as when block 11 stays in its
                // folder and its list now holds the upper carts. That list must keep its name.
                if (plan.from.Folder(i).isEmpty() || IsLiveList(plan.to, list)) continue;
                setAside(list, FileSystemUtilities::PathWithoutExtension(list) + QStringLiteral(".old"), false);
            }
        }
    }
    // The old copies: no block of the new layout reads them. In a completion only those whose
    // copy stands at the new place go; the others were kept for the operator.
    Indexes indexes;
    for (int n = plan.FirstCart(); n <= plan.highest; ++n) {
        StoreFolders::Location source, target;
        // Source and target share the folder, so these files are the live ones and must stay.
        if (!plan.from.Locate(n, source) || !plan.to.Locate(n, target) || source.folder == target.folder)
            continue;
        const QStringList names = indexes.Of(source.folder).value(n);
        if (names.isEmpty()) continue;
        // The old files go only if the records are equal and the files match in name and size. If
        // either record cannot be read, the old copy is kept.
        if (plan.completion) {
            QByteArray a, b;
            if (!CartStoreIO::ReadRecord(In(source.folder, source.listFile), source.recordIndex, a) ||
                !CartStoreIO::ReadRecord(In(target.folder, target.listFile), target.recordIndex, b) || a != b ||
                !SameFiles(source.folder, names, target.folder, indexes.Of(target.folder).value(n)))
                continue;
        }
        // A file that cannot be deleted is logged and left. The migration still counts as
        // finished.
        for (const QString& name : names)
            if (!QFile::remove(In(source.folder, name)))
                Log(QStringLiteral("Could not remove the old copy '") + In(source.folder, name) +
                        QStringLiteral("'"),
                    true);
    }
    // The last step, so a kill anywhere above leaves the state file and the next run repeats the
    // clean-up.
    QFile::remove(StateFilePath());
}

}  // namespace migration
