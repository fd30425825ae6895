/*
 * Holds an INI text as blocks of lines that can be read and edited while untouched lines keep
 * their exact text and order. Block 0 takes the lines before the first section header; each later
 * block starts with its header line. Two indexes keep lookups short: firstBlock_ maps a folded
 * section name to its first block, and a block's keys map a folded key name to its first line and
 * the number of lines with that name. Edits must keep both in step with the lines.
 */
#include "platform/registry/IniDocument.h"

#include <algorithm>
#include <limits>

#include "platform/utility/Conversions.h"

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

bool SameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A missing "]" is tolerated and text after it ignored: "[Main" and "[ Main ] x" both give "Main".
// The result is a view into the line, so the line must outlive it.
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
    // Covers both no "=" (-1) and nothing before it (0). Only the first "=" splits, so "a = b=c"
    // gives "a" and "b=c".
    if (equals <= 0) return false;
    key = IniDocument::TrimBlanks(line.first(equals));
    value = IniDocument::TrimBlanks(line.sliced(equals + 1));
    return true;
}

bool HasLineBreak(const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); }

// Names as the hashes hold them.
QString Folded(QStringView name) { return IniDocument::TrimBlanks(name).toString().toCaseFolded(); }

}  // namespace

QStringView IniDocument::TrimTrailingBlanks(QStringView text) {
    while (!text.isEmpty() && IsBlank(text.back())) text.chop(1);
    return text;
}

QStringView IniDocument::TrimBlanks(QStringView text) {
    while (!text.isEmpty() && IsBlank(text.front())) text = text.sliced(1);
    return TrimTrailingBlanks(text);
}

// Needs block 0 to be in blocks_ already, since lines ahead of any header go to blocks_.back().
IniDocument::IniDocument(const QStringList& lines) {
    for (const QString& line : lines) {
        if (const auto name = SectionOf(line)) blocks_.push_back({Folded(*name), {}, {}});
        blocks_.back().Append(line);
    }
    IndexSections();
}

// The position recorded for a new key is lines.size() before the append, so the line has to be
// added last. A repeated key only raises the count; the first line stays the one that is read.
void IniDocument::Block::Append(const QString& line) {
    QStringView key, value;
    if (KeyOf(line, key, value)) {
        const QString folded = key.toString().toCaseFolded();
        const auto found = keys.find(folded);
        if (found == keys.end())
            keys.insert(folded, {lines.size(), 1});
        else
            ++found->count;
    }
    lines.append(line);
}

// Where a section name occurs twice, the first block wins and lookups by name do not reach the
// later one.
void IniDocument::IndexSections() {
    firstBlock_.clear();
    for (qsizetype i = 1; i < qsizetype(blocks_.size()); ++i)
        if (!firstBlock_.contains(blocks_[i].name)) firstBlock_.insert(blocks_[i].name, i);
}

qsizetype IniDocument::Find(const QString& section) const {
    return firstBlock_.value(Folded(section), -1);
}

QStringList IniDocument::Lines() const {
    QStringList lines;
    // Slots emptied by RemoveKey are skipped.
    for (const Block& block : blocks_)
        for (const auto& line : block.lines)
            if (line) lines.append(*line);
    return lines;
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
    const qsizetype block = Find(section);
    if (block < 0) return std::nullopt;
    const Block& found = blocks_[block];
    const auto entry = found.keys.constFind(Folded(key));
    QStringView k, v;
    if (entry == found.keys.cend() || !KeyOf(*found.lines[entry->line], k, v)) return std::nullopt;
    return v.toString();
}

QList<IniDocument::Entry> IniDocument::Entries(const QString& section) const {
    QList<Entry> entries;
    const qsizetype block = Find(section);
    if (block < 0) return entries;
    QStringView k, v;
    // Unlike Value, this returns repeated keys too, in file order.
    for (const auto& line : blocks_[block].lines)
        if (line && KeyOf(*line, k, v)) entries.append({k.toString(), v.toString()});
    return entries;
}

