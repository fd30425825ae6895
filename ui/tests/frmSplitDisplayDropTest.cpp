// Carts dragged as text onto the break rows of a split display on the two-split demo day.
#include <gtest/gtest.h>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "ui/tests/BreakEditFixture.h"
#include "ui/BreakEdit_FN.h"
#include "ui/frmSplitDisplay.h"

namespace {

// Drops carts as text onto the rows of a split display and checks what reaches the log file, the
// log in memory and the link. Show binds a display to one split, RowOf and YOf turn a break time
// into a pixel inside its row, and DragAndDrop sends the enter, move and drop events there.
// Accepted drops put the carts at the front of the break; for the refused ones the tests compare
// the log's bytes and the sent messages to see that nothing changed.
class frmSplitDisplayDropTest : public BreakEditFixture {
protected:
    // The returned pointer belongs to displays_ and stays valid until TearDown. SetSplits comes
    // before SetSplit, and the closing update draws the list without jumping to the current break.
    frmSplitDisplay* Show(int split) {
        displays_.push_back(std::make_unique<frmSplitDisplay>());
        frmSplitDisplay* display = displays_.back().get();
        display->resize(600, 700);
        display->SetSplits(splits_.get());
        display->SetSplit(Split(split));
        display->show();
        display->UpdateLogDisplay(false);
        return display;
    }
    // The displays hold plain pointers to the splits, so they go before the base fixture takes
    // those down.
    void TearDown() override {
        displays_.clear();
        BreakEditFixture::TearDown();
    }
    // The row of the break at that time, and a pixel inside it.
    static qint16 RowOf(const frmSplitDisplay& display, const QString& time) {
        const QStringList lines = display.BreakLines();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].mid(2, 5) == time) return static_cast<qint16>(i + 1);
        return 0;
    }
    // Rows are measured in twips, 15 to a pixel. A row from 60 to 360 has its middle at 210 twips,
    // which is pixel 14.
    static int YOf(const frmSplitDisplay& display, qint16 row) {
        return (display.BreakRows[row].Top + display.BreakRows[row].Bottom) / 2 / 15;
    }
    static std::unique_ptr<QMimeData> Text(const QString& text) {
        auto data = std::make_unique<QMimeData>();
        data->setText(text);
        return data;
    }
    // A drag over that pixel row and a drop there, as Qt delivers them to the list.
    static bool DragAndDrop(frmSplitDisplay& display, const QString& text, int y) {
        // The events carry a plain pointer to this object, so it has to live until the drop has
        // been handled.
        const auto data = Text(text);
        const QPointF at(100, y);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(display.LogArea(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
        QApplication::sendEvent(display.LogArea(), &move);
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(display.LogArea(), &drop);
        return drop.isAccepted();
    }

    std::vector<std::unique_ptr<frmSplitDisplay>> displays_;
};

TEST_F(frmSplitDisplayDropTest, ACartDroppedOnABreakRowGoesFirstInThatSplitsLogOnly) {
    frmSplitDisplay* north = Show(1);
    const qint16 row = RowOf(*north, "10:04");
    ASSERT_GT(row, 0);
    const QByteArray south = LogBytes(2);

    const auto data = Text("!HVHardDiskItem Reference=905");
    // Both pictures are taken from the display itself, so a changed image shows that the row under
    // the drag is marked and an equal one that the mark is gone.
    const QImage before = north->LogImage();
    EXPECT_TRUE(north->picLog_OLEDragOver(data.get(), YOf(*north, row), false));
    EXPECT_EQ(north->DragRow, row);
    EXPECT_NE(north->LogImage(), before);  // the mark
    // Into the gap below the last row: the mark stays; out of the list: it goes.
    north->picLog_OLEDragOver(data.get(), north->LogArea()->height() - 2, false);
    EXPECT_EQ(north->DragRow, row);
    north->picLog_OLEDragOver(nullptr, 0, true);
    EXPECT_EQ(north->DragRow, 0);
    EXPECT_EQ(north->LogImage(), before);

    EXPECT_TRUE(DragAndDrop(*north, "!HVHardDiskItem Reference=905", YOf(*north, row)));
    // A finished drop leaves -1, while a drag that leaves the list sets 0.
    EXPECT_EQ(north->DragRow, -1);
    EXPECT_EQ(BreakInFile(1, kTen + 240), (QStringList{"905", "901", "902"}));
    // File and memory must agree, or the break would play something other than its saved log.
    EXPECT_EQ(BreakInMemory(1, kTen + 240), BreakInFile(1, kTen + 240));
    EXPECT_EQ(LogBytes(2), south);
    EXPECT_EQ(link_.sent, QStringList{"LOG EDITED"});
    // The row is looked up again because the list has been redrawn; minus 1 turns the row back
    // into a line index.
    EXPECT_TRUE(north->BreakLines()[RowOf(*north, "10:04") - 1].contains(QStringLiteral("Ferry Times 905")))
        << north->BreakLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(north->grab().save(PictureFile("frmSplitDisplayDrop.png")));
}

TEST_F(frmSplitDisplayDropTest, AListCartsCartsKeepTheirOrderAtTheTop) {
    frmSplitDisplay* south = Show(2);
    const qint16 row = RowOf(*south, "10:02");
    EXPECT_TRUE(DragAndDrop(*south, "!HVHardDiskItem reference=\"906\"", YOf(*south, row)));
    // 906 is a list cart. Its own carts, 903 and 905, are put in order ahead of the 903 that was
    // already in the break. The lower-case key and the quotes are accepted as well.
    EXPECT_EQ(BreakInFile(2, kCurrent), (QStringList{"903", "905", "903"}));
}

TEST_F(frmSplitDisplayDropTest, DropsThatChangeNothing) {
    // A break only North has: South's row for it has no break of South's.
    float extra = kTen + 180;
    auto items = std::make_shared<LogItems>();
    items->Add(BreakEdit_FN::MakeCartLine("902", nullptr, SDate{kToday, extra}));
    ASSERT_TRUE(Split(1)->SaveBreakIntoLog(extra, items));
    frmSplitDisplay* south = Show(2);
    const qint16 foreign = RowOf(*south, "10:03");
    ASSERT_GT(foreign, 0);
    // The row exists so that the windows stay aligned, but index 0 says this split has no break in
    // it.
    ASSERT_EQ(south->BreakRows[foreign].BreakIndex, 0);
    const QByteArray before = LogBytes(2);
    // Saving North's break may have sent a message. Clearing here leaves just those caused by the
    // drops.
    link_.sent.clear();

    const auto data = Text("!HVHardDiskItem Reference=905");
    south->picLog_OLEDragOver(data.get(), YOf(*south, foreign), false);
    EXPECT_EQ(south->DragRow, 0);
    EXPECT_FALSE(DragAndDrop(*south, "!HVHardDiskItem Reference=905", YOf(*south, foreign)));

    const qint16 row = RowOf(*south, "10:04");
    // One wrong thing each: the case of the leading word, a reference of zero, letters for digits,
    // and no reference at all.
    for (const char* text : {"!hvharddiskitem Reference=905", "!HVHardDiskItem Reference=0",
                             "!HVHardDiskItem Reference=abc", "!HVHardDiskItem Reference="}) {
        const auto each = Text(QString::fromUtf8(text));
        EXPECT_FALSE(south->picLog_OLEDragOver(each.get(), YOf(*south, row), false)) << text;
        EXPECT_FALSE(DragAndDrop(*south, QString::fromUtf8(text), YOf(*south, row))) << text;
    }
    // A cart the store does not have: the copy shows, the drop ends quietly.
    const auto missing = Text("!HVHardDiskItem Reference=4444");
    EXPECT_TRUE(south->picLog_OLEDragOver(missing.get(), YOf(*south, row), false));
    EXPECT_FALSE(DragAndDrop(*south, "!HVHardDiskItem Reference=4444", YOf(*south, row)));
    EXPECT_EQ(LogBytes(2), before);
    EXPECT_TRUE(link_.sent.isEmpty());

    // A split whose break plays refuses: its log stays and the master hears nothing.
    ASSERT_TRUE(Split(2)->BreakPlay(false));
    // Row and cart are of the kind accepted while the split is idle, so the refusal comes from the
    // playing break.
    EXPECT_FALSE(DragAndDrop(*south, "!HVHardDiskItem Reference=905", YOf(*south, row)));
    EXPECT_EQ(LogBytes(2), before);
    EXPECT_TRUE(link_.sent.isEmpty());
}

}  // namespace
