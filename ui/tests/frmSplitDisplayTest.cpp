// The split display bound to the splits of the two-split demo profile on the test clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

#include "platform/utility/Clock.h"
#include "ui/tests/DemoFixture.h"
#include "ui/DemoProfile.h"
#include "platform/audioengine/HDItemList.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplits.h"
#include "ui/frmSplitDisplay.h"
#include "ui/uCGPlayer.h"
#include "ui/uLogPlayer.h"
#include "platform/controls/uStatusBar.h"

namespace {

// Binds split displays to the two demo splits at a fixed test time and checks what the operator
// sees and clicks: the break list and its colours, the log menu, the future-log panel, the player
// layout and the cue timer. SetUp writes the demo, sets the clock, loads the splits and cues a
// break; Show then creates displays that read from those shared splits. Many tests run a table of
// cases in a loop, with an arrange step before the check and, where needed, a reset between cases.
// Row positions are in twips, 15 to a pixel, while widgets and images use pixels.
constexpr float kTen = 36000;
constexpr int kBreaks = 5;  // 10:00 to 10:08
// 36120 s after midnight, 10:02, which SetUp cues as the current break.
constexpr float kCurrent = kTen + 120;

class frmSplitDisplayTest : public DemoFixture {
protected:
    // The steps depend on one another: the demo's files must exist before the splits load, the
    // clock is set before that so that today is the demo's day, and a break can be cued once the
    // day's log is open.
    void SetUp() override {
        EnsureWidgetApplication();
        WriteDemo(kTen, kBreaks);
        Clock::SetTestTime(QDateTime(QDate(2026, 1, 15), QTime(10, 1), Qt::LocalTime));
        LoadSplits();
        // Within the threshold the demo's 35 s and 25 s breaks agree, so rows are not red.
        splits_->Settings()->BreakLengthMismatchThreshold = 20;
        ASSERT_TRUE(splits_->OpenLogFileByDate(kToday));
        // With the clock at 10:01, this break is the next to come and the one at 10:00 already
        // lies in the past, which gives the rows their different colours.
        ASSERT_TRUE(splits_->BreakCueSD(SDate{kToday, kCurrent}, true, false, 0, false));
    }
    // The displays point into splits_, so they are destroyed before the base fixture releases it.
    void TearDown() override {
        displays_.clear();
        DemoFixture::TearDown();
    }

    // A window bound to the split, laid out and drawn as the main window shows it.
    frmSplitDisplay* Show(qint16 split, bool show = true) {
        // displays_ owns the window; callers get a plain pointer that holds until TearDown.
        displays_.push_back(std::make_unique<frmSplitDisplay>());
        frmSplitDisplay* display = displays_.back().get();
        display->resize(600, 700);
        // The feature switches are copied from the splits here, so a test has to change them
        // before it calls Show.
        display->SetLogFeatureEnabled(splits_->LogFeatureEnabled());
        display->SetCartGroupFeatureEnabled(splits_->CartGroupFeatureEnabled());
        display->SetSplits(splits_.get());
        // Binding comes last, when size and switches are known. Split 0 gives a display that is
        // not bound to any split.
        display->SetSplit(splits_->Split(split));
        if (show) display->show();
        return display;
    }
    cSplit* Split(qint16 n) const { return splits_->Split(n); }

