#pragma once
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "platform/audioengine/LogItems.h"
#include "platform/registry/SettingsTable.h"

// The network, now-playing and serial settings that live in the same Settings.ini ([Network],
// [ZPR], [Serial]). The network library provides the object and tells cSettings how to make
// one (cSettings::SetNetworkControlFactory); a program without it (the cart group editor, the
// engine on its own) has none, and cSettings then reads and writes its own sections only.
class INetworkControl {
public:
    virtual ~INetworkControl() = default;
    // False for an empty name; otherwise reads its sections, true.
    virtual bool ReadSettings(const QString& profileName) = 0;
    // The folder whose Settings.ini holds the sections; handed over by the owning settings.
    virtual void SetProfileFolder(const QString& folder) { (void)folder; }
    // An empty name takes the one of the last read and hands it back; false when that is
    // empty too. Otherwise writes its sections, true.
    virtual bool WriteSettings(QString& profileName) = 0;
    // The same, its keys recorded in `batch` (a batch of its own Settings.ini) for the caller
    // to commit together with its own: one save, one rewrite. One that cannot writes alone.
    virtual bool WriteSettingsTo(QString& profileName, PrivateProfile::Batch& batch) {
        (void)batch;
        return WriteSettings(profileName);
    }
    // Reads the chosen serial profile again from `folder`, the profile folder.
    virtual bool ReloadSerialProfile(const QString& folder) = 0;
    // The now-playing list shows the advert that is playing; failing that, the cart-group cart.
    virtual bool OnAirShowAdvertsNow() const { return false; }
    virtual bool OnAirShowGroupsNow() const { return false; }

    // The master selection as the main window's status shows it.
    struct MasterSelection {
        qint32 MasterMode = 0;  // 0 none, 1 playout program, 2 network station, 3 serial/TCP
        QString MasterAddress;
        bool AllowSlaveConnections = false;
        bool SerialEnabled = false;
        qint32 SerialMode = 0;  // 0 TCP client, 1 TCP listener, 2 COM port
        QString SerialRemoteAddress;
        qint32 SerialPortNumber = 0;
    };
    virtual MasterSelection Master() const { return {}; }

    // What the link manager takes: the links to master and slaves, the serial master and its
    // profile, the monitor port. Read afresh at each use: the master and the ignore switch
    // change while the links run.
    struct LinkSettings : MasterSelection {
        qint32 MasterOrvaneControlPort = 0;
        qint32 SlaveConnectionPort = 0;
        QString ListenAddress;  // empty: every address
        QString AllowedPeers;   // empty: the default ranges
        QString SerialCommSettings;
        qint16 SerialCommHandshaking = 0;
        QString SerialDeviceMap;
        // From the serial profile.
        qint32 SerialProfileMode = 0;
        qint32 SerialMonitorPort = 0;
        QString SerialStartCode;
        QString SerialEndCode;
        qint16 SerialPacketLength = 0;
        QString SerialControlString;
        bool SerialIgnoreCommands = false;
    };
    virtual LinkSettings Links() const { return {}; }
    // Takes the stored fields of `links` (not those from the serial profile, nor the ignore
    // switch); saves nothing.
    virtual void SetLinks(const LinkSettings& /*links*/) {}

    // An entry of the table of selectable masters; mode 0 marks a free entry.
    struct MasterEntry {
        QString Address;
        qint32 Mode = 0;
        QString Source;
    };
    static constexpr int MaxMasters = 255;
    // Every stored field, as the settings dialog edits them: the links' and the rest of
    // [Network], [ZPR] and [Serial], with the master table (entries 1 to 255).
    struct StoredSettings : LinkSettings {
        bool AllowTCPControl = false;
        bool AllowRemoteMacros = false;
        bool RespondSlavePlayCommands = false;
        bool RespondSlaveOtherCommands = false;
        bool RespondMasterPlayCommands = false;
        bool RespondMasterOtherCommands = false;
        bool RespondSplitConnPlayCommands = false;
        bool RespondSplitConnOtherCommands = false;
        bool SendPlayFromHardware = false;
        QString SerialProfileName;
        QString ZPRSourceLocation;  // the serial master's now-playing source file
        bool ZPROnAirShowAdvertsNow = false;
        bool ZPROnAirShowGroupsNow = false;
        std::array<MasterEntry, MaxMasters> Masters;  // entry n at n - 1

