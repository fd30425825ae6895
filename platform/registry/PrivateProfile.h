#pragma once
#include <QString>
#include <QStringList>
#include <memory>

class IniDocument;

// The private-profile (INI file) functions with the rules the stored files were written
// under: sections and keys compare without case, the first match wins, an absent key gives
// the default, an integer read takes the leading number (a present empty key reads 0).
// A write rewrites the whole file atomically (every line written with CR LF, comments and
// lines it does not understand kept as they were) under a lock shared with other programs
// (see LockedFile.h), so two programs may write one file. Files are read as UTF-8, a line
// that is not valid UTF-8 as Windows-1252, and written as UTF-8. How a line is read is told
// in IniDocument.h. A file path may use "\" or "/". A file over 16 MiB reads as missing and
// is not rewritten.
namespace PrivateProfile {

// The value, matched single or double quotes around it dropped, or `defaultValue` without
// its trailing blanks when the file, section or key is missing; at most `maxChars` - 1
// characters, as the buffer of the platform call.
QString GetString(const QString& section, const QString& key, const QString& defaultValue,
                  const QString& file, int maxChars = 32767);
// The leading decimal number of the value (blanks, optional sign, digits; "0x10" reads 0),
// 0 when it has none, saturating at the 32-bit limits; `defaultValue` when it is missing.
qint32 GetInt(const QString& section, const QString& key, qint32 defaultValue, const QString& file);

// Adds or replaces the key (creating the section and the file when needed; a new file is
// readable by its owner only). False, with the file untouched, when the folder is missing or
// when a name or the value cannot be held by the file: an empty key, a key with "=" or
// starting with "[" or ";", a section with "]", a line break anywhere.
bool WriteString(const QString& section, const QString& key, const QString& value,
                 const QString& file);
// Deleting what is not there succeeds and leaves the file (or its absence) alone.
bool DeleteKey(const QString& section, const QString& key, const QString& file);
bool DeleteSection(const QString& section, const QString& file);

// Changes to one file written together, as a program saves hundreds of keys at once: Commit
// applies them in order, under one lock, to the file as it is then, and writes it once. The
// file ends as the same single calls made in a row would leave it, except that changes that
// cancel out leave the file (or its absence) alone. All or nothing: when one change is refused
// (by the rules of the single calls) or the file cannot be written, Commit answers false and
// the file stays as it was. Nothing is written before Commit, so a batch dropped without it
// changes nothing. Commit empties the batch; an empty batch commits without touching the file.
class Batch {
public:
    explicit Batch(const QString& file);
    void WriteString(const QString& section, const QString& key, const QString& value);
    void DeleteKey(const QString& section, const QString& key);
    void DeleteSection(const QString& section);
    bool Commit();

private:
    struct Change {
        enum class Kind { Write, DeleteKey, DeleteSection } kind;
        QString section;
        QString key;
        QString value;
    };
    QString file_;
    QList<Change> changes_;
};

// The section's key lines as "key=value" (blanks trimmed, quotes kept), in file order, cut to
// the platform's section buffer of 32,767 characters (each line counting its length plus one,
// one more for the end of the list; the last line that does not fit is cut).
QStringList GetSection(const QString& section, const QString& file);
// Every section line's name in file order, repeated names included.
QStringList GetSectionNames(const QString& file);
QStringList GetKeys(const QString& section, const QString& file);

// The file as it was when made, parsed once, read by the rules of the calls above: a
// program reading hundreds of keys in a row reads the file once, not once a key.
class Snapshot {
public:
    explicit Snapshot(const QString& file);
    QString GetString(const QString& section, const QString& key, const QString& defaultValue,
                      int maxChars = 32767) const;
    qint32 GetInt(const QString& section, const QString& key, qint32 defaultValue) const;
    QStringList GetSection(const QString& section) const;
    QStringList GetSectionNames() const;
    QStringList GetKeys(const QString& section) const;

private:
    std::shared_ptr<const IniDocument> document_;
};

}  // namespace PrivateProfile
