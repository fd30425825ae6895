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

}  // namespace OrvaneNet4_CommonFN
