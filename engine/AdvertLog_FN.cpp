#include "engine/AdvertLog_FN.h"

#include <QByteArray>
#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/utility/TextFile.h"

namespace AdvertLog_FN {
namespace {

constexpr QChar kBlank = QLatin1Char(' ');

// The position of the first surrogate from `from` on, or the size. Every line is scanned
// before it is cut, so several units are tested at a time: a unit is a surrogate exactly when
// (unit & 0xF800) == 0xD800.
qsizetype FirstSurrogate(QStringView text, qsizetype from = 0) {
    const char16_t* units = text.utf16();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(word, mask), surrogate))) break;
    }
#else
    constexpr quint64 kMask = 0xF800F800F800F800ull;
    constexpr quint64 kSurrogate = 0xD800D800D800D800ull;
    constexpr quint64 kOnes = 0x0001000100010001ull;
    constexpr quint64 kHighs = 0x8000800080008000ull;
    for (; i + 4 <= text.size(); i += 4) {
        quint64 word;
        std::memcpy(&word, units + i, sizeof word);
        const quint64 x = (word & kMask) ^ kSurrogate;
        if ((x - kOnes) & ~x & kHighs) break;
    }
#endif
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
    // Whether the first `units` units hold no surrogate. A line is scanned in one go, so far
    // that the fields of an ordinary line need no second look.
    bool PlainUpTo(qsizetype units) const {
        if (units > scanned_ && scanned_ == plain_) {
            scanned_ = std::min(line_.size(), std::max<qsizetype>(units, 256));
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
        if (n > 0) units_.resize(units_.size() + n, u' ');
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

// Fixed columns are read with blanks ignored wherever they stand. Nearly all hold only digits
// and blanks, a whole number read here at once; anything else takes the general reader.
inline double LeadingFieldNumber(QStringView text) {
    if (text.size() > 15) return Conversions::LeadingNumberIgnoringBlanks(text);
    qint64 value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ') continue;
        if (u < u'0' || u > u'9') return Conversions::LeadingNumberIgnoringBlanks(text);
        value = value * 10 + (u - u'0');
    }
    return static_cast<double>(value);
}

// Decimal text in a buffer of the caller, so that building a line allocates only the line.
QStringView DecimalText(qint64 value, char16_t (&buffer)[24]) {
    quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    qsizetype at = std::size(buffer);
    do {
        buffer[--at] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) buffer[--at] = u'-';
    return QStringView(buffer + at, std::ssize(buffer) - at);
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

// "+" as a blank, then each run of "%XX" escapes as bytes read as UTF-8, else as
// Windows-1252 (TextFile::DecodeLine); a run is decoded as a whole so that a character split
// over escapes comes back in one piece. The text itself where nothing is to be decoded.
FieldText DecodedNotes(QStringView text) {
    const auto escape = [&](qsizetype i) {
        return text[i] == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0;
    };
    qsizetype i = 0;
    while (i < text.size() && text[i] != u'+' && !escape(i)) ++i;
    if (i == text.size()) return text;

    QVarLengthArray<char16_t, 256> decoded;
    decoded.append(text.utf16(), i);
    QVarLengthArray<char, 64> run;
    bool ascii = true;
    const auto endRun = [&] {
        if (run.isEmpty()) return;
        if (ascii) {
            for (const char byte : run) decoded.append(static_cast<char16_t>(byte));
        } else {
            const QString part = TextFile::DecodeLine(QByteArrayView(run.data(), run.size()));
            decoded.append(QStringView(part).utf16(), part.size());
        }
        run.clear();
        ascii = true;
    };
    while (i < text.size()) {
        if (escape(i)) {
            const int byte = HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]);
            ascii = ascii && byte < 0x80;
            run.append(static_cast<char>(byte));
            i += 3;
            continue;
        }
        endRun();
        decoded.append(text[i] == u'+' ? u' ' : text[i].unicode());
        ++i;
    }
    endRun();
    return FieldText::Own(QStringView(decoded.data(), decoded.size()));
}

// The length of a C layout line, "MM:SS" with blanks read as "0", as
// GeneralUtilities::TimeTextToSeconds reads it from the right. Digits and colons are read
// here, anything else there.
double CLayoutLength(QStringView columns) {
    static constexpr double kWeights[] = {3600, 60, 1};
    double fields[3] = {0, 0, 0};
    qsizetype count = 1;
    for (const QChar c : columns) {
        const char16_t u = c.unicode();
        if (u == u':' && count < 3) {
            ++count;
        } else if (u == u' ' || (u >= u'0' && u <= u'9')) {
            fields[count - 1] = fields[count - 1] * 10 + (u == u' ' ? 0 : u - u'0');
        } else {
            QString length = columns.toString();
            length.replace(kBlank, QLatin1Char('0'));
            return GeneralUtilities::TimeTextToSeconds(length, 3);
        }
    }
    if (columns.isEmpty()) return 0;
    double total = 0;
    for (qsizetype i = 0; i < count; ++i) total += fields[i] * kWeights[3 - count + i];
    return total;
}

