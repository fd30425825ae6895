/*
 * Pins down the general helpers for parameters, escapes, tokens, text, lines and combo boxes,
 * mostly through tables of inputs with the exact result expected. A failing row is reported by its
 * name or its input text, and the remaining rows still run. The token tests share one member table
 * built by Contact, whose members include two that yield their own token again. FakeWidth replaces
 * font metrics, so the fitting results don't depend on installed fonts. Reading is tested on real
 * files and on a buffer, and the combo test alone needs a widget application.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <vector>

#include "testsupport/WindowTest.h"
#include "common/hvGeneral.h"

using namespace hvGeneral;

namespace {

// Every character 10 wide.
double FakeWidth(const QString& text) { return 10.0 * text.size(); }

// The readable members of a logged-in contact, as the tag expansion would expose them.
TokenMemberTable Contact() {
    // The number after each name is how many arguments the member takes. A token with another
    // count must come out as the fallback text, as LoginName_1 does below.
    TokenMemberTable contact;
    contact.Add("LoginName", 0, [](const QVariantList&) { return QVariant("jdoe"); });
    contact.Add("Nickname", 0, [](const QVariantList&) { return QVariant(QString()); });
    contact.Add("IsAdmin", 0, [](const QVariantList&) { return QVariant(true); });
    contact.Add("RightsXML", 0, [](const QVariantList&) { return QVariant("<rights/>"); });
    // Returns the argument's type together with its text, so a test can tell the number 12 from
    // the text "012".
    contact.Add("Echo", 1, [](const QVariantList& args) {
        const QVariant& arg = args[0];
        const QString kind = arg.typeId() == QMetaType::Double ? "number" : "text";
        return QVariant(kind + ":" + arg.toString());
    });
    // Takes four arguments, the largest count in this table; 1, 2, 3 and 4 add up to 10.
    contact.Add("Sum", 4, [](const QVariantList& args) {
        double sum = 0;
        for (const QVariant& arg : args) sum += arg.toDouble();
        return QVariant(sum);
    });
    // Yields its own token unchanged, so expanding it makes no progress and would go on for ever
    // without a stop.
    contact.Add("Self", 0, [](const QVariantList&) { return QVariant("<PEP_CURRENTUSER_Self>"); });
    // Yields 20000 characters and its own token, so the text grows with each round until the
    // length limit ends it.
    contact.Add("Grow", 0, [](const QVariantList&) {
        return QVariant(QString(20000, QLatin1Char('x')) + "<PEP_CURRENTUSER_Grow>");
    });
    return contact;
}

}  // namespace

// Covers names with and without a leading slash, quotes, trimming and word boundaries. An absent
// option and one with an empty value both give an empty text, so a caller can't tell them apart.
TEST(GetParameter, FindsOptionsAsTheCommandLineCallersUseThem) {
    struct Case {
        const char* name;
        QString parameters;
        QString option;
        bool trim;
        QString value;
    };
    // The names match in any case. An unquoted value ends at the terminator, here a blank, while a
    // quoted one runs to its closing quote or to the end of the text. For "/XPLAYERS=9 /PLAYERS=5"
    // the first hit lies inside a longer word, so the search has to go on and find 5.
    const Case cases[] = {
        {"absent", "/DEBUG /NOPREVCHECK ", "/PLAYERS", true, ""},
        {"last option of the line", "/DEBUG /PLAYERS=4", "/PLAYERS", true, "4"},
        {"stored command line", "ORVANENET4 /PROFILE=DEMO /DEBUG ", "/Profile", true, "DEMO"},
        {"blank-first stored form", " ORVANENET4 /PROFILE=DEMO", "/Profile", true, "DEMO"},
        {"at the very start", "/PLAYERS=2 /DEBUG", "/PLAYERS", true, "2"},
        {"option in lower case", "/debug /players=3", "/PLAYERS", true, "3"},
        {"quoted value keeps inner blanks", "/Name=\"My  Studio\" /X=1", "/NAME", true,
         "My  Studio"},
        {"quoted value trimmed", "/Name=\"  padded  \"", "/NAME", true, "padded"},
        {"quoted value untrimmed", "/Name=\"  padded  \"", "/NAME", false, "  padded  "},
        {"empty quoted value", "/Name=\"\" /X=1", "/NAME", true, ""},
        {"unterminated quote", "/Name=\"open end", "/NAME", true, "open end"},
        {"empty value", "/PLAYERS= /DEBUG", "/PLAYERS", true, ""},
        {"not inside a longer word", "/XPLAYERS=9 /DEBUG", "/PLAYERS", true, ""},
        {"after a longer word", "/XPLAYERS=9 /PLAYERS=5", "/PLAYERS", true, "5"},
        {"first occurrence counts", "/A=1 /A=2", "/A", true, "1"},
        {"drag-and-drop reference", "Cart Reference=1234 Title=x", "Reference", true, "1234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetParameter(c.parameters, c.option, "=", c.trim, " "), c.value) << c.name;

    // Names beginning with "<" and the separator ">" are found anywhere.
    EXPECT_EQ(GetParameter("x<A>5 y", "<A", ">", true, " "), "5");
    // The name "A" follows directly on "x" here and is still found, because the separator is ">";
    // with "=" the same position would count as the inside of a longer word.
    EXPECT_EQ(GetParameter("xA>5 y", "A", ">", true, " "), "5");
    // Without a terminator the value runs to the end of the text.
    EXPECT_EQ(GetParameter("cmd=GO NOW", "cmd", "=", false, ""), "GO NOW");
}

// Differs from GetParameter in two choices left to the caller: whether a name may match inside a
// longer word, and whether escaped characters in the value are decoded.
TEST(GetParameterEx, FollowsItsWholeWordFlagAndUnquotes) {
    struct Case {
        const char* name;
        QString parameters;
        QString option;
        bool unquote;
        bool wholeWord;
        QString value;
    };
    // The unquote flag governs the decoding of escapes, not the quotation marks: the GUID row
    // passes false and still gets its value without quotes. With the flag, "A &amp; B&#44; C"
    // becomes "A & B, C". The whole-word flag decides whether "UID" may be found in "XUID=42".
    const Case cases[] = {
        {"inside a longer word without the flag", "XUID=42 cmd=go", "UID", true, false, "42"},
        {"not inside a longer word with the flag", "XUID=42 cmd=go", "UID", true, true, ""},
        {"greeting value", "+Connected AppName=\"OrvaneNet4\" Version=\"4.0.7\" GUID=\"{AB-1}\"",
         "appname", true, true, "OrvaneNet4"},
        {"greeting GUID", "+Connected AppName=\"OrvaneNet4\" GUID=\"{AB-1}\"", "GUID", false, true,
         "{AB-1}"},
        {"escaped value decoded", "Name=\"A &amp; B&#44; C\"", "Name", true, true, "A & B, C"},
        {"escaped value kept", "Name=\"A &amp; B\"", "Name", false, true, "A &amp; B"},
        {"element attribute", "<Control cmd=\"CONNECT\" host=\"rcs1\" port=\"5000\" />", "port",
         true, true, "5000"},
        {"absent", "<Control cmd=\"STATUS?\" />", "host", true, true, ""},
        {"settings folder option", "cxprocessor4 /path=/srv/carts/in", "/Path", true, true,
         "/srv/carts/in"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetParameterEx(c.parameters, c.option, "=", c.unquote, " ", c.wholeWord), c.value)
            << c.name;
}

// The decoded text is read again from the same place, so a brace that comes out of an escape can
// open the next one.
TEST(DecodeHexEscapes, ReplacesEscapesAndDropsBrokenOnes) {
    struct Case {
        QString text;
        QString decoded;
    };
    // An escape is four characters wide, broken or not: in "{{41}" the first four are dropped and
    // only "}" stays. "{4Z}" has one usable digit and gives code 4, while "{ZZ}" has none and
    // gives nothing. In "{7B}41}" the first escape yields "{", which makes "{41}" and then "A";
    // "{7B}" alone leaves a lone brace, dropped as a broken escape.
    const Case cases[] = {
        {"{0D}{0A}", "\r\n"},
        {"a{2C}b", "a,b"},
        {"{4a}", "J"},
        {"{4Z}", QString(QChar(4))},
        {"{4 }", QString(QChar(4))},
        {"{80}{E9}", QString::fromUtf8("\xE2\x82\xAC\xC3\xA9")},  // Windows-1252 codes
        {"x{ZZ}y", "xy"},
        {"x{0Ay", "x"},
        {"x{1", "x"},
        {"{7B}", ""},  // the "{" it yields starts another escape
        {"{7B}41}", "A"},
        {"{{41}", "}"},
        {"no escapes", "no escapes"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeHexEscapes(c.text), c.decoded) << c.text.toStdString();
}

// Variables are replaced one after the other in the order the environment lists them, so the order
// of the calls below is part of the test.
TEST(ExpandEnvVariables, ReplacesVariablesInEnvironmentOrder) {
    // Set before the variable it names, so that its value is in the text by the time the second
    // one is looked for: "%ORVTEST_FIRST%" becomes "%ORVTEST_SECOND%" and then "two".
    qputenv("ORVTEST_FIRST", "%ORVTEST_SECOND%");
    qputenv("ORVTEST_SECOND", "two");
    // Set after the variable it names; that one's turn is over when this value comes in, so
    // "%orvtest_first%" stays as it is.
    qputenv("ORVTEST_THIRD", "[%orvtest_first%]");
    qputenv("ORVTEST_LOGS", "/srv/logs");
    struct Case {
        QString text;
        QString expanded;
    };
    // Names match in any case. An unknown name and a single percent sign leave the text untouched.
    const Case cases[] = {
        {"%ORVTEST_LOGS%/in", "/srv/logs/in"},
        {"%orvtest_logs%/%Orvtest_Logs%", "/srv/logs//srv/logs"},
        {"%ORVTEST_FIRST%", "two"},                // a later variable in the value is expanded
        {"%ORVTEST_THIRD%", "[%orvtest_first%]"},  // an earlier one is not
        {"%ORVTEST_MISSING%", "%ORVTEST_MISSING%"},
        {"100% sure", "100% sure"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandEnvVariables(c.text), c.expanded) << c.text.toStdString();
    // The environment belongs to the whole process, so the variables are taken out again before
    // other tests run.
    for (const char* name : {"ORVTEST_FIRST", "ORVTEST_SECOND", "ORVTEST_THIRD", "ORVTEST_LOGS"})
        qunsetenv(name);
}

// A token is the prefix, a member's name and its arguments, parted by underscores and closed by
// ">".
TEST(ExpandObjectTokens, ReplacesTokensFromTheMemberTable) {
    const TokenMemberTable contact = Contact();
    const QString prefix = QStringLiteral("<PEP_CURRENTUSER_");
    struct Case {
        const char* name;
        QString text;
        QString expanded;
    };
    // The fallback "?" covers an unknown member, an empty value and a wrong number of arguments
    // alike. An argument counts as a number only in its plain form: "-3" and "1.5" do, while
    // "012", "+3" and "1e3" stay text, so codes with leading zeros keep them. A token left open at
    // the end of the text is still expanded.
    const Case cases[] = {
        {"one token", "run /user=<PEP_CURRENTUSER_LoginName> now", "run /user=jdoe now"},
        {"prefix in another case", "<pep_CurrentUser_loginname>", "jdoe"},
        {"two tokens", "<PEP_CURRENTUSER_LoginName>:<PEP_CURRENTUSER_LoginName>", "jdoe:jdoe"},
        {"unknown member", "[<PEP_CURRENTUSER_Password>]", "[?]"},
        {"empty value", "[<PEP_CURRENTUSER_Nickname>]", "[?]"},
        {"wrong argument count", "[<PEP_CURRENTUSER_LoginName_1>]", "[?]"},
        {"four arguments", "<PEP_CURRENTUSER_Sum_1_2_3_4>", "10"},
        {"five arguments", "<PEP_CURRENTUSER_Sum_1_2_3_4_5>", "?"},
        {"whole number argument", "<PEP_CURRENTUSER_Echo_12>", "number:12"},
        {"negative argument", "<PEP_CURRENTUSER_Echo_-3>", "number:-3"},
        {"fraction argument", "<PEP_CURRENTUSER_Echo_1.5>", "number:1.5"},
        {"leading zero is text", "<PEP_CURRENTUSER_Echo_012>", "text:012"},
        {"plus sign is text", "<PEP_CURRENTUSER_Echo_+3>", "text:+3"},
        {"exponent is text", "<PEP_CURRENTUSER_Echo_1e3>", "text:1e3"},
        {"word is text", "<PEP_CURRENTUSER_Echo_Studio>", "text:Studio"},
        {"Boolean value", "<PEP_CURRENTUSER_IsAdmin>", "True"},
        {"XML member", "<PEP_CURRENTUSER_RightsXML>", "<rights/>"},
        {"token without closing bracket", "a <PEP_CURRENTUSER_LoginName", "a jdoe"},
        {"no token", "plain <PEP_OTHER_LoginName>", "plain <PEP_OTHER_LoginName>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandObjectTokens(&contact, c.text, prefix, "?"), c.expanded) << c.name;

    // The prefix may come without its "<" and its last underscore. An empty prefix, an empty text
    // or a null table gives an empty text, not the text unchanged and not the fallback.
    EXPECT_EQ(ExpandObjectTokens(&contact, "<PEP_CURRENTUSER_LoginName>", "PEP_CURRENTUSER", ""),
              "jdoe");
    EXPECT_EQ(ExpandObjectTokens(&contact, "<PEP_CURRENTUSER_LoginName>", "", "?"), "");
    EXPECT_EQ(ExpandObjectTokens(&contact, "", prefix, "?"), "");
    EXPECT_EQ(ExpandObjectTokens(nullptr, "<PEP_CURRENTUSER_LoginName>", prefix, "?"), "");
}

// Guards against endless expansion, once for a value that equals its token and once for one that
// keeps growing.
TEST(ExpandObjectTokens, StopsOnValuesThatYieldTokensAgain) {
    const TokenMemberTable contact = Contact();
    const QString prefix = QStringLiteral("<PEP_CURRENTUSER_");
    // Each round would give the same text again, so the token has to remain in the result as it
    // stands.
    EXPECT_EQ(ExpandObjectTokens(&contact, "a<PEP_CURRENTUSER_Self>b", prefix, ""),
              "a<PEP_CURRENTUSER_Self>b");
    const QString grown = ExpandObjectTokens(&contact, "<PEP_CURRENTUSER_Grow>", prefix, "");
    EXPECT_LE(grown.size(), kMaxExpandedLength);
    EXPECT_TRUE(grown.endsWith("<PEP_CURRENTUSER_Grow>"));
    // Three rounds of 20000 characters are kept and the token of a fourth is left unexpanded, so
    // the result stays within the limit and isn't cut in the middle of a value.
    EXPECT_EQ(grown.count(QLatin1Char('x')), 60000);
}

// Only a blank starts a new word here; an apostrophe or a hyphen doesn't, so "o'NEIL-smith"
// becomes "O'neil-smith". Runs of blanks keep their length.
TEST(ProperCase, CapitalisesEveryWord) {
    struct Case {
        QString text;
        QString proper;
    };
    // The accented literals are split in two because a hexadecimal escape takes in each hex digit
    // that follows, and the "C" of "COLE" is one.
    const Case cases[] = {
        {"hello  wORLD", "Hello  World"},
        {"", ""},
        {" lead and trail ", " Lead And Trail "},
        {"o'NEIL-smith", "O'neil-smith"},
        {QString::fromUtf8("\xC3\xA9"
                           "COLE"),
         QString::fromUtf8("\xC3\x89"
                           "cole")},
    };
    for (const Case& c : cases) EXPECT_EQ(ProperCase(c.text), c.proper) << c.text.toStdString();
}

TEST(FitTextToWidth, CutsBackToTheLastBlank) {
    struct Case {
        QString text;
        double width;
        QString fitted;
    };
    // With 10 per character, a width of 80 holds "Hello wo", which is cut back to the blank and
    // gives "Hello". "Helloworld" at 55 has no blank, so the five characters that fit are kept.
    // For " abcdef" the last blank is the first character, so nothing is left.
    const Case cases[] = {
        {"Hello world", 1000, "Hello world"},
        {"abc", 30, "abc"},  // a width exactly equal still fits
        {"Hello world", 80, "Hello"},
        {"Helloworld", 55, "Hello"},
        {"abc def", 30, "abc"},  // the blank that no longer fits counts
        {" abcdef", 30, ""},
        {"Wide", 5, ""},  // even the first character is too wide
        {"", 100, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitTextToWidth(FakeWidth, c.text, c.width), c.fitted) << c.text.toStdString();
    // An empty function can't be called, so the helper has to notice it and give an empty text.
    EXPECT_EQ(FitTextToWidth(GeneralUtilities::TextMeasure(), "abc", 100), "");
}

// The target's size decides: a short text is filled up with zeros and a long one is cut off.
TEST(StringToByteArray, FillsTheArrayAndKeepsItsSize) {
    std::array<uchar, 8> tip{};
    // Filled with a value other than zero first, so the zeros expected after "abc" must come from
    // the call.
    tip.fill(0xAA);
    StringToByteArray(tip, "abc");
    EXPECT_EQ(tip, (std::array<uchar, 8>{'a', 'b', 'c', 0, 0, 0, 0, 0}));

    QByteArray bytes(3, 'x');
    // The text is converted to Windows-1252, one byte a character: the euro sign becomes 0x80 and
    // the accented e becomes 0xE9. The check mark has no code there and turns into "?". The rest
    // doesn't fit into three bytes.
    StringToByteArray(bytes, QString::fromUtf8("\xE2\x82\xAC\xC3\xA9\xE2\x9C\x93 and more"));
    EXPECT_EQ(bytes, QByteArray("\x80\xE9?"));

    // An empty array has no room, so the text is dropped and the array doesn't grow.
    QByteArray none;
    StringToByteArray(none, "abc");
    EXPECT_TRUE(none.isEmpty());
}

// One element is enough for false, even if it is zero, as in the vector and the byte array.
TEST(IsArrayEmpty, IsTrueOnlyWithoutElements) {
    EXPECT_TRUE(IsArrayEmpty(std::vector<int>()));
    EXPECT_FALSE(IsArrayEmpty(std::vector<int>(1)));
    EXPECT_TRUE(IsArrayEmpty(QStringList()));
    EXPECT_FALSE(IsArrayEmpty(QByteArray(1, '\0')));
}

// The file mixes both line endings, a blank line, a byte that isn't valid UTF-8 and a last line
// without an ending.
TEST(ReadTextLine, ReturnsTheLinesInOrder) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/2014-03-07.log";
    {
        // The inner block closes this file, which puts its bytes on disk before the second QFile
        // reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("10:00:00|one\r\n10:00:30|two\r\n\r\ncaf\xE9\nlast");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList expected = {"10:00:00|one", "10:00:30|two", "",
                                  QString::fromUtf8("caf\xC3\xA9"), "last"};
    for (const QString& line : expected) EXPECT_EQ(ReadTextLine(&file), line);
    EXPECT_TRUE(file.atEnd());
    // Reading past the end gives the same empty text as the blank line in the middle, so a loop
    // over lines has to ask atEnd.
    EXPECT_EQ(ReadTextLine(&file), "");
}

// An empty file, a null device and a device that was never opened all give an empty text.
TEST(ReadTextLine, GivesAnEmptyTextWithoutALine) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/empty.log";
    QFile empty(path);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadTextLine(&empty), "");
    EXPECT_EQ(ReadTextLine(nullptr), "");
    QFile closed(path);
    EXPECT_EQ(ReadTextLine(&closed), "");
}

// A line one byte over the limit isn't returned in part. It is read through to its line break, so
// the following call starts at "next" and not within the long line.
TEST(ReadTextLine, SkipsALineBeyondTheLimit) {
    QByteArray data(kMaxTextLineBytes + 1, 'x');
    data += "\nnext\n";
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadTextLine(&buffer), "");
    EXPECT_EQ(ReadTextLine(&buffer), "next");
}

TEST(EnableCombo, SetsTheStateAndItsBackground) {
    EnsureWidgetApplication();
    QComboBox combo;
    // Read before the first call, so the expected colours come from the application and not from a
    // palette the helper has changed.
    const QPalette system = QApplication::palette(&combo);
    EnableCombo(&combo, false);
    EXPECT_FALSE(combo.isEnabled());
    // A disabled combo takes the button colour as its background; enabling it has to bring the
    // normal base colour back.
    EXPECT_EQ(combo.palette().color(QPalette::Base),
              system.color(QPalette::Active, QPalette::Button));
    EnableCombo(&combo, true);
    EXPECT_TRUE(combo.isEnabled());
    EXPECT_EQ(combo.palette().color(QPalette::Base),
              system.color(QPalette::Active, QPalette::Base));
    // A null combo must be accepted; the test passes if the call returns.
    EnableCombo(nullptr, true);
}
