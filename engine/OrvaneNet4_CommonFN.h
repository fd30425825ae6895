#pragma once
#include <QString>

#include "platform/utility/DateTimeUtilities.h"

// Procedures of the program shared by its windows and the engine.
namespace OrvaneNet4_CommonFN {

// The cart offered to the audio browser when none is given: none, always the empty text.
QString GetDefaultHDReference();
// "locked", "playing", "paused", "cued", "open", "closed" for the player status codes 1, 5,
// 9, 11, 14, 18; "unknown" for any other.
QString GetPlayerModeName(qint32 status);
// A length or time in seconds as the status texts and notices write it: up to seven
// significant digits, no trailing zeros, no exponent, "." whatever the locale.
QString SingleText(float seconds);

}  // namespace OrvaneNet4_CommonFN
