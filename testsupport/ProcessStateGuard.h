#pragma once
// Everything process-wide that a test may change, back at its start-up value when the guard
// ends, whatever the test left: the clock, the program's identity and debug log, the answers to
// messages, the globals and hooks of common, hardware and engine, the default locale.
#include <QLocale>

class ProcessStateGuard {
public:
    ProcessStateGuard();
    ~ProcessStateGuard();
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

    // The start-up state now, for a test that plays several program runs in one.
    static void Reset();

private:
    QLocale locale_;
};