    std::vector<std::unique_ptr<frmSplitDisplay>> displays_;
};

// The date is the test clock's day, written in the default locale as the caption writes it.
QString Today() { return QLocale().toString(QDate(2026, 1, 15), QStringLiteral("dd MMM yyyy")); }

TEST_F(frmSplitDisplayTest, ShowsEachSplitsBreaksFromTheFirstInRowsAlignedAcrossTheWindows) {
    frmSplitDisplay* north = Show(1);
    frmSplitDisplay* south = Show(2);
    EXPECT_EQ(north->Caption(), QStringLiteral("North : ") + Today());
    EXPECT_EQ(south->Caption(), QStringLiteral("South : ") + Today());

    const QStringList lines = north->BreakLines();
    ASSERT_GE(lines.size(), 3);
    // A line reads as marker, time, row colour, then each cart with its length and the total: 0:20
    // + 0:15 = 00:35. The marker > is the current break, two spaces any other.
    EXPECT_EQ(lines[0], QStringLiteral("  10:00 [yellow] Bakery Morning Offer 901 0:20 | "
                                       "Garden Centre 902 0:15 | Total: 00:35"));
    EXPECT_EQ(lines[1], QStringLiteral("> 10:02 [green] Bakery Morning Offer 901 0:20 | "
                                       "Garden Centre 902 0:15 | Total: 00:35"));
    EXPECT_EQ(south->BreakLines()[1],
              QStringLiteral("> 10:02 [green] Harbour Festival 903 0:25 | Total: 00:25"));

    // Entry 0 stands for no row; every row is as tall as the largest break of its time, so
    // the one-item breaks of the south split sit exactly beside the two-item ones.
    ASSERT_EQ(north->BreakRows.size(), lines.size() + 1);
    EXPECT_EQ(north->BreakRows[0].Top, 0);
    EXPECT_EQ(north->BreakRows[0].Bottom, 0);
    EXPECT_EQ(north->BreakRows[0].BreakIndex, 0);
    // Asserted before the loop, which indexes both lists with the same row number.
    ASSERT_EQ(south->BreakRows.size(), north->BreakRows.size());
    for (int r = 1; r < north->BreakRows.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(north->BreakRows[r].BreakIndex, r);
        // Comparing both windows row by row shows the alignment: South's single 25 s cart gets the
        // height of North's two.
        EXPECT_EQ(south->BreakRows[r].Top, north->BreakRows[r].Top);
        EXPECT_EQ(south->BreakRows[r].Bottom, north->BreakRows[r].Bottom);
        if (r > 1) {
            // Rows are 90 twips apart, 6 pixels.
            EXPECT_EQ(north->BreakRows[r].Top, north->BreakRows[r - 1].Bottom + 90);
        }
    }
    // The first row starts 4 pixels down: 60 / 15.
    EXPECT_EQ(north->BreakRows[1].Top, 60);
    EXPECT_EQ(lines.size(), kBreaks);

    // A list lower than one row still shows that row, and only that one.
    // (The players give way down to their strips first, so the window is lower still.)
    north->resize(600, 150);
    // The area's height is brought from pixels to twips before it is compared with the row's
    // bottom, to be sure the row really does not fit.
    EXPECT_LT(north->LogArea()->height() * 15, north->BreakRows[1].Bottom);
    EXPECT_EQ(north->BreakLines().size(), 1);

    // The operator cannot close it; only its owner ends it.
    EXPECT_FALSE(north->close());
    EXPECT_TRUE(north->isVisible());
}

TEST_F(frmSplitDisplayTest, TheListAppearsWhenTheSplitOpensItsLogAfterTheWindowWasShown) {
    // As at start-up: the window is shown before the split has read today's log.
    ASSERT_FALSE(Split(1)->OpenLogFileByDate(kToday + 5));
    // Opening a day without a log failed just above, so the split has none loaded and the caption
    // is its name without a date.
    frmSplitDisplay* north = Show(1);
    EXPECT_TRUE(north->BreakLines().isEmpty());
    EXPECT_EQ(north->Caption(), QStringLiteral("North"));

    // The call goes to the split, not to the window: the display has to follow the split's change
    // by itself.
    Split(1)->UpdateSettings(true);
    EXPECT_EQ(north->Caption(), QStringLiteral("North : ") + Today());
    ASSERT_FALSE(north->BreakLines().isEmpty());
    EXPECT_TRUE(north->BreakLines().front().startsWith(QLatin1String("> 10:00 ")))
        << north->BreakLines().front().toStdString();
}

TEST_F(frmSplitDisplayTest, RowsDisagreeingWithTheOtherSplitsAreRedWithTheCurrentBreakStillMarked) {
    // North's 35 s and South's 25 s differ by 10 s. That is within the 20 s SetUp allows, but
    // beyond a threshold of 0.
    splits_->Settings()->BreakLengthMismatchThreshold = 0;
    frmSplitDisplay* north = Show(1);
    const QStringList lines = north->BreakLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("  10:00 [red] "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("> 10:02 [red] "))) << lines[1].toStdString();
}

