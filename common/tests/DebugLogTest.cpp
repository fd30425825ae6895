/*
 * Pins down the debug log byte by byte: the file a line goes to, its time stamp, its indent and
 * the levels that let it through. A test sets the debug mode and, where it matters, the folder,
 * clock or registry, then writes through DebugLog or a Trace and reads the file back. Indent,
 * level and folder outlive a single call, so the tables of levels, folders and switches reset what
 * they depend on before each case.
 */
#include <QDir>
#include <QRegularExpression>
#include <vector>

#include "testsupport/LogFixture.h"
#include "platform/registry/Registry.h"

using namespace hvGeneral;

namespace {

const QString kHalvane = "SOFTWARE\\Halvane";

// The exact bytes of a log: each line ends in CR LF, the last one too, so an extra line fails the
// comparison.
QByteArray Lines(std::initializer_list<const char*> lines) {
    QByteArray bytes;
    for (const char* line : lines) bytes += QByteArray(line) + "\r\n";
    return bytes;
}

}  // namespace

class DebugLogTest : public LogFixture {};

// An indent takes effect after its own line and an outdent before it, so a start line and its end
// line share a column, with the lines between them four spaces further in.
TEST_F(DebugLogTest, WritesTheDayFileWithTimeHundredthsAndIndent) {
    GeneralUtilities::SetDebugMode(dbmNormal);
    DebugLog("Start GetTempFile", dbmNormal, hvIndent);
    DebugLog("Assign a string", dbmNormal, hvNone);
    DebugLog("End GetTempFile", dbmNormal, hvOutdent);

    EXPECT_EQ(Read(LogFile()),
              Lines({"14:05:09.37 Start GetTempFile", "14:05:09.37     Assign a string",
                     "14:05:09.37 End GetTempFile"}));
}

// The clock starts 10 ms before midnight, so Advance(10) lands exactly on 00:00:00.000 and the
// second line must pick its file afresh. LogFile() still means the first day's file, hence the
// other path is spelled out.
TEST_F(DebugLogTest, LinesAfterMidnightGoToTheNextDaysFile) {
    GeneralUtilities::SetDebugMode(dbmNormal);
    Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(23, 59, 59, 990), Qt::LocalTime));
    DebugLog("before");
    Clock::Advance(10);
    DebugLog("after");

    EXPECT_EQ(Read(LogFile()), Lines({"23:59:59.99 before"}));
    EXPECT_EQ(Read(LogFolder() + "OrvaneNet4.20240308.log"), Lines({"00:00:00.00 after"}));
}

// Milliseconds round half up to hundredths, 374 to 37 and 375 to 38, but stop at 99: 999 would
// round to 100 and need a carry into the seconds.
TEST_F(DebugLogTest, HundredthsAreRoundedAndNeverReachTheNextSecond) {
    GeneralUtilities::SetDebugMode(dbmNormal);
    const std::pair<int, const char*> cases[] = {{0, "14:05:09.00 x"},   {4, "14:05:09.00 x"},
                                                 {5, "14:05:09.01 x"},   {374, "14:05:09.37 x"},
                                                 {375, "14:05:09.38 x"}, {994, "14:05:09.99 x"},
                                                 {999, "14:05:09.99 x"}};
    QByteArray expected;
    for (const auto& [ms, line] : cases) {
        Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9, ms), Qt::LocalTime));
        DebugLog("x");
        expected += QByteArray(line) + "\r\n";
    }
    EXPECT_EQ(Read(LogFile()), expected);
}

// At dbmMax two memory columns stand between time and text; dbmAll lets every level through but
// leaves them out. The indent carries on across the change of mode.
TEST_F(DebugLogTest, MemoryColumnsAppearFromLevelTenOnly) {
    GeneralUtilities::SetDebugMode(dbmMax);
    DebugLog("Start GetTempFile", dbmNormal, hvIndent);
    DebugLog("detail", dbmMax, hvNone);
    GeneralUtilities::SetDebugMode(dbmAll);
    DebugLog("everything", dbmMax, hvNone);

    const QList<QByteArray> lines = Read(LogFile()).split('\n');
    ASSERT_EQ(lines.size(), 4);  // three lines and the empty rest after the last LF
    // Two right-aligned columns of ten characters, each ending in a digit, then the spaces before
    // the text. The CR is still there because the split took only the LF.
    const QRegularExpression withMemory(
        R"(^14:05:09\.37 ([ 0-9]{9}[0-9]) ([ 0-9]{9}[0-9])( +)(\S.*)\r$)");
    // One space separates the columns from the text, so 1 means no indent and 5 is that space plus
    // an indent of four.
    const std::pair<int, const char*> memoryLines[] = {{1, "Start GetTempFile"}, {5, "detail"}};
    for (int i = 0; i < 2; ++i) {
        const QRegularExpressionMatch match = withMemory.match(QString::fromUtf8(lines[i]));
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_GT(match.captured(1).trimmed().toLongLong(), 0) << "resident bytes";
        EXPECT_EQ(match.captured(3).size(), memoryLines[i].first);
        EXPECT_EQ(match.captured(4), memoryLines[i].second);
    }
    EXPECT_EQ(lines[2], "14:05:09.37     everything\r");
}

