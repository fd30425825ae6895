#pragma once
// The cart group editor's splits: only what the cart group dialog needs of a settings folder
// (the number of splits, their names, the 400 definitions and every split's cart lists), read
// and written through the same cart-group classes as the main program's engine. No settings
// object, players, logs, links or now-playing list: nothing here plays or connects.
#include <QString>
#include <array>
#include <memory>

#include "common/cartgroups/ICartGroupSplits.h"
#include "common/cartgroups/cCartGroupSplit.h"

class PlaySysAudio;
class cCartGroups;

// In a namespace of their own: the names are the main program's, and a test links both.
namespace CGEditor {

// One split of the folder: its name from Split<n>.ini and its cart lists.
class cSplit {
public:
    QString SplitName;

    // Reads split n of the profile folder `folder`: its name ("Split <n>" without one) and its
    // lists from SplitCartGroups<n>.ini, or Split<n>.ini while that is missing or empty. All 400
    // groups are read whatever the main program's cart-group switch says. False for n below 1.
    bool ReadSettings(const QString& folder, qint16 n);
    // Writes SplitCartGroups<n>.ini, the reload flag "1" or "0"; false when it could not be
    // written or was never read.
    bool WriteCartGroups(bool MarkReloadNeeded);
    qint16 SplitNumber() const { return splitNumber_; }
    std::shared_ptr<cCartGroupSplit> CartGroupSplit(qint16 GroupNumber) const;
    QString CartGroupsFile() const { return cartGroupsFile_; }
    QString SettingsFile() const { return settingsFile_; }

private:
    bool ReadCartGroups();

    qint16 splitNumber_ = 0;
    QString folder_;
    QString settingsFile_;
    QString cartGroupsFile_;
    cCartGroupSplit::SplitGroups cartGroupSplits_;
};

class cSplits : public CartGroupSplitsView<cSplits> {
public:
    static constexpr qint16 kMaxSplits = 12;

    cSplits();
    ~cSplits() override;
    cSplits(const cSplits&) = delete;
    cSplits& operator=(const cSplits&) = delete;

    // Loads the folder SetProfileFolder named (the argument is not used): Settings.ini
    // [General] NumberSplits held to 1 to 12, CartGroups.ini and every split. False only when
    // Settings.ini is missing.
    bool LoadProfile(const QString& Profilename);
    bool CheckCartGroupNames() override;
    cCartGroups* CartGroups() const override { return cartGroups_.get(); }
    // The cart store the groups' carts are read from, handed over by the program.
    void SetCartStore(std::shared_ptr<PlaySysAudio> store) { cartStore_ = std::move(store); }
    PlaySysAudio* CartStore() const override { return cartStore_.get(); }
    // The profile folder the editor opened, handed over by the program before the load.
    const QString& ProfileFolder() const { return profileFolder_; }
    void SetProfileFolder(const QString& folder);
    qint16 NumberSplits() const override { return numberSplits_; }
    cSplit* Split(qint16 Index) const;
    bool IsCartGroupInUse(qint16 GroupNumber, bool MustHaveHDRefs) const;
    HDItemPtr GetCartGroupFirstHD(qint16 GroupNumber) const;

    bool WriteSplitCartGroups(qint16 split, bool MarkReloadNeeded) override;
    // The editor has no general settings: a group's length can always be set.
    bool CartGroupStretchAvailable() const override { return true; }
    bool CartGroupEditorProgram() const override { return true; }

private:
    std::unique_ptr<cCartGroups> cartGroups_;
    std::shared_ptr<PlaySysAudio> cartStore_;
    QString profileFolder_;
    qint16 numberSplits_ = 0;
    bool profileLoaded_ = false;
    std::array<std::unique_ptr<cSplit>, kMaxSplits> splits_;
};

}  // namespace CGEditor
