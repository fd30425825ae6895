#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class RegistryTree;

// The registry store: a tree of keys holding typed values, kept in files below
// OrvaneRoot::Root(), the machine hive and the user hive apart. Key paths take "\" or "/";
// key and value names compare without case. Every change is written atomically, so a reader
// in another process sees the store before or after a change, never half of it. The hives are
// the files registry/machine.reg and registry/user.reg below the root, in the text form that
// RegistryTree.h describes; a damaged file reads as far as it makes sense and never fails a
// read. The hive itself (an empty key path) holds no values.
namespace Registry {

enum class Hive { LocalMachine, CurrentUser };
enum class ValueType { None, String, Long, Binary };

bool KeyExists(Hive hive, const QString& key);
ValueType TypeOf(Hive hive, const QString& key, const QString& value);

// Reads return false (and leave `out` alone) when the key or value is missing or of
// another type.
bool ReadString(Hive hive, const QString& key, const QString& value, QString& out);
bool ReadLong(Hive hive, const QString& key, const QString& value, qint32& out);
bool ReadBinary(Hive hive, const QString& key, const QString& value, QByteArray& out);

// Writes create the key and its parents.
bool WriteString(Hive hive, const QString& key, const QString& value, const QString& data);
bool WriteLong(Hive hive, const QString& key, const QString& value, qint32 data);
bool WriteBinary(Hive hive, const QString& key, const QString& value, const QByteArray& data);

bool DeleteValue(Hive hive, const QString& key, const QString& value);
// Deletes the key with everything below it.
bool DeleteKey(Hive hive, const QString& key);

QStringList SubKeys(Hive hive, const QString& key);
QStringList ValueNames(Hive hive, const QString& key);

// Changes to one hive written together, as a program saves hundreds of values at once: Commit
// applies them in order, under one lock, to the hive as it is then, and writes it once. The
// hive ends as the same single calls made in a row would leave it, except that deleting what
// is not there is no change rather than a refusal. All or nothing: when one change is refused
// by the rules of the single calls (a write to the hive itself or too deep a key, deleting the
// hive itself) or the file cannot be written (too large, say), Commit answers false and the
// hive stays as it was. Nothing is written before Commit; Commit empties the batch, and an
// empty batch commits without touching the file.
class Batch {
public:
    explicit Batch(Hive hive);
    void WriteString(const QString& key, const QString& value, const QString& data);
    void WriteLong(const QString& key, const QString& value, qint32 data);
    void WriteBinary(const QString& key, const QString& value, const QByteArray& data);
    void DeleteValue(const QString& key, const QString& value);
    void DeleteKey(const QString& key);
    bool Commit();

private:
    struct Change {
        enum class Kind { Write, DeleteValue, DeleteKey } kind;
        QString key;
        QString value;
        ValueType type = ValueType::None;
        QString text;
        qint32 number = 0;
        QByteArray bytes;
    };
    Hive hive_;
    std::vector<Change> changes_;
};

// The hive as it was when made, parsed once, read by the rules of the single reads: a
// program reading hundreds of values in a row reads the file once, not once a value.
class Snapshot {
public:
    explicit Snapshot(Hive hive);
    bool KeyExists(const QString& key) const;
    ValueType TypeOf(const QString& key, const QString& value) const;
    bool ReadString(const QString& key, const QString& value, QString& out) const;
    bool ReadLong(const QString& key, const QString& value, qint32& out) const;
    bool ReadBinary(const QString& key, const QString& value, QByteArray& out) const;
    QStringList SubKeys(const QString& key) const;
    QStringList ValueNames(const QString& key) const;
    // As RegistryAccess::ReadRegistryString and ReadRegistryLong.
    QString ReadRegistryString(const QString& key, const QString& value,
                               const QString& defaultValue = QString()) const;
    qint32 ReadRegistryLong(const QString& key, const QString& value,
                            qint32 defaultValue = 0) const;

private:
    std::shared_ptr<const RegistryTree> tree_;
};

}  // namespace Registry

// The utility library's registry object, as the programs call it.
namespace RegistryAccess {

using Registry::Hive;

// The value, or the default when it is missing. Each reads a value of the other simple type
// too: a number as its decimal text, a text by its leading number (Winlogon keeps its switches
// as text).
QString ReadRegistryString(Hive hive, const QString& key, const QString& value,
                           const QString& defaultValue = QString());
qint32 ReadRegistryLong(Hive hive, const QString& key, const QString& value,
                        qint32 defaultValue = 0);
bool WriteRegistryString(Hive hive, const QString& key, const QString& value, const QString& data);
bool WriteRegistryLong(Hive hive, const QString& key, const QString& value, qint32 data);
// PrivateProfile::GetString, with the library's argument order.
QString ReadIniString(const QString& section, const QString& key, const QString& defaultValue,
                      const QString& file);

}  // namespace RegistryAccess
