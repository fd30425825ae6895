// The log player and cart-group player controls bound to a real split with real players, its
// carts in an on-disk store, played on the test clock.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <memory>

#include "platform/controls/GraphicsRenderer.h"
#include "testsupport/WindowTest.h"
#include "testsupport/cSplitFixture.h"
#include "ui/uCGPlayer.h"
#include "platform/controls/uHoverButton.h"
#include "ui/uLogPlayer.h"

namespace {

constexpr float kTen = 36000;
// AdjustColour's blue, the bar of a cart with more than 9 s to go.
const QColor kBlue(0x66, 0x66, 0xFF);
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kLightGreen(128, 255, 128);

class uPlayersTest : public SplitFixture {
protected:
    void SetUp() override {
        // Kept to the end of the process, as the other widget tests of this binary do.
        EnsureWidgetApplication();
        SplitFixture::SetUp();
        split_.SetCartStore(store_);
        split_.SetProfileFolder(ProfileDataFolder);
        // The controls live in a window, as in a split display, so that their sizes apply at
        // once.
        window_ = std::make_unique<QWidget>();
        window_->resize(800, 600);
        window_->show();
        AddPlayableCart("201", 20);
        AddPlayableCart("202", 10);
        settings_.AudioLengthMismatchThreshold = 0.5f;
        host_.settings = &settings_;
        ASSERT_TRUE(split_.WriteSettings("Profile1", 1));
        ASSERT_TRUE(split_.InitialiseAudio());
    }
    void TearDown() override {
        window_.reset();
        split_.TerminateAudio();
        SplitFixture::TearDown();
    }

    // A cart with its markers and an audio file, so that the players play it by its lengths.
    struct Cart {
        const char* number;
        const char* title;
        float start, introStart, introEnd, extro, end;
    };
    void AddMarkedCart(const Cart& c) {
        HDItem item;
        item.SetTitle(c.title);
        item.SetAudioStart(1, c.start);
        item.SetIntroStart(1, c.introStart);
        item.SetIntroEnd(1, c.introEnd);
        item.SetExtro(1, c.extro);
        item.SetAudioEnd(1, c.end);
        item.SetAudioLength(1, c.end);
        item.SetFileType(2);
        ASSERT_TRUE(store_->SaveItem(c.number, item, HDItem::PartAll));
        ASSERT_TRUE(WriteFile(store_->AudioPath(c.number, 2), "audio"));
    }

    // The break made current at 10:00, as the splits object does.
    static void Load(cSplit& split, const LogItemsPtr& items) {
        split.OpenLogFileByDate(kToday);
        split.AddBreak(items);
        ASSERT_TRUE(split.BreakCueSD(SDate{kToday, kTen}, true, false));
    }
    // Moves the clock and the split's players on, in steps of 0.1 s.
    static void Run(cSplit& split, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            Clock::Advance(100);
            split.Players()->Tick();
        }
    }

    // "key title | length", with " *" for a bold row.
    static QStringList Rows(const uLogPlayer& control) {
        QStringList rows;
        const QTreeWidget* list = control.CurrentItems();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = list->topLevelItem(i);
            rows << row->data(0, Qt::UserRole).toString() + ' ' + row->text(0) + " | " +
                        row->text(1) + (row->font(0).bold() ? " *" : "");
        }
        return rows;
    }
    static void Place(QWidget& control, int width, int height) {
        control.resize(width, height);
        control.show();
    }
    // A pixel of the strip as the control shows it.
    static QColor StripPixel(QWidget& control, const QWidget* strip, int x, int y) {
        const QImage shot = control.grab().toImage();
        return shot.pixelColor(strip->geometry().topLeft() + QPoint(x, y));
    }
    static void RightMouse(QWidget* strip, QEvent::Type type, int x) {
        QMouseEvent event(type, QPointF(x, 5), strip->mapToGlobal(QPointF(x, 5)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &event);
    }

    cSettings settings_;
    cSplit split_;
    std::unique_ptr<QWidget> window_;
};

