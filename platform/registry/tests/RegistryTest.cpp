/*
 * Pins down how the registry treats names, types, deletions and its text file. Some tests write
 * through the calls and read back, others put bytes into the hive file by hand or look at the
 * bytes the calls left. Each test gets its own temporary root, so it begins without a hive and the
 * first write creates one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <limits>

#include "platform/registry/Registry.h"
#include "testsupport/TempRoot.h"

using Registry::Hive;
using Registry::ValueType;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    QString HiveFile(const char* name = "machine.reg") const {
        return root_.filePath(QString("registry/") + name);
    }
    void PutHive(const QByteArray& bytes) const {
        QDir().mkpath(root_.filePath("registry"));
        // Opening with WriteOnly alone also empties an existing file, so several hives can be put
        // in turn without leftovers from a longer one.
        QFile file(HiveFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray HiveBytes() const {
        QFile file(HiveFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    TempRoot root_;
};

const Hive kMachine = Hive::LocalMachine;

}  // namespace

TEST_F(RegistryTest, EveryTypeRoundTripsWithAwkwardNamesAndData) {
    // These strings hold characters with a meaning in the hive file: line breaks end an entry,
    // edge blanks could be trimmed, and % starts an escape.
    const QString strings[] = {"",        "plain",         " edge blanks\t", "100% sure",
                               "a=b;[c]", "line\r\nbreak", u"Café ☃"_qs,     "\\\\server\\share"};
    // The empty name is a valid value name. "%41" would come back as "A" if its percent sign were
    // stored without being escaped.
    const QString names[] = {"", "a=b", "[x]", " sp ", ";c", "%41"};
    for (const QString& name : names) {
        for (const QString& text : strings) {
            ASSERT_TRUE(Registry::WriteString(kMachine, "Software\\T", name, text));
            QString out;
            EXPECT_TRUE(Registry::ReadString(kMachine, "Software\\T", name, out));
            EXPECT_EQ(out, text) << name.toStdString();
        }
    }
    for (const qint32 number :
         {0, -1, 7, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()}) {
        ASSERT_TRUE(Registry::WriteLong(kMachine, "Software\\T", "n", number));
        qint32 out = 0;
        // For the number 0 only the returned true shows that the value was read, as out already
        // holds 0.
        EXPECT_TRUE(Registry::ReadLong(kMachine, "Software\\T", "n", out));
        EXPECT_EQ(out, number);
    }
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    // The length 2 is given because a plain literal would end at its first zero byte.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\x00\xff", 2), all}) {
        ASSERT_TRUE(Registry::WriteBinary(kMachine, "Software\\T", "b", bytes));
        // The old content shows that reading an empty binary value clears the output instead of
        // leaving it.
        QByteArray out("stale");
        EXPECT_TRUE(Registry::ReadBinary(kMachine, "Software\\T", "b", out));
        EXPECT_EQ(out, bytes);
    }
    // Names come back in the order of their first write. Each text name was overwritten eight
    // times, yet it appears once and in its old place.
    EXPECT_EQ(Registry::ValueNames(kMachine, "software\\t"),
              QStringList({"", "a=b", "[x]", " sp ", ";c", "%41", "n", "b"}));
}

TEST_F(RegistryTest, ReadsOfAnotherTypeOrAMissingValueLeaveTheOutput) {
    ASSERT_TRUE(Registry::WriteLong(kMachine, "K", "n", 5));
    QString text = "kept";
    // Three ways to fail: the value has another type, the value is missing, the key is missing. In
    // none of them may the output change.
    EXPECT_FALSE(Registry::ReadString(kMachine, "K", "n", text));
    EXPECT_FALSE(Registry::ReadString(kMachine, "K", "missing", text));
    EXPECT_FALSE(Registry::ReadString(kMachine, "Missing", "n", text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(Registry::TypeOf(kMachine, "K", "n"), ValueType::Long);
    EXPECT_EQ(Registry::TypeOf(kMachine, "K", "missing"), ValueType::None);
    // "N" and "n" are the same value, so this write replaces the number and its type.
    ASSERT_TRUE(Registry::WriteString(kMachine, "K", "N", "now text"));
    EXPECT_EQ(Registry::TypeOf(kMachine, "K", "n"), ValueType::String);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(Registry::WriteLong(kMachine, "SOFTWARE\\Halvane", "DebugMode", 10));
    // Forward slashes separate keys too, and a trailing one adds no empty key.
    ASSERT_TRUE(Registry::WriteString(kMachine, "software/halvane/Orvane v3/", "LastProfile", "P"));
    // Leading and doubled slashes are skipped, so this reaches SOFTWARE\Halvane and replaces the
    // 10 stored under DebugMode.
    ASSERT_TRUE(Registry::WriteLong(kMachine, "/Software//HALVANE", "debugmode", 11));
    qint32 mode = 0;
    EXPECT_TRUE(Registry::ReadLong(kMachine, "software\\halvane", "DEBUGMODE", mode));
    EXPECT_EQ(mode, 11);
    // An empty path stands for the top of the hive when listing.
    EXPECT_EQ(Registry::SubKeys(kMachine, ""), QStringList({"SOFTWARE"}));
    EXPECT_EQ(Registry::SubKeys(kMachine, "software"), QStringList({"Halvane"}));
    EXPECT_EQ(Registry::ValueNames(kMachine, "Software\\Halvane"), QStringList({"DebugMode"}));
    EXPECT_TRUE(Registry::KeyExists(kMachine, "SOFTWARE\\HALVANE\\ORVANE V3"));
    EXPECT_FALSE(Registry::KeyExists(kMachine, "SOFTWARE\\Other"));
    EXPECT_FALSE(Registry::KeyExists(Hive::CurrentUser, "SOFTWARE"));  // the hives are apart
}

TEST_F(RegistryTest, DeleteKeyTakesEverythingBelowAndKeepsTheParent) {
    ASSERT_TRUE(Registry::WriteLong(kMachine, "A\\B\\C", "v", 1));
    ASSERT_TRUE(Registry::WriteLong(kMachine, "A\\B", "v", 2));
    ASSERT_TRUE(Registry::WriteLong(kMachine, "A\\Sibling", "v", 3));
    EXPECT_TRUE(Registry::DeleteKey(kMachine, "a\\b"));
    EXPECT_FALSE(Registry::KeyExists(kMachine, "A\\B"));
    EXPECT_FALSE(Registry::KeyExists(kMachine, "A\\B\\C"));
    EXPECT_EQ(Registry::SubKeys(kMachine, "A"), QStringList({"Sibling"}));
    EXPECT_TRUE(Registry::DeleteKey(kMachine, "A\\Sibling"));
    // A never had a value of its own and has now lost both keys below it, but it still exists.
    EXPECT_TRUE(Registry::KeyExists(kMachine, "A"));
    EXPECT_FALSE(Registry::DeleteKey(kMachine, "A\\Missing"));
    // The top of the hive can be listed, but it can neither be deleted nor hold a value.
    EXPECT_FALSE(Registry::DeleteKey(kMachine, ""));
    EXPECT_FALSE(Registry::WriteLong(kMachine, "", "v", 1));

    EXPECT_TRUE(Registry::WriteLong(kMachine, "A", "v", 4));
    // The first deletion finds "v" despite the other case. The second returns false because
    // nothing is left to delete, and the key outlives its last value.
    EXPECT_TRUE(Registry::DeleteValue(kMachine, "A", "V"));
    EXPECT_FALSE(Registry::DeleteValue(kMachine, "A", "v"));
    EXPECT_TRUE(Registry::KeyExists(kMachine, "A"));
}

TEST_F(RegistryTest, HiveFileIsReadableText) {
    // The leading blank is stored as %20, since plain blanks at the edge of a value are trimmed on
    // reading.
    ASSERT_TRUE(Registry::WriteString(kMachine, "SOFTWARE\\Halvane", "DebugPath", " /var/log"));
    ASSERT_TRUE(Registry::WriteLong(kMachine, "SOFTWARE\\Halvane", "DebugMode", -1));
    ASSERT_TRUE(Registry::WriteBinary(kMachine, "SOFTWARE\\Halvane\\Empty", "Blob", "\x01\xab"));
    // Removing the only value leaves a key with nothing in it, which must still get its section
    // line in the file.
    ASSERT_TRUE(Registry::DeleteValue(kMachine, "SOFTWARE\\Halvane\\Empty", "Blob"));
    const QString text = QString::fromUtf8(HiveBytes());
    // Only the end of the file is compared, so text above the first key is left open.
    EXPECT_TRUE(
        text.endsWith("\r\n"
                      "[SOFTWARE\\Halvane]\r\n"
                      "DebugPath=string:%20/var/log\r\n"
                      "DebugMode=long:-1\r\n"
                      "\r\n"
                      "[SOFTWARE\\Halvane\\Empty]\r\n"))
        << text.toStdString();
}

TEST_F(RegistryTest, DamagedAndHandEditedFilesReadWhatMakesSense) {
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"binary junk", QByteArray("\x00\xff[\x01]=\n\n\x80", 9)},
        {"cut key line", "[SOFTWARE\\Hal"},
        {"values before any key", "Lost=long:1\r\n"},
        {"bad values", "[K]\r\nn=long:12x\r\nb=binary:abc\r\nt=unknown:1\r\nnoequals\r\n"},
        {"too deep", "[" + QByteArray("a\\").repeated(600) + "]\r\nv=long:1\r\n"},
    };
    // Bad entries are dropped, not reported: "12x" is no whole number, "abc" has an odd count of
    // hex digits, and a key line without its bracket opens no key. In each case K shows no values
    // and reads give the default. The write must still succeed, so a damaged file does not block
    // the hive.
    for (const auto& c : cases) {
        PutHive(c.bytes);
        EXPECT_TRUE(Registry::ValueNames(kMachine, "K").isEmpty()) << c.name;
        EXPECT_EQ(RegistryAccess::ReadRegistryLong(kMachine, "K", "n", -1), -1) << c.name;
        EXPECT_TRUE(Registry::WriteLong(kMachine, "K", "ok", 1)) << c.name;
    }

    PutHive(
        " ; edited by hand\n"
        "  [ Software \\ Halvane ]  \n"
        "  DebugMode = long: 7 \n"
        "debugmode=long:8\n"
        "Path=string:C:\\100%\n"
        "[software\\halvane]\n"
        "Late=LONG:9\n");
    // Of two entries for the same name the first wins, so 7 is read and not 8. Blanks around the
    // names, the type and the number do not matter.
    EXPECT_EQ(RegistryAccess::ReadRegistryLong(kMachine, "Software\\Halvane", "DebugMode"), 7);
    // A percent sign without two hex digits after it stands for itself.
    EXPECT_EQ(RegistryAccess::ReadRegistryString(kMachine, "Software\\Halvane", "Path"),
              "C:\\100%");
    // The type word ignores case, and a key opened twice collects the values of both sections.
    EXPECT_EQ(RegistryAccess::ReadRegistryLong(kMachine, "Software\\Halvane", "Late"), 9);
}

TEST_F(RegistryTest, AccessGivesDefaultsAndReadsTheOtherSimpleType) {
    EXPECT_EQ(RegistryAccess::ReadRegistryString(kMachine, "K", "s", "dflt"), "dflt");
    EXPECT_EQ(RegistryAccess::ReadRegistryLong(kMachine, "K", "n", -1), -1);
    ASSERT_TRUE(RegistryAccess::WriteRegistryString(kMachine, "K", "AutoAdminLogon", "1"));
    ASSERT_TRUE(RegistryAccess::WriteRegistryLong(kMachine, "K", "NoReminder", 5));
    ASSERT_TRUE(Registry::WriteBinary(kMachine, "K", "Blob", "x"));
    // Strings and numbers convert both ways, "1" to 1 and 5 to "5". Binary data converts to
    // neither, so those reads give the default.
    EXPECT_EQ(RegistryAccess::ReadRegistryLong(kMachine, "K", "AutoAdminLogon"), 1);
    EXPECT_EQ(RegistryAccess::ReadRegistryString(kMachine, "K", "NoReminder"), "5");
    EXPECT_EQ(RegistryAccess::ReadRegistryLong(kMachine, "K", "Blob", -1), -1);
    EXPECT_EQ(RegistryAccess::ReadRegistryString(kMachine, "K", "Blob", "d"), "d");

    const QString ini = root_.filePath("Split1.ini");
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\r\nSplitName=North\r\n");
    // Closing writes out the buffered text before the file is read by its path.
    file.close();
    // Section and key names ignore case here as well, and a missing key gives the default.
    EXPECT_EQ(RegistryAccess::ReadIniString("general", "splitname", "Split 1", ini), "North");
    EXPECT_EQ(RegistryAccess::ReadIniString("General", "TXChainCode", "T", ini), "T");
}
