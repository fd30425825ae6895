// The main window as an operator sees it, on a desktop with a window manager: at the screen
// sizes stations use, with two and with twelve splits, every split shows its title, a whole
// row of its break list and its players' times. Pictures of each are left in the build's
// screenshot folder.
#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLocale>
#include <QToolTip>
#include <QTest>
#include <utility>

#include "ui/tests/desktop/DesktopWindowFixture.h"
#include "testsupport/QStringPrinter.h"
#include "testsupport/Screenshots.h"
#include "common/Tools4_Common.h"
#include "ui/DemoProfile.h"
#include "ui/frmSplitDisplay.h"
#include "platform/audioengine/HDItem.h"
#include "platform/audioengine/Player.h"
#include "platform/controls/uPanel.h"
#include "ui/uCGPlayer.h"
#include "platform/controls/uHoverButton.h"
#include "ui/uLogPlayer.h"
#include "platform/controls/uStatusBar.h"

namespace {

struct Layout {
    QSize screen;
    int splits;
    bool wholeRowRequired;  // the sizes a station must work at
};

const Layout kLayouts[] = {
    {{1000, 650}, 2, true},   {{1280, 800}, 2, true},   {{1920, 1080}, 2, true},
    {{1000, 650}, 12, false}, {{1280, 800}, 12, true},  {{1920, 1080}, 12, true},
};

QString Name(const Layout& layout) {
    return QStringLiteral("main-%1x%2-%3splits")
        .arg(layout.screen.width())
        .arg(layout.screen.height())
        .arg(layout.splits);
}

class MainWindowLayoutTest : public DesktopWindowFixture {
protected:
    void StartDemo(int splits) {
        Tools4_Common::SetProgramCommandLine(QStringLiteral("/Profile=Demo /DEMO=%1 ").arg(splits));
        window_ = std::make_unique<frmMain>();
        ASSERT_TRUE(window_->Startup());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The window as it stands maximised on a screen of that size.
    void Place(const QSize& screen) {
        window_->showNormal();
        QTest::qWait(200);
        const QSize frame = window_->frameGeometry().size() - window_->geometry().size();
        window_->setGeometry(QRect(QPoint(frame.width() / 2, frame.height() - frame.width() / 2),
                                   screen - frame));
        // The window manager answers the request, the layouts follow.
        QTest::qWait(600);
        for (frmSplitDisplay* display : window_->SplitDisplays()) display->UpdateLogDisplay(true);
        QTest::qWait(100);
    }
    // The cart-group players fill their row edge to edge, each meeting the next alike.
    static void ExpectPlayersMeet(frmSplitDisplay* display, const std::string& where) {
        int edge = 0;
        for (int i = 1; i <= 4; ++i) {
            const uCGPlayer* player = display->CGPlayer(i);
            ASSERT_NE(player, nullptr) << where;
            EXPECT_EQ(player->x(), edge) << where << " player " << i;
            edge = player->geometry().right() + 1;
        }
        EXPECT_EQ(edge, display->PlayersArea()->width()) << where;
    }
    void SaveShot(const QString& name) {
        EXPECT_TRUE(window_->grab().save(TestSupport::ShotPath(name + QStringLiteral(".png"))));
    }
};

TEST_F(MainWindowLayoutTest, EverySplitShowsItsTitleAWholeBreakRowAndItsPlayersTimes) {
    for (const int splits : {2, 12}) {
        StartDemo(splits);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(window_->SplitDisplays().size(), splits);
        for (const Layout& layout : kLayouts) {
            if (layout.splits != splits) continue;
            const std::string name = Name(layout).toStdString();
            Place(layout.screen);
            SaveShot(Name(layout));
            for (frmSplitDisplay* display : window_->SplitDisplays()) {
                const std::string split = name + " " + display->TitleButton()->text().toStdString();
                const uHoverButton* title = display->TitleButton();
                EXPECT_GE(title->height(), QFontMetrics(title->font()).height()) << split;
                EXPECT_TRUE(display->LogPlayer()->Progress()->isVisible()) << split;
                EXPECT_GE(display->LogPlayer()->Progress()->height(), 315 / 15) << split;
                EXPECT_LE(display->PlayersArea()->geometry().bottom(),
                          display->StatusBar()->geometry().top())
                    << split;
                ExpectPlayersMeet(display, split);
                // Titles keep at least their first word beside the time, cart and length
                // columns, which are as wide as the list's font needs.
                for (const QString& line : display->BreakLines())
                    EXPECT_TRUE(line.contains(QStringLiteral("Bakery")) ||
                                line.contains(QStringLiteral("Harbour")))
                        << split << " " << line.toStdString();
                // The future logs' state starts in sight, beside the link's panel.
                const QRect zprPlace = display->StatusBar()->PanelRect(QStringLiteral("zprcontrol"));
                const QRect statusPlace = display->StatusBar()->PanelRect(QStringLiteral("status"));
                EXPECT_LE(zprPlace.right(), statusPlace.left()) << split;
                EXPECT_GE(statusPlace.width() - 10,
                          QFontMetrics(display->font()).horizontalAdvance(QStringLiteral("All Logs")))
                    << split;
                if (!layout.wholeRowRequired) continue;
                // The now-playing link's state and the future logs' state, each on one line of
                // the panel laid over its place in the status bar (drawn 4 pixels in from its
                // sides, the future logs' panel a pixel or two inside its place).
                const QFontMetrics panelFont(display->font());
                const QString zpr = display->ZPRStatusText();
                const QString future = display->FutureLogText();
                for (const auto& [key, text] : {std::pair{QStringLiteral("zprcontrol"), zpr},
                                                std::pair{QStringLiteral("status"), future}}) {
                    const QRect panel = display->StatusBar()->PanelRect(key);
                    EXPECT_GE(panel.width() - 10, panelFont.horizontalAdvance(text))
                        << split << " " << text.toStdString();
                    EXPECT_GE(panel.height(), panelFont.height()) << split << " " << key.toStdString();
                }
                // Twips, as the list records its rows: the first row ends inside the list.
                ASSERT_GE(display->BreakRows.size(), 2) << split;
                EXPECT_LE(display->BreakRows[1].Bottom, display->LogArea()->height() * 15) << split;
            }
        }
        window_.reset();
        ProcessStateGuard::Reset();
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::LocalTime));
    }
}

