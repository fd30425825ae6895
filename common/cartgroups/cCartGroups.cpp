#include "common/cartgroups/cCartGroups.h"

#include "common/cartgroups/CartGroupSaveSet.h"

#include <QDir>
#include <QFileInfo>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/SettingsTable.h"
#include "common/Tools4_Common.h"
#include "common/hvGeneral.h"

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kReloadNeeded = QStringLiteral("ReloadNeeded");
const QString kRanges = QStringLiteral("CartGroupRanges");

QString RangeKey(int range) { return QStringLiteral("Name") + QString::number(range); }

}  // namespace

// The file's rows: the reload flag, the range names and, per group that exists, its name,
// mute, selection mode and required length in whole milliseconds (the last two kept in
// `staged` while the table reads or writes). A key holding its default is not written.
SettingsTable::Table cCartGroups::SettingsRows(Staged& staged) {
    using namespace SettingsTable;
    Table rows;
    rows.reserve(1 + kNumberRanges + 4 * kNumberCartGroups);
    rows.push_back(Flag(kGeneral, kReloadNeeded, staged.ReloadNeeded, false));
    for (int r = 1; r <= kNumberRanges; ++r)
        rows.push_back(
            Text(kRanges, RangeKey(r), RangeNames[r - 1], DefaultRangeName(r)).OmitDefault());
    for (int g = 1; g <= kNumberCartGroups; ++g) {
        cCartGroup* group = Groups[g - 1].get();
        if (!group) continue;
        const QString section = SectionName(g);
        rows.push_back(Text(section, QStringLiteral("Name"), group->GroupName, {}).OmitDefault());
        // Only zero or non-zero matters, so an oversized value is held rather than wrapped.
        rows.push_back(Integer(section, QStringLiteral("Mute"), group->Mute, 0).OmitDefault());
        rows.push_back(
            Integer(section, QStringLiteral("SelectionMode"), staged.SelectionModes[g - 1], 0)
                .OmitDefault());
        rows.push_back(Integer(section, QStringLiteral("RequiredLengthms"),
                               staged.RequiredMilliseconds[g - 1], 0)
                           .OmitDefault());
    }
    return rows;
}

bool cCartGroups::ReadCartGroupInfo() {
    // A save of the cart group files that was cut short is undone before anything is read.
    CartGroupSaveSet::Recover(profileFolder_);
    IniFileCartGroups = FileInFolder(profileFolder_, QStringLiteral("CartGroups.ini"));
    const QString file = FileSystemUtilities::FileLength(IniFileCartGroups) > 0
                             ? IniFileCartGroups
                             : FileInFolder(profileFolder_, QStringLiteral("Settings.ini"));
    for (auto& group : Groups) group = std::make_shared<cCartGroup>();
    Staged staged;
    SettingsTable::Read(SettingsRows(staged), file);
    for (int g = 0; g < kNumberCartGroups; ++g) {
        Groups[g]->SelectionMode = staged.SelectionModes[g];
        Groups[g]->RequiredLength = static_cast<float>(staged.RequiredMilliseconds[g] / 1000.0);
    }
    return true;
}

bool cCartGroups::WriteCartGroupInfo(bool MarkReloadNeeded) {
    if (IniFileCartGroups.isEmpty()) return false;
    Staged staged;
    staged.ReloadNeeded = MarkReloadNeeded;
    for (int g = 0; g < kNumberCartGroups; ++g) {
        // Whole milliseconds, as they are read back: a single such as 0.7 is 699.99998... ms,
        // which a whole-number read would cut to 699.
        if (!Groups[g]) continue;
        staged.RequiredMilliseconds[g] =
            static_cast<qint32>(qRound64(static_cast<double>(Groups[g]->RequiredLength) * 1000.0));
        // Only the sequential mode is kept; any other reads back as random.
        staged.SelectionModes[g] = Groups[g]->SelectionMode == 1 ? 1 : 0;
    }
    // Hundreds of keys: one rewrite of the file, which either lands whole or not at all. A
    // group's keys that no row names (and those of groups that do not exist) go.
    PrivateProfile::Batch batch(IniFileCartGroups);
    for (int g = 1; g <= kNumberCartGroups; ++g) batch.DeleteSection(SectionName(g));
    SettingsTable::Write(SettingsRows(staged), batch);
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

QString cCartGroups::FileInFolder(const QString& folder, const QString& name) {
    const QString exact = folder + QLatin1Char('/') + name;
    if (folder.isEmpty() || QFileInfo::exists(exact)) return exact;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + QLatin1Char('/') + entry;
    return exact;
}

QString cCartGroups::SectionName(int group) {
    return QStringLiteral("CartGroup") + QString::number(group);
}
