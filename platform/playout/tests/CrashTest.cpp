#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <functional>

#include "CartRecord.h"
#include "CartStoreIO.h"
#include "StoreFixture.h"

// A writer is another process killed in the middle of a change; the store read afterwards
// must hold the old cart or the new one, record and audio together.
namespace {

constexpr char kCart[] = "10001";

class CrashTest : public StoreFixture {
protected:
    QString Folder() const { return StoreRoot() + QStringLiteral("/10001-100000"); }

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
        const pid_t child = ::fork();
        if (child == 0) {
            CartStoreIO::SetCrashHook([point](const char* reached) {
                if (qstrcmp(reached, point) == 0) ::kill(::getpid(), SIGKILL);
            });
            const auto general = OpenStore(false);
            if (general) work(*general->PlaySysAudio());
            ::_exit(0);
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
               WTERMSIG(status) == SIGKILL;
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
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            const auto general = OpenStore(false);
            for (int n = 0; general; ++n) {
                const QString cart = QString::number(10001 + n % kCarts);
                const QString title = QStringLiteral("G%1").arg(n / kCarts);
                if (!SaveVersion(*general->PlaySysAudio(), cart, title,
                                 (title + "-" + cart).toUtf8(), root_.filePath("scratch.wav")))
                    break;
                if (::write(pipeFds[1], "s", 1) != 1) break;
            }
            ::_exit(1);
        }
        ::close(pipeFds[1]);
        char byte;
        for (int i = 0; i < reports; ++i) ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(pipeFds[0]);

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

}  // namespace
