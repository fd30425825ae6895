/*
 * Checks that processes sharing a settings file or a registry hive neither lose each other's
 * changes nor see a half-written file. Each test forks its writers, waits for them through their
 * exit status, and then counts in the parent what the files hold. Writers use keys of their own
 * prefix, so a change overwritten by the other process shows up as a missing key.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"

// Other programs are other processes: each test forks writers that work on the same files.
namespace {

// The child leaves through _exit, so no destructor or exit handler inherited from the parent runs
// in it; a normal exit could remove the temporary folder that the parent still uses. The outcome
// of the work travels back as the exit status.
pid_t Spawn(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work() ? 0 : 1);
    return child;
}

// The test for a positive id comes first because a failed fork gives -1, and waitpid would take
// that as "any child".
bool Succeeded(pid_t child) {
    int status = -1;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Runs `work` in two processes at once, one with the prefix "a", the other with "b".
void RunAsTwoWriters(const std::function<bool(const QString& prefix)>& work) {
    // Both children are started before either is waited for; otherwise they would run one after
    // the other and never compete.
    const pid_t first = Spawn([&] { return work("a"); });
    const pid_t second = Spawn([&] { return work("b"); });
    EXPECT_TRUE(Succeeded(first));
    EXPECT_TRUE(Succeeded(second));
}

bool WriteKeys(const QString& file, const QString& prefix) {
    // Every key is a write of its own, so the two processes get 40 chances each to overwrite the
    // other's change.
    for (int i = 0; i < 40; ++i)
        if (!PrivateProfile::WriteString("Shared", prefix + QString::number(i), "x", file))
            return false;
    return true;
}

}  // namespace

TEST(Concurrency, ReaderSeesTheOldOrTheNewFileNeverATornOne) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Settings.ini");
    // A generation key and a large section after it, so that a torn read loses lines.
    constexpr int kPadding = 1000;
    QByteArray bytes = "[S]\r\nGeneration=0\r\n[Pad]\r\n";
    for (int i = 0; i < kPadding; ++i) bytes += "Key" + QByteArray::number(i) + "=value\r\n";
    QFile initial(file);
    ASSERT_TRUE(initial.open(QIODevice::WriteOnly) && initial.write(bytes) == bytes.size());
    initial.close();

    // The writer only ever raises the number, which lets the reader below take any step back as an
    // error.
    const pid_t writer = Spawn([&] {
        for (int generation = 1; generation <= 150; ++generation)
            if (!PrivateProfile::WriteString("S", "Generation", QString::number(generation), file))
                return false;
        return true;
    });
    ASSERT_GT(writer, 0);
    int last = 0;
    bool torn = false;
    // The limit on reads ends the loop even if the writer fails early and 150 never appears.
    for (int read = 0; read < 20000 && !torn; ++read) {
        const int generation = PrivateProfile::GetInt("S", "Generation", -1, file);
        const qsizetype keys = PrivateProfile::GetKeys("Pad", file).size();
        // A missing or empty file counts as torn too: the generation then reads as -1, below the
        // starting 0, and the padding keys are not 1000.
        torn = generation < last || keys != kPadding;
        last = generation;
        if (last == 150) break;
    }
    EXPECT_TRUE(Succeeded(writer));
    EXPECT_FALSE(torn) << "generation " << last;
    EXPECT_EQ(PrivateProfile::GetInt("S", "Generation", -1, file), 150);
}

TEST(Concurrency, TwoProcessesWritingOneIniFileLoseNoChange) {
    QTemporaryDir dir;
    const QString file = dir.filePath("CartGroups.ini");
    RunAsTwoWriters([&](const QString& prefix) { return WriteKeys(file, prefix); });
    // Two writers with 40 keys each: a0 to a39 and b0 to b39.
    EXPECT_EQ(PrivateProfile::GetKeys("Shared", file).size(), 80);
}

TEST(Concurrency, TwoProcessesCommittingBatchesToOneIniFileLoseNoChange) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Split1.ini");
    const auto commitBatches = [&](const QString& prefix) {
        for (int round = 0; round < 10; ++round) {
            PrivateProfile::Batch batch(file);
            for (int i = 0; i < 20; ++i)
                batch.WriteString("Round" + QString::number(round), prefix + QString::number(i),
                                  "x");
            // The deletion meets a key written earlier in the same batch, so each writer leaves 19
            // of its 20 keys and a section ends with 38.
            batch.DeleteKey("Round" + QString::number(round), prefix + "0");
            if (!batch.Commit()) return false;
        }
        return true;
    };
    RunAsTwoWriters(commitBatches);
    ASSERT_EQ(PrivateProfile::GetSectionNames(file).size(), 10);
    for (int round = 0; round < 10; ++round)
        EXPECT_EQ(PrivateProfile::GetKeys("Round" + QString::number(round), file).size(), 38);
}

TEST(Concurrency, TwoProcessesWritingOneHiveLoseNoChange) {
    TempRoot root;
    const auto writeValues = [](const QString& prefix) {
        for (int i = 0; i < 40; ++i)
            if (!Registry::WriteLong(Registry::Hive::CurrentUser, "Software\\Shared",
                                     prefix + QString::number(i), i))
                return false;
        return true;
    };
    RunAsTwoWriters(writeValues);
    // The key is looked up in another case than it was written in, and must still give all 2 x 40
    // values.
    EXPECT_EQ(Registry::ValueNames(Registry::Hive::CurrentUser, "software\\shared").size(), 80);
}

TEST(Concurrency, TwoProcessesCommittingBatchesToOneHiveLoseNoChange) {
    TempRoot root;
    const auto commitBatches = [](const QString& prefix) {
        for (int round = 0; round < 10; ++round) {
            const QString key = "Software\\Round" + QString::number(round);
            Registry::Batch batch(Registry::Hive::CurrentUser);
            for (int i = 0; i < 20; ++i) batch.WriteLong(key, prefix + QString::number(i), i);
            batch.DeleteValue(key, prefix + "0");
            // Deleting the key before writing below it checks that a batch keeps its order: the
            // subkey must exist afterwards. With one from each writer, "aGone" and "bGone", a
            // round's key ends with two subkeys.
            batch.DeleteKey(key + "\\" + prefix + "Gone");
            batch.WriteString(key + "\\" + prefix + "Gone", "Value", "x");
            if (!batch.Commit()) return false;
        }
        return true;
    };
    RunAsTwoWriters(commitBatches);
    // The counts below all come from this one snapshot, taken after both writers have ended.
    const Registry::Snapshot hive(Registry::Hive::CurrentUser);
    ASSERT_EQ(hive.SubKeys("Software").size(), 10);
    for (int round = 0; round < 10; ++round) {
        const QString key = "Software\\Round" + QString::number(round);
        // Each writer adds 20 values and deletes one, so 2 x 19 remain.
        EXPECT_EQ(hive.ValueNames(key).size(), 38);
        EXPECT_EQ(hive.SubKeys(key).size(), 2);
    }
}