TEST_F(frmSplitDisplayTest, DisplayBreakScrollsTheListAndANegativeTimeIsOnlyStored) {
    frmSplitDisplay* north = Show(1);
    // The cases run in this order on one display, and each starts where the one before left the
    // list.
    struct Case {
        const char* name;
        std::function<void()> act;
        float time;
        const char* first;
    };
    // A time between breaks shows the next one: 10:02:10 leads to 10:04. The negative time is
    // stored but does not scroll, so the list still starts at 10:04 from the case before. The jump
    // then returns to the current break at 10:02.
    const Case cases[] = {
        {"to a break", [&] { north->DisplayBreak(kTen + 240); }, kTen + 240, "  10:04"},
        {"between breaks", [&] { north->DisplayBreak(kTen + 130); }, kTen + 130, "  10:04"},
        {"negative", [&] { north->DisplayBreak(-5); }, -5, "  10:04"},
        {"jump to current", [&] { north->UpdateLogDisplay(true); }, kCurrent, "> 10:02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(north->DisplayBreakTime, c.time);
        ASSERT_FALSE(north->BreakLines().isEmpty());
        EXPECT_TRUE(north->BreakLines().front().startsWith(QLatin1String(c.first)))
            << north->BreakLines().front().toStdString();
    }
}

TEST_F(frmSplitDisplayTest, RightClickOnABreakRowAsksForTheBreakMenuWithItsTime) {
    frmSplitDisplay* north = Show(1);
    ASSERT_GE(north->BreakRows.size(), 3);
    const BreakRow second = north->BreakRows[2];
    // The middle of the row, divided by 15 to get the pixel the mouse event needs.
    const int inSecond = (second.Top + second.Bottom) / 2 / 15;
    // 45 twips is half of the 90 between two rows, so this point lies in neither.
    const int betweenRows = (north->BreakRows[1].Bottom + 45) / 15;

    struct Case {
        const char* name;
        Qt::MouseButton button;
        int y;
        bool asked;
    };
    const Case cases[] = {{"right on a row", Qt::RightButton, inSecond, true},
                          {"right between rows", Qt::RightButton, betweenRows, false},
                          {"left on a row", Qt::LeftButton, inSecond, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at(100, c.y);
        const QRgb before = north->LogImage().pixel(at);
        int asked = 0;
        float time = -1;
        qint16 split = 0;
        QRgb during = before;
        QRgb frame = before;
        // The slot runs while the click is being handled, the one moment when the frame is drawn.
        // It therefore takes its pixels inside the lambda, at the clicked point and at x = 3 on
        // the row's left edge.
        const QMetaObject::Connection connection =
            QObject::connect(north, &frmSplitDisplay::EditLogMenuRequested,
                             [&](qint16 splitNumber, float breakTime, QPoint) {
                                 ++asked;
                                 split = splitNumber;
                                 time = breakTime;
                                 during = north->LogImage().pixel(at);
                                 frame = north->LogImage().pixel(3, at.y());
                             });
        QTest::mouseClick(north->LogArea(), c.button, {}, at);
        // The slot holds references to this pass's variables, so it must be gone before they are.
        QObject::disconnect(connection);
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        if (!c.asked) continue;
        EXPECT_EQ(split, 1);
        EXPECT_EQ(time, kCurrent);
        // The row shows framed in black while the menu is up, its colours and text as they
        // were (an inversion made them unreadable), and is drawn afresh after it.
        EXPECT_EQ(during & 0xFFFFFF, before & 0xFFFFFF);
        // The mask drops the alpha byte, which leaves 0 for black.
        EXPECT_EQ(frame & 0xFFFFFF, 0u);
        // Compared after the click has returned, when the row must look as it did before.
        EXPECT_EQ(north->LogImage().pixel(at), before);
    }
}

// The contrast of two colours, as readers' guidelines measure it (1 to 21).
double Contrast(QColor a, QColor b) {
    const auto luminance = [](const QColor& colour) {
        // Luminance is a weighted sum of light, so each stored channel value is first turned back
        // into a linear one.
        const auto linear = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White against
    // black gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(frmSplitDisplayTest, TheTimesReadOnTheGreenAndYellowRows) {
    frmSplitDisplay* north = Show(1);
    const QStringList lines = north->BreakLines();
    ASSERT_GE(lines.size(), 2);
    // The rest of the test is about these two colours, so it stops here if the rows have others.
    ASSERT_TRUE(lines[0].contains("[yellow]") && lines[1].contains("[green]"));
    const QImage image = north->LogImage();
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(lines[row - 1].toStdString());
        // The time at the row's left: its background the row's colour, its text the pixels
        // farthest from it.
        const int top = north->BreakRows[row].Top / 15 + 1;
        // Counts the colours in a patch of 40 by 14 pixels over the time. Most of the patch is
        // background, so the most frequent colour is the row's own.
        QMap<QRgb, int> counts;
        for (int y = top; y < top + 14; ++y)
            for (int x = 4; x < 44; ++x) ++counts[image.pixel(x, y)];
        // Starts from a colour with no alpha. If the patch does not hold it, its count is 0 and
        // the first real colour takes its place.
        QRgb most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(most)) most = it.key();
        const QColor background(most);
        // 1 is the lowest contrast there is. Smoothed edges of the letters lie between text and
        // background, so the maximum finds the text's full colour.
        double best = 1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, Contrast(QColor(it.key()), background));
        EXPECT_GE(best, 4.5) << background.name().toStdString();
    }
}

