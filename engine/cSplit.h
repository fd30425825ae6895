#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/audioengine/LogItems.h"
#include "platform/audioengine/Players.h"
#include "platform/registry/SettingsTable.h"
#include "engine/cSplitBreaks.h"
#include "engine/cSplitLogFiles.h"

class QIODevice;
class HVDirectory;
class PlaySysAudio;
class PlaySysGeneral;
class cCartGroup;
class cCartGroupSplit;
class cSplitReconcile;
class cZPRLink;
namespace hvGeneral {
class Trace;
}

// One split: a transmitter chain that plays its own breaks from its own daily log. The
// splits object makes one per split (1 to 12) and calls ReadSettings on each.
//
// Debug lines of a split's procedures begin with "(<split number>) ". Nothing here throws:
// every procedure returns its documented result.
class cSplit : public QObject {
    Q_OBJECT
public:
    explicit cSplit(QObject* parent = nullptr);
    ~cSplit() override;

    // ---- Settings: Split<N>.ini in the profile folder ------------------------------------------
    //
    // The fields below are the split's keys of that file. Which key each field is, its
    // section and its default are written once, in the table SettingsRows
    // (cSplit.Settings.cpp) that ReadSettings and WriteSettings walk; a new key is one
    // more row there, and the table is what a reader looks up.
    //
    // The keys of the log feature are read and written only while the log feature is
    // on; otherwise their fields keep their values. The ZPR control port that does not
    // fit its field reads as its default.
    //

    QString SplitName;
    QString TXChainCode;
    // As typed; %NAME% environment references are expanded on use.
    QString LogSourceDirectoryRaw;
    QString LogDestinationDirectoryRaw;
    QString LogFileExtension;
    QString LogFileDateFormat;
    QString LogFileSuffix;
    QString LogFilePrefix;
    QString LogFileRecExtension;
    // Added to every cart number read from the log.
    qint32 AudioHDOffset = 0;
    // Full path of the log now loaded; empty when none.
    QString CurrentLogFileName;
    // Empty: the split display makes no ZPR connection.
    QString ZPRServerName;
    // 1 to 20; the display connects to TCP port 6900 + this.
    qint16 ZPRControlPort = 0;

    // Reads the file into the fields (creating the profile folder and the destination
    // folder), starts the audio, reads the cart-group state and raises SettingsChanged.
    // False for a number below 1 (no file touched) and when the audio cannot be started,
    // also after the audio settings dialog and one more try.
    bool ReadSettings(const QString& Profilename, qint16 SplitNumber);
    // Writes every key, defaults included, in one atomic rewrite. False for a number below 1
    // (no file touched) and when the file could not be written.
    bool WriteSettings(const QString& Profilename, qint16 SplitNumber);
    // With the log feature on and `OpenLogFile`, opens today's log; then raises
    // SettingsChanged.
    void UpdateSettings(bool OpenLogFile);
    // Edits the settings in the split settings window; on OK writes them, reopens today's log
    // and cues the break that was current (or the first one from now). The result of the
    // write; false when cancelled or without a window.
    bool DisplaySettings();

    // Appends one line to today's split error log: the reconcile file's path with ".ERR" in
    // place of its extension, in the destination folder when the general settings say
    // LogFilesRecInDestDirectory, else in the source folder. Nothing is written before the
    // general settings exist or without that folder; the debug line is written always.
    void WriteToErrorLog(const QString& ErrorDesc);
    // The number given to ReadSettings or WriteSettings.
    qint16 SplitNumber() const { return splitNumber_; }
    // The keys of Split<N>.ini bound to this split's fields, as ReadSettings and
    // WriteSettings walk them for the number last given.
    SettingsTable::Table SettingsRows();

    // The split settings window: it edits the split's fields and answers true on OK. Without
    // one (unattended, tests) the window counts as cancelled. An empty function removes it.
    using SettingsWindow = std::function<bool(cSplit&)>;
    static void SetSettingsWindow(SettingsWindow window);