TEST_F(uPlayersTest, LogPlayerRowsShowPlayableItemsWithTitlesAndLengths) {
    AddPlayableCart("301", 30.5f);
    AddPlayableCart("302", 30.6f);
    AddPlayableCart("303", 29.5f);
    AddPlayableCart("304", 29.4f);
    AddMarkedCart({"305", "Silent", 0, 0, 0, 0, 0});
    LogItemsPtr items = MakeBreak(kTen, {{"201", 20},
                                         {"305", 10},
                                         {"202", 12},
                                         {"301", 30},
                                         {"302", 30},
                                         {"303", 30},
                                         {"304", 30}});
    items->Item(1)->SetTitle("  Morning Jingle  ");
    items->Item(3)->SetTitle("   ");
    Load(split_, items);

    uLogPlayer control(window_.get());
    EXPECT_EQ(Rows(control), QStringList{" Items | 30"});
    control.SetSplit(&split_);
    // The cart without audio has no row; a mismatch beyond the threshold (0.5 s, equality
    // none) puts the audio length in brackets before the scheduled one.
    const QStringList rows{"1i Morning Jingle |  0:20", "3i Cart 202 | (0:10)  0:12",
                           "4i Cart 301 |  0:30",       "5i Cart 302 | (0:30)  0:30",
                           "6i Cart 303 |  0:30",       "7i Cart 304 | (0:29)  0:30"};
    EXPECT_EQ(Rows(control), rows);

    // The log player is closed: no row is bold whatever the current advert says.
    split_.SetCurrentAdvert(3);
    emit split_.CurrentBreakItemChanged();
    EXPECT_EQ(Rows(control), rows);
}

TEST_F(uPlayersTest, LogPlayerFollowsTheBreakAsItPlays) {
    Load(split_, MakeBreak(kTen, {{"201", 20}, {"202", 12}}));
    uLogPlayer control(window_.get());
    Place(control, 400, 200);
    control.SetSplit(&split_);
    const QWidget* strip = control.Progress();
    const int inner = (400 - 12) * 15;
    ASSERT_EQ(control.Progress()->InnerWidth(), inner);

    // Closed: the break's length, no bar, a tick where the first item ends.
    EXPECT_EQ(Rows(control), (QStringList{"1i Cart 201 |  0:20", "2i Cart 202 | (0:10)  0:12"}));
    EXPECT_EQ(control.LastTimeText(), "00:30.0");
    EXPECT_EQ(control.LastBarWidth(), 0);
    EXPECT_EQ(StripPixel(control, strip, inner * 2 / 3 / 15, 0), QColor(Qt::black));

    ASSERT_TRUE(split_.BreakPlay(false));
    EXPECT_EQ(Rows(control), (QStringList{"1i Cart 201 |  0:20 *", "2i Cart 202 | (0:10)  0:12"}));

    // The bar grows with the first item up to its extro; the time counts down to the break's
    // end.
    int last = 0;
    for (int second = 1; second <= 19; ++second) {
        Run(split_, 1);
        EXPECT_GT(control.LastBarWidth(), last) << second;
        EXPECT_NEAR(control.LastBarWidth(), inner * second / 20.0, 1) << second;
        last = control.LastBarWidth();
    }
    EXPECT_EQ(control.LastTimeText(), "00:11.0");

    const struct {
        double runTo;  // seconds since the break started
        const char* timeText;
        QColor colour;
        bool secondBold;
    } stages[] = {
        {19, "00:11.0", kBlue, false},
        {21, "00:09.0", kYellow, true},
        {25.5, "00:04.5", kRed, true},
    };
    double now = 19;
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.timeText);
        Run(split_, stage.runTo - now);
        now = stage.runTo;
        EXPECT_EQ(control.LastTimeText(), stage.timeText);
        EXPECT_EQ(StripPixel(control, strip, 2, 0), stage.colour);
        EXPECT_EQ(Rows(control).last().endsWith(" *"), stage.secondBold);
        EXPECT_EQ(Rows(control).first().endsWith(" *"), !stage.secondBold);
    }

    // A tick that changes neither the bar nor the text draws nothing; a resize always draws.
    const int draws = control.StripDraws();
    emit split_.Players()->Item(1)->PlayerEvent(Player::EventPosition, "202", 0, 0, {}, {});
    EXPECT_EQ(control.StripDraws(), draws);
    control.resize(420, 200);
    EXPECT_EQ(control.StripDraws(), draws + 1);

    // At the end the player closes: no bar, the break's length again, and no bold row once
    // the break is loaded again.
    Run(split_, 6);
    EXPECT_EQ(split_.LogStatus(), Player::StatusClosed);
    EXPECT_EQ(control.LastBarWidth(), 0);
    EXPECT_EQ(control.LastTimeText(), "00:30.0");
    split_.BreakLoadCurrent(false);
    EXPECT_EQ(Rows(control), (QStringList{"1i Cart 201 |  0:20", "2i Cart 202 | (0:10)  0:12"}));
}

