// The cart tools' texts read on their renderer's colours, switched-off texts too.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/utility/GeneralUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "tools/common/tests/TextContrast.h"
#include "tools/common/ToolColours.h"
#include "testsupport/WindowTest.h"

TEST(ToolColoursTest, TheRatioIsTheWcagRatio) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // The renderer's default frame colour, where the podcast's labels were black (3.3:1).
    EXPECT_NEAR(ContrastRatio(Qt::black, QColor("#4D6086")), 3.34, 0.01);
    EXPECT_EQ(TextOn(QColor("#4D6086")), QColor(Qt::white));
    EXPECT_EQ(TextOn(QColor("#CCD9F3")), QColor(Qt::black));
}

// On every ground the renderer makes (its base colour and the lightness factors of every
// station), the texts and the switched-off texts read at 4.5:1 at least, and a switched-off
// text differs from the text.
TEST(ToolColoursTest, TextsAndSwitchedOffTextsReadOnEveryGround) {
    EnsureWidgetApplication();
    int grounds = 0;
    for (int red = 0; red <= 255; red += 51)
        for (int green = 0; green <= 255; green += 51)
            for (int blue = 0; blue <= 255; blue += 51) {
                GraphicsRenderer renderer(red | (green << 8) | (blue << 16));
                for (const qint32 colour : {renderer.BackColour(), renderer.FrameColour(),
                                            qint32(red | (green << 8) | (blue << 16))}) {
                    ++grounds;
                    QWidget window;
                    auto* layout = new QVBoxLayout(&window);
                    auto* on = new QLabel("Percentage to Normalise to:", &window);
                    auto* off = new QCheckBox("Convert the file to Mono", &window);
                    off->setEnabled(false);
                    layout->addWidget(on);
                    layout->addWidget(off);
                    PaintOnColour(&window, colour);
                    const QStringList unreadable = UnreadableTexts(window);
                    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
                    const QColor ground = WinColour(colour);
                    if (ContrastRatio(TextOn(ground), ground) > kMinContrast + 1) {
                        EXPECT_NE(DisabledTextOn(ground), TextOn(ground)) << ground.name().toStdString();
                    }
                }
            }
    EXPECT_EQ(grounds, 6 * 6 * 6 * 3);
}
