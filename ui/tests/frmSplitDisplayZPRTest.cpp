// The split display's now-playing panel, against a simulator of the application on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "platform/utility/Clock.h"
#include "ui/tests/DemoFixture.h"
#include "ui/DemoProfile.h"
#include "platform/controls/GraphicsRenderer.h"
#include "testsupport/WindowTest.h"
#include "testsupport/ZPRSimulator.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "engine/cZPRLink.h"
#include "ui/frmSplitDisplay.h"
#include "platform/comm/uNetControlClient.h"

namespace {

// Runs one split display window against a simulated ZPR server. The demo splits come from the base
// fixture, and the window works on them through plain pointers, so it must not outlive them.
class frmSplitDisplayZPRTest : public DemoFixture {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        WriteDemo(36000, 2);
        // The clock is pinned before the splits are loaded, so loading does not depend on the time
        // of the run.
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 1), Qt::LocalTime));
        LoadSplits();
    }
    void TearDown() override {
        // The window goes first, while the simulator and the splits it points to still exist; the
        // base fixture is torn down last.
        display_.reset();
        zpr_.Kill();
        DemoFixture::TearDown();
    }

    ZPRSimulator zpr_;
    std::unique_ptr<frmSplitDisplay> display_;
};

TEST_F(frmSplitDisplayZPRTest, ThePanelFollowsTheLinkFromNotConfiguredToControlling) {
    cSplit* split = splits_->Split(1);
    // An empty server name is what the panel reports as not configured, so it is cleared before
    // the split is handed over.
    split->ZPRServerName.clear();
    display_ = std::make_unique<frmSplitDisplay>();
    display_->SetSplits(splits_.get());
    display_->SetSplit(split);
    EXPECT_EQ(display_->ZPRStatusText(), " ZPR: Not configured");
    EXPECT_EQ(display_->ZPRStatusColour(),
              WinColourValue(QApplication::palette().color(QPalette::Button)));

    ASSERT_TRUE(zpr_.Start());
    split->ZPRServerName = "127.0.0.1";
    // The setting holds an offset from the base port, not the port itself: a simulator listening
    // at kBasePort + 7 is stored as 7.
    split->ZPRControlPort = static_cast<qint16>(zpr_.Port() - cZPRLink::kBasePort);
    display_->ZPRLink()->Client().ReconnectMs = 100;
    int loggingChanges = 0;
    QObject::connect(display_.get(), &frmSplitDisplay::LoggingChanged, [&] { ++loggingChanges; });
    // Set before connecting, because gaining control is what then switches log files on.
    splits_->Settings()->LogWhenController = true;
    display_->ConnectToZPR();
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return display_->ZPRLink()->Status() == 4; }));
    EXPECT_EQ(display_->ZPRStatusText(), " ZPR: Controlling 127.0.0.1");
    EXPECT_EQ(display_->ZPRStatusColour(), 65280);
    // Counted before the simulator is killed, so only the change on gaining control is included.
    EXPECT_EQ(loggingChanges, 1);
    EXPECT_TRUE(splits_->Settings()->GenerateLogFiles);

    zpr_.Kill();
    ASSERT_TRUE(ZPRSimulator::WaitFor([&] { return display_->ZPRLink()->Status() == 0; }));
    EXPECT_EQ(display_->ZPRStatusText(), " ZPR: Disconnected from 127.0.0.1");
    EXPECT_EQ(display_->ZPRStatusColour(), 255);
    // Losing the link switches logging off again, though LogWhenController is still set.
    EXPECT_FALSE(splits_->Settings()->GenerateLogFiles);
}

}  // namespace