    // ---- Log file names and the copy of new source logs ----------------------------------------
    //
    // Names and the copy are those of the split's cSplitLogFiles, which reads the fields above.

    // A day number as SDate counts it.
    QString GetLogFileName(qint32 LogDate, bool Reconciliation) const;
    // The name in the expanded source or destination folder; empty when that folder is not
    // set or when the name would leave it.
    QString GetSourceLogFileName(qint32 LogDate, bool Reconciliation) const;
    QString GetDestLogFileName(qint32 LogDate, bool Reconciliation) const;

    // When the log player is idle (LogStatus above 9), no copy runs and a log is open: copies
    // today's source log, then tomorrow's, when it is newer than the local copy. True when
    // today's log was copied; then, with `ImportAndRead`, the log is read again and the break
    // that was current (or the first one from now) is cued.
    bool CheckForUpdatedLogFile(bool ImportAndRead, bool UpdateDisplay);
    // See cSplitLogFiles::CopyNewLogFile.
    bool CopyNewLogFile(const QString& SourceFileName, const QString& DestFileName);

    static constexpr int kStillSeconds = cSplitLogFiles::kStillSeconds;
    // No day's log comes near this; a larger source is not copied.
    static constexpr qint64 kMaxLogFileBytes = cSplitLogFiles::kMaxLogFileBytes;

    // True while a copy runs or a break is written back into the log; the split sets it
    // itself, a test to stand for such a run.
    bool LogCopyInProgress() const { return logCopyInProgress_; }
    void SetLogCopyInProgress(bool running) { logCopyInProgress_ = running; }

    // ---- Reading a log into breaks -------------------------------------------------------------
    //
    // A break is a run of lines of the split with the same time, empty lines between them
    // ignored. A line belongs to the split when TXChainCode is empty or names the line's chain
    // code, without regard to case. Positions in files are byte positions counted from 1.
    // Lines that cannot be played (AdvertLog_FN::LogLineFault) and lines over 1 MiB are passed
    // over by every reader, neither starting nor ending a break; reading the day's log names
    // the split's own such lines in the split error log.

    // Replaces the break collection with the local log of that day, after copying in a newer
    // source log. False (and no breaks) when there is no such log or it cannot be read.
    bool OpenLogFileByDate(qint32 LogDate);
    bool HasLogItems() const { return !breaks_.Breaks().IsEmpty(); }

    // The break that starts at `StartPos` of an open log; `NextPos` gets the position of the
    // next break's first line, or the end of the file plus 1. None when StartPos is outside
    // the file or the break has no line of this split.
    LogItemsPtr ReadBreakFromFile(qint32 LogDate, QIODevice* FileNo, qint64 StartPos,
                                  qint64& NextPos, bool ReadHDItems);
    // None for a line that is empty after trimming blanks. Carts are read only when asked.
    LogItemPtr GetLogItemFromLogLine(const QString& line, bool ReadHDItems) const;
    // The position of the first line of this split at or after EarliestTime, which then takes
    // that line's time; 0 when there is none or the file is not open.
    qint64 GetFirstBreakFromFileNo(QIODevice* FileNo, float& EarliestTime);
    // The same break of another day, from its local log when there is one, else from its
    // source log; without carts.
    LogItemsPtr GetFirstBreakFromFile(qint32 LogDate, float& EarliestTime);
    // The playable length of the carts of the break at that date and time, from the local
    // log or else the source log; 0 when there is none.
    float GetBreakLengthFromFile(const SDate& BreakDate);
    // The break at exactly that date and time with its carts, or none.
    LogItemsPtr GetBreakFromFile(const SDate& BreakDate);

    // ---- Break collection and the current break ------------------------------------------------
    //
    // The day's breaks in time order, each under the key "HH:MM:SS-nnn-001" of its time, nnn
    // the lowest counter from 001 not yet taken. Indexes count from 1; a log of more than
    // kMaxBreaks breaks is refused.

    using BreakIndex = cBreakCollection::Index;
    static constexpr BreakIndex kMaxBreaks = cBreakCollection::kMaxBreaks;