TEST_F(frmSplitDisplayTest, AClickOnTheRemoteStatusPanelListsTheConnectedRemotes) {
    frmSplitDisplay* north = Show(1);
    // The presenter stands in for the message box: it records what would be shown and answers OK,
    // so nothing blocks the test.
    QList<MessageService::Message> shown;
    MessageService::SetPresenter([&](const MessageService::Message& message) {
        shown << message;
        return MessageService::OK;
    });
    auto* bar = north->findChild<uStatusBar*>();
    ASSERT_NE(bar, nullptr);
    // First a click on another panel of the same bar, to show that the place of the click decides
    // and not the click alone.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->PanelRect(QStringLiteral("status")).center());
    EXPECT_TRUE(shown.isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->PanelRect(QStringLiteral("remotestatus")).center());
    // The presenter refers to the local list and is shared by the program, so it is removed before
    // the list goes out of scope.
    MessageService::SetPresenter({});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).text, QStringLiteral("There are no Remotes currently connected"));
    EXPECT_EQ(shown.at(0).icon, MessageService::Icon::Information);
}

TEST_F(frmSplitDisplayTest, FutureLogPanelNamesTheDaysWithoutALogInEitherFolder) {
    frmSplitDisplay* north = Show(1);
    cSplit* split = Split(1);
    // The demo keeps tomorrow's log in the source folder; the cases lay out days 2 to 4.
    enum Where { None, Dest, Source, EmptyDest, EmptySource };
    struct Case {
        const char* name;
        int warningDays;
        Where day2, day3, day4;
        bool checked;
        QString text;
        qint32 colour;
    };
    // Days 2 and 4 after the 15th are the 17th and the 19th, written in the system's short date
    // format as the panel does.
    const QString short2 = QLocale::system().toString(QDate(2026, 1, 17), QLocale::ShortFormat);
    const QString short4 = QLocale::system().toString(QDate(2026, 1, 19), QLocale::ShortFormat);
    const Case cases[] = {
        {"no warning days", 0, None, None, None, false, "Not checking logs", 65280},
        {"all present, empty files count", 4, Source, EmptyDest, EmptySource, true,
         "All Logs available", 65280},
        {"days 2 and 4 missing", 4, None, Dest, None, true,
         "No logs for : " + short2 + ", " + short4, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each weekday and hour, so the result does not depend on which entry the test
        // clock selects.
        for (qint16 weekDay = 1; weekDay <= 7; ++weekDay)
            for (qint16 hour = 0; hour < 24; ++hour)
                splits_->Settings()->SetLogWarningDays(weekDay, hour, c.warningDays);
        const Where where[] = {c.day2, c.day3, c.day4};
        for (int i = 0; i < 3; ++i) {
            const qint32 day = kToday + 2 + i;
            // Both copies of the day are removed first, or a file from the case before would make
            // a missing day look present.
            QFile::remove(split->GetDestLogFileName(day, false));
            QFile::remove(split->GetSourceLogFileName(day, false));
            if (where[i] == None) continue;
            // Two questions are read from one value: which folder the file goes to, and whether it
            // has any content. An empty file still counts as a log.
            const bool dest = where[i] == Dest || where[i] == EmptyDest;
            const bool empty = where[i] == EmptyDest || where[i] == EmptySource;
            const QString path = dest ? split->GetDestLogFileName(day, false)
                                      : split->GetSourceLogFileName(day, false);
            ASSERT_FALSE(path.isEmpty());
            ASSERT_TRUE(WriteFile(path, empty ? QByteArray() : QByteArray("x\r\n")));
        }
        EXPECT_EQ(north->CheckForFutureLogFiles(), c.checked);
        EXPECT_EQ(north->FutureLogText(), c.text);
        EXPECT_EQ(north->FutureLogColour(), c.colour);
    }

    // While the break plays the panel is left as it was.
    ASSERT_TRUE(split->BreakPlay(false));
    // With 0 warning days a check would now write "Not checking logs". The text of the last case
    // staying in place shows that nothing was checked.
    for (qint16 weekDay = 1; weekDay <= 7; ++weekDay)
        for (qint16 hour = 0; hour < 24; ++hour)
            splits_->Settings()->SetLogWarningDays(weekDay, hour, 0);
    EXPECT_FALSE(north->CheckForFutureLogFiles());
    EXPECT_EQ(north->FutureLogText(), cases[2].text);
}

TEST_F(frmSplitDisplayTest, UpdateSettingsStopsWhileUnboundABreakRunsOrTheLogPlayerIsBusy) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        qint16 split;
        bool applied;
    };
    // Each arrange step runs before the display exists, so the display meets the state when it is
    // bound. One condition differs from the idle case each time.
    const Case cases[] = {
        {"bound and idle", [] {}, 1, true},
        {"unbound", [] {}, 0, false},
        {"a break running", [&] { splits_->SetLogRunning(true); }, 1, false},
        {"log player playing", [&] { ASSERT_TRUE(Split(1)->BreakPlay(false)); }, 1, false},
        {"log copy in progress", [&] { Split(1)->SetLogCopyInProgress(true); }, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Left unshown, so that what is checked comes from binding alone.
        frmSplitDisplay* display = Show(c.split, false);
        EXPECT_EQ(display->Caption(), c.applied ? QStringLiteral("North") : QString());
        // The group players are created when the settings are applied; before that CGPlayer gives
        // null.
        EXPECT_EQ(display->CGPlayer(4) != nullptr, c.applied);
        EXPECT_EQ(display->CueTimerActive(), c.applied);
        EXPECT_EQ(display->LogPlayer()->Split(), c.applied ? Split(1) : nullptr);
        // Group player i works on the split's player i + 1, since item 1 is the log's own player.
        // The loop is skipped where nothing was applied, as CGPlayer(i) would then be null.
        for (int i = 1; c.applied && i <= 4; ++i)
            EXPECT_EQ(display->CGPlayer(i)->Player(), Split(1)->Players()->Item(i + 1));
        // Undoes what any of the cases may have arranged. The break is dumped before the current
        // one is loaded again, so the next case starts from an idle split.
        splits_->SetLogRunning(false);
        Split(1)->SetLogCopyInProgress(false);
        Split(1)->BreakDump(false);
        Split(1)->BreakLoadCurrent(false);
    }
}

