// The main window's cart-group buttons, range tabs, range chooser and status panels, with the
// program started offscreen on the demo profile.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QTabBar>
#include <QtTest/QTest>

#include "ui/tests/DemoWindowFixture.h"
#include "platform/controls/GraphicsRenderer.h"
#include "engine/ILinkManager.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "ui/frmMain.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHoverButton.h"
#include "platform/controls/uPanel.h"
#include "platform/controls/uStatusBar.h"

namespace {

// The demo's carts and their lengths in seconds.
const QString kCart20s = QStringLiteral("901");
// Five seconds longer than cart 901, so a group with one cart on each split must show 00:25.
const QString kCart25s = QStringLiteral("903");

// Stands in for the link manager window: keeps what was sent, reports the link states it is
// given, and notes whether a split already played the group when the play went out.
class RecordingLinks : public ILinkManager {
public:
    // Reads the first split's state at the moment of sending, before returning to the caller. That
    // is the one point where "network first, then local" can be told from the opposite order.
    bool SendCGPlay(qint16 group) override {
        sent << QStringLiteral("CG PLAY %1").arg(group);
        groupActiveWhenSent = Splits && Splits->CGActive(1) != 0;
        return true;
    }
    // One line of text per message, such as "DIS CG RG,40 to 0 logged", so that a single string
    // comparison covers the message, its destination and the log flag.
    bool SendMessageToNetwork(const QString& message, qint32 destination, bool addToLog) override {
        sent << QStringLiteral("%1 to %2%3")
                    .arg(message)
                    .arg(destination)
                    .arg(addToLog ? " logged" : "");
        return true;
    }
    LinkStates GetLinkStates() const override { return states; }
    qint16 GetNumberSlavesConnected() const override { return slaves; }
    // Counts two splits of its own when asked to include them: with slaveSplits at 5 the answer is
    // 7, otherwise 5. The slaves panel test relies on that difference.
    qint16 GetNumberSplitsConnected(bool includeOwn) const override {
        return static_cast<qint16>(includeOwn ? slaveSplits + 2 : slaveSplits);
    }

    QStringList sent;
    bool groupActiveWhenSent = false;
    // Set by a test before it asks the window to update; the window gets a copy through
    // GetLinkStates.
    LinkStates states;
    qint16 slaves = 0;
    qint16 slaveSplits = 0;
};

class frmMainCartGroupsTest : public DemoWindowFixture {
protected:
    // Each case starts from the running demo program with groups 1 to 4 emptied, a window of known
    // size and the cart-group area on screen. A group above 4 still holds whatever the demo gave
    // it until a case defines it.
    void SetUp() override {
        DemoWindowFixture::SetUp();
        // Registered before Start, so the recorder is already the link manager while the program
        // starts up.
        SetLinkManager(&links_);
        Start();
        // The cases define their own groups in place of the demo's.
        for (qint16 group = 1; group <= 4; ++group) Define(group, QString(), {});
        // The checks on geometry and text fit need a size that does not depend on how the window
        // opened.
        window_->resize(1200, 800);
        // Shown at start unless the settings say otherwise; then from the View menu.
        for (QAction* action : window_->findChildren<QAction*>())
            if (action->text() == QLatin1String("Display Cart &Groups") && !action->isChecked())
                action->trigger();
        // Hidden widgets would make the clicks and measurements meaningless; a fatal failure here
        // keeps the test body from running.
        ASSERT_TRUE(Area()->isVisible());
        // Lets the pending resize and show events be handled before a case measures or clicks.
        QApplication::processEvents();
    }
    // Checks the messages after the base has finished, so one that appears while the program
    // closes fails the case as well.
    void TearDown() override {
        DemoWindowFixture::TearDown();
        EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    }

