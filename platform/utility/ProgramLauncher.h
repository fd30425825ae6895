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
    int pollingIntervalMs = 100;
    // Where the output lines and the exit status go; may be empty.
    std::function<void(const QString& line)> log;
};

// True when the program was started. With `wait` it returns once the program has ended,
// letting the thread's events run meanwhile (timers, network lines, another run), and
// `exitStatus` gets its exit code (128 + the signal when a signal ended it). Without `wait`
// the program is watched from the event loop of the calling thread, when there is one, until
// it ends; `exitStatus` is left alone.
bool RunProgram(const ProgramRun& run, int* exitStatus = nullptr);

}  // namespace GeneralUtilities
