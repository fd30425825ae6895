/*
 * Keeps each hive as one text file that is parsed whole into a RegistryTree. Reads go through a
 * Snapshot, which parses the file once without a lock; changes go through Rewrite, which parses,
 * edits and formats the tree while LockedFile holds the file's lock. A Batch gathers several
 * changes into one Rewrite, and the free functions do one read or one change each. The
 * RegistryAccess functions at the end forward to these, and to PrivateProfile for INI files.
 */
#include "platform/registry/Registry.h"

#include <QDir>
#include <functional>
#include <utility>

#include "platform/registry/IniDocument.h"
#include "platform/registry/LockedFile.h"
#include "platform/utility/OrvaneRoot.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/RegistryTree.h"
#include "platform/utility/TextFile.h"

namespace {

using Registry::Hive;
using Registry::ValueType;

QString Folder() { return OrvaneRoot::Root() + QStringLiteral("/registry"); }

// A hive other than LocalMachine is kept in the user file.
QString HiveFile(Hive hive) {
    return Folder() + (hive == Hive::LocalMachine ? QStringLiteral("/machine.reg")
                                                  : QStringLiteral("/user.reg"));
}

RegistryTree Load(Hive hive) {
    QStringList lines;
    // The result is not checked: a missing hive file reads as a hive without keys, not as an
    // error.
    TextFile::ReadLines(HiveFile(hive), lines);
    return RegistryTree::Parse(lines);
}

bool Rewrite(Hive hive, const std::function<bool(RegistryTree&)>& edit) {
    // The folder must exist before Modify runs, because the lock file is created inside it and
    // opening that file creates no folders. An existing folder counts as success.
    if (!QDir().mkpath(Folder())) return false;
    return LockedFile::Modify(HiveFile(hive), [&](QStringList& lines) {
        // The tree comes from the lines read under the lock, not from an earlier Snapshot, so what
        // another process wrote in the meantime is kept.
        RegistryTree tree = RegistryTree::Parse(lines);
        if (!edit(tree)) return false;
        // The file's text is produced anew from the tree, so only what the tree holds reaches the
        // file. When the result equals the old lines, Modify skips the write.
        lines = tree.Format();
        return true;
    });
}

// Ensure may answer null for a path; the false returned then makes Rewrite give up and leave the
// file as it was.
bool SetIn(RegistryTree& tree, const QString& key, RegistryTree::Value value) {
    RegistryTree::Node* node = tree.Ensure(RegistryTree::Components(key));
    if (!node) return false;
    node->SetValue(std::move(value));
    return true;
}

bool Write(Hive hive, const QString& key, RegistryTree::Value value) {
    // Moving out of the captured value is sound because Modify calls its function at most once.
    return Rewrite(hive, [&](RegistryTree& tree) { return SetIn(tree, key, std::move(value)); });
}

// Null stands for a missing key and a missing value alike. The pointer is borrowed from the tree,
// so callers copy the data out while they still hold the tree.
const RegistryTree::Value* Lookup(const RegistryTree& tree, const QString& key,
                                  const QString& value) {
    const RegistryTree::Node* node = tree.Find(RegistryTree::Components(key));
    return node ? node->FindValue(value) : nullptr;
}

// The names of a key's subkeys or values, in the order they were created.
template <typename List>
QStringList NamesIn(const RegistryTree& tree, const QString& key,
                    List RegistryTree::Node::*list) {
    // The member pointer picks the children or the values of the node, so one loop serves both. A
    // missing key gives an empty list, the same as a key that has none.
    const RegistryTree::Node* node = tree.Find(RegistryTree::Components(key));
    QStringList names;
    if (node)
        for (const auto& item : node->*list) names.append(item.name);
    return names;
}

}  // namespace

