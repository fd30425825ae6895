#include "platform/utility/FileSystemUtilities.h"
#include "common/cartgroups/cCartGroupSplit.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/hvGeneral.h"

std::shared_ptr<cCartGroupSplit> cSplit::CartGroupSplit(qint16 GroupNumber) const {
    if (GroupNumber < 1 || GroupNumber > cCartGroups::kNumberCartGroups) return nullptr;
    return cartGroupSplits_[GroupNumber - 1];
}

bool cSplit::ReadCartGroups() {
    cartGroupsFile_.clear();
    if (!profileFolder_.isEmpty()) {
        FileSystemUtilities::JoinInFolder(profileFolder_,
                                          QStringLiteral("SplitCartGroups%1.ini").arg(splitNumber_),
                                          cartGroupsFile_);
    }
    cartGroupSplits_ = cCartGroupSplit::ReadSplitFile(cartGroupsFile_, settingsFile_,
                                                      cartGroupFeature_);
    return true;
}

bool cSplit::WriteCartGroups(bool MarkReloadNeeded, bool TakeFlaggedLists) {
    if (cartGroupsFile_.isEmpty()) return false;

    if (TakeFlaggedLists && cartGroupFeature_ &&
        cCartGroupSplit::ReloadFlagged(cartGroupsFile_)) {
        // Another program changed the groups since they were read: take its lists, so they
        // are not overwritten with what this split holds, but keep the positions this split
        // played since.
        Debug(QStringLiteral("WriteCartGroups: reloading the changes flagged by another program"));
        std::array<qint16, cCartGroups::kNumberCartGroups> played{};
        for (int g = 1; g <= cCartGroups::kNumberCartGroups; ++g)
            if (cartGroupSplits_[g - 1]) played[g - 1] = cartGroupSplits_[g - 1]->LastItemPlayed;
        ReadCartGroups();
        for (int g = 1; g <= cCartGroups::kNumberCartGroups; ++g)
            cartGroupSplits_[g - 1]->LastItemPlayed = played[g - 1];
    }

    const bool written = cCartGroupSplit::WriteSplitFile(cartGroupsFile_, cartGroupSplits_,
                                                         MarkReloadNeeded, cartGroupFeature_);
    if (!written) Debug(QStringLiteral("WriteCartGroups: could not write ") + cartGroupsFile_, -1);
    return written;
}

QString cSplit::CartGroupsFile() const { return cartGroupsFile_; }

QString cSplit::SettingsFile() const { return settingsFile_; }

bool cSplit::CheckForCGUpdates() {
    if (cartGroupsFile_.isEmpty() || !cCartGroupSplit::ReloadFlagged(cartGroupsFile_))
        return false;
    // The flag is cleared before the file is read: a change that another program writes
    // meanwhile either is in what is read or sets the flag again, and is never passed over.
    hvGeneral::WriteINIString(QStringLiteral("General"), QStringLiteral("ReloadNeeded"),
                              QStringLiteral("0"), cartGroupsFile_, QString());
    return ReadCartGroups();
}
