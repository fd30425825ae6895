#include "Attendance.h"

#include <QApplication>
#include <QThread>

namespace Attendance {

bool Attended() {
    const QByteArray flag = qgetenv("ORVANE_UNATTENDED");
    if (!flag.isEmpty() && flag != "0") return false;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace Attendance
