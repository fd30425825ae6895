#pragma once
// Writers killed in the middle of their work. Each writer is a child process ended with
// SIGKILL, as a crash or the operator's kill would end it: no destructor, no flush.
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace KillTest {

// Ends this process at once.
[[noreturn]] inline void Die() {
    ::kill(::getpid(), SIGKILL);
    for (;;) ::pause();
}

// Runs `work` in a child process; true when the child died by SIGKILL (the work calls Die()
// at the point it wants to be killed).
inline bool DiesInChild(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

// Runs step(0), step(1), ... in a child process, which reports each finished step; the child
// is killed `delay` after its `reports`-th report, wherever it is then. False when the child
// stopped by itself first (a step answered false).
inline bool KillAfter(int reports, std::chrono::microseconds delay,
                      const std::function<bool(int step)>& step) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        for (int n = 0; step(n); ++n)
            if (::write(fds[1], "s", 1) != 1) break;
        ::_exit(1);
    }
    ::close(fds[1]);
    bool reported = child > 0;
    char byte;
    for (int i = 0; reported && i < reports; ++i) reported = ::read(fds[0], &byte, 1) == 1;
    if (reported) std::this_thread::sleep_for(delay);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(fds[0]);
    return reported;
}

// Sets the file's times `seconds` into the past, as if it had been left there that long.
inline bool SetAge(const QString& path, int seconds) {
    timeval now;
    ::gettimeofday(&now, nullptr);
    now.tv_sec -= seconds;
    const timeval times[2] = {now, now};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

}  // namespace KillTest
