/*
 * Moves settings between an INI file and variables by a table of rows, each tying a section and
 * key to the address of a variable. Flag, Integer, Single and Text make the rows, and the chained
 * calls adjust a row in place. Read fills the variables from one snapshot of the file; Write turns
 * them into text through FileText and queues the changes in the caller's batch, without committing
 * it. The variables must outlive the use of the table.
 */
#include "platform/registry/SettingsTable.h"

#include <cmath>
#include <limits>

#include "platform/utility/Conversions.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/registry/IniDocument.h"

namespace SettingsTable {

namespace {

QString FlagText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// The value is brought into range first because converting a double beyond the range of float is
// undefined: 1e39 ends as the largest float. NaN has no place in a range and becomes 0.
float ToSingle(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(value)) return 0;
    return static_cast<float>(GeneralUtilities::ClampDouble(value, -kMax, kMax));
}

Row MakeRow(const QString& section, const QString& key, const QString& defaultText) {
    Row row;
    row.Section = section;
    row.Key = key;
    row.Default = defaultText;
    return row;
}

// With limits 0 to 10 and a default of 5, a 12 in the file reads as 10, or as 5 when
// OutsideReadsDefault is set.
qint32 ReadWhole(const Row& row, const PrivateProfile::Snapshot& file) {
    const qint32 fallback = row.Default.toInt();
    const qint32 value = file.GetInt(row.Section, row.Key, fallback);
    if (value >= row.Min && value <= row.Max) return value;
    if (row.OutsideReadsDefault) return fallback;
    return GeneralUtilities::ClampLong(value, row.Min, row.Max);
}

QString ReadText(const Row& row, const PrivateProfile::Snapshot& file) {
    return file.GetString(row.Section, row.Key, row.Default);
}

}  // namespace

// Copies Default as it is now, so a later change to Default would not carry over.
Row& Row::OmitDefault() {
    OmitText = Default;
    return *this;
}

// Takes the text as it would stand in the file: "1" for a flag that is on.
Row& Row::OmitWhen(const QString& fileText) {
    OmitText = fileText;
    return *this;
}

// Read and Write both pass over a row that is off, so the variable and the key in the file keep
// what they have.
Row& Row::Only(bool featureOn) {
    Enabled = featureOn;
    return *this;
}

Row& Row::Within(qint32 minimum, qint32 maximum) {
    Min = minimum;
    Max = maximum;
    return *this;
}

Row& Row::OutsideIsDefault() {
    OutsideReadsDefault = true;
    return *this;
}

Row& Row::ReadAsDecimal() {
    FlagAsDecimal = true;
    return *this;
}

// Consulted for text rows alone; an empty form leaves the text as it is.
Row& Row::Forms(TextForm onRead, TextForm onWrite) {
    OnRead = onRead;
    OnWrite = onWrite;
    return *this;
}

Row Flag(const QString& section, const QString& key, bool& field, bool defaultValue) {
    Row row = MakeRow(section, key, FlagText(defaultValue));
    row.Field = &field;
    return row;
}

Row Integer(const QString& section, const QString& key, qint16& field, qint16 defaultValue) {
    Row row = MakeRow(section, key, QString::number(defaultValue));
    row.Field = &field;
    // These limits keep the narrowing cast in Read lossless. A later Within replaces them, and
    // wider ones would let the cast cut a value: 70000 would become 4464.
    return row.Within(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
}

Row Integer(const QString& section, const QString& key, qint32& field, qint32 defaultValue) {
    Row row = MakeRow(section, key, QString::number(defaultValue));
    row.Field = &field;
    return row.Within(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}

Row Single(const QString& section, const QString& key, float& field, float defaultValue) {
    // The default is kept in the same text form that FileText produces, so OmitDefault recognises
    // an unchanged number by comparing text.
    Row row = MakeRow(section, key, Conversions::SingleText(defaultValue));
    row.Field = &field;
    return row;
}

Row Text(const QString& section, const QString& key, QString& field, const QString& defaultValue) {
    Row row = MakeRow(section, key, defaultValue);
    row.Field = &field;
    return row;
}

void Read(const Table& table, const QString& file) { Read(table, PrivateProfile::Snapshot(file)); }

// Rows apply in table order, so when two share a variable the later one wins.
void Read(const Table& table, const PrivateProfile::Snapshot& file) {
    for (const Row& row : table) {
        if (!row.Enabled) continue;
        if (bool* const* flag = std::get_if<bool*>(&row.Field)) {
            **flag = row.FlagAsDecimal ? Conversions::LeadingNumberWithExponent(ReadText(row, file)) != 0
                                       : file.GetInt(row.Section, row.Key, row.Default.toInt()) != 0;
        } else if (qint16* const* small = std::get_if<qint16*>(&row.Field)) {
            **small = static_cast<qint16>(ReadWhole(row, file));
        } else if (qint32* const* whole = std::get_if<qint32*>(&row.Field)) {
            **whole = ReadWhole(row, file);
        } else if (float* const* single = std::get_if<float*>(&row.Field)) {
            **single = ToSingle(Conversions::LeadingNumberWithExponent(ReadText(row, file)));
        } else if (QString* const* text = std::get_if<QString*>(&row.Field)) {
            // The default for a missing key passes through OnRead too, so it must be in the file's
            // form.
            const QString value = ReadText(row, file);
            **text = row.OnRead ? row.OnRead(value) : value;
        }
    }
}

// Gives the text that Write stores and compares with OmitText, so a text row is compared after
// OnWrite. A row without a variable gives an empty string.
QString FileText(const Row& row) {
    if (bool* const* flag = std::get_if<bool*>(&row.Field)) return FlagText(**flag);
    if (qint16* const* small = std::get_if<qint16*>(&row.Field)) return QString::number(**small);
    if (qint32* const* whole = std::get_if<qint32*>(&row.Field)) return QString::number(**whole);
    if (float* const* single = std::get_if<float*>(&row.Field)) return Conversions::SingleText(**single);
    if (QString* const* text = std::get_if<QString*>(&row.Field))
        return row.OnWrite ? row.OnWrite(**text) : **text;
    return QString();
}

void Write(const Table& table, PrivateProfile::Batch& batch) {
    for (const Row& row : table) {
        if (!row.Enabled) continue;
        const QString value = FileText(row);
        // An omitted key is deleted, so an older value does not linger, and the next Read takes
        // Default. Omitting a text that differs from Default therefore reads back as Default. An
        // unset OmitText omits nothing, while an empty one omits empty text.
        if (row.OmitText && value == *row.OmitText)
            batch.DeleteKey(row.Section, row.Key);
        else
            batch.WriteString(row.Section, row.Key, value);
    }
}

// Tries what a reader would make of the bare value and adds quotes where that differs: " a" would
// come back as "a", so it is written with quotes around it, while "a b" stays bare.
QString Quoted(const QString& value) {
    const QString read = IniDocument::Unquote(IniDocument::TrimBlanks(value).toString());
    return read == value ? value : QLatin1Char('"') + value + QLatin1Char('"');
}

// Takes and returns text like Quoted, so either can serve as a form of a text row.
QString Trimmed(const QString& value) { return value.trimmed(); }

}  // namespace SettingsTable