TEST_F(uPlayersTest, LogPlayerShowsTheStretchLengthOfAClosedBreak) {
    const struct {
        const char* name;
        bool stretch;
        LogItemsPtr items;
        const char* timeText;
    } cases[] = {
        {"not stretched: the audio", false, MakeBreak(kTen, {{"201", 25}, {"202", 12}}), "00:30.0"},
        {"stretched: the scheduled", true, MakeBreak(kTen, {{"201", 25}, {"202", 12}}), "00:37.0"},
        {"a last TSTRETCH line", true,
         MakeBreak(kTen, {{"201", 25}, {"202", 12}, {"TSTRETCH", 45}}), "00:45.0"},
    };
    uLogPlayer control(window_.get());
    Place(control, 300, 150);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.TimeStretchLogItems = c.stretch;
        Load(split_, c.items);
        control.SetSplit(&split_);
        EXPECT_EQ(control.LastTimeText(), c.timeText);
    }
}

TEST_F(uPlayersTest, LogPlayerFollowsOnlyTheSplitItIsBoundTo) {
    cSplit other;
    other.SetCartStore(store_);
    other.SetProfileFolder(ProfileDataFolder);
    ASSERT_TRUE(other.WriteSettings("Profile1", 2));
    ASSERT_TRUE(other.InitialiseAudio());
    Load(split_, MakeBreak(kTen, {{"201", 20}, {"202", 10}}));
    Load(other, MakeBreak(kTen, {{"202", 10}}));

    uLogPlayer control(window_.get());
    Place(control, 300, 150);
    control.SetSplit(&split_);
    control.SetSplit(&other);
    EXPECT_EQ(control.Split(), &other);
    EXPECT_EQ(Rows(control), QStringList{"1i Cart 202 |  0:10"});

    // The first split plays unseen.
    const int draws = control.StripDraws();
    ASSERT_TRUE(split_.BreakPlay(false));
    Run(split_, 2);
    EXPECT_EQ(control.StripDraws(), draws);
    EXPECT_EQ(Rows(control), QStringList{"1i Cart 202 |  0:10"});

    ASSERT_TRUE(other.BreakPlay(false));
    Run(other, 2);
    EXPECT_GT(control.StripDraws(), draws);
    EXPECT_EQ(Rows(control), QStringList{"1i Cart 202 |  0:10 *"});

    // Unbound: empty and blank, and deaf to the split.
    control.SetSplit(nullptr);
    EXPECT_EQ(control.Split(), nullptr);
    EXPECT_TRUE(Rows(control).isEmpty());
    const int unbound = control.StripDraws();
    Run(other, 2);
    EXPECT_EQ(control.StripDraws(), unbound);
    EXPECT_EQ(StripPixel(control, control.Progress(), 2, 0),
              control.palette().color(QPalette::Base));
    other.TerminateAudio();
}

