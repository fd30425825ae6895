// The cart tools started as processes on an empty root: a tool that cannot start, or cannot
// start its command-line job, says why on stderr and in its application log and ends with 2.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"

namespace {

// The -1 stands until a process has ended normally. One that does not start, runs out of time or
// crashes therefore never looks like a refusal, which ends with 2.
struct Outcome {
    int exitCode = -1;
    QString err;
};

class ToolRefusalTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root_.isValid()); }

    // Runs a tool to its end with `input` as its whole standard input. If it does not start within
    // a minute or finish within three, the default Outcome comes back, with -1 and no error text.
    static Outcome Start(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(program, arguments);
        Outcome run;
        if (!process.waitForStarted(60000)) return run;
        process.write(input);
        // Closing the channel gives the tool its end of input. Without it, a tool that reads on
        // would wait until the time limit.
        process.closeWriteChannel();
        if (!process.waitForFinished(180000)) return run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }
    // A user added as the README says; its GUID.
    QString AddUser(const QString& login, const QStringList& rights) {
        // Standard input is a pipe here, so cxusers4 takes the password from its first line and
        // asks nobody. A failed add gives an empty string, which the callers assert against.
        if (Start(CXUSERS4_PROGRAM, QStringList{"/ADD=" + login} + rights, "a long secret\n").exitCode != 0)
            return QString();
        // A process of its own, because Start keeps only stderr and the GUID comes on stdout.
        // Trimming drops the line end, so that the text can follow /UserGuid= as it is.
        QProcess guid;
        guid.start(CXUSERS4_PROGRAM, {"/GUID=" + login});
        guid.waitForFinished(60000);
        return QString::fromLatin1(guid.readAllStandardOutput()).trimmed();
    }
    // Every application log line of a tool.
    QString Log(const QString& tool) const {
        // A folder that does not exist gives an empty text, so a missing log fails the check in
        // ExpectTold instead of passing unseen.
        QString text;
        QDirIterator files(root_.path() + "/ProgramData/Orvane/Logs/" + tool, {"*.log"}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    // The reason is on stderr, after the program's name, and in the log.
    void ExpectTold(const Outcome& run, const QString& program, const QString& tool, const QString& why) {
        // `why` is looked for as a part of the text, so a test may give just the beginning of a
        // message.
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(program + ": " + why)) << run.err.toStdString();
        EXPECT_TRUE(Log(tool).contains(why)) << Log(tool).toStdString();
    }

    // Members are destroyed in reverse order, so state_ goes before root_.
    TempRoot root_;
    ProcessStateGuard state_;
};

