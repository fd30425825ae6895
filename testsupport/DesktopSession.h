#pragma once
// An operator's desktop for window tests: an X server without a screen (Xvfb) and a window
// manager (openbox) on it. Started before the widget application, it sends the process's
// windows there and makes the process attended, so that modal windows wait for a person, as
// they do on air. The test then acts as the person: keys and clicks through xdotool, the close
// box through the window manager (wmctrl).
#include <sys/types.h>

#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class DesktopSession {
public:
    DesktopSession() = default;
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // False, with Error() saying why, when the server or the window manager did not come up.
    bool Start(QSize screen = QSize(1920, 1080));
    QString Error() const { return error_; }
    QString Display() const { return display_; }

    // Runs a desktop tool (xdotool, wmctrl) on this display; true when it ended with 0.
    bool Run(const QString& program, const QStringList& arguments) const;
    // The same, for a tool whose answer is wanted (a window id from xdotool search): what it
    // printed, trimmed; empty when it printed nothing or did not end.
    QString Output(const QString& program, const QStringList& arguments) const;
    // The whole screen as it stands, whichever process drew it, saved as a PNG file; false
    // when it could not be read or written.
    bool Screenshot(const QString& file) const;

    // The one session of a test process, started on first use, before the widget
    // application; null, with the reason in `error`, when the desktop could not be had.
    static DesktopSession* Shared(QString* error = nullptr);

private:
    pid_t server_ = 0;
    pid_t manager_ = 0;
    QString display_;
    QString error_;
    QTemporaryDir frameBuffer_;  // the server keeps its screen here as an XWD file
};
