/*
 * Chooses text colours by measured contrast and puts them into a widget's palette. Colours are
 * turned into relative luminance, two luminances into a ratio, and TextOn and DisabledTextOn
 * choose by that ratio. PaintOnColour applies both to the given ground.
 */
#include "tools/common/ToolColours.h"

#include <QPalette>
#include <QWidget>
#include <cmath>

#include "platform/controls/GraphicsRenderer.h"

namespace {

// Undoes the sRGB gamma, since luminance must be summed from linear light: 0 stays 0.0 and 255
// becomes 1.0.
double Channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    return 0.2126 * Channel(colour.red()) + 0.7152 * Channel(colour.green()) +
           0.0722 * Channel(colour.blue());
}

QColor Blend(const QColor& from, const QColor& to, double share) {
    const auto mix = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor TextOn(const QColor& ground) {
    const QColor black(Qt::black), white(Qt::white);
    // One of the two reaches at least about 4.58 on any ground, so the result stays above
    // kMinContrast.
    return ContrastRatio(black, ground) >= ContrastRatio(white, ground) ? black : white;
}

QColor DisabledTextOn(const QColor& ground) {
    const QColor text = TextOn(ground);
    // The furthest step towards the ground that still reads; halfway at most, so that it
    // stays a text.
    QColor best = text;
    for (int step = 1; step <= 50; ++step) {
        const QColor candidate = Blend(text, ground, step / 100.0);
        // On white, step 46 gives grey 117 at about 4.6 and step 47 grey 120 at about 4.4, so grey
        // 117 is kept.
        if (ContrastRatio(candidate, ground) < kMinContrast) break;
        best = candidate;
    }
    return best;
}

void PaintOnColour(QWidget* widget, qint32 colour) {
    if (!widget) return;
    const QColor ground = WinColour(colour);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ground);
    palette.setColor(QPalette::WindowText, TextOn(ground));
    // Must follow the line above, which sets the text for every colour group, the disabled one
    // included.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, DisabledTextOn(ground));
    // Boxes and buttons keep their own grounds; their switched-off texts read on those.
    for (const auto& [text, back] : {std::pair{QPalette::Text, QPalette::Base},
                                     std::pair{QPalette::ButtonText, QPalette::Button}})
        palette.setColor(QPalette::Disabled, text,
                         DisabledTextOn(palette.color(QPalette::Disabled, back)));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
