#pragma once
// What the window tests share: the widget application, and a picture of a window as the test
// sees it, which outlives the test only when ORVANE_KEEP_SCREENSHOT is set (its path is then
// printed).
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

inline void EnsureWidgetApplication() {
    static int argc = 1;
    static char name[] = "orvane_window_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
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