    // The first break whose time is not below EarliestTime, which takes that break's time;
    // 0 (EarliestTime unchanged) when there is none.
    BreakIndex GetFirstBreakIndexByTime(float& EarliestTime) const;
    // -1 when there is no such break.
    float GetBreakTime(BreakIndex index) const;
    // Day of the loaded log and time of the current break (negative: none).
    SDate GetCurrentBreakDate() const { return breaks_.CurrentDate(); }
    BreakIndex GetCurrentBreakIndex() const { return breaks_.CurrentIndex(); }

    // The first break whose time equals BreakTime exactly; 0 when none.
    BreakIndex GetBreakIndexByTime(float BreakTime) const;
    // As GetFirstBreakIndexByTime with the date's seconds; a found break dates the argument
    // with the loaded log's day, whatever day it held.
    BreakIndex GetFirstBreakIndexBySDate(SDate& sdEarliestBreak) const;
    // The last break whose time is not above LatestTime, which takes that break's time; 0
    // (LatestTime unchanged) when there is none.
    BreakIndex GetLastBreakIndexByTime(float& LatestTime) const;
    // Inserts after every break of the same time (times less than 0.01 s apart count as the
    // same). The first break of an empty collection becomes the current index and time. A
    // full collection takes no more.
    void AddBreak(const LogItemsPtr& items);
    // The break at the index, the stored one or a copy of its entries. ReadHDItems 0 reads no
    // carts; 1 reads those missing or read more than kCartRefreshSeconds ago; -1 reads all.
    // None outside the collection.
    LogItemsPtr GetBreak(BreakIndex index, qint32 ReadHDItems, bool ReturnOriginalItems);
    // The loaded log's day and the break's time; day 0 and time 0 when there is no such break.
    SDate GetBreakTimeSd(BreakIndex index) const;
    // The expected on-air length of the break at exactly that time; 0 when there is none.
    float GetBreakLength(float BreakTime);
    // Makes the break at that date current, opening that day's log first when it is not the
    // one loaded. Without ForceSet a break already current is left as it is. A time missing
    // from the log clears the current break and takes the date all the same. True when the
    // break is (now) current.
    virtual bool BreakCueSD(const SDate& sdBreakDate, bool ForceSet, bool bUpdateDisplay);
    // The working copy of the current break; an empty list when there is none.
    LogItemsPtr CurrentBreak() const { return currentBreak_; }
    // What the now-playing application is to show for this split: the advert the log player
    // plays, or else the cart-group cart that plays, then the station-wide list. A new list
    // holding the same entries, not copies.
    LogItemsPtr GetCurrentZPRItems() const;
    // The link to the now-playing application of the split's display; none without one.
    cZPRLink* ZPRLink() const;
    void SetZPRLink(cZPRLink* link);
    // The cart store the split reads its carts from and keeps its recordings in, handed over
    // by its owner; without one no cart is read.
    void SetCartStore(std::shared_ptr<PlaySysAudio> store) { cartStore_ = std::move(store); }
    const std::shared_ptr<PlaySysAudio>& CartStore() const { return cartStore_; }
    // The playout system whose station play log the split's plays go to; none writes none.
    void SetPlayout(std::shared_ptr<PlaySysGeneral> playout) { playout_ = std::move(playout); }
    // The log feature, on unless its owner turned it off.
    bool LogFeatureEnabled() const { return logFeature_; }
    void SetLogFeatureEnabled(bool on) { logFeature_ = on; }
    // The cart-group feature, on unless its owner turned it off.
    bool CartGroupFeatureEnabled() const { return cartGroupFeature_; }
    void SetCartGroupFeatureEnabled(bool on) { cartGroupFeature_ = on; }
    // The directory of users whose history records the split's recordings and whose user
    // its play records name; none (the default) records nothing and names no one.
    void SetDirectory(std::shared_ptr<HVDirectory> directory) { directory_ = std::move(directory); }
    // The folder of the profile's files; empty, the split has no settings files.
    const QString& ProfileFolder() const { return profileFolder_; }
    void SetProfileFolder(const QString& folder) { profileFolder_ = folder; }

