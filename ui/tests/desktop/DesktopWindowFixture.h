#pragma once
// The demo station's main window on a desktop with a window manager, attended: modal windows
// wait for the test, which acts as the operator with keys, clicks and the close box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "DemoWindowFixture.h"
#include "DesktopSession.h"

class DesktopWindowFixture : public DemoWindowFixture {
protected:
    void SetUp() override {
        QString error;
        desktop_ = DesktopSession::Shared(&error);
        ASSERT_NE(desktop_, nullptr) << error.toStdString();
        DemoWindowFixture::SetUp();
    }

    // Runs `act` on the first active modal window that `accept` takes, from inside that
    // window's own event loop; a window still open 20 s later is closed, and `acted` stays
    // false, so that a lost key fails the test rather than hanging it.
    void WhenModal(std::function<bool(QWidget*)> accept, std::function<void(QWidget*)> act,
                   bool& acted) {
        acted = false;
        auto* poll = new QTimer;
        auto* waited = new QElapsedTimer;
        waited->start();
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, [=, &acted] {
            QWidget* modal = QApplication::activeModalWidget();
            const bool ready = modal && modal->isVisible() && accept(modal);
            if (ready && modal->isActiveWindow()) {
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

    DesktopSession* desktop_ = nullptr;
};
