#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Starting outside programs for stored commands and macro lines. A program is started with
// posix_spawn: the program path and each argument go to it apart, never through a shell, so no
// text from a command can add commands or redirections of its own. Its standard output and
// error are collected (the first OutputLimit bytes) and, with its exit status, handed to the
// log function once it has ended.
namespace GeneralUtilities {

inline constexpr qint64 ProgramOutputLimit = 64 * 1024;

struct ProgramRun {
    QString program;          // a path, or a name looked up in PATH
    QStringList arguments;    // passed as they stand
    bool wait = false;        // return only when the program has ended
    // Levels as the stored commands give them: 0 normal; -1, -2 below normal and lowest
    // (nice +5, +10 from the caller's), -3 and under idle (nice 19); 1, 2 above normal and
    // highest (nice -5, -10), 3 and over nice -15. Raising needs the right to (CAP_SYS_NICE
    // or RLIMIT_NICE): without it the program runs at the caller's nice value and the log says
    // so. The level is set on the started process at once, before it has done any real work.
    int priority = 0;
    // How a Windows program's first window was shown. A started program here opens its
    // windows, if any, where its own toolkit and the window manager put them: there is nothing
    // to pass on, so the value is only kept and logged.
    int windowStyle = 0;
    int pollingIntervalMs = 100;
    // Where the output lines and the exit status go; may be empty.
    std::function<void(const QString& line)> log;
};

// The nice value a priority level asks for, from the caller's own `base` (clamped to -20..19).
int NiceForPriority(int priority, int base);

// True when the program was started. With `wait` it returns once the program has ended,
// letting the thread's events run meanwhile (timers, network lines, another run), and
// `exitStatus` gets its exit code (128 + the signal when a signal ended it). Without `wait`
// the program is watched from the event loop of the calling thread, when there is one, until
// it ends; `exitStatus` is left alone.
bool RunProgram(const ProgramRun& run, int* exitStatus = nullptr);

}  // namespace GeneralUtilities
