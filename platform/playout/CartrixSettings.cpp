#include "CartrixSettings.h"

#include "HDItem.h"

#include "PrivateProfile.h"
#include "Service.h"

namespace {

const QString kSection = QStringLiteral("Cartrix");

using DialogHook = Hook<struct DialogHookTag, CartrixSettings::SettingsDialog>;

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

void CartrixSettings::SetSettingsDialog(SettingsDialog dialog) { DialogHook::Set(std::move(dialog)); }

bool CartrixSettings::EditSettings() {
    if (!DialogHook::Get()) return false;
    try {
        return DialogHook::Get()(*this);
    } catch (...) {
        return false;
    }
}

QString CartrixSettings::ItemFileName(const HDItem& item, const QString& format) {
    QString name = format.trimmed().isEmpty() ? QStringLiteral("<REF>") : format;
    name.replace(QLatin1String("<REF>"), item.HDReference(), Qt::CaseInsensitive);
    name.replace(QLatin1String("<CART>"), item.HDReference(), Qt::CaseInsensitive);
    name.replace(QLatin1String("<TITLE>"), item.Title(), Qt::CaseInsensitive);
    name.replace(QLatin1String("<ARTIST>"), item.Artist(1), Qt::CaseInsensitive);
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name)
        if (forbidden.contains(c) || c.unicode() < 32 || c.unicode() == 127) c = QLatin1Char('_');
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return item.HDReference();
    return name.left(200);
}
