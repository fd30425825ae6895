#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "platform/playout/BlockLock.h"
#include "platform/playout/CartRecord.h"
#include "platform/playout/CartStoreIO.h"
#include "platform/utility/Clock.h"
#include "platform/registry/tests/KillTest.h"
#include "platform/registry/ScratchSpace.h"
#include "platform/registry/StaleFiles.h"
#include "testsupport/StoreFixture.h"
#include "platform/utility/SystemInformation.h"
#include "platform/playout/ZipWriter.h"

// A writer is another process killed in the middle of a change; the store read afterwards
// must hold the old cart or the new one, record and audio together.
namespace {

constexpr char kCart[] = "10001";

// What the operations of the power-cut tests do to a store of a few carts in three folders,
// each cart one WAVE file whose bytes follow from its title.
struct Op {
    enum Kind { Save, Move, Copy, Delete } kind;
    QString cart;
    QString to;  // Move and Copy
    QString title;  // Save
};
using Carts = std::map<QString, QString>;  // cart -> title

QByteArray AudioOf(const QString& title) { return title.toUtf8() + QByteArray(4096, 'p'); }

// "2=Old 10004=New": the carts as a failure shows them.
std::string Text(const Carts& carts) {
    QStringList parts;
    for (const auto& [cart, title] : carts) parts << cart + "=" + title;
    return parts.join(' ').toStdString();
}

void Apply(Carts& carts, const Op& op) {
    switch (op.kind) {
        case Op::Save:
            carts[op.cart] = op.title;
            break;
        case Op::Move:
            carts[op.to] = carts[op.cart];
            carts.erase(op.cart);
            break;
        case Op::Copy:
            carts[op.to] = carts[op.cart];
            break;
        case Op::Delete:
            carts.erase(op.cart);
            break;
    }
}

// A power cut keeps what was flushed. A journal is cleared without a flush, so a disk may still
// hold the last journal written in each folder: this puts back every cleared mark.
void PutBackJournalMarks(const QString& storeRoot) {
    QDirIterator it(storeRoot, {QString::fromLatin1(CartStoreIO::JournalFileName)},
                    QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile journal(it.next());
        if (journal.open(QIODevice::ReadWrite) && journal.peek(4) == QByteArray(4, '\0'))
            journal.write("OCXJ");
    }
}


class CrashTest : public StoreFixture {
protected:
    QString Folder() const { return StoreRoot() + QStringLiteral("/10001-100000"); }
    QString FolderOf(const QString& cart) const {
        StoreFolders::Location where;
        StoreFolders::Defaults(StoreRoot(), false).Locate(cart.toInt(), where);
        return where.folder;
    }

    // Saves `title` as the cart with audio `audio`, brought in from a file outside the store.
    static bool SaveVersion(PlaySysAudio& store, const QString& cart, const QString& title,
                            const QByteArray& audio, const QString& scratch) {
        if (!WriteFile(scratch, audio)) return false;
        HDItem item;
        item.SetTitle(title);
        item.SetFileType(2);
        item.SetAudioFile(scratch);
        return store.SaveItem(cart, item, HDItem::PartAll, -1);
    }

    // Runs `work` in a child that is killed (SIGKILL) when it reaches `point`; true when it
    // died that way.
    bool KilledAt(const char* point, const std::function<void(PlaySysAudio&)>& work) {
        return KillTest::DiesInChild([&] {
            CartStoreIO::SetCrashHook([point](const char* reached) {
                if (qstrcmp(reached, point) == 0) KillTest::Die();
            });
            const auto general = OpenStore(false);
            if (general) work(*general->PlaySysAudio());
        });
    }

    bool Carry(PlaySysAudio& store, const Op& op) {
        switch (op.kind) {
            case Op::Save:
                return SaveVersion(store, op.cart, op.title, AudioOf(op.title),
                                   root_.filePath("scratch.wav"));
            case Op::Move:
                return store.MoveItem(op.cart, op.to);
            case Op::Copy:
                return store.CopyItem(op.cart, op.to);
            case Op::Delete:
                return store.DeleteItem(op.cart, 1);
        }
        return false;
    }

