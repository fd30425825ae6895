// The break editor on the two-split demo day: what it shows, how it edits, and what OK writes
// into each split's log file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "ui/tests/BreakEditFixture.h"
#include "ui/frmEditBreak.h"

namespace {

// Edits breaks of the demo day as an operator would and compares the rows on screen, the log files
// and the splits in memory. Open loads the break at a given time, Add and Select work the column
// of one split, and OK writes each split separately, so one split can be saved while another
// refuses. The messages shown to the operator and those sent over the link are collected by the
// fixture and checked afterwards. Splits and rows are counted from 1 throughout.
class frmEditBreakTest : public BreakEditFixture {
protected:
    // The editor is shown without running its own modal loop, so the test keeps control and can
    // work the widgets. The caller owns it.
    std::unique_ptr<frmEditBreak> Open(float time) {
        auto editor = std::make_unique<frmEditBreak>(splits_.get());
        editor->LoadBreak(SDate{kToday, time});
        editor->show();
        return editor;
    }
    static void Add(frmEditBreak& editor, int split, const QString& cart) {
        QLineEdit* box = editor.SplitColumn(split).txtAddHDRef;
        // Selecting everything first matters because removing a cart leaves its number in this
        // box, and the typed one has to replace it.
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, cart);
        QTest::keyClick(box, Qt::Key_Return);
    }
    static void Select(frmEditBreak& editor, int split, int row) {
        QTreeWidget* list = editor.SplitColumn(split).lvwSplit;
        list->clearSelection();
        // Rows count from 1 here and items from 0 in the tree, so row 3 is item 2.
        list->topLevelItem(row - 1)->setSelected(true);
    }
};

