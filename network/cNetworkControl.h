#pragma once
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "cSettings.h"
#include "cTextField.h"
#include "cZPRFileSource.h"

// The station's network, master-selection and serial-control settings, kept in the sections
// [Network], [ZPR] and [Serial] of Settings.ini in the profile folder (ProfileDataFolder), and
// the table of 255 selectable masters (entries 1 to 255; mode 0 marks a free entry).
//
// Reading: a missing key gives its default, a present number key its leading number (0 when
// it has none, also for an empty value); a Boolean is true when that number is not 0; a value
// too large for a 16-bit field is held to the field's range. Writing puts every key into the
// file in one atomic rewrite: a master-table key equal to its default is deleted, every other
// key is written even at its default. Text values read back exactly as they were written.
// Nothing here throws.
class cNetworkControl : public QObject, public INetworkControl {
    Q_OBJECT
public:
    explicit cNetworkControl(QObject* parent = nullptr);
    ~cNetworkControl() override;

    // Makes every cSettings created from now on own one of these; `made`, when given, is
    // handed each one as it is made (a test reaches the fields so).
    static void InstallAsDefault(std::function<void(cNetworkControl&)> made = {});

    QString IniFile;
    qint32 MasterMode = 0;  // 0 none, 1 playout program, 2 network station, 3 serial/TCP
    QString MasterAddress;
    qint32 MasterOrvaneControlPort = 0;
    bool AllowSlaveConnections = false;
    bool AllowTCPControl = false;
    // Whether macro lines of the split displays' remote clients run at all (cCommandProcessor).
    bool AllowRemoteMacros = false;
    qint32 SlaveConnectionPort = 0;
    // Address every listener of the station binds to; empty: every address of the computer.
    QString ListenAddress;
    // Peers the listeners accept: addresses and CIDR ranges (default loopback and private).
    QString AllowedPeers;
    bool RespondSlavePlayCommands = false;
    bool RespondSlaveOtherCommands = false;
    bool RespondMasterPlayCommands = false;
    bool RespondMasterOtherCommands = false;
    bool RespondSplitConnPlayCommands = false;
    bool RespondSplitConnOtherCommands = false;
    bool SendPlayFromHardware = false;
    bool SerialEnabled = false;
    QString SerialProfileName;
    qint32 SerialMode = 0;  // 0 TCP client, 1 TCP listener, 2 COM port
    QString SerialRemoteAddress;
    qint32 SerialPortNumber = 0;
    std::unique_ptr<cZPRFileSource> ZPRFileSource;
    QString SerialCommSettings;
    qint16 SerialCommHandshaking = 0;
    // "COM<n>=<device path>;..."; a port it does not name is /dev/ttyS<n-1>.
    QString SerialDeviceMap;
    // Filled from the serial profile, never stored here.
    qint32 SerialProfileMode = 0;
    qint32 SerialMonitorPort = 0;
    QString SerialStartCode;
    QString SerialEndCode;
    qint16 SerialPacketLength = 0;
    QString SerialControlString;
    bool ZPROnAirShowAdvertsNow = false;
    bool ZPROnAirShowGroupsNow = false;
    // Run-time switch of a hardware input; never stored.
    bool SerialIgnoreCommands = false;

    // False, reading nothing, for an empty name. Otherwise copies newer serial profiles from
    // the program's folder, reads the three sections and the chosen serial profile: true.
    bool ReadSettings(const QString& profileName) override;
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

    // Entry BCDIndex of the master table; outside 1 to 255 a read gives "" or 0 and a write
    // does nothing.
    QString MasterHWBCDAddress(qint16 BCDIndex) const;
    void SetMasterHWBCDAddress(qint16 BCDIndex, const QString& strNewValue);
    qint32 MasterHWBCDMode(qint16 BCDIndex) const;
    void SetMasterHWBCDMode(qint16 BCDIndex, qint32 eNewValue);
    QString MasterHWBCDZPRSource(qint16 BCDIndex) const;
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
    MasterSelection Master() const override;
    LinkSettings Links() const override;
    void SetLinks(const LinkSettings& links) override;
    StoredSettings Stored() const override;
    void SetStored(const StoredSettings& stored) override;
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
    std::vector<std::unique_ptr<cTextField>> IgnoreSections;
    std::array<MasterEntry, MaxMasters> masters_;
};
