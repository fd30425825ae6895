/*
 * Start brings the desktop up in stages: it claims a free display number with a detached Xvfb,
 * waits until the server answers a tool, then launches openbox until wmctrl finds a window
 * manager. Each later stage works on the display_ that the first one set. Run and Output start
 * short-lived tools on that display through RunOn, while Screenshot asks no tool and decodes the
 * file in which Xvfb keeps its screen. The destructor ends both processes by the pids kept in
 * server_ and manager_, where 0 stands for no process.
 */
#include "testsupport/DesktopSession.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

// The process outlives the local QProcess because it is detached, so the pid is the only handle
// left on it. A failed start gives 0, which Stop ignores.
pid_t StartDetached(const QString& program, const QStringList& arguments) {
    qint64 pid = 0;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached(&pid) ? static_cast<pid_t>(pid) : 0;
}

// A detached process is no child of this one and cannot be waited for, so its end is found by
// polling: signal 0 delivers nothing and fails once the pid is gone. After 100 polls of 20 ms,
// about two seconds, SIGKILL follows.
void Stop(pid_t pid) {
    // kill() with 0 or a negative pid would signal whole process groups.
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
    // The window manager is a client of the X server, so it ends first.
    Stop(manager_);
    Stop(server_);
}

namespace {

// DISPLAY is set for the child alone. A tool that cannot start or runs past 10 s counts as failed
// and leaves `output` untouched; one that ends with a non-zero code returns false but still
// delivers what it printed.
bool RunOn(const QString& display, const QString& program, const QStringList& arguments,
           QByteArray* output) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(10000);
    if (output && ended) *output = process.readAllStandardOutput();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

bool DesktopSession::Run(const QString& program, const QStringList& arguments) const {
    return RunOn(display_, program, arguments, nullptr);
}

// The exit code is ignored here, so text printed by a tool that failed is returned as well.
QString DesktopSession::Output(const QString& program, const QStringList& arguments) const {
    QByteArray output;
    RunOn(display_, program, arguments, &output);
    return QString::fromUtf8(output).trimmed();
}

bool DesktopSession::Start(QSize screen) {
    for (const char* tool : {"Xvfb", "openbox", "wmctrl", "xdotool"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            error_ = QStringLiteral("%1 is not installed (scripts/packages.txt)").arg(tool);
            return false;
        }
    // A display number of its own: tests run side by side, each with its server.
    for (int attempt = 0; attempt < 40 && display_.isEmpty(); ++attempt) {
        // Numbers run from 100 to 899. With pid 12345 the first attempt gives 100 + 345 = 445 and
        // the next 452; the 40 attempts span less than 800, so none repeats.
        const int number = 100 + (::getpid() + attempt * 7) % 800;
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
        const QString display = QStringLiteral(":%1").arg(number);
        // With -fbdir the server keeps its screen in a file in frameBuffer_, which Screenshot
        // reads.
        server_ = StartDetached(
            QStringLiteral("Xvfb"),
            {display, QStringLiteral("-screen"), QStringLiteral("0"),
             QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-fbdir"),
             frameBuffer_.path()});
        for (int i = 0; i < 100 && server_ > 0; ++i) {
            // Setting display_ marks success and ends the outer loop too. The socket has about
            // five seconds to appear.
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
                display_ = display;
                break;
            }
            if (::kill(server_, 0) != 0) break;  // lost the number to another server
            QThread::msleep(50);
        }
        if (display_.isEmpty()) {
            // The server is stopped and its pid cleared before another number is tried, so that
            // the destructor does not signal a process already dealt with.
            Stop(server_);
            server_ = 0;
        }
    }
    if (display_.isEmpty()) {
        error_ = QStringLiteral("Xvfb did not start");
        return false;
    }
    // Set for the whole process: openbox, started below without an environment of its own,
    // inherits it.
    qputenv("DISPLAY", display_.toLatin1());
    // The socket may be there before the server answers on it (or be one a dead server left):
    // a window manager started too early ends at once, so it starts only once the server
    // answers, and again should it end before it is up.
    for (int i = 0; i < 200 && !Run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}); ++i)
        QThread::msleep(50);
    for (int i = 0; i < 400; ++i) {
        // This covers the first launch, when manager_ is still 0, as well as a relaunch after
        // openbox has ended.
        if (manager_ <= 0 || ::kill(manager_, 0) != 0)
            manager_ = StartDetached(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (Run(QStringLiteral("wmctrl"), {QStringLiteral("-m")})) {
            // Qt reads the platform name when the application object is constructed, so Start has
            // to succeed before that.
            qputenv("QT_QPA_PLATFORM", "xcb");
            qunsetenv("ORVANE_UNATTENDED");
            return true;
        }
        QThread::msleep(50);
    }
    error_ = QStringLiteral("the window manager did not start");
    return false;
}

bool DesktopSession::Screenshot(const QString& file) const {
    QFile screen(frameBuffer_.filePath(QStringLiteral("Xvfb_screen0")));
    if (display_.isEmpty() || !screen.open(QIODevice::ReadOnly)) return false;
    const QByteArray xwd = screen.readAll();
    // The XWD header: 25 big-endian 32-bit fields, then the name and the colour entries.
    const auto field = [&xwd](int index) -> quint32 {
        const auto* at = reinterpret_cast<const uchar*>(xwd.constData()) + index * 4;
        // The bytes are joined by hand, so the result does not depend on the machine's byte order:
        // 00 00 07 80 gives 7 * 256 + 128 = 1920.
        return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3];
    };
    // 25 fields of 4 bytes are 100 bytes; a shorter file must not reach field().
    if (xwd.size() < 100) return false;
    const quint32 headerSize = field(0), width = field(4), height = field(5),
                  bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    // Pixels follow the header and 12 bytes per colour entry: a header of 160 bytes with 256
    // colours puts them at 160 + 3072 = 3232.
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    // Only 32-bit pixels are accepted, and the rows must fit in the file: 1920x1080 with 7680
    // bytes per line needs 8294400 bytes after `start`.
    if (bitsPerPixel != 32 || width == 0 || height == 0 || bytesPerLine < width * 4 ||
        start + qint64(bytesPerLine) * height > xwd.size())
        return false;
    // The image borrows the bytes of xwd, which therefore has to live until the save is done.
    const QImage image(reinterpret_cast<const uchar*>(xwd.constData() + start), int(width),
                       int(height), int(bytesPerLine), QImage::Format_RGB32);
    return image.copy().save(file, "PNG");
}

DesktopSession* DesktopSession::Shared(QString* error) {
    // Ended with the process, after the widget application: the server outlives every window.
    static DesktopSession session;
    // Start runs once per process. A failure is not retried: later calls return null with the same
    // error.
    static const bool started = session.Start();
    if (error) *error = session.Error();
    return started ? &session : nullptr;
}
