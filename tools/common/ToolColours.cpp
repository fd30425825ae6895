#include "ToolColours.h"

#include <QPalette>
#include <QWidget>

#include "GraphicsRenderer.h"

void PaintOnColour(QWidget* widget, qint32 colour) {
    if (!widget) return;
    const QColor ground = WinColour(colour);
    const QColor text = ground.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    const QColor disabled((text.red() + ground.red()) / 2, (text.green() + ground.green()) / 2,
                          (text.blue() + ground.blue()) / 2);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ground);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}
