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
// Where the notes begin (column 101) in a line without surrogates before them.
constexpr qsizetype kNotesUnit = 100;
using Units = QVarLengthArray<char16_t, 128>;

// The position of the first surrogate from `from` on, or the size. Every line is scanned
// before it is cut, so several units are tested at a time: a unit is a surrogate exactly when
// (unit & 0xF800) == 0xD800.
qsizetype FirstSurrogate(QStringView text, qsizetype from = 0) {
    const char16_t* units = text.utf16();
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const auto hits = [&](qsizetype at) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        return _mm_cmpeq_epi16(_mm_and_si128(word, mask), surrogate);
    };
    // Four words a turn, tested together; the word that holds the surrogate is found below.
    for (; i + 32 <= text.size(); i += 32) {
        const __m128i any = _mm_or_si128(_mm_or_si128(hits(i), hits(i + 8)),
                                         _mm_or_si128(hits(i + 16), hits(i + 24)));
        if (_mm_movemask_epi8(any)) break;
    }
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
        // A range to the end needs no count of what it holds, only a plain start.
        if (PlainUpTo(count < 0 ? skip : skip + units)) return line_.sliced(skip, units);
        const qsizetype begin = Advance(line_, 0, skip);
        const qsizetype end = count < 0 ? line_.size() : Advance(line_, begin, count);
        return line_.sliced(begin, end - begin);
    }
    bool Is(qsizetype column, char ch) const {
        const QStringView c = (*this)(column, 1);
        return c.size() == 1 && c[0] == QLatin1Char(ch);
    }

    // Whether the first `units` units hold no surrogate. A line is scanned in one go as far as
    // its notes, which start at the same unit whatever they hold.
    bool PlainUpTo(qsizetype units) const {
        if (units > scanned_ && scanned_ == plain_) {
            scanned_ = std::min(line_.size(), std::max<qsizetype>(units, kNotesUnit));
            plain_ = FirstSurrogate(line_.first(scanned_), plain_);
        }
        return units <= plain_;
    }

private:
    QStringView line_;
    mutable qsizetype scanned_ = 0;  // units looked at
    mutable qsizetype plain_ = 0;    // units before the first surrogate
};

// A line being built into an array of the caller (on the stack, or the LogLine's own), grown
// only when it is full; Finish() gives the array its size.
class LineBuilder {
public:
    explicit LineBuilder(Units& units) : units_(units) {
        units_.resize(units_.capacity());
        at_ = units_.data();
        end_ = at_ + units_.size();
    }
    void Append(QStringView text) {
        if (!text.isEmpty())
            std::memcpy(Room(text.size()), text.utf16(), text.size() * sizeof(char16_t));
    }
    void Append(char16_t unit) { *Room(1) = unit; }
    void Blanks(qsizetype n) {
        if (n > 0) std::fill_n(Room(n), n, u' ');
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
        qsizetype units = std::min(View().size(), width);
        qsizetype characters = units;
        if (HasSurrogates(View())) units = Advance(View(), 0, width, &characters);
        at_ = units_.data() + units;
        Blanks(width - characters);
    }
    QStringView View() const { return QStringView(units_.data(), at_); }
    void Finish() { units_.resize(at_ - units_.data()); }

private:
    char16_t* Room(qsizetype n) {
        if (end_ - at_ < n) Grow(n);
        char16_t* room = at_;
        at_ += n;
        return room;
    }
    void Grow(qsizetype n) {
        const qsizetype used = at_ - units_.data();
        units_.resize(std::max(2 * units_.size(), used + n));
        at_ = units_.data() + used;
        end_ = units_.data() + units_.size();
    }

    Units& units_;
    char16_t* at_;
    char16_t* end_;
};

QString Text(const Units& units) {
    return QString(reinterpret_cast<const QChar*>(units.data()), units.size());
}

