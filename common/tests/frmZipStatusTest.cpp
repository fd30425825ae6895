// The two-bar progress window, offscreen: bars held to 0..100, and a cancel flag that the
// window raises but never acts on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "testsupport/ProcessStateGuard.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmZipStatus.h"

namespace {

// Gives each test a new, shown window, so a cancel flag raised in one test can't reach the next.
class ZipStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt aborts when a widget is made without an application, so this must come before the
        // window.
        EnsureWidgetApplication();
        window_ = std::make_unique<frmZipStatus>();
        window_->show();
    }
    // Finds a bar by its object name; a renamed bar gives null, which the tests would then
    // dereference.
    QProgressBar* Bar(const char* name) { return window_->findChild<QProgressBar*>(name); }

    // Members are destroyed in reverse order, so the window goes first and this guard outlives it.
    ProcessStateGuard state_;
    std::unique_ptr<frmZipStatus> window_;  // made once the application is there
};

TEST_F(ZipStatusTest, BarsShowPercentagesHeldToTheirRange) {
    const struct {
        qint16 given;
        int shown;
    } cases[] = {{0, 0}, {37, 37}, {100, 100}, {150, 100}, {-5, 0}, {32767, 100}, {-32768, 0}};
    for (const auto& c : cases) {
        window_->SetMinorProgress(c.given);
        // The major bar gets the mirrored value, so bars that were swapped would be noticed: 37
        // goes to the minor bar and 63 to the major one. A given 150 is held to 100 and mirrors to
        // 0.
        window_->SetMajorProgress(qint16(100 - qBound<int>(0, c.given, 100)));
        EXPECT_EQ(Bar("prgMinor")->value(), c.shown) << c.given;
        EXPECT_EQ(Bar("prgMajor")->value(), 100 - qBound<int>(0, c.given, 100)) << c.given;
    }
}

TEST_F(ZipStatusTest, CancelRaisesTheFlagAndLeavesTheWindowOpen) {
    EXPECT_FALSE(window_->CancelOption);
    EXPECT_TRUE(window_->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zipping - "));
    auto* cancel = window_->findChild<QPushButton*>("cmdCancel");
    // The second press shows that the flag stays up and isn't toggled by another click.
    for (int press = 1; press <= 2; ++press) {
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_TRUE(window_->CancelOption) << press;
        EXPECT_TRUE(window_->isVisible()) << press;
    }
    // A second job gets a fresh window with the flag down.
    EXPECT_FALSE(frmZipStatus().CancelOption);
}

TEST_F(ZipStatusTest, TheCloseBoxAsksToCancelInsteadOfHidingARunningJob) {
    // QWidget::close returns false when the close event is ignored, which is how the window stays
    // visible while the flag goes up.
    EXPECT_FALSE(window_->close());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->CancelOption);
}

TEST_F(ZipStatusTest, ShowsTheCallersItemTextAboveTheOverallBar) {
    window_->SetMinorCaption(QStringLiteral("Adding 012345.wav"));
    window_->SetMinorProgress(40);
    window_->SetMajorProgress(75);
    EXPECT_EQ(window_->findChild<QLabel*>("lblMinor")->text(), QStringLiteral("Adding 012345.wav"));
    EXPECT_EQ(window_->findChild<QLabel*>("lblMajor")->text(), QStringLiteral("Overall Progress"));
    // A widget's geometry is relative to its parent, so comparing it with the window's rectangle
    // counts on the button lying directly in the window.
    const QRect cancel = window_->findChild<QPushButton*>("cmdCancel")->geometry();
    EXPECT_TRUE(window_->rect().contains(cancel));
    EXPECT_TRUE(SaveWindowShot(*window_, QStringLiteral("frmZipStatus")));
}

}  // namespace