    // Finds a window part by its object name. A missing one is reported by name but still returned
    // as null, and the callers use the result at once, so renaming an object in the window means
    // renaming it in these helpers.
    template <class T>
    T* Child(const QString& objectName) const {
        T* child = window_->findChild<T*>(objectName);
        EXPECT_NE(child, nullptr) << objectName.toStdString();
        return child;
    }
    QWidget* Area() const { return Child<QWidget>(QStringLiteral("picCartGroups")); }
    // Numbered by place, 1 to 20, not by group: the group is the range base plus i, so button 3 is
    // group 3 at base 0 and group 23 at base 20.
    uHoverButton* Button(int i) const {
        return Child<uHoverButton>(QStringLiteral("hovCartGroup%1").arg(i));
    }
    // Panel i stands for the range whose base is (i - 1) * 20: panel 7 is base 120, groups 121 to
    // 140.
    uPanel* RangePanel(int i) const {
        return Child<uPanel>(QStringLiteral("pnlCartGroupRange%1").arg(i));
    }
    QTabBar* Tabs() const { return Child<QTabBar>(QStringLiteral("tbsCartGroups")); }
    QWidget* Chooser() const { return Child<QWidget>(QStringLiteral("picCartGroupRanges")); }
    uPanel* MasterPanel() const { return Child<uPanel>(QStringLiteral("pnlMasterStatus")); }
    uStatusBar* Status() const { return Child<uStatusBar>(QStringLiteral("statusMain")); }

    static cCartGroups& Groups() { return *Splits->CartGroups(); }
    // Changes the engine's definitions in memory and asks the window for nothing, so a case pages
    // or updates before it reads a caption. Leaving out the last argument empties the group on
    // split 2, it does not keep the old carts.
    static void Define(qint16 group, const QString& groupName, const QStringList& split1Carts,
                       const QStringList& split2Carts = {}) {
        Groups().CartGroup(group)->GroupName = groupName;
        Splits->Split(1)->CartGroupSplit(group)->HDReferences = split1Carts;
        Splits->Split(2)->CartGroupSplit(group)->HDReferences = split2Carts;
    }

