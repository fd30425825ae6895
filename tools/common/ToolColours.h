#pragma once
// The cart tools' windows on their renderer's colours, their texts readable on them: at least
// kMinContrast (4.5:1, the WCAG AA ratio of body text) between a text and its ground, the
// switched-off texts too.
#include <QColor>
#include <QtGlobal>

class QWidget;

inline constexpr double kMinContrast = 4.5;

// The WCAG contrast ratio of two colours, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);
// Black or white, whichever reads better on `ground`.
QColor TextOn(const QColor& ground);
// A switched-off text on `ground`: the colour of TextOn moved towards the ground as far as
// kMinContrast allows (not at all where TextOn itself reaches no more).
QColor DisabledTextOn(const QColor& ground);

// `widget` and what it holds on the Windows colour `colour`: the ground, its texts (TextOn)
// and their switched-off kind (DisabledTextOn), and the switched-off texts of boxes and buttons
// on their own grounds.
void PaintOnColour(QWidget* widget, qint32 colour);
