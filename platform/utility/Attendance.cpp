#include "Attendance.h"

#include <QGuiApplication>
#include <QThread>

namespace Attendance {

bool Attended() {
    const QByteArray flag = qgetenv("ORVANE_UNATTENDED");
    if (!flag.isEmpty() && flag != "0") return false;
    // Only a widget application can show a box; it is known by its class name, so that this
    // library needs no widgets.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !app->inherits("QApplication") ||
        QThread::currentThread() != app->thread())
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace Attendance
