// The screen kept from blanking while the program runs: the desktop session's screen saver is
// asked (against a bus of the test's own with a stand-in of the service) and given back, and
// where there is none the program, started as a process on an X server of its own whose screen
// saver is set to two seconds, keeps that server from blanking until it ends.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QThread>

#include "testsupport/CoreApplication.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/LogindStandIn.h"
#include "ui/ScreenSaverInhibitor.h"
#include "testsupport/StationProcess.h"

// Xlib last: its macros would stand in Qt's way.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#undef None
#undef Bool
#undef Status
#undef Success
#undef Always
#undef True
#undef False

class ScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList Calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        QMutexLocker lock(&mutex_);
        calls_ << QStringLiteral("Inhibit|%1|%2").arg(application, reason);
        return 4711;
    }
    void UnInhibit(uint cookie) {
        QMutexLocker lock(&mutex_);
        calls_ << QStringLiteral("UnInhibit|%1").arg(cookie);
    }

private:
    mutable QMutex mutex_;
    QStringList calls_;
};

namespace {

const QString kConnection = QStringLiteral("screen-saver-stand-in");

// The server's screen saver: on (blanked) or not.
bool Blanked(Display* display) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
    const bool on = info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

// Starts the server's idle time afresh and lets it run past the two seconds.
bool BlankedAfterIdling(Display* display) {
    XForceScreenSaver(display, ScreenSaverReset);
    XSync(display, 0);
    QThread::msleep(4000);
    return Blanked(display);
}

TEST(ScreenSaverInhibitor, AsksTheSessionsScreenSaverAndGivesItBack) {
    EnsureCoreApplication();
    LogindStandIn bus;
    ASSERT_TRUE(bus.Start(false));
    auto* service = new ScreenSaverStandIn;
    QThread thread;
    service->moveToThread(&thread);
    thread.start();
    {
        QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), kConnection);
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), service,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ScreenSaverInhibitor inhibitor(bus.Address());
        ASSERT_TRUE(inhibitor.Take(QStringLiteral("OrvaneNet4"), QStringLiteral("On air")))
            << inhibitor.Error().toStdString();
        EXPECT_EQ(inhibitor.Held(), ScreenSaverInhibitor::Way::Session);
        EXPECT_TRUE(inhibitor.Take(QStringLiteral("OrvaneNet4"), QStringLiteral("On air")));
        EXPECT_EQ(service->Calls(), QStringList{QStringLiteral("Inhibit|OrvaneNet4|On air")})
            << "a held screen saver is not asked again";
    }
    EXPECT_EQ(service->Calls(), (QStringList{QStringLiteral("Inhibit|OrvaneNet4|On air"),
                                             QStringLiteral("UnInhibit|4711")}))
        << "given back when the inhibitor ends";
    QDBusConnection::disconnectFromBus(kConnection);
    service->deleteLater();
    thread.quit();
    thread.wait();
}

TEST(ScreenSaverInhibitor, WithoutSessionServiceOrDisplayItSaysWhyAndHoldsNothing) {
    EnsureCoreApplication();
    LogindStandIn bus;
    ASSERT_TRUE(bus.Start(false));
    ScreenSaverInhibitor inhibitor(bus.Address());
    EXPECT_FALSE(inhibitor.Take(QStringLiteral("OrvaneNet4"), QStringLiteral("On air")));
    EXPECT_EQ(inhibitor.Held(), ScreenSaverInhibitor::Way::NotHeld);
    EXPECT_TRUE(inhibitor.Error().contains(QStringLiteral("no session screen saver")));
    EXPECT_TRUE(inhibitor.Error().contains(QStringLiteral("no X display")));
}

TEST(ScreenSaverProcessTest, TheXServerDoesNotBlankWhileTheProgramRunsAndDoesOnceItEnded) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.Start(QSize(1000, 650))) << desktop.Error().toStdString();
    Display* display = XOpenDisplay(desktop.Display().toLocal8Bit().constData());
    ASSERT_NE(display, nullptr);
    int event = 0, error = 0;
    ASSERT_TRUE(XScreenSaverQueryExtension(display, &event, &error));
    XSetScreenSaver(display, 2, 0, DefaultBlanking, DefaultExposures);
    ASSERT_TRUE(BlankedAfterIdling(display)) << "the server's own screen saver works";

    TestSupport::StationProcess station(QStringLiteral(ORVANENET4_PROGRAM));
    ASSERT_TRUE(station.Valid());
    station.Environment().insert(QStringLiteral("DISPLAY"), desktop.Display());
    station.Environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    station.Environment().insert(QStringLiteral("ORVANE_AUDIO_OUTPUT"), QStringLiteral("null"));
    // A desktop without a session screen saver service.
    station.Environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                 QStringLiteral("unix:path=/nonexistent"));
    ASSERT_TRUE(station.Start());
    // Held from the program's start-up on; a loaded machine may take a while to get there.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !BlankedAfterIdling(display); }, 60000,
                                       &station.Process()))
        << "blanked while the program runs";
    EXPECT_FALSE(BlankedAfterIdling(display)) << "blanked while the program runs";
    EXPECT_FALSE(BlankedAfterIdling(display)) << "blanked while the program runs";
    ASSERT_TRUE(station.Stop());
    EXPECT_TRUE(BlankedAfterIdling(display)) << "still held after the program ended";
    XCloseDisplay(display);
}

}  // namespace

#include "ScreenSaverInhibitorTest.moc"