TEST_F(ToolRefusalTest, AnEmptyDirectorySaysHowToMakeTheFirstUser) {
    // `name` is what the tool calls itself on stderr, `tool` the name of its log folder; the two
    // differ for each program.
    const struct {
        const char* program;
        const char* name;
        const char* tool;
        QStringList arguments;
    } cases[] = {
        {CXPROCESSOR4_PROGRAM, "cxprocessor4", "Cartrix Processor", {"/CSV=carts.csv", "/RUN"}},
        {CXPODCASTCREATOR4_PROGRAM, "cxpodcastcreator4", "Podcast Creator", {"/HDReference=901", "/PUBLISH"}},
        {CXMIGRATION4_PROGRAM, "cxmigration4", "Cartrix Migration", {"/MIGRATE=SEPARATE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Start(c.program, c.arguments);
        // The text stops at the bracket, so the check does not depend on what the message puts
        // inside it.
        ExpectTold(run, c.name, c.tool, "Nobody can log on: the directory of users (");
        EXPECT_TRUE(run.err.contains("cxusers4 /ADD=")) << run.err.toStdString();
    }
}

TEST_F(ToolRefusalTest, WithoutAUsableGuidNobodyIsLoggedOnAndTheToolSaysSo) {
    // A user must exist first, or the tools could refuse because of the empty directory, as in the
    // test above, and never come to the GUID.
    ASSERT_FALSE(AddUser("engineer", {"/SETTINGS", "/CARTS=ALL"}).isEmpty());
    const Outcome none = Start(CXPROCESSOR4_PROGRAM, {"/CSV=carts.csv", "/RUN"});
    ExpectTold(none, "cxprocessor4", "Cartrix Processor",
               "No user is logged on: the command line has no /UserGuid and nobody can answer the log-on dialog");
    const QString unknown = "{0BADC0DE-0000-0000-0000-000000000000}";
    const Outcome wrong = Start(CXMIGRATION4_PROGRAM, {"/UserGuid=" + unknown, "/MIGRATE=SEPARATE"});
    ExpectTold(wrong, "cxmigration4", "Cartrix Migration", "The /UserGuid switch names no user of the directory");
    // The refused GUID must not be repeated on stderr or in the log. Its first block is enough to
    // find it, in either case of letters. ExpectTold has already shown that the log holds text, so
    // this does not pass on an empty one.
    EXPECT_FALSE(wrong.err.contains("0BADC0DE", Qt::CaseInsensitive));
    EXPECT_FALSE(Log("Cartrix Migration").contains("0BADC0DE", Qt::CaseInsensitive));
}

TEST_F(ToolRefusalTest, ARightTheToolNeedsIsNamed) {
    // The presenter may edit carts but not settings, the listener neither, so each run below lacks
    // just the right that its message names.
    const QString presenter = AddUser("presenter", {"/CARTS=100-199"});
    const QString nobody = AddUser("listener", {});
    ASSERT_FALSE(presenter.isEmpty());
    ASSERT_FALSE(nobody.isEmpty());
    ExpectTold(Start(CXMIGRATION4_PROGRAM, {"/UserGuid=" + presenter, "/MIGRATE=SEPARATE"}), "cxmigration4",
               "Cartrix Migration", "You cannot use this tool because you do not have permissions to edit Orvane's Settings.");
    ExpectTold(Start(CXPODCASTCREATOR4_PROGRAM, {"/UserGuid=" + nobody, "/HDReference=100", "/PUBLISH"}),
               "cxpodcastcreator4", "Podcast Creator", "You do not have permissions to edit any carts on the Cartrix");
}

TEST_F(ToolRefusalTest, ABatchThatCannotStartSaysWhy) {
    const QString guid = AddUser("engineer", {"/SETTINGS", "/CARTS=ALL"});
    ASSERT_FALSE(guid.isEmpty());
    const QString csv = root_.path() + "/carts.csv";
    QFile list(csv);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("cart,length\r\n901,19\r\n");
    // Closed before the tools start, so that the buffered lines are in the file when they read it.
    list.close();
    const QString user = "/UserGuid=" + guid;
    ExpectTold(Start(CXPROCESSOR4_PROGRAM, {user, "/CSV=" + csv, "/STRETCH", "/RUN"}), "cxprocessor4",
               "Cartrix Processor", "/STRETCH needs /MONO: the time stretch works on mono audio only");
    // none.csv is never written: a list that is not there is reported like one without carts.
    ExpectTold(Start(CXPROCESSOR4_PROGRAM, {user, "/CSV=" + root_.path() + "/none.csv", "/MONO", "/RUN"}),
               "cxprocessor4", "Cartrix Processor", "The list " + root_.path() + "/none.csv names no cart");
    ExpectTold(Start(CXPROCESSOR4_PROGRAM, {user, "/CSV=" + csv, "/CONVERT=Type=banana", "/RUN"}),
               "cxprocessor4", "Cartrix Processor", "/CONVERT=Type=banana is no format text");
    ExpectTold(Start(CXMIGRATION4_PROGRAM, {user, "/MIGRATE=SIDEWAYS"}), "cxmigration4", "Cartrix Migration",
               "/MIGRATE=SIDEWAYS is no migration");
}

}  // namespace