TEST_F(MainWindowLayoutTest, WithoutTheCartGroupAreaTheSplitsTakeTheWholeWidth) {
    StartDemo(2);
    ASSERT_FALSE(HasFatalFailure());
    Place(QSize(1280, 800));
    QAction* display = nullptr;
    for (QAction* action : window_->findChildren<QAction*>())
        if (action->text() == QStringLiteral("Display Cart &Groups")) display = action;
    ASSERT_NE(display, nullptr);
    for (const bool shown : {true, false, true}) {
        if (display->isChecked() != shown) display->trigger();
        QTest::qWait(300);
        SaveShot(QStringLiteral("main-1280x800-cartgroups-%1").arg(shown ? "on" : "off"));
        const QWidget* client = window_->findChild<QWidget*>(QStringLiteral("mdiClient"));
        const QWidget* groups = window_->findChild<QWidget*>(QStringLiteral("picCartGroups"));
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(groups->isVisible(), shown);
        const int left = shown ? groups->width() : 0;
        EXPECT_EQ(client->x(), left) << "cart groups " << shown;
        int right = 0;
        for (frmSplitDisplay* split : window_->SplitDisplays()) {
            EXPECT_TRUE(split->isVisible());
            ExpectPlayersMeet(split, shown ? "cart groups shown" : "cart groups hidden");
            right = std::max(right, split->geometry().right() + 1);
        }
        EXPECT_GE(right, client->width() - 2) << "cart groups " << shown;
    }
}

}  // namespace

