/*
 * Reads and writes take separate routes. A read builds a Snapshot, which holds a parsed, read-only
 * document from a process-wide cache; a write queues changes in a Batch, whose Commit applies them
 * to the lines read under the file's lock. The free functions wrap one or the other for a single
 * call. Writers never update the cache: the next Load sees that the bytes differ and parses again,
 * while a Snapshot made earlier keeps the old content.
 */
#include "platform/registry/PrivateProfile.h"

#include <QHash>
#include <QMutex>
#include <memory>
#include <utility>

#include "platform/registry/IniDocument.h"
#include "platform/registry/LockedFile.h"
#include "platform/utility/TextFile.h"

namespace PrivateProfile {

namespace {

// The platform call's buffer for a whole section: each line and its NUL, then a final NUL.
constexpr qsizetype kSectionBuffer = 32767;

// Stored paths may use either separator.
QString FilePath(const QString& file) { return QString(file).replace(u'\\', u'/'); }

// Programs read a file key by key, thousands of times in a row for the cart groups: the
// parsed file is kept while its bytes stay the same. Comparing the bytes rather than time
// stamps sees every change, by whatever program.
std::shared_ptr<const IniDocument> Load(const QString& file) {
    constexpr qsizetype kFilesKept = 32;
    struct Parsed {
        QByteArray bytes;
        std::shared_ptr<const IniDocument> document;
    };
    static QMutex mutex;
    static QHash<QString, Parsed> cache;

    // The path with its separators made equal is the cache key, so "a\b.ini" and "a/b.ini" share
    // one entry.
    const QString path = FilePath(file);
    QByteArray bytes;
    TextFile::ReadBytes(path, bytes);
    // The mutex is taken after the read, so no thread waits for another's disk access. A thread
    // that read older bytes may store them last; the next call then finds a difference and parses
    // again.
    const QMutexLocker lock(&mutex);
    const auto found = cache.constFind(path);
    if (found != cache.cend() && found->bytes == bytes) return found->document;
    // A full cache is dropped whole, also when the path at hand is already in it with other bytes.
    // Snapshots in use keep their documents alive through the shared pointer.
    if (cache.size() >= kFilesKept) cache.clear();
    auto document = std::make_shared<const IniDocument>(TextFile::SplitLines(bytes));
    cache.insert(path, {bytes, document});
    return document;
}

}  // namespace

QString GetString(const QString& section, const QString& key, const QString& defaultValue,
                  const QString& file, int maxChars) {
    return Snapshot(file).GetString(section, key, defaultValue, maxChars);
}

qint32 GetInt(const QString& section, const QString& key, qint32 defaultValue,
              const QString& file) {
    return Snapshot(file).GetInt(section, key, defaultValue);
}

bool WriteString(const QString& section, const QString& key, const QString& value,
                 const QString& file) {
    Batch batch(file);
    batch.WriteString(section, key, value);
    return batch.Commit();
}

bool DeleteKey(const QString& section, const QString& key, const QString& file) {
    Batch batch(file);
    batch.DeleteKey(section, key);
    return batch.Commit();
}

bool DeleteSection(const QString& section, const QString& file) {
    Batch batch(file);
    batch.DeleteSection(section);
    return batch.Commit();
}

Batch::Batch(const QString& file) : file_(FilePath(file)) {}

void Batch::WriteString(const QString& section, const QString& key, const QString& value) {
    changes_.append({Change::Kind::Write, section, key, value});
}

void Batch::DeleteKey(const QString& section, const QString& key) {
    changes_.append({Change::Kind::DeleteKey, section, key, {}});
}

void Batch::DeleteSection(const QString& section) {
    changes_.append({Change::Kind::DeleteSection, section, {}, {}});
}

bool Batch::Commit() {
    // The queue is emptied before the write is tried, so after a failed Commit the changes must be
    // queued again; calling Commit once more would just answer true.
    const QList<Change> changes = std::exchange(changes_, {});
    if (changes.isEmpty()) return true;
    return LockedFile::Modify(file_, [&](QStringList& lines) {
        IniDocument document(lines);
        // Each change sees the result of those before it: deleting a key and then writing it
        // leaves the new value, while the reverse order deletes the line just written.
        for (const Change& change : changes) {
            switch (change.kind) {
                case Change::Kind::Write:
                    if (!document.Set(change.section, change.key, change.value)) return false;
                    break;
                case Change::Kind::DeleteKey:
                    document.RemoveKey(change.section, change.key);
                    break;
                case Change::Kind::DeleteSection:
                    document.RemoveSection(change.section);
                    break;
            }
        }
        // Modify compares these lines with the ones it read and writes nothing when they are
        // equal, which is how deleting a missing key leaves the file alone.
        lines = document.Lines();
        return true;
    });
}

QStringList GetSection(const QString& section, const QString& file) {
    return Snapshot(file).GetSection(section);
}

QStringList GetSectionNames(const QString& file) { return Snapshot(file).GetSectionNames(); }

QStringList GetKeys(const QString& section, const QString& file) {
    return Snapshot(file).GetKeys(section);
}

// Load always returns a document, so the methods below use the pointer without a null check.
Snapshot::Snapshot(const QString& file) : document_(Load(file)) {}

QString Snapshot::GetString(const QString& section, const QString& key,
                            const QString& defaultValue, int maxChars) const {
    const auto value = document_->Value(section, key);
    // The platform call drops trailing blanks of the default, not of a stored value.
    const QString text = value ? IniDocument::Unquote(*value)
                               : IniDocument::TrimTrailingBlanks(defaultValue).toString();
    // The count includes the closing NUL: 5 allows four characters, 1 none. For 0 the difference
    // is -1, which left() would take as the whole string, hence the qMax.
    return text.left(qMax(0, maxChars - 1));
}

qint32 Snapshot::GetInt(const QString& section, const QString& key, qint32 defaultValue) const {
    const auto value = document_->Value(section, key);
    // The default stands in just for a missing key. A quoted "12" reads 12, and a value without a
    // leading number reads 0.
    return value ? IniDocument::LeadingInt(IniDocument::Unquote(*value)) : defaultValue;
}

QStringList Snapshot::GetSection(const QString& section) const {
    QStringList lines;
    qsizetype used = 0;
    for (const IniDocument::Entry& entry : document_->Entries(section)) {
        const QString line = entry.key + u'=' + entry.value;
        // The first line may have 32767 - 0 - 2 = 32765 characters; after a line of 10, which uses
        // 11, the next may have 32754.
        const qsizetype room = kSectionBuffer - used - 2;  // this line's NUL and the final one
        if (line.size() > room) {
            // A first line of exactly 32765 characters leaves a room of -1, for which left() would
            // return the whole next line.
            if (room > 0) lines.append(line.left(room));
            break;
        }
        lines.append(line);
        used += line.size() + 1;
    }
    return lines;
}

QStringList Snapshot::GetSectionNames() const { return document_->SectionNames(); }

QStringList Snapshot::GetKeys(const QString& section) const {
    QStringList keys;
    // A key written twice in the section is listed twice, though a read by name finds the first;
    // the section buffer's limit does not apply here.
    for (const IniDocument::Entry& entry : document_->Entries(section)) keys.append(entry.key);
    return keys;
}

}  // namespace PrivateProfile
