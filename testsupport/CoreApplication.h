#pragma once
// The event loop that links, timers and simulators in tests need; made once for the test
// program, and left alone where the program already made one (a widget application too).
#include <QCoreApplication>

inline void EnsureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}