// Each case runs its lines at its configured level; then a probe written with every level on
// shows where the indent was left.
TEST_F(DebugLogTest, LevelsAndIndentOperations) {
    struct Call {
        const char* text;
        int level;
        int operation;
    };
    struct Case {
        const char* name;
        int configured;
        std::vector<Call> calls;
        std::vector<const char*> lines;  // written by the calls, then the probe's line
    };
    // A line that the level filters out must not move the indent either: in the normal case Start
    // C and Finish C are both dropped, so A alone decides the indent and the probe lands at 0.
    const Case cases[] = {
        {"off: nothing written, no indent",
         dbmOff,
         {{"Start A", 5, hvIndent}, {"Start B", -1, hvIndent}, {"Start C", 10, hvIndent}},
         {"14:05:09.37 probe"}},
        {"normal: 5 and -1 written, 10 neither written nor indenting",
         dbmNormal,
         {{"Start A", 5, hvIndent},
          {"B", -1, hvNone},
          {"Start C", 10, hvIndent},
          {"Finish C", 10, hvOutdent},
          {"Finish A", 5, hvOutdent}},
         {"14:05:09.37 Start A", "14:05:09.37     B", "14:05:09.37 Finish A", "14:05:09.37 probe"}},
        {"all: every level, no memory columns",
         dbmAll,
         {{"Start A", 10, hvIndent}, {"B", 99, hvNone}},
         {"14:05:09.37 Start A", "14:05:09.37     B", "14:05:09.37     probe"}},
        {"another positive level is a threshold",
         7,
         {{"A", 5, hvNone}, {"B", 8, hvNone}, {"C", 7, hvNone}},
         {"14:05:09.37 A", "14:05:09.37 C", "14:05:09.37 probe"}},
        {"a negative level other than -1 writes nothing",
         -3,
         {{"A", -1, hvNone}},
         {"14:05:09.37 probe"}},
        {"outdent at indent 0 stays at 0",
         dbmNormal,
         {{"Finish X", 5, hvOutdent}, {"Y", 5, hvNone}},
         {"14:05:09.37 Finish X", "14:05:09.37 Y", "14:05:09.37 probe"}},
        {"reset goes back to 0, then writes",
         dbmNormal,
         {{"Start A", 5, hvIndent}, {"Start B", 5, hvIndent}, {"R", 5, hvReset}},
         {"14:05:09.37 Start A", "14:05:09.37     Start B", "14:05:09.37 R", "14:05:09.37 probe"}},
        {"an unknown operation writes at the current indent",
         dbmNormal,
         {{"Start A", 5, hvIndent}, {"B", 5, 7}},
         {"14:05:09.37 Start A", "14:05:09.37     B", "14:05:09.37     probe"}},
    };
    for (const Case& c : cases) {
        // An indent left open by one case would shift the lines of the next.
        ResetDebugLogState();
        QFile::remove(LogFile());
        GeneralUtilities::SetDebugMode(c.configured);
        for (const Call& call : c.calls) DebugLog(call.text, call.level, call.operation);
        // The list holds the probe's line as well, so more than one entry means that the calls
        // wrote something. This must be asked before the probe creates the file.
        EXPECT_EQ(QFile::exists(LogFile()), c.lines.size() > 1) << c.name;
        GeneralUtilities::SetDebugMode(dbmAll);
        DebugLog("probe");
        QByteArray expected;
        for (const char* line : c.lines) expected += QByteArray(line) + "\r\n";
        EXPECT_EQ(Read(LogFile()), expected) << c.name;
    }
}

// With no folder set and none in the registry, the log creates DebugFiles below the root.
// DebugPath() stays empty, which keeps the fallback apart from a chosen folder.
TEST_F(DebugLogTest, WithoutAFolderAnywhereTheDefaultBelowTheRootIsCreated) {
    GeneralUtilities::SetDebugPath(QString());
    GeneralUtilities::SetDebugMode(dbmNormal);
    DebugLog("first");

    EXPECT_EQ(Read(Root() + "/DebugFiles/OrvaneNet4.20240307.log"), Lines({"14:05:09.37 first"}));
    EXPECT_EQ(GeneralUtilities::DebugPath(), QString()) << "the default is never stored";
}

