// The cart group files of a folder saved as one, on a file system with hard links, one without
// (the link call refused, as FAT and many SMB shares refuse it) and a real exFAT image where
// this machine can mount one: a save killed anywhere leaves them all old or all new once the
// next reader has been, and nothing of the save behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "common/cartgroups/CartGroupSaveSet.h"
#include "platform/playout/CartStoreIO.h"
#include "platform/registry/tests/KillTest.h"
#include "platform/utility/TextFile.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"

namespace {

int RefusedLink(const char*, const char*) {
    errno = EPERM;
    return -1;
}

bool Run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output) *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// An exFAT file system in an image file, mounted through FUSE on a loop device for as long as
// the object lives. Mounted() false, with the reason, where this machine cannot.
class ExFatImage {
public:
    explicit ExFatImage(const QString& folder) : mountPoint_(folder + QStringLiteral("/exfat")) {
        const QString image = folder + QStringLiteral("/exfat.img");
        const QString mount = QStandardPaths::findExecutable(QStringLiteral("mount.exfat-fuse"),
                                                             {"/usr/sbin", "/sbin", "/usr/bin"});
        const QString mkfs =
            QStandardPaths::findExecutable(QStringLiteral("mkfs.exfat"), {"/usr/sbin", "/sbin"});
        if (::geteuid() != 0 || mount.isEmpty() || mkfs.isEmpty() || !QFileInfo::exists("/dev/fuse")) {
            why_ = "needs root, /dev/fuse, mount.exfat-fuse and mkfs.exfat";
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20) || !QDir().mkpath(mountPoint_) ||
            !Run(mkfs, {image})) {
            why_ = "the image could not be made";
            return;
        }
        file.close();
        if (!Run("losetup", {"--find", "--show", image}, &loop_) || loop_.isEmpty()) {
            why_ = "no loop device";
            loop_.clear();
            return;
        }
        if (!Run(mount, {loop_, mountPoint_})) why_ = "the image could not be mounted";
        mounted_ = why_.empty();
    }
    ~ExFatImage() {
        if (mounted_) Run("umount", {mountPoint_});
        if (!loop_.isEmpty()) Run("losetup", {"--detach", loop_});
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const QString& Folder() const { return mountPoint_; }

private:
    QString mountPoint_;
    QString loop_;
    std::string why_;
    bool mounted_ = false;
};

const QStringList kNames = {"CartGroups.ini", "SplitCartGroups1.ini", "SplitCartGroups2.ini"};

class CartGroupSaveSetTest : public ::testing::Test {
protected:
    void TearDown() override {
        CartGroupSaveSet::SetLinkCall(nullptr);
        CartStoreIO::SetCrashHook({});
    }

    // The first two files stand, the third is new with the save.
    static void MakeOld(const QString& folder) {
        for (const QString& name : kNames) QFile::remove(folder + "/" + name);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(TextFile::WriteFileAtomically(folder + "/" + kNames[i], "old"));
    }
    static QStringList Paths(const QString& folder) {
        QStringList paths;
        for (const QString& name : kNames) paths << folder + "/" + name;
        return paths;
    }
    // "old", "new" or "torn", as a reader that recovers first finds the files.
    static std::string Found(const QString& folder) {
        CartGroupSaveSet::Recover(folder);
        QStringList texts;
        for (const QString& name : kNames) {
            QFile file(folder + "/" + name);
            texts << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
        }
        if (texts == QStringList{"old", "old", ""}) return "old";
        if (texts == QStringList{"new", "new", "new"}) return "new";
        return "torn: " + texts.join(',').toStdString();
    }
    // What the folder holds besides the files: the save's lock alone.
    static std::string Others(const QString& folder) {
        QStringList others = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : kNames) others.removeAll(name);
        others.removeAll(QString::fromLatin1(CartGroupSaveSet::LockName));
        return others.join(' ').toStdString();
    }

    TempRoot root_;
    ProcessStateGuard state_;
};

TEST_F(CartGroupSaveSetTest, ASaveLandsWholeOrNotAtAllWithOrWithoutHardLinks) {
    ExFatImage exfat(root_.path());
    const struct {
        const char* what;
        QString folder;
        bool refuseLinks;
    } systems[] = {
        {"hard links", root_.path() + "/links", false},
        {"no hard links", root_.path() + "/nolinks", true},
        {"exFAT", exfat.Folder(), false},
    };
    // Each way a save ends, after how many of its files were written: what a reader finds.
    enum Then { Commit, RollBack, Die, CommitAndDie };
    const struct {
        const char* what;
        int written;
        Then then;
        const char* found;
    } ends[] = {
        {"committed", 3, Commit, "new"},
        {"rolled back", 3, RollBack, "old"},
        {"killed after one file", 1, Die, "old"},
        {"killed before its commit", 3, Die, "old"},
        {"killed after its commit", 3, CommitAndDie, "new"},
    };
    for (const auto& system : systems) {
        SCOPED_TRACE(system.what);
        if (system.folder == exfat.Folder() && !exfat.Mounted()) {
            std::printf("exFAT left out: %s\n", exfat.Why().c_str());
            continue;
        }
        ASSERT_TRUE(QDir().mkpath(system.folder));
        CartGroupSaveSet::SetLinkCall(system.refuseLinks ? RefusedLink : nullptr);
        for (const auto& end : ends) {
            SCOPED_TRACE(end.what);
            MakeOld(system.folder);
            const auto save = [&] {
                CartGroupSaveSet set;
                if (!set.Begin(Paths(system.folder))) return false;
                for (const QString& path : Paths(system.folder).first(end.written))
                    if (!TextFile::WriteFileAtomically(path, "new")) return false;
                if (end.then == RollBack) set.RollBack();
                if (end.then == Commit || end.then == CommitAndDie) set.Commit();
                if (end.then == Die || end.then == CommitAndDie) KillTest::Die();
                return true;
            };
            if (end.then == Die || end.then == CommitAndDie) {
                EXPECT_TRUE(KillTest::DiesInChild([&] { save(); }));
            } else {
                EXPECT_TRUE(save());
            }
            EXPECT_EQ(Found(system.folder), end.found);
            EXPECT_EQ(Others(system.folder), "");
        }
        // Killed while writing its note: no file written yet, nothing of the save left.
        MakeOld(system.folder);
        EXPECT_TRUE(KillTest::DiesInChild([&] {
            CartStoreIO::SetCrashHook([](const char* point) {
                if (qstrcmp(point, "cart groups note") == 0) KillTest::Die();
            });
            CartGroupSaveSet set;
            set.Begin(Paths(system.folder));
        }));
        EXPECT_EQ(Found(system.folder), "old");
        EXPECT_EQ(Others(system.folder), "");
    }
}

// Notes that earlier versions wrote beside their place and renamed into it, left by a save
// killed in between, go with the next save.
TEST_F(CartGroupSaveSetTest, ANoteCopyAKilledSaveLeftGoesWithTheNextSave) {
    const QString folder = root_.path();
    MakeOld(folder);
    const QString left = folder + "/." + CartGroupSaveSet::NoteName + ".Ab12Cd";
    ASSERT_TRUE(TextFile::WriteFileAtomically(left, "CartGroups.ini\tke"));
    CartGroupSaveSet set;
    ASSERT_TRUE(set.Begin(Paths(folder)));
    for (const QString& path : Paths(folder)) ASSERT_TRUE(TextFile::WriteFileAtomically(path, "new"));
    ASSERT_TRUE(set.Commit());
    EXPECT_EQ(Found(folder), "new");
    EXPECT_EQ(Others(folder), "");
}

}  // namespace
