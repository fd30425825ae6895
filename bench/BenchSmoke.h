#pragma once
#include <cstdlib>

// True in the test command's run of every benchmark (ORVANE_BENCH_SMOKE=1): each runs once, on
// its smallest fixture, to show that it can run at all, not how fast.
inline bool BenchSmoke() {
    const char* value = std::getenv("ORVANE_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && *value != '0';
}
