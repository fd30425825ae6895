/*
 * Checks small helpers for tokens, times, padding, escaping, colours and text widths, then the
 * settings kept for the whole process, log appending and the single-instance lock. Most tests walk
 * a table of cases and put the case into the failure message. Output arguments often start with a
 * value the helper should not leave there, so an untouched one is noticed. The instance lock needs
 * a second process: a forked child takes it and holds it while the parent asks for the same and
 * for other names.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "platform/utility/GeneralUtilities.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"

using namespace GeneralUtilities;

namespace {

// Every character 10 wide, except "W" at 30.
double FakeWidth(const QString& text) {
    // QString is walked in UTF-16 units, so a character stored as a surrogate pair counts as 20.
    double width = 0;
    for (const QChar ch : text) width += ch == QLatin1Char('W') ? 30 : 10;
    return width;
}

// Opened without text mode, so CR LF pairs come back exactly as written. The marker tells an
// unreadable file from an empty one.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
}

// A second process that takes the instance lock and holds it until End().
class InstanceHolder {
public:
    // Forks a child and returns once it has answered, so the lock is settled before the test goes
    // on. The ready pipe carries the one-byte answer; nothing is ever written to the release pipe,
    // whose closing is the signal to leave. The child inherits the program name, so it must be set
    // before the holder is built.
    explicit InstanceHolder(const QString& profile) {
        int ready[2];
        int release[2];
        // On failure the members keep their defaults: the answer stays 0, which is neither 'y' nor
        // 'n', and End() finds nothing to close or wait for.
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        // The child closes its own copy of the release pipe's write end; with that copy open, its
        // read would never see the end of the pipe. It leaves through _exit, so it neither runs
        // the remaining tests nor the exit handlers copied from the parent.
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The call both asks and takes: when no other instance is found, the child holds the
            // lock from here until it exits.
            const char answer = PreviousInstance(profile) ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char ignored;
            (void)!::read(release[0], &ignored, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // The child lives as long as this descriptor stays open.
        releaseFd_ = release[1];
        // The parent has closed its write end, so a child that dies early, or a failed fork, ends
        // this read instead of blocking it, and the answer becomes 0.
        if (::read(ready[0], &answer_, 1) != 1) answer_ = 0;
        ::close(ready[0]);
    }
    // Also releases the child when a failed assertion leaves the test early.
    ~InstanceHolder() { End(); }

    // 'n' when the holder found no other instance and took the lock.
    char Answer() const { return answer_; }

    // Close first, then wait: the child leaves its read only when the pipe closes, so waiting
    // first would block forever. Both members are reset, which makes the second call from the
    // destructor do nothing.
    void End() {
        if (releaseFd_ >= 0) ::close(releaseFd_);
        releaseFd_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    char answer_ = 0;
};

// Replaces the whole AppInfo, so fields other than EXEName go back to their defaults.
void SetProgram(const QString& exeName) {
    AppInfo app;
    app.EXEName = exeName;
    SetApp(app);
}

}  // namespace

// Positions count from 1. The call moves start to where the next token begins and sets end to the
// position of the delimiter, or to 0 when the token runs to the end of the text; start is then the
// length plus 1. In "abc def" the delimiter is at 4 and the next start is 5. With "a  b", skipping
// repeated delimiters moves start to 4 instead of 3, while end stays 2.
TEST(NextToken, FollowsTheTokenContract) {
    struct Case {
        const char* name;
        QString text;
        int start;
        QString delimiter;
        bool quoted;
        bool skipRepeated;
        QString token;
        int nextStart;
        int end;
    };
    const Case cases[] = {
        {"first word", "abc def", 1, " ", true, true, "abc", 5, 4},
        {"last word: end 0, start past the end", "abc def", 5, " ", true, true, "def", 8, 0},
        {"no delimiter at all", "abc", 1, ",", false, false, "abc", 4, 0},
        {"empty token between delimiters", "a,,b", 3, ",", false, false, "", 4, 3},
        {"repeated delimiters kept apart", "a  b", 1, " ", false, false, "a", 3, 2},
        {"repeated delimiters skipped", "a  b", 1, " ", false, true, "a", 4, 2},
        {"quoted token keeps its blank", "\"a b\" c", 1, " ", true, false, "\"a b\"", 7, 6},
        {"quotes ignored unless asked", "\"a b\" c", 1, " ", false, false, "\"a", 4, 3},
        {"quote inside a word is plain", "x\"a b\"", 1, " ", true, true, "x\"a", 5, 4},
        {"unclosed quote runs to the end", "\"open end", 1, " ", true, false, "\"open end", 10, 0},
        {"start below 1 counts as 1", "abc", 0, "b", false, false, "a", 3, 2},
        {"start past the end", "abc", 9, " ", true, true, "", 4, 0},
        {"empty delimiter gives the rest", "abc", 2, "", false, false, "bc", 4, 0},
        {"delimiter of two characters", "key::value", 1, "::", false, false, "key", 6, 4},
        {"delimiter at the start", ">rest", 1, ">", false, false, "", 2, 1},
    };
    for (const Case& c : cases) {
        int start = c.start;
        // The function never gives -1, so an end it did not set would show.
        int end = -1;
        const QString token = NextToken(c.text, start, c.delimiter, end, c.quoted, c.skipRepeated);
        EXPECT_EQ(token, c.token) << c.name;
        EXPECT_EQ(start, c.nextStart) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST(NextToken, ReadsTheWordsOfALineInOrder) {
    const QString line = QStringLiteral("GET  LOG \"A B\"  STATUS");
    QStringList words;
    int start = 1;
    int end = 0;
    // The last token also comes with end 0, so it has to be stored before the test of the loop.
    // Skipping repeated delimiters keeps the double blanks from producing empty words.
    do {
        words << NextToken(line, start, QStringLiteral(" "), end, true, true);
    } while (end != 0);
    EXPECT_EQ(words, QStringList({"GET", "LOG", "\"A B\"", "STATUS"}));
}

// The format decides what two fields mean: "08:15" in format 2 is hours and minutes, 8 * 3600 + 15
// * 60 = 29700, while "12:34" in format 3 is minutes and seconds, 12 * 60 + 34 = 754. Underscores
// of an unfilled mask count as blanks, so "__:__" is a valid zero although an empty text is
// refused.
TEST(TimeTextToSeconds, ReadsTheFormatsAndRefusesOtherTexts) {
    struct Case {
        QString text;
        int format;
        bool ok;
        double seconds;
    };
    const Case cases[] = {
        {"12:34:56", 2, true, 45296},
        {"08:15", 2, true, 29700},      // a time of day is read from the hours
        {"99:99:99", 2, true, 362439},  // fields are not range-checked
        {"12:34", 3, true, 754},
        {"45", 3, true, 45},
        {"01:02:03", 3, true, 3723},
        {"00:01:02.50", 1, true, 62.5},
        {"01:00:00.25", 11, true, 3600.25},
        {" 1_:__", 3, true, 60},  // a partly filled mask
        {"__:__", 3, true, 0},
        {"", 3, false, 0},
        {"   ", 2, false, 0},
        {"1:2:3:4", 2, false, 0},
        {"12:3a", 3, false, 0},
        {"-1:00", 3, false, 0},
        {"1e3", 3, false, 0},
        {"1.5:00", 3, false, 0},
        {"1.2.3", 3, false, 0},
        {"10:00", 7, false, 0},
        {QString(65, QLatin1Char('1')), 3, false, 0},
    };
    for (const Case& c : cases) {
        // A refused text must set the seconds to 0, not leave the old value.
        double seconds = -1;
        EXPECT_EQ(TimeTextToSeconds(c.text, c.format, seconds), c.ok) << c.text.toStdString();
        EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text.toStdString();
        // The form without a status gives the same seconds, so its callers cannot tell a refused
        // text from a real zero.
        EXPECT_DOUBLE_EQ(TimeTextToSeconds(c.text, c.format), c.seconds) << c.text.toStdString();
    }
}

// Text that is too long loses its end in both functions, even in PadLeft, which fills at the
// start. A width of zero or less gives an empty text.
TEST(PadText, AlignsFillsAndCutsToTheWidth) {
    EXPECT_EQ(PadLeft("123", 8), "     123");
    EXPECT_EQ(PadLeft("7", 3, QLatin1Char('0')), "007");
    EXPECT_EQ(PadLeft("123456", 4), "1234");  // the first characters keep their columns
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_EQ(PadRight("abcdef", 4, QLatin1Char('.')), "abcd");
    EXPECT_EQ(PadRight("", 2, QLatin1Char('.')), "..");
    EXPECT_EQ(PadLeft("x", 0), "");
    EXPECT_EQ(PadRight("x", -3), "");
}

// Encoding works on UTF-8 bytes, so one accented letter becomes two escapes. The two flags are
// independent: one chooses %20 over a plus sign for blanks, the other leaves the characters - . _
// ~ as they are.
TEST(UrlEncode, WritesTheFormEncoding) {
    struct Case {
        QString text;
        bool blankAsPercent20;
        bool keepUnreserved;
        QString encoded;
    };
    const Case cases[] = {
        {"Spot 1", false, false, "Spot+1"},
        {"Spot 1", true, false, "Spot%201"},
        {"x-y.z_~", false, false, "x%2Dy%2Ez%5F%7E"},
        {"x-y.z_~", false, true, "x-y.z_~"},
        {"100%+|", false, false, "100%25%2B%7C"},
        {"line\r\nbreak", false, false, "line%0D%0Abreak"},
        {QString::fromUtf8("caf\xC3\xA9"), false, false, "caf%C3%A9"},
        {"", false, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncode(c.text, c.blankAsPercent20, c.keepUnreserved), c.encoded)
            << c.text.toStdString();
}

// The second argument is a minimum number of digits, not a limit: 4096 at width 2 keeps all four.
// Negative numbers appear as 32-bit two's complement, so -1 is eight times F.
TEST(HexText, WritesUpperCaseZeroPaddedDigits) {
    EXPECT_EQ(HexText(255, 2), "FF");
    EXPECT_EQ(HexText(10, 2), "0A");
    EXPECT_EQ(HexText(4096, 2), "1000");
    EXPECT_EQ(HexText(0, 0), "0");
    EXPECT_EQ(HexText(-1, 2), "FFFFFFFF");
}

// The filter returns the key when it is kept and 0 when it is dropped. Codes 8 and 22 pass
// although they are no digits. Class 2 takes only unaccented letters and digits, and an unknown
// class such as 9 keeps nothing.
TEST(CharacterClasses, DecideWhatATypedKeyKeeps) {
    struct Case {
        int key;
        int charClass;
        int kept;
    };
    const Case cases[] = {
        {'5', 1, '5'}, {'a', 1, 0},   {'.', 1, 0},     {8, 1, 8},   {22, 1, 22},
        {'a', 2, 'a'}, {'Z', 2, 'Z'}, {'7', 2, '7'},   {'-', 2, 0}, {0xE9, 2, 0},
        {'5', 9, 0},   {-1, 1, 0},    {0x10000, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumericKeyFilter(c.key, c.charClass), c.kept)
            << c.key << " class " << c.charClass;
        // Limited to printable codes that fit one QChar, since the filter lets control codes
        // through without regard to the class.
        if (c.key >= 32 && c.key <= 0xFFFF) {
            EXPECT_EQ(IsCharOfClass(QChar(c.key), c.charClass), c.kept != 0) << c.key;
        }
    }
}

TEST(Numbers, LimitAndCompare) {
    EXPECT_EQ(MaxLong(3, -4), 3);
    EXPECT_EQ(MinLong(3, -4), -4);
    EXPECT_DOUBLE_EQ(MaxDouble(0.01, 0), 0.01);
    EXPECT_DOUBLE_EQ(MinDouble(0.01, 0), 0);
    EXPECT_EQ(ClampLong(150, 0, 100), 100);
    EXPECT_EQ(ClampLong(-5, 0, 23), 0);
    EXPECT_EQ(ClampLong(12, 0, 59), 12);
    EXPECT_EQ(ClampLong(5, 10, 1), 10);  // crossed limits: the minimum wins
    EXPECT_DOUBLE_EQ(ClampDouble(1.5, 0, 1), 1);
    EXPECT_DOUBLE_EQ(ClampDouble(-0.5, 0, 1), 0);
    // Comparisons with NaN are false, so a clamp made of plain comparisons could hand NaN on; the
    // minimum is expected instead.
    EXPECT_DOUBLE_EQ(ClampDouble(std::numeric_limits<double>::quiet_NaN(), 0.5, 2), 0.5);
}

// Commas and bars are escaped as well, though XML does not ask for it, so that a value can stand
// in a list separated by them. Tabs and line breaks become numeric references, which keeps the
// result on one line.
TEST(XmlEscape, EscapesWhatWouldBreakXmlListsAndLines) {
    EXPECT_EQ(XmlEscape("Rock & Roll <Top 40>"), "Rock &amp; Roll &lt;Top 40&gt;");
    EXPECT_EQ(XmlEscape("9600,n,8,1"), "9600&#44;n&#44;8&#44;1");
    EXPECT_EQ(XmlEscape("a|b \"c\" 'd'"), "a&#124;b &quot;c&quot; &apos;d&apos;");
    EXPECT_EQ(XmlEscape("a\tb\r\nc"), "a&#9;b&#13;&#10;c");
    // XML 1.0 has no way to write these control characters, not even as references, so they are
    // dropped and cannot be restored by decoding.
    EXPECT_EQ(XmlEscape(QString("a") + QChar(0x01) + QChar(0x1B) + "b"), "ab");
    EXPECT_EQ(XmlEscape(QString::fromUtf8("Caf\xC3\xA9")), QString::fromUtf8("Caf\xC3\xA9"));
}

// The quoted text shows the order needed: outer quotes have to be removed before references are
// decoded. Its own quotes are still &quot; at that point and survive; decoded first, they would be
// taken for the outer pair and lost.
TEST(UnquoteToken, DecodesWhatXmlEscapeWrites) {
    const QString texts[] = {
        "Rock & Roll <Top 40>", "9600,n,8,1",
        "a|b \"c\" 'd'",        "x\r\ny\tz",
        "&amp; stays &amp;",    QString::fromUtf8("Caf\xC3\xA9 \xE2\x9C\x93"),
        "\"quoted\"",           "",
    };
    for (const QString& text : texts)
        EXPECT_EQ(UnquoteToken(XmlEscape(text)), text) << text.toStdString();
}

TEST(UnquoteToken, TrimsUnquotesAndLeavesUnknownReferences) {
    struct Case {
        QString token;
        QString value;
    };
    // Blanks around the token go first, then one pair of quotes; a single quote is no pair and
    // stays. References to 0, to a lone surrogate or beyond the Unicode range are left as written.
    // Decoding is a single pass, so the &lt; that comes out of &amp;lt; is not decoded again.
    const Case cases[] = {
        {"  \"OrvaneNet4\" ", "OrvaneNet4"},
        {"\"a\"b\"", "a\"b"},
        {"\"", "\""},
        {"&#x2C;&#44;", ",,"},
        {"&nbsp; &#0; &#xD800; &#99999999; &", "&nbsp; &#0; &#xD800; &#99999999; &"},
        {"&amp;lt;", "&lt;"},  // decoded once
        {"&#128512;", QString::fromUcs4(U"\U0001F600")},
    };
    for (const Case& c : cases) EXPECT_EQ(UnquoteToken(c.token), c.value) << c.token.toStdString();
    EXPECT_EQ(TrimToken(" \t a b \r\n"), "a b");
}

// The result is returned, so calls are chained by assigning it back. The last argument goes in
// front of the pair, and only when there is text already, so a first pair has no leading blank.
// With quoting on, the value is also escaped; an empty name adds nothing.
TEST(AddNameValue, AppendsPairs) {
    QString element = QStringLiteral("<Slave");
    element = AddNameValue(element, "status", "OK", "=", true, " ");
    element = AddNameValue(element, "host", "rcs1", "=", true, " ");
    element = AddNameValue(element, "port", "5000", "=", true, " ");
    EXPECT_EQ(element + " />", "<Slave status=\"OK\" host=\"rcs1\" port=\"5000\" />");

    EXPECT_EQ(AddNameValue("", "AdvertsColour", "65535", "=", false, " "), "AdvertsColour=65535");
    EXPECT_EQ(AddNameValue("", "Caption", "Say \"hi\" & go", "=", true, " "),
              "Caption=\"Say &quot;hi&quot; &amp; go\"");
    EXPECT_EQ(AddNameValue("A=1", "B", "2", ":", false, ";"), "A=1;B:2");
    EXPECT_EQ(AddNameValue("A=1", "", "2", "=", false, " "), "A=1");
}

TEST(TextToWidth, GivesTheLongestBeginningThatFits) {
    struct Case {
        QString text;
        double width;
        QString cut;
    };
    // An exact fit counts: "Hello" is 50 wide, and at 49 one letter goes. The cut is always a
    // beginning, so "aWb" at 35 gives "a" (10), because "aW" is 40, and the narrow b is not pulled
    // forward. In the last case half of the pair would still fit by width, 20 of 25, but the cut
    // falls back to "a".
    const Case cases[] = {
        {"Hello", 50, "Hello"},
        {"Hello", 49, "Hell"},
        {"Hello", 1000, "Hello"},
        {"WHello", 29, ""},
        {"aWb", 35, "a"},
        {"", 10, ""},
        {QString::fromUcs4(U"a\U0001F600b"), 25, "a"},  // a surrogate pair is never split
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextToWidth(c.text, c.width, FakeWidth), c.cut) << c.text.toStdString();
    // Without a measuring function nothing can be shown to fit, so the result is empty.
    EXPECT_EQ(TextToWidth("abc", 100, TextMeasure()), "");
}

TEST(TextToWidth, IsNeverWiderThanAskedWithARealFont) {
    // Qt fonts need a QGuiApplication, which keeps referring to argc and argv, so these must live
    // as long as it does. All are static, and the application is never deleted.
    static int argc = 1;
    static char name[] = "GeneralUtilitiesTest";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    const TextMeasure measure = FontMeasure(QFont(QStringLiteral("Sans"), 11));
    const QString title = QStringLiteral("The Breakfast Show with Jo & Sam - WWW.RADIO.EXAMPLE");
    // With a font that measures 0 the checks below would prove nothing.
    ASSERT_GT(measure(title), 0);
    // Runs from no room at all to a little more than the full title. The cut itself is measured
    // each time, because in a real font the width of a text need not be the sum of its letters.
    for (double width = 0; width <= measure(title) + 10; width += 3.5) {
        const QString cut = TextToWidth(title, width, measure);
        EXPECT_LE(measure(cut), width) << width;
        EXPECT_TRUE(title.startsWith(cut));
    }
}

TEST(Colours, SplitContrastAdjustAndDistance) {
    int red = -1, green = -1, blue = -1;
    // Red is the lowest byte and blue the third, the reverse of the usual RRGGBB reading. That is
    // why 255 is red and 0xFF0000 is blue below.
    SplitColour(0x00D1A8A0, red, green, blue);
    EXPECT_EQ(red, 0xA0);
    EXPECT_EQ(green, 0xA8);
    EXPECT_EQ(blue, 0xD1);

    EXPECT_EQ(ContrastColour(255), 0xFFFFFF);       // red is dark
    EXPECT_EQ(ContrastColour(0x00FFFF), 0x000000);  // yellow is light
    EXPECT_EQ(ContrastColour(0), 0xFFFFFF);
    EXPECT_EQ(ContrastColour(0xFFFFFF), 0x000000);

    // A positive percentage moves each channel that far towards 255, a negative one towards 0.
    // Without an argument it is 40: blue stays at 255, while red and green go from 0 to 102, which
    // is 0x66. At -50, 0x80 becomes 0x40.
    EXPECT_EQ(AdjustColour(0xFF0000), 0xFF6666);  // pure blue, lighter
    EXPECT_EQ(AdjustColour(0xFF0000, 100), 0xFFFFFF);
    EXPECT_EQ(AdjustColour(0x808080, -50), 0x404040);
    EXPECT_EQ(AdjustColour(0x123456, 0), 0x123456);

    // The limit itself is inside: offsets 3 and 4 give exactly 5, while 4 and 4 give about 5.66.
    EXPECT_TRUE(WithinDistance(100, 100, 103, 104, 5));
    EXPECT_FALSE(WithinDistance(100, 100, 104, 104, 5));
    EXPECT_TRUE(WithinDistance(0, 0, 0, 0, 0));
}

// The anchors in the pattern rule out extra text around the braces.
TEST(NewGuidText, IsANewBracedUpperCaseGuid) {
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    const QString first = NewGuidText();
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, NewGuidText());
}

TEST(ProcessSettings, AreStoredAsTheProgramsReadThem) {
    SetCommandLine(QStringLiteral("orvanenet4 /Profile=Demo /debug"));
    // The text is kept in upper case with a blank added at the end, so searches must use upper
    // case, and the last switch is followed by a blank like the others.
    EXPECT_EQ(CommandLine(), "ORVANENET4 /PROFILE=DEMO /DEBUG ");

    SetDebugMode(-1);
    EXPECT_EQ(DebugMode(), -1);
    SetDebugMode(0);
    // Read before SetDebugPath below, because the path is kept for the whole process once set.
    EXPECT_EQ(DebugPath(), "");
    SetDebugPath(QStringLiteral("/var/tmp/debug/"));
    EXPECT_EQ(DebugPath(), "/var/tmp/debug/");

    AppInfo app;
    app.ProductName = QStringLiteral("Orvane Network");
    app.Major = 4;
    app.Revision = 12;
    app.EXEName = QStringLiteral("orvanenet4");
    SetApp(app);
    EXPECT_EQ(App().ProductName, "Orvane Network");
    EXPECT_EQ(App().Major, 4);
    EXPECT_EQ(App().Revision, 12);
    EXPECT_EQ(App().EXEName, "orvanenet4");
}

// The file is created by the first call and extended by the second, with text written as UTF-8.
TEST(AppendLineToFile, AppendsLinesWithCrLf) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/2014-03-07.log");
    EXPECT_TRUE(AppendLineToFile(path, QStringLiteral("COMMLog:first"), false));
    EXPECT_TRUE(AppendLineToFile(path, QString::fromUtf8("caf\xC3\xA9"), false));
    EXPECT_EQ(ReadAll(path), QByteArray("COMMLog:first\r\ncaf\xC3\xA9\r\n"));

    const QString nested = dir.path() + QStringLiteral("\\Logs\\Split 1\\today.ERR");
    // The same path is tried without permission to create folders first. In the other order the
    // folders would exist already and the refusal could not be seen.
    EXPECT_FALSE(AppendLineToFile(nested, QStringLiteral("x"), false));
    EXPECT_TRUE(AppendLineToFile(nested, QStringLiteral("x"), true));
    EXPECT_EQ(ReadAll(dir.path() + QStringLiteral("/Logs/Split 1/today.ERR")), QByteArray("x\r\n"));
    EXPECT_FALSE(AppendLineToFile(QString(), QStringLiteral("x"), true));
}

TEST(PreviousInstance, SeesAnotherProcessOfTheSameProgramAndProfile) {
    TempRoot root;
    ProcessStateGuard state;
    ASSERT_TRUE(root.isValid());
    // Set before the holder forks, so that the child locks under this name.
    SetProgram(QStringLiteral("orvanetest"));

    InstanceHolder holder(QStringLiteral("Studio A"));
    ASSERT_EQ(holder.Answer(), 'n');

    struct Case {
        const char* program;
        const char* profile;
        bool anotherRuns;
    };
    // A query that finds nobody takes the lock for this process, so each case expecting false
    // leaves a lock of its own behind. The two that expect true meet the child's lock, whatever
    // the case of the letters.
    const Case cases[] = {
        {"orvanetest", "Studio A", true},
        {"ORVANETEST", "studio a", true},  // names without case
        {"orvanetest", "Studio B", false},
        {"orvanetest", "", false},
        {"otherprogram", "Studio A", false},
        {"orvanetest", "../../Studio A", false},
    };
    for (const Case& c : cases) {
        SetProgram(QString::fromUtf8(c.program));
        EXPECT_EQ(PreviousInstance(QString::fromUtf8(c.profile)), c.anotherRuns)
            << c.program << " / " << c.profile;
    }

    // The lock goes with the process that held it.
    holder.End();
    SetProgram(QStringLiteral("orvanetest"));
    EXPECT_FALSE(PreviousInstance(QStringLiteral("Studio A")));
    EXPECT_FALSE(PreviousInstance(QStringLiteral("Studio A")));  // this process holds it now

    // Names from outside never leave the root.
    const QFileInfoList entries =
        QDir(root.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // A profile such as "../../Studio A" used as a path would give a folder here or a file
    // elsewhere; each entry has to be a plain file directly in the root.
    for (const QFileInfo& entry : entries) {
        EXPECT_TRUE(entry.isFile()) << entry.fileName().toStdString();
        EXPECT_TRUE(entry.fileName().startsWith("instance.")) << entry.fileName().toStdString();
    }
    // One file for the child's lock and one for each of the four cases that found no other
    // instance; the upper-case spelling adds none.
    EXPECT_EQ(entries.size(), 5);
}
