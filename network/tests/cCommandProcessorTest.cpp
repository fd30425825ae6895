/*
 * Sends single lines and stored commands through a cCommandProcessor and checks the result code,
 * the debug log, the history and the effect on hardware lines, users, command files and started
 * programs. A test stores its commands, runs one with PerformCommand or a bare line with Run, and
 * reads the log to tell one failure from another. Steps of a test share processor_, playout_,
 * receiver_ and globals such as UserDirectory, so loops that read the log clear it between cases.
 * Several tests nest runs on purpose: through commands calling each other, a hardware callback, or
 * timers that fire inside a WAIT.
 */
#include <sys/resource.h>

#include <cerrno>
#include <utility>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include "network/tests/CommandFixture.h"
#include "network/OrvaneNet4_FN.h"

namespace {

using CP = cCommandProcessor;

class CommandProcessorTest : public CommandFixture {};

TEST_F(CommandProcessorTest, StoredMacrosRunTheirLinesUntilOneExits) {
    struct Case {
        const char* name;
        QString text;
        qint32 result;
        QStringList linesRun;  // the "Start ProcessMacroInternal" lines, by their text
    };
    // Exit and failure differ here: the EXIT in the third case stops the macro after two lines and
    // becomes its result, while the failing BOGUS line in the fourth is passed over and the macro
    // still ends in Success. The blank line of the first case leaves no start line in the log.
    const Case cases[] = {
        {"empty lines skipped", "REM one\r\n\r\nWAIT 0", ICommandProcessor::Success,
         {"REM one", "WAIT 0"}},
        {"a lone CR ends a line too", "REM a\rREM b", ICommandProcessor::Success,
         {"REM a", "REM b"}},
        {"exit stops the rest", "REM a\nIF (HOUR=14) EXIT\nREM c", CP::Exit,
         {"REM a", "IF (HOUR=14) EXIT"}},
        {"a failing line does not fail the macro", "BOGUS x\nREM b", ICommandProcessor::Success,
         {"BOGUS x", "REM b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        StoreCommand("M", 1, c.text);
        EXPECT_EQ(processor_->PerformCommand("M", "HW:Card=1,Line=1", true), c.result);
        QStringList run;
        for (const QString& line : LogLines()) {
            // With M in the prefix, start lines of other commands do not count. What follows the
            // prefix may carry flags, so "REM one, Silent" is cut down to "REM one" before it is
            // compared.
            const QString prefix = "Start ProcessMacroInternal CMD:M,Full:";
            if (line.trimmed().startsWith(prefix))
                run << line.trimmed().mid(prefix.size()).remove(", Silent").remove(", Internal");
        }
        EXPECT_EQ(run, c.linesRun);
    }
}

// The four runs end in four ways: type 1 runs its macro, Missing was not stored, type 7 is not
// recognised, and type 2 finds no handler connected to SerialCommand. The history notes 1 for
// success and 0 for failure in the order of the runs, and a name that does not exist gets its
// record too.
TEST_F(CommandProcessorTest, EveryStoredCommandLeavesOneHistoryRecordAndTheProcessorIdle) {
    StoreCommand("Good", 1, "REM fine");
    StoreCommand("Odd", 7, "whatever");
    StoreCommand("Serial", 2, "GO");
    EXPECT_EQ(processor_->PerformCommand("Good", "x", true), ICommandProcessor::Success);
    EXPECT_EQ(processor_->PerformCommand("Missing", "x", true), CP::Fail);
    EXPECT_EQ(processor_->PerformCommand("Odd", "x", true), CP::Fail);
    EXPECT_EQ(processor_->PerformCommand("Serial", "x", true), CP::Fail);
    EXPECT_EQ(History(), QStringList({"Good=1", "Missing=0", "Odd=0", "Serial=0"}));
    // A failed run has to take itself off the processor as a good one does, or Busy would stay
    // true and CurrentCommand would name a command that is over.
    EXPECT_FALSE(processor_->Busy());
    EXPECT_TRUE(processor_->CurrentCommand().isEmpty());
}

TEST_F(CommandProcessorTest, AnUnknownTypeIsShownOnlyWhenNotSilent) {
    QStringList shown;
    // The presenter stands where a message box would be and answers OK, so a run that is not
    // silent does not wait for a user.
    MessageService::SetPresenter([&](const MessageService::Message& m) {
        shown << m.text;
        return MessageService::OK;
    });
    StoreCommand("Odd", 7, "x");
    EXPECT_EQ(processor_->PerformCommand("Odd", "x", true), CP::Fail);
    // Checked between the two runs, so that the one message found later can only come from the
    // second.
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(processor_->PerformCommand("Odd", "x", false), CP::Fail);
    EXPECT_EQ(shown, QStringList({"The Command Odd contained Command Type 7 which is not "
                                  "recognised. Please contact Halvane Ltd."}));
}

TEST_F(CommandProcessorTest, EventsCarryTheirSilentFlagsAndAHandlerGivesTheResult) {
    // The date placeholder is filled in before SerialCommand is raised, so the handler sees "PLAY
    // 2024" and not the stored text. The year, like the hour 14 in other tests, needs a clock that
    // does not follow the system's.
    StoreCommand("!Quiet", 2, "PLAY <PEP_DATE_yyyy>");
    QList<bool> startSilent, serialSilent;
    QString serialText;
    QObject::connect(processor_.get(), &cCommandProcessor::StartingCommand,
            [&](const QString&, const QString&, bool silent) { startSilent << silent; });
    // The last argument is an output: what the handler puts there becomes the result of
    // PerformCommand. The connection is a direct one, so the handler has finished, and serialText
    // is set, before PerformCommand returns.
    QObject::connect(processor_.get(), &cCommandProcessor::SerialCommand,
            [&](CommandRecord& command, bool silent, qint32& code) {
                serialSilent << silent;
                serialText = command.CommandText;
                code = ICommandProcessor::Success;
            });
    EXPECT_EQ(processor_->PerformCommand("!Quiet", "x", false), ICommandProcessor::Success);
    // The caller passed false, yet the start event is silent because the name begins with "!". The
    // serial event still carries the caller's own flag, so the two events of one run can differ.
    EXPECT_EQ(startSilent, QList<bool>({true}));
    EXPECT_EQ(serialSilent, QList<bool>({false}));
    EXPECT_EQ(serialText, "PLAY 2024");
}

TEST_F(CommandProcessorTest, CurrentCommandNamesTheLineWhileItRuns) {
    QString seen;
    bool busy = false;
    // Both values are empty again once Run returns, so they have to be read from inside the run.
    // OnProcess is called while the line is being carried out. The text it sees begins with
    // "[Hardware]", the reference Run passes when none is given.
    receiver_.OnProcess = [&](qint16, qint16) {
        seen = processor_->CurrentCommand();
        busy = processor_->Busy();
    };
    EXPECT_EQ(Run("HARDWARE SET 5"), ICommandProcessor::Success);
    EXPECT_EQ(seen, "[Hardware]:HARDWARE SET 5");
    EXPECT_TRUE(busy);
    EXPECT_FALSE(processor_->Busy());
    EXPECT_TRUE(processor_->CurrentCommand().isEmpty());
}

// Each line with its result and the debug line that tells why.
TEST_F(CommandProcessorTest, KeywordTable) {
    StoreCommand("N", 1, "REM in N");
    struct Case {
        QString line;
        qint32 result;
        QString logged;
    };
    // Keywords match without regard to case, as "rem" and "pad" show. "REM" fails for want of a
    // second word, and the placeholder in the REMARK row leaves nothing behind. "COMMAND RUN
    // [hardware]" names the reference that Run itself passes and so counts as a call to itself.
    // EXECUTE with neither NOW nor WAIT fails with no reason logged but the finish line, and WAIT
    // succeeds even when its text is no number.
    const Case cases[] = {
        {"REM", CP::Fail, "Failed - no Action command (i.e. Play/Cue/Set/Flash etc.)"},
        {"rem x", ICommandProcessor::Success, "Command: Remark - rem x"},
        {"REMARK <PEP_LOGMODE>x", ICommandProcessor::Success, "Command: Remark - REMARK x"},
        {"FROB x", CP::Fail, "Command Unknown"},
        {"PLAYER TAGPLAYINGAUDIO ALL", CP::Fail, "Failed - Live Commands disabled in this product"},
        {"pad x", CP::Fail, "Failed - Live Commands disabled in this product"},
        {"RECORDER x", CP::Fail, "Failed - Live Commands disabled in this product"},
        {"IC 5", CP::Fail, "Command: Instant Cart - 5"},
        {"ONAIR x", CP::Fail, "Failed - Live Commands disabled in this product"},
        {"WEBVIEW x", CP::Fail, "Failed - Live Commands disabled in this product"},
        {"SPLIT x", CP::Fail, "Failed - On-Air Commands disabled in this product"},
        {"TRNX x", CP::Fail, "Failed - On-Air Commands disabled in this product"},
        {"DASHBOARD x", CP::Fail, "Failed - On-Air Commands disabled in this product"},
        {"SEGEDIT x", CP::Fail, "Failed - SegEdit Commands disabled in this product"},
        {"LIBRARY OPEN", CP::Fail, "Failed - no open Station Database"},
        {"HARDWARE SET", CP::Fail, "Failed - No Hardware Line numbers specified"},
        {"HARDWARE TOGGLE 5", CP::Fail, "Command: Hardware - TOGGLE"},
        {"HARDWARE SET 0.4", CP::Fail, "Command: Hardware - SET"},
        {"USER LOGOUT", CP::Fail, "No user logged in"},
        {"USER LOGIN", CP::Fail, "No new Loginname specified"},
        {"USER LOGIN nobody", CP::Fail, "Command: User - USER LOGIN nobody"},
        {"USER SWAP x", CP::Fail, "Command: User - USER SWAP x"},
        {"COMMAND RUN [hardware]", CP::Fail, "Command Cannot call self recursively"},
        {"COMMAND RUN N", ICommandProcessor::Success, "Command: Remark - REM in N"},
        {"COMMAND RENAME N", CP::Fail, "Failed - missing params: 'OldName,NewName'"},
        {"COMMAND DELETE Missing", CP::Fail, "Command: Command - COMMAND DELETE Missing"},
        {"EXECUTE NOW /no/such/program", CP::Fail, "Program not started: /no/such/program (No such file or directory)"},
        {"EXECUTE /bin/true", CP::Fail, "Finish ProcessMacroInternal - Result:'Fail'"},
        {"WAIT x", ICommandProcessor::Success, "Command: Wait - x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        ClearLog();
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_TRUE(Logged(c.logged)) << LogLines().join("\n").toStdString();
    }
}

TEST_F(CommandProcessorTest, HardwareLinesAreSetPieceByPiece) {
    struct Case {
        QString line;
        qint32 result;
        QList<qint32> on;  // lines on afterwards
    };
    const Case cases[] = {
        {"HARDWARE SET 5,301,7", ICommandProcessor::Success, {5, 7}},
        {"hardware set 2.5", ICommandProcessor::Success, {2}},
        {"HARDWARE PULSE 101", ICommandProcessor::Success, {101}},
        {"HARDWARE SET 301", CP::Fail, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The empty table turns off what the case before turned on. It clears the card setup as
        // well, so EnableCards has to come after it.
        Hardware3_FN::HWCards = {};
        EnableCards();
        ClearLog();
        EXPECT_EQ(Run(c.line), c.result);
        QList<qint32> on;
        // The whole range is searched, not just the lines named, so a line turned on by mistake
        // shows up too.
        for (qint32 n = 1; n <= HWMaxHardwareNo; ++n)
            if (Hardware3_FN::GetHardwareLine(n).State) on << n;
        EXPECT_EQ(on, c.on);
    }
    // ClearLog ran at the start of each case, so this looks at the log of the last one, where 301
    // stood alone.
    EXPECT_TRUE(Logged("Failed - invalid Hardware Line number: 301"));
}

TEST_F(CommandProcessorTest, DebugLevelIsSetEverywhereAndSettingItSucceeds) {
    struct Case {
        QString sub;
        int level;
        qint32 result;
    };
    // The order of the rows matters, as the level carries over: LOUD is no level, so it fails and
    // leaves the 5 that MEDIUM set. "ON" and "10" both give 10.
    const Case cases[] = {{"ON", 10, ICommandProcessor::Success},
                          {"none", 0, ICommandProcessor::Success},
                          {"MEDIUM", 5, ICommandProcessor::Success},
                          {"LOUD", 5, CP::Fail},
                          {"10", 10, ICommandProcessor::Success}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub.toStdString());
        EXPECT_EQ(Run("DEBUG " + c.sub), c.result);
        // The level is held in four places, and one DEBUG line has to bring them all to the same
        // value.
        EXPECT_EQ(GeneralUtilities::DebugMode(), c.level);
        EXPECT_EQ(::UserDirectory->DebugMode(), c.level);
        EXPECT_EQ(::GlobalAudioSettings->DebugMode(), c.level);
        EXPECT_EQ(playout_->DebugMode(), c.level);
    }
}

TEST_F(CommandProcessorTest, UsersLogInAndOutByLoginName) {
    EXPECT_EQ(Run("USER LOGIN ANNA"), ICommandProcessor::Success);
    // An ASSERT, since the next line reads through the pointer. ANNA finds the contact "anna"
    // because login names are compared without regard to case.
    ASSERT_TRUE(::UserDirectory->CurrentContact());
    EXPECT_EQ(::UserDirectory->CurrentContact()->LoginName(), "anna");
    EXPECT_EQ(Run("USER LOGOUT now"), ICommandProcessor::Success);
    EXPECT_FALSE(::UserDirectory->CurrentContact());
}

TEST_F(CommandProcessorTest, CommandRunPassesItsCallingReferenceAndResult) {
    // "COMMAND RUN m" inside M is caught as a call to itself in spite of the small letter. It is
    // an ordinary failing line, so M goes on to its second line and runs N.
    StoreCommand("M", 1, "COMMAND RUN m\nCOMMAND RUN N");
    StoreCommand("N", 1, "IF (HOUR=14) EXIT");
    QStringList calls;
    QObject::connect(processor_.get(), &cCommandProcessor::StartingCommand,
            [&](const QString& ref, const QString& from, bool) { calls << ref + "<" + from; });
    // N exits, and so COMMAND RUN N ends M too.
    EXPECT_EQ(processor_->PerformCommand("M", "HW", true), CP::Exit);
    // The refused call raises no start event. N's caller reads "MACROCMD:M", which names the
    // command it was run from, whereas M has the reference its caller gave.
    EXPECT_EQ(calls, QStringList({"M<HW", "N<MACROCMD:M"}));
    EXPECT_TRUE(Logged("Command Cannot call self recursively"));
    EXPECT_EQ(Run("COMMAND RUN N"), CP::Exit);
}

TEST_F(CommandProcessorTest, CyclesOfCommandsEndAtTheDepthLimit) {
    // Neither command calls itself by name, so the check for self calls does not catch this cycle
    // and the depth limit has to. The innermost COMMAND RUN fails, but a failing line does not
    // fail its macro, so Success travels back up through the levels to A.
    StoreCommand("A", 1, "COMMAND RUN B");
    StoreCommand("B", 1, "COMMAND RUN A");
    EXPECT_EQ(processor_->PerformCommand("A", "x", true), ICommandProcessor::Success);
    EXPECT_TRUE(LoggedStartingWith("Failed - commands nested too deeply"));
    EXPECT_EQ(processor_->Busy(), false);

    // A line whose action runs a command that sets the same line again ends too.
    StoreCommand("Again", 1, "HARDWARE SET 3");
    int runs = 0;
    receiver_.OnProcess = [&](qint16, qint16 line) {
        ++runs;
        if (line == 3) processor_->PerformCommand("Again", "HW:Card=1,Line=3", true);
    };
    Run("HARDWARE SET 3");
    EXPECT_GT(runs, 1);
    EXPECT_LE(runs, cCommandProcessor::MaxDepth);
    EXPECT_FALSE(processor_->Busy());
}

TEST_F(CommandProcessorTest, StoredCommandsAreDeletedAndRenamedInsideTheirFolder) {
    StoreCommand("A", 1, "REM a");
    StoreCommand("B", 1, "REM b");
    EXPECT_EQ(Run("COMMAND RENAME A,C"), ICommandProcessor::Success);
    EXPECT_TRUE(QFile::exists(CommandFolder() + "/C.cmd"));
    EXPECT_FALSE(QFile::exists(CommandFolder() + "/A.cmd"));
    // This is the file that "../escaped" would produce, one level above the command folder.
    const QString outside = QFileInfo(CommandFolder()).path() + "/escaped.cmd";
    // A parent folder, a subfolder and an absolute path: a new name may hold no path at all, and a
    // refused rename must leave B.cmd where it was.
    for (const QString& name : QStringList{"../escaped", "sub/x", "/tmp/x"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Run("COMMAND RENAME B," + name), CP::Fail);
        EXPECT_TRUE(QFile::exists(CommandFolder() + "/B.cmd"));
    }
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_EQ(Run("COMMAND RENAME B,C"), CP::Fail);  // taken
    // The file is C.cmd, so the lookup by name ignores case even where file names do not.
    EXPECT_EQ(Run("COMMAND DELETE c"), ICommandProcessor::Success);
    EXPECT_EQ(playout_->ListCommands(), QStringList({"B"}));
}

TEST_F(CommandProcessorTest, RemoteLinesRunOnlyWhenAllowedAndNeverTheDangerousOnes) {
    StoreCommand("A", 1, "REM a");
    // The reference "[Remote]" is what marks a line as a client's. Until permission is given, even
    // a remark is refused.
    EXPECT_EQ(Run("REM hello", "[Remote]"), CP::Fail);
    EXPECT_TRUE(LoggedStartingWith("Failed - macro lines from remote clients are not allowed"));

    processor_->SetRemoteMacrosAllowed([] { return true; });
    EXPECT_EQ(Run("REM hello", "[Remote]"), ICommandProcessor::Success);
    EXPECT_EQ(Run("COMMAND RUN A", "[Remote]"), ICommandProcessor::Success);
    // The second word decides as well as the first: COMMAND RUN passed above, but COMMAND DELETE
    // is refused. Case does not matter, and the action behind an IF that holds is checked like a
    // line of its own.
    for (const QString& line : QStringList
         {"EXECUTE NOW /bin/true", "external wait /bin/true", "USER LOGIN anna", "USER LOGOUT x",
          "COMMAND DELETE A", "COMMAND RENAME A,B", "CARTRIX DELETE 100",
          "IF (HOUR=14) EXECUTE NOW /bin/true", "AUDIO EXPORT 1,/tmp/x.wav"}) {
        SCOPED_TRACE(line.toStdString());
        ClearLog();
        EXPECT_EQ(Run(line, "[Remote]"), CP::Fail);
        EXPECT_TRUE(LoggedStartingWith("Failed - not allowed from a remote client: "));
    }
    // A result of Fail alone could also mean that the action was tried and went wrong. The absent
    // user and the untouched command list show that it was not carried out.
    EXPECT_FALSE(::UserDirectory->CurrentContact());
    EXPECT_EQ(playout_->ListCommands(), QStringList({"A"}));
}

TEST_F(CommandProcessorTest, WaitKeepsTheEventLoopAndItsTimersRunning) {
    Clock::UseSystemClock();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(Run("WAIT 0.5"), ICommandProcessor::Success);
    // The limits leave room for coarse timers: 450 ms for a wait of 500, and 3 ticks where a 100
    // ms timer could give about 5. A wait that blocked the event loop would give none.
    EXPECT_GE(elapsed.elapsed(), 450);
    EXPECT_GE(ticks, 3);
}

// Thirty-six clients each sending WAIT 86400: every run begun while one waits nests inside its
// event loop. The station's own hardware-line and cart-event commands still run, and another
// client still gets its own wait.
TEST_F(CommandProcessorTest, WaitingRemoteClientsLeaveTheStationsOwnCommandsTheirNesting) {
    Clock::UseSystemClock();
    processor_->SetRemoteMacrosAllowed([] { return true; });
    StoreCommand("Event", 1, "REM cart event");
    QList<qint32> clients;
    // Each starts at the opposite of what is expected, so a timer that did not fire would fail the
    // test.
    qint32 hardware = CP::Fail, event = CP::Fail, second = CP::Success;
    // Clients 2 to 36 start between 10 and 180 ms, while the first wait of 400 ms is still
    // running, so their calls nest inside it and in one another.
    for (int client = 2; client <= 36; ++client)
        QTimer::singleShot(5 * client, [&, client] {
            // Each client's first wait would block for a day; the short ones stand in for it.
            clients << processor_->ProcessRemoteMacro(QString("127.0.1.%1").arg(client), "WAIT 0.4");
        });
    // At 250 ms the last client has started and no 400 ms wait is over yet, so this is when the
    // nesting is deepest.
    QTimer::singleShot(250, [&] {
        hardware = Run("REM hardware line");
        event = processor_->PerformCommand("Event", "HDItem:123", true);
        second = processor_->ProcessRemoteMacro("127.0.1.1", "WAIT 0");
    });
    // The outermost wait. Its event loop is what fires the timers above, so nothing of them
    // happens before this line.
    EXPECT_EQ(processor_->ProcessRemoteMacro("127.0.1.1", "WAIT 0.4"), ICommandProcessor::Success);
    EXPECT_EQ(hardware, ICommandProcessor::Success);
    EXPECT_EQ(event, ICommandProcessor::Success);
    // A client waits in one WAIT at a time; the others' waits are bounded as a whole.
    EXPECT_EQ(second, CP::Fail);
    ASSERT_EQ(clients.size(), 35);
    // Client 1 holds one of the MaxRemoteWaits places itself, which leaves one fewer for the other
    // 35. The last check shows that the places are given back when the waits end.
    EXPECT_EQ(clients.count(ICommandProcessor::Success), CP::MaxRemoteWaits - 1);
    EXPECT_FALSE(LoggedStartingWith("Failed - commands nested too deeply"));
    EXPECT_EQ(processor_->ProcessRemoteMacro("127.0.1.2", "WAIT 0"), ICommandProcessor::Success);
}

// A program that leaves a marker file and says something.
class ProgramCommandTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        script_ = Root() + "/marker.sh";
        marker_ = Root() + "/marker.txt";
        QFile file(script_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The sleep of 0.3 s lets a test that does not wait find the marker still absent. The exit
        // status 3 is there to show that a program's own failure is logged but does not fail the
        // command that started it.
        file.write(("#!/bin/sh\nsleep 0.3\necho made >> '" + marker_ + "'\necho hello from the program\nexit 3\n").toUtf8());
        // Closed before it is run, since Linux refuses to execute a file that is open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Tries for about 5 s, 50 rounds of 100 ms. processEvents lets the news of the program's
    // output and end arrive, which a plain sleep would hold up.
    bool WaitForLog(const QString& text) {
        for (int i = 0; i < 50 && !Logged(text); ++i) {
            QThread::msleep(100);
            QCoreApplication::processEvents();
        }
        return Logged(text);
    }
    QString script_, marker_;
};

TEST_F(ProgramCommandTest, WaitingRunsTheProgramToItsEnd) {
    StoreCommand("P", 4, script_, "WindowStyle=1 WaitToEnd=2");
    EXPECT_EQ(processor_->PerformCommand("P", "x", true), ICommandProcessor::Success);
    EXPECT_TRUE(QFile::exists(marker_));
    EXPECT_TRUE(Logged("Output: hello from the program"));
    EXPECT_TRUE(Logged("Program ended: " + script_ + ", exit status 3"));
}

TEST_F(ProgramCommandTest, NotWaitingReturnsAtOnceAndLogsTheEndLater) {
    // No parameters at all and a WaitToEnd of 0.0 both mean not waiting; elsewhere 1 and 2 both
    // wait.
    for (const QString& parameters : {QString(), QString("WaitToEnd=0.0 Priority=2")}) {
        SCOPED_TRACE(parameters.toStdString());
        // The marker and the end line of the first round would spoil the second: the check for an
        // absent marker would fail, and WaitForLog would return at once.
        QFile::remove(marker_);
        ClearLog();
        StoreCommand("P", 4, script_, parameters);
        EXPECT_EQ(processor_->PerformCommand("P", "x", true), ICommandProcessor::Success);
        EXPECT_FALSE(QFile::exists(marker_));
        EXPECT_TRUE(WaitForLog("Program ended: " + script_ + ", exit status 3"));
        EXPECT_TRUE(QFile::exists(marker_));
        EXPECT_TRUE(Logged("Output: hello from the program"));
    }
}

// What a remote client may not do in its own line it may not do through a stored command.
TEST_F(ProgramCommandTest, ARemoteClientsStoredCommandsMayNotDoWhatItsLinesMayNot) {
    processor_->SetRemoteMacrosAllowed([] { return true; });
    const QStringList refused{"EXECUTE WAIT " + script_, "CARTRIX DELETE 100",
                              "COMMAND DELETE Keep", "USER LOGIN anna"};
    StoreCommand("Lines", 1, refused.join("\n") + "\nCOMMAND RUN Program\nREM fine");
    // Reaches Lines through an IF and a second command, so the remote origin has to be handed down
    // from caller to caller.
    StoreCommand("Nested", 1, "IF (HOUR=14) COMMAND RUN Lines");
    StoreCommand("Program", 4, script_, "WaitToEnd=1");
    StoreCommand("Keep", 1, "REM keep");
    for (const QString& line : {QString("COMMAND RUN Lines"), QString("COMMAND RUN Nested")}) {
        SCOPED_TRACE(line.toStdString());
        ClearLog();
        // Refused lines are failing lines, which do not fail a macro, so the result is Success.
        // What was refused shows only in the log and in what did not happen.
        EXPECT_EQ(Run(line, "[Remote]"), ICommandProcessor::Success);
        for (const QString& bad : refused)
            EXPECT_TRUE(Logged("Failed - not allowed from a remote client: " + bad)) << bad.toStdString();
        EXPECT_TRUE(Logged("Failed - not allowed from a remote client: program command Program"));
        EXPECT_TRUE(LoggedStartingWith("Command: Remark - REM fine"));
    }
    EXPECT_FALSE(QFile::exists(marker_));
    EXPECT_TRUE(playout_->ListCommands().contains("Keep"));
    EXPECT_FALSE(::UserDirectory->CurrentContact());
    // The station's own callers run the same command in full.
    EXPECT_EQ(processor_->PerformCommand("Lines", "HW:Card=1,Line=1", true), ICommandProcessor::Success);
    EXPECT_TRUE(QFile::exists(marker_));
    EXPECT_FALSE(playout_->ListCommands().contains("Keep"));
}

TEST_F(ProgramCommandTest, ThePriorityOptionSetsTheProgramsNiceValue) {
    // The program reports its own nice value once the launcher has let it go on.
    const QString go = Root() + "/go";
    const QString script = Root() + "/nice.sh";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Waits up to 200 times 0.05 s for the go file, then reads its own stat line. Cutting up to
    // the last ") " keeps a program name with blanks from shifting the fields. The first field
    // left is number 3, so after shift 16 $1 is number 19, the nice value.
    file.write(("#!/bin/sh\ni=0\nwhile [ ! -e '" + go + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                "stat=$(cat /proc/$$/stat)\nset -- ${stat##*) }\nshift 16\necho \"nice $1\"\n").toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, 0);
    // 19 is the highest nice value, so base + 10 would be capped if base were above 9.
    ASSERT_LE(base, 9);
    // -1.5 is a whole -2 (halves go to the even number): lowest, nice +10.
    for (const auto& [parameters, nice] : {std::pair{QString("Priority=-1.5 WaitToEnd=1"), base + 10},
                                           std::pair{QString("WaitToEnd=1 WindowStyle=2"), base}}) {
        SCOPED_TRACE(parameters.toStdString());
        ClearLog();
        // A go file from the round before would let the program past its loop before the launcher
        // has dealt with its priority.
        QFile::remove(go);
        StoreCommand("P", 4, script, parameters);
        // Runs inside the launcher's wait, after it has set the priority.
        QTimer::singleShot(0, [&] { QFile(go).open(QIODevice::WriteOnly); });
        EXPECT_EQ(processor_->PerformCommand("P", "x", true), ICommandProcessor::Success);
        EXPECT_TRUE(Logged("Output: nice " + QString::number(nice)));
    }
}

TEST_F(ProgramCommandTest, ProgramPathsAreNeverReadByAShell) {
    // Everything of the text is the program's name: nothing of it runs as a command.
    StoreCommand("P", 4, "/bin/echo x; touch " + marker_, "WaitToEnd=1");
    EXPECT_EQ(processor_->PerformCommand("P", "x", true), CP::Fail);
    EXPECT_EQ(Run("EXECUTE WAIT sh -c 'touch " + marker_ + "'"), CP::Fail);
    EXPECT_FALSE(QFile::exists(marker_));
    QStringList shown;
    MessageService::SetPresenter([&](const MessageService::Message& m) {
        shown << m.text;
        return MessageService::OK;
    });
    // This call is not silent, so the failure is also shown to the user, in other words than the
    // log's "Program not started".
    EXPECT_EQ(processor_->ProcessMacro("[Hardware]", "EXECUTE NOW /no/such", false, true), CP::Fail);
    EXPECT_EQ(shown, QStringList({"The file specified '/no/such' could not be executed."}));
}

}  // namespace

namespace {

class NetworkStartTest : public CommandFixture {};

TEST_F(NetworkStartTest, TheProgramsProcessorAnswersRemoteLinesByTheSetting) {
    // The fixture's processor goes first, so that the one made below is what answers.
    processor_.reset();
    bool allowed = false;
    qint16 splash = 0;
    // The setting is handed over as a function and asked again later: changing allowed turns the
    // answer from false to true without a new start.
    std::unique_ptr<cCommandProcessor> processor =
        OrvaneNet4_FN::InitialiseOrvaneNetwork(splash, [&] { return allowed; });
    ASSERT_TRUE(processor);
    processor->SetPlayout(playout_);  // as the main window hands it over
    EXPECT_FALSE(OrvaneNet4_FN::ProcessRemoteMacro("[Remote]", "REM hi"));
    allowed = true;
    EXPECT_TRUE(OrvaneNet4_FN::ProcessRemoteMacro("[Remote]", "REM hi"));
    // The answer is a plain bool, so a line that was allowed but failed looks the same as a
    // refused one.
    EXPECT_FALSE(OrvaneNet4_FN::ProcessRemoteMacro("[Remote]", "DEBUG LOUD"));
    // The engine's commands reach it too.
    StoreCommand("C", 1, "REM from a cart");
    EXPECT_EQ(CommandProcessor().PerformCommand("C", "HDItem:100", true), ICommandProcessor::Success);
    OrvaneNet4_FN::TerminateOrvaneNetwork(processor);
    EXPECT_FALSE(OrvaneNet4_FN::ProcessRemoteMacro("[Remote]", "REM hi"));
    // After the end of the network CommandProcessor() can still be called, but it answers Failure
    // and no longer reaches the stored command.
    EXPECT_EQ(CommandProcessor().PerformCommand("C", "HDItem:100", true), ICommandProcessor::Failure);
}

}  // namespace
