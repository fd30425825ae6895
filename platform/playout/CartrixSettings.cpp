#include "CartrixSettings.h"

#include "PrivateProfile.h"

namespace {

const QString kSection = QStringLiteral("Cartrix");

CartrixSettings::SettingsDialog& Dialog() {
    static CartrixSettings::SettingsDialog dialog;
    return dialog;
}

}  // namespace

void CartrixSettings::Load(const QString& iniPath) {
    *this = CartrixSettings();
    iniPath_ = iniPath;
    defaultFormat_.SetFormatString(PrivateProfile::GetString(
        kSection, QStringLiteral("DefaultFormat"), QString(), iniPath, 257));
    normaliseMode_ = PrivateProfile::GetInt(kSection, QStringLiteral("NormaliseMode"), 0, iniPath);
    SetNormalisePercent(
        PrivateProfile::GetInt(kSection, QStringLiteral("NormalisePercent"), 100, iniPath));
    SetExtroThresholdPercent(
        PrivateProfile::GetInt(kSection, QStringLiteral("ExtroThresholdPercent"), 5, iniPath));
}

bool CartrixSettings::Save() const {
    if (iniPath_.isEmpty()) return false;
    return PrivateProfile::WriteString(kSection, QStringLiteral("DefaultFormat"),
                                       defaultFormat_.FormatString(), iniPath_) &&
           PrivateProfile::WriteString(kSection, QStringLiteral("NormaliseMode"),
                                       QString::number(normaliseMode_), iniPath_) &&
           PrivateProfile::WriteString(kSection, QStringLiteral("NormalisePercent"),
                                       QString::number(normalisePercent_), iniPath_) &&
           PrivateProfile::WriteString(kSection, QStringLiteral("ExtroThresholdPercent"),
                                       QString::number(extroThresholdPercent_), iniPath_);
}

void CartrixSettings::SetSettingsDialog(SettingsDialog dialog) { Dialog() = std::move(dialog); }

bool CartrixSettings::EditSettings() {
    if (!Dialog()) return false;
    try {
        return Dialog()(*this);
    } catch (...) {
        return false;
    }
}
