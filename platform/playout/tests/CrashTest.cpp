#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QScopeGuard>
#include <functional>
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
