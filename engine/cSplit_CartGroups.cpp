#include "FileSystemUtilities.h"
#include "PrivateProfile.h"
#include "Tools4_Common.h"
#include "cCartGroupSplit.h"
#include "cCartGroups.h"
#include "cSettings.h"
#include "cSplit.h"
#include "hvGeneral.h"

namespace {

const QString kGeneral = QStringLiteral("General");
const QString kReloadNeeded = QStringLiteral("ReloadNeeded");

bool ReloadFlagged(const QString& file) {
    return PrivateProfile::GetInt(kGeneral, kReloadNeeded, 0, file) != 0;
}

}  // namespace

std::shared_ptr<cCartGroupSplit> cSplit::CartGroupSplit(qint16 GroupNumber) const {
    if (GroupNumber < 1 || GroupNumber > cCartGroups::kNumberCartGroups) return nullptr;
    return cartGroupSplits_[GroupNumber - 1];
}

bool cSplit::ReadCartGroups() {
    cartGroupsFile_.clear();
    if (!ProfileDataFolder.isEmpty()) {
        FileSystemUtilities::JoinInFolder(ProfileDataFolder,
                                          QStringLiteral("SplitCartGroups%1.ini").arg(splitNumber_),
                                          cartGroupsFile_);
    }
    const QString file =
        FileSystemUtilities::FileLength(cartGroupsFile_) > 0 ? cartGroupsFile_ : settingsFile_;
    for (int g = 1; g <= cCartGroups::kNumberCartGroups; ++g) {
        auto state = std::make_shared<cCartGroupSplit>();
        if (CartGroupFeatureEnabled && !file.isEmpty()) state->ReadState(file, g);
        cartGroupSplits_[g - 1] = std::move(state);
    }
    return true;
}

bool cSplit::WriteCartGroups(bool MarkReloadNeeded) {
    if (cartGroupsFile_.isEmpty()) return false;

    if (CartGroupFeatureEnabled && ReloadFlagged(cartGroupsFile_)) {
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

    // Hundreds of keys: one rewrite of the file, which either lands whole or not at all.
    PrivateProfile::Batch batch(cartGroupsFile_);
    hvGeneral::WriteINIString(batch, kGeneral, kReloadNeeded,
                              MarkReloadNeeded ? QStringLiteral("1") : QStringLiteral("0"),
                              QString());
    if (CartGroupFeatureEnabled) {
        for (int g = 1; g <= cCartGroups::kNumberCartGroups; ++g)
            if (cartGroupSplits_[g - 1]) cartGroupSplits_[g - 1]->WriteState(batch, g);
    }
    const bool written = batch.Commit();
    if (!written) Debug(QStringLiteral("WriteCartGroups: could not write ") + cartGroupsFile_, -1);
    return written;
}

bool cSplit::CheckForCGUpdates() {
    if (cartGroupsFile_.isEmpty() || !ReloadFlagged(cartGroupsFile_)) return false;
    // The flag is cleared before the file is read: a change that another program writes
    // meanwhile either is in what is read or sets the flag again, and is never passed over.
    hvGeneral::WriteINIString(kGeneral, kReloadNeeded, QStringLiteral("0"), cartGroupsFile_,
                              QString());
    return ReadCartGroups();
}
