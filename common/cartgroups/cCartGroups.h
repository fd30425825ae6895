#pragma once
#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>

#include "platform/registry/SettingsTable.h"
#include "common/cartgroups/cCartGroup.h"

// The cart group definitions shared by all splits: 400 groups and the names of the 20 ranges
// of 20 groups in which the operator interface and the network show them. They live in
// "CartGroups.ini" in the profile folder (SetProfileFolder); older profiles kept the same
// sections in "Settings.ini" of that folder, which is read while CartGroups.ini is missing or
// empty. Every write goes to CartGroups.ini.
//
//   [General]
//   ReloadNeeded=0            always written; "1" asks the running program to reload
//   [CartGroupRanges]
//   Name3=Station IDs         only names that differ from the default "Groups 41 to 60"
//   [CartGroup17]             no section for a group whose values are all defaults
//   Name=Morning Promo
//   Mute=-1
//   SelectionMode=1           only when exactly 1
//   RequiredLengthms=12500    milliseconds, read as a whole number
//
// Files are the only channel between the cart group editor program and the main program:
// the editor writes with the reload flag set and the main program's periodic check reloads.
class cCartGroups {
public:
    static constexpr int kNumberCartGroups = 400;
    static constexpr int kNumberRanges = 20;
    static constexpr int kGroupsPerRange = 20;

    // Loads the range names and replaces all 400 group objects with newly read ones; holders
    // of an earlier object keep the old one. A missing file or key reads as the default.
    bool ReadCartGroupInfo();
    // The folder of the profile's files, handed over by the owner before the first read.
    const QString& ProfileFolder() const { return profileFolder_; }
    void SetProfileFolder(const QString& folder) { profileFolder_ = folder; }
    // Writes every range and group in one atomic rewrite, the reload flag "1" or "0". False,
    // writing nothing, before the first read, and when the file could not be written.
    bool WriteCartGroupInfo(bool MarkReloadNeeded);

    // Range 1 to 20; an empty text for any other index, and before the first read.
    QString CartGroupRangeName(qint16 index) const;
    // Any index outside 1 to 20 is ignored. Kept in memory until WriteCartGroupInfo.
    void SetCartGroupRangeName(qint16 index, const QString& name);
    // Group 1 to 400; none for any other index, and before the first read.
    std::shared_ptr<cCartGroup> CartGroup(qint16 index) const;

    // Reloads when another program set the file's reload flag, then clears the flag. True
    // when it reloaded; false before the first read.
    bool CheckForCGUpdates();

    // "Groups 1 to 20" ... "Groups 381 to 400".
    static QString DefaultRangeName(int range);
    // The file of that name in the folder, its name matched without case, as the files were
    // named on a system that did not tell case apart; the name as given when there is none.
    static QString FileInFolder(const QString& folder, const QString& name);
    // "CartGroup" and the group number: the group's section here and in a split's state file.
    static QString SectionName(int group);

private:
    // What the file holds in another form than the objects do, while a table walks it.
    struct Staged {
        bool ReloadNeeded = false;
        std::array<qint32, kNumberCartGroups> SelectionModes{};
        std::array<qint32, kNumberCartGroups> RequiredMilliseconds{};
    };
    SettingsTable::Table SettingsRows(Staged& staged);

    QString profileFolder_;
    QString IniFileCartGroups;  // empty until the first ReadCartGroupInfo
    std::array<QString, kNumberRanges> RangeNames;
    std::array<std::shared_ptr<cCartGroup>, kNumberCartGroups> Groups;
};