// Fixed columns are read with blanks ignored wherever they stand. Nearly all hold only digits
// and blanks, a whole number read here at once (-1 for anything else, which takes the general
// reader).
inline qint64 PlainFieldNumber(QStringView text) {
    const auto digit = [](char16_t u) { return static_cast<unsigned>(u - u'0') < 10; };
    const char16_t* units = text.utf16();
    if (text.size() == 2 && digit(units[0]) && digit(units[1]))  // the parts of a time
        return (units[0] - u'0') * 10 + (units[1] - u'0');
    if (text.size() > 15) return -1;
    qint64 value = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (units[i] == u' ') continue;
        if (!digit(units[i])) return -1;
        value = value * 10 + (units[i] - u'0');
    }
    return value;
}

}  // namespace

double FieldNumber(QStringView text) {
    const qint64 value = PlainFieldNumber(text);
    return value >= 0 ? static_cast<double>(value) : Conversions::LeadingNumberIgnoringBlanks(text);
}

namespace {

// Decimal text in a buffer of the caller, so that building a line allocates only the line.
QStringView DecimalText(qint64 value, char16_t (&buffer)[24]) {
    quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    qsizetype at = std::size(buffer);
    // Two digits a step, so that the chain of divisions is half as long.
    while (magnitude >= 100) {
        const auto pair = static_cast<unsigned>(magnitude % 100);
        magnitude /= 100;
        buffer[--at] = static_cast<char16_t>(u'0' + pair % 10);
        buffer[--at] = static_cast<char16_t>(u'0' + pair / 10);
    }
    const auto last = static_cast<unsigned>(magnitude);
    if (last >= 10) buffer[--at] = static_cast<char16_t>(u'0' + last % 10);
    buffer[--at] = static_cast<char16_t>(u'0' + (last >= 10 ? last / 10 : last));
    if (value < 0) buffer[--at] = u'-';
    return QStringView(buffer + at, std::ssize(buffer) - at);
}

// What four columns can show of the length, as a whole number, a half going to the even one
// (the default rounding mode, which nothing in the programs changes).
qint64 WholeLength(float length) {
    return std::clamp<qint64>(Conversions::RoundHalfEven(length), -999, 9999);
}

void BuildLine(Units& units, QStringView time, QStringView chainCode, QStringView cart,
               QStringView title, QStringView schedulerRef, float length, const QString& notes,
               qint32 extraNumber) {
    char16_t number[24];
    LineBuilder line(units);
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
    line.Finish();
}

void Join(Units& units, std::initializer_list<QStringView> parts) {
    LineBuilder joined(units);
    for (const QStringView part : parts) joined.Append(part);
    joined.Finish();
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

    // Never longer than the text: an escape of three units gives one byte, and a byte at most
    // one unit in either encoding.
    return FieldText::Filled(text.size(), [&](char16_t* decoded) {
        qsizetype at = 0;
        for (qsizetype j = 0; j < i; ++j) decoded[at++] = text.utf16()[j];
        QVarLengthArray<char, 64> run;
        bool ascii = true;
        const auto endRun = [&] {
            if (run.isEmpty()) return;
            if (ascii) {
                for (const char byte : run) decoded[at++] = static_cast<char16_t>(byte);
            } else {
                const QString part = TextFile::DecodeLine(QByteArrayView(run.data(), run.size()));
                const qsizetype n = std::min(part.size(), text.size() - at);
                std::memcpy(decoded + at, part.utf16(), n * sizeof(char16_t));
                at += n;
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
            decoded[at++] = text[i] == u'+' ? u' ' : text[i].unicode();
            ++i;
        }
        endRun();
        return at;
    });
}

}  // namespace

// Digits, blanks and colons are read here, anything else by GeneralUtilities::TimeTextToSeconds.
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

namespace {

// The line rebuilt in the current layout into `units`; false, and `units` untouched, when it
// is in it already or in none.
bool Converted(const Columns& col, Units& units) {
    if ((col.Is(1, 'C') || col.Is(1, 'c')) && col.Is(6, ':')) {
        Units time;
        Join(time, {col(2, 2), u":", col(4, 2), u":00"});
        BuildLine(units, QStringView(time.data(), time.size()), {}, col(9, 4), col(13, 26),
                  col(48, 32), static_cast<float>(CLayoutLength(col(39, 5))), QString(), 0);
        return true;
    }
    if (col.Is(5, '|')) {
        BuildLine(units, col(6, 8), col(21, 4), col(15, 5), col(26, 42), {},
                  static_cast<float>(FieldNumber(col(70, 4))), QString(), 0);
        return true;
    }
    if (col.Is(6, '|')) {
        // Spliced rather than reparsed: the blanks put each field into its current column.
        Join(units, {col(1, 5), u":00", col(6, 6), u"    ", col(12, 36), u" ", col(48)});
        return true;
    }
    return false;
}

}  // namespace

FieldText FieldText::Own(QStringView text) {
    return Filled(text.size(), [text](char16_t* units) {
        // A few units each time: a plain loop beats a call to memmove.
        for (qsizetype i = 0; i < text.size(); ++i) units[i] = text.utf16()[i];
        return text.size();
    });
}

FieldText FieldText::Own(QString text) {
    if (text.size() <= kInline) return Own(QStringView(text));
    FieldText own;
    own.own_ = std::move(text);
    return own;
}

LogLine::LogLine(const QString& line) : line_(line) {
    // The line is scanned for surrogates once, by the Columns that tell its layout too; only a
    // line rebuilt in the current layout is scanned anew.
    QStringView text(line);
    Columns col(text);
    if (Converted(col, converted_)) {
        text = QStringView(converted_.data(), converted_.size());
        col = Columns(text);
    }
    size_ = text.size();
    static constexpr struct {
        qsizetype first, count;
    } kColumns[kFields] = {{1, 2},   {4, 2},  {7, 2},   {10, 4},  {15, 8},
                           {24, 30}, {55, 4}, {60, 34}, {101, -1}};
    // Where nothing before the notes is a surrogate, every column is one unit and each field is
    // cut by arithmetic; else character by character.
    const bool plain = col.PlainUpTo(std::min(size_, kNotesUnit));
    for (int f = 0; f < kFields; ++f) {
        const auto [first, count] = kColumns[f];
        if (plain) {
            const qsizetype from = std::min(first - 1, size_);
            spans_[f] = {from, count < 0 ? size_ - from : std::min(count, size_ - from)};
            continue;
        }
        const QStringView field = col(first, count);
        spans_[f] = {field.isEmpty() ? 0 : field.utf16() - text.utf16(), field.size()};
    }
}

QString NormaliseLogLine(const QString& line) {
    Units units;
    return Converted(Columns(line), units) ? Text(units) : line;
}

float GetLogLineTime(const LogLine& line) {
    if (line.IsEmpty()) return -1;
    const qint64 hours = PlainFieldNumber(line.Hours());
    const qint64 minutes = PlainFieldNumber(line.Minutes());
    const qint64 seconds = PlainFieldNumber(line.Seconds());
    if ((hours | minutes | seconds) >= 0)
        return static_cast<float>(hours * 3600 + minutes * 60 + seconds);
    return static_cast<float>(FieldNumber(line.Hours()) * 3600 +
                              FieldNumber(line.Minutes()) * 60 +
                              FieldNumber(line.Seconds()));
}

float GetLogLineLength(const LogLine& line) {
    if (line.IsEmpty()) return -1;
    return static_cast<float>(FieldNumber(line.Length()));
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
        const qint64 whole = PlainFieldNumber(cart);
        if (whole > 0 && whole + offset < 1'000'000'000'000'000) {
            char16_t buffer[24];
            return FieldText::Own(DecimalText(whole + offset, buffer));
        }
        const double value = whole == 0 ? 0 : Conversions::LeadingNumberIgnoringBlanks(cart);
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
        if (!digits || FieldNumber(text) >= limit)
            return QStringLiteral("its time is not a time of the day");
    }
    if (TrimBlanks(line.Cart()) == u"TSTRETCH" && !(FieldNumber(line.Length()) > 0))
        return QStringLiteral("its time-stretch length is not above 0");
    return QString();
}

QString MakeLogLine(const QString& time, const QString& chainCode, const QString& cart,
                    const QString& title, const QString& schedulerRef, float length,
                    const QString& notes, qint32 extraNumber) {
    Units units;
    BuildLine(units, time, chainCode, cart, title, schedulerRef, length, notes, extraNumber);
    return Text(units);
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

}  // namespace AdvertLog_FN
