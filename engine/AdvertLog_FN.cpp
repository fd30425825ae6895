#include "AdvertLog_FN.h"

#include <QByteArray>
#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "Conversions.h"
#include "DateTimeUtilities.h"
#include "GeneralUtilities.h"
#include "TextFile.h"

namespace AdvertLog_FN {
namespace {

constexpr QChar kBlank = QLatin1Char(' ');

// The position of the first surrogate from `from` on, or the size. Every line is scanned
// before it is cut, so four units are tested at a time: a lane of (unit & 0xF800) ^ 0xD800
// is zero exactly for a surrogate.
qsizetype FirstSurrogate(QStringView text, qsizetype from = 0) {
    constexpr quint64 kMask = 0xF800F800F800F800ull;
    constexpr quint64 kSurrogate = 0xD800D800D800D800ull;
    constexpr quint64 kOnes = 0x0001000100010001ull;
    constexpr quint64 kHighs = 0x8000800080008000ull;
    const char16_t* units = text.utf16();
    qsizetype i = from;
    for (; i + 4 <= text.size(); i += 4) {
        quint64 word;
        std::memcpy(&word, units + i, sizeof word);
        const quint64 x = (word & kMask) ^ kSurrogate;
        if ((x - kOnes) & ~x & kHighs) break;
    }
    for (; i < text.size(); ++i) {
        if ((units[i] & 0xF800) == 0xD800) return i;
    }
    return i;
}

bool HasSurrogates(QStringView text) { return FirstSurrogate(text) < text.size(); }

// The units that `count` characters take from unit `from` on; `taken` gets how many
// characters there were. A pair of surrogates is one character, a lone surrogate one too.
qsizetype Advance(QStringView text, qsizetype from, qsizetype count, qsizetype* taken = nullptr) {
    qsizetype i = from;
    qsizetype n = 0;
    for (; n < count && i < text.size(); ++n) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
    }
    if (taken) *taken = n;
    return i;
}

// Character columns of one line. Lines nearly never hold characters outside the BMP, so a
// field with none before its end is cut by units directly; the line is scanned once, and
// only as far as the fields asked for.
class Columns {
public:
    explicit Columns(QStringView line) : line_(line) {}

    // Columns first (from 1) to first + count - 1, or to the end for a negative count; what
    // lies past the end of the line is not there.
    QStringView operator()(qsizetype first, qsizetype count = -1) const {
        const qsizetype skip = std::max<qsizetype>(first - 1, 0);
        if (skip >= line_.size()) return {};  // a character takes at least one unit
        const qsizetype rest = line_.size() - skip;
        const qsizetype units = count < 0 ? rest : std::min(count, rest);
        if (PlainUpTo(skip + units)) return line_.sliced(skip, units);
        const qsizetype begin = Advance(line_, 0, skip);
        const qsizetype end = count < 0 ? line_.size() : Advance(line_, begin, count);
        return line_.sliced(begin, end - begin);
    }
    bool Is(qsizetype column, char ch) const {
        const QStringView c = (*this)(column, 1);
        return c.size() == 1 && c[0] == QLatin1Char(ch);
    }

private:
    // Whether the first `units` units hold no surrogate.
    bool PlainUpTo(qsizetype units) const {
        if (units > scanned_ && scanned_ == plain_) {
            scanned_ = std::min(line_.size(), units);
            plain_ = FirstSurrogate(line_.first(scanned_), plain_);
        }
        return units <= plain_;
    }