    RecordingLinks links_;
};

TEST_F(frmMainCartGroupsTest, ButtonsShowTheRangesGroupsByNameAndLongestLengthWhileInUse) {
    // Needed for group 5 below, whose required length counts in place of its carts' lengths.
    Splits->Settings()->TimeStretchCartGroups = true;
    Define(1, QStringLiteral("Jingles"), {kCart20s});
    Define(2, QStringLiteral("Promo"), {});
    Define(3, QString(), {}, {kCart25s});
    Define(5, QStringLiteral("Stretched"), {kCart20s}, {kCart25s});
    // Longer than both carts (20 and 25 seconds), so the caption shows which length was taken: 95
    // seconds is 01:35, the longest cart would be 00:25.
    Groups().CartGroup(5)->RequiredLength = 95;
    Define(6, QStringLiteral("Morning Breakfast Competition Winners Announcement"), {kCart20s});
    // No name, and outside the first range: at base 40 it is button 17, and its caption falls back
    // to "Group 57".
    Define(57, QString(), {kCart20s}, {kCart25s});

    const struct {
        qint16 base;
        int button;
        const char* caption;
        bool enabled;
    } cases[] = {
        {0, 1, "Jingles \n00:20", true},
        // Named but without carts anywhere: shown, not in use.
        {0, 2, "Promo", false},
        // Unnamed with carts: the longest of the splits' lengths.
        {0, 3, "Group 3 \n00:25", true},
        {0, 4, "", false},
        // Stretched to its required length.
        {0, 5, "Stretched \n01:35", true},
        {40, 17, "Group 57 \n00:25", true},
        {40, 1, "", false},
    };
    for (const auto& c : cases) {
        // Pages even when the base is the one already shown, which brings the definitions made
        // above onto the buttons. False keeps the network out of it.
        ASSERT_TRUE(window_->SetDisplayCartGroupRangeBase(c.base, false));
        EXPECT_EQ(Button(c.button)->Caption(), QString::fromLatin1(c.caption))
            << c.base << "+" << c.button;
        EXPECT_EQ(Button(c.button)->isEnabled(), c.enabled) << c.base << "+" << c.button;
    }

    // A name too long for the button shows as much as fits and an ellipsis that says it was
    // cut; the tool tip holds it whole.
    window_->SetDisplayCartGroupRangeBase(0, false);
    const QString full = Groups().CartGroup(6)->GroupName;
    // The caption is the name, a blank, a line break and the length, as in "Jingles \n00:20".
    // Taking the first line and chopping one character leaves the name as it was shortened.
    const QString shown = Button(6)->Caption().section(QLatin1Char('\n'), 0, 0).chopped(1);
    // Fatal, because the checks below chop a character from this text and compare what is left.
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its ellipsis the text must be an unchanged beginning of the name, not words picked
    // from it.
    EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
    // The first blank is at index 7, so the text must be longer than 8 characters. "Morning" with
    // its ellipsis is exactly 8 and fails; at least part of "Breakfast" has to show.
    EXPECT_GT(shown.size(), full.indexOf(QLatin1Char(' ')) + 1) << "more than the first word";
    // Measured in the button's own font and with the ellipsis, since that is drawn too. The text
    // has to leave 24 pixels of the button's width free.
    const double width = GeneralUtilities::FontMeasure(Button(6)->font())(shown);
    EXPECT_LE(width, Button(6)->width() - 24);
    EXPECT_TRUE(Button(6)->toolTip().contains(full)) << Button(6)->toolTip().toStdString();
    EXPECT_TRUE(messages_.isEmpty());
}

// Measures the texts with the fonts and flags they are drawn with, instead of comparing pictures,
// at a small, a middle and a large window size.
TEST_F(frmMainCartGroupsTest, CaptionsAndRangeNamesFitTheirButtonsAndTabsAtEveryScreenSize) {
    Define(1, QStringLiteral("Morning"), {kCart20s});
    Define(2, QStringLiteral("Bakery Again"), {kCart25s});
    Define(3, QStringLiteral("Northern Hills Regional Weather"), {kCart20s});
    Groups().SetCartGroupRangeName(2, QStringLiteral("Groups 21 to 40"));
    // A single ampersand marks the shortcut letter and a double one is drawn as one, so this name
    // is narrower on screen than its character count suggests.
    Groups().SetCartGroupRangeName(3, QStringLiteral("&Jingles && Beds"));
    // The range names were set on the groups object; this call carries them over to the tabs.
    window_->UpdateCartGroupTabs();
    for (const QSize screen : {QSize(1000, 650), QSize(1280, 800), QSize(1920, 1080)}) {
        window_->resize(screen);
        // The new size reaches the buttons and tabs through events, so the measuring must wait
        // until these are handled.
        QApplication::processEvents();
        const std::string size = std::to_string(screen.width()) + "x" +
                                 std::to_string(screen.height());
        for (int i = 1; i <= 3; ++i) {
            // Drawn centred and wrapped inside a 3-pixel margin.
            const QRect inner = Button(i)->rect().adjusted(3, 3, -3, -3);
            // The needed rectangle comes back centred on the inner one. Text that is too tall or
            // too wide therefore sticks out on both sides, and the contains check below catches
            // it.
            const QRect needed = QFontMetrics(Button(i)->font())
                                     .boundingRect(inner, Qt::AlignCenter | Qt::TextWordWrap,
                                                   Button(i)->Caption());
            // The line break stands between name and length. Without this check, a caption that
            // fits because its length was dropped would pass.
            EXPECT_TRUE(Button(i)->Caption().contains(QLatin1Char('\n'))) << size << " " << i;
            EXPECT_TRUE(inner.contains(needed))
                << size << " " << Button(i)->Caption().toStdString() << " needs "
                << needed.height() << " of " << inner.height();
        }
        // A tab's name goes on at most two lines along its tab, each whole at a blank.
        const QTabBar* tabs = Tabs();
        const QFontMetrics metrics(tabs->font());
        // The style's own padding along the text, asked for at run time because it differs from
        // style to style.
        const int padding = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        for (int t = 0; t < tabs->count(); ++t) {
            // The tabs stand along the side with their text turned, so a tab's height is the room
            // along the text and its width is the room for the lines.
            const QRect tab = tabs->tabRect(t);
            // The height of 1000 leaves room for any number of lines, so the result tells how many
            // the wrapped name really takes.
            const QRect needed = metrics.boundingRect(
                QRect(0, 0, tab.height() - padding, 1000),
                Qt::TextWordWrap | Qt::TextShowMnemonic, tabs->tabText(t));
            // Word wrap does not break inside a word, so a single word longer than the tab shows
            // up here as too much width.
            EXPECT_LE(needed.width(), tab.height() - padding) << size << " tab " << t;
            // Two limits at once: no more than two lines of this font, and no more than the tab's
            // width less 4 pixels.
            EXPECT_LE(needed.height(), std::min(2 * metrics.lineSpacing(), tab.width() - 4))
                << size << " tab " << t << " " << tabs->tabText(t).toStdString();
        }
    }
}

// Follows a change from the file to the screen: save new names, wipe them from memory, let the
// main loop notice the reload flag, then read the tabs, the chooser and the buttons.
TEST_F(frmMainCartGroupsTest, AReloadedCartGroupsFileReachesTabsChooserAndButtons) {
    EXPECT_EQ(Tabs()->tabText(0), QStringLiteral("Groups 1 to 20"));
    EXPECT_EQ(Tabs()->tabText(5), QStringLiteral("More"));
    // The last of twenty ranges: 19 * 20 + 1 = 381 up to 400.
    EXPECT_EQ(RangePanel(20)->Caption(), QStringLiteral("Groups 381 to 400"));

    // The cart-group editor saved new definitions and flagged them for reloading.
    Groups().SetCartGroupRangeName(1, QStringLiteral("&Jingles && Beds"));
    Groups().SetCartGroupRangeName(2, QStringLiteral("Promos"));
    Groups().CartGroup(1)->GroupName = QStringLiteral("Station ID");
    ASSERT_TRUE(Groups().WriteCartGroupInfo(true));
    // With the names cleared from memory, those seen after the tick can have come only from the
    // saved file.
    Groups().SetCartGroupRangeName(1, QString());
    Groups().SetCartGroupRangeName(2, QString());
    Groups().CartGroup(1)->GroupName.clear();
    // Given after the save: the button needs a cart to be in use and to show 00:20 beside the
    // reloaded name.
    Splits->Split(1)->CartGroupSplit(1)->HDReferences = {kCart20s};
    // The tick below jumps ahead in time; with automatic play off it is not there to start log
    // items.
    Splits->Settings()->AutoPlayLogItems = false;

    // Counted from the loop's own last check, not from the clock, so the case does not depend on
    // when the program started. 121 seconds is just past two minutes.
    const SDate later{window_->Loop().LastCartGroupCheck.Day,
                      window_->Loop().LastCartGroupCheck.Seconds + 121};
    // Handing the loop a time runs the check at once, without waiting for a timer.
    window_->Loop().Tick(later);
    EXPECT_EQ(Tabs()->tabText(0), QStringLiteral("&Jingles && Beds"));
    EXPECT_EQ(Tabs()->tabText(1), QStringLiteral("Promos"));
    // The tabs keep the ampersands for Qt to interpret, while the panel's caption has them all
    // taken out. "&&" goes completely too, which leaves two blanks between the words.
    EXPECT_EQ(RangePanel(1)->Caption(), QStringLiteral("Jingles  Beds"));
    EXPECT_EQ(RangePanel(2)->Caption(), QStringLiteral("Promos"));
    EXPECT_EQ(Button(1)->Caption(), QStringLiteral("Station ID \n00:20"));
    EXPECT_TRUE(Button(1)->isEnabled());
}

// A base is rounded down to a multiple of 20, so 41 gives 40 and 99 gives 80. The highest accepted
// is 380: 381 is refused although it would round to 380. Bases 0 to 80 have tabs of their own,
// index base / 20; higher ones select "More", whose text then names the range.
TEST_F(frmMainCartGroupsTest, PagingKeepsToWholeRangesAndRefusesBasesOutsideThem) {
    Groups().SetCartGroupRangeName(7, QStringLiteral("Sport"));
    const struct {
        qint16 newBase;
        bool accepted;
        qint16 base;  // after the call
        int tab;
        const char* moreTab;
    } cases[] = {
        {19, true, 0, 0, "More"},
        {-1, false, 0, 0, "More"},
        {41, true, 40, 2, "More"},
        {99, true, 80, 4, "More"},
        {100, true, 100, 5, "Groups 101 to 120 (More)"},
        {121, true, 120, 5, "Sport (More)"},
        {381, false, 120, 5, "Sport (More)"},
        {400, false, 120, 5, "Sport (More)"},
        {380, true, 380, 5, "Groups 381 to 400 (More)"},
        {20, true, 20, 1, "More"},
        {0, true, 0, 0, "More"},
    };
    for (const auto& c : cases) {
        links_.sent.clear();
        // The rows build on each other: a refused base must leave the one from the row before, as
        // 381 leaves 120.
        EXPECT_EQ(window_->SetDisplayCartGroupRangeBase(c.newBase, true), c.accepted) << c.newBase;
        EXPECT_EQ(window_->DisplayCartGroupRangeBase(), c.base) << c.newBase;
        EXPECT_EQ(Tabs()->currentIndex(), c.tab) << c.newBase;
        EXPECT_EQ(Tabs()->tabText(5), QString::fromLatin1(c.moreTab)) << c.newBase;
        // The network is told the rounded base, not the number asked for, and hears nothing of a
        // refused one.
        const QStringList sent =
            c.accepted ? QStringList{QStringLiteral("DIS CG RG,%1 to 0 logged").arg(c.base)}
                       : QStringList{};
        EXPECT_EQ(links_.sent, sent) << c.newBase;
    }

    // The program's own tab changes do not page again through the tab strip, and without
    // NotifyNetwork nothing is sent.
    links_.sent.clear();
    ASSERT_TRUE(window_->SetDisplayCartGroupRangeBase(60, false));
    // Rebuilding the tabs must leave the selection and the base alone: 60 / 20 = 3 stays the
    // current tab.
    window_->UpdateCartGroupTabs();
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 60);
    EXPECT_EQ(Tabs()->currentIndex(), 3);
    EXPECT_TRUE(links_.sent.isEmpty()) << links_.sent.join('|').toStdString();
}

