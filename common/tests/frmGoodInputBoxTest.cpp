// The input box, offscreen: OK, Cancel, Esc and the close box, the length limit, the
// password mask, and the unattended question that nobody answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <memory>

#include "MessageService.h"
#include "ProcessStateGuard.h"
#include "WindowTest.h"
#include "frmGoodInputBox.h"

namespace {

class InputBoxTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureWidgetApplication(); }

    std::unique_ptr<frmGoodInputBox> Open(const QString& defaultText, int maxLength = 0,
                                          const QString& password = QString()) {
        auto box = std::make_unique<frmGoodInputBox>();
        box->Prepare(QStringLiteral("  Enter the cart number:  "), QStringLiteral(" Cart "),
                     defaultText, maxLength, password, -1, QIcon());
        box->show();
        box->activateWindow();
        Text(*box)->setFocus();
        return box;
    }
    static QLineEdit* Text(frmGoodInputBox& box) { return box.findChild<QLineEdit*>("Text1"); }

    ProcessStateGuard state_;
};

TEST_F(InputBoxTest, EveryWayOutButOkIsACancelWhateverWasTyped) {
    enum class Way { Ok, Enter, CancelButton, Esc, CloseBox };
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
    QTest::keyClicks(Text(*box), QStringLiteral("9"));
    EXPECT_EQ(Text(*box)->text(), QStringLiteral("9"));
    EXPECT_TRUE(SaveWindowShot(*box, QStringLiteral("frmGoodInputBox")));
}

TEST_F(InputBoxTest, TheLimitStopsGrowthButNeverCutsTheDefault) {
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
    const auto hidden = Open(QString(), 0, QStringLiteral("#*"));
    QLineEdit* text = Text(*hidden);
    EXPECT_EQ(text->echoMode(), QLineEdit::Password);
    EXPECT_EQ(text->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, text),
              int('#'));
    QTest::keyClicks(text, QStringLiteral("secret"));
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(hidden->Answer(), QStringLiteral("secret"));
}

TEST_F(InputBoxTest, UnattendedNobodyAnswersSoItIsACancel) {
    ASSERT_TRUE(MessageService::Unattended());  // offscreen, as under the test runner
    for (const bool modal : {true, false}) {
        QString result = QStringLiteral("stale");
        EXPECT_TRUE(GoodInputBox(QStringLiteral("Port:"), QStringLiteral("Network"),
                                 QStringLiteral("5000"), 5, result, nullptr, QString(), modal));
        EXPECT_TRUE(result.isEmpty());
    }
}

}  // namespace
