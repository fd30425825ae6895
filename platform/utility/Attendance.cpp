#include "platform/utility/Attendance.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>

namespace Attendance {

bool Attended() {
    const QByteArray flag = qgetenv("ORVANE_UNATTENDED");
    if (!flag.isEmpty() && flag != "0") return false;
    // Only a widget application can show a box. It and its platform are asked by name, so
    // that this library needs nothing but Qt Core.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || !app->inherits("QApplication") ||
        QThread::currentThread() != app->thread())
        return false;
    const QString platform = app->property("platformName").toString();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace Attendance