// Uses real mouse clicks on the tabs and panels, so the signal handling between the tab strip and
// the paging is covered as well, which direct calls would pass by.
TEST_F(frmMainCartGroupsTest, TheOperatorPagesWithTheTabsAndChoosesOtherRangesUnderMore) {
    EXPECT_FALSE(window_->CartGroupRangesVisible());
    EXPECT_FALSE(Chooser()->isVisible());

    // A range tab pages and tells the network.
    QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->tabRect(2).center());
    // Tab index 2 is base 2 * 20 = 40.
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 40);
    EXPECT_EQ(links_.sent, QStringList{QStringLiteral("DIS CG RG,40 to 0 logged")});
    EXPECT_FALSE(window_->CartGroupRangesVisible());

    // "More" opens the chooser in front of the buttons without paging.
    links_.sent.clear();
    QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->tabRect(5).center());
    EXPECT_TRUE(window_->CartGroupRangesVisible());
    EXPECT_TRUE(Chooser()->isVisible());
    EXPECT_EQ(Tabs()->currentIndex(), 5);
    // "More" is now the selected tab, yet the base is still 40: selecting that tab opens the
    // chooser and does not count as paging.
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 40);
    EXPECT_TRUE(links_.sent.isEmpty());
    // The renderer keeps a Windows colour value; WinColour turns it into a QColor that can be
    // compared with the palette's.
    const QColor green = WinColour(window_->GreenRenderer()->BackColour());
    EXPECT_EQ(Chooser()->palette().color(QPalette::Window), green);

    // "More" again closes it and the range's tab is selected again.
    QTest::mouseClick(Tabs(), Qt::LeftButton, {}, Tabs()->tabRect(5).center());
    EXPECT_FALSE(window_->CartGroupRangesVisible());
    // Index 2 again, worked out from the base of 40 that stayed in force while the chooser was
    // open.
    EXPECT_EQ(Tabs()->currentIndex(), 2);
    EXPECT_TRUE(links_.sent.isEmpty());

    // Range panel 7: groups 121 to 140, told to the network, the chooser closed.
    window_->ShowCartGroupRangeDisplay();
    QTest::mouseClick(RangePanel(7), Qt::LeftButton, {}, RangePanel(7)->rect().center());
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 120);
    EXPECT_EQ(links_.sent, QStringList{QStringLiteral("DIS CG RG,120 to 0 logged")});
    EXPECT_FALSE(window_->CartGroupRangesVisible());
    EXPECT_FALSE(Chooser()->isVisible());
    // Base 120 lies beyond the five range tabs, so "More" stays selected although the chooser is
    // closed. A selected "More" therefore does not mean an open chooser.
    EXPECT_EQ(Tabs()->currentIndex(), 5);
    EXPECT_EQ(Tabs()->tabText(5), QStringLiteral("Groups 121 to 140 (More)"));

    window_->ToggleCartGroupRangeDisplay();
    EXPECT_TRUE(window_->CartGroupRangesVisible());
    window_->ToggleCartGroupRangeDisplay();
    EXPECT_FALSE(window_->CartGroupRangesVisible());
    // Opening and closing the chooser by the toggle leaves the range alone.
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 120);
}

