#pragma once
// An operator's steps on a desktop session (DesktopSession), taken from inside the windows'
// own event loops: a modal window or a long job runs while the steps poll the screen every
// 50 ms. A step returns true when it has acted; the next one waits for its turn. A step not
// taken within 30 s fails the test; for 30 s more every modal window is then closed, so that a
// lost click cannot hang it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <functional>

#include "testsupport/DesktopSession.h"
#include "testsupport/Screenshots.h"
#include "testsupport/WindowTest.h"

namespace TestSupport {

using DesktopStep = std::function<bool()>;

// The desktop of the test process and its widget application, made once, in that order; null,
// with the reason in `error`, when there is no desktop.
inline DesktopSession* DesktopApplication(QString& error) {
    DesktopSession* desktop = DesktopSession::Shared(&error);
    if (desktop) EnsureWidgetApplication("orvane_desktop_test");
    return desktop;
}

inline void ClickOn(const DesktopSession& desktop, QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    desktop.Run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    desktop.Run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

inline void TakeSteps(QList<DesktopStep> steps) {
    auto* poll = new QTimer;
    auto* remaining = new QList<DesktopStep>(std::move(steps));
    auto* waited = new QElapsedTimer;
    waited->start();
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [=] {
        if (!remaining->isEmpty() && remaining->first()()) {
            remaining->removeFirst();
            waited->restart();
        }
        if (!remaining->isEmpty() && waited->elapsed() > 30000) {
            ADD_FAILURE() << remaining->size() << " steps not taken";
            // From here on every modal window is closed, so that the test ends.
            remaining->clear();
            remaining->append([] {
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                return false;
            });
            waited->restart();
            return;
        }
        if (remaining->isEmpty() || waited->elapsed() > 30000) {
            poll->deleteLater();
            delete remaining;
            delete waited;
        }
    });
    poll->start();
}

// Answers the active message box whose text starts with `text` with `button`, after a
// picture of the screen (`shot`, a PNG file; none when empty); its text goes to `seen`.
inline DesktopStep AnswerBox(const DesktopSession& desktop, const QString& text,
                             QMessageBox::StandardButton button, const QString& shot,
                             QStringList* seen = nullptr) {
    return [=, &desktop] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box already answered may still be on its way out.
        if (!box || !box->isVisible() || !box->text().startsWith(text) || !box->isActiveWindow() ||
            !box->button(button) || box->property("answered").toBool())
            return false;
        if (seen) *seen << box->text();
        QThread::msleep(300);  // painted
        if (!shot.isEmpty()) desktop.Screenshot(shot);
        box->setProperty("answered", true);
        ClickOn(desktop, box->button(button));
        return true;
    };
}

}  // namespace TestSupport
