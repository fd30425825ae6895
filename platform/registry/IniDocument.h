#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// A private-profile file held as its lines, so that a rewrite keeps every line it does not
// change: comments, blank lines, lines that are neither a section nor "key=value", and the
// lines before the first section.
//
// The reading of a line: a section line starts, after blanks, with "["; its name runs to the
// first "]" (or the end of the line), blanks trimmed. A comment line starts with ";". Any
// other line holding "=" after a non-empty name is a key line: the key is the text before the
// first "=" and the value the text after it, both with blanks (space, tab) trimmed. Names
// compare without case; the first matching section, and in it the first matching key, wins.
class IniDocument {
public:
    struct Entry {
        QString key;
        QString value;
    };

    IniDocument() = default;
    explicit IniDocument(const QStringList& lines);
    QStringList Lines() const;

    // The value as written (trimmed, quotes kept); nothing when the section or key is missing.
    std::optional<QString> Value(const QString& section, const QString& key) const;
    // The key lines of the first section of that name, in file order.
    QList<Entry> Entries(const QString& section) const;
    QStringList SectionNames() const;

    // False, changing nothing, for names the file could not hold: an empty key, a key with "="
    // or starting with "[" or ";", a section with "]", or a line break anywhere.
    bool Set(const QString& section, const QString& key, const QString& value);
    // The first matching key line; the first matching section with every line up to the next.
    void RemoveKey(const QString& section, const QString& key);
    void RemoveSection(const QString& section);

    // The value as a read gives it: matched single or double quotes around it dropped.
    static QString Unquote(const QString& value);
    // The leading whole number (blanks, optional sign, decimal digits), 0 when there is none;
    // a number beyond 32 bits saturates.
    static qint32 LeadingInt(QStringView text);
    static QStringView TrimBlanks(QStringView text);
    static QStringView TrimTrailingBlanks(QStringView text);

private:
    // A section line and the lines up to the next one; the first block holds the lines before
    // the first section. Batches change thousands of keys of one file: each change finds its
    // section and key through the hashes, so a batch costs no more than reading the file.
    struct Block {
        struct Key {
            qsizetype line;   // the first key line of that name
            qsizetype count;  // how many key lines have that name
        };
        void Append(const QString& line);

        QString name;  // case folded
        // A removed line stays as an empty slot until the lines are written out, so that the
        // positions held in `keys` stay valid.
        QList<std::optional<QString>> lines;
        QHash<QString, Key> keys;  // by case-folded key
    };
    qsizetype Find(const QString& section) const;  // -1: no such section
    void IndexSections();

    std::vector<Block> blocks_{1};
    QHash<QString, qsizetype> firstBlock_;  // by case-folded name, the first block of that name
};
