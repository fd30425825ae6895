// The processor's window on its renderer's colours: every text reads at 4.5:1 at least, the
// options that are switched off too.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>

#include "tools/common/tests/TextContrast.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"
#include "testsupport/WindowTest.h"
#include "tools/processor/frmMain.h"

using namespace processor;

TEST(ProcessorColoursTest, EveryTextReadsOnItsGroundSwitchedOffOrNot) {
    TempRoot root;
    ProcessStateGuard state;
    EnsureWidgetApplication();
    frmMain window;
    window.show();
    // The options as the window starts: the channels, normalisation and format frames off.
    int off = 0;
    for (const QWidget* widget : window.findChildren<QGroupBox*>()) off += widget->isEnabled() ? 0 : 1;
    ASSERT_GE(off, 3);
    QStringList unreadable = UnreadableTexts(window);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
    // The other page of options, and the options switched on.
    window.comboProcess->setCurrentIndex(1);
    window.chkConvertChannels->setChecked(true);
    window.chkNormalise->setChecked(true);
    unreadable = UnreadableTexts(window);
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
    window.close();
}