// The play has to go out before the local one starts. The recorder notes the local state while
// sending, and the splits are looked at afterwards.
TEST_F(frmMainCartGroupsTest, AButtonFiresItsGroupOnTheSlavesFirstThenOnEverySplit) {
    // Group 23 is button 3 at base 20. It has a different cart on each split, so both have
    // something to play.
    Define(23, QStringLiteral("Beds"), {kCart20s}, {kCart25s});
    Define(24, QStringLiteral("Empty"), {});
    ASSERT_TRUE(window_->SetDisplayCartGroupRangeBase(20, false));
    ASSERT_TRUE(Button(3)->isEnabled());

    Button(3)->click();
    EXPECT_EQ(links_.sent, QStringList{QStringLiteral("CG PLAY 23")});
    // Still false means that split 1 was not yet playing the group when the message went out.
    EXPECT_FALSE(links_.groupActiveWhenSent);
    for (qint16 split : {1, 2}) {
        EXPECT_EQ(Splits->Split(split)->CGActive(1), 23) << split;
        EXPECT_EQ(Splits->Split(split)->IsCartGroupPlayerActive(1), 23) << split;
    }

    // A group without carts cannot be fired; without the cart-group feature nothing fires.
    links_.sent.clear();
    Button(4)->click();
    Splits->SetCartGroupFeatureEnabled(false);
    // Calls the handler itself with a button whose group does have carts, so the switched-off
    // feature is the one thing left to stop it.
    window_->hovCartGroup_Click(3);
    Splits->SetCartGroupFeatureEnabled(true);
    EXPECT_TRUE(links_.sent.isEmpty()) << links_.sent.join('|').toStdString();
    // Neither attempt may have started a second group next to the one still playing.
    EXPECT_EQ(Splits->CGActive(2), 0);
}

