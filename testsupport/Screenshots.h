#pragma once
// The pictures tests leave of windows and screens for a person to look at: by default in the
// test program's picture folder in the build (ORVANE_SCREENSHOT_DIR, set by its CMakeLists).
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <string>

#include "testsupport/DesktopSession.h"

namespace TestSupport {

// A picture's path in `folder`, which is made when missing.
inline QString ShotIn(const QString& folder, const QString& name) {
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

#ifdef ORVANE_SCREENSHOT_DIR
// A picture's path in the test program's picture folder.
inline QString ShotPath(const QString& name) { return ShotIn(QStringLiteral(ORVANE_SCREENSHOT_DIR), name); }
#endif

// The window, and a second one over it, centred on a 1000x650 screen as a person sees them.
inline bool SaveOnScreen(QWidget& window, QWidget* over, const QString& path,
                         const QColor& desktop = QColor(0x3a, 0x6e, 0xa5)) {
    QImage screen(1000, 650, QImage::Format_RGB32);
    screen.fill(desktop);
    QPainter painter(&screen);
    for (QWidget* shown : {&window, over}) {
        if (!shown) continue;
        const QPixmap shot = shown->grab();
        painter.drawPixmap((1000 - shot.width()) / 2, (650 - shot.height()) / 2, shot);
    }
    painter.end();
    return screen.save(path);
}

// The desktop's screen as it stands, saved at `path`; what a failed step's message says of it.
inline std::string ScreenNote(const DesktopSession& desktop, const QString& path) {
    return desktop.Screenshot(path) ? ("screen: " + path).toStdString() : "no screenshot";
}

}  // namespace TestSupport
