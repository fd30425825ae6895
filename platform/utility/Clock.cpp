/*
 * Supplies wall and monotonic time from the system, or from a test clock once SetTestTime has been
 * called. One mutex guards the shared state. Advance has no effect before SetTestTime, and
 * UseSystemClock ends the test clock.
 */
#include "platform/utility/Clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace Clock {
namespace {

std::mutex mutex;
bool testClock = false;
qint64 testNowMs = 0;
qint64 testMonotonicMs = 0;
// Added to the steady clock so that the monotonic reading continues where the test clock left
// it when the system clock takes over again.
qint64 steadyOffsetMs = 0;

qint64 SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

qint64 SystemMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

qint64 NowMs() {
    std::lock_guard lock(mutex);
    return testClock ? testNowMs : SystemMs();
}

// Takes no lock itself: NowMs does, and the mutex is not recursive.
QDateTime Now() { return QDateTime::fromMSecsSinceEpoch(NowMs(), Qt::LocalTime); }

qint64 MonotonicMs() {
    std::lock_guard lock(mutex);
    return testClock ? testMonotonicMs : SteadyMs() + steadyOffsetMs;
}

void SetTestTime(const QDateTime& when) {
    std::lock_guard lock(mutex);
    if (!testClock) {
        // Only the first call takes over the monotonic reading; later ones move just the wall
        // time.
        testMonotonicMs = SteadyMs() + steadyOffsetMs;
        testClock = true;
    }
    testNowMs = when.isValid() ? when.toMSecsSinceEpoch() : 0;
}

void Advance(qint64 ms) {
    std::lock_guard lock(mutex);
    if (!testClock) return;
    testNowMs += ms;
    // A negative step turns back the wall time only.
    if (ms > 0) testMonotonicMs += ms;
}

void UseSystemClock() {
    std::lock_guard lock(mutex);
    if (!testClock) return;
    testClock = false;
    const qint64 steady = SteadyMs();
    // With a test reading of 9000, steady at 5000 and offset 0, the offset becomes 4000.
    if (steady + steadyOffsetMs < testMonotonicMs) steadyOffsetMs = testMonotonicMs - steady;
}

bool IsTestClock() {
    std::lock_guard lock(mutex);
    return testClock;
}

bool SetTime(qint64 msSinceEpoch) {
    {
        std::lock_guard lock(mutex);
        if (testClock) {
            testNowMs = msSinceEpoch;
            return true;
        }
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(msSinceEpoch / 1000);
    ts.tv_nsec = static_cast<long>((msSinceEpoch % 1000) * 1000000);
    // The nanoseconds must not be negative: -1500 ms gives -1 s and -500000000 ns, which becomes
    // -2 s and 500000000 ns.
    if (ts.tv_nsec < 0) {
        ts.tv_sec -= 1;
        ts.tv_nsec += 1000000000L;
    }
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

}  // namespace Clock
