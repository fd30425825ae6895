#include "ui/StopSignal.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace StopSignal {
namespace {

std::atomic<int> g_writeEnd{-1};

}  // namespace

void SetWriteEnd(int fd) { g_writeEnd.store(fd); }

void OnSignal(int) {
    // The interrupted code may be about to read errno.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd.load(), &byte, 1);
    errno = saved;
}

}  // namespace StopSignal
