#pragma once
// The cart tools' windows on their renderer's colours.
#include <QtGlobal>

class QWidget;

// `widget` and what it holds on the Windows colour `colour`, their texts in whichever of black
// and white reads on it, switched-off texts halfway between the two.
void PaintOnColour(QWidget* widget, qint32 colour);
