#pragma once
#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "platform/registry/PrivateProfile.h"

// A settings file described once, as rows: each names a key, its default as the file holds
// it, how its value is kept, and the field that holds it. Reading and writing walk the same
// rows, so a key and its default are typed in one place; a new key is one more row.
//
//   SettingsTable::Table rows;
//   rows.push_back(SettingsTable::Integer("General", "Volume", volume, 80).OmitDefault());
//   SettingsTable::Read(rows, file);             // every field from the file
//   PrivateProfile::Batch batch(file);
//   SettingsTable::Write(rows, batch);           // every key into the batch, in row order
//   batch.Commit();                              // one rewrite, all or nothing
//
// Writing only records changes in a batch, so several tables can share one rewrite.
// The fields must outlive the rows. Nothing here throws.
namespace SettingsTable {

// Turns text on its way from or to the file.
using TextForm = QString (*)(const QString&);

struct Row {
    QString Section;
    QString Key;
    // What a missing key reads as, in the form the file holds it ("1", "10", "0.5", "log").
    QString Default;
    // bool: "1" / "0", read as a whole number, true when not 0.
    // qint16 / qint32: a whole number (the leading number of the value; none reads 0).
    // float: a decimal number with "." (written with at most 7 significant digits).
    // QString: the text.
    std::variant<bool*, qint16*, qint32*, float*, QString*> Field;
    // Neither read nor written while false: the field keeps its value.
    bool Enabled = true;
    // The key is deleted instead of written while its value is written as this text.
    std::optional<QString> OmitText;
    // A whole number read outside these bounds is held to them, or reads as the default.
    qint32 Min = 0;
    qint32 Max = 0;
    bool OutsideReadsDefault = false;
    // A flag whose value is read as a decimal number ("0.5" is true).
    bool FlagAsDecimal = false;
    TextForm OnRead = nullptr;
    TextForm OnWrite = nullptr;

    // Deleted while it holds its default.
    Row& OmitDefault();
    // Deleted while it would be written as `fileText`.
    Row& OmitWhen(const QString& fileText);
    // Read and written only while the feature is on.
    Row& Only(bool featureOn);
    // A whole number held to minimum..maximum when read.
    Row& Within(qint32 minimum, qint32 maximum);
    // A whole number outside its bounds reads as the default instead.
    Row& OutsideIsDefault();
    Row& ReadAsDecimal();
    Row& Forms(TextForm onRead, TextForm onWrite);
};

using Table = std::vector<Row>;

Row Flag(const QString& section, const QString& key, bool& field, bool defaultValue);
// Held to the field's range when read.
Row Integer(const QString& section, const QString& key, qint16& field, qint16 defaultValue);
Row Integer(const QString& section, const QString& key, qint32& field, qint32 defaultValue);
// Held to the range of a float when read; not a number reads 0.
Row Single(const QString& section, const QString& key, float& field, float defaultValue);
Row Text(const QString& section, const QString& key, QString& field, const QString& defaultValue);

// Fills the field of every enabled row from the file; a missing key gives the default.
void Read(const Table& table, const QString& file);
// The same from a file already parsed.
void Read(const Table& table, const PrivateProfile::Snapshot& file);
// Records every enabled row in the batch, in table order.
void Write(const Table& table, PrivateProfile::Batch& batch);
// The text the row's field is written as.
QString FileText(const Row& row);

// Text forms.
// Written inside quotes when a read would lose blanks or quotes around it, so that it reads
// back exactly.
QString Quoted(const QString& value);
QString Trimmed(const QString& value);

}  // namespace SettingsTable
