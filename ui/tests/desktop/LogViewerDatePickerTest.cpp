// The log viewer opened from the View menu, and the date picker the operator opens from it:
// both in the main window's colours, as every other window of the station is.
#include <QDialog>
#include <QTest>

#include "ui/tests/desktop/DesktopWindowFixture.h"
#include "platform/controls/GraphicsRenderer.h"
#include "ui/frmAdLogViewer.h"
#include "common/widgets/frmDatePicker.h"

namespace {

class LogViewerDatePickerTest : public DesktopWindowFixture {};

TEST_F(LogViewerDatePickerTest, TheDatePickerWearsTheMainWindowsRendererColours) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    frmAdLogViewer* viewer = ShowLogViewer(1);
    ASSERT_NE(viewer, nullptr);
    const QColor back = WinColour(window_->DefaultRenderer()->BackColour());
    EXPECT_EQ(viewer->palette().color(QPalette::Window), back);

    QColor seen;
    bool acted = false;
    WhenModal([](QWidget* w) { return qobject_cast<frmDatePicker*>(w) != nullptr; },
              [&seen](QWidget* picker) {
                  seen = picker->palette().color(QPalette::Window);
                  static_cast<QDialog*>(picker)->reject();
              },
              acted);
    viewer->cmdStart_Click();
    EXPECT_TRUE(acted);
    EXPECT_EQ(seen, back);
    viewer->close();
}

}  // namespace
