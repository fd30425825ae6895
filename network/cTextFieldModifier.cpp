/*
 * Holds a prefix and a suffix in two forms each: the raw text with its escapes, which goes to and
 * from the INI file, and the decoded text, which is used for wrapping and matching. Both setters
 * fill the two forms together, and reading goes through them, so the forms stay in step. The
 * overloads taking a file name open the file and pass on to those taking a snapshot or a batch,
 * which lets cTextField handle these keys along with its own.
 */
#include "network/cTextFieldModifier.h"

#include "common/hvGeneral.h"

namespace {

// The platform call read these texts into a buffer of 256 characters.
constexpr int kTextBuffer = 256;

bool Usable(const QString& file, const QString& section, const QString& prefix) {
    return !file.isEmpty() && !section.isEmpty() && !prefix.isEmpty();
}

}  // namespace

void cTextFieldModifier::SetRawPrefix(const QString& value) {
    rawPrefix_ = value;
    prefix_ = hvGeneral::DecodeHexEscapes(value);
}

void cTextFieldModifier::SetRawSuffix(const QString& value) {
    rawSuffix_ = value;
    suffix_ = hvGeneral::DecodeHexEscapes(value);
}

// The two tests are independent and may share characters: prefix "ab" and suffix "bc" match "abc".
// An empty prefix or suffix accepts any value that is not empty.
bool cTextFieldModifier::MatchesField(const QString& value) const {
    return value.startsWith(prefix_, Qt::CaseInsensitive) &&
           value.endsWith(suffix_, Qt::CaseInsensitive);
}

void cTextFieldModifier::ReadFromConfigFile(const QString& ConfigFileName,
                                            const QString& INISection,
                                            const QString& IniValuePrefix) {
    if (!Usable(ConfigFileName, INISection, IniValuePrefix)) return;
    ReadFromConfigFile(PrivateProfile::Snapshot(ConfigFileName), INISection, IniValuePrefix);
}

void cTextFieldModifier::ReadFromConfigFile(const PrivateProfile::Snapshot& file,
                                            const QString& INISection,
                                            const QString& IniValuePrefix) {
    if (INISection.isEmpty() || IniValuePrefix.isEmpty()) return;
    const QString prefix = file.GetString(INISection, IniValuePrefix + QLatin1String(".Prefix"),
                                          QString(), kTextBuffer);
    // An absent key and an empty one look the same here, and both leave the earlier text in place.
    if (!prefix.isEmpty()) SetRawPrefix(prefix);
    const QString suffix = file.GetString(INISection, IniValuePrefix + QLatin1String(".Suffix"),
                                          QString(), kTextBuffer);
    if (!suffix.isEmpty()) SetRawSuffix(suffix);
}

void cTextFieldModifier::WriteToConfigFile(const QString& ConfigFileName, const QString& INISection,
                                           const QString& IniValuePrefix) const {
    if (!Usable(ConfigFileName, INISection, IniValuePrefix)) return;
    PrivateProfile::Batch batch(ConfigFileName);
    WriteToConfigFile(batch, INISection, IniValuePrefix);
    if (!batch.Commit())
        hvGeneral::DebugLog(QStringLiteral("Text field not written : ") + IniValuePrefix);
}

// Neither checks the names nor commits; both are left to the caller that owns the batch. The raw
// texts are written because a decoded line break would split the INI line, while "{0D}" survives
// being written and read back.
void cTextFieldModifier::WriteToConfigFile(PrivateProfile::Batch& batch, const QString& INISection,
                                           const QString& IniValuePrefix) const {
    hvGeneral::WriteINIString(batch, INISection, IniValuePrefix + QLatin1String(".Prefix"),
                              rawPrefix_, QString());
    hvGeneral::WriteINIString(batch, INISection, IniValuePrefix + QLatin1String(".Suffix"),
                              rawSuffix_, QString());
}
