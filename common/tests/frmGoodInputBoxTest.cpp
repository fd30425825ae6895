// The input box, offscreen: OK, Cancel, Esc and the close box, the length limit, the
// password mask, and the unattended question that nobody answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "common/MessageService.h"
#include "testsupport/ProcessStateGuard.h"
#include "common/widgets/WidgetDesign.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmGoodInputBox.h"

namespace {

// Runs the input box as its callers do: Prepare, then show, then real clicks and keys, and last
// Cancelled() and Answer() on the closed window.
class InputBoxTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureWidgetApplication(); }

    std::unique_ptr<frmGoodInputBox> Open(const QString& defaultText, int maxLength = 0,
                                          const QString& password = QString()) {
        auto box = std::make_unique<frmGoodInputBox>();
        // Prompt and title carry outer blanks on purpose; the trimming test below expects them to
        // be gone.
        box->Prepare(QStringLiteral("  Enter the cart number:  "), QStringLiteral(" Cart "),
                     defaultText, maxLength, password, -1, QIcon());
        box->show();
        box->activateWindow();
        // The focus is set after show, so that the box takes the keys and selects its default
        // text.
        Text(*box)->setFocus();
        return box;
    }
    static QLineEdit* Text(frmGoodInputBox& box) { return box.findChild<QLineEdit*>("Text1"); }

    ProcessStateGuard state_;
};

