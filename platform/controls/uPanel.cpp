/*
 * Paints a back colour, a bevel and a caption, and turns presses of the left button into signals.
 * The setters store a value and ask for a repaint; paintEvent then reads the state afresh. The
 * colour comes from the renderer while one is attached, otherwise from back_. pressed_ joins the
 * mouse handlers to the painting, flipping the bevel while the button is held.
 */
#include "platform/controls/uPanel.h"

#include <algorithm>
#include <QFontMetrics>

#include <QMouseEvent>
#include <QPainter>

#include "platform/utility/GeneralUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "platform/utility/Guard.h"

uPanel::uPanel(QWidget* parent) : QWidget(parent) {}

void uPanel::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    setAccessibleName(caption);
    update();
}

void uPanel::SetBackColour(qint32 colour) {
    back_ = colour & 0xFFFFFF;
    update();
}

void uPanel::SetRenderer(GraphicsRenderer* renderer) {
    // Cut first, so that a replaced renderer no longer repaints this panel and setting the same
    // one again does not connect it twice.
    if (renderer_) disconnect(renderer_, nullptr, this, nullptr);
    renderer_ = renderer;
    if (renderer_)
        hvGeneral::ConnectGuarded(renderer_.data(), &GraphicsRenderer::FactorsChanged, this,
                                  [this] { update(); });
    update();
}

qint32 uPanel::EffectiveBackColour() const { return renderer_ ? renderer_->BaseColour() : back_; }

void uPanel::SetBevelOuter(Bevel bevel) {
    bevel_ = bevel;
    update();
}

void uPanel::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void uPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qint32 back = EffectiveBackColour();
    const QRect area = rect();
    painter.fillRect(area, WinColour(back));
    // The flag is true for Inset at rest and for Raised while held, so a press reverses either
    // look.
    if (bevel_ != Bevel::None) DrawBevel(painter, area, back, (bevel_ == Bevel::Inset) != pressed_);
    painter.setPen(WinColour(GeneralUtilities::ContrastColour(back)));
    painter.setFont(font());
    painter.drawText(area.adjusted(4, 2, -4, -2), static_cast<int>(alignment_) | Qt::TextWordWrap,
                     DrawnCaption());
}

QString uPanel::DrawnCaption() const {
    const QRect inner = rect().adjusted(4, 2, -4, -2);
    const QFontMetrics metrics(font());
    const int flags = static_cast<int>(alignment_) | Qt::TextWordWrap;
    if (caption_.contains(QLatin1Char('\n')) || inner.width() <= 0 ||
        metrics.boundingRect(inner, flags, caption_).height() <= std::max(inner.height(), metrics.height()))
        return caption_;
    return metrics.elidedText(caption_, Qt::ElideRight, inner.width());
}

void uPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
    emit Pressed();
}

void uPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    update();
    emit Released();
    // A release outside the panel gives Released without Click.
    if (rect().contains(event->position().toPoint())) emit Click();
}
