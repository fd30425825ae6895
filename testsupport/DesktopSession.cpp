#include "DesktopSession.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

pid_t StartDetached(const QString& program, const QStringList& arguments) {
    qint64 pid = 0;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached(&pid) ? static_cast<pid_t>(pid) : 0;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::kill(pid, 0) != 0) return;
        QThread::msleep(20);
    }
    ::kill(pid, SIGKILL);
}

}  // namespace

DesktopSession::~DesktopSession() {
    Stop(manager_);
    Stop(server_);
}

bool DesktopSession::Run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool DesktopSession::Start(QSize screen) {
    for (const char* tool : {"Xvfb", "openbox", "wmctrl", "xdotool"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            error_ = QStringLiteral("%1 is not installed (scripts/packages.txt)").arg(tool);
            return false;
        }
    // A display number of its own: tests run side by side, each with its server.
    for (int attempt = 0; attempt < 40 && display_.isEmpty(); ++attempt) {
        const int number = 100 + (::getpid() + attempt * 7) % 800;
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
        const QString display = QStringLiteral(":%1").arg(number);
        server_ = StartDetached(
            QStringLiteral("Xvfb"),
            {display, QStringLiteral("-screen"), QStringLiteral("0"),
             QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        for (int i = 0; i < 100 && server_ > 0; ++i) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
                display_ = display;
                break;
            }
            if (::kill(server_, 0) != 0) break;  // lost the number to another server
            QThread::msleep(50);
        }
        if (display_.isEmpty()) {
            Stop(server_);
            server_ = 0;
        }
    }
    if (display_.isEmpty()) {
        error_ = QStringLiteral("Xvfb did not start");
        return false;
    }
    qputenv("DISPLAY", display_.toLatin1());
    manager_ = StartDetached(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    for (int i = 0; i < 200; ++i) {
        if (Run(QStringLiteral("wmctrl"), {QStringLiteral("-m")})) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            qunsetenv("ORVANE_UNATTENDED");
            return true;
        }
        QThread::msleep(50);
    }
    error_ = QStringLiteral("the window manager did not start");
    return false;
}

DesktopSession* DesktopSession::Shared(QString* error) {
    // Ended with the process, after the widget application: the server outlives every window.
    static DesktopSession session;
    static const bool started = session.Start();
    if (error) *error = session.Error();
    return started ? &session : nullptr;
}
