#pragma once
// The person at the desktop of a program's process test, with xdotool.
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include "testsupport/DesktopSession.h"
#include "testsupport/StationProcess.h"

namespace {

using TestSupport::WaitUntil;

// The person at the desktop: keys go to the window that has the focus, as a keyboard's do
// (xdotool's --window sends synthetic events, which Qt ignores).
class Operator {
public:
    explicit Operator(const DesktopSession& desktop) : desktop_(desktop) {}

    QString Run(const QStringList& arguments) const {
        return desktop_.Output(QStringLiteral("xdotool"), arguments);
    }
    // The visible window of the process whose name matches; empty until there is one.
    QString Window(const QProcess& process, const QString& name) const {
        return Run({"search", "--all", "--onlyvisible", "--pid", QString::number(process.processId()),
                    "--name", name})
            .section(QLatin1Char('\n'), -1);
    }
    bool WaitForWindow(const QProcess& process, const QString& name, QString& window,
                       int timeoutMs = 60000) const {
        return WaitUntil(
            [&] {
                window = Window(process, name);
                return !window.isEmpty();
            },
            timeoutMs, &process);
    }
    // Keys go where the window manager has put the focus, which a loaded machine does late:
    // nothing is typed before the window has it.
    void Activate(const QString& window) const {
        Run({"windowactivate", "--sync", window});
        WaitUntil([&] { return Run({"getactivewindow"}) == window; }, 15000);
        QThread::msleep(500);  // the window manager settles the window first
    }
    void Click(const QString& window, const QPoint& at) const {
        Run({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(200);
        Run({"click", "1"});
        QThread::msleep(300);
    }
    void Type(const QString& text) const {
        Run({"type", "--delay", "50", text});
        QThread::msleep(300);
    }
    void Key(const QString& keys) const {
        Run({"key", keys});
        QThread::msleep(300);
    }

private:
    const DesktopSession& desktop_;
};

}  // namespace
