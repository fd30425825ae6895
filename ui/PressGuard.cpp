/*
 * Refused presses are recorded too, so each repeat restarts the guard time, measured
 * monotonically.
 */
#include "ui/PressGuard.h"

#include "platform/utility/Clock.h"

bool PressGuard::Take(const QString& command) {
    const qint64 now = Clock::MonotonicMs();
    const bool repeat = any_ && command == last_ && now - lastMs_ < guardMs_;
    last_ = command;
    lastMs_ = now;
    any_ = true;
    return !repeat;
}
