#pragma once
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <type_traits>

#include "platform/registry/PrivateProfile.h"
#include "platform/registry/SettingsTable.h"

// Checks that hold for every settings table: what reading nothing gives, which keys a save at
// the defaults leaves, and that every row comes back from the file as it was written.
namespace SettingsTableChecks {

inline QString Name(const SettingsTable::Row& row) {
    return QLatin1Char('[') + row.Section + QStringLiteral("] ") + row.Key;
}

// "[Section] Key=text" of every enabled row, the text as the row writes its field now.
inline QStringList FileTexts(const SettingsTable::Table& rows) {
    QStringList texts;
    for (const SettingsTable::Row& row : rows)
        if (row.Enabled) texts << Name(row) + QLatin1Char('=') + SettingsTable::FileText(row);
    return texts;
}

inline QStringList Defaults(const SettingsTable::Table& rows) {
    QStringList texts;
    for (const SettingsTable::Row& row : rows)
        if (row.Enabled) texts << Name(row) + QLatin1Char('=') + row.Default;
    return texts;
}

// What the file holds for each enabled row: "[Section] Key=value" or "[Section] Key absent".
inline QStringList InFile(const SettingsTable::Table& rows, const QString& file) {
    QStringList texts;
    for (const SettingsTable::Row& row : rows) {
        if (!row.Enabled) continue;
        const bool present =
            PrivateProfile::GetKeys(row.Section, file).contains(row.Key, Qt::CaseInsensitive);
        texts << (present ? Name(row) + QLatin1Char('=') +
                                PrivateProfile::GetString(row.Section, row.Key, {}, file)
                          : Name(row) + QStringLiteral(" absent"));
    }
    return texts;
}

// What a save at the defaults must leave: no key where the default is left out.
inline QStringList AtDefaults(const SettingsTable::Table& rows) {
    QStringList texts;
    for (const SettingsTable::Row& row : rows) {
        if (!row.Enabled) continue;
        texts << (row.OmitText == row.Default ? Name(row) + QStringLiteral(" absent")
                                              : Name(row) + QLatin1Char('=') + row.Default);
    }
    return texts;
}

// "[Section] Key" of every key the file holds in the sections the rows use, sorted.
inline QStringList KeysOfSections(const SettingsTable::Table& rows, const QString& file) {
    QStringList sections;
    for (const SettingsTable::Row& row : rows)
        if (!sections.contains(row.Section)) sections << row.Section;
    QStringList keys;
    for (const QString& section : sections)
        for (const QString& key : PrivateProfile::GetKeys(section, file))
            keys << QLatin1Char('[') + section + QStringLiteral("] ") + key;
    keys.sort();
    return keys;
}

inline QStringList RowNames(const SettingsTable::Table& rows) {
    QStringList names;
    for (const SettingsTable::Row& row : rows)
        if (row.Enabled) names << Name(row);
    names.sort();
    return names;
}

// Puts into every enabled row's field a value away from its default, numbered by the row
// where the kind allows, so that two rows sharing a key or a field would show.
inline void SetAwayFromDefaults(const SettingsTable::Table& rows) {
    int n = 0;
    for (const SettingsTable::Row& row : rows) {
        ++n;
        if (!row.Enabled) continue;
        std::visit(
            [&](auto* field) {
                using T = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<T, bool>) {
                    *field = row.Default != QLatin1String("1");
                } else if constexpr (std::is_same_v<T, float>) {
                    *field = row.Default.toFloat() + static_cast<float>(n) + 0.25f;
                } else if constexpr (std::is_same_v<T, QString>) {
                    // The default with its last character changed keeps a fixed length and
                    // a folder inside the profile; a digit stays a digit.
                    QString text = row.Default;
                    if (text.isEmpty()) {
                        text = QStringLiteral("value %1").arg(n);
                    } else {
                        const QChar last = text.back();
                        text.back() = last.isDigit() ? QChar(u'0' + (last.digitValue() + 1) % 10)
                                                     : QChar(last == u'x' ? u'y' : u'x');
                    }
                    *field = text;
                } else {
                    const qint64 defaultValue = row.Default.toLongLong();
                    qint64 value = defaultValue + n;
                    if (value > row.Max) value = defaultValue == row.Max ? row.Max - 1 : row.Max;
                    *field = static_cast<T>(value);
                }
            },
            row.Field);
    }
}

// Rows that name a key or a field an earlier row names already.
inline QStringList Shared(const SettingsTable::Table& rows) {
    QStringList names;
    QStringList keys;
    QList<const void*> fields;
    for (const SettingsTable::Row& row : rows) {
        const QString key = Name(row).toLower();
        const void* field =
            std::visit([](auto* f) { return static_cast<const void*>(f); }, row.Field);
        if (keys.contains(key) || fields.contains(field)) names << Name(row);
        keys << key;
        fields << field;
    }
    return names;
}

// Rows whose field would still be written as its default or left out.
inline QStringList NotAway(const SettingsTable::Table& rows) {
    QStringList names;
    for (const SettingsTable::Row& row : rows) {
        if (!row.Enabled) continue;
        const QString text = SettingsTable::FileText(row);
        if (text == row.Default || row.OmitText == text) names << Name(row);
    }
    return names;
}

// An object read from no file holds every default and, saved, leaves exactly the keys that
// are kept at their defaults; saved with every row away from its default, the file holds one
// key per row (and the keys the object keeps outside its table, as "[Section] Key") and a
// second object reads each value back. `load` and `save` read and write the object's file
// `file`; the object gives its table with SettingsRows().
template <typename Object>
void CheckRoundTrip(const QString& file, const std::function<bool(Object&)>& load,
                    const std::function<bool(Object&)>& save, const QStringList& keptOutside = {}) {
    const auto written = std::make_unique<Object>();
    ASSERT_TRUE(load(*written));
    const SettingsTable::Table rows = written->SettingsRows();
    EXPECT_EQ(Shared(rows), QStringList());
    EXPECT_EQ(FileTexts(rows), Defaults(rows));
    ASSERT_TRUE(save(*written));
    EXPECT_EQ(InFile(rows, file), AtDefaults(rows));

    SetAwayFromDefaults(rows);
    EXPECT_EQ(NotAway(rows), QStringList());
    ASSERT_TRUE(save(*written));
    QStringList keys = RowNames(rows) + keptOutside;
    keys.sort();
    EXPECT_EQ(KeysOfSections(rows, file), keys);
    const auto read = std::make_unique<Object>();
    ASSERT_TRUE(load(*read));
    EXPECT_EQ(FileTexts(read->SettingsRows()), FileTexts(rows));
}

}  // namespace SettingsTableChecks
