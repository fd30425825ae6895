/*
 * Checks that changes recorded in a batch and committed together leave the same bytes in the hive
 * file as the same changes made one call at a time. Each list of operations is played twice from
 * one starting hive, first straight into the registry and then through a batch, and the files are
 * compared. Further tests check that a refused commit changes nothing, and that a snapshot agrees
 * with the direct reads and goes on showing what it saw after the hive has changed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <vector>

#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"
#include "platform/utility/TextFile.h"

using Registry::Hive;
using Registry::ValueType;

namespace {

// One change, made either as a single call or recorded in a batch.
struct Op {
    // The kind decides which fields count: text serves String and Binary, number serves Long, and
    // DeleteKey ignores value as well.
    enum Kind { String, Long, Binary, DeleteValue, DeleteKey } kind;
    QString key;
    QString value;
    QString text;
    qint32 number = 0;
};

// Results are dropped, since a case may delete something that is not there; what counts is the
// file left behind.
void Single(const Op& op) {
    switch (op.kind) {
        case Op::String: Registry::WriteString(Hive::LocalMachine, op.key, op.value, op.text); break;
        case Op::Long: Registry::WriteLong(Hive::LocalMachine, op.key, op.value, op.number); break;
        case Op::Binary:
            Registry::WriteBinary(Hive::LocalMachine, op.key, op.value, op.text.toUtf8());
            break;
        case Op::DeleteValue: Registry::DeleteValue(Hive::LocalMachine, op.key, op.value); break;
        case Op::DeleteKey: Registry::DeleteKey(Hive::LocalMachine, op.key); break;
    }
}

// Has to mirror Single kind for kind, with the same UTF-8 conversion for Binary, or the two runs
// would no longer describe the same changes.
void Record(Registry::Batch& batch, const Op& op) {
    switch (op.kind) {
        case Op::String: batch.WriteString(op.key, op.value, op.text); break;
        case Op::Long: batch.WriteLong(op.key, op.value, op.number); break;
        case Op::Binary: batch.WriteBinary(op.key, op.value, op.text.toUtf8()); break;
        case Op::DeleteValue: batch.DeleteValue(op.key, op.value); break;
        case Op::DeleteKey: batch.DeleteKey(op.key); break;
    }
}

// A hive with hand edits, values and nested keys that the changes below work on.
const QByteArray kStartingHive =
    "; kept by hand\r\n"
    "[Software\\Halvane\\Tools]\r\n"
    "LastProfile=string:Profile1\r\n"
    "DebugMode=long:-1\r\n"
    "[Software\\Halvane\\Hardware\\Card1\\Line1]\r\n"
    "Type=long:2\r\n"
    "[Software\\Halvane\\Hardware\\Card1\\Line2]\r\n"
    "Description=string:Mic\r\n";

struct Case {
    const char* name;
    std::vector<Op> ops;
};

// Operations run in the order listed, and a case has to alter the starting hive. In the last case
// the order decides the result: Line1 goes with Hardware, Line3 is written afterwards and loses
// its value again, and Card1 ends with Type 4. Were the key deletion applied last, nothing below
// Hardware would remain. The number -2147483647 - 1 is the smallest qint32, spelled so because
// 2147483648 does not fit an int.
const Case kCases[] = {
    {"new values of every type",
     {{Op::String, "Software\\New", "Text", " blanks and % = ; [x] ", 0},
      {Op::Long, "Software/New/Deeper", "Number", {}, -2147483647 - 1},
      {Op::Binary, "Software\\New", "Blob", "\x01\x02 raw", 0}}},
    {"replacing keeps the stored spelling and order",
     {{Op::Long, "software\\halvane\\TOOLS", "LASTPROFILE", {}, 7},
      {Op::String, "Software\\Halvane\\Tools", "debugmode", "now text", 0},
      {Op::String, "Software\\Halvane\\Tools", "Added", "last", 0}}},
    {"deleting values and keys",
     {{Op::DeleteValue, "Software\\Halvane\\Tools", "DebugMode", {}, 0},
      {Op::DeleteKey, "Software\\Halvane\\Hardware\\Card1", {}, {}, 0},
      {Op::DeleteValue, "Software\\Halvane\\Tools", "Missing", {}, 0},
      {Op::DeleteKey, "Software\\Nowhere", {}, {}, 0}}},
    {"a key deleted and written again, in order",
     {{Op::String, "Software\\Halvane\\Hardware\\Card1\\Line1", "Description", "first", 0},
      {Op::DeleteKey, "Software\\Halvane\\Hardware", {}, {}, 0},
      {Op::Long, "Software\\Halvane\\Hardware\\Card1\\Line3", "Type", {}, 1},
      {Op::DeleteValue, "Software\\Halvane\\Hardware\\Card1\\Line3", "Type", {}, 0},
      {Op::Long, "Software\\Halvane\\Hardware\\Card1", "Type", {}, 4}}},
};

class RegistryBatchTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs without a
    // valid root.
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    QString HiveFile() const { return root_.filePath("registry/machine.reg"); }
    // The file is flushed and closed when it goes out of scope, so the registry calls that follow
    // see all the bytes. A failed assertion leaves only this function, not the calling test.
    void PutHive(const QByteArray& bytes) const {
        QDir().mkpath(root_.filePath("registry"));
        QFile file(HiveFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The marker keeps an absent hive apart from an empty one.
    QByteArray HiveBytes() const {
        QFile file(HiveFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    TempRoot root_;
};

}  // namespace

TEST_F(RegistryBatchTest, ACommittedBatchLeavesTheHiveAsTheSingleCallsWould) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PutHive(kStartingHive);
        for (const Op& op : c.ops) Single(op);
        const QByteArray bySingleCalls = HiveBytes();
        // Without this, a case in which neither way changed anything would pass.
        ASSERT_NE(bySingleCalls, kStartingHive);

        // Both runs must start from the same bytes, or the second would build on the results of
        // the first.
        PutHive(kStartingHive);
        Registry::Batch batch(Hive::LocalMachine);
        for (const Op& op : c.ops) Record(batch, op);
        EXPECT_EQ(HiveBytes(), kStartingHive) << "a batch wrote before its commit";
        ASSERT_TRUE(batch.Commit());
        EXPECT_EQ(HiveBytes(), bySingleCalls);
        // The batch is emptied: committing it again changes nothing.
        PutHive(kStartingHive);
        // An empty batch commits successfully. Had the operations been kept, they would change the
        // fresh starting hive once more.
        EXPECT_TRUE(batch.Commit());
        EXPECT_EQ(HiveBytes(), kStartingHive);
    }
}

TEST_F(RegistryBatchTest, ARefusedCommitLeavesTheHiveAsItWas) {
    // The value alone is as long as the largest file allowed, so the key line and value name
    // around it push the file over the limit.
    const QString tooBig(TextFile::DefaultMaxFileBytes, u'x');
    const struct {
        const char* name;
        std::vector<Op> refused;
    } kRefusals[] = {
        {"the hive would be too large to read", {{Op::String, "Software\\Big", "Value", tooBig, 0}}},
        {"a value on the hive itself", {{Op::Long, "", "Value", {}, 1}}},
        {"deleting the hive itself", {{Op::DeleteKey, "\\", {}, {}, 0}}},
    };
    for (const auto& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        PutHive(kStartingHive);
        Registry::Batch batch(Hive::LocalMachine);
        // Valid changes stand before and after the refused one, so a commit that applied only part
        // of the batch would show in the bytes.
        batch.WriteString("Software\\Halvane\\Tools", "LastProfile", "changed");
        batch.DeleteKey("Software\\Halvane\\Hardware");
        for (const Op& op : refusal.refused) Record(batch, op);
        batch.WriteLong("Software\\After", "Value", 1);

        EXPECT_FALSE(batch.Commit());
        EXPECT_EQ(HiveBytes(), kStartingHive);
    }
}

TEST_F(RegistryBatchTest, ASnapshotReadsAsTheSingleReadsAndKeepsWhatItSaw) {
    // The added text opens the Tools key a second time, so the reads below must find values from
    // both sections under one key.
    PutHive(kStartingHive +
            "[Software\\Halvane\\Tools]\r\nLeading=string:  42 switches\r\nBlob=binary:00ff\r\n");
    const Registry::Snapshot snapshot(Hive::LocalMachine);
    const QString tools = "software/halvane/tools";
    // Covers a string, a number, a string with leading blanks, binary data and a value that does
    // not exist.
    for (const char* value : {"LastProfile", "DebugMode", "Leading", "Blob", "Missing"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(snapshot.TypeOf(tools, value), Registry::TypeOf(Hive::LocalMachine, tools, value));
        EXPECT_EQ(snapshot.ReadRegistryString(tools, value, "dflt"),
                  RegistryAccess::ReadRegistryString(Hive::LocalMachine, tools, value, "dflt"));
        EXPECT_EQ(snapshot.ReadRegistryLong(tools, value, 9),
                  RegistryAccess::ReadRegistryLong(Hive::LocalMachine, tools, value, 9));
        // Both outputs start with the same marker, so a read that fails must also treat its output
        // alike on both sides.
        QString text = "untouched", singleText = "untouched";
        EXPECT_EQ(snapshot.ReadString(tools, value, text),
                  Registry::ReadString(Hive::LocalMachine, tools, value, singleText));
        EXPECT_EQ(text, singleText);
        QByteArray bytes = "untouched", singleBytes = "untouched";
        EXPECT_EQ(snapshot.ReadBinary(tools, value, bytes),
                  Registry::ReadBinary(Hive::LocalMachine, tools, value, singleBytes));
        EXPECT_EQ(bytes, singleBytes);
    }
    // A fixed expectation, because two reads could agree on a wrong number: the leading blanks are
    // skipped and the text after 42 is ignored.
    EXPECT_EQ(snapshot.ReadRegistryLong(tools, "Leading", 0), 42);
    // Card1 has no section line of its own in the file and is known only through the two keys
    // below it.
    EXPECT_EQ(snapshot.SubKeys("Software\\Halvane\\Hardware\\Card1"),
              QStringList({"Line1", "Line2"}));

    ASSERT_TRUE(Registry::DeleteKey(Hive::LocalMachine, "Software\\Halvane"));
    EXPECT_TRUE(snapshot.KeyExists("Software\\Halvane\\Tools"));
    EXPECT_FALSE(Registry::KeyExists(Hive::LocalMachine, "Software\\Halvane\\Tools"));
}
