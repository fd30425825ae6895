// The break menu's editor and the View Log entries of the main window on the demo profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTimer>

#include "ui/tests/DemoWindowFixture.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "ui/frmAdLogViewer.h"
#include "ui/frmEditBreak.h"
#include "ui/frmSplitDisplay.h"

namespace {

// Seconds since midnight: 10 * 3600 + 120 = 36120, which is 10:02:00, the time the editor's title
// must show.
constexpr float kFirstDemoBreak = 10 * 3600 + 120;

using frmMainBreakEditTest = DemoWindowFixture;

TEST_F(frmMainBreakEditTest, EditThisBreakOpensTheEditorOnTheChosenBreakButNotWhileOnePlays) {
    Start();
    const QList<QAction*> entries = window_->EditLogMenu()->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[2]->isEnabled());

    QString shown;
    QStringList firstRows;
    // Queued before the trigger because the editor is modal: the timer fires inside the dialog's
    // own event loop, copies what it shows and rejects it so that the trigger can return. If no
    // editor opens, both copies stay empty and the checks fail.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<frmEditBreak*>(QApplication::activeModalWidget());
        if (!editor) return;
        shown = editor->windowTitle();
        firstRows = editor->Rows(1);
        editor->reject();
    });
    window_->ShowEditLogMenu(kFirstDemoBreak, QPoint(10, 10));
    entries[2]->trigger();
    EXPECT_EQ(shown, QStringLiteral("Edit Log : 2026-01-15 10:02:00"));
    EXPECT_EQ(firstRows, (QStringList{"901|Bakery Morning Offer|0:20", "902|Garden Centre|0:15"}));

    window_->cmdPlayBreak_Click();
    // Called directly rather than through the menu entry, with a break now playing. The whole list
    // is compared, so one message more would fail too.
    window_->mnuEditBreak_Click();
    EXPECT_EQ(messages_, QStringList{"You cannot edit a break while the Log is playing"});
}

TEST_F(frmMainBreakEditTest, ViewLogShowsTomorrowsLogOfTheChosenSplitInOneWindow) {
    Start();
    window_->mnuViewLogSplit_Click(1);
    frmAdLogViewer* viewer = window_->LogViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    const QString tomorrow = QStringLiteral("16 January 2026");
    EXPECT_EQ(viewer->DateBox()->text(), tomorrow);
    EXPECT_EQ(viewer->HourBox()->text(), QStringLiteral("0"));
    ASSERT_FALSE(viewer->Rows().isEmpty());
    EXPECT_TRUE(viewer->Rows()[0].contains(QStringLiteral("Bakery Morning Offer")));

    // The split display's future-log panel opens the same window on its split.
    emit window_->SplitDisplays()[1]->ViewLogRequested(2);
    // The same pointer proves that the window was reused, and the new first row that it was
    // refilled for the second split.
    EXPECT_EQ(window_->LogViewer(), viewer);
    EXPECT_TRUE(viewer->Rows()[0].contains(QStringLiteral("Harbour Festival")));
}

}  // namespace