    QStringView line_;
    mutable qsizetype scanned_ = 0;  // units looked at
    mutable qsizetype plain_ = 0;    // units before the first surrogate
};

// A line being built: in a buffer on the stack, copied into a QString once at the end.
class LineBuilder {
public:
    void Append(QStringView text) { units_.append(text.utf16(), text.size()); }
    void Append(char16_t unit) { units_.append(unit); }
    void Blanks(qsizetype n) {
        for (; n > 0; --n) units_.append(u' ');
    }
    // The text in `width` characters, cut to its first characters or filled with blanks on
    // the right (left-aligned) or on the left (right-aligned).
    void AppendFitted(QStringView text, qsizetype width, bool rightAligned) {
        qsizetype units = std::min(text.size(), width);
        qsizetype characters = units;
        if (HasSurrogates(text.first(units))) units = Advance(text, 0, width, &characters);
        if (rightAligned) Blanks(width - characters);
        Append(text.first(units));
        if (!rightAligned) Blanks(width - characters);
    }
    // Everything so far fitted to `width` characters.
    void Fit(qsizetype width) {
        qsizetype units = std::min(units_.size(), width);
        qsizetype characters = units;
        if (HasSurrogates(View())) units = Advance(View(), 0, width, &characters);
        units_.resize(units);
        Blanks(width - characters);
    }
    QStringView View() const { return QStringView(units_.data(), units_.size()); }
    QString Text() const { return View().toString(); }

private:
    QVarLengthArray<char16_t, 256> units_;
};

// Fixed columns are read with blanks ignored wherever they stand.
double LeadingNumber(QStringView text) { return Conversions::LeadingNumberIgnoringBlanks(text); }

// Decimal text in a buffer of the caller, so that building a line allocates only the line.
QStringView DecimalText(qint64 value, char16_t (&buffer)[24]) {
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
    qsizetype n = 0;
    for (const char* c = digits; c != end; ++c) buffer[n++] = static_cast<char16_t>(*c);
    return QStringView(buffer, n);
}

// What four columns can show of the length, as a whole number, a half going to the even one
// (the default rounding mode, which nothing in the programs changes).
qint64 WholeLength(float length) {
    return std::clamp<qint64>(Conversions::RoundHalfEven(length), -999, 9999);
}

QString BuildLine(QStringView time, QStringView chainCode, QStringView cart, QStringView title,
                  QStringView schedulerRef, float length, const QString& notes,
                  qint32 extraNumber) {
    char16_t number[24];
    LineBuilder line;
    line.AppendFitted(time, 8, false);
    line.Append(u'|');
    line.AppendFitted(chainCode, 4, false);
    line.Append(u'|');
    line.AppendFitted(cart, 8, true);
    line.Append(u'|');
    line.AppendFitted(title, 30, false);
    line.Append(u'|');
    line.AppendFitted(DecimalText(WholeLength(length), number), 4, true);
    line.Append(u'|');
    line.Append(schedulerRef);
    if (extraNumber != 0) {
        line.Fit(94);
        line.Append(u'|');
        line.Append(DecimalText(extraNumber, number));
    }
    if (!notes.isEmpty()) {
        line.Fit(99);
        line.Append(u'|');
        line.Append(GeneralUtilities::UrlEncode(notes, false, false));
    }
    return line.Text();
}

QString Join(std::initializer_list<QStringView> parts) {
    LineBuilder joined;
    for (const QStringView part : parts) joined.Append(part);
    return joined.Text();
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return -1;
}

// The line rebuilt in the current layout; null when it is in it already or in none.
QString Converted(QStringView line) {
    const Columns col(line);
    if ((col.Is(1, 'C') || col.Is(1, 'c')) && col.Is(6, ':')) {
        const QString time = Join({col(2, 2), u":", col(4, 2), u":00"});
        QString length = col(39, 5).toString();
        length.replace(kBlank, QLatin1Char('0'));
        return BuildLine(time, {}, col(9, 4), col(13, 26), col(48, 32),
                         static_cast<float>(GeneralUtilities::TimeTextToSeconds(length, 3)),
                         QString(), 0);
    }
    if (col.Is(5, '|')) {
        return BuildLine(col(6, 8), col(21, 4), col(15, 5), col(26, 42), {},
                         static_cast<float>(LeadingNumber(col(70, 4))), QString(), 0);
    }
    if (col.Is(6, '|')) {
        // Spliced rather than reparsed: the blanks put each field into its current column.
        return Join({col(1, 5), u":00", col(6, 6), u"    ", col(12, 36), u" ", col(48)});
    }
    return QString();
}

}  // namespace

LogLine::LogLine(const QString& line) : text_(line) {
    const QString converted = Converted(line);
    if (!converted.isNull()) text_ = converted;
    const QStringView text(text_);
    const Columns col(text);
    const struct {
        qsizetype first, count;
    } columns[kFields] = {{1, 2},  {4, 2},  {7, 2},  {10, 4}, {15, 8},
                          {24, 30}, {55, 4}, {60, 34}, {101, -1}};
    for (int f = 0; f < kFields; ++f) {
        const QStringView field = col(columns[f].first, columns[f].count);
        spans_[f] = {field.isEmpty() ? 0 : field.utf16() - text.utf16(), field.size()};
    }
}