    static constexpr double kCartRefreshSeconds = 5.0;
    // True only while a break is being made current.
    bool BreakBeingSet() const { return setBreakInProgress_; }

    // ---- Cart-group state: SplitCartGroups<N>.ini in the profile folder -------------------------
    //
    //   [General]       ReloadNeeded=0     "1" asks the running program to reload
    //   [CartGroup12]   LastItemPlayed=2   the group's state (cCartGroupSplit::WriteState)
    //                   HDReference1=00123
    //
    // Older profiles kept the "CartGroup" sections in Split<N>.ini, which is read while the
    // state file is missing or empty; every write goes to the state file. Without cart groups
    // (the cart-group feature off) the 400 states stay empty and only the flag is written.

    // Group 1 to 400; none for any other number, and before the state was first read.
    std::shared_ptr<cCartGroupSplit> CartGroupSplit(qint16 GroupNumber) const;
    // Writes the flag ("1" or "0") and the 400 groups in one atomic rewrite. When another
    // program flagged the file for reload, its groups are read first, keeping this split's
    // last-played positions, so that its changes are never overwritten; the cart group dialog,
    // which has already settled the other program's changes with its operator, writes its own
    // lists without that (`TakeFlaggedLists` false). False, writing nothing, before the state
    // was first read, and when the file could not be written.
    bool WriteCartGroups(bool MarkReloadNeeded, bool TakeFlaggedLists = true);
    // SplitCartGroups<n>.ini (empty before the state was first read) and Split<n>.ini, which
    // older profiles' cart-group state is read from while the first is missing or empty.
    QString CartGroupsFile() const;
    QString SettingsFile() const;
    // Reloads the 400 states when another program set the file's reload flag, then clears the
    // flag. True when it reloaded.
    bool CheckForCGUpdates();

    // ---- Cart groups in the cart-group players -------------------------------------------------
    //
    // Cart-group player k (1 to 4) is engine player k + 1; a cue or play tags it "GRP:<group>",
    // and the tag stays until the next cue or play; a closed player is free whatever its tag.
    // Player and group results are 0 for failure or none. With TimeStretchCartGroups on, a
    // group with a RequiredLength plays its cart stretched to it, within
    // TimeStretchMaxPercentage. Without the splits object's definitions a group plays in list
    // order, unstretched.

    // The first player holding the group cued.
    qint16 IsCartGroupCued(qint16 GroupNumber) const;
    // The first closed player.
    qint16 GetAvailableCartGroupPlayer() const;
    // The first player playing the group (0: any group) audibly, before its extro.
    qint16 IsCartGroupActiveInPlayer(qint16 GroupNo) const;
    // The group of player k while it plays (Active) or holds anything (InUse); -1 for a
    // player not tagged with a group, 0 otherwise.
    qint16 IsCartGroupPlayerActive(qint16 Player) const;
    qint16 IsCartGroupPlayerInUse(qint16 Player) const;
    // Plays or cues the group's next cart in player k, or with 0 in the player that holds the
    // group cued (its cart as it is) or else in the first closed player. Play records the
    // position played.
    qint16 CartGroupPlay(qint16 GroupNumber, qint16 Player);
    qint16 CartGroupCue(qint16 GroupNumber, qint16 Player);
    // Close the players tagged with the group, with any group, or with any group and cued;
    // their notification flags are cleared and what the close raises is marked dumped. True
    // when a player was closed (CartGroupDump), when there are players (the others).
    bool CartGroupDump(qint16 GroupNumber);
    bool CartGroupDumpAll();
    bool CartGroupDumpAllCued();
    // The playable length (extro) of the cart the group plays next; 0 without one. At random
    // this draws the cart the next play takes.
    float GetCartGroupLength(qint16 GroupNumber);

