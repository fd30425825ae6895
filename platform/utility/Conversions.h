#pragma once
#include <QString>
#include <QStringView>
#include <cmath>
#include <limits>
#include <optional>

// The number conversions of the old programs, written once: the leading number of a text
// (their `Val`), whole numbers rounded halves to the even one (their `CInt`/`CLng`) and the
// decimal text of a number, always with "." whatever the locale.
//
// Every leading-number form takes a sign, ASCII digits, one "." and more digits; a text
// without a digit there reads as 0. The forms differ only as named: what may stand before
// the number, blanks within it, and an exponent.
namespace Conversions {

// Blanks (spaces) before the number skipped.
double LeadingNumber(QStringView text);
// Spaces and tabs before the number skipped.
double LeadingNumberAfterTabs(QStringView text);
// Spaces and tabs before the number skipped, and an exponent ("2.5E+01") read when digits
// follow its letter; beyond the range of a double it reads as +-infinity, below it as 0.
double LeadingNumberWithExponent(QStringView text);
// Spaces anywhere, before or inside the number, skipped ("- 1 2.5" is -12.5), as the
// fixed columns of a log line are read.
double LeadingNumberIgnoringBlanks(QStringView text);
// A number written "&H" and hexadecimal digits or "&O" and octal ones (blanks before it
// skipped), else LeadingNumberWithExponent.
double LeadingNumberWithRadix(QStringView text);
// LeadingNumberWithExponent held to finite values: a number beyond the range of a double reads
// as 0. The macro language's numbers and the arguments of the text protocols.
double FiniteLeadingNumber(QStringView text);
// The leading whole number (spaces and tabs before it skipped, a sign, digits), held to
// +-(2^62); none without a digit.
std::optional<qint64> LeadingWholeNumber(QStringView text);

// Whole, halves to the even number; not finite gives 0, held to +-9e15 (where a double is
// still whole).
qint64 RoundHalfEven(double value);
// The same, held to 32 bits.
qint32 RoundHalfEven32(double value);
// Rounded, halves to the even number, when the result fits T; none otherwise.
template <typename T>
std::optional<T> RoundHalfEvenTo(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::nearbyint(value);
    if (!(whole >= static_cast<double>(std::numeric_limits<T>::min()) &&
          whole <= static_cast<double>(std::numeric_limits<T>::max())))
        return std::nullopt;
    return static_cast<T>(whole);
}

// A whole number with its sign always written ("+0;-0"): 250 as +250, -100 as -100, 0 as +0.
QString SignedText(qint64 value);
// A single as text: at most seven significant digits, an exponent for large and small ones.
QString SingleText(float value);
// A double as text: whole numbers below 1e15 in digits, others with 15 significant digits.
QString DoubleText(double value);
// A single in plain decimals (no exponent), at most seven significant digits, no trailing
// zeros, "0" for what is not finite, for receivers that read plain decimals only.
QString PlainSingleText(float value);

}  // namespace Conversions
