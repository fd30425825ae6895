#pragma once
// Texts cut to the room a control gives them, marked as cut.
#include <QString>

#include "platform/utility/GeneralUtilities.h"

namespace ElideText {

// The text whole where it fits; else its longest beginning that fits with "..." (one
// character, U+2026) after it, so that a reader sees it goes on; empty where not even that fits.
QString ToWidth(const QString& text, double width, const GeneralUtilities::TextMeasure& measure);

}  // namespace ElideText