    struct Faults {
        int lost = 0;   // a cart missing, or not as the operations left it
        int torn = 0;   // a record without its audio, or with another cart's
        int left = 0;   // a cart's file without its record
    };
    // What a program started after a power cut finds: the carts of `numbers`, and what went
    // wrong against `expected` (any of them) counted into `faults`.
    Carts AfterPowerCut(const QStringList& numbers, const std::vector<Carts>& expected,
                        Faults& faults) {
        PutBackJournalMarks(StoreRoot());
        const auto general = OpenStore(false);
        PlaySysAudio& store = *general->PlaySysAudio();
        // Every folder is read once first, so that each finishes what its journal holds
        // before anything is judged.
        for (const QString& cart : numbers) store.ReadItem(cart, 3);
        Carts found;
        for (const QString& cart : numbers) {
            const HDItemPtr item = store.ReadItem(cart, 3);
            if (!item) {
                const QStringList files =
                    QDir(FolderOf(cart)).entryList({cart + ".*"}, QDir::Files);
                faults.left += int(files.size());
                continue;
            }
            found[cart] = item->Title();
            if (!item->Exists() || ReadFile(item->AudioFile()) != AudioOf(item->Title()))
                ++faults.torn;
        }
        for (const QString& cart : numbers) {
            const auto at = found.find(cart);
            const bool expectedSomewhere = std::any_of(expected.begin(), expected.end(),
                [&](const Carts& e) {
                    const auto it = e.find(cart);
                    return it == e.end() ? at == found.end()
                                         : at != found.end() && at->second == it->second;
                });
            if (!expectedSomewhere) ++faults.lost;
        }
        for (const QString& cart : numbers)
            EXPECT_FALSE(CartStoreIO::JournalPending(FolderOf(cart))) << cart.toStdString();
        return found;
    }

