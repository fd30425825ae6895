// Editing lines in the hardware settings grid, offscreen, with mouse and keys: the Type and
// L columns, the description box, the action list with its numbering over a selection, the
// info lists and the info box, and what Apply stores of it.
#include <QScrollBar>

#include "platform/playout/CommandLibrary.h"
#include "settings/tests/HardwareSettingsFixture.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/Tools4_Common.h"

namespace {

// These tests edit single lines. A click or drag selects lines in one column and opens the editor
// of that column, and the editor writes to every selected line of the dialog's copy. The line
// where the mouse went down is the anchor: it decides the value shown, the new type and where
// numbering starts.
class HardwareSettingsGridTest : public HardwareSettingsFixture {
protected:
    // Card 1 a serial controller, card 2 an Advantech card of 16 inputs and 16 outputs.
    void OpenTwoCards() {
        // A serial card's line types can be changed by hand and start as outputs; the Advantech
        // card takes its types from the driver. Most tests here need one or the other.
        StoreCard(1, HWCardSerial, 2);
        StoreCard(2, HWCardAdvantech, 0);
        ReadProfile();
        Open();
    }
};

TEST_F(HardwareSettingsGridTest, TypeTurnsTheSelectionToTheOppositeOfTheAnchorAndLFlipsEachLine) {
    StoreCard(1, HWCardSerial, 2);
    StoreLineLong(1, 2, "Type", HWLineInput);
    StoreLineLong(1, 3, "ActiveLow", 1);
    ReadProfile();
    Open();
    // Lines 1 to 4 from line 1, an output: all become inputs, line 2 included.
    Drag(1, 1, 4, Col::colType);
    for (int line = 1; line <= 4; ++line) EXPECT_EQ(Cell(1, line, Col::colType), "Input") << line;
    EXPECT_EQ(Cell(1, 5, Col::colType), "Output");
    Drag(1, 2, 4, Col::colActiveLow);
    EXPECT_EQ(Cell(1, 2, Col::colActiveLow), "Y");
    EXPECT_EQ(Cell(1, 3, Col::colActiveLow), "");
    EXPECT_EQ(Cell(1, 4, Col::colActiveLow), "Y");

    // A drag over several columns keeps the anchor's column only.
    Drag(1, 6, 7, Col::colType, Col::colAction);
    EXPECT_EQ(Cell(1, 6, Col::colType), "Input");
    EXPECT_EQ(Cell(1, 7, Col::colType), "Input");
    for (const QTableWidgetSelectionRange& range : Grid(1)->selectedRanges()) {
        EXPECT_EQ(range.leftColumn(), int(Col::colType));
        EXPECT_EQ(range.rightColumn(), int(Col::colType));
    }
}

TEST_F(HardwareSettingsGridTest, LineTypesOfCardsThatKnowThemCannotBeTurned) {
    OpenTwoCards();
    Click(2, 20, Col::colType);
    EXPECT_EQ(Cell(2, 20, Col::colType), "Output");
    ChooseType(3, "Joystick Port");
    Click(3, 1, Col::colType);
    EXPECT_EQ(Cell(3, 1, Col::colType), "Input");
}

TEST_F(HardwareSettingsGridTest, TheDescriptionBoxWritesEverySelectedLineAndTakesTwentyCharacters) {
    OpenTwoCards();
    Drag(2, 3, 5, Col::colDescription);
    QLineEdit* box = DescriptionBox(2);
    ASSERT_TRUE(box->isVisible());
    EXPECT_TRUE(box->hasFocus());
    // Placed over the anchor's cell.
    const QRect cell = Grid(2)->visualRect(Grid(2)->model()->index(2, Col::colDescription));
    // The cell's place is relative to the viewport and the box's to its parent, so one is mapped
    // before they are compared.
    EXPECT_EQ(box->geometry().topLeft(), Grid(2)->viewport()->mapTo(box->parentWidget(), cell.topLeft()));
    EXPECT_EQ(box->width(), cell.width());

    // The text has 23 characters; the box stops after 20, which leaves "Studio door opens no" on
    // all three lines.
    QTest::keyClicks(box, "Studio door opens now!!");
    for (int line = 3; line <= 5; ++line) {
        EXPECT_EQ(Local(2, line).Description, "Studio door opens no") << line;
        EXPECT_EQ(Cell(2, line, Col::colDescription), "Studio door opens no");
    }
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(Grid(2)->hasFocus());

    // An action gives a line its default description only while it has none of its own.
    Click(2, 3, Col::colAction);
    Choose(2, "OrvNet:Kill all Audio");
    EXPECT_EQ(Cell(2, 3, Col::colDescription), "OrvNet:Kill all Audio");
    Drag(2, 3, 4, Col::colDescription);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(Cell(2, 3, Col::colDescription), "OrvNet:Kill all Audio");
    EXPECT_EQ(Cell(2, 4, Col::colDescription), "");
    EXPECT_EQ(box->text(), "");
}

TEST_F(HardwareSettingsGridTest, AnActionChosenOverADragUpwardsNumbersTheLinesFromTheAnchor) {
    OpenTwoCards();
    Drag(2, 10, 5, Col::colAction);
    QComboBox* list = Options(2);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->currentText(), "(Not assigned)");
    EXPECT_EQ(Entries(2), QStringList({"(Not assigned)", "Command", "Cart Control", "Player Control",
                                       "Recorder Control", "OrvNet:Orvane Master", "OrvNet:Sel Master",
                                       "OrvNet:Sel Master (BCD)", "OrvNet:Adverts", "OrvNet:Play Group",
                                       "OrvNet:Kill all Audio", "Set Time", "Accessibility", "Miscellaneous"}));
    Choose(2, "OrvNet:Play Group");
    EXPECT_TRUE(list->isHidden());
    for (int line = 10; line >= 5; --line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Local(2, line).ActionData[1], 11 - line);
        EXPECT_EQ(Cell(2, line, Col::colAction), "OrvNet:Play Group");
        EXPECT_EQ(Cell(2, line, Col::colInfo1), QStringLiteral("Group : %1").arg(11 - line));
        EXPECT_EQ(Cell(2, line, Col::colDescription), QStringLiteral("OrvNet:Play Group %1").arg(11 - line));
    }
    EXPECT_EQ(Local(2, 4).Action, HWActionNone);

    // Output lines are offered the output actions.
    Click(2, 20, Col::colAction);
    // The offered actions depend on the line's type: fourteen entries for an input, five for an
    // output.
    EXPECT_EQ(Entries(2), QStringList({"(Not assigned)", "Player Display", "Recorder Display",
                                       "OrvNet:Group Active", "Miscellaneous"}));
}

