/*
 * Text lines of the station protocol go in here, and the tests pin down what the protocol
 * functions make of them: fields, numbers, times, lengths, the peer's greeting and the choice to
 * relay. The work is done by tables of cases, except for the greeting, which is checked line by
 * line. The relay test splits its lines with SplitCommandLine first, so a change in splitting can
 * show up there too. The length test changes the process-wide default locale and has to put it
 * back before it ends.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "testsupport/LogFixture.h"
#include "network/NetworkProtocol.h"
#include "testsupport/QStringPrinter.h"

using namespace NetworkProtocol;

namespace {

// The list holds the arguments cut at commas and nothing more: "NAMES,North, South ," keeps the
// blanks around South and ends in an empty entry. Empty arguments give an empty list, not a list
// with one empty entry.
struct SplitCase {
    const char* line;
    const char* command;
    const char* subCommand;
    const char* arguments;
    QStringList list;
};

TEST(NetworkProtocolTest, SplitsALineIntoItsFields) {
    // Letter case is kept in the fields, as "log play" shows. Blanks at the end of a line are
    // dropped, so "LOG PLAY " has no arguments, and a line of one blank splits like an empty one.
    const SplitCase cases[] = {
        {"KILL", "KILL", "", "", {}},
        {"LOG PLAY", "LOG", "PLAY", "", {}},
        {"LOG PLAY ", "LOG", "PLAY", "", {}},
        {"log play 2014-04-11T08:15:00Z", "log", "play", "2014-04-11T08:15:00Z",
         {"2014-04-11T08:15:00Z"}},
        {"GET SPLITS COUNTALL", "GET", "SPLITS", "COUNTALL", {"COUNTALL"}},
        {"GET CG INS,5,401,7", "GET", "CG", "INS,5,401,7", {"INS", "5", "401", "7"}},
        {"SET SPLITS NAMES,North, South ,", "SET", "SPLITS", "NAMES,North, South ,",
         {"NAMES", "North", " South ", ""}},
        {"DIS CG   RG,40  ", "DIS", "CG", "RG,40", {"RG", "40"}},
        {"", "", "", "", {}},
        {" ", "", "", "", {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        const LineFields fields = SplitCommandLine(QString::fromUtf8(c.line));
        EXPECT_EQ(fields.Command, QString::fromUtf8(c.command));
        EXPECT_EQ(fields.SubCommand, QString::fromUtf8(c.subCommand));
        EXPECT_EQ(fields.Arguments, QString::fromUtf8(c.arguments));
        EXPECT_EQ(fields.ArgumentList, c.list);
    }
}

// The links take single blanks; the command processor and the split remote control take runs of
// blanks as one. What follows the command stays whole for a line that is answered back.
TEST(NetworkProtocolTest, RunsOfBlanksCountAsOneWhereAsked) {
    // The first two cases read the same line both ways. With Single, the second blank after PLAY
    // ends an empty subcommand and CART falls into the arguments; with Repeated, CART is the
    // subcommand. AfterCommand comes out the same in both and keeps its inner double blank.
    const struct {
        const char* line;
        Blanks blanks;
        const char *command, *subCommand, *arguments, *afterCommand;
    } cases[] = {
        {"PLAY   CART  12, 3", Blanks::Repeated, "PLAY", "CART", "12, 3", "CART  12, 3"},
        {"PLAY   CART  12, 3", Blanks::Single, "PLAY", "", "CART  12, 3", "CART  12, 3"},
        {"+FAIL LOG PLAY 2014-04-11T08:15:00Z ", Blanks::Single, "+FAIL", "LOG",
         "PLAY 2014-04-11T08:15:00Z", "LOG PLAY 2014-04-11T08:15:00Z"},
        {"SET  TIME", Blanks::Repeated, "SET", "TIME", "", "TIME"},
        {"KILL", Blanks::Repeated, "KILL", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const LineFields fields = SplitCommandLine(QString::fromUtf8(c.line), c.blanks);
        EXPECT_EQ(fields.Command, QString::fromUtf8(c.command));
        EXPECT_EQ(fields.SubCommand, QString::fromUtf8(c.subCommand));
        EXPECT_EQ(fields.Arguments, QString::fromUtf8(c.arguments));
        EXPECT_EQ(fields.AfterCommand, QString::fromUtf8(c.afterCommand));
    }
}

TEST(NetworkProtocolTest, ReadsWholeNumbersByTheirLeadingNumber) {
    // No number at the start reads as 0, while a number that does not fit gives no value, so
    // callers can tell the two apart. Halves go to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4. An exponent counts as part of the number, which is why "1e9" is out of range
    // rather than 1.
    struct Case {
        const char* text;
        std::optional<qint16> value;
    } const cases[] = {
        {"12", 12},      {" 7abc", 7},     {"abc", 0},   {"", 0},         {"2.5", 2},
        {"3.5", 4},      {"-5", -5},       {"32767", 32767}, {"32768", std::nullopt},
        {"-32769", std::nullopt}, {"1e9", std::nullopt}, {"401", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadWhole16(QString::fromUtf8(c.text)), c.value);
    }
    EXPECT_EQ(ReadWhole32("7000"), 7000);
    EXPECT_EQ(ReadWhole32("99999999999"), std::nullopt);
}

// GoogleTest does not allow TEST and TEST_F in one suite, so the test that needs the log fixture
// gets a suite name of its own.
class NetworkProtocolTimeTest : public LogFixture {};

TEST_F(NetworkProtocolTimeTest, TimesReadAndWriteAsUtcIsoTexts) {
    const QString text = QStringLiteral("2014-04-11T08:15:00Z");
    const SDate stamp = ReadTime(text);
    EXPECT_GT(stamp.Day, 0);
    EXPECT_EQ(TimeText(stamp), text);
    // A Day of 0 marks a text that is no time. The last text starts with a good time but has ",1"
    // after it: unlike the numbers above, a time must fill the whole text.
    for (const char* bad : {"", "yesterday", "2014-13-40T08:15:00Z", "2014-04-11T08:15:00Z,1"})
        EXPECT_EQ(ReadTime(QString::fromUtf8(bad)).Day, 0) << bad;
}

TEST(NetworkProtocolTest, LengthsAreShortestTextsWithADot) {
    // German writes a decimal comma, so 12.5 would come out as "12,5" if LengthText followed the
    // default locale. The checks are EXPECT and not ASSERT, so a failure still reaches the line
    // that restores the locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        float value;
        const char* text;
    } const cases[] = {{110.f, "110"}, {12.5f, "12.5"}, {0.1f, "0.1"}, {-1.f, "-1"},
                       {0.f, "0"},     {1234.567f, "1234.567"}};
    // 0.1f must give "0.1"; widened to double and written in full it would show the digits of its
    // rounding error.
    for (const Case& c : cases) EXPECT_EQ(LengthText(c.value), QString::fromUtf8(c.text));
    QLocale::setDefault(previous);
}

TEST(NetworkProtocolTest, ReadsTheGreeting) {
    const Greeting quoted = ParseGreeting(QStringLiteral(
        "+Connected AppName=\"OrvaneNet4\" Version=\"4.2.7\" GUID=\"{AB-12}\""));
    EXPECT_EQ(quoted.AppName, "OrvaneNet4");
    EXPECT_EQ(quoted.Version, "4.2.7");
    EXPECT_EQ(quoted.GUID, "{AB-12}");

    // Neither the case of the keys nor quotes around the values matter, and a key that is absent
    // leaves its field empty.
    const Greeting bare = ParseGreeting(QStringLiteral("+CONNECTED appname=OrvaneNet3 guid=x"));
    EXPECT_EQ(bare.AppName, "OrvaneNet3");
    EXPECT_EQ(bare.Version, "");
    EXPECT_EQ(bare.GUID, "x");

    // A key inside another word is no key.
    EXPECT_EQ(ParseGreeting(QStringLiteral("+Connected MyAppName=\"x\"")).AppName, "");
}

TEST(NetworkProtocolTest, ApplicationNamesGiveThePeerClass) {
    // The whole name has to match, without regard to case: "orvanenet4x" is Other although it
    // begins with a known name. OrvaneNetMaster3 counts as a plain Station3.
    struct Case {
        const char* app;
        PeerKind kind;
        qint16 versionClass;
    } const cases[] = {
        {"OrvaneNetworkMaster4", PeerKind::Master4, 4}, {"orvanenetmaster4", PeerKind::Master4, 4},
        {"OrvaneNetwork4", PeerKind::Station4, 4},      {"OrvaneNet4", PeerKind::Station4, 4},
        {"OrvaneNet3", PeerKind::Station3, 3},          {"OrvaneNetMaster3", PeerKind::Station3, 3},
        {"OrvaneNetDir3", PeerKind::Director, 0},       {"orvanenet4x", PeerKind::Other, 0},
        {"", PeerKind::Other, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        EXPECT_EQ(KindOfApp(QString::fromUtf8(c.app)), c.kind);
        // The class is taken from the expected kind, not from KindOfApp's answer, so a wrong kind
        // does not cause a second failure here.
        EXPECT_EQ(VersionClassOf(c.kind), c.versionClass);
    }
}

TEST(NetworkProtocolTest, RelaysCommandsButNotQueriesOrStatusReports) {
    // Command and subcommand decide together: "LOG EDITED" stays here but "CGR EDITED" is passed
    // on, and "LOG RECUED" goes out while "LOG PLAYED" does not.
    struct Case {
        const char* line;
        bool relayed;
    } const cases[] = {
        {"KILL", true},          {"CART PLAY 12", true},  {"DIS CG RG,40", true},
        {"ZPR NOW", true},       {"LOG PLAY", true},      {"cg play 12", true},
        {"LOG RECUED x", true},  {"LOG PLAYED x", false}, {"LOG EDITED", false},
        {"CG DUMPED 5", false},  {"log playcomplete", false}, {"?", false},
        {"GET TIME", false},     {"REQUEST TIME", false}, {"SET SPLITS COUNT,1", false},
        {"CFG SYS NM,0", false}, {"SYS NM", false},       {"system x", false},
        {"CGR EDITED", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRelayed(SplitCommandLine(QString::fromUtf8(c.line))), c.relayed) << c.line;
}

}  // namespace
