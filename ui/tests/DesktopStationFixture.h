#pragma once
// orvanenet4 on the demo profile as a process of its own, on a desktop (Xvfb and openbox) of
// the test's own, attended, as an operator meets it. This process stays offscreen and
// unattended, and builds the same main window there when it needs to know where a control lies.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <memory>

#include "ui/tests/DemoWindowFixture.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/Screenshots.h"
#include "testsupport/StationProcess.h"

class DesktopStationFixture : public DemoWindowFixture {
protected:
    // Starts the desktop with a screen of that size; then DemoWindowFixture.
    void StartDesktop(QSize screen) {
        const char* kept[] = {"QT_QPA_PLATFORM", "ORVANE_UNATTENDED", "DISPLAY"};
        QList<QByteArray> values;
        for (const char* name : kept)
            values << (qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        // On a loaded machine the window manager may take longer than one wait for it.
        const bool started = desktop_.Start(screen) || desktop_.Start(screen);
        for (int i = 0; i < 3; ++i) values[i].isNull() ? qunsetenv(kept[i]) : qputenv(kept[i], values[i]);
        ASSERT_TRUE(started) << desktop_.Error().toStdString();
        DemoWindowFixture::SetUp();
    }

    // The station with these [Network] lines in its profile's settings, on the desktop; its
    // main window's id once it shows.
    void StartStation(const QByteArray& network, const QStringList& arguments = {}) {
        station_ = std::make_unique<TestSupport::StationProcess>(QStringLiteral(ORVANENET4_PROGRAM));
        ASSERT_TRUE(station_->Valid());
        ASSERT_TRUE(QDir().mkpath(station_->ProfileFolder()));
        QFile file(station_->ProfileFolder() + QStringLiteral("/Settings.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Network]\r\n" + network);
        file.close();
        QProcessEnvironment& environment = station_->Environment();
        environment.insert(QStringLiteral("DISPLAY"), desktop_.Display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("ORVANE_UNATTENDED"));
        ASSERT_TRUE(station_->Start(arguments)) << Shot("start");
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                main_ = Xdotool({"search", "--onlyvisible", "--name", "^Halvane Orvane Network"})
                            .section('\n', 0, 0);
                return !main_.isEmpty();
            },
            60000, &station_->Process()))
            << Shot("main-window");
        QThread::msleep(2000);  // the window manager has placed and framed it
    }

    QString Xdotool(const QStringList& arguments) const {
        return desktop_.Output(QStringLiteral("xdotool"), arguments);
    }
    // The main window's inner area on the screen (without the window manager's frame), as the
    // X server has it (xdotool counts a reparenting window manager's frame twice).
    QRect MainWindowArea() const {
        const QString info = desktop_.Output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), main_});
        const auto value = [&info](const char* key) {
            return QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(key)))
                .match(info)
                .captured(1)
                .toInt();
        };
        return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                     value("Height"));
    }
    // The screen as it stands, named for the step.
    std::string Shot(const QString& step) const {
        return TestSupport::ScreenNote(desktop_, TestSupport::ShotPath(QStringLiteral("%1.png").arg(step)));
    }
    // Where a control of the main window lies in a window of that size: the same window built
    // here, offscreen, on the demo profile.
    QPoint Place(const QString& control, const QSize& size) {
        if (!window_) {
            Start();
            window_->showNormal();
        }
        window_->resize(size);
        QTest::qWait(300);
        const auto* widget = window_->findChild<QWidget*>(control);
        return widget ? widget->mapTo(window_.get(), widget->rect().center()) : QPoint();
    }

    DesktopSession desktop_;
    std::unique_ptr<TestSupport::StationProcess> station_;
    QString main_;
};
