#pragma once
// A play command for the 10:00 break that arrives late (a master that stalled, a remote client
// that waited), as every route that plays a break is tried: past DropLateLogItems minutes the
// break is not started; with 0 a late break is never refused.
#include <QTime>

struct LateBreakCase {
    const char* name;
    qint16 dropLate;  // minutes
    QTime now;
    bool withTime;  // the command names the break; else it plays the current one
    bool played;
};

inline const LateBreakCase kLateBreakCases[] = {
    {"never dropped", 0, QTime(10, 5), true, true},
    {"within the limit", 2, QTime(10, 1, 30), true, true},
    {"at the limit", 1, QTime(10, 1), true, false},
    {"past the limit", 1, QTime(10, 1, 30), true, false},
    {"the current break, past the limit", 1, QTime(10, 1, 30), false, false},
};
