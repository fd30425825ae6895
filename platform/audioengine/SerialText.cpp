/*
 * Turns named values into one line of text and back. Writer appends pairs; Reader::Parse splits a
 * text into a table, from which the getters convert single values. Parse has to come first, and
 * since a getter's failure shows only in Ok(), that is checked after the last Get; it stays false
 * until the next Parse.
 */
#include "platform/audioengine/SerialText.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <charconv>

namespace SerialText {

namespace {

// The code limit matters because isLetterOrNumber also accepts letters such as "é".
bool IsName(QStringView name) {
    if (name.isEmpty() || name.size() > 64) return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128)) return false;
    return true;
}

// Shortest text that reads back to the same value.
template <typename T>
QString NumberText(T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// The whole text must be the number: "1.5" read as an integer stops at the point and is refused,
// as are an empty text and a value out of range. `out` changes only on success.
template <typename T>
bool ParseNumber(const QString& text, T& out) {
    const QByteArray bytes = text.toLatin1();
    T value{};
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size()) return false;
    out = value;
    return true;
}

}  // namespace

// Encoding keeps blanks and "=" in a value from being taken for separators: "a b=1" becomes
// "a%20b%3D1". The name is written as it stands, so it must satisfy IsName or Parse refuses the
// text.
void Writer::Add(const char* name, const QString& value) {
    if (!text_.isEmpty()) text_ += QLatin1Char(' ');
    text_ += QLatin1String(name) + QLatin1Char('=') +
             QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Kept apart from double: 0.1f is written as "0.1", not with the extra digits that widening would
// bring.
void Writer::Add(const char* name, float value) { Add(name, NumberText(value)); }
void Writer::Add(const char* name, double value) { Add(name, NumberText(value)); }
void Writer::Add(const char* name, qint64 value) { Add(name, NumberText(value)); }

bool Reader::Parse(const QString& text) {
    pairs_.clear();
    ok_ = true;
    if (text.size() > MaxTextChars) return ok_ = false;
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // Refuses a piece without "=" or with nothing before it. Pairs read up to then stay in the
        // table, so the result must be checked.
        if (eq <= 0 || !IsName(QStringView(piece).left(eq))) return ok_ = false;
        const QString name = piece.left(eq);
        // The first pair of a name wins, so appended pairs never override the item's own.
        if (pairs_.contains(name)) continue;
        pairs_.insert(
            name, QString::fromUtf8(QByteArray::fromPercentEncoding(piece.mid(eq + 1).toLatin1())));
    }
    return ok_;
}

void Reader::Get(const char* name, QString& out) {
    const auto it = pairs_.constFind(QLatin1String(name));
    if (it != pairs_.constEnd()) out = *it;
}

void Reader::Get(const char* name, float& out) {
    const auto it = pairs_.constFind(QLatin1String(name));
    if (it != pairs_.constEnd() && !ParseNumber(*it, out)) ok_ = false;
}

void Reader::Get(const char* name, double& out) {
    const auto it = pairs_.constFind(QLatin1String(name));
    if (it != pairs_.constEnd() && !ParseNumber(*it, out)) ok_ = false;
}

void Reader::Get(const char* name, qint32& out) {
    const auto it = pairs_.constFind(QLatin1String(name));
    if (it != pairs_.constEnd() && !ParseNumber(*it, out)) ok_ = false;
}

void Reader::Get(const char* name, bool& out) {
    // Starting from the present value keeps it when the name is absent or the number is bad. Any
    // number but 0 counts as true; the word "true" is a failure.
    qint32 value = out ? 1 : 0;
    Get(name, value);
    out = value != 0;
}

}  // namespace SerialText
