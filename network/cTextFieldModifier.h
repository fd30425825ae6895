#pragma once
#include <QString>

#include "platform/registry/PrivateProfile.h"

// A prefix and a suffix to wrap a value in, or to test a value against; kept in INI files as
// <prefix>.Prefix and <prefix>.Suffix, with the escapes "{XX}" of cTextField. Nothing here
// throws.
class cTextFieldModifier {
public:
    // Only keys present with a value change their text (taken to 255 characters). Nothing
    // for an empty file name, section or key prefix.
    void ReadFromConfigFile(const QString& ConfigFileName, const QString& INISection,
                            const QString& IniValuePrefix);
    void ReadFromConfigFile(const PrivateProfile::Snapshot& file, const QString& INISection,
                            const QString& IniValuePrefix);
    // Empty texts delete their keys.
    void WriteToConfigFile(const QString& ConfigFileName, const QString& INISection,
                           const QString& IniValuePrefix) const;
    void WriteToConfigFile(PrivateProfile::Batch& batch, const QString& INISection,
                           const QString& IniValuePrefix) const;

    QString Prefix() const { return prefix_; }
    QString Suffix() const { return suffix_; }
    QString RawPrefix() const { return rawPrefix_; }
    void SetRawPrefix(const QString& value);
    QString RawSuffix() const { return rawSuffix_; }
    void SetRawSuffix(const QString& value);

    QString ProcessField(const QString& value) const { return prefix_ + value + suffix_; }
    // Whether the value begins with the prefix and ends with the suffix, case ignored.
    bool MatchesField(const QString& value) const;

private:
    QString rawPrefix_;
    QString prefix_;
    QString rawSuffix_;
    QString suffix_;
};