    // Flags of cart-group player k; any other index reads 0 and is not written.
    qint16 CGActive(qint16 k) const;  // the group this split plays in k, 0 none
    void SetCGActive(qint16 k, qint16 group);
    bool CGNearEnd(qint16 k) const;
    void SetCGNearEnd(qint16 k, bool value);
    bool CGAudioCompleted(qint16 k) const;
    void SetCGAudioCompleted(qint16 k, bool value);
    // True only while this split closes player k in a dump.
    bool CGDumped(qint16 k) const;
    // The engine player's status.
    qint32 CGStatus(qint16 k) const;

    // ---- Audio players --------------------------------------------------------------------------
    //
    // Player 1 plays breaks (the log player); players 2 to 5 are the cart-group players 1 to 4.
    // The players play by the audio profile "<NN>-OrvNetSplit<profile name>" (NN the split
    // number in two digits). A split whose players are not started has none: its log player
    // status is 0 and there is no player to cue a break into.

    static constexpr int kMinPlayers = 5;
    // Makes new players from the audio profile, at least kMinPlayers of them: a profile never
    // saved gives all five the output that the engine's defaults give the player of the
    // split's number; players added to a smaller profile take the output of its last player.
    // Players the split already has are kept and given the profile's settings: what they play
    // or hold cued goes on, ends and is reconciled as ever, and their new outputs and volumes
    // apply from their next items. False when the engine refuses the profile.
    virtual bool InitialiseAudio();
    // Closes whatever the players and the recorder hold and drops the players. True.
    bool TerminateAudio();
    ::Players* Players() const { return players_.get(); }
    QString AudioProfileName() const;

    // ---- The current break in the log player ---------------------------------------------------

    // Position in the current break of the entry playing; 0 none. The player's events set it.
    qint16 CurrentAdvert() const { return currentAdvert_; }
    void SetCurrentAdvert(qint16 position) { currentAdvert_ = position; }
    // The split holds the break the splits object plays; the splits object decides it.
    bool CorrectBreak() const { return correctBreak_; }
    void SetCorrectBreak(bool correct) { correctBreak_ = correct; }
    // What the log player reported of the current break. Cueing a break clears them; the
    // splits object sets each as the split reports it, so that every moment is reported once.
    enum class Moment { NearEnd, ReachedExtro, AudioCompleted };
    bool Reached(Moment moment) const { return moments_[static_cast<size_t>(moment)]; }
    void SetReached(Moment moment, bool reached) { moments_[static_cast<size_t>(moment)] = reached; }
    bool NearEnd() const { return Reached(Moment::NearEnd); }
    bool ReachedExtro() const { return Reached(Moment::ReachedExtro); }
    bool AudioCompleted() const { return Reached(Moment::AudioCompleted); }
    // Cart-group player k (1 to 4) reached its extro; any other k reads false and is not
    // written.
    bool CGReachedExtro(qint16 k) const;
    void SetCGReachedExtro(qint16 k, bool reached);

    // Makes the current break a fresh copy of the stored one, every cart read again; entries
    // without a cart in the store are dropped, the "TSTRETCH" line kept.
    void BreakLoadCurrent(bool bUpdateDisplay);
    // Cues the current break as a list in the log player, stretched to its required length
    // within TimeStretchMaxPercentage. False when there is no log player or the engine refuses
    // the list or the cue (the player is then reset).
    bool BreakCueCurrentIntoPlayer();
    // Empties the current break; its index and date stay.
    void BreakClear(bool EjectCurrentAudio, bool bUpdateDisplay);
    // Plays the cued break, cueing it first in a closed player. False with no break, with the
    // log player running, and when the cue or the play fails.
    bool BreakPlay(bool bUpdateDisplay);
    void BreakReCueCurrent(bool bUpdateDisplay);
    // Ejects the break unless the log player is closed.
    void BreakDump(bool bUpdateDisplay);
    // Audible audio in the log player (before its extro) or in a cart-group player playing a
    // group 1 to 400 (tag "GRP:<group>") before its extro.
    bool IsAudioRunning() const;
    // The same, counting the log player only with SourceMuteDuringLogPlay and a cart-group
    // player only when its group mutes the source.
    bool IsMutableAudioRunning() const;
    // Status of the log player; 0 without players.
    virtual qint32 LogStatus() const;