QString NormaliseLogLine(const QString& line) {
    const QString converted = Converted(line);
    return converted.isNull() ? line : converted;
}

float GetLogLineTime(const LogLine& line) {
    if (line.IsEmpty()) return -1;
    return static_cast<float>(LeadingNumber(line.Hours()) * 3600 +
                              LeadingNumber(line.Minutes()) * 60 + LeadingNumber(line.Seconds()));
}

float GetLogLineLength(const LogLine& line) {
    if (line.IsEmpty()) return -1;
    return static_cast<float>(LeadingNumber(line.Length()));
}

QString GetLogLineChainCode(const LogLine& line) {
    return TrimBlanks(line.ChainCode()).toString().toUpper();
}

QString GetLogLineCart(const LogLine& line, qint32 offset) {
    if (line.IsEmpty()) return QStringLiteral("0");
    const QStringView cart = TrimBlanks(line.Cart());
    if (offset != 0) {
        const double value = LeadingNumber(cart);
        if (value != 0) return Conversions::DoubleText(value + offset);
    }
    return cart.toString();
}

QString GetLogLineTitle(const LogLine& line) { return TrimBlanks(line.Title()).toString(); }

QString GetLogLineSchedulerRef(const LogLine& line) { return line.SchedulerRef().toString(); }

QString GetLogLineNotes(const LogLine& line) {
    const QStringView notes = TrimBlanks(line.Notes());
    return notes.isEmpty() ? QString() : DecodeLogNotes(notes.toString());
}

QString DecodeLogNotes(const QString& encoded) {
    QString text = encoded;
    text.replace(QLatin1Char('+'), kBlank);
    if (!text.contains(QLatin1Char('%'))) return text;

    // A run of escapes is one character's bytes or several characters'; it is decoded as a
    // whole so that a character split over escapes comes back in one piece.
    QString decoded;
    decoded.reserve(text.size());
    QByteArray run;
    const auto endRun = [&] {
        if (run.isEmpty()) return;
        decoded += TextFile::DecodeLine(run);
        run.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == QLatin1Char('%') && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            run.append(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 3;
            continue;
        }
        endRun();
        decoded += text[i];
        ++i;
    }
    endRun();
    return decoded;
}

QString LogLineFault(const LogLine& line) {
    if (line.IsEmpty()) return QString();
    for (const auto& [field, limit] : {std::pair{line.Hours(), 24}, std::pair{line.Minutes(), 60},
                                       std::pair{line.Seconds(), 60}}) {
        const QStringView text = TrimBlanks(field);
        const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (!digits || LeadingNumber(text) >= limit)
            return QStringLiteral("its time is not a time of the day");
    }
    if (TrimBlanks(line.Cart()) == u"TSTRETCH" && !(LeadingNumber(line.Length()) > 0))
        return QStringLiteral("its time-stretch length is not above 0");
    return QString();
}

QString MakeLogLine(const QString& time, const QString& chainCode, const QString& cart,
                    const QString& title, const QString& schedulerRef, float length,
                    const QString& notes, qint32 extraNumber) {
    return BuildLine(time, chainCode, cart, title, schedulerRef, length, notes, extraNumber);
}

QString MakeLogLineFromSeconds(float seconds, const QString& chainCode, const QString& cart,
                               const QString& title, const QString& schedulerRef, float length,
                               const QString& notes, qint32 extraNumber) {
    const QString time = DateTimeUtilities::SecondsToText(seconds, 2).left(8);
    return MakeLogLine(time, chainCode, cart, title, schedulerRef, length, notes, extraNumber);
}

QStringView LogLineColumns(QStringView line, qsizetype first, qsizetype count) {
    return Columns(line)(first, count);
}

QStringView TrimBlanks(QStringView text) {
    while (!text.isEmpty() && text.front() == kBlank) text = text.sliced(1);
    while (!text.isEmpty() && text.back() == kBlank) text.chop(1);
    return text;
}

}  // namespace AdvertLog_FN
