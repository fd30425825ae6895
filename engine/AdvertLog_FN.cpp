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

// The value of the leading number: sign, digits and one decimal point, blanks ignored
// wherever they stand; 0 when there is none.
double LeadingNumber(QStringView text) {
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && text[i] == kBlank) ++i;
    };
    skipBlanks();
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    double value = 0;
    double scale = 0;  // 0 before the decimal point
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u' ') continue;
        if (c >= u'0' && c <= u'9') {
            if (scale == 0) {
                value = value * 10 + (c - u'0');
            } else {
                scale /= 10;
                value += (c - u'0') * scale;
            }
        } else if (c == u'.' && scale == 0) {
            scale = 1;
        } else {
            break;
        }
    }
    return negative ? -value : value;
}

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
    const double rounded = std::isfinite(length) ? std::nearbyint(length) : 0.0;
    return static_cast<qint64>(std::clamp(rounded, -999.0, 9999.0));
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

QString NumberText(double value) {
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        return QString::number(static_cast<qint64>(value));
    }
    return QString::number(value, 'g', 15);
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

// The columns of a line once normalised; a line of the current layout is not copied.
class Normalised {
public:
    explicit Normalised(const QString& line)
        : converted_(Converted(line)), columns_(converted_.isNull() ? line : converted_) {}
    QStringView operator()(qsizetype first, qsizetype count = -1) const {
        return columns_(first, count);
    }

private:
    QString converted_;
    Columns columns_;
};

}  // namespace

QString NormaliseLogLine(const QString& line) {
    const QString converted = Converted(line);
    return converted.isNull() ? line : converted;
}

float GetLogLineTime(const QString& line) {
    if (line.isEmpty()) return -1;
    const Normalised col(line);
    return static_cast<float>(LeadingNumber(col(1, 2)) * 3600 + LeadingNumber(col(4, 2)) * 60 +
                              LeadingNumber(col(7, 2)));
}

float GetLogLineLength(const QString& line) {
    if (line.isEmpty()) return -1;
    return static_cast<float>(LeadingNumber(Normalised(line)(55, 4)));
}

QString GetLogLineChainCode(const QString& line) {
    return TrimBlanks(Normalised(line)(10, 4)).toString().toUpper();
}

QString GetLogLineCart(const QString& line, qint32 offset) {
    if (line.isEmpty()) return QStringLiteral("0");
    const Normalised col(line);
    const QStringView cart = TrimBlanks(col(15, 8));
    if (offset != 0) {
        const double value = LeadingNumber(cart);
        if (value != 0) return NumberText(value + offset);
    }
    return cart.toString();
}

QString GetLogLineTitle(const QString& line) {
    return TrimBlanks(Normalised(line)(24, 30)).toString();
}

QString GetLogLineSchedulerRef(const QString& line) { return Normalised(line)(60, 34).toString(); }

QString GetLogLineNotes(const QString& line) {
    const Normalised col(line);
    const QStringView notes = TrimBlanks(col(101));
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

QString LogLineFault(const QString& line) {
    if (line.isEmpty()) return QString();
    const Normalised col(line);
    const struct {
        qsizetype column;
        int limit;
    } fields[] = {{1, 24}, {4, 60}, {7, 60}};
    for (const auto& field : fields) {
        const QStringView text = TrimBlanks(col(field.column, 2));
        const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        if (!digits || LeadingNumber(text) >= field.limit)
            return QStringLiteral("its time is not a time of the day");
    }
    if (TrimBlanks(col(15, 8)) == u"TSTRETCH" && !(LeadingNumber(col(55, 4)) > 0))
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
