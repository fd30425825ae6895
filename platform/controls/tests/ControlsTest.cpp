/*
 * Drives the custom-drawn controls, their shared colour renderer and the window size limiter as a
 * user and an owner window would. Mouse input is simulated with QTest, signals are counted with
 * QSignalSpy, and drawing is checked by grabbing a widget into an image and reading pixels.
 * Colours pass through the tests as Windows integers, which the renderer and the controls take,
 * and as QColor where pixels are compared.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "platform/utility/Clock.h"
#include "platform/controls/GraphicsRenderer.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/WindowTest.h"
#include "platform/controls/uClockStrip.h"
#include "platform/controls/uHWndGrab.h"
#include "platform/controls/uHoverButton.h"
#include "platform/controls/uPanel.h"
#include <QFontMetrics>
#include "platform/controls/uStatusBar.h"

namespace {

// Samples the middle column but row 2, near the top edge, not the vertical centre where a caption
// would be. grab() paints the widget by itself, so it need not be shown.
QColor CentrePixel(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, 2);
}

class ControlsTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is constructed, and the test bodies
    // start by making widgets.
    void SetUp() override { EnsureWidgetApplication(); }

private:
    ProcessStateGuard state_;
};

}  // namespace

TEST_F(ControlsTest, WindowsColourValuesMapToRedGreenBlue) {
    // Red is the lowest byte and blue the third: 0xFFC0C0 has blue FF, green C0 and red C0. The
    // last case sets bits above the third byte, which do not affect the colour.
    const struct {
        qint32 value;
        QColor colour;
    } cases[] = {{255, QColor(255, 0, 0)},
                 {65280, QColor(0, 255, 0)},
                 {65535, QColor(255, 255, 0)},
                 {0xFFC0C0, QColor(0xC0, 0xC0, 0xFF)},
                 {0x7F000000 | 255, QColor(255, 0, 0)}};
    for (const auto& c : cases) {
        EXPECT_EQ(WinColour(c.value), c.colour) << c.value;
        // The way back yields three bytes only, so the expected value is masked: 0x7F0000FF comes
        // back as 255.
        EXPECT_EQ(WinColourValue(c.colour), c.value & 0xFFFFFF) << c.value;
    }
}

TEST_F(ControlsTest, RenderersMadeByTheFactoryFollowTheDefaultFactors) {
    GraphicsRenderServices services;
    GraphicsRenderer* red = services.NewRenderer(255);
    GraphicsRenderer* green = services.NewRenderer(65280);
    EXPECT_EQ(red->BaseColour(), 255);
    EXPECT_NE(red->BackColour(), green->BackColour());
    // The back colour is a tint of the base, the frame a shade: never the same.
    EXPECT_NE(red->BackColour(), red->FrameColour());

    QSignalSpy redChanged(red, &GraphicsRenderer::FactorsChanged);
    QSignalSpy defaultChanged(services.DefaultRenderer(), &GraphicsRenderer::FactorsChanged);
    // With both factors 0 there is neither tint nor shade, so back and frame colour equal the
    // base, 255. The change reaches `red` although only the default renderer was set.
    services.DefaultRenderer()->SetFactors(0, 0);
    EXPECT_EQ(defaultChanged.count(), 1);
    EXPECT_EQ(redChanged.count(), 1);
    EXPECT_EQ(red->BackColour(), 255);
    EXPECT_EQ(red->FrameColour(), 255);
    // The same factors again change nothing and say nothing.
    services.DefaultRenderer()->SetFactors(0, 0);
    EXPECT_EQ(defaultChanged.count(), 1);
    // Out-of-range factors are held to 0..100 (100 % lighter is white).
    red->SetFactors(250, -5);
    EXPECT_EQ(red->BackColour(), 0xFFFFFF);
    EXPECT_EQ(red->FrameColour(), 255);
}

TEST_F(ControlsTest, HoverButtonClicksAndFollowsItsRenderer) {
    uHoverButton button;
    button.resize(80, 30);
    button.SetCaption(QStringLiteral("Play\r\nBreak"));
    // The carriage return is dropped, so a Windows line break is stored as a single line feed.
    EXPECT_EQ(button.Caption(), QStringLiteral("Play\nBreak"));
    QSignalSpy clicks(&button, &uHoverButton::Click);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    // The count is still 1 because the disabled button ignored the second click.
    EXPECT_EQ(clicks.count(), 1);
    button.setEnabled(true);

    button.SetBackColour(255);
    EXPECT_EQ(CentrePixel(button), QColor(255, 0, 0));
    GraphicsRenderer renderer(65280);
    // A first factor of 0 makes the back colour exactly the base, so the pixel can be compared
    // with pure green.
    renderer.SetFactors(0, 40);
    // From here the renderer's colour takes precedence over the red set by SetBackColour.
    button.SetRenderer(&renderer);
    EXPECT_EQ(CentrePixel(button), QColor(0, 255, 0));
    // The button is not told directly; it must pick up the renderer's new base by the next paint.
    renderer.SetBaseColour(65535);
    EXPECT_EQ(CentrePixel(button), QColor(255, 255, 0));
    // While its state is on the button is drawn sunk, darker than its colour.
    button.SetValue(true);
    EXPECT_LT(CentrePixel(button).red(), 255);
}

TEST_F(ControlsTest, ADisabledFlatHoverButtonKeepsAVisibleOutline) {
    QWidget owner;
    owner.resize(100, 40);
    owner.setAutoFillBackground(true);
    QPalette palette = owner.palette();
    palette.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xFF));
    owner.setPalette(palette);
    auto* button = new uHoverButton(&owner);
    button->setGeometry(10, 5, 80, 30);
    // This is the same colour as the owner's background, so a button without an outline would be
    // invisible.
    button->SetBackColour(0xFFC0C0);
    button->setEnabled(false);
    const QImage image = owner.grab().toImage();
    // (50, 20) lies inside the button and (5, 20) on the owner to its left; their equality shows
    // that the face blends in.
    const QColor face = image.pixelColor(50, 20);
    EXPECT_EQ(face, image.pixelColor(5, 20));
    // The outermost pixels of the button: it spans x 10 to 10 + 80 - 1 = 89 and y 5 to 5 + 30 - 1
    // = 34.
    for (const QPoint edge : {QPoint(10, 20), QPoint(89, 20), QPoint(50, 5), QPoint(50, 34)})
        EXPECT_NE(image.pixelColor(edge), face) << edge.x() << "," << edge.y();
}

TEST_F(ControlsTest, PanelClicksOnlyWhenReleasedOverIt) {
    uPanel panel;
    panel.resize(100, 20);
    QSignalSpy pressed(&panel, &uPanel::Pressed);
    QSignalSpy released(&panel, &uPanel::Released);
    QSignalSpy clicks(&panel, &uPanel::Click);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(50, 10));
    // x = 500 is far outside the 100 wide panel: Released is still sent, but no Click follows.
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(500, 10));
    EXPECT_EQ(pressed.count(), 2);
    EXPECT_EQ(released.count(), 2);
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(&panel, Qt::RightButton, {}, QPoint(50, 10));
    // The right button does not even count as a press.
    EXPECT_EQ(pressed.count(), 2);

    panel.SetBackColour(65280);
    panel.SetBevelOuter(uPanel::Bevel::None);
    EXPECT_EQ(CentrePixel(panel), QColor(0, 255, 0));
    GraphicsRenderer red(255);
    panel.SetRenderer(&red);
    EXPECT_EQ(panel.EffectiveBackColour(), 255);
    // Removing the renderer brings back the panel's own colour, which was kept meanwhile.
    panel.SetRenderer(nullptr);
    EXPECT_EQ(panel.EffectiveBackColour(), 65280);
}

TEST_F(ControlsTest, APanelTooSmallForItsCaptionShowsItsBeginningCutWithAnEllipsis) {
    uPanel panel;
    panel.SetCaption(QStringLiteral("All Logs available"));
    const QFontMetrics metrics(panel.font());
    // The extra 12 and 6 pixels leave room around the text, so the caption just fits on one line.
    panel.resize(metrics.horizontalAdvance(panel.Caption()) + 12, metrics.height() + 6);
    EXPECT_EQ(panel.DrawnCaption(), panel.Caption());
    // One line high, too narrow for the whole: its start, not its middle, and "..." after it.
    panel.resize(metrics.horizontalAdvance(QStringLiteral("All Logs")) + 12, metrics.height() + 6);
    const QString drawn = panel.DrawnCaption();
    EXPECT_TRUE(drawn.startsWith(QStringLiteral("All"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << drawn.toStdString();
    // The ellipsis counts towards the width, so the cut text must fit together with it.
    EXPECT_LE(metrics.horizontalAdvance(drawn), panel.width() - 8);
    // Tall enough for the lines it wraps to: wrapped, whole.
    panel.resize(panel.width(), 3 * metrics.lineSpacing() + 6);
    EXPECT_EQ(panel.DrawnCaption(), panel.Caption());
}

TEST_F(ControlsTest, StatusBarPanelsAreFoundByKey) {
    uStatusBar bar;
    bar.AddPanel(QStringLiteral("zprcontrol"), QStringLiteral("Not controlling ZPR"));
    bar.AddPanel(QStringLiteral("status"), QString(), 60, 1);
    // A key already in use adds no second panel: Keys() still lists "status" once.
    bar.AddPanel(QStringLiteral("status"), QStringLiteral("second"));
    EXPECT_EQ(bar.Keys(), QStringList({QStringLiteral("zprcontrol"), QStringLiteral("status")}));
    EXPECT_EQ(bar.PanelText(QStringLiteral("zprcontrol")), QStringLiteral("Not controlling ZPR"));
    bar.SetPanelText(QStringLiteral("status"), QStringLiteral("ok"));
    // Setting the text of an unknown key is ignored and creates no panel, as the empty text and
    // null rectangle below confirm.
    bar.SetPanelText(QStringLiteral("absent"), QStringLiteral("x"));
    EXPECT_EQ(bar.PanelText(QStringLiteral("status")), QStringLiteral("ok"));
    EXPECT_TRUE(bar.PanelText(QStringLiteral("absent")).isEmpty());
    EXPECT_TRUE(bar.PanelRect(QStringLiteral("absent")).isNull());
    // The bar is given a size and shown before panel positions are compared.
    bar.resize(400, 24);
    bar.show();
    EXPECT_GT(bar.PanelRect(QStringLiteral("status")).left(),
              bar.PanelRect(QStringLiteral("zprcontrol")).left());
}

TEST_F(ControlsTest, AStatusBarPanelIsClickedWhenTheButtonGoesUpOverIt) {
    uStatusBar bar;
    bar.AddPanel(QStringLiteral("status"), QStringLiteral("ok"), 100);
    bar.AddPanel(QStringLiteral("remotestatus"), QStringLiteral("No Remote"), 100);
    bar.resize(400, 24);
    bar.show();
    QSignalSpy clicks(&bar, &uStatusBar::PanelClick);
    const QPoint status = bar.PanelRect(QStringLiteral("status")).center();
    const QPoint remote = bar.PanelRect(QStringLiteral("remotestatus")).center();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, remote);
    ASSERT_EQ(clicks.count(), 1);
    // The signal's first argument is the key of the clicked panel.
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("remotestatus"));
    // Down on one panel and up on another, or another button, is no click.
    QTest::mousePress(&bar, Qt::LeftButton, {}, status);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, remote);
    QTest::mouseClick(&bar, Qt::RightButton, {}, remote);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ControlsTest, ClockStripShowsTheProgramsClockBesideTheOwnersArea) {
    // Fixes the program's clock before the strip is made, so the displayed time does not depend on
    // when the test runs.
    Clock::SetTestTime(QDateTime(QDate(2026, 3, 2), QTime(9, 59, 55)));
    uClockStrip strip;
    QSignalSpy layout(&strip, &uClockStrip::LayoutChanged);
    strip.resize(600, 60);
    strip.show();
    EXPECT_GE(layout.count(), 1);
    EXPECT_EQ(strip.ClockText(), QStringLiteral("09:59:55"));
    // The clock takes its width from the right end, and the owner's area is what remains, starting
    // at x = 0.
    EXPECT_EQ(strip.ClientArea(), QRect(0, 0, 600 - strip.ClockWidth(), 60));
    // Wider than the strip itself: 600 - 1000 would be -400, but the area's width stops at 0.
    strip.SetClockWidth(1000);
    EXPECT_EQ(strip.ClientArea().width(), 0);
}

TEST_F(ControlsTest, SizeLimitRaisesOnlyANormalWindow) {
    QWidget window;
    uHWndGrab grab(&window);
    window.resize(300, 900);
    window.move(40, 50);
    grab.SetMinimum(1000, 650);
    grab.GrowToMinimum();
    // The width is raised from 300 to 1000, while the height of 900 already exceeds 650 and stays.
    EXPECT_EQ(window.size(), QSize(1000, 900));
    EXPECT_EQ(window.pos(), QPoint(40, 50));
    // The limiter also acts on later resizes, without another GrowToMinimum call.
    window.resize(10, 10);
    EXPECT_EQ(window.size(), QSize(1000, 650));
}

TEST_F(ControlsTest, SizeLimitHoldsAWindowBetweenItsLimits) {
    QWidget window;
    uHWndGrab grab(&window);
    window.resize(900, 900);
    grab.SetMinimum(200, 300);
    // A maximum of 0 means that side has no upper limit.
    grab.SetMaximum(700, 0);
    EXPECT_EQ(grab.MaxWidth(), 700);
    EXPECT_EQ(window.size(), QSize(700, 900));  // brought into the new limits at once
    window.resize(5000, 100);
    // Both limits act in one resize: 5000 is cut to 700 and 100 is raised to 300.
    EXPECT_EQ(window.size(), QSize(700, 300));
    window.resize(100, 5000);
    EXPECT_EQ(window.size(), QSize(200, 5000));  // the free side takes any height
    // Lifting the maximum leaves the minimum in force, so below the width stays 5000 but the
    // height still becomes 300.
    grab.SetMaximum(0, 0);
    window.resize(5000, 100);
    EXPECT_EQ(window.size(), QSize(5000, 300));
}
