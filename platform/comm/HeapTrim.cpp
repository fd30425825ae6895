/*
 * Returns freed heap memory to the system, gathering requests made within a second into one trim
 * run from the application object's event loop.
 */
#include "platform/comm/HeapTrim.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <malloc.h>

namespace HeapTrim {

void Soon() {
    static std::atomic<bool> pending{false};
    if (pending.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        ::malloc_trim(0);
        pending = false;
        return;
    }
    QTimer::singleShot(1000, app, [] {
        // Cleared before trimming, so a request made meanwhile schedules another.
        pending = false;
        ::malloc_trim(0);
    });
}

}  // namespace HeapTrim
