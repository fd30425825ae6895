#include "platform/playout/CartrixSettings.h"

#include <QFileInfo>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/audioengine/HDItem.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/utility/Service.h"

namespace {

const QString kSection = QStringLiteral("Cartrix");

using DialogHook = Hook<struct DialogHookTag, CartrixSettings::SettingsDialog>;

}  // namespace

// The format as the file holds it is read into `format` and written from it.
SettingsTable::Table CartrixSettings::SettingsRows(QString& format) {
    using namespace SettingsTable;
    // The platform call read the format into a buffer of 257 characters.
    constexpr TextForm kFormatBuffer = [](const QString& text) { return text.left(256); };
    return {
        Text(kSection, QStringLiteral("DefaultFormat"), format, QString())
            .Forms(kFormatBuffer, nullptr),
        Integer(kSection, QStringLiteral("NormaliseMode"), normaliseMode_, 0),
        Integer(kSection, QStringLiteral("NormalisePercent"), normalisePercent_, 100)
            .Within(1, 100),
        Integer(kSection, QStringLiteral("ExtroThresholdPercent"), extroThresholdPercent_, 5)
            .Within(0, 100),
    };
}

void CartrixSettings::Load(const QString& iniPath) {
    *this = CartrixSettings();
    iniPath_ = iniPath;
    QString format;
    SettingsTable::Read(SettingsRows(format), iniPath);
    defaultFormat_.SetFormatString(format);
}

bool CartrixSettings::Save() const {
    // A new store has no folder yet until its first cart; its settings may come first.
    if (iniPath_.isEmpty() || !FileSystemUtilities::CreateFolder(QFileInfo(iniPath_).path()))
        return false;
    // Every value in one rewrite: a reader, or a kill, never finds half of one save.
    CartrixSettings copy = *this;
    QString format = defaultFormat_.FormatString();
    PrivateProfile::Batch batch(iniPath_);
    SettingsTable::Write(copy.SettingsRows(format), batch);
    return batch.Commit();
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
