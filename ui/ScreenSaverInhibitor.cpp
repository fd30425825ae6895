#include "ui/ScreenSaverInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QTimer>

#include "common/hvGeneral.h"

// Xlib last: its macros (None, Bool, Status) would stand in Qt's way.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// Well inside the shortest screen saver time a server can be given (one second counts, but
// nobody sets less than a minute on a station).
constexpr int kResetMilliseconds = 20000;

Display* XDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(const QString& sessionBusAddress, const QString& xDisplay)
    : busAddress_(sessionBusAddress), xDisplay_(xDisplay) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() { Release(); }

bool ScreenSaverInhibitor::Take(const QString& who, const QString& why) {
    if (way_ != Way::NotHeld) return true;
    error_.clear();
    if (TakeSession(who, why)) return true;
    const QString session = error_;
    if (TakeXServer()) return true;
    error_ = session + QStringLiteral("; ") + error_;
    return false;
}

bool ScreenSaverInhibitor::TakeSession(const QString& who, const QString& why) {
    // A connection of its own on a bus a test names; the session's own otherwise.
    if (!busAddress_.isEmpty()) connectionName_ = QStringLiteral("screen-saver-inhibitor ") + busAddress_;
    QDBusConnection bus = busAddress_.isEmpty()
                              ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(busAddress_, connectionName_);
    if (!bus.isConnected()) {
        error_ = QStringLiteral("no session bus");
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << who << why;
    const QDBusReply<quint32> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid()) {
        error_ = QStringLiteral("no session screen saver (") +
                 (reply.error().message().isEmpty() ? reply.error().name() : reply.error().message()) +
                 QLatin1Char(')');
        return false;
    }
    cookie_ = reply.value();
    way_ = Way::Session;
    return true;
}

bool ScreenSaverInhibitor::TakeXServer() {
    QByteArray name = xDisplay_.toLocal8Bit();
    // Only a program whose windows are on an X server holds that server's screen saver.
    if (name.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb"))
        name = qgetenv("DISPLAY");
    if (name.isEmpty()) {
        error_ = QStringLiteral("no X display");
        return false;
    }
    Display* display = XOpenDisplay(name.constData());
    if (!display) {
        error_ = QStringLiteral("the X display %1 cannot be opened").arg(QString::fromLocal8Bit(name));
        return false;
    }
    display_ = display;
    int event = 0, error = 0, major = 0, minor = 0;
    if (XScreenSaverQueryExtension(display, &event, &error) &&
        XScreenSaverQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 1))) {
        // Screen saver and DPMS both, until this connection asks otherwise or ends.
        XScreenSaverSuspend(display, True);
        XFlush(display);
        way_ = Way::XSuspend;
        return true;
    }
    // An old server: the idle time starts again before it can run out.
    XResetScreenSaver(display);
    XFlush(display);
    resetTimer_ = std::make_unique<QTimer>();
    resetTimer_->setInterval(kResetMilliseconds);
    hvGeneral::ConnectGuarded(resetTimer_.get(), &QTimer::timeout, resetTimer_.get(), [display] {
        XResetScreenSaver(display);
        XFlush(display);
    });
    resetTimer_->start();
    way_ = Way::XReset;
    return true;
}

void ScreenSaverInhibitor::Release() {
    if (way_ == Way::Session) {
        QDBusConnection bus = connectionName_.isEmpty() ? QDBusConnection::sessionBus()
                                                        : QDBusConnection(connectionName_);
        if (bus.isConnected()) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
            call << cookie_;
            bus.call(call, QDBus::Block, 5000);
        }
    }
    resetTimer_.reset();
    if (display_) {
        if (way_ == Way::XSuspend) XScreenSaverSuspend(XDisplay(display_), False);
        XCloseDisplay(XDisplay(display_));
        display_ = nullptr;
    }
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
    connectionName_.clear();
    way_ = Way::NotHeld;
    cookie_ = 0;
}
