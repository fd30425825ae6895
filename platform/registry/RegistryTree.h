#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/registry/Registry.h"

// One hive in memory, and its file form. The file is UTF-8 text, one item a line:
//
//   ; a comment
//   [SOFTWARE\Halvane\Orvane v3\Tools]     a key, its path below the hive
//   LastProfile=string:Profile1            a value: name "=" type ":" data
//   DebugMode=long:-1                      a signed 32-bit decimal number
//   Blob=binary:00ff10                     bytes in hex
//
// "%" and two hex digits stand for a character that would otherwise be misread: "%", line
// breaks and other control characters, blanks at either end of a name or of string data,
// "[", "]", "\\" in key names and "=", "[", "]", ";" in value names. A key is written when it has
// values or no subkeys; the keys above it exist without a line of their own. Reading forgives
// hand edits and damage: blanks around a line are ignored, a line that does not parse is
// skipped with the values that follow a broken key line, the first of two equal names wins.
class RegistryTree {
public:
    struct Value {
        QString name;
        Registry::ValueType type = Registry::ValueType::None;
        QString text;       // String
        qint32 number = 0;  // Long
        QByteArray bytes;   // Binary
    };
    struct Node {
        QString name;
        std::vector<Value> values;
        std::vector<Node> children;

        const Value* FindValue(const QString& name) const;
        // Replaces a value of the same name (keeping that name's spelling) or adds it.
        void SetValue(Value value);
        bool RemoveValue(const QString& name);
    };

    // As deep as keys may nest; deeper paths are refused.
    static constexpr qsizetype kMaxDepth = 512;

    // The components of a key path written with "\" or "/".
    static QStringList Components(const QString& key);

    static RegistryTree Parse(const QStringList& lines);
    QStringList Format() const;

    // The hive itself for an empty path.
    const Node* Find(const QStringList& path) const;
    Node* Find(const QStringList& path);
    // Creates the missing keys of the path, new names spelled as given. Null for the hive
    // itself (it holds no values) or a path deeper than kMaxDepth.
    Node* Ensure(const QStringList& path);
    // Removes the key and everything below it; false when it is missing or the hive itself.
    bool Remove(const QStringList& path);

private:
    Node root_;
};