// The folder is brought into one form before it is stored: a missing final slash is added, an
// existing one is not doubled, and backslashes become forward slashes.
TEST_F(DebugLogTest, TheRegistryFolderGetsItsSeparatorAndIsStored) {
    const std::pair<QString, QString> cases[] = {
        {Root() + "/fromreg", Root() + "/fromreg/"},
        {Root() + "/slash/", Root() + "/slash/"},
        {Root() + "\\backslash\\", Root() + "/backslash/"},
    };
    GeneralUtilities::SetDebugMode(dbmNormal);
    for (const auto& [stored, folder] : cases) {
        ResetDebugLogState();
        GeneralUtilities::SetDebugPath(QString());
        ASSERT_TRUE(
            Registry::WriteString(Registry::Hive::LocalMachine, kHalvane, "DebugPath", stored));
        DebugLog("line");
        EXPECT_EQ(GeneralUtilities::DebugPath(), folder) << stored.toStdString();
        EXPECT_EQ(Read(folder + "OrvaneNet4.20240307.log"), Lines({"14:05:09.37 line"}))
            << stored.toStdString();
    }
}

// The first line finds no registry folder and settles on the default. The value planted afterwards
// must change nothing: the second line joins the first, and the new folder is not even created.
TEST_F(DebugLogTest, AnEmptyRegistryFolderIsNotReadAgain) {
    GeneralUtilities::SetDebugPath(QString());
    GeneralUtilities::SetDebugMode(dbmNormal);
    DebugLog("first");
    ASSERT_TRUE(Registry::WriteString(Registry::Hive::LocalMachine, kHalvane, "DebugPath",
                                      Root() + "/later"));
    DebugLog("second");

    EXPECT_EQ(Read(Root() + "/DebugFiles/OrvaneNet4.20240307.log"),
              Lines({"14:05:09.37 first", "14:05:09.37 second"}));
    EXPECT_FALSE(QDir(Root() + "/later").exists());
}

