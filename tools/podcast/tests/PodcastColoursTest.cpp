// The podcast creator's window on its renderer's colours: its labels sit on the renderer's
// frame colour (by default #4D6086) and must read there at 4.5:1 at least.
#include <gtest/gtest.h>

#include <QLabel>

#include "tools/common/tests/TextContrast.h"
#include "platform/directory/HVDirectory.h"
#include "testsupport/LogFixture.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "tools/podcast/frmMain.h"

using namespace podcast;

namespace {

class PodcastColoursTest : public LogFixture {};

TEST_F(PodcastColoursTest, EveryLabelReadsOnTheFrameColour) {
    // Qt needs an application object before a widget is built, so this comes ahead of the window.
    EnsureWidgetApplication();
    HVDirectory directory;
    ASSERT_EQ(directory.OpenDirectory(true), HVDirectory::drOk);
    HVDirectory::ContactDetails details;
    details.LoginName = "anna";
    details.EditableCarts = {{100, 199}};
    const ContactPtr anna = directory.AddContact(details, "a long secret");
    ASSERT_TRUE(anna);
    // Set before Startup, which signs the user in from this GUID; the contact must already be in
    // the directory.
    Tools4_Common::SetProgramCommandLine("/NOPREVCHECK /Profile=Profile1 /UserGuid=" + anna->Guid());
    frmMain window;
    ASSERT_TRUE(window.Startup());
    window.show();
    int onFrame = 0;
    // Counting the labels keeps the contrast check from passing on a window that never took the
    // frame colour. On #4D6086 white text reaches about 6.3:1 but black only about 3.3:1, so a
    // label left with black text would fail.
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->autoFillBackground() && label->palette().color(QPalette::Window) == QColor("#4D6086")) ++onFrame;
    EXPECT_GE(onFrame, 9) << "the labels sit on the frame colour";
    const QStringList unreadable = UnreadableTexts(window);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
    // False here would mean the window refused its close event.
    EXPECT_TRUE(window.close());
}

}  // namespace
