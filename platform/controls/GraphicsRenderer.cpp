/*
 * Converts between Windows colour values and QColor, draws bevelled edges and derives a lighter
 * and a darker shade from a base colour by two percentages. Renderers made by the factory start
 * with the default renderer's percentages and follow them through its FactorsChanged signal, while
 * each keeps its own base colour.
 */
#include "platform/controls/GraphicsRenderer.h"

#include <QPainter>

#include "platform/utility/GeneralUtilities.h"
#include "platform/utility/Guard.h"

QColor WinColour(qint32 colour) {
    int red = 0, green = 0, blue = 0;
    GeneralUtilities::SplitColour(colour & 0xFFFFFF, red, green, blue);
    return QColor(red, green, blue);
}

qint32 WinColourValue(const QColor& colour) {
    // Red sits in the lowest byte: red 255 and green 255 give 255 + 65280 = 65535. Alpha is
    // dropped.
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

void DrawBevel(QPainter& painter, const QRect& area, qint32 backColour, bool sunk) {
    const QColor light = WinColour(GeneralUtilities::AdjustColour(backColour, 70));
    const QColor dark = WinColour(GeneralUtilities::AdjustColour(backColour, -45));
    painter.setPen(sunk ? dark : light);
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    // The second pair of lines runs over the ends of the first, so the bottom left and top right
    // pixels take this pen's colour.
    painter.setPen(sunk ? light : dark);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
}

GraphicsRenderer::GraphicsRenderer(qint32 baseColour, QObject* parent)
    : QObject(parent), base_(baseColour & 0xFFFFFF) {}

void GraphicsRenderer::SetBaseColour(qint32 colour) {
    if ((colour & 0xFFFFFF) == base_) return;
    base_ = colour & 0xFFFFFF;
    emit FactorsChanged();
}

void GraphicsRenderer::SetFactors(int backLightness, int frameDarkness) {
    // The limits apply before the comparison, so asking for 150 twice sets 100 once and signals
    // once.
    backLightness = qBound(0, backLightness, 100);
    frameDarkness = qBound(0, frameDarkness, 100);
    if (backLightness == backLightness_ && frameDarkness == frameDarkness_) return;
    backLightness_ = backLightness;
    frameDarkness_ = frameDarkness;
    emit FactorsChanged();
}

qint32 GraphicsRenderer::BackColour() const {
    return GeneralUtilities::AdjustColour(base_, backLightness_);
}

qint32 GraphicsRenderer::FrameColour() const {
    return GeneralUtilities::AdjustColour(base_, -frameDarkness_);
}

GraphicsRenderServices::GraphicsRenderServices(QObject* parent)
    : QObject(parent), default_(kDefaultBaseColour) {}

GraphicsRenderer* GraphicsRenderServices::NewRenderer(qint32 baseColour) {
    // The renderer gets no parent, since the vector owns it. Growth of the vector moves the
    // pointers, not the renderers, so the returned address stays valid.
    made_.push_back(std::make_unique<GraphicsRenderer>(baseColour));
    GraphicsRenderer* renderer = made_.back().get();
    // The signal reports later changes only, so the present factors are copied by hand.
    renderer->SetFactors(default_.BackLightness(), default_.FrameDarkness());
    hvGeneral::ConnectGuarded(
        &default_, &GraphicsRenderer::FactorsChanged, renderer, [this, renderer] {
            renderer->SetFactors(default_.BackLightness(), default_.FrameDarkness());
        });
    return renderer;
}
