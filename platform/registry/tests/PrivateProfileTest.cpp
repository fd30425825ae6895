/*
 * Pins down how private-profile files are read and written, byte for byte where it matters. The
 * fixture puts raw bytes into a temporary folder, the tests call the profile functions on the
 * path, and the raw bytes are read back without going through those functions. Reads are checked
 * against one hand-written sample, writes against the complete file expected. The last tests
 * compare a batch with the same changes made singly, and check that a refused or dropped batch
 * leaves no trace.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/registry/PrivateProfile.h"

namespace {

class PrivateProfileTest : public ::testing::Test {
protected:
    QString Path(const QString& name = "Settings.ini") const { return dir_.filePath(name); }

    // Replaces the whole file in place; the bytes are flushed when the QFile goes out of scope at
    // the end. A failed open ends only this helper, though it still marks the test as failed.
    void Put(const QByteArray& bytes, const QString& name = "Settings.ini") const {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The marker text keeps a missing file apart from an empty one in a comparison.
    QByteArray Bytes(const QString& name = "Settings.ini") const {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir_;
};

// Holds one line for each reading rule: blanks around names and values, quotes matched and
// unmatched, numbers with trailing text or too large, a key and a section that occur twice, and
// lines that are no entry at all. The single byte E9 is "é" in the Windows Latin code page and is
// not valid UTF-8, so "Town" tests that fallback.
const QByteArray kReadFixture =
    "; written by hand\r\n"
    "Orphan=before any section\r\n"
    "[General]\r\n"
    "  Name = Studio One \r\n"
    "Number=12abc\r\n"
    "Empty=\r\n"
    "Negative=-5\r\n"
    "Spaced=\t 7\r\n"
    "Text=abc\r\n"
    "Quoted=\"  hello  \"\r\n"
    "Single='x'\r\n"
    "Unmatched=\"abc\r\n"
    "QuotedNumber=\"12\"\r\n"
    "Hex=0x10\r\n"
    "Big=99999999999\r\n"
    "Small=-99999999999\r\n"
    "Plus=+3\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "Town=Caf\xe9\r\n"
    ";Commented=1\r\n"
    "just a line\r\n"
    "\r\n"
    "[general]\r\n"
    "Second=only here\r\n"
    "[ Other ] trailing words\r\n"
    "Key=value\r\n";

}  // namespace

TEST_F(PrivateProfileTest, StringReadsFollowThePlatformRules) {
    Put(kReadFixture);
    // An existing key with no value reads as empty, not as the default. One matching pair of
    // quotes is taken off, double or single, and the blanks inside it stay; an unmatched quote is
    // part of the value.
    const struct {
        const char* section;
        const char* key;
        const char* defaultValue;
        QString expected;
    } cases[] = {
        {"General", "Name", "d", "Studio One"}, {"GENERAL", "name", "d", "Studio One"},
        {"General", "Missing", "d", "d"},       {"Missing", "Name", "d", "d"},
        {"General", "Missing", "d  \t", "d"},  // trailing blanks of a default go
        {"General", "Empty", "d", ""},          {"General", "Quoted", "d", "  hello  "},
        {"General", "Single", "d", "x"},        {"General", "Unmatched", "d", "\"abc"},
        {"General", "Dup", "d", "first"},       {"General", "Town", "d", u"Café"_qs},
        {"General", "Second", "d", "d"},  // only the first [General] counts
        {"General", ";Commented", "d", "d"},    {"", "Orphan", "d", "d"},
        {"Other", "Key", "d", "value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivateProfile::GetString(c.section, c.key, c.defaultValue, Path()), c.expected)
            << c.section << "/" << c.key;
    // A file that does not exist reads like one without the key.
    EXPECT_EQ(PrivateProfile::GetString("General", "Name", "d", Path("none.ini")), "d");
}

TEST_F(PrivateProfileTest, StringReadsAreCutToTheBuffer) {
    Put(kReadFixture);
    // The size counts the closing NUL, so 5 leaves room for four characters, "Stud", and both 1
    // and 0 leave room for none. The default is cut in the same way: 4 gives "def".
    EXPECT_EQ(PrivateProfile::GetString("General", "Name", "", Path(), 5), "Stud");
    EXPECT_EQ(PrivateProfile::GetString("General", "Name", "", Path(), 1), "");
    EXPECT_EQ(PrivateProfile::GetString("General", "Name", "", Path(), 0), "");
    EXPECT_EQ(PrivateProfile::GetString("General", "None", "default", Path(), 4), "def");
}

TEST_F(PrivateProfileTest, IntegerReadsTakeTheLeadingDecimalNumber) {
    Put(kReadFixture);
    // Reading stops at the first character that is no digit, so "12abc" gives 12 and "0x10" gives
    // 0. Numbers too large for 32 bits are held to the nearest limit. The default of 42 appears
    // only for a missing key; an empty or non-numeric value gives 0. The smallest number is
    // spelled as a subtraction because 2147483648 does not fit an int.
    const struct {
        const char* key;
        qint32 expected;
    } cases[] = {
        {"Number", 12}, {"Empty", 0},        {"Negative", -5},
        {"Spaced", 7},  {"Text", 0},         {"QuotedNumber", 12},
        {"Hex", 0},     {"Big", 2147483647}, {"Small", -2147483647 - 1},
        {"Plus", 3},    {"Missing", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivateProfile::GetInt("general", c.key, 42, Path()), c.expected) << c.key;
    EXPECT_EQ(PrivateProfile::GetInt("General", "Number", 42, Path("none.ini")), 42);
}

TEST_F(PrivateProfileTest, ListsSectionsKeysAndLines) {
    Put(kReadFixture);
    // The names are listed as written and a repeated section is listed again, although lookups
    // reach only the first one.
    EXPECT_EQ(PrivateProfile::GetSectionNames(Path()),
              QStringList({"General", "general", "Other"}));
    EXPECT_EQ(PrivateProfile::GetKeys("other", Path()), QStringList({"Key"}));
    const QStringList lines = PrivateProfile::GetSection("GENERAL", Path());
    // The 17 entries run from "Name" to "Town", with both "dup" lines; the comment, the line
    // without "=" and the blank line are left out. Blanks around the name and value go, but quotes
    // stay, unlike in a read of a single string.
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines[0], "Name=Studio One");
    EXPECT_EQ(lines[6], "Quoted=\"  hello  \"");
    EXPECT_EQ(lines[16], u"Town=Café"_qs);
    EXPECT_TRUE(PrivateProfile::GetSection("Missing", Path()).isEmpty());
}

TEST_F(PrivateProfileTest, SectionReadStopsAtThePlatformBuffer) {
    QByteArray bytes = "[Big]\r\n";
    QStringList all;
    for (int i = 0; i < 2000; ++i) {
        // A line such as "k0000=" and twenty "v" has 26 characters, 27 with its NUL, so 2000 of
        // them need 54000 and overflow the buffer.
        all << QString("k%1=%2").arg(i, 4, 10, QChar('0')).arg(QString(20, QChar('v')));
        bytes += all.last().toUtf8() + "\r\n";
    }
    Put(bytes);
    const QStringList lines = PrivateProfile::GetSection("Big", Path());
    qsizetype used = 1;  // the closing NUL
    for (const QString& line : lines) used += line.size() + 1;
    // The buffer is filled exactly: after the closing NUL, 32766 characters hold 1213 whole lines
    // (32751) and leave 15, which is 14 characters of the next line and its NUL. So the last line
    // is a true beginning of its original, and all before it are complete.
    EXPECT_EQ(used, 32767);
    EXPECT_EQ(lines.mid(0, lines.size() - 1), all.mid(0, lines.size() - 1));
    EXPECT_TRUE(all[lines.size() - 1].startsWith(lines.last()));
    EXPECT_LT(lines.last().size(), all[lines.size() - 1].size());
}

TEST_F(PrivateProfileTest, WritesChangeOnlyTheirLinesAndKeepTheRest) {
    Put("; top comment\r\n"
        "[General]\r\n"
        "Name=Old\r\n"
        "; keep me\r\n"
        "odd line\r\n"
        "Town=Caf\xe9\r\n"
        "\r\n"
        "[Other]\r\n"
        "Key=value\r\n");
    // The lookup ignores case, and the line keeps the spelling the file has: "Name", not "name".
    EXPECT_TRUE(PrivateProfile::WriteString("GENERAL", "name", "New", Path()));
    EXPECT_TRUE(PrivateProfile::WriteString("General", "Added", "", Path()));
    EXPECT_TRUE(PrivateProfile::WriteString("Fresh", "K", "v", Path()));
    EXPECT_TRUE(PrivateProfile::DeleteKey("other", "KEY", Path()));
    // The new key goes after the section's last line but before the blank line that sets off the
    // next section, and a new section goes to the end. "[Other]" stays although its only key is
    // gone. The old single-byte "é" comes back as UTF-8, since the rewrite covers the whole file.
    EXPECT_EQ(Bytes(),
              "; top comment\r\n"
              "[General]\r\n"
              "Name=New\r\n"
              "; keep me\r\n"
              "odd line\r\n"
              "Town=Caf\xc3\xa9\r\n"
              "Added=\r\n"
              "\r\n"
              "[Other]\r\n"
              "[Fresh]\r\n"
              "K=v\r\n");
    EXPECT_EQ(PrivateProfile::GetString("General", "Added", "d", Path()), "");
    // Deleting a section takes its comments, odd lines and blank line along, up to the next
    // header; the comment above the header stays.
    EXPECT_TRUE(PrivateProfile::DeleteSection("general", Path()));
    EXPECT_EQ(Bytes(), "; top comment\r\n[Other]\r\n[Fresh]\r\nK=v\r\n");
}

TEST_F(PrivateProfileTest, WriteCreatesTheFileAndTurnsLineFeedsIntoCrLf) {
    EXPECT_TRUE(PrivateProfile::WriteString("A", "k", "1", Path("new.ini")));
    EXPECT_EQ(Bytes("new.ini"), "[A]\r\nk=1\r\n");
    // Only "k" is changed below, yet every line of the file ends in CR LF afterwards.
    Put("[A]\nk=1\nother=2\n", "lf.ini");
    // Stored paths may use backslashes.
    EXPECT_TRUE(PrivateProfile::WriteString("A", "k", "2", Path("lf.ini").replace('/', '\\')));
    EXPECT_EQ(Bytes("lf.ini"), "[A]\r\nk=2\r\nother=2\r\n");
}

TEST_F(PrivateProfileTest, DeletesOnAMissingFileSucceedWithoutCreatingIt) {
    // There is nothing to delete, so the wanted state is already there and the call succeeds.
    EXPECT_TRUE(PrivateProfile::DeleteKey("A", "k", Path()));
    EXPECT_TRUE(PrivateProfile::DeleteSection("A", Path()));
    EXPECT_FALSE(QFile::exists(Path()));
    // A write creates a missing file but not a missing folder.
    EXPECT_FALSE(PrivateProfile::WriteString("A", "k", "v", Path("missing/x.ini")));
}

TEST_F(PrivateProfileTest, RefusesNamesAndValuesTheFileCannotHold) {
    const QByteArray before = "[A]\r\nk=1\r\n";
    Put(before);
    // Each of these would read back as something else: "=" would split the key early, a leading
    // "[" or ";" would make the line a header or a comment, "]" would end the section name, and a
    // line break would start a new line. A key that is empty or only blanks has no name to find it
    // by.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"A", "a=b", "v"},  {"A", "", "v"},    {"A", "  ", "v"},  {"A]", "k", "v"},
        {"A", "[k", "v"},   {"A", ";k", "v"},  {"A\r", "k", "v"}, {"A", "k\n", "v"},
        {"A", "k", "x\ny"}, {"A", "k", "x\r"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(PrivateProfile::WriteString(c.section, c.key, c.value, Path()))
            << c.section << "/" << c.key;
    EXPECT_EQ(Bytes(), before);
}

TEST_F(PrivateProfileTest, ReadsSeeEveryChangeOfTheFile) {
    Put("[General]\r\nReloadNeeded=0\r\n");
    EXPECT_EQ(PrivateProfile::GetInt("General", "ReloadNeeded", -1, Path()), 0);
    // With an equal size, and possibly an equal timestamp, the change can be seen only if the
    // reader does not rely on the size alone.
    Put("[General]\r\nReloadNeeded=1\r\n");  // same size, written in place
    EXPECT_EQ(PrivateProfile::GetInt("General", "ReloadNeeded", -1, Path()), 1);
    // Once the file is gone the read must give the default, not the value last parsed.
    ASSERT_TRUE(QFile::remove(Path()));
    EXPECT_EQ(PrivateProfile::GetInt("General", "ReloadNeeded", -1, Path()), -1);
}

namespace {

// One change as data, so that the same list can be run as single calls and as a batch. Fields that
// a kind does not use are left as empty strings.
struct Change {
    enum Kind { Write, DeleteKey, DeleteSection } kind;
    const char* section;
    const char* key;
    const char* value;
};

// Each change is a complete write of the file, and each must succeed by itself, even the deletion
// of a key in a section that does not exist.
void ApplySingly(const Change& change, const QString& file) {
    switch (change.kind) {
        case Change::Write:
            EXPECT_TRUE(
                PrivateProfile::WriteString(change.section, change.key, change.value, file));
            break;
        case Change::DeleteKey:
            EXPECT_TRUE(PrivateProfile::DeleteKey(change.section, change.key, file));
            break;
        case Change::DeleteSection:
            EXPECT_TRUE(PrivateProfile::DeleteSection(change.section, file));
            break;
    }
}

// Nothing is checked here because adding reports nothing; a refused change shows only in the
// result of Commit.
void AddTo(PrivateProfile::Batch& batch, const Change& change) {
    switch (change.kind) {
        case Change::Write:
            batch.WriteString(change.section, change.key, change.value);
            break;
        case Change::DeleteKey:
            batch.DeleteKey(change.section, change.key);
            break;
        case Change::DeleteSection:
            batch.DeleteSection(change.section);
            break;
    }
}

}  // namespace

TEST_F(PrivateProfileTest, BatchEndsAsTheSameSingleCallsInARow) {
    const QByteArray before =
        "; top\r\n"
        "[General]\r\n"
        "Name=Old\r\n"
        "Dup=first\r\n"
        "dup=second\r\n"
        "; keep\r\n"
        "\r\n"
        "[Old]\r\n"
        "A=1\r\n"
        "B=2\r\n"
        "\r\n"
        "[Other]\r\n"
        "Key=value\r\n"
        "[other]\r\n"
        "Hidden=yes\r\n";
    // The order matters: many changes act on what an earlier one left behind, so a batch that
    // sorted or merged them by key would end differently.
    const Change changes[] = {
        {Change::Write, "GENERAL", "NAME", "New"},
        {Change::DeleteKey, "General", "DUP", ""},  // the second "dup" line comes into view
        {Change::Write, "General", "DUP", "third"},
        {Change::Write, "General", "Added", "x"},
        {Change::DeleteKey, "Old", "b", ""},
        {Change::Write, "Old", "C", "3"},
        {Change::DeleteSection, "old", "", ""},
        {Change::Write, "old", "A", "again"},
        {Change::DeleteSection, "Other", "", ""},  // the second [other] comes into view
        {Change::Write, "OTHER", "Key", "2"},
        {Change::DeleteKey, "Missing", "K", ""},
        {Change::Write, "Fresh", "K", "v"},
        {Change::DeleteKey, "Fresh", "k", ""},
        {Change::Write, "Fresh", "k2", "v2"},
    };
    // Deleting "DUP" removes "Dup=first", so the following write lands on the second line and
    // gives "dup=third". "[Old]" goes with its new "C", and the next write starts "[old]" again at
    // the end, ahead of "[Fresh]", which is made later. With the first "[Other]" gone, "Key=2"
    // joins the second one. The deletion in "Missing" creates no section.
    const QByteArray after =
        "; top\r\n"
        "[General]\r\n"
        "Name=New\r\n"
        "dup=third\r\n"
        "; keep\r\n"
        "Added=x\r\n"
        "\r\n"
        "[other]\r\n"
        "Hidden=yes\r\n"
        "Key=2\r\n"
        "[old]\r\n"
        "A=again\r\n"
        "[Fresh]\r\n"
        "k2=v2\r\n";

    Put(before, "single.ini");
    for (const Change& change : changes) ApplySingly(change, Path("single.ini"));
    EXPECT_EQ(Bytes("single.ini"), after);

    Put(before, "batch.ini");
    // This read comes before the commit on purpose: the file has then been parsed once, and the
    // last reads show that the old result is not handed out again.
    EXPECT_EQ(PrivateProfile::GetString("General", "Name", "", Path("batch.ini")), "Old");
    PrivateProfile::Batch batch(Path("batch.ini"));
    for (const Change& change : changes) AddTo(batch, change);
    // Collecting changes leaves the file alone; only Commit touches it.
    EXPECT_EQ(Bytes("batch.ini"), before);
    EXPECT_TRUE(batch.Commit());
    EXPECT_EQ(Bytes("batch.ini"), after);
    // Reads that parsed the file before see the committed one.
    EXPECT_EQ(PrivateProfile::GetString("General", "Name", "", Path("batch.ini")), "New");
    EXPECT_EQ(PrivateProfile::GetKeys("other", Path("batch.ini")), QStringList({"Hidden", "Key"}));
}

TEST_F(PrivateProfileTest, BatchWithARefusedChangeWritesNothing) {
    const QByteArray before = "[A]\r\nk=1\r\n";
    Put(before);
    PrivateProfile::Batch batch(Path());
    batch.WriteString("A", "k", "2");
    // One name that cannot be stored refuses the whole batch, including the valid changes before
    // and after it.
    batch.WriteString("A", "a=b", "v");
    batch.DeleteSection("A");
    EXPECT_FALSE(batch.Commit());
    EXPECT_EQ(Bytes(), before);
    // The refused changes went with the failed commit.
    batch.WriteString("A", "k", "3");
    // The result "k=3" shows that neither the earlier write nor the deletion of the section was
    // carried over into this commit.
    EXPECT_TRUE(batch.Commit());
    EXPECT_EQ(Bytes(), "[A]\r\nk=3\r\n");
    // A commit also fails when its changes are valid but the folder is missing.
    PrivateProfile::Batch unwritable(Path("missing/x.ini"));
    unwritable.WriteString("A", "k", "v");
    EXPECT_FALSE(unwritable.Commit());
}

TEST_F(PrivateProfileTest, BatchDroppedWithoutCommitWritesNothing) {
    const QByteArray before = "[A]\r\nk=1\r\n";
    Put(before);
    {
        // The inner scope destroys both batches before the checks, so a destructor that wrote
        // anything would be noticed.
        PrivateProfile::Batch existing(Path());
        existing.WriteString("A", "k", "2");
        existing.DeleteSection("A");
        PrivateProfile::Batch fresh(Path("new.ini"));
        fresh.WriteString("B", "k", "1");
    }
    EXPECT_EQ(Bytes(), before);
    // Hidden files are listed too, so this also shows that no lock file, temporary copy or
    // "new.ini" was left in the folder.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Settings.ini"});
}
