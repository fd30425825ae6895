#include "Registry.h"

#include <QDir>
#include <functional>
#include <optional>

#include "IniDocument.h"
#include "LockedFile.h"
#include "OrvaneRoot.h"
#include "PrivateProfile.h"
#include "RegistryTree.h"
#include "TextFile.h"

namespace {

using Registry::Hive;
using Registry::ValueType;

QString Folder() { return OrvaneRoot::Root() + QStringLiteral("/registry"); }

QString HiveFile(Hive hive) {
    return Folder() + (hive == Hive::LocalMachine ? QStringLiteral("/machine.reg")
                                                  : QStringLiteral("/user.reg"));
}

RegistryTree Load(Hive hive) {
    QStringList lines;
    TextFile::ReadLines(HiveFile(hive), lines);
    return RegistryTree::Parse(lines);
}

std::optional<RegistryTree::Value> Lookup(Hive hive, const QString& key, const QString& value) {
    const RegistryTree tree = Load(hive);
    const RegistryTree::Node* node = tree.Find(RegistryTree::Components(key));
    const RegistryTree::Value* found = node ? node->FindValue(value) : nullptr;
    if (!found) return std::nullopt;
    return *found;
}

bool Change(Hive hive, const std::function<bool(RegistryTree&)>& edit) {
    if (!QDir().mkpath(Folder())) return false;
    return LockedFile::Modify(HiveFile(hive), [&](QStringList& lines) {
        RegistryTree tree = RegistryTree::Parse(lines);
        if (!edit(tree)) return false;
        lines = tree.Format();
        return true;
    });
}

bool Write(Hive hive, const QString& key, RegistryTree::Value value) {
    return Change(hive, [&](RegistryTree& tree) {
        RegistryTree::Node* node = tree.Ensure(RegistryTree::Components(key));
        if (!node) return false;
        node->SetValue(std::move(value));
        return true;
    });
}

// The names of a key's subkeys or values, in the order they were created.
template <typename List>
QStringList NamesIn(Hive hive, const QString& key, List RegistryTree::Node::*list) {
    const RegistryTree tree = Load(hive);
    const RegistryTree::Node* node = tree.Find(RegistryTree::Components(key));
    QStringList names;
    if (node)
        for (const auto& item : node->*list) names.append(item.name);
    return names;
}

}  // namespace

namespace Registry {

bool KeyExists(Hive hive, const QString& key) {
    return Load(hive).Find(RegistryTree::Components(key)) != nullptr;
}

ValueType TypeOf(Hive hive, const QString& key, const QString& value) {
    const auto found = Lookup(hive, key, value);
    return found ? found->type : ValueType::None;
}

bool ReadString(Hive hive, const QString& key, const QString& value, QString& out) {
    const auto found = Lookup(hive, key, value);
    if (!found || found->type != ValueType::String) return false;
    out = found->text;
    return true;
}

bool ReadLong(Hive hive, const QString& key, const QString& value, qint32& out) {
    const auto found = Lookup(hive, key, value);
    if (!found || found->type != ValueType::Long) return false;
    out = found->number;
    return true;
}

bool ReadBinary(Hive hive, const QString& key, const QString& value, QByteArray& out) {
    const auto found = Lookup(hive, key, value);
    if (!found || found->type != ValueType::Binary) return false;
    out = found->bytes;
    return true;
}

bool WriteString(Hive hive, const QString& key, const QString& value, const QString& data) {
    return Write(hive, key, {value, ValueType::String, data, 0, {}});
}

bool WriteLong(Hive hive, const QString& key, const QString& value, qint32 data) {
    return Write(hive, key, {value, ValueType::Long, {}, data, {}});
}

bool WriteBinary(Hive hive, const QString& key, const QString& value, const QByteArray& data) {
    return Write(hive, key, {value, ValueType::Binary, {}, 0, data});
}

bool DeleteValue(Hive hive, const QString& key, const QString& value) {
    return Change(hive, [&](RegistryTree& tree) {
        RegistryTree::Node* node = tree.Find(RegistryTree::Components(key));
        return node && node->RemoveValue(value);
    });
}

bool DeleteKey(Hive hive, const QString& key) {
    return Change(hive,
                  [&](RegistryTree& tree) { return tree.Remove(RegistryTree::Components(key)); });
}

QStringList SubKeys(Hive hive, const QString& key) {
    return NamesIn(hive, key, &RegistryTree::Node::children);
}

QStringList ValueNames(Hive hive, const QString& key) {
    return NamesIn(hive, key, &RegistryTree::Node::values);
}

}  // namespace Registry

namespace RegistryAccess {

QString ReadRegistryString(Hive hive, const QString& key, const QString& value,
                           const QString& defaultValue) {
    const auto found = Lookup(hive, key, value);
    if (!found) return defaultValue;
    if (found->type == ValueType::String) return found->text;
    if (found->type == ValueType::Long) return QString::number(found->number);
    return defaultValue;
}

qint32 ReadRegistryLong(Hive hive, const QString& key, const QString& value, qint32 defaultValue) {
    const auto found = Lookup(hive, key, value);
    if (!found) return defaultValue;
    if (found->type == ValueType::Long) return found->number;
    if (found->type == ValueType::String) return IniDocument::LeadingInt(found->text);
    return defaultValue;
}

bool WriteRegistryString(Hive hive, const QString& key, const QString& value, const QString& data) {
    return Registry::WriteString(hive, key, value, data);
}

bool WriteRegistryLong(Hive hive, const QString& key, const QString& value, qint32 data) {
    return Registry::WriteLong(hive, key, value, data);
}

QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue,
                      const QString& file) {
    return PrivateProfile::GetString(section, key, defaultValue, file);
}

}  // namespace RegistryAccess