// The line rebuilt in the current layout; null when it is in it already or in none.
QString Converted(const Columns& col) {
    if ((col.Is(1, 'C') || col.Is(1, 'c')) && col.Is(6, ':')) {
        const QString time = Join({col(2, 2), u":", col(4, 2), u":00"});
        return BuildLine(time, {}, col(9, 4), col(13, 26), col(48, 32),
                         static_cast<float>(CLayoutLength(col(39, 5))), QString(), 0);
    }
    if (col.Is(5, '|')) {
        return BuildLine(col(6, 8), col(21, 4), col(15, 5), col(26, 42), {},
                         static_cast<float>(LeadingFieldNumber(col(70, 4))), QString(), 0);
    }
    if (col.Is(6, '|')) {
        // Spliced rather than reparsed: the blanks put each field into its current column.
        return Join({col(1, 5), u":00", col(6, 6), u"    ", col(12, 36), u" ", col(48)});
    }
    return QString();
}

}  // namespace

FieldText FieldText::Own(QStringView text) {
    if (text.size() > kInline) return Own(text.toString());
    FieldText own;
    // A few units each time: a plain loop beats a call to memmove.
    for (qsizetype i = 0; i < text.size(); ++i) own.units_[i] = text.utf16()[i];
    own.inline_ = text.size();
    return own;
}

FieldText FieldText::Own(QString text) {
    if (text.size() <= kInline) return Own(QStringView(text));
    FieldText own;
    own.own_ = std::move(text);
    return own;
}

LogLine::LogLine(const QString& line) : text_(line) {
    // The line is scanned for surrogates once, by the Columns that tell its layout too; only a
    // line rebuilt in the current layout is scanned anew.
    Columns col(line);
    QString converted = Converted(col);
    if (!converted.isNull()) {
        text_ = std::move(converted);
        col = Columns(text_);
    }
    const QStringView text(text_);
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
    const QString converted = Converted(Columns(line));
    return converted.isNull() ? line : converted;
}

float GetLogLineTime(const LogLine& line) {
    if (line.IsEmpty()) return -1;
    return static_cast<float>(LeadingFieldNumber(line.Hours()) * 3600 +
                              LeadingFieldNumber(line.Minutes()) * 60 + LeadingFieldNumber(line.Seconds()));
}

float GetLogLineLength(const LogLine& line) {
    if (line.IsEmpty()) return -1;
    return static_cast<float>(LeadingFieldNumber(line.Length()));
}

FieldText GetLogLineChainCode(const LogLine& line) {
    const QStringView code = TrimBlanks(line.ChainCode());
    bool ascii = true, lower = false;
    for (const QChar c : code) {
        ascii = ascii && c.unicode() < 0x80;
        lower = lower || (c >= u'a' && c <= u'z');
    }
    if (ascii && !lower) return code;
    if (ascii) {
        char16_t upper[8];
        for (qsizetype i = 0; i < code.size(); ++i) {
            const char16_t u = code[i].unicode();
            upper[i] = u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - u'a' + u'A') : u;
        }
        return FieldText::Own(QStringView(upper, code.size()));
    }
    return FieldText::Own(code.toString().toUpper());
}

FieldText GetLogLineCart(const LogLine& line, qint32 offset) {
    if (line.IsEmpty()) return QStringView(u"0");
    const QStringView cart = TrimBlanks(line.Cart());
    if (offset != 0) {
        const double value = LeadingFieldNumber(cart);
        if (value != 0) {
            const double moved = value + offset;
            // Whole numbers as Conversions::DoubleText writes them, without a QString.
            if (moved == std::trunc(moved) && std::fabs(moved) < 1e15) {
                char16_t buffer[24];
                return FieldText::Own(DecimalText(static_cast<qint64>(moved), buffer));
            }
            return FieldText::Own(Conversions::DoubleText(moved));
        }
    }
    return cart;
}

QStringView GetLogLineTitle(const LogLine& line) { return TrimBlanks(line.Title()); }

QStringView GetLogLineSchedulerRef(const LogLine& line) { return line.SchedulerRef(); }

FieldText GetLogLineNotes(const LogLine& line) {
    const QStringView notes = TrimBlanks(line.Notes());
    if (notes.isEmpty()) return {};
    return DecodedNotes(notes);
}

QString DecodeLogNotes(const QString& encoded) {
    if (encoded.isEmpty()) return encoded;
    return DecodedNotes(encoded).toString();
}

QString LogLineFault(const LogLine& line) {
    if (line.IsEmpty()) return QString();
    for (const auto& [field, limit] : {std::pair{line.Hours(), 24}, std::pair{line.Minutes(), 60},
                                       std::pair{line.Seconds(), 60}}) {
        const QStringView text = TrimBlanks(field);
        const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (!digits || LeadingFieldNumber(text) >= limit)
            return QStringLiteral("its time is not a time of the day");
    }
    if (TrimBlanks(line.Cart()) == u"TSTRETCH" && !(LeadingFieldNumber(line.Length()) > 0))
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
