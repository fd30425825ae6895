#pragma once
// The texts of a window that read worse than kMinContrast on their ground, as the window's
// palettes paint them: labels, check boxes, option buttons and frame titles on the window
// colour of the nearest widget that fills its background, in the state (on or switched off)
// each is in.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

#include "tools/common/ToolColours.h"

inline QStringList UnreadableTexts(QWidget& window) {
    QStringList unreadable;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
            text = static_cast<QAbstractButton*>(widget)->text();
        else if (auto* frame = qobject_cast<QGroupBox*>(widget))
            text = frame->title();
        if (text.trimmed().isEmpty() || !widget->isVisibleTo(&window)) continue;
        const QWidget* ground = widget;
        while (!ground->autoFillBackground() && !ground->isWindow() && ground->parentWidget())
            ground = ground->parentWidget();
        const auto group = [](const QWidget* w) {
            return w->isEnabled() ? QPalette::Active : QPalette::Disabled;
        };
        const QColor fore = widget->palette().color(group(widget), QPalette::WindowText);
        const QColor back = ground->palette().color(group(ground), QPalette::Window);
        const double ratio = ContrastRatio(fore, back);
        if (ratio < kMinContrast)
            unreadable << QStringLiteral("%1 \"%2\" (%3): %4 on %5, %6:1")
                              .arg(widget->metaObject()->className(), text.left(40),
                                   widget->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
                                   fore.name(), back.name())
                              .arg(ratio, 0, 'f', 2);
    }
    return unreadable;
}
