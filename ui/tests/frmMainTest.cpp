// The program's window started offscreen on the built-in demo profile.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include "platform/audioengine/Players.h"
#include "platform/utility/Clock.h"
#include "platform/utility/DateTimeUtilities.h"
#include "ui/DemoProfile.h"
#include "ui/tests/DemoWindowFixture.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "ui/frmMain.h"
#include "ui/frmSplitDisplay.h"

namespace {

// Drives the whole main window on the two-split demo profile: its layout and menus, setting and
// playing breaks, reloading settings, switching the log feature off and closing. Tests call Start
// first and then use the window's own click handlers, reading the outcome from the global Splits
// engine, the split displays and messages_, which collects the texts shown to the operator. The
// last test moves the test clock by hand through RunStation and reads the reconcile files to see
// which carts were played. The break time here is 36120 s after midnight, 10:02.
constexpr float kFirstDemoBreak = 10 * 3600 + 120;  // the demo's first break after 10:00
// The LogStatus() value the tests expect while a split's break plays.
constexpr qint32 kPlaying = 5;

class frmMainTest : public DemoWindowFixture {
protected:
    // Matches on the raw text, so a prefix has to include the & of the mnemonic. Hidden actions
    // are left out, which lets a test see a menu entry disappear without caring whether it was
    // deleted or just hidden.
    QStringList ActionTexts(const QString& prefix) const {
        QStringList texts;
        for (const QAction* action : window_->findChildren<QAction*>())
            if (action->text().startsWith(prefix) && action->isVisible()) texts << action->text();
        return texts;
    }
};

TEST_F(frmMainTest, StartsOnTheDemoProfileWithBothSplitsAndTheirBreaks) {
    Start();
    ASSERT_EQ(window_->SplitDisplays().size(), 2);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Halvane Orvane Network v4.0"));
    EXPECT_GE(window_->width(), frmMain::kMinWidth);
    EXPECT_GE(window_->height(), frmMain::kMinHeight);
    EXPECT_EQ(Splits->GetCurrentBreakDate().Seconds, kFirstDemoBreak);
    for (const frmSplitDisplay* display : window_->SplitDisplays()) {
        EXPECT_FALSE(display->BreakLines().isEmpty());
        // The current break is loaded, ready to be cued into the players.
        ASSERT_TRUE(display->Split()->CurrentBreak());
        EXPECT_GE(display->Split()->CurrentBreak()->Count(), 1);
    }
    // One View Log and one Split Settings entry per split.
    EXPECT_EQ(ActionTexts(QStringLiteral("&1 : ")),
              QStringList({QStringLiteral("&1 : North"), QStringLiteral("&1 : North")}));
    EXPECT_EQ(ActionTexts(QStringLiteral("&2 : ")).size(), 2);
    // Side by side, sharing the client area's width.
    const QRect first = window_->SplitDisplays()[0]->geometry();
    const QRect second = window_->SplitDisplays()[1]->geometry();
    EXPECT_EQ(first.top(), second.top());
    EXPECT_EQ(first.width(), second.width());
    // With equal widths and tops, the second display starting where the first ends means no gap
    // and no overlap.
    EXPECT_EQ(second.left(), first.width());

    const QString shot = root_.path() + QStringLiteral("/orvanenet4.png");
    EXPECT_TRUE(window_->grab().save(shot));
    // The temporary folder, and the picture with it, is deleted unless the variable is set to
    // something. An unset and an empty variable count the same.
    root_.setAutoRemove(qEnvironmentVariableIsEmpty("ORVANE_KEEP_SCREENSHOT"));
    if (!root_.autoRemove()) qInfo("screenshot: %s", qPrintable(shot));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

TEST_F(frmMainTest, TilesUpToTwelveSplitsInRowsWhoseLastRowSharesTheWidth) {
    // Each case gives the number of splits and how many displays are expected in each row, from
    // the top.
    const struct {
        int splits;
        QList<int> perRow;
    } cases[] = {{1, {1}},    {3, {3}},       {4, {2, 2}},     {5, {3, 2}},     {7, {4, 3}},
                 {8, {4, 4}}, {9, {3, 3, 3}}, {10, {4, 4, 2}}, {11, {4, 4, 3}}, {12, {4, 4, 4}}};
    const QSize client(1200, 900);
    for (const auto& c : cases) {
        const QList<QRect> rects = frmMain::TileRects(c.splits, client);
        // Has to hold before the loops index rects. The entries of perRow add up to the number of
        // splits, so index stays within the list.
        ASSERT_EQ(rects.size(), c.splits) << c.splits;
        int index = 0;
        for (int row = 0; row < c.perRow.size(); ++row) {
            const int height = qRound(900.0 / c.perRow.size());
            for (int k = 0; k < c.perRow[row]; ++k, ++index) {
                // The width is divided by the row's own count, so a short last row gets wider
                // displays. With 10 splits in rows of 4, 4 and 2, the first rows hold displays of
                // 300 pixels and the last two of 600, each 300 high; display 9 lies at (0, 600).
                const QRect expected(k * (1200 / c.perRow[row]), row * height, 1200 / c.perRow[row],
                                     height);
                EXPECT_EQ(rects[index], expected) << c.splits << " splits, display " << index + 1;
            }
        }
    }
    EXPECT_TRUE(frmMain::TileRects(0, client).isEmpty());
    // The limit itself is wide enough: 999 is too narrow, 1000 is not.
    EXPECT_TRUE(frmMain::ScreenTooNarrow(999));
    EXPECT_FALSE(frmMain::ScreenTooNarrow(1000));
}

TEST_F(frmMainTest, TheBreakMenuSetsTheBreakToPlayNextButNotWhileABreakPlays) {
    Start();
    QMenu* menu = window_->EditLogMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("Set This Break to play next"));
    EXPECT_EQ(entries[2]->text(), QStringLiteral("Edit this Break"));

    // 36120 + 480 = 36600 s, the demo's break at 10:10.
    const float later = kFirstDemoBreak + 8 * 60;
    // The menu handler takes no time of its own. It works on the break the menu was last opened
    // for, so ShowEditLogMenu has to come first.
    window_->ShowEditLogMenu(later, QPoint(10, 10));
    window_->mnuEditSetnext_Click();
    EXPECT_EQ(Splits->GetCurrentBreakDate().Seconds, later);

    window_->cmdPlayBreak_Click();
    for (const frmSplitDisplay* display : window_->SplitDisplays())
        EXPECT_EQ(display->Split()->LogStatus(), kPlaying);
    // The same two steps as before, but with the break playing they must lead to a message and
    // leave the current break alone.
    window_->ShowEditLogMenu(kFirstDemoBreak, QPoint(10, 10));
    window_->mnuEditSetnext_Click();
    EXPECT_EQ(messages_, QStringList(QStringLiteral(
                             "You cannot Change the current break while the Log is playing")));
    EXPECT_EQ(Splits->GetCurrentBreakDate().Seconds, later);

    // Dumping the running break cues the next one.
    window_->cmdDumpBreak_Click();
    EXPECT_NE(window_->SplitDisplays()[0]->Split()->LogStatus(), kPlaying);
    // The dumped break was the one at 10:10, so the next is 36720 s, 10:12.
    EXPECT_EQ(Splits->GetCurrentBreakDate().Seconds, later + 120);
}

TEST_F(frmMainTest, ReloadedSettingsRemoveAndRecreateSplitDisplays) {
    Start();
    Splits->Settings()->SetNumberSplits(1);
    // Changing the number of splits has no effect on the window in this test until LoadSettings
    // brings the displays in line with it.
    ASSERT_TRUE(window_->LoadSettings());
    EXPECT_EQ(window_->SplitDisplays().size(), 1);
    EXPECT_TRUE(ActionTexts(QStringLiteral("&2 : ")).isEmpty());
    EXPECT_EQ(window_->SplitDisplays()[0]->geometry().left(), 0);

    Splits->Settings()->SetNumberSplits(2);
    ASSERT_TRUE(window_->LoadSettings());
    ASSERT_EQ(window_->SplitDisplays().size(), 2);
    EXPECT_EQ(window_->SplitDisplays()[1]->SplitNumber(), 2);
    // The entries come back with the second split's name, one for its log and one for its
    // settings.
    EXPECT_EQ(ActionTexts(QStringLiteral("&2 : ")),
              QStringList({QStringLiteral("&2 : South"), QStringLiteral("&2 : South")}));
}

TEST_F(frmMainTest, WithoutTheLogFeatureNoBreakIsCuedAndTheLogControlsAreHidden) {
    Start(QStringLiteral("/disablelog"));
    EXPECT_FALSE(window_->LogFeatureEnabled());
    EXPECT_FALSE(Splits->LogFeatureEnabled());
    // A negative time stands for no current break.
    EXPECT_LT(Splits->GetCurrentBreakDate().Seconds, 0);
    EXPECT_TRUE(ActionTexts(QStringLiteral("&View Log")).isEmpty());
    EXPECT_TRUE(ActionTexts(QStringLiteral("Update Future Log Warning")).isEmpty());
    EXPECT_EQ(ActionTexts(QStringLiteral("Display Cart &Groups")).size(), 1);
}

TEST_F(frmMainTest, OnlyTheOperatorsCloseIsAskedAbout) {
    Start();
    // The operator's close box: "No" keeps the program running.
    QCloseEvent asked;
    // Qt marks events that come from the window system as spontaneous, and this is how the window
    // can tell the operator's close from the program's. The test helper sets that mark on a
    // hand-made event.
    QSpontaneKeyEvent::setSpontaneous(&asked);
    // Delivered through notify, since sendEvent would clear the spontaneous mark before the window
    // saw it.
    QApplication::instance()->notify(window_.get(), &asked);
    EXPECT_FALSE(asked.isAccepted());
    EXPECT_EQ(messages_, QStringList(QStringLiteral(
                             "Are you sure you want to quit from Halvane Orvane Network v4.0?")));
    ASSERT_NE(Splits, nullptr);

    // The program closing itself asks nothing and shuts the engine down.
    messages_.clear();
    // close() sends an event without the spontaneous mark, so the question is skipped and the
    // engine is gone when the call returns.
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_EQ(Splits, nullptr);
}

}  // namespace