TEST_F(frmEditBreakTest, ShowsEachSplitsBreakAndTheFirstSplitsScheduledLength) {
    auto editor = Open(kCurrent);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Log : 2026-01-15 10:02:00"));
    EXPECT_EQ(editor->BreakTimeText(), QStringLiteral("10:02:00"));
    ASSERT_EQ(editor->ColumnCount(), 2);
    EXPECT_EQ(editor->SplitColumn(1).lblSplitName->text(), QStringLiteral("North"));
    EXPECT_EQ(editor->SplitColumn(2).lblSplitName->text(), QStringLiteral("South"));
    EXPECT_EQ(editor->Rows(1), (QStringList{"901|Bakery Morning Offer|0:20", "902|Garden Centre|0:15"}));
    EXPECT_EQ(editor->Rows(2), QStringList{"903|Harbour Festival|0:25"});
    // The two carts of the first split, 0:20 and 0:15, make 00:35. The 0:25 of the second split
    // plays no part.
    EXPECT_EQ(editor->BreakLengthField()->text(), QStringLiteral("00:35"));
    // The stretch setting is off in the demo.
    EXPECT_FALSE(editor->BreakLengthBox()->isEnabled());
    EXPECT_FALSE(editor->BreakLengthField()->isEnabled());
    // Two columns show whole, without a scroll bar.
    EXPECT_EQ(editor->Scroller()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_GE(editor->Scroller()->width(), editor->Scroller()->widget()->width());

    // A time neither split has: empty lists, the field untouched.
    auto empty = Open(kCurrent + 60);
    EXPECT_TRUE(empty->Rows(1).isEmpty());
    EXPECT_TRUE(empty->Rows(2).isEmpty());
    // The underscores are the blanks of the input mask, which appear in the displayed text while
    // the field has not been filled.
    EXPECT_TRUE(empty->BreakLengthField()->displayText().contains(QLatin1Char('_')));
}

TEST_F(frmEditBreakTest, EditsBothSplitsAndOkWritesTheirLogFilesWithTheStretchLast) {
    // Set before the editor opens, because with the setting off the length box and its field are
    // disabled.
    splits_->Settings()->TimeStretchLogItems = true;
    const float time = kTen + 240;  // 10:04
    auto editor = Open(time);

    Add(*editor, 1, "905");
    EXPECT_EQ(editor->SplitColumn(1).txtAddHDRef->text(), QString());
    // The added cart went to the end as row 3, so it can move up but not down.
    Select(*editor, 1, 3);
    EXPECT_FALSE(editor->SplitColumn(1).cmdMoveHDDown->isEnabled());
    EXPECT_TRUE(editor->SplitColumn(1).cmdMoveHDUp->isEnabled());
    QTest::mouseClick(editor->SplitColumn(1).cmdMoveHDUp, Qt::LeftButton);
    EXPECT_EQ(editor->Rows(1), (QStringList{"901|Bakery Morning Offer|0:20", "905|Ferry Times|0:12",
                                            "902|Garden Centre|0:15"}));

    Select(*editor, 2, 1);
    QTest::mouseClick(editor->SplitColumn(2).cmdRemoveHD, Qt::LeftButton);
    EXPECT_TRUE(editor->Rows(2).isEmpty());
    // The removed cart's number is put into the add box, from where Return could add it again.
    EXPECT_EQ(editor->SplitColumn(2).txtAddHDRef->text(), QStringLiteral("903"));
    EXPECT_FALSE(editor->SplitColumn(2).cmdRemoveHD->isEnabled());
    Add(*editor, 2, "902");
    Add(*editor, 2, "77777");  // not in the store: added all the same, without a title
    EXPECT_EQ(editor->Rows(2), (QStringList{"902|Garden Centre|0:15", "77777||0:00"}));

    editor->BreakLengthBox()->click();
    ASSERT_TRUE(editor->BreakLengthField()->isEnabled());
    // 01:10 is 70 seconds, which is the number both files carry in their TSTRETCH line.
    editor->BreakLengthField()->setText(QStringLiteral("01:10"));
    QTest::mouseClick(editor->OKButton(), Qt::LeftButton);

    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(BreakInFile(1, time), (QStringList{"901", "905", "902", "TSTRETCH=70"}));
    EXPECT_EQ(BreakInFile(2, time), (QStringList{"902", "77777", "TSTRETCH=70"}));
    EXPECT_EQ(BreakInMemory(1, time), BreakInFile(1, time));
    EXPECT_EQ(BreakInMemory(2, time), BreakInFile(2, time));
    // The other breaks stay as they were.
    EXPECT_EQ(BreakInFile(1, kCurrent), (QStringList{"901", "902"}));
    // Two logs were written, but the link carries a single message for the whole edit.
    EXPECT_EQ(link_.sent, QStringList{"LOG EDITED"});
    EXPECT_TRUE(editor->grab().save(PictureFile("frmEditBreak.png")));
}

TEST_F(frmEditBreakTest, TheStretchGoesOnlyIntoSplitsWhoseBreakHasCarts) {
    splits_->Settings()->TimeStretchLogItems = true;
    const float time = kTen + 180;  // 10:03, in neither log
    // Kept whole, so that the comparison after OK shows the file was not rewritten in any way.
    const QByteArray south = LogBytes(2);
    auto editor = Open(time);
    Add(*editor, 1, "905");
    editor->BreakLengthBox()->click();
    editor->BreakLengthField()->setText(QStringLiteral("00:30"));
    editor->cmdOK_Click();

    EXPECT_EQ(BreakInFile(1, time), (QStringList{"905", "TSTRETCH=30"}));
    EXPECT_EQ(BreakInMemory(1, time), BreakInFile(1, time));
    // South had no break there and gets none, not a break of a stretch line alone.
    EXPECT_EQ(LogBytes(2), south);
    // An index of 0 stands for no break at that time.
    EXPECT_EQ(Split(2)->GetBreakIndexByTime(time), 0);
}

TEST_F(frmEditBreakTest, ASplitWhoseBreakPlaysRefusesAndTheOperatorIsToldWhich) {
    // Playing puts the second split into status 5, in which it refuses to have its log saved. The
    // first split is left idle to show that it is still written.
    ASSERT_TRUE(Split(2)->BreakPlay(false));
    ASSERT_EQ(Split(2)->LogStatus(), 5);
    const QByteArray south = LogBytes(2);
    const float time = kTen + 180;  // a new break in both splits
    auto editor = Open(time);
    Add(*editor, 1, "905");
    Add(*editor, 2, "905");
    editor->cmdOK_Click();

    EXPECT_EQ(BreakInFile(1, time), QStringList{"905"});
    EXPECT_EQ(LogBytes(2), south);
    // The refused split does not hold the new break in memory either.
    EXPECT_EQ(Split(2)->GetBreakIndexByTime(time), 0);
    EXPECT_EQ(editor->RefusedSplits(), QStringList{"South"});
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].startsWith(
        QStringLiteral("The break could not be saved into the log of South:")));
    // One split saved is enough for the message to go out.
    EXPECT_EQ(link_.sent, QStringList{"LOG EDITED"});

    // Nothing saved anywhere: the master is not told.
    ASSERT_TRUE(Split(1)->BreakPlay(false));
    link_.sent.clear();
    messages_.clear();
    auto again = Open(kTen + 300);
    Add(*again, 1, "902");
    Add(*again, 2, "902");
    again->cmdOK_Click();
    EXPECT_EQ(again->RefusedSplits(), (QStringList{"North", "South"}));
    EXPECT_TRUE(link_.sent.isEmpty());
    // Both refusals are told in one message box, not one for each split.
    EXPECT_EQ(messages_.size(), 1);
}