TEST_F(DebugLogTest, AFolderThatCannotBeCreatedIsReportedOnceAndWritesNothing) {
    // A plain file stands where a parent folder would have to be, so the folder below it cannot be
    // created.
    QFile blocker(Root() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = Root() + "/file/sub/";
    GeneralUtilities::SetDebugPath(folder);
    std::vector<MessageService::Message> shown;
    MessageService::SetPresenter([&](const MessageService::Message& message) {
        shown.push_back(message);
        return MessageService::OK;
    });
    GeneralUtilities::SetDebugMode(dbmNormal);
    DebugLog("Start A", dbmNormal, hvIndent);
    DebugLog("B");
    DebugLog("Start C", dbmNormal, hvIndent);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The Debug Files folder could not be created in '" + folder + "'!");
    EXPECT_EQ(shown[0].icon, MessageService::Icon::Warning);
    EXPECT_EQ(shown[0].buttons, MessageService::Buttons::OK);
    EXPECT_EQ(shown[0].caption, QString()) << "the program's title";

    // A usable folder brings logging back without a reset. Two of the lost lines asked for an
    // indent, so a probe at column 0 shows that neither counted.
    GeneralUtilities::SetDebugPath(LogFolder());
    DebugLog("probe");
    EXPECT_EQ(Read(LogFile()), Lines({"14:05:09.37 probe"})) << "lost lines did not indent";
}

// The switch wins over the registry, even to turn logging off: NONE with 7 stored gives 0. Its
// name and value ignore case, and a bare switch or an unknown value such as WHATEVER means 10.
// Without it the stored number is taken as it is, -1 included, or 0 when there is none.
TEST_F(DebugLogTest, InitDebugLevelReadsTheSwitchOrTheRegistry) {
    struct Case {
        const char* commandLine;
        int registry;  // -100: no registry value
        int level;
    };
    const Case cases[] = {
        {"orvanenet4 /DEBUG", -100, 10},
        {"orvanenet4 /debug=max", -100, 10},
        {"orvanenet4 /DEBUG=WHATEVER /SILENT", -100, 10},
        {"orvanenet4 /DEBUG=MeDiUm", -100, 5},
        {"orvanenet4 /Debug=Normal /PLAYERS=3", -100, 5},
        {"orvanenet4 /DEBUG=NONE", 7, 0},
        {"orvanenet4 /debug=off", 5, 0},
        {"orvanenet4 /SILENT", 7, 7},
        {"orvanenet4 /SILENT", -1, -1},
        {"orvanenet4", -100, 0},
    };
    for (const Case& c : cases) {
        // InitDebugLevel keeps a level that is already set, so without this the first case's 10
        // would stand for the later ones.
        GeneralUtilities::SetDebugMode(0);
        Registry::DeleteValue(Registry::Hive::LocalMachine, kHalvane, "DebugMode");
        if (c.registry != -100) {
            ASSERT_TRUE(Registry::WriteLong(Registry::Hive::LocalMachine, kHalvane, "DebugMode",
                                            c.registry));
        }
        GeneralUtilities::SetCommandLine(c.commandLine);
        InitDebugLevel();
        EXPECT_EQ(GeneralUtilities::DebugMode(), c.level) << c.commandLine;
    }
}

TEST_F(DebugLogTest, InitDebugLevelKeepsALevelChosenEarlier) {
    GeneralUtilities::SetCommandLine("orvanenet4");
    ASSERT_TRUE(Registry::WriteLong(Registry::Hive::LocalMachine, kHalvane, "DebugMode", 5));
    InitDebugLevel();
    ASSERT_EQ(GeneralUtilities::DebugMode(), 5);
    ASSERT_TRUE(Registry::WriteLong(Registry::Hive::LocalMachine, kHalvane, "DebugMode", 10));
    InitDebugLevel();
    EXPECT_EQ(GeneralUtilities::DebugMode(), 5);
}

// With an empty AppInfo, name and folder come from the running executable. The expected name is
// the test binary's, so renaming the binary means changing it here.
TEST_F(DebugLogTest, InitDebugLevelHandsOverTheRunningProgram) {
    GeneralUtilities::SetApp(GeneralUtilities::AppInfo());
    GeneralUtilities::SetCommandLine("x");
    InitDebugLevel();
    EXPECT_EQ(GeneralUtilities::App().EXEName, "orvane_common_tests");
    EXPECT_FALSE(GeneralUtilities::App().Path.isEmpty());
}

TEST_F(DebugLogTest, ProcessMemoryIsReadInBytes) {
    qint64 workingSet = -1;
    qint64 pagefile = -1;
    GetProcessMemory(workingSet, pagefile);
    // The lower bound catches a wrong unit: 50 MiB given in KiB would be 51,200, far below
    // 1,048,576. The starting -1 fails too if nothing is written to it.
    EXPECT_GT(workingSet, 1024 * 1024);
    EXPECT_EQ(workingSet % 1024, 0);
    EXPECT_GE(pagefile, 0);
}

namespace {

// The early way out closes the trace with its reason and returns false through the comma operator.
// On the normal path the Finish line is written as the trace goes out of scope.
bool TracedProcedure(int groupNumber) {
    Trace trace("CartGroupCue", ":Group:" + QString::number(groupNumber));
    if (groupNumber < 1) return trace.Exit(" : Invalid GroupNo"), false;
    trace.Log("Cueing");
    return true;
}

// Both traces put their split number, (1), in front of the text. The inner one closes first, so
// its closing line still lies within the outer indent; the outer one closes with the text given to
// SetFinishLine, trailing space included.
void SplitProcedure() {
    auto trace = Trace::ForSplit(1, "BreakCueIndex", ":2:ForceSet:Yes:UpdateDisplay:No");
    trace.SetFinishLine("Finished BreakCueIndex ");
    trace.Log("Looking up");
    {
        auto inner = Trace::ForSplit(1, "BreakCueSD", ":2024-03-07 14:00:00:ForceSet:No");
        inner.Exit(": Couldn't find break in log");
        inner.Finish();  // a closed trace writes nothing more
    }
}

}  // namespace

TEST_F(DebugLogTest, TraceWritesBalancedStartAndClosingLines) {
    GeneralUtilities::SetDebugMode(dbmNormal);
    EXPECT_TRUE(TracedProcedure(3));
    EXPECT_FALSE(TracedProcedure(0));
    SplitProcedure();
    {
        Trace detail("DetailOnly", "", dbmMax);  // filtered out: no lines, no indent
        DebugLog("inside");
    }

    EXPECT_EQ(Read(LogFile()),
              Lines({"14:05:09.37 Start CartGroupCue:Group:3", "14:05:09.37     Cueing",
                     "14:05:09.37 Finish CartGroupCue", "14:05:09.37 Start CartGroupCue:Group:0",
                     "14:05:09.37 Exit : Invalid GroupNo",
                     "14:05:09.37 (1) Start BreakCueIndex:2:ForceSet:Yes:UpdateDisplay:No",
                     "14:05:09.37     (1) Looking up",
                     "14:05:09.37     (1) Start BreakCueSD:2024-03-07 14:00:00:ForceSet:No",
                     "14:05:09.37     (1) Exit: Couldn't find break in log",
                     "14:05:09.37 (1) Finished BreakCueIndex ", "14:05:09.37 inside"}));
}