    // ---- Player and recorder events, the reconcile file, an edited break -----------------------
    //
    // The events of the split's own players and recorder (connected when the players are made).
    // Engine player 1 is the log player, 2 to 5 the cart-group players 1 to 4; events of a split
    // without a number, and of any other player, are ignored. A failure inside a handler is
    // reported in the debug log and the handler goes on with the next event.
    void mclsEvPlayers_PlayerEvent(qint16 PlayerReference, qint32 EventReference,
                                   const QString& HDReference, float sValue1, float sValue2,
                                   const QString& strValue1, const QString& strValue2);
    void mclsEvPlayers_RecorderEvent(qint32 EventReference, const QString& HDReference,
                                     float sValue1, float sValue2, const QString& strValue1,
                                     const QString& strValue2);

    // Appends the play's line to today's reconcile file (opened and closed for this line). False
    // without the general settings, a play log or its cart, for a cart outside the reconcile
    // range, and when the line could not be written (that also goes into the split error log).
    bool AppendToReconcile(const PlayLogPtr& PlayLog);
    // Writes the break's lines, all at BreakTime, into the current log in place of the split's
    // lines of that time, else before its first later line, else at the end; the log is
    // replaced in one step, then read again and the break that was current cued again. False,
    // the log unchanged, when there is no break or no log, while the log player holds anything
    // or a copy runs, and when the log cannot be read or written.
    bool SaveBreakIntoLog(float& BreakTime, const LogItemsPtr& BreakItems);

signals:
    void CurrentBreakChanged();
    void CurrentBreakItemChanged();
    void UpdateDisplay(bool JumpToCurrentBreak);
    void ImportingLogFileStart();
    void ImportingLogFileProgress(qint16 Progress);
    void ImportingLogFileFinish();
    void SettingsChanged();

protected:
    // The audio engine's settings dialog of the split's players; true on OK.
    virtual bool ShowAudioSettingsDialog();

    // The break collection as stored: its size, and the break and key at an index from 1
    // (none and empty outside the collection).
    BreakIndex BreakCount() const { return breaks_.Breaks().Count(); }
    LogItemsPtr StoredBreak(BreakIndex index) const { return breaks_.Breaks().At(index); }
    QString BreakKey(BreakIndex index) const { return breaks_.Breaks().KeyAt(index); }

private:
    QPointer<cZPRLink> zprLink_;
    std::shared_ptr<PlaySysAudio> cartStore_;
    std::shared_ptr<PlaySysGeneral> playout_;
    std::shared_ptr<HVDirectory> directory_;
    bool logFeature_ = true;
    bool cartGroupFeature_ = true;
    bool logCopyInProgress_ = false;
    bool setBreakInProgress_ = false;
    qint16 currentAdvert_ = 0;
    bool correctBreak_ = false;
    std::array<bool, 3> moments_{};
    // Cart-group state
    bool ReadCartGroups();
    QString cartGroupsFile_;  // empty until ReadCartGroups
    std::array<std::shared_ptr<cCartGroupSplit>, 400> cartGroupSplits_;
    // What the split keeps of one cart-group player.
    struct CartGroupSlot {
        qint16 Active = 0;  // the group this split plays in it, 0 none
        bool NearEnd = false;
        bool ReachedExtro = false;
        bool AudioCompleted = false;
        bool Dumped = false;  // only while this split closes it in a dump
    };
    std::array<CartGroupSlot, 4> cgSlots_{};
    // The slot of cart-group player k (1 to 4); none for any other k.
    CartGroupSlot* CGSlot(qint16 k);
    const CartGroupSlot* CGSlot(qint16 k) const;
    Player* CartGroupPlayer(qint16 k) const;
    qint16 CartGroupCueOrPlay(qint16 group, qint16 k, hvGeneral::Trace* trace);
    float CartGroupStretch(HDItem& cart, const cCartGroup* definition) const;
    bool DumpCartGroupPlayers(const std::function<bool(const Player&)>& which);
    void ClearGroupNotifications(qint16 k);

