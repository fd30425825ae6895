#pragma once
// The demo station's window on the desktop, worked by a person's mouse and keyboard (xdotool):
// a click lands on a control where it is on the screen, keys go to the window in front.
#include <QDir>
#include <QWidget>

#include "ui/tests/desktop/DesktopWindowFixture.h"
#include "testsupport/Screenshots.h"

class DesktopOperatorFixture : public DesktopWindowFixture {
protected:
    void Click(QWidget* widget) {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        desktop_->Run(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
    }
    void Key(const QString& keys) { desktop_->Run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }
    void Type(const QString& text) {
        desktop_->Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                  QStringLiteral("20"), text});
    }
    // The whole screen as it stands, into the build's screenshot folder.
    void Shot(const QString& name) { EXPECT_TRUE(desktop_->Screenshot(TestSupport::ShotPath(name))); }
};
