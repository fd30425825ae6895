#pragma once
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>

// One line of a split's Advert Log, for every reader and writer of the system. A line of the
// current layout, columns counted from 1:
//
//   1-8 time HH:MM:SS | 10-13 chain code | 15-22 cart (right-aligned) | 24-53 title |
//   55-58 length in whole seconds (right-aligned) | 60-93 scheduler reference (unpadded)
//   [94 blank, 95 "|", 96-99 extra number] [100 "|", 101- notes, form-URL-encoded]
//
// Three older layouts are accepted wherever a line is read, because every reader normalises
// the line first:
//   C layout      "C" (either case) first, ":" in column 6: "CHHMM:" time, 9-12 cart,
//                 13-38 title, 39-43 length MM:SS, 48-79 scheduler reference.
//   bar-at-5      "|" in column 5: 6-13 time, 15-19 cart, 21-24 chain code, 26-67 title,
//                 70-73 length.
//   short         "|" in column 6: "HH:MM|CHN |CART|title (30)|LEN|reference".
//
// Columns count characters (Unicode code points), not bytes or UTF-16 units, and a field
// past the end of a shorter line reads as blank. Decimal fields take the value of their
// leading number, blanks ignored, 0 without one. Text fields are written cut or blank-filled
// to their width so that every later column keeps its place; the length is written as a
// whole number, a half going to the even number, and held to what its four columns show
// (-999 to 9999).
//
// Notes are written in the form encoding of URLs (GeneralUtilities::UrlEncode): everything
// but ASCII letters and digits is escaped, so blanks, "+", "%", "|" and line breaks never
// stand in a line. DecodeLogNotes turns "+" into a blank, then each run of "%XX" escapes into
// bytes read as UTF-8, else as Windows-1252 (notes of the Windows programs); a "%" without
// two hexadecimal digits after it stays as it stands.
//
// Nothing here keeps state or throws; an empty line gives time and length -1, cart "0" and
// empty texts, a line of blanks is parsed.
//
// A reader that takes several fields of a line parses it once (LogLine) and hands that to
// each field reader, which gives a view into the line (or a short text of its own, FieldText)
// without allocating; a caller that keeps a field past the line takes toString(). The
// readers taking the text parse it on every call and give a QString.
namespace AdvertLog_FN {

// A field's text as a reader gives it, used like a QStringView: a view into the line where
// the field reads as it stands, else a text of its own (an upper-cased chain code, a moved
// cart number, decoded notes), held inline when short so that reading allocates nothing. A
// copy keeps its text; a view into the line lives as long as the LogLine.
class FieldText {
public:
    // Provided, so that an empty FieldText{} does not clear its buffer first.
    FieldText() {}
    FieldText(QStringView view) : view_(view) {}
    FieldText(const FieldText& other) { *this = other; }
    FieldText& operator=(const FieldText& other) {
        view_ = other.view_;
        own_ = other.own_;
        inline_ = other.inline_;
        // Only the units held are copied: the rest of the buffer is never read.
        if (inline_ > 0) std::copy_n(other.units_, inline_, units_);
        return *this;
    }
    // A text of its own.
    static FieldText Own(QStringView text);
    static FieldText Own(QString text);
    // A text of its own of at most `most` units, written by fill(char16_t*), which returns
    // how many it wrote: inline when short, so that a field built in place is not copied.
    template <typename Fill>
    static FieldText Filled(qsizetype most, Fill fill) {
        FieldText own;  // the one object returned, so that it is built in place
        if (most <= kInline) {
            own.inline_ = fill(own.units_);
        } else {
            own.own_ = QString(most, Qt::Uninitialized);
            own.own_.truncate(fill(reinterpret_cast<char16_t*>(own.own_.data())));
        }
        return own;
    }

    QStringView AsView() const {
        if (inline_ >= 0) return QStringView(units_, inline_);
        return own_.isNull() ? view_ : QStringView(own_);
    }
    operator QStringView() const { return AsView(); }
    QString toString() const { return own_.isNull() ? AsView().toString() : own_; }
    bool isEmpty() const { return AsView().isEmpty(); }
    friend bool operator==(const FieldText& a, QStringView b) { return a.AsView() == b; }

private:
    static constexpr qsizetype kInline = 64;
    QStringView view_;
    QString own_;
    qsizetype inline_ = -1;  // units held in units_, or -1
    char16_t units_[kInline];
};

// One line normalised once and cut into its fields (views into Text(), untrimmed). A line in
// the current layout is shared with the QString given; one rebuilt from an older layout is
// held here, inline when short.
class LogLine {
public:
    explicit LogLine(const QString& line = QString());