TEST_F(HardwareSettingsGridTest, PlayersAreNumberedRoundTwelveAndASetNumberUsesUpItsPlace) {
    StoreCard(1, HWCardAdvantech, 0);
    // The line has a number but no action yet, so the number has to be found already set when the
    // action is chosen.
    StoreLine(1, 3, HWActionNone, 5);
    ReadProfile();
    Open();
    Drag(1, 1, 14, Col::colAction);
    Choose(1, "Player Control");
    const int expected[] = {1, 2, 5, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2};
    for (int line = 1; line <= 14; ++line) EXPECT_EQ(Local(1, line).ActionData[1], expected[line - 1]) << line;
    EXPECT_EQ(Cell(1, 13, Col::colDescription), "Play Player 1");

    // "(Not assigned)" clears every value.
    Drag(1, 1, 2, Col::colAction);
    Choose(1, "(Not assigned)");
    EXPECT_EQ(Local(1, 1).ActionData[1], 0);
    // A cleared line holds the text "0" in this place, not an empty one.
    EXPECT_EQ(Local(1, 2).StringData[4], "0");
    EXPECT_EQ(Cell(1, 2, Col::colDescription), "");
}

TEST_F(HardwareSettingsGridTest, OpeningAListWritesNothingAndARightClickOpensItToo) {
    StoreCard(1, HWCardAdvantech, 0);
    // Code 999 belongs to no entry of the action list.
    StoreLine(1, 2, 999, 4, 5, "Odd one");
    StoreLine(1, 3, HWActionSetTime, 0, 7);
    ReadProfile();
    Open();
    Click(1, 2, Col::colAction, Qt::RightButton);
    ASSERT_TRUE(Options(1)->isVisible());
    // The list falls back to its first entry for a code it does not know. That is display only:
    // the code and the description stay until something is chosen.
    EXPECT_EQ(Options(1)->currentText(), "(Not assigned)");
    EXPECT_EQ(Local(1, 2).Action, 999);
    EXPECT_EQ(Local(1, 2).Description, "Odd one");
    // A code of no list opens an empty value list.
    Click(1, 2, Col::colInfo1);
    EXPECT_TRUE(Options(1)->isVisible());
    EXPECT_EQ(Options(1)->count(), 0);

    Click(1, 3, Col::colInfo2, Qt::RightButton);
    // The stored 7 shows as "Set on Clear", and opening the list leaves it at 7. Only a choice
    // writes, and "Set on Activate" stores 0.
    EXPECT_EQ(Options(1)->currentText(), "Set on Clear");
    EXPECT_EQ(Local(1, 3).ActionData[2], 7);
    Choose(1, "Set on Activate");
    EXPECT_EQ(Local(1, 3).ActionData[2], 0);
    EXPECT_EQ(Cell(1, 3, Col::colInfo2), "Set on Activate");
}

