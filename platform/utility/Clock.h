#pragma once
#include <QDateTime>

// The one clock of the process. DateTimeUtilities::Now(), every timer and every "seconds
// since" of the system read it; nothing reads the system time directly.
//
// It runs on the system clock until a test switches it to the test clock:
//   Clock::SetTestTime(when)  the clock stands still at `when` (in any time zone form; taken as the
//                             instant it names) until it is set again or advanced;
//   Clock::Advance(ms)        moves the test clock forward (a negative step moves the wall time
//                             back but never the monotonic reading); no effect on the system
//                             clock;
//   Clock::UseSystemClock()   back to the system clock.
// Tests that switch it should switch back at their end (a fixture's TearDown).
//
// MonotonicMs() is the reading for intervals: it never goes back, whichever clock runs and
// however often they are switched, and on the test clock it moves exactly with Advance.
//
// All functions may be called from any thread.
namespace Clock {

// Milliseconds since 1970-01-01T00:00:00Z.
qint64 NowMs();
// The present moment as a local date and time.
QDateTime Now();
qint64 MonotonicMs();

void SetTestTime(const QDateTime& when);
void Advance(qint64 ms);
void UseSystemClock();
bool IsTestClock();

// Sets the wall time (milliseconds since the epoch). On the test clock it moves the test time;
// on the system clock it sets the computer's clock, which needs the CAP_SYS_TIME capability:
// false when the system refuses.
bool SetTime(qint64 msSinceEpoch);

}  // namespace Clock
