/*
 * Loads the splits of a profile with their cart groups for the editor, answers questions about
 * them and writes changed groups back. The profile folder has to be set before LoadProfile, which
 * reads the number of splits, then the group definitions, then each split's own files. Until a
 * load has succeeded, the group queries answer false or null. Split and group numbers count from
 * 1, while the arrays behind them count from 0.
 */
#include "cgeditor/EditorSplits.h"

#include "common/cartgroups/CartGroupSplitsView.inl"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/registry/PrivateProfile.h"
#include "common/Tools4_Common.h"
#include "common/cartgroups/cCartGroups.h"

namespace CGEditor {

// ---- One split ------------------------------------------------------------------------------

bool cSplit::ReadSettings(const QString& folder, qint16 n) {
    // Refused before any member changes, so a bad number leaves the split as it was.
    if (n <= 0) return false;
    splitNumber_ = n;
    folder_ = folder;
    settingsFile_ = cCartGroups::FileInFolder(folder_, QStringLiteral("Split%1.ini").arg(n));
    FileSystemUtilities::CreateFolder(FileSystemUtilities::FolderPart(settingsFile_));
    SplitName = PrivateProfile::GetString(QStringLiteral("General"), QStringLiteral("SplitName"),
                                          QStringLiteral("Split %1").arg(n), settingsFile_);
    return ReadCartGroups();
}

// Relies on the folder, number and settings file that ReadSettings stored. Calling it again
// replaces the groups in memory, unsaved changes included. The result is true whatever the files
// held.
bool cSplit::ReadCartGroups() {
    cartGroupsFile_ =
        cCartGroups::FileInFolder(folder_, QStringLiteral("SplitCartGroups%1.ini").arg(splitNumber_));
    cartGroupSplits_ = cCartGroupSplit::ReadSplitFile(cartGroupsFile_, settingsFile_, true);
    return true;
}

bool cSplit::WriteCartGroups(bool MarkReloadNeeded) {
    // The path is empty until the groups have been read once, so a split that was never loaded
    // cannot overwrite a file.
    if (cartGroupsFile_.isEmpty()) return false;
    return cCartGroupSplit::WriteSplitFile(cartGroupsFile_, cartGroupSplits_, MarkReloadNeeded,
                                           true);
}

std::shared_ptr<cCartGroupSplit> cSplit::CartGroupSplit(qint16 GroupNumber) const {
    if (GroupNumber < 1 || GroupNumber > cCartGroupSplit::kGroups) return nullptr;
    return cartGroupSplits_[GroupNumber - 1];
}

// ---- The splits -----------------------------------------------------------------------------

cSplits::cSplits() : cartGroups_(std::make_unique<cCartGroups>()) {}

cSplits::~cSplits() {
    for (auto& split : splits_) split.reset();
    cartGroups_.reset();
}

void cSplits::SetProfileFolder(const QString& folder) {
    profileFolder_ = folder;
    cartGroups_->SetProfileFolder(folder);
}

// The profile is found by its folder alone; the name plays no part. Without a Settings.ini it
// returns false and keeps whatever was loaded before.
bool cSplits::LoadProfile(const QString& /*Profilename*/) {
    const QString file = cCartGroups::FileInFolder(profileFolder_, QStringLiteral("Settings.ini"));
    FileSystemUtilities::CreateFolder(FileSystemUtilities::FolderPart(file));
    if (!FileSystemUtilities::FileExists(file)) return false;
    // A count of 0 becomes 1 and one above kMaxSplits becomes kMaxSplits, which keeps the indexes
    // into splits_ in range.
    numberSplits_ = static_cast<qint16>(GeneralUtilities::ClampLong(
        PrivateProfile::GetInt(QStringLiteral("General"), QStringLiteral("NumberSplits"), 1, file),
        1, kMaxSplits));
    cartGroups_->ReadCartGroupInfo();
    for (qint16 n = 1; n <= kMaxSplits; ++n) {
        if (n <= numberSplits_) {
            // An existing split is read again in place, so pointers from Split() survive a reload.
            // Going from three splits to two frees the third, and pointers to it are then dead.
            if (!splits_[n - 1]) splits_[n - 1] = std::make_unique<cSplit>();
            splits_[n - 1]->ReadSettings(profileFolder_, n);
        } else {
            splits_[n - 1].reset();
        }
    }
    // Set before the name check, which names nothing while this is false.
    profileLoaded_ = true;
    CheckCartGroupNames();
    return true;
}

bool cSplits::CheckCartGroupNames() {
    if (!cartGroups_) return false;
    if (profileLoaded_) CartGroupSplits::NameUnnamedGroups(*this);
    return true;
}

cSplit* cSplits::Split(qint16 Index) const {
    if (Index < 1 || Index > numberSplits_) return nullptr;
    return splits_[Index - 1].get();
}

// A group with a name but no carts counts as in use, unless MustHaveHDRefs is true; then only
// carts in the splits count.
bool cSplits::IsCartGroupInUse(qint16 GroupNumber, bool MustHaveHDRefs) const {
    if (!profileLoaded_ || GroupNumber < 1 || GroupNumber > cCartGroups::kNumberCartGroups)
        return false;
    if (!MustHaveHDRefs) {
        const auto definition = cartGroups_->CartGroup(GroupNumber);
        if (definition && !definition->GroupName.isEmpty()) return true;
    }
    return CartGroupSplits::HasCarts(*this, GroupNumber);
}

HDItemPtr cSplits::GetCartGroupFirstHD(qint16 GroupNumber) const {
    if (!profileLoaded_ || GroupNumber < 1 || GroupNumber > cCartGroups::kNumberCartGroups)
        return nullptr;
    return CartGroupSplits::FirstCart(*this, GroupNumber);
}

bool cSplits::WriteSplitCartGroups(qint16 split, bool MarkReloadNeeded) {
    cSplit* object = Split(split);
    return object && object->WriteCartGroups(MarkReloadNeeded);
}

}  // namespace CGEditor

// Compiles the template's members, defined in the included .inl, for this type. It stands outside
// CGEditor because the template does not belong to that namespace.
template class CartGroupSplitsView<CGEditor::cSplits>;
