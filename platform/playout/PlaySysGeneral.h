#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/playout/CommandLibrary.h"
#include "platform/playout/PlaySysAudio.h"
#include "platform/playout/StationPlayLog.h"
#include "platform/playout/StoreFolders.h"

// The playout system of a profile: its settings, its cart store and its station play log.
//
// Settings live in the registry's machine hive, key
//   SOFTWARE\Halvane\PlaySys\Profiles\<profile>            DataFolder, LogFolder,
//                                                          SupportFolder, StationID
//   SOFTWARE\Halvane\PlaySys\Profiles\<profile>\Cartrix    ExtendedMode, Folder1 .. Folder100
// (the Cartrix key is settings group 256, the cart store's). Defaults: the data folder
// "Orvane" in the common application data folder, its "Logs" and "Support" folders, station
// 0, and the default folder table (StoreFolders.h) below the data folder's "Cartrix", in the
// layout that the store's marker "Cartrix.ini" [Cartrix] StoreCXExtendedMode names.
//
// Each object holds its own folder table in memory (StoreFolders): Open reads the stored one,
// a caller may change it, LoadSettings with group 256 makes the cart store work through it
// and SaveSettings stores it. Two objects on one profile are independent of each other.
class PlaySysGeneral {
public:
    static constexpr int GroupCartStore = 256;
    static constexpr int GroupAll = 0xFFFF;

    PlaySysGeneral();
    // Lets go of the blocks this object locked.
    ~PlaySysGeneral();
    PlaySysGeneral(const PlaySysGeneral&) = delete;
    PlaySysGeneral& operator=(const PlaySysGeneral&) = delete;

    static QString ProfileKey(const QString& profile);

    int DebugMode() const { return debugMode_; }
    void SetDebugMode(int level) { debugMode_ = level; }

    // Reads all the profile's settings into the object; `groups` and the two further
    // arguments are kept for the callers and change nothing. False for a name that is no
    // profile name (a key name: no "\" or "/", no control character, 1 to 128 characters).
    bool Open(const QString& profile, int groups, int option1 = -1, int option2 = -1);
    // Puts the settings groups in force; with group 256 the cart store opens on the folder
    // table held now. False before Open or when the table is not usable (a folder of block 1
    // or 11 that is not an absolute path).
    bool LoadSettings(int groups);
    // Stores the object's settings of `groups` for the profile in one write of the registry;
    // with group 256 then the store's layout marker. False when a write fails.
    bool SaveSettings(const QString& profile, int groups);
    // The cart store lets go of its files; Open and LoadSettings make it work again. The
    // blocks this object locked stay locked.
    bool CloseStore();

    PlaySysAudioPtr PlaySysAudio() const { return audio_; }
    ::StationPlayLog& StationPlayLog() { return playLog_; }
    qint32 StationId() const { return stationId_; }
    void SetStationId(qint32 id) { stationId_ = id; }
    QString DataFolder() const { return dataFolder_; }
    void SetDataFolder(const QString& folder) { dataFolder_ = folder; }
    QString ProfileName() const { return profile_; }
    // 4 the root of the application logs, 1 the support-file folder; empty for others.
    QString Folder(int kind) const;
    // Sets the folder of kind 4 or 1; false, nothing changed, for another kind.
    bool SetFolder(int kind, const QString& folder);

    // The file-location dialog over the folders of `groups` (GroupAll, or GroupCartStore for
    // the cart store's table and layout alone): it changes this object only, and true means
    // the operator changed something. The caller then stores the change and puts it in force:
    //   if (general.EditFileLocations(groups, true, coloured) &&
    //       general.SaveSettings(profile, groups))
    //       general.LoadSettings(groups);            // or Open(profile, groups, 0, true)
    // `option` and `coloured` (the caller's window has a colour of its own) are kept for the
    // callers. The window layer installs the dialog; without one, and when nobody can answer
    // it, the answer is false.
    using FileLocationsDialog =
        std::function<bool(PlaySysGeneral& general, int groups, bool option, bool coloured)>;
    static void SetFileLocationsDialog(FileLocationsDialog dialog);
    bool EditFileLocations(int groups, bool option, bool coloured);
    // 1 the station play log's day files, 256 the cart store's settings file; paths of files
    // that exist.
    QStringList ListFiles(int kind) const;

    // The command library: "Commands" in the data folder (CommandLibrary.h). GetCommand
    // gives type 0 for a reference it does not know.
    QString CommandFolder() const;
    bool GetCommand(const QString& reference, CommandRecord& record) const;
    QStringList ListCommands() const;
    // The record of the computer with that station number, its name first; this computer's
    // name for its own station number, empty for any other.
    QStringList GetComputerInfo(qint32 station) const;

    // The object's own folder table (the migration's view of the store).
    ::StoreFolders& StoreFolders() { return folders_; }
    // Takes the block's list file to this computer (BlockLock.h), in the folder table held
    // now; true when this computer has it. UnlockBlock, or the end of the object, lets go of
    // it.
    bool LockBlock(int block);
    bool UnlockBlock(int block);

private:
    void ReleaseLocks();

    int debugMode_ = 0;
    bool opened_ = false;
    QString profile_;
    QString dataFolder_;
    QString logFolder_;
    QString supportFolder_;
    qint32 stationId_ = 0;
    ::StoreFolders folders_;
    PlaySysAudioPtr audio_;
    ::StationPlayLog playLog_;
    QSet<QString> locks_;
};

using PlaySysGeneralClass = PlaySysGeneral;