    // The cart as a new reader finds it: title and audio, or empty texts for no cart.
    std::pair<QString, QByteArray> Found(const QString& cart = QString::fromLatin1(kCart)) {
        const auto general = OpenStore(false);
        const HDItemPtr item = general->PlaySysAudio()->ReadItem(cart, 3);
        if (!item) return {};
        return {item->Title(), item->Exists() ? ReadFile(item->AudioFile()) : QByteArray()};
    }
};

TEST_F(CrashTest, ASaveKilledAtEachStepLeavesTheOldOrTheNewCart) {
    const struct {
        const char* point;
        bool newCart;
    } steps[] = {{"staged", false}, {"journal", true}, {"files", true}, {"record", true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.point);
        QDir(StoreRoot()).removeRecursively();
        ASSERT_TRUE(SaveVersion(*OpenStore(false)->PlaySysAudio(), kCart, "Old", "old audio",
                                root_.filePath("old.wav")));
        ASSERT_TRUE(KilledAt(s.point, [&](PlaySysAudio& store) {
            SaveVersion(store, kCart, "New", "new audio", root_.filePath("new.wav"));
        }));
        const auto expected = s.newCart ? std::pair<QString, QByteArray>{"New", "new audio"}
                                        : std::pair<QString, QByteArray>{"Old", "old audio"};
        EXPECT_EQ(Found(), expected);
        EXPECT_FALSE(CartStoreIO::JournalPending(Folder()));
    }
}

// An import killed half way leaves its scratch space nowhere but in the root's private
// folder, and the sweep takes it once it is old.
TEST_F(CrashTest, AnImportKilledHalfWayLeavesScratchOnlyWhereTheSweepTakesIt) {
    const QString temp = root_.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemp); });
    HDItem cart;
    cart.SetTitle("Imported");
    cart.SetFileType(2);
    cart.SetHDReference("5");
    const QString archive = root_.filePath("cart.zip");
    {
        QFile out(archive);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ZipWriter zip(out);
        ASSERT_TRUE(zip.AddBytes("Cart.txt", cart.Serialise().toUtf8(), QDateTime()));
        ASSERT_TRUE(zip.AddBytes("5.wav", "archive audio", QDateTime()));
        ASSERT_TRUE(zip.Finish());
    }
    for (int kill = 0; kill < 3; ++kill)
        ASSERT_TRUE(KilledAt("staged", [&](PlaySysAudio& store) {
            store.ImportArchive(nullptr, kCart, archive, -1, true);
        }));
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    const QString scratch = ScratchSpace::Folder();
    const QStringList left = QDir(scratch).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(left.size(), 3);
    // Young scratch may belong to an import still at work.
    ScratchSpace::Sweep();
    EXPECT_EQ(QDir(scratch).entryList(QDir::Dirs | QDir::NoDotAndDotDot), left);
    for (const QString& folder : left) {
        QDirIterator walk(scratch + "/" + folder, QDir::AllEntries | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            ASSERT_TRUE(KillTest::SetAge(walk.next(), StaleFiles::MaxAgeSeconds + 60));
        ASSERT_TRUE(KillTest::SetAge(scratch + "/" + folder, StaleFiles::MaxAgeSeconds + 60));
    }
    EXPECT_EQ(ScratchSpace::Sweep(), 3);
    EXPECT_EQ(QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    ASSERT_TRUE(store_->ImportArchive(nullptr, kCart, archive, -1, true));
    EXPECT_EQ(Found(), (std::pair<QString, QByteArray>{"Imported", "archive audio"}));
    EXPECT_EQ(QDir(scratch).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(CrashTest, ADeleteKilledAtEachStepLeavesTheCartOrNothing) {
    for (const char* point : {"journal", "files", "record"}) {
        SCOPED_TRACE(point);
        QDir(StoreRoot()).removeRecursively();
        ASSERT_TRUE(SaveVersion(*OpenStore(false)->PlaySysAudio(), kCart, "Old", "old audio",
                                root_.filePath("old.wav")));
        ASSERT_TRUE(KilledAt(point, [](PlaySysAudio& store) { store.DeleteItem(kCart, 1); }));
        EXPECT_EQ(Found(), (std::pair<QString, QByteArray>{}));
        EXPECT_FALSE(QFileInfo::exists(Folder() + "/10001.wav"));
    }
}

// A delete whose journal recovery would not accept must not begin: were it killed after its
// files went, the journal would be dropped and the record would stand without them.
TEST_F(CrashTest, ADeleteKilledAfterItsFilesNeverLeavesTheRecordWithoutThem) {
    const struct {
        const char* what;
        int extraFiles;
        int nameBytes;
    } cases[] = {
        {"as many files as a journal holds", 255, 10},
        {"more files than a journal holds", 256, 10},
        {"names too long together for a journal", 251, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(StoreRoot()).removeRecursively();
        ASSERT_TRUE(SaveVersion(*OpenStore(false)->PlaySysAudio(), kCart, "Old", "old audio",
                                root_.filePath("old.wav")));
        for (int i = 0; i < c.extraFiles; ++i) {
            const QString name = QStringLiteral("10001.%1").arg(i, c.nameBytes - 6, 10, QChar(u'0'));
            ASSERT_TRUE(WriteFile(Folder() + "/" + name, "extra"));
        }
        KilledAt("files", [](PlaySysAudio& store) { store.DeleteItem(kCart, 1); });
        const auto [title, audio] = Found();
        const qsizetype left = QDir(Folder()).entryList({"10001.*"}, QDir::Files).size();
        if (title.isEmpty()) {
            EXPECT_EQ(left, 0);
        } else {
            EXPECT_EQ(audio, "old audio");
            EXPECT_EQ(left, c.extraFiles + 1);
        }
    }
}

TEST_F(CrashTest, ABlockLockKilledWhileBeingTakenLeavesNoLockBehind) {
    SystemInformation::SetTestComputerName(QStringLiteral("STUDIO1"));
    EXPECT_TRUE(KillTest::DiesInChild([&] {
        CartStoreIO::SetCrashHook([](const char* reached) {
            if (qstrcmp(reached, "block lock") == 0) KillTest::Die();
        });
        general_->LockBlock(11);
    }));
    for (const char* computer : {"STUDIO1", "STUDIO2"}) {
        SCOPED_TRACE(computer);
        SystemInformation::SetTestComputerName(QString::fromLatin1(computer));
        EXPECT_TRUE(general_->LockBlock(11));
        EXPECT_TRUE(general_->UnlockBlock(11));
    }
    SystemInformation::SetTestComputerName(QString());
}

// On a file system without hard links the lock goes into place by an exclusive rename; where
// that is missing too, an empty lock left by a killed taker holds only while it is young.
TEST_F(CrashTest, WithoutHardLinksABlockLockIsNeverSeenWithoutItsOwner) {
    const auto restore = qScopeGuard([] {
        BlockLock::SetPlacingCalls(BlockLock::SystemPlacingCalls());
        SystemInformation::SetTestComputerName(QString());
    });
    const auto refused = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    const auto unsupported = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    const QString lock = BlockLock::PathOf(general_->StoreFolders(), 11);
    const auto lockBlock = [&](const char* computer) {
        SystemInformation::SetTestComputerName(QString::fromLatin1(computer));
        return general_->LockBlock(11);
    };
    BlockLock::SetPlacingCalls({refused, BlockLock::SystemPlacingCalls().renameNoReplace});
    for (const char* point : {"block lock", "block lock owner"}) {
        SCOPED_TRACE(point);
        EXPECT_TRUE(KillTest::DiesInChild([&] {
            CartStoreIO::SetCrashHook([point](const char* reached) {
                if (qstrcmp(reached, point) == 0) KillTest::Die();
            });
            if (!lockBlock("STUDIO1")) KillTest::Die();
            KillTest::Die();
        }));
        const QByteArray owner = ReadFile(lock);
        EXPECT_TRUE(!QFileInfo::exists(lock) || owner == "STUDIO1\n") << owner.constData();
        EXPECT_TRUE(lockBlock("STUDIO1"));
        EXPECT_EQ(ReadFile(lock), "STUDIO1\n");
        EXPECT_FALSE(lockBlock("STUDIO2"));
        EXPECT_TRUE(lockBlock("STUDIO1") && general_->UnlockBlock(11));
    }
    BlockLock::SetPlacingCalls({refused, unsupported});
    EXPECT_TRUE(KillTest::DiesInChild([&] {
        CartStoreIO::SetCrashHook([](const char* reached) {
            if (qstrcmp(reached, "block lock owner") == 0) KillTest::Die();
        });
        lockBlock("STUDIO1");
    }));
    ASSERT_TRUE(QFileInfo::exists(lock));
    EXPECT_EQ(ReadFile(lock), QByteArray());
    EXPECT_FALSE(lockBlock("STUDIO2")) << "its taker may still be writing its owner";
    ASSERT_TRUE(KillTest::SetAge(lock, StaleFiles::MaxAgeSeconds + 60));
    int error = -1;
    EXPECT_TRUE(store_->SaveItem("55000", HDItem(), 3, 0, 0, &error)) << error;
    EXPECT_TRUE(lockBlock("STUDIO2"));
    EXPECT_EQ(ReadFile(lock), "STUDIO2\n");
    EXPECT_FALSE(lockBlock("STUDIO1"));
    EXPECT_TRUE(lockBlock("STUDIO2") && general_->UnlockBlock(11));
}

// A writer reads a folder for left-over files once in each age period, not on every save.
TEST_F(CrashTest, WritersSweepAFolderOnceInEachAgePeriod) {
    ASSERT_TRUE(SaveVersion(*store_, kCart, "First", "first", root_.filePath("first.wav")));
    const QString left = Folder() + "/.stage-Left01";
    ASSERT_TRUE(WriteFile(left, "left by a killed writer"));
    ASSERT_TRUE(KillTest::SetAge(left, StaleFiles::MaxAgeSeconds + 60));
    ASSERT_TRUE(SaveVersion(*store_, kCart, "Second", "second", root_.filePath("second.wav")));
    EXPECT_TRUE(QFileInfo::exists(left));
    Clock::SetTestTime(QDateTime::currentDateTime());
    Clock::Advance((StaleFiles::MaxAgeSeconds + 1) * 1000);
    ASSERT_TRUE(SaveVersion(*store_, kCart, "Third", "third", root_.filePath("third.wav")));
    EXPECT_FALSE(QFileInfo::exists(left));
}

// Saves and deletes killed at random moments: every cart is whole or gone, files and all,
// and what the killed writers staged is removed once it is old.
TEST_F(CrashTest, SavesAndDeletesKilledAtRandomLeaveWholeCartsAndNoOldCopies) {
    constexpr int kCarts = 5;
    constexpr int kKills = 40;
    // Large enough that a kill often falls inside the copy of the audio.
    const QByteArray padding(256 * 1024, 'a');
    const auto audioOf = [&](const QString& title, const QString& cart) {
        return (title + "-" + cart).toUtf8() + padding;
    };
    std::mt19937 random(11);
    for (int kill = 0; kill < kKills; ++kill) {
        const int reports = std::uniform_int_distribution(1, 6)(random);
        const std::chrono::microseconds delay(std::uniform_int_distribution(0, 4000)(random));
        std::unique_ptr<PlaySysGeneral> general;  // the child's
        ASSERT_TRUE(KillTest::KillAfter(reports, delay, [&](int n) {
            if (!general) general = OpenStore(false);
            if (!general) return false;
            PlaySysAudio& store = *general->PlaySysAudio();
            const QString cart = QString::number(10001 + n / 2 % kCarts);
            if (n % 2 == 1) return store.DeleteItem(cart, 1);
            const QString title = QStringLiteral("K%1N%2").arg(kill).arg(n);
            return SaveVersion(store, cart, title, audioOf(title, cart),
                               root_.filePath("scratch.wav"));
        }));
        for (int c = 0; c < kCarts; ++c) {
            const QString cart = QString::number(10001 + c);
            SCOPED_TRACE(cart.toStdString() + " after kill " + std::to_string(kill));
            const auto [title, audio] = Found(cart);
            if (title.isEmpty()) {
                EXPECT_EQ(QDir(Folder()).entryList({cart + ".*"}, QDir::Files), QStringList());
            } else {
                EXPECT_TRUE(audio == audioOf(title, cart)) << title.toStdString();
            }
        }
    }
    const auto staged = [&] {
        return QDir(Folder()).entryList({QString(CartStoreIO::StagePrefix) + "*"},
                                        QDir::Files | QDir::Hidden);
    };
    RecordProperty("staged copies left", static_cast<int>(staged().size()));
    for (const QString& name : staged())
        ASSERT_TRUE(KillTest::SetAge(Folder() + "/" + name, StaleFiles::MaxAgeSeconds + 60));
    // The writers' sweep of a folder comes round once in each age period.
    Clock::SetTestTime(QDateTime::currentDateTime());
    Clock::Advance((StaleFiles::MaxAgeSeconds + 60) * 1000);
    ASSERT_TRUE(SaveVersion(*store_, kCart, "After", "after", root_.filePath("after.wav")));
    EXPECT_EQ(staged(), QStringList());
    EXPECT_FALSE(CartStoreIO::JournalPending(Folder()));
}

TEST_F(CrashTest, OnlyOldStagedFilesAreRemoved) {
    ASSERT_TRUE(SaveVersion(*store_, kCart, "Old", "old audio", root_.filePath("old.wav")));
    const struct {
        const char* name;
        int age;
        bool removed;
    } cases[] = {
        {".stage-Ab12Cd", 3600, true},
        {".stage-Ab12Ce", 10, false},  // its writer may still be at work
        {".cartstore.journal", 3600, false},
        {"10001.wav", 3600, false},
        {"stage-Ab12Cd", 3600, false},
    };
    for (const auto& c : cases) {
        const QString path = Folder() + "/" + c.name;
        if (!QFileInfo::exists(path)) {
            ASSERT_TRUE(WriteFile(path, {}));
        }
        ASSERT_TRUE(KillTest::SetAge(path, c.age));
    }
    EXPECT_EQ(CartStoreIO::RemoveStaleFiles(Folder()), 1);
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(Folder() + "/" + c.name), !c.removed) << c.name;
}

// A save whose staged audio was removed while it waited for the lock must not store a cart
// without its audio.
TEST_F(CrashTest, ASaveWhoseStagedAudioWentIsRefusedAndTheOldCartStands) {
    ASSERT_TRUE(SaveVersion(*store_, kCart, "Old", "old audio", root_.filePath("old.wav")));
    CartStoreIO::SetCrashHook([&](const char* point) {
        if (qstrcmp(point, "staged") != 0) return;
        for (const QString& name : QDir(Folder()).entryList({".stage-*"}, QDir::Files | QDir::Hidden))
            QFile::remove(Folder() + "/" + name);
    });
    int error = 0;
    HDItem item;
    item.SetTitle("New");
    item.SetFileType(2);
    ASSERT_TRUE(WriteFile(root_.filePath("new.wav"), "new audio"));
    item.SetAudioFile(root_.filePath("new.wav"));
    EXPECT_FALSE(store_->SaveItem(kCart, item, HDItem::PartAll, -1, 0, &error));
    CartStoreIO::SetCrashHook({});
    EXPECT_EQ(error, PlaySysAudio::SaveNoAudioFile);
    EXPECT_EQ(Found(), (std::pair<QString, QByteArray>{"Old", "old audio"}));
}

TEST_F(CrashTest, AJournalCutShortIsDroppedAndTheOldCartStands) {
    ASSERT_TRUE(SaveVersion(*store_, kCart, "Old", "old audio", root_.filePath("old.wav")));
    ASSERT_TRUE(KilledAt("journal", [&](PlaySysAudio& store) {
        SaveVersion(store, kCart, "New", "new audio", root_.filePath("new.wav"));
    }));
    // As if the power had gone while the journal was being written.
    const QString journal = Folder() + "/" + CartStoreIO::JournalFileName;
    ASSERT_TRUE(QFile::resize(journal, QFileInfo(journal).size() / 2));
    EXPECT_EQ(Found(), (std::pair<QString, QByteArray>{"Old", "old audio"}));
}

// The journal is written over the last one in place; a shorter one after a longer one leaves
// the longer one's tail behind it, which must never be read as part of it.
TEST_F(CrashTest, AShortJournalOverALongerOnesPlaceIsCarriedOutAsItself) {
    ASSERT_TRUE(SaveVersion(*store_, kCart, "Old", "old audio", root_.filePath("old.wav")));
    const QString journal = Folder() + "/" + CartStoreIO::JournalFileName;
    const qint64 longer = QFileInfo(journal).size();
    EXPECT_FALSE(CartStoreIO::JournalPending(Folder()));
    // A change of the texts alone moves no file: a journal of the record only.
    ASSERT_TRUE(KilledAt("journal", [&](PlaySysAudio& store) {
        HDItem item;
        item.SetTitle(QStringLiteral("New"));
        store.SaveItem(QString::fromLatin1(kCart), item, HDItem::PartTexts, -1);
    }));
    EXPECT_TRUE(CartStoreIO::JournalPending(Folder()));
    QByteArray written;
    ASSERT_TRUE(CartStoreIO::ReadJournal(Folder(), written));
    EXPECT_LT(written.size(), longer);
    EXPECT_EQ(Found(), (std::pair<QString, QByteArray>{"New", "old audio"}));
    EXPECT_FALSE(CartStoreIO::JournalPending(Folder()));
    // Cut inside the shorter journal, as a power cut while writing it would: dropped, even
    // with the longer one's tail still behind the cut.
    ASSERT_TRUE(KilledAt("journal", [&](PlaySysAudio& store) {
        HDItem item;
        item.SetTitle(QStringLiteral("Newer"));
        store.SaveItem(QString::fromLatin1(kCart), item, HDItem::PartTexts, -1);
    }));
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(written.size() / 2));
        file.write(QByteArray(8, '\x5A'));
    }
    EXPECT_EQ(Found(), (std::pair<QString, QByteArray>{"New", "old audio"}));
}

TEST_F(CrashTest, ARecordTornOnDiskIsWrittenWholeFromTheJournal) {
    ASSERT_TRUE(SaveVersion(*store_, kCart, "Old", "old audio", root_.filePath("old.wav")));
    ASSERT_TRUE(KilledAt("files", [&](PlaySysAudio& store) {
        SaveVersion(store, kCart, "New", "new audio", root_.filePath("new.wav"));
    }));
    // As if the power had gone half way through the record.
    QFile list(Folder() + "/Carts11.lst");
    ASSERT_TRUE(list.open(QIODevice::ReadWrite));
    list.write(QByteArray(CartRecord::Size / 2, '\x5A'));
    list.close();
    EXPECT_EQ(Found(), (std::pair<QString, QByteArray>{"New", "new audio"}));
}

// The child saves generation after generation of 20 carts, each with its own audio, and
// reports every save through a pipe; it is killed at once after a chosen number of reports,
// wherever it is then.
TEST_F(CrashTest, AWriterKilledAtAnyMomentLeavesEveryCartWhole) {
    constexpr int kCarts = 20;
    for (const int reports : {1, 7, 23, 58}) {
        SCOPED_TRACE(reports);
        QDir(StoreRoot()).removeRecursively();
        std::unique_ptr<PlaySysGeneral> general;  // the child's
        ASSERT_TRUE(KillTest::KillAfter(reports, {}, [&](int n) {
            if (!general) general = OpenStore(false);
            if (!general) return false;
            const QString cart = QString::number(10001 + n % kCarts);
            const QString title = QStringLiteral("G%1").arg(n / kCarts);
            return SaveVersion(*general->PlaySysAudio(), cart, title,
                               (title + "-" + cart).toUtf8(), root_.filePath("scratch.wav"));
        }));

        int found = 0;
        for (int c = 0; c < kCarts; ++c) {
            const QString cart = QString::number(10001 + c);
            const auto [title, audio] = Found(cart);
            if (title.isEmpty()) continue;
            ++found;
            EXPECT_EQ(audio, (title + "-" + cart).toUtf8()) << cart.toStdString();
        }
        EXPECT_GE(found, std::min(reports, kCarts));
    }
}

// A move is one transaction, within one folder or across two: killed at any of its steps,
// the cart stands at exactly one of the two numbers, with its audio, and nothing of it is left
// at the other.
TEST_F(CrashTest, AMoveKilledAtEachStepLeavesTheCartAtExactlyOneNumber) {
    const struct {
        const char* from;
        const char* to;
        std::vector<const char*> points;
    } moves[] = {
        {kCart, "10050", {"journal", "files", "record"}},
        {"100", "1500", {"staged", "first journal", "journal", "files", "record"}},
        {"1500", "100", {"staged", "first journal", "journal", "files", "record"}},
        {"100", "10050", {"staged", "first journal", "journal", "files", "record"}},
    };
    for (const auto& m : moves) {
        for (const char* point : m.points) {
            SCOPED_TRACE(std::string(m.from) + " to " + m.to + " killed at " + point);
            QDir(StoreRoot()).removeRecursively();
            general_ = OpenStore(false);
            store_ = general_->PlaySysAudio();
            ASSERT_TRUE(SaveVersion(*store_, m.from, "Moving", "moving audio",
                                    root_.filePath("in.wav")));
            ASSERT_TRUE(KilledAt(point, [&](PlaySysAudio& store) { store.MoveItem(m.from, m.to); }));
            const auto at = Found(m.from);
            const auto there = Found(m.to);
            EXPECT_NE(at.first.isEmpty(), there.first.isEmpty());
            EXPECT_EQ((at.first.isEmpty() ? there : at),
                      (std::pair<QString, QByteArray>{"Moving", "moving audio"}));
            const QString gone = at.first.isEmpty() ? m.from : m.to;
            EXPECT_EQ(QDir(FolderOf(gone)).entryList({gone + ".*"}, QDir::Files), QStringList());
            for (const char* cart : {m.from, m.to})
                EXPECT_FALSE(CartStoreIO::JournalPending(FolderOf(cart))) << cart;
        }
    }
}

// Moves among three carts, killed at random moments: afterwards the cart stands exactly once,
// with its audio, and nothing half-moved is left; within one folder and across folders.
TEST_F(CrashTest, MovesKilledAtRandomLeaveTheCartExactlyOnceWithItsAudio) {
    const QByteArray audio = QByteArray("cart audio ") + QByteArray(512 * 1024, 'm');
    const QStringList sets[] = {{kCart, "10002", "10999"}, {"100", "1500", "2999"}};
    for (const QStringList& carts : sets) {
        ASSERT_TRUE(SaveVersion(*store_, carts[0], "Mover", audio, root_.filePath("in.wav")));
        std::mt19937 random(5);
        for (int kill = 0; kill < 40; ++kill) {
            SCOPED_TRACE(carts.join(' ').toStdString() + " kill " + std::to_string(kill));
            const int reports = std::uniform_int_distribution(0, 4)(random);
            const std::chrono::microseconds delay(std::uniform_int_distribution(0, 3000)(random));
            std::unique_ptr<PlaySysGeneral> general;  // the child's
            KillTest::KillAfter(reports, delay, [&](int n) {
                if (!general) general = OpenStore(false);
                if (!general) return false;
                PlaySysAudio& store = *general->PlaySysAudio();
                for (const QString& from : carts)
                    if (store.ReadItem(from, 3))
                        return store.MoveItem(from, carts[(carts.indexOf(from) + 1 + n % 2) % 3]);
                return false;
            });
            int found = 0;
            for (const QString& cart : carts) {
                const auto [title, data] = Found(cart);
                if (title.isEmpty()) {
                    EXPECT_EQ(QDir(FolderOf(cart)).entryList({cart + ".*"}, QDir::Files),
                              QStringList());
                    continue;
                }
                ++found;
                EXPECT_EQ(title, "Mover");
                EXPECT_TRUE(data == audio);
            }
            EXPECT_EQ(found, 1);
            for (const QString& cart : carts)
                EXPECT_FALSE(CartStoreIO::JournalPending(FolderOf(cart))) << cart.toStdString();
        }
    }
}

}  // namespace

