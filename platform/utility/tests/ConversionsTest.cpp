/*
 * Pins down how numbers are read from and written to text, with tables of inputs and expected
 * results. The reading functions take the number at the start of the text and ignore what follows;
 * they differ in whether tabs, inner blanks, exponents or radix prefixes belong to it. The writing
 * functions run under a German default locale, which would show a decimal comma if one of them
 * followed it.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <limits>

#include "platform/utility/Conversions.h"

using namespace Conversions;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cases each reader's callers rely on, one row per case; a column of NAN means the same as
// the plain form.
TEST(ConversionsTest, LeadingNumberFormsReadWhatTheirCallersRelyOn) {
    // The five columns belong to the five readers called in the loop below, so that a row shows
    // where they part. "\t-3.5e-1x" is 0 for the two that stop at a tab, -3.5 for the one that
    // takes tabs but no exponent, and -0.35 for the two that take both.
    struct Case {
        const char* name;
        const char16_t* text;
        double plain, afterTabs, exponent, ignoringBlanks, finite;
    };
    // "1e999" reads as 1 without exponents, as infinity with them, and as 0 from
    // FiniteLeadingNumber. "0.0001e310" must give 1e306: working out 1e310 by itself would
    // overflow although the result fits.
    const Case cases[] = {
        // Settings values, CSV lengths, cart numbers typed in.
        {"a unit after the number", u"12.75 s", 12.75, 12.75, 12.75, 12.75, 12.75},
        {"a comma ends the number whatever the locale", u"12,5", 12, 12, 12, 12, 12},
        {"words read as 0", u"often", 0, 0, 0, 0, 0},
        {"blanks and a sign before", u"  -3", -3, -3, -3, -3, -3},
        {"a plus sign", u"+4", 4, 4, 4, 4, 4},
        {"no whole part", u"-.25", -0.25, -0.25, -0.25, -0.25, -0.25},
        {"a point without a fraction", u"5.", 5, 5, 5, 5, 5},
        {"a point alone", u".", 0, 0, 0, 0, 0},
        {"a sign alone", u"-", 0, 0, 0, 0, 0},
        {"a second point ends it", u"1.2.3", 1.2, 1.2, 1.2, 1.2, 1.2},
        {"digits of other scripts are not digits", u"\u0663", 0, 0, 0, 0, 0},
        {"a time is read to its colon", u"0:30", 0, 0, 0, 0, 0},
        {"a cart with a title", u"0012-Title", 12, 12, 12, 12, 12},
        // Tabs: the macro language, typed cart numbers, the links' settings.
        {"a tab before", u"\t7", 0, 7, 7, 0, 7},
        {"a tab and blanks before", u" \t 7 splits", 0, 7, 7, 0, 7},
        // Exponents: the macro language, the protocols' arguments and singles in settings files.
        {"an exponent", u"2.5E+01", 2.5, 2.5, 25, 2.5, 25},
        {"a negative exponent", u"\t-3.5e-1x", 0, -3.5, -0.35, 0, -0.35},
        {"a letter e without digits", u"1e", 1, 1, 1, 1, 1},
        {"a sign of an exponent without digits", u"1e+", 1, 1, 1, 1, 1},
        {"past the largest double", u"1e999", 1, 1, kInf, 1, 0},
        {"past the largest double below 0", u"-1e999", -1, -1, -kInf, -1, 0},
        {"below the smallest double", u"1e-999", 1, 1, 0, 1, 0},
        {"many zeros before a large exponent", u"0.0001e310", 0.0001, 0.0001, 1e306, 0.0001, 1e306},
        // Fixed columns of a log line: blanks within are skipped.
        {"blanks between the digits", u" 3 0", 3, 3, 3, 30, 3},
        {"blanks after the sign", u"- 1 2.5", 0, 0, 0, -12.5, 0},
        {"right-aligned length", u"  29", 29, 29, 29, 29, 29},
    };
    for (const Case& c : cases) {
        const QStringView text(c.text);
        EXPECT_EQ(LeadingNumber(text), c.plain) << c.name;
        EXPECT_EQ(LeadingNumberAfterTabs(text), c.afterTabs) << c.name;
        EXPECT_EQ(LeadingNumberWithExponent(text), c.exponent) << c.name;
        EXPECT_EQ(LeadingNumberIgnoringBlanks(text), c.ignoringBlanks) << c.name;
        EXPECT_EQ(FiniteLeadingNumber(text), c.finite) << c.name;
    }
}

// The hardware settings' info box takes "&H" and "&O" numbers too.
TEST(ConversionsTest, RadixNumbersAreReadAfterAnAmpersand) {
    // Digits are read up to the first that the radix lacks: "&H1G" gives 1 and "&O9" gives 0.
    // "&HFFFFFFFF" is the unsigned 4294967295, not -1, and text without "&" takes an exponent, so
    // "2e3" is 2000.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"&H1F", 31},
        {" &hff", 255},
        {"&O17", 15},
        {"&O9", 0},
        {"&X12", 0},
        {"&", 0},
        {"12.5", 12.5},
        {"&H1G", 1},
        {"2e3", 2000},
        {"-7", -7},
        {"&HFFFFFFFF", 4294967295.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeadingNumberWithRadix(QString::fromLatin1(c.text)), c.value) << c.text;
}

// INI integers and localisation row numbers: whole numbers only, held far from overflow.
TEST(ConversionsTest, LeadingWholeNumbersStopAtThePointAndHoldBeforeOverflow) {
    // Text without a digit gives no value, so a caller can tell it from a 0. Numbers of too many
    // digits hold at 2^62 with their sign, while 99999999999, past 32 bits, comes through
    // unchanged.
    const struct {
        const char* text;
        std::optional<qint64> value;
    } cases[] = {
        {" 42abc", 42},
        {"\t-7", -7},
        {"+3.9", 3},
        {"x", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"99999999999", 99999999999},
        {"99999999999999999999999", qint64(1) << 62},
        {"-99999999999999999999999", -(qint64(1) << 62)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeadingWholeNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(ConversionsTest, RoundingTakesHalvesToTheEvenNumber) {
    // The three results differ in range: 3e9 is kept in 64 bits, held at 2147483647 in 32, and
    // refused for 16. The tie decides at the edge: 32767.5 goes to the even 32768 and does not
    // fit, but -32768.5 goes to -32768 and does. Infinity gives 0 in 64 bits but the largest value
    // in 32.
    const struct {
        double value;
        qint64 whole;
        qint32 whole32;
        std::optional<qint16> whole16;
    } cases[] = {
        {0.5, 0, 0, 0},
        {1.5, 2, 2, 2},
        {2.5, 2, 2, 2},
        {-0.5, 0, 0, 0},
        {-1.5, -2, -2, -2},
        {2.4999, 2, 2, 2},
        {32767.4, 32767, 32767, 32767},
        {32767.5, 32768, 32768, std::nullopt},
        {-32768.5, -32768, -32768, -32768},
        {3e9, 3000000000, 2147483647, std::nullopt},
        {-3e9, -3000000000, -2147483647 - 1, std::nullopt},
        {1e300, 9000000000000000, 2147483647, std::nullopt},
        {kInf, 0, 2147483647, std::nullopt},
        {kNaN, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.whole) << c.value;
        EXPECT_EQ(RoundHalfEven32(c.value), c.whole32) << c.value;
        EXPECT_EQ(RoundHalfEvenTo<qint16>(c.value), c.whole16) << c.value;
    }
}

// Numbers go to peers, files and logs with "." whatever the machine's locale says.
TEST(ConversionsTest, DecimalTextsUseAPointWhateverTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // SingleText has seven significant digits and then turns to an exponent, so 12345678 becomes
    // 1.234568e+07; PlainSingleText writes it out and gives 0 for infinity. Negative zero loses
    // its sign in both.
    const struct {
        float value;
        const char* single;
        const char* plain;
    } singles[] = {
        {12.75f, "12.75", "12.75"},
        {29.6f, "29.6", "29.6"},
        {0.1f, "0.1", "0.1"},
        {1234567.f, "1234567", "1234567"},
        {12345678.f, "1.234568e+07", "12345678"},
        {1e10f, "1e+10", "10000000000"},
        {-0.0f, "0", "0"},
        {std::numeric_limits<float>::infinity(), "inf", "0"},
    };
    for (const auto& c : singles) {
        EXPECT_EQ(SingleText(c.value), QLatin1String(c.single)) << c.single;
        EXPECT_EQ(PlainSingleText(c.value), QLatin1String(c.plain)) << c.plain;
    }
    const struct {
        double value;
        const char* text;
    } doubles[] = {{1001, "1001"},  {1000.5, "1000.5"}, {-12, "-12"},
                   {1e15, "1e+15"}, {0.1, "0.1"},       {123456789.125, "123456789.125"}};
    for (const auto& c : doubles) EXPECT_EQ(DoubleText(c.value), QLatin1String(c.text)) << c.text;
    EXPECT_EQ(SignedText(250), "+250");
    EXPECT_EQ(SignedText(0), "+0");
    EXPECT_EQ(SignedText(-100), "-100");
    // Reading keeps to the point too, still under the German default.
    EXPECT_EQ(LeadingNumber(u"1.5"), 1.5);
    // The default locale is shared by the process, so later tests would otherwise run in German.
    QLocale::setDefault(before);
}

}  // namespace