    // The line in the current layout.
    QStringView Text() const { return QStringView(Base(), size_); }
    // The same as a QString: the one given, where it was in the current layout.
    QString Line() const { return converted_.isEmpty() ? line_ : Text().toString(); }
    bool IsEmpty() const { return size_ == 0; }
    QStringView Hours() const { return FieldView(kHours); }
    QStringView Minutes() const { return FieldView(kMinutes); }
    QStringView Seconds() const { return FieldView(kSeconds); }
    QStringView ChainCode() const { return FieldView(kChainCode); }
    QStringView Cart() const { return FieldView(kCart); }
    QStringView Title() const { return FieldView(kTitle); }
    QStringView Length() const { return FieldView(kLength); }
    QStringView SchedulerRef() const { return FieldView(kSchedulerRef); }
    QStringView Notes() const { return FieldView(kNotes); }

private:
    enum Field { kHours, kMinutes, kSeconds, kChainCode, kCart, kTitle, kLength, kSchedulerRef,
                 kNotes, kFields };
    // Set for every field by the constructor; without initial values, so that they are not
    // cleared first.
    struct Span {
        qsizetype begin;
        qsizetype size;
    };
    const char16_t* Base() const {
        return converted_.isEmpty() ? reinterpret_cast<const char16_t*>(line_.constData())
                                    : converted_.data();
    }
    QStringView FieldView(Field field) const {
        return QStringView(Base() + spans_[field].begin, spans_[field].size);
    }

    QString line_;                              // the line given
    QVarLengthArray<char16_t, 128> converted_;  // else the line rebuilt
    qsizetype size_ = 0;
    Span spans_[kFields];
};

// The readers of fixed columns, quick for the digits and blanks they nearly always hold and
// the general readers behind them for anything else (the fuzz target holds the two equal): a
// decimal field, as Conversions::LeadingNumberIgnoringBlanks reads it; and the length of a C
// layout line, "MM:SS" with blanks read as "0", as GeneralUtilities::TimeTextToSeconds reads
// it from the right.
double FieldNumber(QStringView text);
double CLayoutLength(QStringView columns);

// The line in the current layout; a line of the current layout or of none comes back as it
// stands.
QString NormaliseLogLine(const QString& line);

// Seconds after midnight.
float GetLogLineTime(const LogLine& line);
float GetLogLineLength(const LogLine& line);
// Trimmed and upper-cased.
FieldText GetLogLineChainCode(const LogLine& line);
// The cart column trimmed; with an offset other than 0 a cart of numeric value other than 0
// reads as the decimal text of value + offset (a split's HD offset), so "TSTRETCH" stays.
FieldText GetLogLineCart(const LogLine& line, qint32 offset);
QStringView GetLogLineTitle(const LogLine& line);
// The 34 characters of its columns, untrimmed.
QStringView GetLogLineSchedulerRef(const LogLine& line);
// From column 101 to the end, trimmed, then decoded.
FieldText GetLogLineNotes(const LogLine& line);
QString DecodeLogNotes(const QString& encoded);

// Why the line cannot be played as it stands, for a reader to skip it and say so; empty when
// it can. Its time must be a time of the day written in digits (hours 0-23, minutes and
// seconds 0-59, blanks allowed around the digits), and a time-stretch line must ask for a
// length above 0. An empty line has no fault: it carries no item.
QString LogLineFault(const LogLine& line);

// The same readers for a single field of a line's text.
inline float GetLogLineTime(const QString& line) { return GetLogLineTime(LogLine(line)); }
inline float GetLogLineLength(const QString& line) { return GetLogLineLength(LogLine(line)); }
inline QString GetLogLineChainCode(const QString& line) {
    return GetLogLineChainCode(LogLine(line)).toString();
}
inline QString GetLogLineCart(const QString& line, qint32 offset) {
    return GetLogLineCart(LogLine(line), offset).toString();
}
inline QString GetLogLineTitle(const QString& line) {
    return GetLogLineTitle(LogLine(line)).toString();
}
inline QString GetLogLineSchedulerRef(const QString& line) {
    return GetLogLineSchedulerRef(LogLine(line)).toString();
}
inline QString GetLogLineNotes(const QString& line) {
    return GetLogLineNotes(LogLine(line)).toString();
}
inline QString LogLineFault(const QString& line) { return LogLineFault(LogLine(line)); }

// A line of the current layout; the extra number is written when not 0, the notes when not
// empty.
QString MakeLogLine(const QString& time, const QString& chainCode, const QString& cart,
                    const QString& title, const QString& schedulerRef, float length,
                    const QString& notes = QString(), qint32 extraNumber = 0);
// The same, the time written as HH:MM:SS of the seconds (fractions not written; a negative
// or invalid time as 00:00:00).
QString MakeLogLineFromSeconds(float seconds, const QString& chainCode, const QString& cart,
                               const QString& title, const QString& schedulerRef, float length,
                               const QString& notes = QString(), qint32 extraNumber = 0);

// Character columns `first` (from 1) to first + count - 1 of a line, or to its end for a
// negative count, for the other fixed-column records of the logs; the part past the end of
// the line is not there.
QStringView LogLineColumns(QStringView line, qsizetype first, qsizetype count = -1);
// Without the blanks at both ends, as the fields of a line are trimmed.
inline QStringView TrimBlanks(QStringView text) {
    const char16_t* begin = text.utf16();
    const char16_t* end = begin + text.size();
    while (begin != end && *begin == u' ') ++begin;
    while (end != begin && end[-1] == u' ') --end;
    return QStringView(begin, end);
}

}  // namespace AdvertLog_FN
