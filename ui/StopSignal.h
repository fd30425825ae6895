#pragma once

// The stop signals of the program (a service manager's SIGTERM, Ctrl+C's SIGINT) become one
// byte on a socket that the main loop watches; the main loop does the shut-down, since
// nothing else is safe in a signal handler.
namespace StopSignal {

// The end the handler writes to; -1 for none.
void SetWriteEnd(int fd);
// The handler itself: writes the byte and leaves errno as the interrupted code had it.
void OnSignal(int signal);

}  // namespace StopSignal
