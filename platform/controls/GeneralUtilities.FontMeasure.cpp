// GeneralUtilities' measure of text in a font, kept with the controls because fonts need Qt Gui.
#include <QFontMetricsF>

#include "platform/utility/GeneralUtilities.h"

namespace GeneralUtilities {

TextMeasure FontMeasure(const QFont& font, const QPaintDevice* device) {
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    return [metrics](const QString& text) { return metrics.horizontalAdvance(text); };
}

}  // namespace GeneralUtilities