        // Entry BCDIndex of the master table; outside 1 to 255 a read gives "" or 0 and a
        // write does nothing.
        QString MasterHWBCDAddress(qint16 BCDIndex) const { return Entry(BCDIndex).Address; }
        qint32 MasterHWBCDMode(qint16 BCDIndex) const { return Entry(BCDIndex).Mode; }
        QString MasterHWBCDZPRSource(qint16 BCDIndex) const { return Entry(BCDIndex).Source; }
        void SetMasterEntry(qint16 BCDIndex, const MasterEntry& entry) {
            if (BCDIndex >= 1 && BCDIndex <= MaxMasters) Masters[BCDIndex - 1] = entry;
        }

    private:
        MasterEntry Entry(qint16 BCDIndex) const {
            return BCDIndex >= 1 && BCDIndex <= MaxMasters ? Masters[BCDIndex - 1] : MasterEntry{};
        }
    };
    virtual StoredSettings Stored() const { return {}; }
    // Takes every stored field of `stored` (as SetLinks, not those from the serial profile nor
    // the ignore switch); saves nothing.
    virtual void SetStored(const StoredSettings& /*stored*/) {}
    // Whether a command from that link source is obeyed.
    virtual bool RespondToCommandType(qint32 /*SourceReference*/, bool /*IsPlayCommand*/) const {
        return false;
    }
    // The serial master's message as the communication log shows it.
    virtual QString SerialProcessString(const QString& Message) { return Message; }
    // Sets the serial master's address and saves it.
    virtual void SetSerialRemoteAddress(const QString& /*address*/) {}
    // Calls `slot` in `receiver`'s thread, guarded, whenever the master was switched here and
    // the links must be reopened; until the connection or the receiver goes.
    virtual QMetaObject::Connection OnConfigurationChanged(QObject* /*receiver*/,
                                                           std::function<void()> /*slot*/) {
        return {};
    }
    // Applies the master that the master-selection input lines choose; false, changing
    // nothing, when they choose none.
    virtual bool CheckHardwareNMBCD() { return false; }
    // Whether macro lines from network and remote clients may run at all.
    virtual bool RemoteMacrosAllowed() const { return false; }

    // What a split's remote-control server takes from these settings.
    struct SplitControl {
        bool AllowTCPControl = false;
        QString ListenAddress;  // empty: every address
        QString AllowedPeers;   // empty: the default ranges
        bool RespondPlayCommands = false;
        bool RespondOtherCommands = false;
    };
    virtual SplitControl SplitControlSettings() const { return {}; }

    // ---- What the input lines of the hardware change --------------------------------------
    // A break played from an input line is sent to the links too.
    virtual bool SendsPlayFromHardware() const { return false; }
    // Commands from the serial master are ignored while set.
    virtual void SetSerialIgnoreCommands(bool /*ignore*/) {}
    // Applies the first used master entry whose address is the name (case ignored), saves;
    // false, changing nothing, when none matches.
    virtual bool SetMasterByName(const QString& /*MasterName*/) { return false; }
    // Sets the master mode and address and saves them.
    virtual void SelectMaster(qint32 /*MasterMode*/, const QString& /*MasterAddress*/) {}
    // With a serial master and a source location: the now-playing source file's item list
    // when the file was read again just now; none otherwise.
    virtual LogItemsPtr CheckZPRSource() { return nullptr; }
    // The next check reads the source file whether it changed or not.
    virtual void ForceZPRSourceRead() {}
};

// The general settings of OrvaneNet4, kept in Settings.ini of the profile folder
// (SetProfileFolder) in the sections [General], [LogFiles], [Display] and [Audio].
//
// Fields start empty, 0 or false (the week table all blanks) until ReadSettings fills them.
// Reading takes an integer key's leading number (absent: its default, no number: 0) and a
// real key's leading decimal number with "."; a value too large for its field is held to the
// field's range, and the number of splits to 1..12. Writing puts every key of a save into
// the file in one atomic rewrite: numbers with "." whatever the locale, reals with at most 7
// significant digits; keys that may be left out are left out while they hold their default.
// Keys the object does not write (the GUID, the keys of a switched-off feature, every other
// section) stay as they are. Nothing here throws.
class cSettings {
public:
    cSettings();
    ~cSettings();
    cSettings(const cSettings&) = delete;
    cSettings& operator=(const cSettings&) = delete;