namespace {

// Moves the clock, every split's players and the main loop on together, 100 ms at a time.
void RunStation(frmMain& window, double seconds) {
    // Adding 0.5 rounds to the nearest step instead of cutting down: 5.1 s gives 51 steps even if
    // the product falls just under 51.
    for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
        // The order matters within a step: the clock moves first, the players then catch up with
        // it, and the main loop last sees both at the new time.
        Clock::Advance(100);
        for (frmSplitDisplay* display : window.SplitDisplays())
            if (display->Split() && display->Split()->Players()) display->Split()->Players()->Tick();
        window.Loop().Tick(DateTimeUtilities::Now());
        QCoreApplication::processEvents();
    }
}

// The carts of a split's reconcile lines of the demo's day, in order.
QStringList ReconciledCarts(int split) {
    QFile file(DemoProfile::SourceFolder(ProfileDataFolder, split) + QStringLiteral("/260115.rec"));
    QStringList carts;
    // A missing file gives an empty list, so a test that expects carts fails on the comparison.
    if (!file.open(QIODevice::ReadOnly)) return carts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        carts << line.split(QLatin1Char('|')).value(2).trimmed();
    return carts;
}

}  // namespace

TEST_F(frmMainTest, SettingsConfirmedWhileABreakPlaysLeaveItToEndReconciledAndTheNextOnTime) {
    Start();
    ASSERT_EQ(Splits->GetCurrentBreakDate().Seconds, kFirstDemoBreak);
    // 10:02:05: the break plays on both splits (split 1 carts of 20 s and 15 s, split 2 one of
    // 25 s).
    RunStation(*window_, 125);
    ASSERT_TRUE(Splits->LogRunning());
    ASSERT_EQ(Splits->Split(1)->LogStatus(), kPlaying);
    // Kept to show that confirming the settings leaves the players in place. New ones would cut
    // off the carts being played.
    Players* before = Splits->Split(1)->Players();

    // The operator confirms the general settings, changing nothing that plays.
    cSettings::SetDialog([](cSettings&) { return true; });
    window_->mnuOrvaneSettings_Click();
    cSettings::SetDialog({});
    EXPECT_EQ(Splits->Split(1)->Players(), before);
    EXPECT_EQ(Splits->Split(1)->LogStatus(), kPlaying);

    // By 10:03:55 the break has ended on both splits and every cart of it is reconciled.
    RunStation(*window_, 110);
    // The longer break, 20 s + 15 s, ended about 10:02:35, well before this point.
    EXPECT_FALSE(Splits->LogRunning());
    EXPECT_EQ(ReconciledCarts(1), QStringList({"901", "902"}));
    EXPECT_EQ(ReconciledCarts(2), QStringList({"903"}));
    EXPECT_EQ(Splits->GetCurrentBreakDate().Seconds, kFirstDemoBreak + DemoProfile::kSpacing);
    // The next break starts at its time.
    RunStation(*window_, 5.1);
    // 10:03:55 plus 5.1 s is 10:04:00.1, one step past the start of the next break.
    EXPECT_TRUE(Splits->LogRunning());
    for (int split = 1; split <= 2; ++split) EXPECT_EQ(Splits->Split(split)->LogStatus(), kPlaying) << split;
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}