TEST_F(uPlayersTest, CartGroupPlayerShowsCaptionCountdownAndStages) {
    AddMarkedCart({"401", "Summer Sale", 1, 2, 5.2f, 20, 24});
    AddMarkedCart({"402", "Long Intro", 0, 0, 100.5f, 110, 120});
    Player* player = split_.Players()->Item(2);

    uCGPlayer control(window_.get());
    Place(control, 200, 60);
    control.SetPlayer(player);
    EXPECT_EQ(control.Button()->Caption(), "");

    // Played from its audio start: red before the intro start, light green to the intro end,
    // counting the whole seconds left to it; then by the time left to the extro; yellow in
    // the tail.
    const struct {
        const char* cart;
        double played;
        const char* left;
        QColor colour;
    } cases[] = {
        {"401", 0.5, "4", kRed},  {"401", 1.2, "3", kLightGreen}, {"401", 2.0, "3", kLightGreen},
        {"401", 4.2, "", kBlue},  {"401", 12, "", kYellow},       {"401", 16, "", kRed},
        {"401", 20, "", kYellow}, {"402", 0.5, "99+", kRed},      {"402", 1.5, "99", kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 after %2 s").arg(c.cart).arg(c.played).toStdString());
        ASSERT_TRUE(player->PlayItem(store_->ReadItem(c.cart, 3)));
        EXPECT_EQ(control.Button()->Caption(),
                  QString("%1:%2\n").arg(c.cart,
                                         c.cart == QString("401") ? "Summer Sale" : "Long Intro"));
        Run(split_, c.played);
        EXPECT_EQ(control.LastLeftText(), c.left);
        EXPECT_EQ(StripPixel(control, control.Progress(), 0, 10), c.colour);
    }
    // 401 in its tail: a quarter of the way from the extro (20) to the end (24).
    ASSERT_TRUE(player->PlayItem(store_->ReadItem("401", 3)));
    Run(split_, 20);
    EXPECT_NEAR(control.LastBarWidth(), control.Progress()->InnerWidth() / 4.0, 1);
    EXPECT_EQ(control.LastRightText(), "00:03.0");

    // Closing empties caption and strip; setting no player keeps the one bound.
    player->CloseItem();
    EXPECT_EQ(control.Button()->Caption(), "");
    EXPECT_EQ(control.LastBarWidth(), -1);
    EXPECT_EQ(StripPixel(control, control.Progress(), 0, 10),
              control.palette().color(QPalette::Base));
    control.SetPlayer(nullptr);
    EXPECT_EQ(control.Player(), player);
}

TEST_F(uPlayersTest, AStripsTimeReadsOverEveryColourOfItsBar) {
    uPlayerStrip strip(window_.get());
    strip.resize(120, 21);
    strip.show();
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    for (const qint32 bar : {uPlayerStrip::RemainingColour(30), uPlayerStrip::kRed, uPlayerStrip::kYellow}) {
        SCOPED_TRACE(bar);
        strip.FillBox(0, strip.InnerWidth(), WinColour(bar));
        const QString time = QStringLiteral("00:35.0");
        const int x = strip.InnerWidth() - 120 - strip.TextWidth(time);
        strip.DrawText(time, x, 0);
        // The darkest and lightest pixels where the digits stand.
        const QImage& picture = strip.Picture();
        double darkest = 1, lightest = 0;
        for (int py = 0; py < picture.height(); ++py)
            for (int px = x / 15; px < x / 15 + strip.TextWidth(time) / 15; ++px) {
                const double l = luminance(picture.pixelColor(px, py));
                darkest = std::min(darkest, l);
                lightest = std::max(lightest, l);
            }
        EXPECT_GE((lightest + 0.05) / (darkest + 0.05), 4.5);
        // The ground behind them is not the bar's colour.
        EXPECT_NE(picture.pixelColor(x / 15, 1), WinColour(bar));
    }
}

TEST_F(uPlayersTest, CartGroupPlayerShowsABoundPlayersStateAtOnce) {
    AddMarkedCart(
        {"401", "A title far too wide for the button of a cart group player", 1, 2, 5.2f, 20, 24});
    Player* player = split_.Players()->Item(3);
    ASSERT_TRUE(player->CueItem(store_->ReadItem("401", 3)));

    uCGPlayer control(window_.get());
    Place(control, 150, 60);
    control.SetPlayer(player);
    // The title is cut to what the reference leaves of the button's width less 240 twips, to
    // the longest beginning that fits with an ellipsis after it, so that the whole line shows
    // and says it goes on; the tool tip has it whole.
    const QString caption = control.Button()->Caption();
    ASSERT_TRUE(caption.startsWith("401:")) << caption.toStdString();
    ASSERT_TRUE(caption.endsWith('\n'));
    const QString shown = caption.mid(4).chopped(1);
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    const QString title = shown.chopped(1);
    const QString full = store_->ReadItem("401", 3)->Title();
    const GeneralUtilities::TextMeasure measure = GeneralUtilities::FontMeasure(control.font());
    const double width = uPlayerStrip::RoundHalfEven(150 * 15 - 240 - measure("401:") * 15);
    ASSERT_TRUE(full.startsWith(title));
    ASSERT_LT(title.size(), full.size());
    ASSERT_FALSE(title.isEmpty());
    EXPECT_LE(measure(caption.chopped(1)), control.Button()->width() - 6);
    EXPECT_LE(measure(shown) * 15, width);
    EXPECT_GT(measure(full.left(title.size() + 1) + QChar(0x2026)) * 15, width);
    EXPECT_EQ(control.Button()->toolTip(), "401:" + full);

    // Placed in a row too low for a line above its strip, it shows the caption in the strip,
    // between its times, cut with an ellipsis to what they leave.
    uCGPlayer low(window_.get());
    low.SetPlacedByOwner(true);
    Place(low, 300, low.Progress()->height() + 8);
    low.SetPlayer(player);
    EXPECT_EQ(low.Button()->Caption(), "");
    const QString inStrip = low.LastStripTitle();
    ASSERT_TRUE(inStrip.startsWith("401:A title")) << inStrip.toStdString();
    EXPECT_TRUE(inStrip.endsWith(QChar(0x2026))) << inStrip.toStdString();
    EXPECT_LE(measure(inStrip) * 15, low.Progress()->InnerWidth() - 240 -
                                         uPlayerStrip::TextWidth(low.LastRightText(), low.Progress()->font()));
    EXPECT_EQ(low.Button()->toolTip(), "401:" + full);
    // Given room again, the caption goes back above the strip.
    low.resize(300, 80);
    EXPECT_TRUE(low.Button()->Caption().startsWith("401:"));
    EXPECT_EQ(low.LastStripTitle(), "");

    // Too small a control grows to 1000 x 500 twips.
    control.resize(20, 20);
    EXPECT_GE(control.width() * 15, 1000);
    EXPECT_GE(control.height() * 15, 500);

    // A renderer's base colour becomes the button's.
    GraphicsRenderer green(65280);
    control.SetGraphicsRenderer(&green);
    EXPECT_EQ(control.Button()->BackColour(), 65280);
    green.SetBaseColour(255);
    emit green.FactorsChanged();
    EXPECT_EQ(control.Button()->BackColour(), 255);
    control.SetGraphicsRenderer(nullptr);
    EXPECT_EQ(control.GraphicsRenderer(), &green);
}

TEST_F(uPlayersTest, ANarrowCartGroupPlayerKeepsEveryDigitOfItsTimeInsideTheStrip) {
    AddMarkedCart({"403", "Narrow", 0, 0, 0, 20, 24});
    Player* player = split_.Players()->Item(2);
    uCGPlayer control(window_.get());
    // The smallest the control lets itself be, as four of them share a twelfth of a screen.
    Place(control, 67, 40);
    control.SetPlayer(player);
    ASSERT_TRUE(player->PlayItem(store_->ReadItem("403", 3)));
    Run(split_, 0.5);
    EXPECT_FALSE(control.LastRightText().isEmpty());
    EXPECT_FALSE(control.LastRightText().contains('.')) << control.LastRightText().toStdString();
    // Glyphs are drawn in the text colour; the margins 120 twips in from each edge stay clear.
    const QImage strip = control.Progress()->Picture();
    const QColor ink = control.Progress()->palette().color(QPalette::Text);
    const auto inked = [&](int from, int to) {
        for (int x = std::max(0, from); x < std::min(strip.width(), to); ++x)
            for (int y = 0; y < strip.height(); ++y)
                if (strip.pixelColor(x, y) == ink) return true;
        return false;
    };
    const int margin = 120 / 15;
    EXPECT_FALSE(inked(0, margin));
    EXPECT_FALSE(inked(strip.width() - margin, strip.width()));
    EXPECT_TRUE(inked(margin, strip.width() - margin));
}

TEST_F(uPlayersTest, CartGroupPlayerJumpsWithinTheCartOnARightClick) {
    AddMarkedCart({"401", "Summer Sale", 1, 2, 5.2f, 20, 25});
    Player* player = split_.Players()->Item(2);
    uCGPlayer control(window_.get());
    Place(control, 200, 60);
    control.SetPlayer(player);
    ASSERT_TRUE(player->PlayItem(store_->ReadItem("401", 3)));
    Run(split_, 1);
    QWidget* strip = control.Progress();
    const int width = strip->width();

    const struct {
        const char* name;
        QEvent::Type type;
        int x;
        double position;  // afterwards
    } cases[] = {
        {"a click at a quarter", QEvent::MouseButtonPress, width / 4, 1 + 24 * 0.25},
        {"a click at the right edge does not jump", QEvent::MouseButtonPress, width, 1 + 24 * 0.25},
        {"a drag to the middle", QEvent::MouseMove, width / 2, 1 + 24 * 0.5},
        {"left of the strip: the audio start", QEvent::MouseButtonPress, -10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RightMouse(strip, c.type, c.x);
        EXPECT_NEAR(player->Position(), c.position, 0.01);
    }
    // The strip follows at the next tick.
    Run(split_, 0.1);
    EXPECT_EQ(control.LastLeftText(), "5");
}

TEST_F(uPlayersTest, CartGroupPlayerHandsDragsOnToItsHost) {
    uCGPlayer control(window_.get());
    Place(control, 200, 60);
    QMimeData data;
    data.setText("Reference=401");
    QStringList seen;
    bool refuse = false;
    QObject::connect(&control, &uCGPlayer::OLEDragOver,
                     [&](const QMimeData* Data, qint32& Effect, qint32 Button, qint32 Shift,
                         float X, float Y, qint16 State) {
                         seen << QString("over %1 %2 %3 %4 %5 %6 %7")
                                     .arg(Data ? Data->text() : "-")
                                     .arg(Effect)
                                     .arg(Button)
                                     .arg(Shift)
                                     .arg(X)
                                     .arg(Y)
                                     .arg(State);
                         if (refuse) Effect = 0;
                     });
    QObject::connect(
        &control, &uCGPlayer::OLEDragDrop,
        [&](const QMimeData* Data, qint32& Effect, qint32, qint32, float X, float Y) {
            seen << QString("drop %1 %2 %3 %4").arg(Data->text()).arg(Effect).arg(X).arg(Y);
        });

    // Over the strip too the control hands it on, in its own twips.
    const QPoint onStrip = control.Progress()->geometry().topLeft() + QPoint(4, 2);
    QDragEnterEvent enter(onStrip, Qt::CopyAction, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&control, &enter);
    EXPECT_TRUE(enter.isAccepted());
    refuse = true;
    QDragMoveEvent move(QPoint(10, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(10, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &drop);
    EXPECT_EQ(
        seen,
        (QStringList{
            QString("over Reference=401 1 1 1 %1 %2 0").arg(onStrip.x() * 15).arg(onStrip.y() * 15),
            "over Reference=401 1 1 0 150 300 2", "drop Reference=401 1 150 300"}));
}

}  // namespace
