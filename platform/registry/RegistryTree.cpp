/*
 * Turns the lines of a hive file into a tree of nodes and back. Parse goes line by line: a key
 * line selects a node through Ensure, and the value lines after it are read by ParseValue into
 * that node. Format walks the tree with Emit and writes the values with FormatValue; what Escape
 * hides on the way out, Unescape restores on the way in. Nodes sit by value in vectors, so a
 * pointer to a node or value holds only until a list it lies in changes.
 */
#include "platform/registry/RegistryTree.h"

#include <algorithm>

#include "platform/registry/IniDocument.h"

namespace {

using ValueType = Registry::ValueType;

// "%" is in all three sets because Unescape would otherwise turn a literal "%41" into "A".
constexpr QStringView kKeySpecials = u"%[]\\";
// Without "=" here a name would be cut at its first one, and a leading "[" or ";" would make the
// line read as a key or a comment.
constexpr QStringView kNameSpecials = u"%=[];";
constexpr QStringView kDataSpecials = u"%";

bool SameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString Escape(const QString& text, QStringView specials) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Edge blanks are escaped because the reader trims them: " a" is written as "%20a", while
        // the blank in "a b" stays.
        const bool blankAtEdge = (c == u' ' || c == u'\t') && (i == 0 || i == text.size() - 1);
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || specials.contains(c) || blankAtEdge)
            out += u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            out += c;
    }
    return out;
}

int HexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stands for itself, as a hand edit would mean it.
QString Unescape(QStringView text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The size test keeps both digits inside the text: "%41" gives 4 * 16 + 1 = 65, "A", while
        // "%4" at the end is copied as it stands.
        if (text[i] == u'%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
            HexDigit(text[i + 2]) >= 0) {
            out += QChar(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// On failure `bytes` may be partly filled, so the caller must drop it. Empty text is valid and
// gives no bytes.
bool ParseHex(QStringView text, QByteArray& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.resize(text.size() / 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return true;
}

bool ParseValue(QStringView line, RegistryTree::Value& value) {
    // The first "=" ends the name, since Escape hides those inside it; later ones belong to the
    // data.
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) return false;
    value.name = Unescape(IniDocument::TrimBlanks(line.first(equals)));
    const QStringView typed = IniDocument::TrimBlanks(line.sliced(equals + 1));
    const qsizetype colon = typed.indexOf(u':');
    if (colon < 0) return false;
    const QStringView type = typed.first(colon);
    const QStringView data = typed.sliced(colon + 1);
    if (SameName(type, u"string")) {
        value.type = ValueType::String;
        // Unescaped after the trimming above, so that a "%20" at the edge survives as a blank.
        value.text = Unescape(data);
        return true;
    }
    if (SameName(type, u"long")) {
        bool ok = false;
        value.type = ValueType::Long;
        // toInt fails outside 32 bits, so "long:2147483648" drops the line instead of wrapping to
        // a negative number.
        value.number = data.toInt(&ok, 10);
        return ok;
    }
    value.type = ValueType::Binary;
    return SameName(type, u"binary") && ParseHex(data, value.bytes);
}

QString FormatValue(const RegistryTree::Value& value) {
    QString data;
    switch (value.type) {
        case ValueType::String:
            data = QStringLiteral("string:") + Escape(value.text, kDataSpecials);
            break;
        case ValueType::Long:
            data = QStringLiteral("long:") + QString::number(value.number);
            break;
        case ValueType::Binary:
            data = QStringLiteral("binary:") + QString::fromLatin1(value.bytes.toHex());
            break;
        case ValueType::None:
            break;
    }
    return Escape(value.name, kNameSpecials) + u'=' + data;
}

// `path` is shared by the whole walk and holds the escaped names down to this node, so each call
// must take off the name it appended.
void Emit(const RegistryTree::Node& node, QStringList& path, QStringList& lines) {
    path.append(Escape(node.name, kKeySpecials));
    // With values in A\B alone, just [A\B] is written and Parse recreates A from it. A leaf
    // without values needs its line, or it would be lost.
    if (!node.values.empty() || node.children.empty()) {
        lines << QString() << u'[' + path.join(u'\\') + u']';
        for (const RegistryTree::Value& value : node.values) lines << FormatValue(value);
    }
    for (const RegistryTree::Node& child : node.children) Emit(child, path, lines);
    path.removeLast();
}

template <typename List>
auto FindNamed(List& list, QStringView name) {
    return std::find_if(list.begin(), list.end(),
                        [&](const auto& item) { return SameName(item.name, name); });
}

// An empty path returns the starting node, which Remove relies on to reach the parent of a
// top-level key.
template <typename Node>
Node* Walk(Node* node, const QStringList& path) {
    for (const QString& name : path) {
        const auto found = FindNamed(node->children, name);
        if (found == node->children.end()) return nullptr;
        node = &*found;
    }
    return node;
}

}  // namespace

const RegistryTree::Value* RegistryTree::Node::FindValue(const QString& name) const {
    const auto found = FindNamed(values, name);
    return found == values.end() ? nullptr : &*found;
}

void RegistryTree::Node::SetValue(Value value) {
    const auto found = FindNamed(values, value.name);
    if (found == values.end()) {
        values.push_back(std::move(value));
        return;
    }
    // The stored spelling is copied first, because the move that follows overwrites the whole
    // value.
    value.name = found->name;
    *found = std::move(value);
}

bool RegistryTree::Node::RemoveValue(const QString& name) {
    const auto found = FindNamed(values, name);
    if (found == values.end()) return false;
    values.erase(found);
    return true;
}

// Empty parts are dropped, so "/A//B\" gives A and B, and a key of separators alone gives the
// empty path.
QStringList RegistryTree::Components(const QString& key) {
    return QString(key).replace(u'/', u'\\').split(u'\\', Qt::SkipEmptyParts);
}

RegistryTree RegistryTree::Parse(const QStringList& lines) {
    RegistryTree tree;
    Node* key = nullptr;
    for (const QString& raw : lines) {
        const QStringView line = IniDocument::TrimBlanks(raw);
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[')) {
            // Cleared first, so that values after a broken or refused key line are dropped instead
            // of landing in the key before it.
            key = nullptr;
            if (!line.endsWith(u']')) continue;
            QStringList path;
            // Split before unescaping, so that "%5C" stays part of a name rather than separating
            // two.
            for (const QStringView part : line.sliced(1).chopped(1).split(u'\\')) {
                const QStringView name = IniDocument::TrimBlanks(part);
                if (!name.isEmpty()) path.append(Unescape(name));
            }
            // Adding keys may move nodes, but the old pointer is replaced here and not used again.
            // A key listed twice collects the values of both places.
            key = tree.Ensure(path);
            continue;
        }
        Value value;
        if (key && ParseValue(line, value) && !key->FindValue(value.name))
            key->values.push_back(std::move(value));
    }
    return tree;
}

QStringList RegistryTree::Format() const {
    QStringList lines{
        QStringLiteral("; Orvane registry hive: [key path], then name=type:data "
                       "with type string, long or binary (hex); %XX escapes a "
                       "character.")};
    QStringList path;
    // Starts below the root, so values in the root would not be written; Ensure keeps them out by
    // refusing an empty path.
    for (const Node& child : root_.children) Emit(child, path, lines);
    return lines;
}

const RegistryTree::Node* RegistryTree::Find(const QStringList& path) const {
    return Walk(&root_, path);
}

RegistryTree::Node* RegistryTree::Find(const QStringList& path) { return Walk(&root_, path); }

RegistryTree::Node* RegistryTree::Ensure(const QStringList& path) {
    // Refused before the loop, so that a path too deep leaves no half-made chain of keys behind.
    if (path.isEmpty() || path.size() > kMaxDepth) return nullptr;
    Node* node = &root_;
    for (const QString& name : path) {
        auto found = FindNamed(node->children, name);
        if (found == node->children.end()) {
            node->children.push_back(Node{name, {}, {}});
            // push_back may move the storage, which makes the earlier iterator invalid.
            found = std::prev(node->children.end());
        }
        node = &*found;
    }
    return node;
}

bool RegistryTree::Remove(const QStringList& path) {
    if (path.isEmpty()) return false;
    Node* parent = Find(path.first(path.size() - 1));
    if (!parent) return false;
    const auto found = FindNamed(parent->children, path.last());
    if (found == parent->children.end()) return false;
    // A parent left without values or subkeys still exists, and Emit then gives it a line of its
    // own.
    parent->children.erase(found);
    return true;
}
