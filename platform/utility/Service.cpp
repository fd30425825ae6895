/*
 * Keeps one process-wide list of reset functions, guarded by a mutex.
 */
#include "platform/utility/Service.h"

#include <mutex>
#include <vector>

namespace ServiceRegistry {

namespace {
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}
std::vector<void (*)()>& Resets() {
    static std::vector<void (*)()> resets;
    return resets;
}
}  // namespace

void AddReset(void (*reset)()) {
    const std::lock_guard hold(Lock());
    Resets().push_back(reset);
}

void ResetAll() {
    std::vector<void (*)()> resets;
    {
        // Only the copying holds the lock: a reset that called AddReset under it would lock the
        // same mutex twice.
        const std::lock_guard hold(Lock());
        resets = Resets();
    }
    for (void (*reset)() : resets) reset();
}

}  // namespace ServiceRegistry