// Runs through the master modes with the link states that matter to each. The text tells where the
// link goes, the colour how it is doing: 65280 is green, 65535 yellow and 255 red, with red in the
// lowest byte.
TEST_F(frmMainCartGroupsTest, MasterPanelShowsTheMasterModeAndTheStateOfItsLink) {
    const qint32 buttonFace = WinColourValue(QApplication::palette().color(QPalette::Button));
// Each row names only the link states that matter to it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    const struct {
        qint32 masterMode;
        bool serialEnabled;
        qint32 serialMode;
        LinkStates links;
        const char* text;  // after " Master: "
        qint32 colour;
    } cases[] = {
        {0, false, 0, {}, "(Not Configured)", buttonFace},
        {1,
         false,
         0,
         {.ControlServerState = 3, .ControlClientName = "A1"},
         "Connected to A1",
         65280},
        {1, false, 0, {.ControlServerState = 1}, "(No Orvane Connection)", 65535},
        {1, false, 0, {}, "(Off)", 255},
        {2, false, 0, {.MasterConnected = true, .MasterOpen = true}, "Connected to HQ", 65280},
        {2, false, 0, {.MasterOpen = true}, "Not connected to HQ", 65535},
        {2, false, 0, {}, "(Off)", 255},
        {3, true, 0, {.SerialConnected = true}, "Serial: REMOTEHOST ", 65280},
        {3, true, 0, {}, "Serial: REMOTEHOST ", 255},
        {3, true, 1, {.SerialListening = true, .SerialClients = 1}, "Serial: TCP 7010 ", 65280},
        {3, true, 1, {.SerialListening = true}, "Serial: TCP 7010 ", 65535},
        {3, true, 1, {}, "Serial: TCP 7010 ", 255},
        {3, true, 2, {.SerialPortOpen = true}, "Serial: Com7010 ", 65280},
        {3, true, 2, {}, "Serial: Com7010 ", 255},
        {3, true, 5, {}, " ", 0},
        {3, false, 0, {.SerialConnected = true}, "", 0},
        {4, false, 0, {}, "", 0},
    };