TEST_F(frmEditBreakTest, RemovingEveryLineRemovesTheBreakAndAnUnfinishedStretchIsRefused) {
    splits_->Settings()->TimeStretchLogItems = true;
    const QByteArray before = LogBytes(1);
    auto editor = Open(kCurrent);
    editor->BreakLengthBox()->click();
    // One field is complete but has no length, the other is not complete. Either must stop OK
    // before a log is written or the link is used.
    for (const QString& field : {QStringLiteral("00:00"), QStringLiteral("1")}) {
        messages_.clear();
        editor->BreakLengthField()->setText(field);
        editor->cmdOK_Click();
        EXPECT_EQ(messages_, QStringList{"You must enter a valid length to Time Stretch the Break to"})
            << field.toStdString();
        EXPECT_EQ(LogBytes(1), before);
        EXPECT_TRUE(link_.sent.isEmpty());
    }
    editor->BreakLengthBox()->click();  // cleared: the field no longer counts
    // The remaining rows move up after each removal, so taking row 1 until none is left empties
    // the list.
    while (!editor->Rows(2).isEmpty()) {
        Select(*editor, 2, 1);
        editor->cmdRemoveHD_Click(2);
    }
    messages_.clear();
    editor->cmdOK_Click();
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_TRUE(BreakInFile(2, kCurrent).isEmpty());
    EXPECT_EQ(Split(2)->GetBreakIndexByTime(kCurrent), 0);
    // The first split was not edited and keeps its carts, although OK was pressed for both.
    EXPECT_EQ(BreakInFile(1, kCurrent), (QStringList{"901", "902"}));
}

TEST_F(frmEditBreakTest, FiveSplitsShowThreeAndAHalfColumnsAndScroll) {
    // The number of splits takes effect through the saved settings, so they are written and the
    // splits then loaded anew. The old ones are dropped first, and the editor is opened on the new
    // set.
    splits_->Settings()->SetNumberSplits(5);
    ASSERT_TRUE(splits_->Settings()->WriteSettings());
    splits_.reset();
    ASSERT_NO_FATAL_FAILURE(LoadSplits());
    auto editor = Open(kCurrent);
    ASSERT_EQ(editor->ColumnCount(), 5);
    EXPECT_EQ(editor->Scroller()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The columns are wider than the visible part, which is what gives the scroll bar its range.
    EXPECT_LT(editor->Scroller()->viewport()->width(), editor->Scroller()->widget()->width());
    EXPECT_GT(editor->Scroller()->horizontalScrollBar()->maximum(), 0);
}

}  // namespace