TEST_F(HardwareSettingsGridTest, InfoListsStoreTheChosenValueOverTheSelection) {
    OpenTwoCards();
    Drag(2, 1, 3, Col::colAction);
    Choose(2, "Player Control");
    Drag(2, 1, 3, Col::colInfo2);
    EXPECT_EQ(Entries(2), QStringList({"Play", "Pause", "Cue", "Eject", "Rewind", "Forward", "Preview Mode"}));
    // "Cue" is the third entry and stores 2, counted from 0. The numbers 1 to 3 given with the
    // action stay, so only the verb in each description changes.
    Choose(2, "Cue");
    for (int line = 1; line <= 3; ++line) {
        EXPECT_EQ(Local(2, line).ActionData[2], 2);
        EXPECT_EQ(Cell(2, line, Col::colDescription), QStringLiteral("Cue Player %1").arg(line));
    }
    // A typed letter takes the current entry, then moves the list.
    Click(2, 1, Col::colInfo1);
    // With the popup closed the keys go to the list itself.
    Options(2)->hidePopup();
    // Down moves from player 1 to player 2, and the value is written at once without Enter.
    QTest::keyClick(Options(2), Qt::Key_Down);
    EXPECT_EQ(Local(2, 1).ActionData[1], 2);
    EXPECT_EQ(Cell(2, 1, Col::colInfo1), "Cart Player 2");

    // Enter closes the list and writes nothing.
    Click(2, 1, Col::colInfo1);
    Options(2)->hidePopup();
    QTest::keyClick(Options(2), Qt::Key_Return);
    EXPECT_TRUE(Options(2)->isHidden());
    EXPECT_TRUE(Grid(2)->hasFocus());
    EXPECT_EQ(Local(2, 1).ActionData[1], 2);

    // Actions without a value open nothing there.
    Click(2, 4, Col::colAction);
    Choose(2, "OrvNet:Kill all Audio");
    // This action takes no value, so neither the list nor the box may open. Play Group below has a
    // value in Info 1 but none in Info 2.
    Click(2, 4, Col::colInfo1);
    EXPECT_TRUE(Options(2)->isHidden());
    EXPECT_TRUE(InfoBox(2)->isHidden());
    Click(2, 5, Col::colAction);
    Choose(2, "OrvNet:Play Group");
    Click(2, 5, Col::colInfo2);
    EXPECT_TRUE(Options(2)->isHidden());
}

TEST_F(HardwareSettingsGridTest, TheInfoBoxReadsTheLeadingNumberAndRefusesOneOutOfRange) {
    OpenTwoCards();
    Click(2, 1, Col::colAction);
    Choose(2, "Set Time");
    Click(2, 1, Col::colInfo1);
    QLineEdit* box = InfoBox(2);
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "0");
    // The whole text is selected on opening, so the first key replaces the old value.
    EXPECT_EQ(box->selectedText(), "0");
    // Halves go to the even neighbour: 1.5 and 2.5 both give 2, and -3.5 gives -4. Reading stops
    // at the first character that does not fit, so "12abc" gives 12 and "x5" gives 0. "&H1F" is
    // hexadecimal, 16 + 15 = 31, and "&o17" octal, 8 + 7 = 15. An exponent counts, so "1e3" is
    // 1000.
    const struct {
        const char* typed;
        qint32 stored;
    } cases[] = {{"1.5", 2}, {"2.5", 2}, {"-3.5", -4}, {"12abc", 12}, {"", 0}, {"  7", 7},
                 {"&H1F", 31}, {"&o17", 15}, {"x5", 0}, {"1e3", 1000}, {"2147483647", 2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The box stays open through all cases, so each one clears it first. Every key writes,
        // which means half-typed numbers pass through as well and must raise no message.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, c.typed);
        EXPECT_EQ(Local(2, 1).ActionData[1], c.stored);
        EXPECT_EQ(Cell(2, 1, Col::colInfo1), QStringLiteral("offset: %1").arg(c.stored));
    }
    EXPECT_TRUE(messages_.empty());

    // One more digit would not fit the value: refused, with the box showing the value again.
    QTest::keyClick(box, Qt::Key_End);
    // The box still holds the last case, the largest value of a qint32. A further 0 makes it
    // 21474836470, so the key is refused and the number before it comes back.
    QTest::keyClick(box, Qt::Key_0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "You must enter a number from -2147483648 to 2147483647");
    EXPECT_EQ(Local(2, 1).ActionData[1], 2147483647);
    EXPECT_EQ(box->text(), "2147483647");

    // Enter leaves no character behind.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(Grid(2)->hasFocus());
    EXPECT_EQ(Local(2, 1).ActionData[1], 2147483647);

    // The scan interval of a cart control line is typed into Info 2.
    Click(2, 2, Col::colAction);
    Choose(2, "Cart Control");
    Click(2, 2, Col::colInfo2);
    EXPECT_EQ(InfoBox(2)->text(), "1");
    // The opening "1" is selected and gives way to the typed digits; otherwise the value would
    // contain the 1 as well.
    QTest::keyClicks(InfoBox(2), "204");
    EXPECT_EQ(Local(2, 2).ActionData[2], 204);
    EXPECT_EQ(Cell(2, 2, Col::colDescription), "Play Cart 204");
}