#pragma GCC diagnostic pop
    for (const auto& c : cases) {
        // Address and port are the same for each row, so a row's text shows which of them its mode
        // uses: "HQ" in mode 2, "REMOTEHOST" or 7010 on a serial link.
        ChangeLinks([&c](auto& links) {
            links.MasterAddress = QStringLiteral("HQ");
            links.SerialRemoteAddress = QStringLiteral("REMOTEHOST");
            links.SerialPortNumber = 7010;
            links.MasterMode = c.masterMode;
            links.SerialEnabled = c.serialEnabled;
            links.SerialMode = c.serialMode;
        });
        // Must be set before the update, which is when the window looks at the link states.
        links_.states = c.links;
        window_->UpdateNetMasterCaption();
        EXPECT_EQ(MasterPanel()->Caption(),
                  QStringLiteral(" Master: ") + QString::fromLatin1(c.text))
            << c.text;
        // Compared by the lowest 24 bits, the three colour bytes, as the expected button face
        // comes from the palette and the others are plain numbers.
        EXPECT_EQ(MasterPanel()->BackColour(), c.colour & 0xFFFFFF) << c.text;
    }
}

TEST_F(frmMainCartGroupsTest, SlavesAndLoggingPanelsFollowTheirSettings) {
    EXPECT_EQ(Status()->PanelText(QStringLiteral("netslaves")),
              QStringLiteral("Slaves: (Not Configured)"));
    ChangeLinks([](auto& links) { links.AllowSlaveConnections = true; });
    links_.slaves = 3;
    links_.slaveSplits = 5;
    window_->UpdateNetMasterCaption();
    // Five, not seven: the recorder would add two for the program's own splits, so the panel has
    // to ask for the slaves' splits alone.
    EXPECT_EQ(Status()->PanelText(QStringLiteral("netslaves")),
              QStringLiteral("Slaves: 3  (Splits: 5)"));

    const struct {
        bool logFeature;
        bool generate;
        const char* text;
    } cases[] = {{true, true, "Logging OK"}, {true, false, "Logging OFF!"}, {false, true, ""}};
    // In the last row the settings ask for log files but the feature is off; the panel is then
    // empty and gives no warning.
    for (const auto& c : cases) {
        Splits->SetLogFeatureEnabled(c.logFeature);
        Splits->Settings()->GenerateLogFiles = c.generate;
        window_->UpdateLoggingCaption();
        EXPECT_EQ(Status()->PanelText(QStringLiteral("logging")), QString::fromLatin1(c.text))
            << c.text;
    }
}

// Works the layout out again from the area's size and compares it to the pixel, so a change to the
// margins in the window needs the same change here.
TEST_F(frmMainCartGroupsTest, TheButtonsShareTheAreaBesideTheTabsAndTheMasterPanelCoversItsPanel) {
    const QRect area = Area()->rect();
    const QRect tabs = Tabs()->geometry();
    EXPECT_EQ(tabs.right(), area.right());
    EXPECT_EQ(tabs.height(), area.height());
    // Six tabs of equal height: "More" is the bottom sixth.
    EXPECT_NEAR(Tabs()->tabRect(5).top(), area.height() * 5 / 6, 6);

    // Twenty buttons share the height less 8 pixels, rounded to whole pixels. An area of 600 gives
    // 592 / 20 = 29.6, so 30 each.
    const int h = qRound((area.height() - 8) / 20.0);
    const int w = area.width() - tabs.width() - 8;
    // The first and the last button are enough, since the tops are h apart: with h = 30 they lie
    // at 2 and at 2 + 30 * 19 = 572.
    for (int i : {1, 20}) EXPECT_EQ(Button(i)->geometry(), QRect(2, 2 + h * (i - 1), w, h)) << i;
    EXPECT_EQ(Chooser()->geometry(), QRect(4, 4, w, area.height() - 8));
    // Placed relative to the chooser and not the area, hence the left edge of 0. Two pixels less
    // height than the step leaves a gap between panels.
    EXPECT_EQ(RangePanel(20)->geometry(), QRect(0, h * 19, w, h - 2));

    // This rectangle is relative to the status bar, while the master panel is placed beside the
    // bar, so the bar's own position is added before comparing.
    const QRect netmaster = Status()->PanelRect(QStringLiteral("netmaster"));
    EXPECT_EQ(MasterPanel()->geometry(), QRect(Status()->x() + netmaster.left(), Status()->y() + 2,
                                               netmaster.width(), Status()->height() - 2));
    // Without a width the comparison above could hold for a panel nobody can see.
    EXPECT_GT(netmaster.width(), 0);
}

}  // namespace

