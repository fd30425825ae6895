#pragma once
// What the window tests share: the widget application, and a picture of a window as the test
// sees it, which outlives the test only when ORVANE_KEEP_SCREENSHOT is set (its path is then
// printed).
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QWidget>

// The widget application of the test program: made once and kept to the end of the process, as
// the program keeps its own (the widgets of the program's globals outlive the tests), and left
// alone where the program already made one. `program` is what the application takes for its
// name. On the offscreen platform a `screen` size gives the platform's screen that size, such
// as a station's smallest, 1000x650, instead of the platform's own 800x600.
inline void EnsureWidgetApplication(const char* program = "orvane_window_test", QSize screen = {}) {
    if (QCoreApplication::instance()) return;
    static QByteArray name;
    name = program;
    static int argc = 1;
    static char* argv[] = {name.data(), nullptr};
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    bool configured = false;
    if (screen.isValid() && platform == "offscreen") {
        static QTemporaryDir config;
        const QString file = config.filePath(QStringLiteral("screen.json"));
        QFile json(file);
        configured = config.isValid() && json.open(QIODevice::WriteOnly) &&
                     json.write(QStringLiteral(R"({"screens": [{"name": "Station", "x": 0, "y": 0,
                       "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                                    .arg(screen.width())
                                    .arg(screen.height())
                                    .toUtf8()) > 0;
        json.close();
        if (configured) qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toLocal8Bit());
    }
    new QApplication(argc, argv);
    if (configured) qputenv("QT_QPA_PLATFORM", platform);
}

inline bool SaveWindowShot(QWidget& window, const QString& name) {
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orvane-shot-XXXXXX"));
    if (!folder.isValid()) return false;
    const QString shot = folder.filePath(name + QStringLiteral(".png"));
    const bool saved = window.grab().save(shot);
    folder.setAutoRemove(qEnvironmentVariableIsEmpty("ORVANE_KEEP_SCREENSHOT"));
    if (!folder.autoRemove()) qInfo("screenshot: %s", qPrintable(shot));
    return saved;
}
