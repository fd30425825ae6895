#include "cCartGroups.h"

#include <limits>

#include "FileSystemUtilities.h"
#include "PrivateProfile.h"
#include "Tools4_Common.h"
#include "hvGeneral.h"

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kReloadNeeded = QStringLiteral("ReloadNeeded");
const QString kRanges = QStringLiteral("CartGroupRanges");

QString RangeKey(int range) { return QStringLiteral("Name") + QString::number(range); }

// The key is deleted when the value equals its default, as every settings write does.
void WriteUnlessDefault(PrivateProfile::Batch& batch, const QString& section, const QString& key,
                        const QString& value, const QString& defaultValue) {
    if (value == defaultValue)
        batch.DeleteKey(section, key);
    else
        batch.WriteString(section, key, value);
}

// Whole milliseconds, as they are read back: a single such as 0.7 is 699.99998... ms, which a
// whole-number read would cut to 699.
QString MillisecondsText(float seconds) {
    return QString::number(qRound64(static_cast<double>(seconds) * 1000.0));
}

qint16 ClampToInt16(qint32 value) {
    constexpr qint32 low = std::numeric_limits<qint16>::min();
    constexpr qint32 high = std::numeric_limits<qint16>::max();
    return static_cast<qint16>(qBound(low, value, high));
}

}  // namespace

bool cCartGroups::ReadCartGroupInfo() {
    IniFileCartGroups = ProfileDataFolder + QStringLiteral("/CartGroups.ini");
    const QString file = FileSystemUtilities::FileLength(IniFileCartGroups) > 0
                             ? IniFileCartGroups
                             : ProfileDataFolder + QStringLiteral("/Settings.ini");

    for (int r = 1; r <= kNumberRanges; ++r)
        RangeNames[r - 1] =
            PrivateProfile::GetString(kRanges, RangeKey(r), DefaultRangeName(r), file);

    for (int g = 1; g <= kNumberCartGroups; ++g) {
        auto group = std::make_shared<cCartGroup>();
        const QString section = SectionName(g);
        group->GroupName = PrivateProfile::GetString(section, QStringLiteral("Name"), {}, file);
        // Only zero or non-zero matters, so an oversized value must not wrap to 0.
        group->Mute =
            ClampToInt16(PrivateProfile::GetInt(section, QStringLiteral("Mute"), 0, file));
        group->SelectionMode =
            PrivateProfile::GetInt(section, QStringLiteral("SelectionMode"), 0, file);
        group->RequiredLength = static_cast<float>(
            PrivateProfile::GetInt(section, QStringLiteral("RequiredLengthms"), 0, file) / 1000.0);
        Groups[g - 1] = std::move(group);
    }
    return true;
}

bool cCartGroups::WriteCartGroupInfo(bool MarkReloadNeeded) {
    if (IniFileCartGroups.isEmpty()) return false;

    // Hundreds of keys: one rewrite of the file, which either lands whole or not at all.
    PrivateProfile::Batch batch(IniFileCartGroups);
    batch.WriteString(kGeneral, kReloadNeeded,
                      MarkReloadNeeded ? QStringLiteral("1") : QStringLiteral("0"));
    for (int r = 1; r <= kNumberRanges; ++r)
        WriteUnlessDefault(batch, kRanges, RangeKey(r), RangeNames[r - 1], DefaultRangeName(r));

    for (int g = 1; g <= kNumberCartGroups; ++g) {
        const QString section = SectionName(g);
        batch.DeleteSection(section);
        const cCartGroup* group = Groups[g - 1].get();
        if (!group) continue;
        if (!group->GroupName.isEmpty())
            batch.WriteString(section, QStringLiteral("Name"), group->GroupName);
        if (group->Mute != 0)
            batch.WriteString(section, QStringLiteral("Mute"), QString::number(group->Mute));
        if (group->SelectionMode == 1)
            batch.WriteString(section, QStringLiteral("SelectionMode"), QStringLiteral("1"));
        WriteUnlessDefault(batch, section, QStringLiteral("RequiredLengthms"),
                           MillisecondsText(group->RequiredLength), QStringLiteral("0"));
    }
    return batch.Commit();
}

QString cCartGroups::CartGroupRangeName(qint16 index) const {
    if (index < 1 || index > kNumberRanges) return {};
    return RangeNames[index - 1];
}

void cCartGroups::SetCartGroupRangeName(qint16 index, const QString& name) {
    if (index < 1 || index > kNumberRanges) return;
    RangeNames[index - 1] = name;
}

std::shared_ptr<cCartGroup> cCartGroups::CartGroup(qint16 index) const {
    if (index < 1 || index > kNumberCartGroups) return nullptr;
    return Groups[index - 1];
}

bool cCartGroups::CheckForCGUpdates() {
    if (IniFileCartGroups.isEmpty()) return false;
    if (PrivateProfile::GetInt(kGeneral, kReloadNeeded, 0, IniFileCartGroups) == 0) return false;
    // The flag is cleared before the file is read: a change that another program writes
    // meanwhile either is in what is read or sets the flag again, and is never passed over.
    hvGeneral::WriteINIString(kGeneral, kReloadNeeded, QStringLiteral("0"), IniFileCartGroups,
                              QString());
    return ReadCartGroupInfo();
}

QString cCartGroups::DefaultRangeName(int range) {
    return QStringLiteral("Groups %1 to %2")
        .arg((range - 1) * kGroupsPerRange + 1)
        .arg(range * kGroupsPerRange);
}

QString cCartGroups::SectionName(int group) {
    return QStringLiteral("CartGroup") + QString::number(group);
}
