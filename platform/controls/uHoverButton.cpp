/*
 * Paints a button by hand on top of QAbstractButton, which handles the clicks and keys. Most
 * setters and the enter and leave events store a value and ask for a repaint; paintEvent then
 * derives the sunk and lit looks and the colours from those values. The back colour comes from the
 * renderer while one is attached, otherwise from the button itself.
 */
#include "platform/controls/uHoverButton.h"

#include <QPainter>
#include <QStyleOption>

#include "platform/utility/GeneralUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "platform/utility/Guard.h"

namespace {

QString NormaliseBreaks(QString text) {
    // Pairs go first: replacing single CRs before them would turn "a\r\nb" into two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

uHoverButton::uHoverButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    // A click leaves the focus where it was, unless an owner sets another policy.
    setFocusPolicy(Qt::NoFocus);
    hvGeneral::ConnectGuarded(this, &QAbstractButton::clicked, this, [this] { emit Click(); });
}

void uHoverButton::SetCaption(const QString& caption) { setText(NormaliseBreaks(caption)); }

void uHoverButton::SetBackColour(qint32 colour) {
    back_ = colour & 0xFFFFFF;
    update();
}

void uHoverButton::SetHighlightTextColour(qint32 colour) {
    highlightText_ = colour & 0xFFFFFF;
    update();
}

void uHoverButton::SetRenderer(GraphicsRenderer* renderer) {
    // Without this, the former renderer would go on repainting the button.
    if (renderer_) disconnect(renderer_, nullptr, this, nullptr);
    renderer_ = renderer;
    if (renderer_)
        hvGeneral::ConnectGuarded(renderer_.data(), &GraphicsRenderer::FactorsChanged, this,
                                  [this] { update(); });
    update();
}

void uHoverButton::SetValue(bool value) {
    if (value_ == value) return;
    value_ = value;
    update();
}

void uHoverButton::SetRaised(bool raised) {
    raised_ = raised;
    update();
}

// The QPointer turns null when the renderer is deleted, so the button falls back to its own
// colour.
qint32 uHoverButton::EffectiveBack() const { return renderer_ ? renderer_->BackColour() : back_; }

QSize uHoverButton::sizeHint() const {
    // An empty caption is measured as one letter, so the button keeps a usable height.
    const QString caption = text().isEmpty() ? QStringLiteral("X") : text();
    return fontMetrics().size(0, caption) + QSize(12, 8);
}

void uHoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool sunk = value_ || isDown();
    const bool lit = hover_ && isEnabled();
    qint32 back = EffectiveBack();
    if (lit) back = GeneralUtilities::AdjustColour(back, 30);
    // Works on the already lit colour, so a button pressed under the pointer gets both steps. The
    // bevel and text colours below start from this result.
    if (sunk) back = GeneralUtilities::AdjustColour(back, -15);
    const QRect area = rect();
    painter.fillRect(area, WinColour(back));

    if (raised_ || lit || sunk) {
        DrawBevel(painter, area, back, sunk);
    } else if (!isEnabled()) {
        // A flat disabled button would vanish into its owner's background; an outline in
        // the greyed text's shade keeps its place visible.
        painter.setPen(WinColour(GeneralUtilities::AdjustColour(back, -35)));
        // drawRect with a one pixel pen covers one pixel more than the rectangle's size, so it is
        // shrunk to keep the right and bottom edges visible.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
    }
    const qint32 textColour = !isEnabled() ? GeneralUtilities::AdjustColour(back, -35)
                              : lit        ? highlightText_
                                           : GeneralUtilities::ContrastColour(back);
    painter.setPen(WinColour(textColour));
    painter.setFont(font());
    QRect inner = area.adjusted(3, 3, -3, -3);
    if (sunk) inner.translate(1, 1);
    if (!icon().isNull()) {
        const QSize size = iconSize();
        icon().paint(&painter, QRect(inner.left(), inner.center().y() - size.height() / 2,
                                     size.width(), size.height()));
        // The caption is centred in what remains beside the icon.
        inner.setLeft(inner.left() + size.width() + 3);
    }
    // Drawn only on a button the keyboard reaches, so the operator sees where Space acts.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        painter.save();
        painter.setPen(QPen(WinColour(textColour), 1, Qt::DotLine));
        painter.drawRect(area.adjusted(2, 2, -3, -3));
        painter.restore();
    }
    if (singleLine_)
        painter.drawText(inner, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, inner.width()));
    else
        painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, text());
}

void uHoverButton::SetSingleLine(bool on) {
    singleLine_ = on;
    update();
}

void uHoverButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void uHoverButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}
