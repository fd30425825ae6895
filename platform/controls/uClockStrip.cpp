/*
 * Paints a digital clock at the right end of the strip and leaves the rest to the owner. A timer
 * repaints only the clock's part, and paintEvent reads the time afresh. A resize or a new clock
 * width emits LayoutChanged, after which ClientArea gives the new space.
 */
#include "platform/controls/uClockStrip.h"

#include <QPainter>
#include <QResizeEvent>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/Guard.h"

uClockStrip::uClockStrip(QWidget* parent) : QWidget(parent) {
    // Twice a second, so that the seconds never skip one visibly.
    tick_.setInterval(500);
    hvGeneral::ConnectGuarded(&tick_, &QTimer::timeout, this, [this] {
        // QRect::right() is the last column inside, hence + 1: with 800 pixels and a clock of 180,
        // it starts at 620.
        update(QRect(ClientArea().right() + 1, 0, clockWidth_, height()));
    });
    tick_.start();
}

void uClockStrip::SetClockWidth(int width) {
    clockWidth_ = qMax(0, width);
    update();
    emit LayoutChanged();
}

QRect uClockStrip::ClientArea() const {
    return QRect(0, 0, qMax(0, width() - clockWidth_), height());
}

QString uClockStrip::ClockText() const {
    return DateTimeUtilities::SecondsToText(DateTimeUtilities::Now().Seconds, 2);
}

void uClockStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect clock(ClientArea().right() + 1, 0, clockWidth_, height());
    painter.fillRect(clock, Qt::black);
    QFont font = this->font();
    font.setBold(true);
    // At 180 by 40 pixels this is min(20, 30) = 20; tiny strips stop at 8.
    font.setPixelSize(qMax(8, qMin(clock.height() / 2, clock.width() / 6)));
    painter.setFont(font);
    painter.setPen(QColor(0, 255, 0));
    painter.drawText(clock, Qt::AlignCenter, ClockText());
}

void uClockStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit LayoutChanged();
}
