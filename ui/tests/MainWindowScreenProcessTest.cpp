// The main window of a running station on the screens stations use, title bar and all: on a
// screen of 1000x650 the whole window, its status bar and clock included, lies on the screen,
// with two and with twelve splits. Pictures of the screen are left in the build's screenshot
// folder.
#include <gtest/gtest.h>

#include "ui/tests/DesktopStationFixture.h"

namespace {

class MainWindowScreenProcessTest : public DesktopStationFixture,
                                    public ::testing::WithParamInterface<QSize> {
protected:
    void SetUp() override { StartDesktop(GetParam()); }
};

TEST_P(MainWindowScreenProcessTest, TheWholeWindowLiesOnTheScreenWithTwoAndTwelveSplits) {
    const QSize screen = GetParam();
    for (const int splits : {2, 12}) {
        SCOPED_TRACE(splits);
        StartStation({}, {QStringLiteral("/Profile=Demo"), QStringLiteral("/DEMO=%1").arg(splits)});
        ASSERT_FALSE(HasFatalFailure());
        // On a loaded machine the window manager may still be placing the window.
        QRect area;
        TestSupport::WaitUntil(
            [&] {
                area = MainWindowArea();
                return area.top() > 0 && area.bottom() < screen.height() && area.right() < screen.width();
            },
            10000);
        const std::string shot =
            Shot(QStringLiteral("process-main-%1x%2-%3splits").arg(screen.width()).arg(screen.height()).arg(splits));
        // The title bar above the window's inner area is on the screen, and so is its bottom.
        EXPECT_GT(area.top(), 0) << shot;
        EXPECT_GE(area.left(), 0) << shot;
        EXPECT_LE(area.bottom(), screen.height() - 1) << shot;
        EXPECT_LE(area.right(), screen.width() - 1) << shot;
        EXPECT_TRUE(station_->Stop()) << shot;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowScreenProcessTest,
                         ::testing::Values(QSize(1000, 650), QSize(1280, 800)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

}  // namespace
