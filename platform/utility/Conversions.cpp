/*
 * Turns text into numbers and numbers into text, independent of the locale and without shared
 * state. The readers that return a double rest on one scanner, Read, which a few switches adapt;
 * the radix form reads its own digits after "&" and hands other text to the exponent form. Whole
 * numbers have an integer loop of their own, so they keep digits a double would lose. The rounding
 * functions bound a value before casting it.
 */
#include "platform/utility/Conversions.h"

#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <system_error>

namespace Conversions {
namespace {

struct Rules {
    bool tabs = false;
    bool exponent = false;
    bool blanksWithin = false;
};

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Most numbers read are short: their digits make a whole number below 2^53 and a division by
// a power of ten, both exact, so the quotient is the correctly rounded value. Others are
// gathered as ASCII and converted by from_chars, which rounds correctly too and, unlike the C
// library, never reads the locale's decimal point.
double Read(QStringView text, Rules rules) {
    // 1e22 is the largest power of ten a double holds exactly, so the table ends there and the
    // quick path below accepts at most 22 fraction digits.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (text[i] == u' ' || (rules.tabs && text[i] == u'\t'))) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    const qsizetype first = i;
    quint64 mantissa = 0;
    int mantissaDigits = 0;  // digits in the mantissa, leading zeros not counted
    int fractionDigits = 0;
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        // This also skips a blank between the sign and the first digit: "- 1 2.5" leaves mantissa
        // 125 with one fraction digit, so 12.5, then negated.
        if (rules.blanksWithin && c == u' ') continue;
        if (IsDigit(c)) {
            digits = true;
            if (mantissa != 0 || c != u'0') ++mantissaDigits;
            // Nineteen digits always fit in 64 unsigned bits. Later ones are counted but not
            // added, which does no harm because such a number takes the from_chars path.
            if (mantissaDigits <= 19) mantissa = mantissa * 10 + (c.unicode() - u'0');
            if (point) ++fractionDigits;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return 0;
    const qsizetype end = i;
    const bool exponent = rules.exponent && i < n && (text[i] == u'e' || text[i] == u'E');
    if (!exponent && mantissaDigits <= 15 && fractionDigits <= 22) {
        const double value = static_cast<double>(mantissa) / kPowers[fractionDigits];
        return negative ? -value : value;
    }

    QVarLengthArray<char, 64> chars;
    // Only a minus is copied, since from_chars refuses a leading plus.
    if (negative) chars.append('-');
    qsizetype wholeDigits = 0;   // significant digits before the point
    qsizetype leadingZeros = 0;  // zeros after the point before the first significant digit
    bool significant = false;
    point = false;
    for (qsizetype k = first; k < end; ++k) {
        const QChar c = text[k];
        if (c == u' ') continue;
        if (c == u'.') {
            point = true;
            chars.append('.');
            continue;
        }
        if (c != u'0') significant = true;
        if (!point && significant) ++wholeDigits;
        if (point && !significant) ++leadingZeros;
        chars.append(static_cast<char>(c.unicode()));
    }
    long long power = 0;
    if (exponent) {
        qsizetype j = end + 1;
        bool negativePower = false;
        if (j < n && (text[j] == u'+' || text[j] == u'-')) negativePower = text[j++] == u'-';
        const qsizetype from = j;
        while (j < n && IsDigit(text[j])) {
            // The cap keeps a very long exponent from overflowing. This number only serves to tell
            // overflow from underflow below; from_chars gets the digits themselves.
            power = std::min<long long>(power * 10 + (text[j].unicode() - u'0'), 1 << 30);
            ++j;
        }
        // A letter without digits after it is no exponent: "2.5E+" reads as 2.5.
        if (j > from) {
            if (negativePower) power = -power;
            chars.append('e');
            for (qsizetype k = end + 1; k < j; ++k) chars.append(static_cast<char>(text[k].unicode()));
        }
    }
    double value = 0;
    const auto [last, error] = std::from_chars(chars.data(), chars.data() + chars.size(), value);
    // from_chars reports both directions with the same error and leaves value unchanged, so the
    // place of the first significant digit decides. "1e400" gives 1 - 1 + 400 = 400, infinite;
    // "0.001e-400" gives -400 - 2 - 1 = -403, so 0.
    if (error == std::errc::result_out_of_range) {
        // Past the largest double it is infinite, below the smallest it is 0.
        const long long magnitude =
            wholeDigits > 0 ? wholeDigits - 1 + power : power - leadingZeros - 1;
        if (magnitude <= 0) return 0;
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc()) return 0;
    return value;
}

int RadixDigit(QChar c, int base) {
    const char16_t u = c.unicode();
    int digit = -1;
    if (u >= u'0' && u <= u'9') digit = u - u'0';
    else if (u >= u'a' && u <= u'f') digit = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F') digit = u - u'A' + 10;
    return digit < base ? digit : -1;
}

}  // namespace

double LeadingNumber(QStringView text) { return Read(text, {}); }

double LeadingNumberAfterTabs(QStringView text) { return Read(text, {.tabs = true}); }

double LeadingNumberWithExponent(QStringView text) {
    return Read(text, {.tabs = true, .exponent = true});
}

double LeadingNumberIgnoringBlanks(QStringView text) {
    return Read(text, {.blanksWithin = true});
}

double LeadingNumberWithRadix(QStringView text) {
    const QStringView rest = text.trimmed();
    if (rest.size() < 2 || rest[0] != u'&') return LeadingNumberWithExponent(text);
    const QChar kind = rest[1].toUpper();
    const int base = kind == u'H' ? 16 : kind == u'O' ? 8 : 0;
    double value = 0;
    // "&H1F" gives 1 * 16 + 15 = 31. Another letter after "&" leaves base 0, so the loop does not
    // run and the result is 0.
    for (qsizetype k = 2; base != 0 && k < rest.size(); ++k) {
        const int digit = RadixDigit(rest[k], base);
        if (digit < 0) break;
        value = value * base + digit;
    }
    return value;
}

double FiniteLeadingNumber(QStringView text) {
    const double value = LeadingNumberWithExponent(text);
    return std::isfinite(value) ? value : 0;
}

std::optional<qint64> LeadingWholeNumber(QStringView text) {
    constexpr qint64 kLimit = qint64(1) << 62;
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    const qsizetype first = i;
    qint64 number = 0;
    // Once another digit could pass the limit the number sticks at 2^62, so neither the
    // multiplication nor the sign change can overflow.
    for (; i < text.size() && IsDigit(text[i]); ++i)
        number = number >= kLimit / 10 ? kLimit : number * 10 + (text[i].unicode() - u'0');
    if (i == first) return std::nullopt;
    return negative ? -number : number;
}

// 2.5 gives 2 and 3.5 gives 4. The clamp comes before the cast because casting a double outside
// the integer's range is undefined.
qint64 RoundHalfEven(double value) {
    if (!std::isfinite(value)) return 0;
    // nearbyint rounds halves to even in the default rounding mode, which nothing changes.
    return static_cast<qint64>(std::nearbyint(std::clamp(value, -9.0e15, 9.0e15)));
}

qint32 RoundHalfEven32(double value) {
    // clamp lets NaN through, so it is caught first; infinities end at the 32-bit limits.
    if (std::isnan(value)) return 0;
    return static_cast<qint32>(std::nearbyint(std::clamp(value, -2147483648.0, 2147483647.0)));
}

QString SignedText(qint64 value) {
    return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value);
}

QString SingleText(float value) { return QString::number(static_cast<double>(value), 'g', 7); }

QString DoubleText(double value) {
    // The cast also drops the sign of a negative zero. NaN fails the first comparison and infinity
    // the second, so neither reaches the cast.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

QString PlainSingleText(float value) {
    if (!std::isfinite(value)) return QStringLiteral("0");
    const double number = static_cast<double>(value);
    // 1234.5 has 4 whole digits, leaving 3 decimals; 0.00123 gives -2, so 9 decimals, and its
    // leading zeros do not use up the seven. Zero is set apart because its logarithm is infinite.
    const int wholeDigits =
        number == 0 ? 1 : static_cast<int>(std::floor(std::log10(std::fabs(number)))) + 1;
    QString text = QString::number(number, 'f', std::clamp(7 - wholeDigits, 0, 45));
    // Without a point the zeros belong to the number itself: 10000000 must keep them.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    if (text == u"-0") text = QStringLiteral("0");
    return text;
}

}  // namespace Conversions