// Starts the groups on the engine and never clicks, so the light has to follow the play itself and
// not the button's click handler.
TEST_F(frmMainCartGroupsTest, AGroupFiredByAnyRouteLightsItsButtonForAMomentWhileTheButtonsShowIt) {
    Define(3, QStringLiteral("Beds"), {kCart20s}, {kCart25s});
    Define(23, QStringLiteral("Beds Again"), {kCart20s}, {kCart25s});
    // Collects the places of the buttons that are lit, so one comparison shows both that the right
    // one is on and that no other is.
    const auto lit = [this] {
        QList<int> buttons;
        for (int i = 1; i <= frmMain::kCartGroupButtons; ++i)
            if (Button(i)->Value()) buttons << i;
        return buttons;
    };
    // Fired as a master's or a hardware line's play arrives, not by the button.
    ASSERT_TRUE(Splits->CartGroupPlay(3, 0));
    EXPECT_EQ(lit(), QList<int>{3});
    // Keeps events running and returns as soon as the light is out; five seconds is the limit, not
    // the expected time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit().isEmpty(); }, 5000));

    // A group of a range the buttons do not show lights nothing.
    ASSERT_TRUE(Splits->CartGroupPlay(23, 0));
    // Button 3 shows group 3 at base 0, so lighting it for group 23 would be wrong.
    EXPECT_EQ(lit(), QList<int>{});
    // Shown, group 23 is button 3.
    ASSERT_TRUE(Splits->CartGroupDumpAll(0));
    ASSERT_TRUE(window_->SetDisplayCartGroupRangeBase(20, false));
    ASSERT_TRUE(Splits->CartGroupPlay(23, 0));
    EXPECT_EQ(lit(), QList<int>{3});
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit().isEmpty(); }, 5000));
}

// Goes the operator's way without a mouse, checking both the range and the focus after each stage,
// because the next key goes to whichever widget has the focus.
TEST_F(frmMainCartGroupsTest, TheKeyboardReachesEveryRangeThroughTheTabsAndTheListOfAllRanges) {
    window_->activateWindow();
    // Qt reports a focus widget only while one of the program's windows is active, so without this
    // wait the focus checks would see null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    const auto focus = [] { return QApplication::focusWidget(); };
    Tabs()->setFocus();
    ASSERT_EQ(focus(), Tabs());

    // Stacked down the edge, the tabs follow Up and Down.
    QTest::keyClick(Tabs(), Qt::Key_Down);
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 20);
    QTest::keyClick(Tabs(), Qt::Key_Up);
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 0);

    // Down to "More" and Space: the list of all ranges opens on the range shown.
    for (int i = 0; i < 5; ++i) QTest::keyClick(Tabs(), Qt::Key_Down);
    ASSERT_EQ(Tabs()->currentIndex(), 5);
    // Five presses reach "More" at index 5. The first four paged to 20, 40, 60 and 80, the fifth
    // changes nothing.
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 80);
    QTest::keyClick(Tabs(), Qt::Key_Space);
    ASSERT_TRUE(window_->CartGroupRangesVisible());
    // The list opens on the range shown: 80 / 20 + 1 = 5.
    EXPECT_EQ(focus(), RangePanel(5));

    // On to range 12 and Enter: groups 221 to 240, the list closed, the keys back on the tabs.
    for (int i = 0; i < 7; ++i) QTest::keyClick(focus(), Qt::Key_Down);
    EXPECT_EQ(focus(), RangePanel(12));
    QTest::keyClick(focus(), Qt::Key_Return);
    // Panel 12 is base (12 - 1) * 20 = 220.
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 220);
    EXPECT_FALSE(window_->CartGroupRangesVisible());
    EXPECT_EQ(focus(), Tabs());

    // Ctrl+Alt+0 opens it on the range shown; Escape closes it, paging nothing.
    QTest::keyClick(Tabs(), Qt::Key_0, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(window_->CartGroupRangesVisible());
    EXPECT_EQ(focus(), RangePanel(12));
    // From 12 eight presses lead to 20, the last range, so Escape is tried with a different panel
    // focused than the one shown.
    for (int i = 0; i < 8; ++i) QTest::keyClick(focus(), Qt::Key_Down);
    EXPECT_EQ(focus(), RangePanel(20));
    QTest::keyClick(focus(), Qt::Key_Escape);
    EXPECT_FALSE(window_->CartGroupRangesVisible());
    // Moving through the list does not page; it takes Enter or a click to choose.
    EXPECT_EQ(window_->DisplayCartGroupRangeBase(), 220);
    EXPECT_EQ(focus(), Tabs());
}