TEST_F(HardwareSettingsGridTest, AMasterNameIsStoredWithoutOuterBlanks) {
    OpenTwoCards();
    Click(2, 7, Col::colAction);
    Choose(2, "OrvNet:Sel Master");
    Click(2, 7, Col::colInfo1);
    QTest::keyClicks(InfoBox(2), "  Studio B  ");
    // Only the outer blanks go; the one between the two words is part of the name.
    EXPECT_EQ(Local(2, 7).StringData[1], "Studio B");
    EXPECT_EQ(Cell(2, 7, Col::colDescription), "Master: Studio B");
}

TEST_F(HardwareSettingsGridTest, CommandsComeFromTheCommandLibraryAndAreStoredByName) {
    auto general = std::make_shared<PlaySysGeneral>();
    ASSERT_TRUE(general->Open(QStringLiteral("Test"), PlaySysGeneral::GroupAll));
    for (const char* reference : {"Jingle", "News", "Top of Hour"}) {
        CommandRecord record;
        record.CommandType = 1;
        record.CommandText = "LOG PLAY";
        ASSERT_TRUE(CommandLibrary::Write(general->CommandFolder(), reference, record));
    }
    StoreCard(1, HWCardAdvantech, 0);
    // Stored in lower case on purpose: the list has to find "News" whatever the case.
    StoreLine(1, 1, HWActionCommand, 0, 0, QString(), "news");
    ReadProfile();
    Open();
    // Set after Open, because every opening builds a new dialog. The function looks at general
    // each time it is called, so resetting it later empties the list; the source is replaced
    // before general goes out of scope.
    dialog_->SetCommandSource([&general] { return general ? general->ListCommands() : QStringList(); });
    Click(1, 1, Col::colInfo1);
    EXPECT_EQ(Entries(1), QStringList({"Jingle", "News", "Top of Hour"}));
    EXPECT_EQ(Options(1)->currentText(), "News");
    Choose(1, "Top of Hour");
    EXPECT_EQ(Local(1, 1).StringData[1], "Top of Hour");
    EXPECT_EQ(Cell(1, 1, Col::colDescription), "Command: Top of Hour");
    general.reset();

    // Without the playout system the list is empty and nothing can be chosen.
    Click(1, 1, Col::colInfo1);
    EXPECT_EQ(Options(1)->count(), 0);
    // An empty list must not wipe the name already stored on the line.
    EXPECT_EQ(Local(1, 1).StringData[1], "Top of Hour");

    // The library keeps one reference per name whatever its case; of two references from
    // another source that differ only in case, the later one is taken.
    Dialog().SetCommandSource([] { return QStringList({"Jingle", "TOP OF HOUR", "top of hour", "Weather"}); });
    Click(1, 1, Col::colInfo1);
    // The line holds "Top of Hour", which matches entries 1 and 2 except for case; the expected
    // index 2 is the later one.
    EXPECT_EQ(Options(1)->currentIndex(), 2);
}

