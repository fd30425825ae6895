/*
 * Checks how a cTextField cuts a value out of a text, and how it and cTextFieldModifier keep their
 * settings in an ini file. Extraction runs from a table: a Rule becomes a field through Field(),
 * and GetField() is judged by its result and by the positions it leaves behind. The ini tests
 * write to one file under the fixture's root and compare fields through Settings(). Prefixes and
 * suffixes exist in a raw form, such as {2C}, which is what gets stored, and a decoded form, here
 * a comma, which is what gets matched.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "testsupport/LogFixture.h"
#include "platform/registry/PrivateProfile.h"
#include "network/cTextField.h"
#include "network/cTextFieldModifier.h"

namespace {

class TextFieldTest : public LogFixture {
protected:
    QString Ini() const { return Root() + "/fields.ini"; }
    // Opening with WriteOnly empties an existing file, and without the Text flag the \r\n line
    // ends are written as given.
    void WriteIni(const QByteArray& text) const {
        QFile file(Ini());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

// The defaults stand for "not set", so a case names just what it needs. Designated initializers
// must follow the order of these members, or the case does not compile.
struct Rule {
    qint32 start = 0;
    qint32 length = 0;
    qint32 line = 0;
    qint32 cell = 0;
    qint32 correctCase = 0;
    const char* prefix = "";
    const char* suffix = "";
    QStringList replacements = {};
};

cTextField Field(const Rule& rule) {
    cTextField field;
    field.Start = rule.start;
    field.Length = rule.length;
    field.LineNumber = rule.line;
    field.HTMLCellNumber = rule.cell;
    field.CorrectCase = rule.correctCase;
    field.SetRawPrefix(rule.prefix);
    field.SetRawSuffix(rule.suffix);
    field.SetReplaceWithSpaces(rule.replacements);
    return field;
}

// Every setting of the field, as "name=value".
QStringList Settings(const cTextField& field) {
    // Prefix and suffix are taken decoded, so a wrong raw form that decodes alike would not show
    // here; tests that care compare RawPrefix() as well.
    return {"Start=" + QString::number(field.Start),
            "Length=" + QString::number(field.Length),
            "LineNumber=" + QString::number(field.LineNumber),
            "HTMLCell=" + QString::number(field.HTMLCellNumber),
            "CorrectCase=" + QString::number(field.CorrectCase),
            "Prefix=" + field.Prefix(),
            "Suffix=" + field.Suffix(),
            "ReplaceWithSpaces=" + field.ReplaceWithSpaces().join('|')};
}

TEST_F(TextFieldTest, GetField) {
    const QString row = "<tr><td>A</td><td class=x>B</td><TD>C</TD></tr>";
    const struct {
        const char* name;
        Rule rule;
        QString source;
        QString expected;  // "DEF": the default
        // Positions count from 1 in the whole source, even after a line or cell was chosen, and
        // the end is one past the last character: CDEF in ABCDEFGHIJ gives 3 and 7. Both are 0
        // when the default is returned. They span the source before tags are dropped or entities
        // decoded, so "A & B" cut from <b>A &amp; B</b> still ends at 21.
        qint32 lastStart;
        qint32 lastEnd;
    } cases[] = {
        {"a length alone finds nothing", {.length = 5}, "ABCDEFGHIJ", "DEF", 0, 0},
        {"a suffix alone finds nothing", {.suffix = "E"}, "ABCDEFGHIJ", "DEF", 0, 0},
        {"an empty source", {.start = 1}, "", "DEF", 0, 0},
        {"a line runs to the end of the text",
         {.line = 2},
         "one\r\ntwo\nthree",
         "two\nthree",
         6,
         15},
        {"a line that is not there", {.line = 2}, "one", "DEF", 0, 0},
        {"start and length", {.start = 3, .length = 4}, "ABCDEFGHIJ", "CDEF", 3, 7},
        {"a start past the end", {.start = 11}, "ABCDEFGHIJ", "DEF", 0, 0},
        {"prefix and suffix", {.prefix = "[", .suffix = "]"}, "x[ab]y", "ab", 3, 5},
        {"the suffix right after the prefix", {.prefix = "[", .suffix = "]"}, "x[]y", "DEF", 0, 0},
        {"a suffix that is not there", {.prefix = "[", .suffix = "]"}, "x[ab", "DEF", 0, 0},
        {"the prefix found without case", {.prefix = "title="}, "TITLE=Song", "Song", 7, 11},
        {"a prefix of an escaped comma", {.prefix = "{2C}"}, "a,b", "b", 3, 4},
        {"a line, then a start, then a prefix",
         {.start = 2, .line = 2, .prefix = ":"},
         "x\nab:cd",
         "cd",
         6,
         8},
        {"the second cell", {.cell = 2}, row, "B", 27, 28},
        {"cells counted without case", {.cell = 3}, row, "C", 37, 38},
        {"a cell that is not there", {.cell = 4}, row, "DEF", 0, 0},
        {"a nested cell counts where it stands",
         {.cell = 2},
         "<td>X<table><tr><td>Y</td></tr></table></td>",
         "Y",
         21,
         22},
        {"an entity without a closing tag stays",
         {.cell = 1},
         "<td>A &amp; B</td>",
         "A &amp; B",
         5,
         14},
        {"an entity with a closing tag is decoded",
         {.cell = 1},
         "<td><b>A &amp; B</b></td>",
         "A & B",
         5,
         21},
        {"a script is not text", {.start = 1}, "<p>x</p><script>y()</script>", "x", 1, 29},
        {"line breaks become blanks",
         {.start = 1, .replacements = {"{0D}", "{0A}"}},
         "abc\r\n",
         "abc  ",
         1,
         6},
        {"replacements found without case",
         {.start = 1, .replacements = {"x"}},
         "aXb",
         "a b",
         1,
         4},
        {"capitals", {.start = 1, .correctCase = 1}, "The cat", "THE CAT", 1, 8},
        {"small letters", {.start = 1, .correctCase = 2}, "The Cat", "the cat", 1, 8},
        {"each word capitalised", {.start = 1, .correctCase = 3}, "THE cat", "The Cat", 1, 8},
        {"another case code", {.start = 1, .correctCase = 7}, "THE cat", "THE cat", 1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cTextField field = Field(c.rule);
        // Holds even for a length or suffix alone, which count as settings though they find
        // nothing.
        EXPECT_TRUE(field.HasSettings());
        EXPECT_EQ(field.GetField(c.source, "DEF"), c.expected);
        EXPECT_EQ(field.LastStartPosition(), c.lastStart);
        EXPECT_EQ(field.LastEndPosition(), c.lastEnd);
    }
}

TEST_F(TextFieldTest, OnlyPositionsAndLimitsAreSettings) {
    EXPECT_FALSE(Field({}).HasSettings());
    // Case and replacements merely alter text already found, so they do not make a field count as
    // set.
    EXPECT_FALSE(Field({.correctCase = 3, .replacements = {"x"}}).HasSettings());
    EXPECT_TRUE(Field({.suffix = "x"}).HasSettings());
    EXPECT_TRUE(Field({.cell = 1}).HasSettings());
}

TEST_F(TextFieldTest, ReadingChangesOnlyWhatTheFileGives) {
    WriteIni(
        "[Logging]\r\n"
        "Item.Start=-4\r\n"
        "Item.Length=5\r\n"
        "Item.LineNumber=\r\n"
        "Item.CorrectCase=0\r\n"
        "Item.Prefix={2C}\r\n"
        "Item.Suffix=\r\n"
        "Item.ReplaceWithSpaces={0D},{0A}\r\n"
        "Long.Prefix=" +
        QByteArray(300, 'p') + "\r\n");
    // The field starts with values that the file's negative, empty and zero entries must leave
    // alone: Start=-4 keeps 2, an empty LineNumber keeps 3, CorrectCase=0 keeps 1 and an empty
    // Suffix keeps "]".
    cTextField field = Field({.start = 2, .line = 3, .correctCase = 1, .suffix = "]"});
    field.ReadFromConfigFile(Ini(), "Logging", "Item");
    EXPECT_EQ(Settings(field),
              QStringList({"Start=2", "Length=5", "LineNumber=3", "HTMLCell=0", "CorrectCase=1",
                           "Prefix=,", "Suffix=]", "ReplaceWithSpaces={0D}|{0A}"}));
    EXPECT_EQ(field.RawPrefix(), "{2C}");

    // Neither a missing file nor an empty field name changes anything.
    cTextField unread = Field({.start = 2});
    unread.ReadFromConfigFile(Root() + "/missing.ini", "Logging", "Item");
    unread.ReadFromConfigFile(Ini(), "Logging", "");
    EXPECT_EQ(unread.Start, 2);
    EXPECT_EQ(unread.Length, 0);
    EXPECT_EQ(unread.RawPrefix(), "");

    cTextField cut;
    cut.ReadFromConfigFile(Ini(), "Logging", "Long");
    // A value read from the file is cut to 255 characters, here from 300.
    EXPECT_EQ(cut.RawPrefix(), QString(255, 'p'));
}

TEST_F(TextFieldTest, WrittenSettingsReadBackAndUnsetOnesLeaveNoKeys) {
    // Each setting differs from its default, so a key lost on the way shows up. The replacement
    // {2C} must stay in its raw form in the file, where commas separate the entries.
    const cTextField written = Field({.start = 3,
                                      .length = 4,
                                      .line = 2,
                                      .cell = 5,
                                      .correctCase = 3,
                                      .prefix = "{0D}<",
                                      .suffix = ">",
                                      .replacements = {"{2C}", "x"}});
    written.WriteToConfigFile(Ini(), "ZPRItem.Current", "Title");
    cTextField read;
    read.ReadFromConfigFile(Ini(), "ZPRItem.Current", "Title");
    EXPECT_EQ(Settings(read), Settings(written));
    EXPECT_EQ(read.Prefix(), "\r<");

    // Writes over the same section and name as before: keys such as Title.Length must go, or a
    // later read would pick up the old values.
    Field({.start = 1}).WriteToConfigFile(Ini(), "ZPRItem.Current", "Title");
    EXPECT_EQ(PrivateProfile::GetKeys("ZPRItem.Current", Ini()), QStringList{"Title.Start"});
}

TEST_F(TextFieldTest, ModifierWrapsAndMatches) {
    cTextFieldModifier modifier;
    // With neither prefix nor suffix set there is nothing to fail, so even an empty text matches.
    EXPECT_TRUE(modifier.MatchesField("anything"));
    EXPECT_TRUE(modifier.MatchesField(""));
    modifier.SetRawPrefix("A");
    EXPECT_TRUE(modifier.MatchesField("abc"));
    modifier.SetRawSuffix("{2C}");
    EXPECT_EQ(modifier.Suffix(), ",");
    EXPECT_TRUE(modifier.MatchesField("ab,"));
    // Both ends must fit once both are set: "abc" lacks the comma and "b," lacks the A, while
    // "ab," passes because case is ignored.
    EXPECT_FALSE(modifier.MatchesField("abc"));
    EXPECT_FALSE(modifier.MatchesField("b,"));
    EXPECT_EQ(modifier.ProcessField("x"), "Ax,");

    modifier.WriteToConfigFile(Ini(), "Out", "Artist");
    cTextFieldModifier read;
    read.ReadFromConfigFile(Ini(), "Out", "Artist");
    // The raw forms come back, so the comma is stored as {2C} and not decoded on writing.
    EXPECT_EQ(read.RawPrefix(), "A");
    EXPECT_EQ(read.RawSuffix(), "{2C}");
}

}  // namespace
