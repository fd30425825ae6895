/*
 * Starts real sleep processes and checks the priority they get and what the launcher logs. The log
 * callback takes the process id from the start message and reads the nice value from /proc while
 * the program still sleeps. Expected values are relative to the nice value of the test process,
 * which a child inherits.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>

#include "platform/utility/ProgramLauncher.h"

using namespace GeneralUtilities;

namespace {

// The nice value of a running process, from the kernel's own account of it.
int NiceOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Nice values end at 19, so 1000 cannot be mistaken for a real one.
    if (!stat.open(QIODevice::ReadOnly)) return 1000;
    const QString text = QString::fromLatin1(stat.readAll());
    // The fields after the name in brackets begin with the third, the state; nice is the 19th.
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    // The list begins with field 3, so field 19 has index 19 - 3 = 16.
    return fields.size() > 16 ? fields[16].toInt() : 1000;
}

// A pid of 0 means that no start message was recognised.
struct Started {
    qint64 pid = 0;
    int nice = 1000;
    QStringList log;
};

// Runs `sleep` at a priority level; its nice value is read while it sleeps.
Started RunAt(int priority, int windowStyle = 0) {
    Started started;
    ProgramRun run;
    run.program = QStringLiteral("sleep");
    run.arguments = {QStringLiteral("0.3")};
    // With wait set, the call returns after the program has ended, so the log is complete and the
    // status is the exit code of sleep.
    run.wait = true;
    run.priority = priority;
    run.windowStyle = windowStyle;
    run.log = [&](const QString& line) {
        started.log << line;
        // The pid comes from the exact wording of this message; if the launcher words it
        // differently, the pid stays 0 and the tests that need it stop.
        const auto match = QRegularExpression(QStringLiteral("^Program started: sleep \\(process (\\d+)\\)$"))
                               .match(line);
        if (match.hasMatch()) {
            started.pid = match.captured(1).toLongLong();
            started.nice = NiceOf(started.pid);
        }
    };
    int status = -1;
    EXPECT_TRUE(RunProgram(run, &status));
    EXPECT_EQ(status, 0);
    return started;
}

}  // namespace

TEST(ProgramLauncher, TheStartedProcessRunsAtTheNiceValueOfItsPriority) {
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, 0);
    // With a base of at most 9, base + 10 does not pass 19, the highest nice value.
    ASSERT_LE(base, 9) << "the test needs room to lower priorities";
    // From a base of 0 the values are 0, 5, 10 and then 19; levels below -3 go no further.
    const struct {
        int priority;
        int nice;
    } cases[] = {{0, base}, {-1, base + 5}, {-2, base + 10}, {-3, 19}, {-15, 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        const Started started = RunAt(c.priority);
        ASSERT_GT(started.pid, 0) << started.log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(started.nice, c.nice);
    }
}

TEST(ProgramLauncher, APriorityThatCannotBeRaisedStillStartsTheProgramAndSaysSo) {
    const int base = ::getpriority(PRIO_PROCESS, 0);
    const Started started = RunAt(2);
    ASSERT_GT(started.pid, 0);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NICE, &limit);
    // Allowed: as root or within RLIMIT_NICE (20 - limit is the lowest nice value allowed).
    const bool allowed = ::geteuid() == 0 || 20 - int(limit.rlim_cur) <= base - 10;
    if (allowed) {
        EXPECT_EQ(started.nice, base - 10);
    } else {
        // Without the right to raise it, the program still runs at the inherited value, and the
        // log says so once.
        EXPECT_EQ(started.nice, base);
        EXPECT_TRUE(started.log.filter(QStringLiteral("priority 2 not set")).size() == 1)
            << started.log.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(ProgramLauncher, AWindowStyleIsOnlyLogged) {
    const Started hidden = RunAt(0, 0);
    EXPECT_TRUE(hidden.log.filter(QStringLiteral("window style")).isEmpty());
    const Started shown = RunAt(0, 3);
    EXPECT_EQ(shown.log.filter(QStringLiteral("window style 3 left to the window manager")).size(), 1);
}