TEST_F(frmSplitDisplayTest, FeatureSwitchesDecideTheListTheTimerAndThePlayerLayout) {
    struct Case {
        const char* name;
        bool log, groups;
    };
    const Case cases[] = {
        {"both", true, true}, {"no log", false, true}, {"no groups", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Show, which hands the switches to the new display.
        splits_->SetLogFeatureEnabled(c.log);
        splits_->SetCartGroupFeatureEnabled(c.groups);
        frmSplitDisplay* display = Show(1);
        const QRect panel = display->PlayersArea()->rect();
        const QRect log = display->LogPlayer()->geometry();
        // isVisibleTo asks about the widget's own state relative to the display, whether or not
        // the window itself is on the screen.
        EXPECT_EQ(display->LogArea()->isVisibleTo(display), c.log);
        EXPECT_EQ(display->LogPlayer()->isVisibleTo(display), c.log);
        EXPECT_EQ(display->CueTimerActive(), c.log);
        EXPECT_EQ(display->BreakLines().isEmpty(), !c.log);
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(display->CGPlayer(i)->isVisibleTo(display), c.groups);

        if (c.log && c.groups) {
            // The break player across the top (at least 855 twips, as high as three rows of
            // the current break need), the four group players beside each other below it.
            EXPECT_EQ(QRect(log.x(), log.y(), log.width(), 0), QRect(0, 0, panel.width(), 0));
            // 855 twips are 57 pixels.
            EXPECT_GE(log.height(), 57);
            for (int i = 1; i <= 4; ++i) {
                const QRect g = display->CGPlayer(i)->geometry();
                // QRect's bottom() is the last pixel row inside, so + 5 leaves a gap of 4 pixels.
                EXPECT_EQ(g.y(), log.bottom() + 5);
                EXPECT_EQ(g.bottom(), panel.bottom());
                EXPECT_EQ(g.x(), (i - 1) * g.width());
                // The panel's width need not divide by four, so a pixel of rounding is allowed.
                EXPECT_NEAR(g.width(), panel.width() / 4.0, 1);
            }
        } else if (c.log) {
            EXPECT_EQ(log, panel);
        } else {
            // Title and status bar only around a 2 x 2 grid of group players.
            EXPECT_EQ(display->PlayersArea()->y(), 27);
            // bottom() + 1 is the first row below the players, and 2 more pixels separate them
            // from the status bar.
            EXPECT_EQ(display->PlayersArea()->geometry().bottom() + 1 + 2,
                      display->StatusBar()->y());
            const QRect first = display->CGPlayer(1)->geometry();
            EXPECT_NEAR(first.width(), panel.width() / 2.0, 1);
            EXPECT_NEAR(first.height(), panel.height() / 2.0, 1);
            // Players fill the grid row by row: player 3 has column (3 - 1) % 2 = 0 and row (3 -
            // 1) / 2 = 1, the lower left.
            for (int i = 1; i <= 4; ++i)
                EXPECT_EQ(display->CGPlayer(i)->geometry(),
                          QRect(((i - 1) % 2) * first.width(), ((i - 1) / 2) * first.height(),
                                first.width(), first.height()));
        }
    }
}

TEST_F(frmSplitDisplayTest, CueTimerCuesTheCurrentBreakOnlyIntoAClosedPlayerWhenAsked) {
    frmSplitDisplay* north = Show(1);
    // Item 1 is the player the log uses, the one the timer cues into.
    Player* player = Split(1)->Players()->Item(1);
    // A cart that is not in North's current break, so its reference shows whether the timer
    // replaced what was loaded.
    const HDItemPtr other = store_->ReadItem("903", 3);
    ASSERT_TRUE(other);
    struct Case {
        const char* name;
        bool immediately;
        std::function<void()> arrange;
        qint32 status;
        const char* reference;
    };
    // Status 11 goes with a cued player, 18 with a closed one and 14 with one that holds a list
    // but has nothing cued. The first case has the timer cue 901, the current break's first cart;
    // in the others it must leave the player as arranged.
    const Case cases[] = {
        {"closed, cue at once", true, [] {}, 11, "901"},
        {"closed, cue not asked", false, [] {}, 18, ""},
        {"closed, no current break", true, [&] { Split(1)->BreakClear(false, false); }, 18, ""},
        {"cued", true, [&] { ASSERT_TRUE(player->CueItem(other)); }, 11, "903"},
        {"open", true,
         [&] {
             HDItemList list;
             list.Add(other);
             ASSERT_TRUE(player->ListAddList(list));
         },
         14, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing the player and loading the current break again clears what the case before left,
        // including the break removed by BreakClear. Only then does arrange set up the new state.
        player->CloseItem();
        Split(1)->BreakLoadCurrent(false);
        splits_->Settings()->CueLogItemsImmediately = c.immediately;
        c.arrange();
        // The timer's handler is called directly, so the check does not wait for an interval to
        // pass.
        north->tmrLogUpdateInterval_Timer();
        EXPECT_EQ(player->Status(), c.status);
        EXPECT_EQ(player->CurrentReference(), QString::fromLatin1(c.reference));
    }
}

}  // namespace