QStringList IniDocument::SectionNames() const {
    QStringList names;
    // Dereferencing the first line is sound because it is the header: KeyOf rejects lines starting
    // with "[", so no key points there and RemoveKey cannot empty it.
    for (qsizetype i = 1; i < qsizetype(blocks_.size()); ++i)
        names.append(SectionOf(*blocks_[i].lines.front())->toString());
    return names;
}

bool IniDocument::Set(const QString& section, const QString& key, const QString& value) {
    const QString name = TrimBlanks(key).toString();
    // Refuses whatever would read back differently: a key with "=" would split early, one starting
    // with "[" or ";" would not count as a key, "]" would cut the section name short, and a line
    // break would start another line.
    if (name.isEmpty() || name.contains(u'=') || name.startsWith(u'[') || name.startsWith(u';') ||
        section.contains(u']') || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    const qsizetype index = Find(section);
    if (index < 0) {
        Block added{Folded(section), {}, {}};
        added.Append(u'[' + TrimBlanks(section).toString() + u']');
        added.Append(name + u'=' + value);
        // Must come before the push_back: the current size is the new block's index, and the move
        // would leave added.name unusable.
        firstBlock_.insert(added.name, blocks_.size());
        blocks_.push_back(std::move(added));
        return true;
    }
    Block& block = blocks_[index];
    const QString folded = name.toCaseFolded();
    const auto found = block.keys.constFind(folded);
    QStringView k, v;
    if (found != block.keys.cend() && KeyOf(*block.lines[found->line], k, v)) {
        block.lines[found->line] = k.toString() + u'=' + value;  // keeps the spelling in the file
        return true;
    }
    // After the section's last non-blank line, so a blank line before the next section stays.
    // Removed slots passed on the way are dropped: only blank lines follow them, so no position
    // held in `keys` moves.
    qsizetype after = block.lines.size();
    // Stops at 1 so the header stays first. With a header, "a=1" and a blank line, after goes from
    // 3 to 2 and the new key lands between "a=1" and the blank.
    for (; after > 1; --after) {
        const auto& line = block.lines[after - 1];
        if (!line)
            block.lines.removeAt(after - 1);
        else if (!TrimBlanks(*line).isEmpty())
            break;
    }
    block.lines.insert(after, name + u'=' + value);
    block.keys.insert(folded, {after, 1});
    return true;
}

void IniDocument::RemoveKey(const QString& section, const QString& key) {
    const qsizetype index = Find(section);
    if (index < 0) return;
    Block& block = blocks_[index];
    const auto found = block.keys.find(Folded(key));
    if (found == block.keys.end()) return;
    // Empties the slot instead of removing it, so the positions held for other keys stay right.
    block.lines[found->line].reset();
    // Removes one line per call. For a=1, b=2, a=3 below a header, the count drops from 2 to 1,
    // the position moves from 1 to 3, and Value then gives "3".
    if (--found->count == 0) {
        block.keys.erase(found);
        return;
    }
    // The next line of that name is now the first.
    const QStringView name = TrimBlanks(key);
    QStringView k, v;
    for (qsizetype i = found->line + 1; i < block.lines.size(); ++i) {
        const auto& line = block.lines[i];
        if (line && KeyOf(*line, k, v) && SameName(k, name)) {
            found->line = i;
            return;
        }
    }
}

void IniDocument::RemoveSection(const QString& section) {
    const qsizetype index = Find(section);
    if (index < 0) return;
    blocks_.erase(blocks_.begin() + index);
    // The erase shifts later block indexes, and a second section of the same name now becomes the
    // one found.
    IndexSections();
}

QString IniDocument::Unquote(const QString& value) {
    // The size check keeps a lone quote from matching itself as both ends. One pair is removed,
    // and only if both quotes are the same kind.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// Gives 0 when no number is found and clamps instead of wrapping: 3000000000 becomes 2147483647.
qint32 IniDocument::LeadingInt(QStringView text) {
    const qint64 number = Conversions::LeadingWholeNumber(text).value_or(0);
    return static_cast<qint32>(std::clamp<qint64>(number, std::numeric_limits<qint32>::min(),
                                                  std::numeric_limits<qint32>::max()));
}