    // Settings
    QString DefaultDestinationDirectory() const;
    bool KeepNameAndNumber(const QString& profileName, qint16 number);
    void Debug(const QString& text, int level = 5) const;

    // Log files
    QString LogSourceDirectory() const;
    QString LogDestinationDirectory() const;
    std::unique_ptr<cSplitLogFiles> logFiles_;

    // Reading
    bool LoadCurrentLogFile();
    bool ReadLogFile(const QString& path, cBreakCollection& breaks);
    struct SkippedLines;
    // ReadBreakFromFile; with `skipped`, the lines of the split passed over are reported.
    LogItemsPtr ReadBreak(qint32 LogDate, QIODevice* FileNo, qint64 StartPos, qint64& NextPos,
                          bool ReadHDItems, SkippedLines* skipped);
    void ReportSkippedLine(SkippedLines& skipped, qint64 position, const QString& why);
    bool BelongsToSplit(const AdvertLog_FN::LogLine& line) const;
    LogItemPtr GetLogItemFromLogLine(const AdvertLog_FN::LogLine& line, bool ReadHDItems) const;
    QString LogFileOfDay(qint32 logDate) const;

    QString profileName_;
    QString profileFolder_;
    qint16 splitNumber_ = 0;
    QString settingsFile_;

    cSplitBreaks breaks_;
    // The carts named in the error log as damaged since the log was read, each named once.
    QSet<QString> damagedCartsReported_;
    // The cart from the store; a damaged one is named in the error log.
    HDItemPtr ReadBreakCart(const QString& reference);

    // Events
    void ConnectPlayerEvents();
    void ItemStartCommand(Player& player, qint32 event, float sValue1, float sValue2);
    void MarkerAction(Player& player, qint32 event);
    void PlayerClosed(Player& player, qint16 k);
    void ExtroReached(Player& player, qint16 k);
    void ListItemFinished(Player& player, qint16 k, float sValue1);
    void AddToStationPlayLog(const PlayLogPtr& log) const;
    bool Reconcilable(const PlayLogPtr& log, qint16 k) const;
    std::unique_ptr<cSplitReconcile> reconcile_;

    // Breaks and play
    static QString YesNo(bool value);
    bool BreakCueIndex(BreakIndex index, bool ForceSet, bool bUpdateDisplay);
    Player* LogPlayer() const;
    bool AudioRunning(bool mutableOnly) const;
    // Playing and not yet past its extro.
    static bool Audible(const Player* player);
    LogItemsPtr currentBreak_ = std::make_shared<LogItems>();
    std::unique_ptr<::Players> players_;
};

// Procedures of the engine shared by the splits and the splits object.
namespace OrvaneNet4_FN {

// How long the break lasts on air when the log player cues it: its shown length unless breaks
// are stretched; stretched, its required length (with the adjustment of long breaks) held to
// the stretch limits around its audio length, its audio length when nothing in it asks for a
// length, and its required length when its carts give no audio length. 0 without a break or
// before the general settings exist. Only carts that `store` holds count.
float GetBreakExpectedLength(const LogItemsPtr& Break, const PlaySysAudio* store);
// Completes a play record with the computer, the station, the user ("<Unknown>" when no one
// is logged on), the cart's play-log value when the record's flags ask for it, and the 300
// hardware lines as 38 bytes, bit (i - 1) mod 8 of byte (i - 1) / 8 set while line i is on.
// The station is `playout`'s; none leaves it as it is. The user is the one logged on to
// `directory`; none, no one is.
void FillPlayLogDetails(const PlayLogPtr& record, const PlaySysGeneral* playout,
                        const HVDirectory* directory);

}  // namespace OrvaneNet4_FN
