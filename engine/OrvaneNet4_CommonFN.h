#pragma once
#include <QString>

#include "DateTimeUtilities.h"

// Procedures of the program that work on its one splits object (the global Splits).
namespace OrvaneNet4_CommonFN {

// The earliest break at or after the start's time of day over all splits, dated with the day
// of the log it was found in; the start's own day is not compared. Day 0 and seconds 0 when
// there is no splits object, the start's day is not positive or no split has such a break.
SDate GetFirstBreak(const SDate& sdStart);
// The cart offered to the audio browser when none is given: none, always the empty text.
QString GetDefaultHDReference();
// "locked", "playing", "paused", "cued", "open", "closed" for the player status codes 1, 5,
// 9, 11, 14, 18; "unknown" for any other.
QString GetPlayerModeName(qint32 status);
// A length or time in seconds as the status texts and notices write it: up to seven
// significant digits, no trailing zeros, no exponent, "." whatever the locale.
QString SingleText(float seconds);

}  // namespace OrvaneNet4_CommonFN
