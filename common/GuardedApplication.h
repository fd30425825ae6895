#pragma once
// The application object of every program: the last guard, at the top of the event loop. What
// a handler without a guard of its own throws is reported as the guards report it (the silent
// error report) and the event loop goes on; nothing ends the program but the operator.
//   GuardedApplication<QApplication> application(argc, argv);
#include <QCoreApplication>
#include <QEvent>

#include "common/hvGeneral.h"

template <class Base>
class GuardedApplication : public Base {
public:
    GuardedApplication(int& argc, char** argv) : Base(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        return hvGeneral::Guarded(false, [&] { return Base::notify(receiver, event); });
    }
};