TEST_F(HardwareSettingsGridTest, ScrollingHidesTheListAndTheDescriptionBoxButNotTheInfoBox) {
    OpenTwoCards();
    Click(2, 1, Col::colDescription);
    // The box was placed over its cell once, so after scrolling it would cover a different line.
    Grid(2)->verticalScrollBar()->setValue(5);
    EXPECT_TRUE(DescriptionBox(2)->isHidden());
    Grid(2)->verticalScrollBar()->setValue(0);
    Click(2, 1, Col::colAction);
    Choose(2, "Set Time");
    Click(2, 1, Col::colInfo1);
    const QPoint at = InfoBox(2)->pos();
    Grid(2)->verticalScrollBar()->setValue(4);
    EXPECT_TRUE(InfoBox(2)->isVisible());
    // The info box keeps both its place and its visibility, although the line it edits has moved
    // beneath it.
    EXPECT_EQ(InfoBox(2)->pos(), at);
}

TEST_F(HardwareSettingsGridTest, TheSwitchesRedrawEveryGrid) {
    StoreCard(1, HWCardAdvantech, 0);
    // Cards 1 and 3 hold the same action code, so the different names seen below come from the
    // switch and not from the store.
    StoreLine(1, 1, HWActionLogOther, 1);
    StoreCard(3, HWCardAdvantech, 0);
    StoreLine(3, 2, HWActionLogOther, 1, 0, "Adverts");
    ReadProfile();
    Open();
    EXPECT_EQ(Cell(1, 1, Col::colAction), "OrvNet:Adverts");
    EXPECT_EQ(Cell(1, 1, Col::colInfo1), "OrvNet:Play Adverts");
    // Set while the dialog is open; card 3 is checked too, since its tab is not in front and has
    // to be redrawn all the same.
    Dialog().SetEnableOrvaneSettings(true);
    EXPECT_EQ(Cell(1, 1, Col::colAction), "Log - Other");
    EXPECT_EQ(Cell(3, 2, Col::colAction), "Log - Other");
    EXPECT_EQ(Cell(3, 2, Col::colInfo1), "Log - Go");
}

// Every editor once, then Apply: the store holds exactly what the grids showed, and opens so.
TEST_F(HardwareSettingsGridTest, TheStoreHoldsWhatTheGridsShowed) {
    OpenTwoCards();
    // Play Group is offered to inputs only, so the types have to be turned before the action is
    // chosen.
    Drag(1, 1, 3, Col::colType);
    Drag(1, 1, 3, Col::colAction);
    Choose(1, "OrvNet:Play Group");
    Click(1, 2, Col::colDescription);
    QTest::keyClicks(DescriptionBox(1), "Jingle button");
    Click(1, 5, Col::colAction);
    Choose(1, "Player Display");
    Click(1, 5, Col::colInfo2);
    Choose(1, "After Extro");
    Click(2, 1, Col::colAction);
    Choose(2, "Accessibility");
    Click(2, 1, Col::colInfo1);
    Choose(2, "Cartrix UserScan");
    Click(2, 1, Col::colInfo2);
    QTest::keyClicks(InfoBox(2), "45000");
    QTest::keyClick(InfoBox(2), Qt::Key_Return);
    // The 45000 typed is above what this value takes and ends as 30000, in the cell and later in
    // the store.
    EXPECT_EQ(Cell(2, 1, Col::colInfo2), "30000 ms");
    // The count had marked this input active low, so the click turns the flag off. The store must
    // then hold an explicit 0.
    Click(2, 8, Col::colActiveLow);
    PressButton("cmdOK");
    ASSERT_FALSE(Dialog().isVisible());
    ASSERT_TRUE(messages_.empty()) << qPrintable(MessageTexts().join('\n'));

    EXPECT_EQ(StoredLong(LineKey(1, 2), "Action"), HWActionNetPlayGroup);
    EXPECT_EQ(StoredLong(LineKey(1, 2), "ActionData1"), 2);
    EXPECT_EQ(StoredText(LineKey(1, 2), "Description"), "Jingle button");
    EXPECT_EQ(StoredText(LineKey(1, 3), "Description"), "OrvNet:Play Group 3");
    EXPECT_EQ(StoredLong(LineKey(1, 5), "ActionData2"), 3);
    EXPECT_EQ(StoredText(LineKey(1, 5), "Description"), "Player 1 After Extro");
    EXPECT_EQ(StoredLong(LineKey(2, 1), "ActionData2"), 30000);
    EXPECT_EQ(StoredLong(LineKey(2, 8), "ActiveLow"), 0);

    // The first opening shows the table as OK left it. The second follows an emptied table and a
    // fresh read, so equal texts mean that nothing was lost in the store.
    Open();
    const QStringList shown = GridTexts();
    HWCards = {};
    ReadProfile();
    Open();
    EXPECT_EQ(GridTexts(), shown);
}

}  // namespace
