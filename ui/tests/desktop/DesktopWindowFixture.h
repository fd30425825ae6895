#pragma once
// The demo station's main window on a desktop with a window manager, attended: modal windows
// wait for the test, which acts as the operator with keys, clicks and the close box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>

#include "ui/tests/DemoWindowFixture.h"
#include "testsupport/DesktopSession.h"
#include "testsupport/ModalWait.h"
#include "ui/frmAdLogViewer.h"

class DesktopWindowFixture : public DemoWindowFixture {
protected:
    void SetUp() override {
        QString error;
        desktop_ = DesktopSession::Shared(&error);
        ASSERT_NE(desktop_, nullptr) << error.toStdString();
        DemoWindowFixture::SetUp();
    }

    // Runs `act` on the first active modal window that `accept` takes (TestSupport::WhenModal).
    void WhenModal(std::function<bool(QWidget*)> accept, std::function<void(QWidget*)> act,
                   bool& acted) {
        TestSupport::WhenModal(std::move(accept), std::move(act), acted);
    }

    // A split's log viewer, opened from its menu and on the screen; null when it did not open.
    frmAdLogViewer* ShowLogViewer(int split) {
        window_->mnuViewLogSplit_Click(split);
        frmAdLogViewer* viewer = window_->LogViewer();
        return viewer && QTest::qWaitForWindowExposed(viewer) ? viewer : nullptr;
    }

    DesktopSession* desktop_ = nullptr;
};