namespace {

// A power cut after operations that all finished: each folder's journal comes back as the last
// one written there. A move between two folders must not be carried out again over what
// changed in either folder since.
TEST_F(CrashTest, JournalsAPowerCutBringsBackNeverUndoALaterChange) {
    const struct {
        const char* what;
        std::vector<Op> ops;
    } cases[] = {
        {"a cart moved to another folder, a new one saved at its old number",
         {{Op::Save, "10004", {}, "Old"}, {Op::Move, "10004", "2", {}}, {Op::Save, "10004", {}, "New"}}},
        {"the same from the lower folder",
         {{Op::Save, "2", {}, "Old"}, {Op::Move, "2", "10004", {}}, {Op::Save, "2", {}, "New"}}},
        {"another cart of the folder moved to its old number",
         {{Op::Save, "10004", {}, "First"}, {Op::Save, "10005", {}, "Second"},
          {Op::Move, "10004", "2", {}}, {Op::Move, "10005", "10004", {}}}},
        {"another cart of the folder copied to its old number",
         {{Op::Save, "10004", {}, "First"}, {Op::Save, "10005", {}, "Second"},
          {Op::Move, "10004", "2", {}}, {Op::Copy, "10005", "10004", {}}}},
    };
    const QStringList numbers = {"2", "1500", "10004", "10005"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(StoreRoot()).removeRecursively();
        Carts expected;
        {
            const auto general = OpenStore(false);
            for (const Op& op : c.ops) {
                ASSERT_TRUE(Carry(*general->PlaySysAudio(), op));
                Apply(expected, op);
            }
        }
        Faults faults;
        EXPECT_EQ(Text(AfterPowerCut(numbers, {expected}, faults)), Text(expected));
        EXPECT_EQ(faults.lost + faults.torn + faults.left, 0)
            << faults.lost << " lost, " << faults.torn << " torn, " << faults.left << " left";
    }
}

// Saves, moves, copies and deletes over three folders, the writer killed at one of its steps
// each time and the power cut after it: a fresh start finds every cart as the finished
// operations left it, the one cut short done whole or not at all; none lost or torn, no file
// left without its cart.
TEST_F(CrashTest, KillsAndPowerCutsNeverLoseOrTearACartAFinishedOperationWrote) {
    const QStringList numbers = {"2", "3", "1500", "10004", "10005"};
    std::mt19937 random(75);
    const auto pick = [&](const QStringList& from) {
        return from[std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random)];
    };
    Carts carts;
    Faults faults;
    int titles = 0, kills = 0;
    for (int run = 0; run < 120; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The operations of this run, each on the carts as the ones before leave them.
        std::vector<Op> ops;
        Carts planned = carts;
        for (int i = 0; i < 6; ++i) {
            QStringList standing;
            for (const auto& [cart, title] : planned) standing << cart;
            const int kind = std::uniform_int_distribution(0, 9)(random);
            Op op{Op::Save, pick(numbers), {}, QStringLiteral("T%1").arg(++titles)};
            if (!standing.isEmpty() && kind >= 4) {
                op = {kind <= 6 ? Op::Move : kind == 7 ? Op::Copy : Op::Delete, pick(standing), {}, {}};
                while (op.kind != Op::Delete && (op.to.isEmpty() || op.to == op.cart))
                    op.to = pick(numbers);
            }
            Apply(planned, op);
            ops.push_back(op);
        }
        // The child dies at its killAt-th step, or, done before, at the end.
        const int killAt = std::uniform_int_distribution(1, 36)(random);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            int steps = 0;
            CartStoreIO::SetCrashHook([&](const char*) {
                if (++steps == killAt) KillTest::Die();
            });
            const auto general = OpenStore(false);
            for (const Op& op : ops) {
                const char done = general && Carry(*general->PlaySysAudio(), op) ? '1' : '0';
                if (::write(fds[1], &done, 1) != 1) break;
            }
            KillTest::Die();
        }
        ::close(fds[1]);
        QByteArray done;
        char byte;
        while (::read(fds[0], &byte, 1) == 1) done += byte;
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        // Each finished operation counts; the one the kill cut short may have counted too.
        Carts before = carts;
        for (qsizetype i = 0; i < done.size(); ++i)
            if (done[i] == '1') Apply(before, ops[size_t(i)]);
        std::vector<Carts> expected{before};
        if (done.size() < qsizetype(ops.size())) {
            ++kills;
            Apply(expected.emplace_back(before), ops[size_t(done.size())]);
        }
        const Faults was = faults;
        carts = AfterPowerCut(numbers, expected, faults);
        if (std::find(expected.begin(), expected.end(), carts) == expected.end() ||
            faults.lost + faults.torn + faults.left != was.lost + was.torn + was.left)
            ADD_FAILURE() << "after " << done.size() << " operations finished: " << Text(carts)
                          << ", expected " << Text(expected.front())
                          << (expected.size() > 1 ? " or " + Text(expected.back()) : std::string());
    }
    // What killed writers staged goes with the writers' next sweep once old.
    QStringList staged;
    for (const QString& cart : numbers)
        for (const QString& name : QDir(FolderOf(cart)).entryList({".stage-*"}, QDir::Files | QDir::Hidden))
            if (!staged.contains(FolderOf(cart) + "/" + name)) staged << FolderOf(cart) + "/" + name;
    for (const QString& path : staged)
        ASSERT_TRUE(KillTest::SetAge(path, StaleFiles::MaxAgeSeconds + 60));
    Clock::SetTestTime(QDateTime::currentDateTime());
    Clock::Advance((StaleFiles::MaxAgeSeconds + 60) * 1000);
    for (const QString& cart : numbers)
        ASSERT_TRUE(SaveVersion(*store_, cart, "After", AudioOf("After"), root_.filePath("after.wav")));
    int stagedLeft = 0;
    for (const QString& path : staged) stagedLeft += QFileInfo::exists(path) ? 1 : 0;
    RecordProperty("kills", kills);
    RecordProperty("lost", faults.lost);
    RecordProperty("torn", faults.torn);
    RecordProperty("left over", faults.left + stagedLeft);
    EXPECT_GT(kills, 0);
    EXPECT_EQ(faults.lost, 0);
    EXPECT_EQ(faults.torn, 0);
    EXPECT_EQ(faults.left, 0);
    EXPECT_EQ(stagedLeft, 0);
}

// A journal is never shorter than its header: fewer bytes are no transaction at all.
TEST(CartStoreJournal, BytesShorterThanAHeaderAreNoJournal) {
    CartStoreIO::Transaction t;
    t.listFile = QStringLiteral("Carts1.lst");
    t.record = QByteArray(CartRecord::Size, 'r');
    const QByteArray whole = CartStoreIO::EncodeJournal(t);
    ASSERT_TRUE(CartStoreIO::DecodeJournal(whole, t));
    for (const qsizetype size : {0, 1, 4, 7}) {
        CartStoreIO::Transaction decoded;
        EXPECT_FALSE(CartStoreIO::DecodeJournal(whole.left(size), decoded)) << size;
    }
}

}  // namespace