namespace {

// What the operator reads with the pointer held over that place of the window: the tool tip
// that the deepest widget there, or the first of its parents that has one, shows.
QString HoverText(QWidget* window, QPoint at) {
    QWidget* target = window->childAt(at);
    if (!target) target = window;
    const QPoint local = target->mapFrom(window, at);
    // The tip of the place before is gone first: what shows then is this place's.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000)) return QStringLiteral("(a tip stays)");
    QHelpEvent help(QEvent::ToolTip, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

QPoint In(QWidget* window, const QWidget* widget, QPoint at = {}) {
    return widget->mapTo(window, at.isNull() ? widget->rect().center() : at);
}

}  // namespace

TEST_F(MainWindowLayoutTest, AtTheSmallestSizeWithTwelveSplitsEveryCutTextReadsWholeUnderThePointer) {
    StartDemo(12);
    ASSERT_FALSE(HasFatalFailure());
    Place(QSize(1000, 650));
    QWidget* window = window_.get();
    const QString day = QLocale().toString(QDate(2026, 1, 15), QStringLiteral("dd MMM yyyy"));
    int cut = 0;
    for (frmSplitDisplay* display : window_->SplitDisplays()) {
        const int split = display->SplitNumber();
        SCOPED_TRACE(split);
        // The title with its log's date, as long a name as a regional service has.
        const QString title = DemoProfile::SplitName(split) + QStringLiteral(" : ") + day;
        EXPECT_EQ(HoverText(window, In(window, display->TitleButton())), title);
        if (QFontMetrics(display->TitleButton()->font()).horizontalAdvance(title) >
            display->TitleButton()->width() - 6) {
            ++cut;
            QTest::qWait(400);  // the tip drawn on the screen, for the picture
            EXPECT_TRUE(desktop_->Screenshot(
                TestSupport::ShotPath(QStringLiteral("main-1000x650-12splits-title-%1.png").arg(split))));
        }
        // Each item of the current break in the break list, cut to a word or two.
        const QStringList items = split % 2 ? QStringList{"Bakery Morning Offer 901 0:20", "Garden Centre 902 0:15"}
                                            : QStringList{"Harbour Festival 903 0:25"};
        ASSERT_GE(display->BreakRows.size(), 2);
        const int line = (display->BreakRows[1].Bottom - display->BreakRows[1].Top) / 15 / (items.size() + 1);
        for (int i = 0; i < items.size(); ++i) {
            const QPoint at(display->LogArea()->width() / 2, display->BreakRows[1].Top / 15 + i * line + line / 2);
            EXPECT_EQ(HoverText(window, In(window, display->LogArea(), at)), items[i]) << i;
        }
        // The now-playing link's state.
        const auto* zpr = display->findChild<uPanel*>(QStringLiteral("pnlZPRStatus"));
        ASSERT_NE(zpr, nullptr);
        ASSERT_TRUE(zpr->isVisible());
        EXPECT_EQ(HoverText(window, In(window, zpr)), display->ZPRStatusText().trimmed());
    }
    // The long name is cut at this size.
    EXPECT_GE(cut, 1);

    // A cart group fired: the player of each split that plays it has the cart's title cut in
    // its strip, whole under the pointer.
    window_->hovCartGroup_Click(1);
    for (frmSplitDisplay* display : window_->SplitDisplays()) {
        SCOPED_TRACE(display->SplitNumber());
        int playing = 0;
        for (int i = 1; i <= 4; ++i) {
            uCGPlayer* player = display->CGPlayer(i);
            const ::Player* engine = player->Player();
            if (!engine || engine->Status() != ::Player::StatusPlaying || !engine->CurrentItem()) continue;
            ++playing;
            const QString whole = engine->CurrentItem()->HDReference() + ':' + engine->CurrentItem()->Title();
            EXPECT_EQ(HoverText(window, In(window, player)), whole) << i;
            if (display->SplitNumber() == 5) {
                QTest::qWait(400);  // the tip drawn on the screen, for the picture
                EXPECT_TRUE(desktop_->Screenshot(TestSupport::ShotPath(QStringLiteral("main-1000x650-12splits-player.png"))));
            }
        }
        EXPECT_EQ(playing, 1);
    }
    const frmSplitDisplay* fifth = window_->SplitDisplays()[4];
    HoverText(window, In(window, fifth->LogArea(), QPoint(fifth->LogArea()->width() / 2,
                                                          fifth->BreakRows[1].Top / 15 + 4)));
    QTest::qWait(400);
    EXPECT_TRUE(desktop_->Screenshot(TestSupport::ShotPath(QStringLiteral("main-1000x650-12splits-item.png"))));

    // Range 12 from the keyboard: down the range tabs to "More", Space, down the list, Enter.
    QToolTip::hideText();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto* tabs = window_->findChild<QWidget*>(QStringLiteral("tbsCartGroups"));
    ASSERT_NE(tabs, nullptr);
    tabs->setFocus();
    for (int i = 0; i < 5; ++i) QTest::keyClick(tabs, Qt::Key_Down);
    QTest::keyClick(tabs, Qt::Key_Space);
    for (int i = 0; i < 7; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("pnlCartGroupRange12"));
    QTest::qWait(400);
    EXPECT_TRUE(desktop_->Screenshot(TestSupport::ShotPath(QStringLiteral("main-1000x650-12splits-ranges.png"))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 220);
}
