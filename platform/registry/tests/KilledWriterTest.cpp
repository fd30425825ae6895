/*
 * Kills processes in the middle of writing and checks what they leave behind, for a settings file
 * and a registry hive alike. Both are reached through a table of stores, so each test runs the
 * same steps on either. One test plants hidden copies of chosen names and ages and lets a write
 * clean up; the other kills real writers, reads the file after each kill, then ages the leftovers
 * so that a last write removes them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <random>

#include "platform/registry/tests/KillTest.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/StaleFiles.h"
#include "testsupport/TempRoot.h"

// Settings writers are other processes killed at any moment: a reader then finds the file as
// it was before or after a write, and the copies that the killed writers left behind go once
// they are old.
namespace {

class KilledWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The first test plants files beside the hive before anything has been written there, so
        // the folder has to exist already.
        QDir().mkpath(root_.filePath("registry"));
    }

    TempRoot root_;
};

// One kind of file with its way to write and read a single text, so that the tests need not know
// which kind they work on.
struct Store {
    const char* name;
    const char* file;  // below the root
    std::function<bool(const QString& file, const QString& text)> write;
    std::function<QString(const QString& file)> read;
};

// The hive's functions ignore the path they are given and name the hive instead; the path serves
// the tests to find the copies beside it.
const Store kStores[] = {
    {"settings file", "Settings.ini",
     [](const QString& file, const QString& text) {
         return PrivateProfile::WriteString("Section", "Body", text, file);
     },
     [](const QString& file) {
         // The read cuts its result to this size, so it must exceed the 256 KiB texts used below.
         return PrivateProfile::GetString("Section", "Body", "", file, 1 << 20);
     }},
    {"registry hive", "registry/machine.reg",
     [](const QString&, const QString& text) {
         return Registry::WriteString(Registry::Hive::LocalMachine, "Software\\Test", "Body",
                                      text);
     },
     [](const QString&) {
         return RegistryAccess::ReadRegistryString(Registry::Hive::LocalMachine,
                                                   "Software\\Test", "Body", "");
     }},
};


// The hidden copies of `file` in its folder.
QStringList Copies(const QString& file) {
    // Six wildcards match a copy's ending but not ".lock", and the Hidden filter is needed because
    // the names begin with a dot.
    const QFileInfo info(file);
    return QDir(info.absolutePath())
        .entryList({"." + info.fileName() + ".??????"}, QDir::Files | QDir::Hidden);
}

}  // namespace

TEST_F(KilledWriterTest, AWriteRemovesOnlyTheOldCopiesOfItsOwnFile) {
    // "%1" becomes the store's file name. Each row after the first departs from it in one way: too
    // young, no six-character ending, one character too many, no leading dot, or another file's
    // name.
    const struct {
        const char* name;
        int age;
        bool removed;
    } cases[] = {
        {".%1.Ab12Cd", 3600, true},
        {".%1.Ab12Ce", 10, false},  // its writer may still be at work
        {".%1.lock", 3600, false},
        {".%1.Ab12Cde", 3600, false},
        {"%1.Ab12Cd", 3600, false},
        {".Other.ini.Ab12Cd", 3600, false},
    };
    for (const Store& store : kStores) {
        SCOPED_TRACE(store.name);
        const QString file = root_.filePath(store.file);
        const QFileInfo info(file);
        for (const auto& c : cases) {
            const QString path = info.absolutePath() + "/" + QString(c.name).arg(info.fileName());
            QFile made(path);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            made.close();
            // The age is set after the file is closed, so that creating it cannot refresh the time
            // again.
            ASSERT_TRUE(KillTest::SetAge(path, c.age));
        }
        // Any ordinary write does the cleaning; nothing else is called for it.
        ASSERT_TRUE(store.write(file, "text"));
        for (const auto& c : cases)
            EXPECT_EQ(QFileInfo::exists(info.absolutePath() + "/" +
                                        QString(c.name).arg(info.fileName())),
                      !c.removed)
                << c.name;
    }
}

TEST_F(KilledWriterTest, WritersKilledAtRandomLeaveTheOldOrTheNewFile) {
    constexpr int kKills = 40;
    // Large enough that a kill often falls inside a write.
    const QString padding(256 * 1024, u'x');
    const auto text = [&](int kill, int step) {
        return QStringLiteral("%1-%2:").arg(kill).arg(step) + padding;
    };
    for (const Store& store : kStores) {
        SCOPED_TRACE(store.name);
        const QString file = root_.filePath(store.file);
        // The fixed seed gives both stores the same series of kill points in every run, though
        // where a kill lands still depends on timing.
        std::mt19937 random(7);
        for (int kill = 0; kill < kKills; ++kill) {
            const int reports = std::uniform_int_distribution(1, 3)(random);
            const std::chrono::microseconds delay(std::uniform_int_distribution(0, 4000)(random));
            // False means the child ended by itself, so a refused write fails the test here and is
            // not mistaken for a kill.
            ASSERT_TRUE(KillTest::KillAfter(reports, delay, [&](int step) {
                return store.write(file, text(kill, step));
            }));
            // A whole write of this child's, the last one reported or a later one.
            const QString found = store.read(file);
            // The text "3-2:xxx" gives "3-2" before the colon and step 2 after the dash. Steps
            // count from 0, so after two reports steps 0 and 1 are finished and the file must hold
            // step 1 or later. Comparing the whole text also catches a cut body or one left by an
            // earlier child.
            const int step = found.section(u':', 0, 0).section(u'-', 1).toInt();
            EXPECT_TRUE(step >= reports - 1 && found == text(kill, step))
                << "kill " << kill << " found " << found.left(12).toStdString();
        }
        const QStringList leftovers = Copies(file);
        RecordProperty(std::string(store.name) + " copies left", static_cast<int>(leftovers.size()));
        // Moves the leftovers to 360 seconds back, past the limit of 300; as fresh as they are,
        // the next write would leave them.
        for (const QString& name : leftovers)
            KillTest::SetAge(QFileInfo(file).absolutePath() + "/" + name, StaleFiles::MaxAgeSeconds + 60);
        ASSERT_TRUE(store.write(file, "after"));
        EXPECT_EQ(Copies(file), QStringList());
        EXPECT_EQ(store.read(file), "after");
    }
}
