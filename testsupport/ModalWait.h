#pragma once
// Acting on a modal window from inside its own event loop, as an operator does: the test
// arranges what to do before it opens the window, then opens it.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace TestSupport {

// Runs `act` on the first active modal window that `accept` takes, `settleMs` after it became
// active (the window manager places it first); a window still open 20 s later is closed, and
// `acted` stays false, so that a lost key fails the test rather than hanging it.
inline void WhenModal(std::function<bool(QWidget*)> accept, std::function<void(QWidget*)> act, bool& acted,
                      int settleMs = 0) {
    acted = false;
    auto* poll = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [=, &acted] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool ready = modal && modal->isVisible() && accept(modal);
        if (ready && modal->isActiveWindow()) {
            if (settleMs > 0) QThread::msleep(settleMs);
            acted = true;
            act(modal);
        } else if (waited->elapsed() < 20000) {
            return;
        } else if (ready) {
            modal->close();
        }
        poll->deleteLater();
        delete waited;
    });
    poll->start();
}

}  // namespace TestSupport
