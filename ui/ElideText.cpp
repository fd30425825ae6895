/*
 * Shortens a text by setting the ellipsis's width aside first and filling the rest; without a
 * measure the text comes back whole.
 */
#include "ui/ElideText.h"

namespace ElideText {

QString ToWidth(const QString& text, double width, const GeneralUtilities::TextMeasure& measure) {
    if (!measure || text.isEmpty() || measure(text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    const double room = width - measure(ellipsis);
    if (room < 0) return QString();
    return GeneralUtilities::TextToWidth(text, room, measure) + ellipsis;
}

}  // namespace ElideText