    // The log feature, on unless the program turned it off; while off the log keys are
    // neither read nor written.
    bool LogFeatureEnabled() const { return logFeature_; }
    void SetLogFeatureEnabled(bool on) { logFeature_ = on; }
    // The cart-group feature ("/DisableCartGroups" turns it off), the same way for its keys.
    bool CartGroupFeatureEnabled() const { return cartGroupFeature_; }
    void SetCartGroupFeatureEnabled(bool on) { cartGroupFeature_ = on; }
    // The folder of the profile's files, handed on to the network settings; empty, nothing
    // is read or written.
    const QString& ProfileFolder() const { return profileFolder_; }
    void SetProfileFolder(const QString& folder);

    QString IniFileGeneral;
    QString GUID;
    bool DisplayCartGroupsAtStartup = false;
    qint16 SourceLine = 0;
    bool SourceMuteDuringLogPlay = false;
    qint32 LogFilesCheckMode = 0;
    float LogFilesCheckInterval = 0;
    qint32 LogResyncMode = 0;
    float LogReSyncInterval = 0;
    qint16 LogFilesRecInDestDirectory = 0;
    QString LogFilesRecAudioStartRef;
    QString LogFilesRecAudioEndRef;
    bool TimeStretchLogItems = false;
    bool TimeStretchCartGroups = false;
    qint32 TimeStretchAdjustMS = 0;
    qint16 TimeStretchMaxPercentage = 0;
    qint16 DropLateLogItems = 0;
    bool AutoPlayLogItems = false;
    bool CueLogItemsImmediately = false;
    bool LogCartGroupPlays = false;
    bool LogWhenController = false;
    bool DisplayLogUseLargeFont = false;
    // Reconcile logging is on now; run-time state, never stored.
    bool GenerateLogFiles = false;
    float BreakLengthMismatchThreshold = 0;
    float AudioLengthMismatchThreshold = 0;
    bool AudioDisplayErrors = false;
    // None when the program registered no factory.
    INetworkControl* NetworkControl() const;

    // False, reading nothing, for an empty name or when no profile folder is known. A missing
    // Settings.ini is first looked for among the settings of the previous program version;
    // a missing GUID is created and written at once. Otherwise the network settings' result.
    bool ReadSettings(const QString& profileName);
    // False, writing nothing, when the profile folder cannot be created, and false when the
    // file could not be written; otherwise the network settings' result (with the profile name
    // of the last ReadSettings).
    bool WriteSettings();
    // Shows the settings dialog; true when it was closed with OK and the settings were
    // written. Without a dialog (unattended, tests) it counts as cancelled.
    bool DisplaySettings();

    qint16 NumberSplits() const;
    // Held to 1..12, the split slots there are.
    void SetNumberSplits(qint16 value);

    // The week table: for each hour of the week (weekday 1 = Monday .. 7, hour 0..23) how
    // many days ahead (0..9) advert logs must already be present. A blank or any other
    // non-digit counts 0; out of range reads 0.
    qint16 GetLogWarningDaysForDate(qint32 logDate, qint16 logHour) const;
    qint16 GetLogWarningDays(qint16 weekDay, qint16 hourOfDay) const;
    // The value held to 0..9; false, changing nothing, when weekday or hour is out of range.
    bool SetLogWarningDays(qint16 weekDay, qint16 hourOfDay, qint16 newValue);

    // What shows the dialog: it edits the object (and its network settings) directly and
    // answers true on OK, false on Cancel. An empty function removes it.
    using Dialog = std::function<bool(cSettings&)>;
    static void SetDialog(Dialog dialog);
    // What makes the network settings of each new object; an empty function makes none.
    using NetworkControlFactory = std::function<std::unique_ptr<INetworkControl>()>;
    static void SetNetworkControlFactory(NetworkControlFactory factory);

    // The week table of a new profile: from 15:00 on weekdays one day ahead, on Friday
    // afternoons three, all Saturday two, all Sunday one.
    static QString DefaultLogWarningDays();

    // The keys of [General], [LogFiles], [Display] and [Audio] bound to this object's fields,
    // as ReadSettings and WriteSettings walk them under the feature switches of now.
    SettingsTable::Table SettingsRows();

private:
    void CopyEarlierVersionSettings(const QString& profileName) const;

    qint16 numberSplits_ = 1;
    bool logFeature_ = true;
    bool cartGroupFeature_ = true;
    QString profileName_;
    QString profileFolder_;
    QString logWarningDays_;
    std::unique_ptr<INetworkControl> networkControl_;
};
