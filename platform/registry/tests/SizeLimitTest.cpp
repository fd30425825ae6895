/*
 * Runs one size check over two stores, the settings file and the registry hive. A table of small
 * functions hides how each store finds its file and addresses a value, so the test body is the
 * same for both. It fills a store to over half the limit, tries a second value of that size, and
 * then checks the file's bytes, the stored values and a further small write.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"
#include "platform/utility/TextFile.h"

// A write whose file would be too large to read again must be refused, leaving the file as it
// was; otherwise one oversized value turns every key into its default and blocks every write.
namespace {

class SizeLimitTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    // A missing file gives the same empty result as an empty one, so the comparison relies on the
    // successful writes made before it.
    static QByteArray Bytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempRoot root_;
};

// The hive's functions ignore the file argument, because the registry finds its own file; the path
// still serves to compare the bytes.
struct Store {
    const char* name;
    std::function<QString(const QString& root)> file;
    std::function<bool(const QString& file, const QString& key, const QString& value)> write;
    std::function<QString(const QString& file, const QString& key)> read;
};

const Store kStores[] = {
    {"settings file", [](const QString& root) { return root + "/Settings.ini"; },
     [](const QString& file, const QString& key, const QString& value) {
         return PrivateProfile::WriteString("Section", key, value, file);
     },
     [](const QString& file, const QString& key) {
         return PrivateProfile::GetString("Section", key, "<default>", file, 1 << 30);
     }},
    {"registry hive", [](const QString& root) { return root + "/registry/machine.reg"; },
     [](const QString&, const QString& key, const QString& value) {
         return Registry::WriteString(Registry::Hive::LocalMachine, "Software\\Test", key, value);
     },
     [](const QString&, const QString& key) {
         return RegistryAccess::ReadRegistryString(Registry::Hive::LocalMachine,
                                                   "Software\\Test", key, "<default>");
     }},
};

}  // namespace

TEST_F(SizeLimitTest, AWriteTooLargeToReadBackIsRefusedAndTheFileStays) {
    // Two of these do not fit together; one does.
    const QString big(TextFile::DefaultMaxFileBytes * 6 / 10, u'x');
    // With a limit of 1000, for example, big would have 600 characters: one fits with its key and
    // name, two need over 1200.
    for (const Store& store : kStores) {
        SCOPED_TRACE(store.name);
        const QString file = store.file(root_.path());
        ASSERT_TRUE(store.write(file, "Small", "kept"));
        ASSERT_TRUE(store.write(file, "First", big));
        const QByteArray before = Bytes(file);

        EXPECT_FALSE(store.write(file, "Second", big));
        // Compared inside EXPECT_TRUE so that a failure does not print both huge files.
        EXPECT_TRUE(Bytes(file) == before) << "the file changed";
        EXPECT_EQ(store.read(file, "Small"), "kept");
        EXPECT_EQ(store.read(file, "First").size(), big.size());
        EXPECT_EQ(store.read(file, "Second"), "<default>");
        // Writes that fit go on working.
        EXPECT_TRUE(store.write(file, "Small", "changed"));
        // Shows that the refusal left the store usable and was not caused by the file's present
        // size.
        EXPECT_EQ(store.read(file, "Small"), "changed");
    }
}
