#pragma once
#include <QString>
#include <QStringList>

// The private-profile (INI file) functions with the rules the stored files were written
// under: sections and keys compare without case, the first match wins, an absent key gives
// the default, an integer read takes the leading number (a present empty key reads 0).
// A write rewrites the whole file atomically, keeping CR LF line ends; a file may be written
// by two programs at once. Files are read as UTF-8, a line that is not valid UTF-8 as
// Windows-1252, and written as UTF-8.
namespace PrivateProfile {

// The value, or `defaultValue` when the file, section or key is missing; at most
// `maxChars` - 1 characters, as the buffer of the platform call.
QString GetString(const QString& section, const QString& key, const QString& defaultValue,
                  const QString& file, int maxChars = 32767);
qint32 GetInt(const QString& section, const QString& key, qint32 defaultValue,
              const QString& file);

// Adds or replaces the key (creating the section and the file when needed).
bool WriteString(const QString& section, const QString& key, const QString& value,
                 const QString& file);
bool DeleteKey(const QString& section, const QString& key, const QString& file);
bool DeleteSection(const QString& section, const QString& file);

// The section's lines as "key=value", in file order, cut to the platform's section buffer
// of 32,767 characters (each line counting its length plus one).
QStringList GetSection(const QString& section, const QString& file);
QStringList GetSectionNames(const QString& file);
QStringList GetKeys(const QString& section, const QString& file);

}  // namespace PrivateProfile
