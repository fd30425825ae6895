#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "ui/StopSignal.h"

namespace {

// The handler runs between any two instructions of the program: the errno it finds must be
// the errno the program sees after it, also when its own write fails.
TEST(StopSignal, WritesItsByteAndLeavesErrnoAsItWas) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const struct {
        const char* name;
        int writeEnd;
    } cases[] = {{"the byte is written", pair[1]}, {"the write fails", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StopSignal::SetWriteEnd(c.writeEnd);
        errno = ERANGE;
        StopSignal::OnSignal(SIGTERM);
        EXPECT_EQ(errno, ERANGE);
    }
    StopSignal::SetWriteEnd(-1);
    char byte = 0;
    EXPECT_EQ(::read(pair[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
