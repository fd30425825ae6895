#pragma once
// The windows are designed in twips and in the fonts of their designs; the screen takes pixels.
#include <QFont>
#include <QtGlobal>

#include "platform/controls/ControlUtilities.h"

namespace WidgetDesign {

inline int Px(int twips) { return qRound(double(twips) / ControlUtilities::kTwipsPerPixel); }

inline QFont Tahoma(double points) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(points);
    return font;
}

}  // namespace WidgetDesign