namespace Registry {

// This and the other free read functions parse the whole hive file on each call, and two calls in
// a row may see different states of it. Several related reads belong on one Snapshot.
bool KeyExists(Hive hive, const QString& key) { return Snapshot(hive).KeyExists(key); }

ValueType TypeOf(Hive hive, const QString& key, const QString& value) {
    return Snapshot(hive).TypeOf(key, value);
}

bool ReadString(Hive hive, const QString& key, const QString& value, QString& out) {
    return Snapshot(hive).ReadString(key, value, out);
}

bool ReadLong(Hive hive, const QString& key, const QString& value, qint32& out) {
    return Snapshot(hive).ReadLong(key, value, out);
}

bool ReadBinary(Hive hive, const QString& key, const QString& value, QByteArray& out) {
    return Snapshot(hive).ReadBinary(key, value, out);
}

bool WriteString(Hive hive, const QString& key, const QString& value, const QString& data) {
    // The fields are name, type, text, number and bytes; the type tells which of the last three
    // counts, and the other two stay empty or 0.
    return Write(hive, key, {value, ValueType::String, data, 0, {}});
}

bool WriteLong(Hive hive, const QString& key, const QString& value, qint32 data) {
    return Write(hive, key, {value, ValueType::Long, {}, data, {}});
}

bool WriteBinary(Hive hive, const QString& key, const QString& value, const QByteArray& data) {
    return Write(hive, key, {value, ValueType::Binary, {}, 0, data});
}

bool DeleteValue(Hive hive, const QString& key, const QString& value) {
    return Rewrite(hive, [&](RegistryTree& tree) {
        RegistryTree::Node* node = tree.Find(RegistryTree::Components(key));
        // A missing key answers false here, and the file is not written; the same deletion in a
        // Batch is passed over instead.
        return node && node->RemoveValue(value);
    });
}

bool DeleteKey(Hive hive, const QString& key) {
    return Rewrite(hive,
                  [&](RegistryTree& tree) { return tree.Remove(RegistryTree::Components(key)); });
}

QStringList SubKeys(Hive hive, const QString& key) { return Snapshot(hive).SubKeys(key); }

QStringList ValueNames(Hive hive, const QString& key) { return Snapshot(hive).ValueNames(key); }

Batch::Batch(Hive hive) : hive_(hive) {}

void Batch::WriteString(const QString& key, const QString& value, const QString& data) {
    changes_.push_back({Change::Kind::Write, key, value, ValueType::String, data, 0, {}});
}

void Batch::WriteLong(const QString& key, const QString& value, qint32 data) {
    changes_.push_back({Change::Kind::Write, key, value, ValueType::Long, {}, data, {}});
}

void Batch::WriteBinary(const QString& key, const QString& value, const QByteArray& data) {
    changes_.push_back({Change::Kind::Write, key, value, ValueType::Binary, {}, 0, data});
}

void Batch::DeleteValue(const QString& key, const QString& value) {
    changes_.push_back({Change::Kind::DeleteValue, key, value, ValueType::None, {}, 0, {}});
}

void Batch::DeleteKey(const QString& key) {
    changes_.push_back({Change::Kind::DeleteKey, key, {}, ValueType::None, {}, 0, {}});
}

bool Batch::Commit() {
    // Emptying the queue first means that the changes of a failed Commit are gone from the batch.
    // An empty batch returns before the registry folder is created.
    const std::vector<Change> changes = std::exchange(changes_, {});
    if (changes.empty()) return true;
    return Rewrite(hive_, [&](RegistryTree& tree) {
        // The changes are made in order on the tree in memory. If the third of five is refused,
        // the first two vanish with the tree and the file keeps its old content.
        for (const Change& change : changes) {
            const QStringList path = RegistryTree::Components(change.key);
            switch (change.kind) {
                case Change::Kind::Write:
                    if (!SetIn(tree, change.key,
                               {change.value, change.type, change.text, change.number,
                                change.bytes}))
                        return false;
                    break;
                case Change::Kind::DeleteValue:
                    // The answer of RemoveValue is ignored, so a value or key that is already
                    // missing does not stop the rest of the batch.
                    if (RegistryTree::Node* node = tree.Find(path)) node->RemoveValue(change.value);
                    break;
                case Change::Kind::DeleteKey:
                    // The hive itself cannot go; a missing key is already gone.
                    if (path.isEmpty()) return false;
                    tree.Remove(path);
                    break;
            }
        }
        return true;
    });
}

// Copies of a Snapshot share this one constant tree. Changes written later, even by this process,
// do not show in it; a new Snapshot is needed to see them.
Snapshot::Snapshot(Hive hive) : tree_(std::make_shared<const RegistryTree>(Load(hive))) {}

bool Snapshot::KeyExists(const QString& key) const {
    return tree_->Find(RegistryTree::Components(key)) != nullptr;
}

ValueType Snapshot::TypeOf(const QString& key, const QString& value) const {
    const RegistryTree::Value* found = Lookup(*tree_, key, value);
    // None covers both a missing key and a missing value; KeyExists tells the two apart.
    return found ? found->type : ValueType::None;
}

bool Snapshot::ReadString(const QString& key, const QString& value, QString& out) const {
    const RegistryTree::Value* found = Lookup(*tree_, key, value);
    // The stored type must match exactly, with no conversion. On false `out` is untouched, so a
    // caller may fill it with a default beforehand; ReadLong and ReadBinary keep the same rule.
    if (!found || found->type != ValueType::String) return false;
    out = found->text;
    return true;
}

bool Snapshot::ReadLong(const QString& key, const QString& value, qint32& out) const {
    const RegistryTree::Value* found = Lookup(*tree_, key, value);
    // A number stored as text is refused here, whereas ReadRegistryLong converts it.
    if (!found || found->type != ValueType::Long) return false;
    out = found->number;
    return true;
}

bool Snapshot::ReadBinary(const QString& key, const QString& value, QByteArray& out) const {
    const RegistryTree::Value* found = Lookup(*tree_, key, value);
    if (!found || found->type != ValueType::Binary) return false;
    out = found->bytes;
    return true;
}

QStringList Snapshot::SubKeys(const QString& key) const {
    return NamesIn(*tree_, key, &RegistryTree::Node::children);
}

QStringList Snapshot::ValueNames(const QString& key) const {
    return NamesIn(*tree_, key, &RegistryTree::Node::values);
}

QString Snapshot::ReadRegistryString(const QString& key, const QString& value,
                                     const QString& defaultValue) const {
    const RegistryTree::Value* found = Lookup(*tree_, key, value);
    if (!found) return defaultValue;
    if (found->type == ValueType::String) return found->text;
    // A stored number is given as decimal text, so -5 reads "-5". A binary value falls through to
    // the default, as a missing one does.
    if (found->type == ValueType::Long) return QString::number(found->number);
    return defaultValue;
}

qint32 Snapshot::ReadRegistryLong(const QString& key, const QString& value,
                                  qint32 defaultValue) const {
    const RegistryTree::Value* found = Lookup(*tree_, key, value);
    if (!found) return defaultValue;
    if (found->type == ValueType::Long) return found->number;
    // Text such as "12 pt" reads 12 and "3000000000" saturates to 2147483647. Text without a
    // leading number reads 0, not the default. Quotes are not dropped first, unlike in
    // PrivateProfile's GetInt, so a quoted number also reads 0.
    if (found->type == ValueType::String) return IniDocument::LeadingInt(found->text);
    return defaultValue;
}

}  // namespace Registry

namespace RegistryAccess {

QString ReadRegistryString(Hive hive, const QString& key, const QString& value,
                           const QString& defaultValue) {
    return Registry::Snapshot(hive).ReadRegistryString(key, value, defaultValue);
}

qint32 ReadRegistryLong(Hive hive, const QString& key, const QString& value, qint32 defaultValue) {
    // The temporary Snapshot lives until the full expression ends, long enough for the result to
    // be copied out.
    return Registry::Snapshot(hive).ReadRegistryLong(key, value, defaultValue);
}

bool WriteRegistryString(Hive hive, const QString& key, const QString& value, const QString& data) {
    return Registry::WriteString(hive, key, value, data);
}

bool WriteRegistryLong(Hive hive, const QString& key, const QString& value, qint32 data) {
    return Registry::WriteLong(hive, key, value, data);
}

QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue,
                      const QString& file) {
    // With maxChars left at its default of 32767, the result has at most 32766 characters.
    return PrivateProfile::GetString(section, key, defaultValue, file);
}

}  // namespace RegistryAccess
