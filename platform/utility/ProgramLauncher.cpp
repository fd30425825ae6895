/*
 * Starts a program with its output tied to a pipe and polls until it has ended. RunProgram builds
 * the pipe and the arguments, spawns, sets the priority and gives the process id and the read end
 * to a Child. Each Poll empties the pipe and asks for the exit without blocking. RunProgram
 * repeats it itself when it waits or has no application object; otherwise a timer does, and the
 * Child deletes itself at the end.
 */
#include "platform/utility/ProgramLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

extern char** environ;

namespace GeneralUtilities {

namespace {

// One started program: its pipe and what it has written so far.
class Child : public QObject {
public:
    // Takes over the read end: it is closed at end of file or, failing that, by the destructor.
    Child(pid_t pid, int fd, const ProgramRun& run) : pid_(pid), fd_(fd), run_(run) {}
    ~Child() override {
        if (fd_ >= 0) ::close(fd_);
    }

    // True once the program has ended; its output and status are logged then.
    bool Poll() {
        // Emptied on every poll, since a program writing into a full pipe would block and never
        // end.
        Drain();
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(pid_, &status, WNOHANG);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) return false;
        // Picks up what was written between the first drain and the exit.
        Drain();
        // An exit code of 3 stays 3, an end by signal 9 gives 137, and -1 means that the status
        // could not be fetched.
        exitStatus_ = rc < 0 ? -1
                      : WIFEXITED(status) ? WEXITSTATUS(status)
                      : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                            : -1;
        Report();
        return true;
    }
    int ExitStatus() const { return exitStatus_; }

    // Polls from the event loop until the program ends, then goes.
    void WatchFromLoop() {
        auto* timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this] {
            if (Poll()) deleteLater();
        });
        timer->start(run_.pollingIntervalMs);
    }

private:
    // Relies on the read end being non-blocking: with nothing left to read, read fails and the
    // loop returns instead of waiting.
    void Drain() {
        if (fd_ < 0) return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                // With 65000 bytes kept, a read of 4096 finds room for 536 and marks the output as
                // cut. Reading goes on past the limit, dropping the bytes, so that the program can
                // keep writing.
                const qint64 room = ProgramOutputLimit - output_.size();
                if (room > 0) output_.append(buffer, static_cast<qsizetype>(std::min<qint64>(n, room)));
                else truncated_ = true;
                if (n > room) truncated_ = true;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                ::close(fd_);
                // Marks the pipe as finished, so that later drains return at once and the
                // destructor does not close the number again.
                fd_ = -1;
            }
            return;
        }
    }
    void Report() const {
        if (!run_.log) return;
        const QStringList lines = QString::fromLocal8Bit(output_).split(QLatin1Char('\n'));
        for (const QString& line : lines)
            if (!line.isEmpty()) run_.log(QStringLiteral("Output: ") + line);
        if (truncated_) run_.log(QStringLiteral("Output: (cut short)"));
        run_.log(QStringLiteral("Program ended: ") + run_.program +
                 QStringLiteral(", exit status ") + QString::number(exitStatus_));
    }

    pid_t pid_;
    int fd_;
    ProgramRun run_;
    QByteArray output_;
    bool truncated_ = false;
    int exitStatus_ = -1;
};

}  // namespace

// From base 0, level -2 gives 10 and level 3 gives -15; from base 10, level -2 would give 20 and
// is clamped to 19.
int NiceForPriority(int priority, int base) {
    int nice = base;
    if (priority <= -3) nice = 19;
    else if (priority >= 3) nice = base - 15;
    else nice = base - 5 * priority;
    return std::clamp(nice, -20, 19);
}

namespace {

// Gives the started process the nice value of its priority level; the text for the log when
// it could not.
QString ApplyPriority(pid_t pid, int priority) {
    if (priority == 0) return QString();
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure from it.
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, 0);
    if (base == -1 && errno != 0) return QStringLiteral("own priority unreadable");
    const int nice = NiceForPriority(priority, base);
    if (nice == base || ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice) == 0)
        return QString();
    return QStringLiteral("priority ") + QString::number(priority) +
           QStringLiteral(" not set (") + QString::fromLocal8Bit(::strerror(errno)) +
           QStringLiteral("), running at nice ") + QString::number(base);
}

}  // namespace

bool RunProgram(const ProgramRun& run, int* exitStatus) {
    if (run.program.trimmed().isEmpty()) return false;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of started programs; the copies made as descriptors 1
    // and 2 do not carry the flag and stay open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);

    // argv points into these arrays, so they must stay unchanged until the spawn has returned.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(run.program));
    for (const QString& argument : run.arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The caller's write end is closed next as well; while it stayed open, the read end would
    // never report end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        // posix_spawnp returns the error number itself, so rc and not errno is turned into text.
        if (run.log)
            run.log(QStringLiteral("Program not started: ") + run.program + QStringLiteral(" (") +
                    QString::fromLocal8Bit(::strerror(rc)) + QLatin1Char(')'));
        return false;
    }
    // Done before the first Poll, so the process has not been collected yet and its id cannot
    // belong to another one.
    const QString refused = ApplyPriority(pid, run.priority);
    ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    if (run.log) {
        run.log(QStringLiteral("Program started: ") + run.program + QStringLiteral(" (process ") +
                QString::number(pid) + QLatin1Char(')'));
        if (!refused.isEmpty()) run.log(QStringLiteral("Program ") + run.program + QStringLiteral(": ") + refused);
        if (run.windowStyle != 0)
            run.log(QStringLiteral("Program ") + run.program + QStringLiteral(": window style ") +
                    QString::number(run.windowStyle) + QStringLiteral(" left to the window manager"));
    }
    auto child = std::make_unique<Child>(pid, pipeFds[0], run);
    const int interval = std::max(10, run.pollingIntervalMs);
    if (run.wait) {
        while (!child->Poll()) {
            if (QCoreApplication::instance()) {
                // Handlers run inside this loop and may call RunProgram again; each run has its
                // own Child and pipe.
                QEventLoop loop;
                QTimer::singleShot(interval, &loop, &QEventLoop::quit);
                loop.exec();
            } else {
                ::usleep(static_cast<useconds_t>(interval) * 1000);
            }
        }
        if (exitStatus) *exitStatus = child->ExitStatus();
        return true;
    }
    if (QCoreApplication::instance()) child.release()->WatchFromLoop();
    // Without a loop nobody would collect the program: wait for it rather than leave it.
    else
        while (!child->Poll()) ::usleep(static_cast<useconds_t>(interval) * 1000);
    return true;
}

}  // namespace GeneralUtilities
