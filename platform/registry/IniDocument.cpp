#include "IniDocument.h"

#include <limits>

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

bool SameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

std::optional<QStringView> SectionOf(QStringView line) {
    line = IniDocument::TrimBlanks(line);
    if (!line.startsWith(u'[')) return std::nullopt;
    line = line.sliced(1);
    const qsizetype close = line.indexOf(u']');
    return IniDocument::TrimBlanks(close < 0 ? line : line.first(close));
}

bool KeyOf(QStringView line, QStringView& key, QStringView& value) {
    line = IniDocument::TrimBlanks(line);
    if (line.startsWith(u';') || line.startsWith(u'[')) return false;
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0) return false;
    key = IniDocument::TrimBlanks(line.first(equals));
    value = IniDocument::TrimBlanks(line.sliced(equals + 1));
    return true;
}

bool HasLineBreak(const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); }

}  // namespace

QStringView IniDocument::TrimTrailingBlanks(QStringView text) {
    while (!text.isEmpty() && IsBlank(text.back())) text.chop(1);
    return text;
}

QStringView IniDocument::TrimBlanks(QStringView text) {
    while (!text.isEmpty() && IsBlank(text.front())) text = text.sliced(1);
    return TrimTrailingBlanks(text);
}

IniDocument::IniDocument(QStringList lines) : lines_(std::move(lines)) { Index(); }

void IniDocument::Index() {
    headers_.clear();
    firstHeader_.clear();
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const auto name = SectionOf(lines_[i]);
        if (!name) continue;
        const QString folded = name->toString().toCaseFolded();
        if (!firstHeader_.contains(folded)) firstHeader_.insert(folded, headers_.size());
        headers_.append(i);
    }
}

IniDocument::Range IniDocument::Find(const QString& section) const {
    const auto found = firstHeader_.constFind(TrimBlanks(section).toString().toCaseFolded());
    if (found == firstHeader_.cend()) return {};
    const qsizetype next = *found + 1;
    return {headers_[*found], next < headers_.size() ? headers_[next] : lines_.size()};
}

qsizetype IniDocument::FindKey(const Range& range, const QString& key) const {
    const QStringView name = TrimBlanks(key);
    QStringView k, v;
    for (qsizetype i = range.header + 1; range.header >= 0 && i < range.end; ++i)
        if (KeyOf(lines_[i], k, v) && SameName(k, name)) return i;
    return -1;
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
    const qsizetype line = FindKey(Find(section), key);
    QStringView k, v;
    if (line < 0 || !KeyOf(lines_[line], k, v)) return std::nullopt;
    return v.toString();
}

QList<IniDocument::Entry> IniDocument::Entries(const QString& section) const {
    const Range range = Find(section);
    QList<Entry> entries;
    QStringView k, v;
    for (qsizetype i = range.header + 1; range.header >= 0 && i < range.end; ++i)
        if (KeyOf(lines_[i], k, v)) entries.append({k.toString(), v.toString()});
    return entries;
}

QStringList IniDocument::SectionNames() const {
    QStringList names;
    for (const QString& line : lines_)
        if (const auto name = SectionOf(line)) names.append(name->toString());
    return names;
}

bool IniDocument::Set(const QString& section, const QString& key, const QString& value) {
    const QStringView name = TrimBlanks(key);
    if (name.isEmpty() || name.contains(u'=') || name.startsWith(u'[') || name.startsWith(u';') ||
        section.contains(u']') || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    const Range range = Find(section);
    if (range.header < 0) {
        lines_.append(u'[' + TrimBlanks(section).toString() + u']');
        lines_.append(name.toString() + u'=' + value);
        Index();
        return true;
    }
    const qsizetype line = FindKey(range, key);
    QStringView k, v;
    if (line >= 0 && KeyOf(lines_[line], k, v)) {
        lines_[line] = k.toString() + u'=' + value;  // keeps the spelling already in the file
        return true;
    }
    // After the section's last non-blank line, so a blank line before the next section stays.
    qsizetype after = range.end - 1;
    while (after > range.header && TrimBlanks(lines_[after]).isEmpty()) --after;
    lines_.insert(after + 1, name.toString() + u'=' + value);
    Index();
    return true;
}

void IniDocument::RemoveKey(const QString& section, const QString& key) {
    const qsizetype line = FindKey(Find(section), key);
    if (line < 0) return;
    lines_.removeAt(line);
    Index();
}

void IniDocument::RemoveSection(const QString& section) {
    const Range range = Find(section);
    if (range.header < 0) return;
    lines_.remove(range.header, range.end - range.header);
    Index();
}

QString IniDocument::Unquote(const QString& value) {
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

qint32 IniDocument::LeadingInt(QStringView text) {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    constexpr qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    qint64 number = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') break;
        number = qMin(number * 10 + (c.unicode() - u'0'), limit);
    }
    if (negative) return static_cast<qint32>(-number);
    return static_cast<qint32>(qMin(number, limit - 1));
}
