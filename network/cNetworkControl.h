#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "engine/cSettings.h"
#include "network/cTextField.h"
#include "network/cZPRFileSource.h"

// The station's network, master-selection and serial-control settings, kept in the sections
// [Network], [ZPR] and [Serial] of Settings.ini in the profile folder (SetProfileFolder), and
// the table of 255 selectable masters (entries 1 to 255; mode 0 marks a free entry).
//
// Reading: a missing key gives its default, a present number key its leading number (0 when
// it has none, also for an empty value); a Boolean is true when that number is not 0; a value
// too large for a 16-bit field is held to the field's range. Writing puts every key into the
// file in one atomic rewrite: a master-table key equal to its default is deleted, every other
// key is written even at its default. Text values read back exactly as they were written.
// Nothing here throws.
//
// The stored fields are those of INetworkControl::StoredSettings, declared there once: the link
// manager and the settings dialog take them as that record (Links, Stored), this object holds
// them as its own. The now-playing source file is ZPRFileSource's; the record's
// ZPRSourceLocation is only the form Stored and SetStored carry it in.
class cNetworkControl : public QObject,
                        public INetworkControl,
                        public INetworkControl::StoredSettings {
    Q_OBJECT
public:
    explicit cNetworkControl(QObject* parent = nullptr);
    ~cNetworkControl() override;

    // Makes every cSettings created from now on own one of these; `made`, when given, is
    // handed each one as it is made (a test reaches the fields so).
    static void InstallAsDefault(std::function<void(cNetworkControl&)> made = {});

    QString IniFile;
    std::unique_ptr<cZPRFileSource> ZPRFileSource;

    // False, reading nothing, for an empty name. Otherwise copies newer serial profiles from
    // the program's folder, reads the three sections and the chosen serial profile: true.
    bool ReadSettings(const QString& profileName) override;
    const QString& ProfileFolder() const { return profileFolder_; }
    void SetProfileFolder(const QString& folder) override { profileFolder_ = folder; }
    // An empty name takes the one of the last read and hands it back. False when no name is
    // known, no profile folder is known or can be made, or the file could not be written.
    bool WriteSettings(QString& profileName) override;
    // Records the keys in `batch` instead; the caller commits.
    bool WriteSettingsTo(QString& profileName, PrivateProfile::Batch& batch) override;
    // Reads the chosen serial profile from `folder`.
    bool ReloadSerialProfile(const QString& folder) override;
    // Reads a serial profile file (full path) into the Serial* profile fields, the ignore
    // sections and the now-playing source description. False, changing nothing, when the file
    // is missing or empty.
    bool ReadSerialProfile(const QString& ProfileFileName);
    // The message with every ignore section's field, between its prefix and suffix, removed,
    // for the communication log.
    QString SerialProcessString(const QString& Message) override;
    // At most this many ignore sections are read from a profile.
    static constexpr int MaxIgnoreSections = 999;

    // Entry BCDIndex of the master table (read through MasterHWBCDAddress, MasterHWBCDMode and
    // MasterHWBCDZPRSource of the record); outside 1 to 255 a write does nothing.
    void SetMasterHWBCDAddress(qint16 BCDIndex, const QString& strNewValue);
    void SetMasterHWBCDMode(qint16 BCDIndex, qint32 eNewValue);
    void SetMasterHWBCDZPRSource(qint16 BCDIndex, const QString& strNewValue);

    // Applies the master entry that the master-selection input lines of card 1 choose as a
    // binary number, saves and raises ConfigurationChanged. False, changing nothing, when no
    // such line exists or the number is 0 or above 255.
    bool CheckHardwareNMBCD() override;
    // Applies the first used entry whose address is the name (case ignored), saves and raises
    // ConfigurationChanged. False, changing nothing, when none matches.
    bool SetMasterByName(const QString& MasterName) override;
    // Whether a command from that link source is obeyed: 3 and up incoming links, -1, 1 and 2
    // the master links, anything else never.
    bool RespondToCommandType(qint32 SourceReference, bool IsPlayCommand) const override;

    // For the engine, which reaches these settings only through INetworkControl.
    bool OnAirShowAdvertsNow() const override { return ZPROnAirShowAdvertsNow; }
    bool OnAirShowGroupsNow() const override { return ZPROnAirShowGroupsNow; }
    INetworkControl::MasterSelection Master() const override;
    INetworkControl::LinkSettings Links() const override;
    void SetLinks(const INetworkControl::LinkSettings& links) override;
    INetworkControl::StoredSettings Stored() const override;
    void SetStored(const INetworkControl::StoredSettings& stored) override;
    void SetSerialRemoteAddress(const QString& address) override;
    QMetaObject::Connection OnConfigurationChanged(QObject* receiver,
                                                   std::function<void()> slot) override;
    bool RemoteMacrosAllowed() const override { return AllowRemoteMacros; }
    SplitControl SplitControlSettings() const override {
        return {AllowTCPControl, ListenAddress, AllowedPeers, RespondSplitConnPlayCommands,
                RespondSplitConnOtherCommands};
    }
    bool SendsPlayFromHardware() const override { return SendPlayFromHardware; }
    void SetSerialIgnoreCommands(bool ignore) override { SerialIgnoreCommands = ignore; }
    void SelectMaster(qint32 mode, const QString& address) override;
    LogItemsPtr CheckZPRSource() override;
    void ForceZPRSourceRead() override;

    // The keys of [Network], [ZPR] and [Serial] bound to this object's fields (the master
    // table as rows 1 to 255 of its three keys), as ReadSettings and WriteSettings walk them.
    SettingsTable::Table SettingsRows();

signals:
    // The master was switched here (and saved); the links must be reopened.
    void ConfigurationChanged();

private:
    void ApplyMasterEntry(const MasterEntry& entry);
    void SaveAndAnnounce();
    void CopyNewerSerialProfiles(const QString& profileFolder) const;

    QString LastProfileName;
    QString profileFolder_;
    std::vector<std::unique_ptr<cTextField>> IgnoreSections;
};