TEST_F(InputBoxTest, EveryWayOutButOkIsACancelWhateverWasTyped) {
    enum class Way { Ok, Enter, CancelButton, Esc, CloseBox };
    // An empty answer alone does not mean a cancel: OK with nothing typed gives "" as well, and
    // only Cancelled() tells the two apart. After a cancel the typed "1234" must not come back.
    const struct {
        const char* name;
        QString typed;
        Way way;
        bool cancelled;
        QString answer;
    } cases[] = {
        {"OK button", "1234", Way::Ok, false, "1234"},
        {"Enter", "77", Way::Enter, false, "77"},
        {"OK with nothing typed", "", Way::Ok, false, ""},
        {"Cancel button", "1234", Way::CancelButton, true, ""},
        {"Esc", "1234", Way::Esc, true, ""},
        {"close box", "1234", Way::CloseBox, true, ""},
    };
    for (const auto& c : cases) {
        // A new box for each case, so that neither the text nor the cancelled flag of the last one
        // carries over.
        const auto box = Open(QString());
        QTest::keyClicks(Text(*box), c.typed);
        switch (c.way) {
            case Way::Ok:
                QTest::mouseClick(box->findChild<QPushButton*>("cmdOk"), Qt::LeftButton);
                break;
            case Way::Enter:
                QTest::keyClick(Text(*box), Qt::Key_Return);
                break;
            case Way::CancelButton:
                QTest::mouseClick(box->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
                break;
            case Way::Esc:
                QTest::keyClick(Text(*box), Qt::Key_Escape);
                break;
            case Way::CloseBox:
                // Closing the window without a button has to count as a cancel; otherwise a caller
                // would take the typed text as confirmed.
                box->close();
                break;
        }
        EXPECT_FALSE(box->isVisible()) << c.name;
        EXPECT_EQ(box->Cancelled(), c.cancelled) << c.name;
        EXPECT_EQ(box->Answer(), c.answer) << c.name;
    }
}

TEST_F(InputBoxTest, TrimsPromptAndTitleAndStartsWithTheDefaultSelected) {
    const auto box = Open(QStringLiteral("0042"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Cart"));
    EXPECT_EQ(box->findChild<QLabel*>("lblCaption")->text(),
              QStringLiteral("Enter the cart number:"));
    // Typing replaces the whole default, as the box selects its text on focus.
    QApplication::processEvents();
    // Had the default not been selected, the 9 would have been added to "0042" instead of
    // replacing it.
    QTest::keyClicks(Text(*box), QStringLiteral("9"));
    EXPECT_EQ(Text(*box)->text(), QStringLiteral("9"));
    EXPECT_TRUE(SaveWindowShot(*box, QStringLiteral("frmGoodInputBox")));
}

TEST_F(InputBoxTest, TheLimitStopsGrowthButNeverCutsTheDefault) {
    // The limit holds back typing but not the default. In the third case "abcdef" stays whole and
    // refuses "gh"; one Backspace leaves five characters, still above 4, so "xy" is refused too.
    // In the last case four Backspaces leave "ab", then "w" and "x" fit and "y" and "z" do not.
    // QLineEdit's own maxLength would have cut the default to "abcd" at the start.
    const struct {
        const char* name;
        QString defaultText;
        int maxLength;
        QString typedAtEnd;
        int backspaces;
        QString typedAfter;
        QString shownAfterTyping;
        QString final;
    } cases[] = {
        {"no limit", "ab", 0, QString(300, 'x'), 0, "", "ab" + QString(300, 'x'),
         "ab" + QString(300, 'x')},
        {"limit fills up", "ab", 4, "cdef", 0, "", "abcd", "abcd"},
        {"longer default kept whole, shrinks, cannot regrow", "abcdef", 4, "gh", 1, "xy", "abcdef",
         "abcde"},
        {"shrunk below the limit may grow to it", "abcdef", 4, "", 4, "wxyz", "abcdef", "abwx"},
    };
    for (const auto& c : cases) {
        const auto box = Open(c.defaultText, c.maxLength);
        QLineEdit* text = Text(*box);
        // The default starts selected, and typing would replace it. Dropping the selection and
        // going to the end makes the keys add to it.
        text->deselect();
        text->end(false);
        QTest::keyClicks(text, c.typedAtEnd);
        EXPECT_EQ(text->text(), c.shownAfterTyping) << c.name;
        for (int i = 0; i < c.backspaces; ++i) QTest::keyClick(text, Qt::Key_Backspace);
        QTest::keyClicks(text, c.typedAfter);
        EXPECT_EQ(text->text(), c.final) << c.name;
    }
}

TEST_F(InputBoxTest, APasswordTextHidesWhatIsTypedWithItsFirstCharacter) {
    const auto plain = Open(QString());
    EXPECT_EQ(Text(*plain)->echoMode(), QLineEdit::Normal);
    // Two characters are passed to show that the first one alone becomes the mask.
    const auto hidden = Open(QString(), 0, QStringLiteral("#*"));
    QLineEdit* text = Text(*hidden);
    EXPECT_EQ(text->echoMode(), QLineEdit::Password);
    // The style hint gives the mask as a character code. The text box is passed along because the
    // hint can differ from one widget to another.
    EXPECT_EQ(text->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, text),
              int('#'));
    QTest::keyClicks(text, QStringLiteral("secret"));
    QTest::keyClick(text, Qt::Key_Return);
    // The mask changes the display only; the answer is the text as typed.
    EXPECT_EQ(hidden->Answer(), QStringLiteral("secret"));
}

TEST_F(InputBoxTest, UnattendedNobodyAnswersSoItIsACancel) {
    // Without this the calls below would open a real question and wait for somebody to answer it.
    ASSERT_TRUE(MessageService::Unattended());  // offscreen, as under the test runner
    for (const bool modal : {true, false}) {
        // The old text shows that the result is really cleared. Nor may the default "5000" come
        // back, as nobody has confirmed it.
        QString result = QStringLiteral("stale");
        // True means cancelled, both for a modal question and for one that is not.
        EXPECT_TRUE(GoodInputBox(QStringLiteral("Port:"), QStringLiteral("Network"),
                                 QStringLiteral("5000"), 5, result, nullptr, QString(), modal));
        EXPECT_TRUE(result.isEmpty());
    }
}

// The choice modes: the caller fills and shows the control of its mode and sets the flag.
class InputBoxChoiceTest : public InputBoxTest {
protected:
    // The fill function runs after Prepare and before show, so the flags and the entries are in
    // place when the window appears.
    std::unique_ptr<frmGoodInputBox> Choice(const std::function<void(frmGoodInputBox&)>& fill) {
        auto box = std::make_unique<frmGoodInputBox>();
        box->Prepare(QStringLiteral("Choose:"), QStringLiteral("Choice"), QString(), 0, QString(),
                     -1, QIcon());
        fill(*box);
        box->show();
        box->activateWindow();
        // Some tests ask which control has the focus, and hasFocus is true only in the active
        // window, so the helper waits for that.
        EXPECT_TRUE(QTest::qWaitForWindowActive(box.get()));
        return box;
    }
    static void Fill(QListWidget* list, bool checkable) {
        for (const char* entry : {"Studio A", "Studio B", "Studio C", "Studio D"}) {
            // Giving the list as parent both adds the item and hands it over, so the list deletes
            // it.
            auto* item = new QListWidgetItem(QString::fromLatin1(entry), list);
            // A list item has a check box only once a check state is set, so leaving this out
            // gives a plain list.
            if (checkable) item->setCheckState(Qt::Unchecked);
        }
        // The tests show the control of their mode themselves, as a caller has to.
        list->show();
    }
    static void Press(frmGoodInputBox& box, const char* button) {
        QTest::mouseClick(box.findChild<QPushButton*>(button), Qt::LeftButton);
    }
    QStringList messages_;
};

TEST_F(InputBoxChoiceTest, EachDropDownAnswersWithItsText) {
    const auto editable = Choice([](frmGoodInputBox& b) {
        b.ReturnCombo = true;
        b.comboCombo->addItems({"6931", "6969"});
        b.comboCombo->show();
    });
    // In this mode the drop-down has to get the focus instead of the text box, or the keys below
    // would go astray.
    EXPECT_TRUE(editable->comboCombo->hasFocus());
    QTest::keyClicks(editable->comboCombo, QStringLiteral("7000"));  // replaces the selected text
    Press(*editable, "cmdOk");
    EXPECT_FALSE(editable->Cancelled());
    EXPECT_EQ(editable->Answer(), QStringLiteral("7000"));

    const auto fixed = Choice([](frmGoodInputBox& b) {
        b.ReturnList = true;
        b.comboList->addItems({"Split 1", "Split 2"});
        b.comboList->show();
    });
    fixed->comboList->setCurrentIndex(1);
    Press(*fixed, "cmdOk");
    EXPECT_EQ(fixed->Answer(), QStringLiteral("Split 2"));

    const auto sorted = Choice([](frmGoodInputBox& b) {
        b.ReturnSortedList = true;
        b.comboSortedList->addItems({"Zulu", "Alpha", "Mike"});
        b.comboSortedList->show();
    });
    // The entries went in as Zulu, Alpha, Mike and stand as Alpha, Mike, Zulu, so position 2 below
    // is Zulu.
    EXPECT_EQ(sorted->comboSortedList->itemText(0), QStringLiteral("Alpha"));
    sorted->comboSortedList->setCurrentIndex(2);
    // An entry is chosen at this point, yet Esc must drop it and leave the answer empty.
    QTest::keyClick(sorted->comboSortedList, Qt::Key_Escape);
    EXPECT_TRUE(sorted->Cancelled());
    EXPECT_EQ(sorted->Answer(), QString());
}

TEST_F(InputBoxChoiceTest, TheTickedPositionsAnswerJoinedByCommasAndNoneIsAnEmptyAnswer) {
    // The answer counts from 1 while the rows count from 0, so ticks on rows 0 and 2 give "1,3".
    // With no tick the answer is empty, but it is still an OK and not a cancel.
    const struct {
        std::vector<int> ticked;  // rows from 0
        const char* answer;
    } cases[] = {{{0, 2}, "1,3"}, {{3}, "4"}, {{0, 1, 2, 3}, "1,2,3,4"}, {{}, ""}};
    for (const auto& c : cases) {
        const auto box = Choice([](frmGoodInputBox& b) {
            b.ReturnMultiList = true;
            Fill(b.listMulti, true);
        });
        for (const int row : c.ticked) box->listMulti->item(row)->setCheckState(Qt::Checked);
        Press(*box, "cmdOk");
        EXPECT_FALSE(box->isVisible());
        EXPECT_FALSE(box->Cancelled()) << c.answer;
        EXPECT_EQ(box->Answer(), QString::fromLatin1(c.answer));
    }
    // The buttons follow the list: 120 twips below it, and the window ends 120 below them.
    const auto box = Choice([](frmGoodInputBox& b) {
        b.ReturnMultiList = true;
        Fill(b.listMulti, true);
    });
    using WidgetDesign::Px;
    QPushButton* ok = box->findChild<QPushButton*>("cmdOk");
    // The list starts 1200 twips down and is 2760 high; Px turns each measure into pixels.
    EXPECT_EQ(ok->y(), Px(1200) + Px(2760) + Px(120));
    EXPECT_EQ(box->findChild<QPushButton*>("cmdCancel")->y(), ok->y());
    // The window's height follows from the place of the button, so it changes along with the list.
    EXPECT_EQ(box->height(), ok->y() + ok->height() + Px(120));
    EXPECT_TRUE(box->listMulti->hasFocus());
    box->listMulti->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(SaveWindowShot(*box, QStringLiteral("frmGoodInputBox-list")));
}

TEST_F(InputBoxChoiceTest, TheSingleChoiceInsistsOnASelectionAndTakesADoubleClick) {
    MessageService::SetPresenter([this](const MessageService::Message& m) {
        messages_.append(m.text);
        return MessageService::OK;
    });
    const auto box = Choice([](frmGoodInputBox& b) {
        b.ReturnMultiListNonSel = true;
        Fill(b.listMultiNonSel, false);
    });
    // Nothing is selected yet, so OK only warns and leaves the window open.
    Press(*box, "cmdOk");
    EXPECT_EQ(messages_, QStringList({frmGoodInputBox::kSelectFirst}));
    EXPECT_TRUE(box->isVisible());
    // Closed after the warning: a cancel, whatever OK had begun.
    box->close();
    // The refused OK must not have cleared the cancel already, or closing now would look like an
    // answer.
    EXPECT_TRUE(box->Cancelled());
    EXPECT_EQ(box->Answer(), QString());

    const auto chosen = Choice([](frmGoodInputBox& b) {
        b.ReturnMultiListNonSel = true;
        Fill(b.listMultiNonSel, false);
    });
    chosen->listMultiNonSel->setCurrentRow(1);
    Press(*chosen, "cmdOk");
    EXPECT_FALSE(chosen->Cancelled());
    // Row 1 is answered as "2", counted from 1 as in the list with ticks.
    EXPECT_EQ(chosen->Answer(), QStringLiteral("2"));

    const auto doubled = Choice([](frmGoodInputBox& b) {
        b.ReturnMultiListNonSel = true;
        Fill(b.listMultiNonSel, false);
    });
    QListWidget* list = doubled->listMultiNonSel;
    // visualItemRect is measured in the viewport, so the clicks go to the viewport and not to the
    // list itself.
    const QRect row = list->visualItemRect(list->item(2));
    // A single click comes first, as with a real mouse, so the row is selected when the double
    // click arrives.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_FALSE(doubled->isVisible());
    // The double click does the work of OK: it closes the window and answers with row 2 as "3".
    EXPECT_EQ(doubled->Answer(), QStringLiteral("3"));
    // The presenter holds this fixture's address, so it is taken out before the fixture goes.
    MessageService::SetPresenter({});
}

TEST_F(InputBoxChoiceTest, UnloadReturnsToTheTextLayoutAndTheSortedTicksAnswerAsText) {
    // Two modes are set at once, so that an Unload which cleared just one flag would be noticed.
    const auto box = Choice([](frmGoodInputBox& b) {
        b.ReturnCombo = true;
        b.ReturnMultiListNonSel = true;
        b.comboCombo->addItem("x");
        b.comboCombo->show();
    });
    box->Unload();
    EXPECT_FALSE(box->ReturnCombo || box->ReturnMultiListNonSel);
    EXPECT_TRUE(box->ReturnText);
    // The entries have to go too, or the next question would list them again.
    EXPECT_EQ(box->comboCombo->count(), 0);
    EXPECT_FALSE(box->comboCombo->isVisible());
    QLineEdit* text = Text(*box);
    EXPECT_TRUE(text->isVisible());
    using WidgetDesign::Px;
    // QRect::bottom() is top + height - 1, hence the 1. The OK button is back at 120 twips below
    // the text box, where it stands without a list.
    EXPECT_EQ(box->findChild<QPushButton*>("cmdOk")->y(), text->geometry().bottom() + 1 + Px(120));

    // The sorted list with check boxes has no answer of its own.
    const auto sortedTicks = Choice([](frmGoodInputBox& b) {
        b.ReturnSortedMultiList = true;
        Fill(b.listMultiSorted, true);
    });
    sortedTicks->listMultiSorted->item(0)->setCheckState(Qt::Checked);
    // The ticked row is ignored and the text box is read instead, so the typed word becomes the
    // answer.
    QTest::keyClicks(Text(*sortedTicks), QStringLiteral("typed"));
    Press(*sortedTicks, "cmdOk");
    EXPECT_EQ(sortedTicks->Answer(), QStringLiteral("typed"));
}

}  // namespace
