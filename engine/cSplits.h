#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/audioengine/HDItem.h"
#include "common/cartgroups/ICartGroupSplits.h"
#include "engine/ISplitsHost.h"
#include "platform/audioengine/LogItems.h"

class cCartGroups;
class cSettings;
class cSplit;
class HVDirectory;
class PlaySysAudio;
class PlaySysGeneral;
namespace hvGeneral {
class Trace;
}

// The split displays of the operator interface, as the splits object reaches them.
class ISplitDisplays {
public:
    virtual ~ISplitDisplays() = default;
    // The display of that split, when it has one, looks for log files of days to come.
    virtual void CheckForFutureLogFiles(qint16 split) = 0;
    // A cart group started, by whatever route: the group's button flashes where it shows.
    virtual void CartGroupPlayed(qint16 GroupNumber) { Q_UNUSED(GroupNumber); }
};

// One break of a range of break lengths: its date-time and its expected lengths over the
// splits, in seconds.
struct BreakLengthEntry {
    DateValue BreakDate = 0;     // the log's day plus the break's time of day
    float ShortestLength = 0;    // 0 when a split lacks the break
    float LongestLength = 0;     // over the splits that carry it
    float PriorityLength = 0;    // the longest again
};

// The engine object of the program: the general settings, the 400 cart-group definitions and
// up to 12 splits. Windows, the network and the hardware reach the splits only through it.
//
// Commands write "Start <name>" and "Finish ..." or "Exit ..." debug lines; those that need
// the splits end with "Exit : No Splits Profile loaded" before the first successful
// LoadProfile. Nothing here throws.
class cSplits : public ISplitsHost, public CartGroupSplitsView<cSplits> {
public:
    static constexpr qint16 kMaxSplits = 12;

    // Registers itself as the splits host of every split.
    cSplits();
    // Releases the splits in ascending order (each ends its audio and writes its cart-group
    // state), then the now-playing items, the settings and the cart-group definitions.
    ~cSplits() override;
    cSplits(const cSplits&) = delete;
    cSplits& operator=(const cSplits&) = delete;

    // A break is running on the splits; set by the break commands and notifications.
    bool LogRunning() const override { return logRunning_; }
    bool DumpingRunningBreak() const override { return dumpingRunning_; }
    void SetLogRunning(bool running) { logRunning_ = running; }

    // Reads the general settings, offering the settings dialog when they cannot be read, and
    // the cart-group definitions. False only when the dialog was cancelled; nothing else is
    // read then.
    bool ReadSettings(const QString& Profilename);
    // Makes the number of splits the settings ask for (existing splits stay, surplus ones are
    // released) and has each read its settings; a split that cannot is offered its settings
    // dialog and its audio is started again. False at the first split whose dialog is
    // cancelled or whose audio still fails: the splits before it keep their new settings, the
    // ones after it are not read and the profile counts as loaded only if it did before.
    // Then names the unnamed groups in use; true.
    bool LoadProfile(const QString& Profilename);
    // Every unnamed group that some split holds carts for takes the title of its first
    // readable cart, or "Group <n>" without one; in memory only. True.
    bool CheckCartGroupNames() override;
    // Reloads the definitions and each split's lists that another program flagged for reload,
    // then names the unnamed groups in use; true when anything was reloaded.
    bool CheckForCGUpdates();

    cSettings* Settings() const override { return settings_.get(); }
    cCartGroups* CartGroups() const override { return cartGroups_.get(); }
    // The cart store every split reads its carts from, handed over by the program; the splits
    // made later get it too.
    void SetCartStore(std::shared_ptr<PlaySysAudio> store);
    // The playout system whose station play log the splits' plays go to, handed over by the
    // program like the store.
    void SetPlayout(std::shared_ptr<PlaySysGeneral> playout);
    // The log feature, handed over by the program to the settings and every split; with it
    // off the log commands do nothing.
    bool LogFeatureEnabled() const { return logFeature_; }
    void SetLogFeatureEnabled(bool on);
    // The cart-group feature, handed over the same way; with it off the cart-group commands
    // do nothing.
    bool CartGroupFeatureEnabled() const { return cartGroupFeature_; }
    void SetCartGroupFeatureEnabled(bool on);
    // The directory of users the program opened, handed to every split; none by default.
    void SetDirectory(std::shared_ptr<HVDirectory> directory);
    // The profile's folder, handed over by the program to the settings, the cart groups and
    // every split, those made later too.
    const QString& ProfileFolder() const { return profileFolder_; }
    void SetProfileFolder(const QString& folder);
    PlaySysAudio* CartStore() const override { return cartStore_.get(); }
    qint16 NumberSplits() const override { return numberSplits_; }

    // ---- The cart group dialog's view (ICartGroupSplits) ----
    // The dialog's lists go out as they stand: it has settled other programs' changes first.
    bool WriteSplitCartGroups(qint16 split, bool MarkReloadNeeded) override;
    bool CartGroupStretchAvailable() const override;
    bool CartGroupEditorProgram() const override { return false; }
    // The split of that number, 1 to NumberSplits; none for any other number.
    cSplit* Split(qint16 Index) const;

    void CheckForFutureLogFiles();
    static void SetSplitDisplays(ISplitDisplays* displays);

    // A named group is in use unless MustHaveHDRefs asks that some split holds a cart for it.
    // False for a group outside 1 to 400.
    bool IsCartGroupInUse(qint16 GroupNumber, bool MustHaveHDRefs);
    // The first cart of the group that the cart store can read, splits taken in order; none
    // when no split yields one.
    HDItemPtr GetCartGroupFirstHD(qint16 GroupNumber);

    // Every split opens its log of that day. True when at least one split opened a log, so
    // that a caller can tell that no log is there.
    bool OpenLogFileByDate(qint32 LogDate);
    // The earliest break time at or after EarliestTime over the splits' loaded logs; -1 when
    // none.
    float GetFirstBreakTimeByTime(float EarliestTime);
    // The latest break time at or before LatestTime; -1 when none.
    float GetLastBreakTimeByTime(float LatestTime);
    // The earliest current break of the splits that hold breaks; day 0 and seconds -1 when
    // there is none.
    SDate GetCurrentBreakDate() const override;
    // The earliest break at or after the start's time of day over this object's splits, dated
    // with the day of the log it was found in; the start's own day is not compared. Day 0 and
    // seconds 0 when the start's day is not positive or no split has such a break.
    SDate GetFirstBreak(const SDate& start) const override;
    // Some split is copying a log file in.
    bool LogCopyInProgress() const;

    // ---- Now-playing items and log-file checks -----------------------------------------------

    // The station-wide now-playing items, the list object itself; never none.
    LogItemsPtr GetCurrentZPRItems() const override { return zprItems_; }
    // Every split copies in a newer daily log; the displays are redrawn and the master told
    // "LOG EDITED" when one did. False, the time of the last check unchanged, while a break is
    // playing, paused or locked or a log is being copied.
    bool CheckForUpdatedLogFile(bool& ImportAndRead);
    SDate GetLastLogFileCheckSD() const { return LastLogFileCheck; }
    // Takes the items a master sent: the text after "SET LOG", its keyword first, then each
    // item after a ","; items that do not read are dropped. The displays whose link has
    // on-air control resend their items. True.
    bool SetCurrentZPRItems(const QString& LogItemInformation);
    // The now-playing item list of the station-wide items.
    QString GetCurrentZPRItemsSerialisation() const;
    // The message, unchanged, to every split's now-playing link that has on-air control.
    void SendToZPR(const QString& message);
    // Every split with a now-playing link sends its current items, whatever the link's state.
    void SendCurrentInfoToZPR();
    // With a serial master, reads the now-playing source file when it changed (never while
    // audio plays) and sends the new items.
    void CheckZPRSource();
    // Items in list order, "," before every position from 2 on; an item with a cart carries
    // its intro end and end type as the pairs HDInEn and HDEnType. An empty position gives
    // no text but keeps its ",".
    static QString ZPRItemListText(const LogItems& items);

    // ---- Status texts (one line of XML each) --------------------------------------------------
    QString GetLogPlayerStatusXML() const;
    // Player 1 to 4, or 0 for all four; empty for any other.
    QString GetCGPlayerStatusXML(qint16 Player) const;
    QString GetCGInfoXML();
    QString GetCGRangesInfoXML() const;
    QString GetSplitsInfoXML() const;
    QString GetStatusXML();
    // The files that exist, day by day from FirstDate to LastDate (taken to the nearest whole
    // day, inclusive) and split by split: source log (kind bit 1), local log (bit 2),
    // reconcile file (bit 4). Empty when the first date is later than the last.
    QStringList GetLogFiles(DateValue FirstDate, DateValue LastDate, qint32& AdLogFileType) const;

    // ---- Break lengths over the splits ----------------------------------------------------------
    //
    // A split's length of a break is its expected on-air length, from its loaded log when that
    // is the break's day, else from that day's log file. A split that lacks the break (or a
    // cart group, below) counts with the length 0, so the shortest is 0 whenever one does.

    // Shortest and longest over the splits; PriorityLength -1. False, the three left as they
    // were, without a profile or for a day below 1.
    bool GetBreakLengths(const SDate& sdBreak, float& ShortestLength, float& LongestLength,
                         float& PriorityLength);
    // Every break from sdStart to sdEnd (both included) over the splits, in time order, one
    // entry per distinct date-time; none without a profile or splits, for a start day below 1
    // and for an end before the start.
    std::optional<QList<BreakLengthEntry>> GetBreakLengthsRange(const SDate& sdStart,
                                                                const SDate& sdEnd);
    // The range as one line of XML ("logBreaksRange"), dates in UTC; empty when the range
    // cannot be gathered.
    QString GetBreakLengthsRangeXML(const SDate& sdStart, const SDate& sdEnd);
    // The stored break at exactly that time with the most items over the splits' loaded logs;
    // the lowest split wins a tie. None when no split has one.
    LogItemsPtr GetLargestBreak(float BreakTime);

    // ---- Cart-group commands across the splits ---------------------------------------------------
    //
    // One cart-group player number (1 to 4) serves a group on every split: the player in which
    // the first split holds the group cued, else the lowest player closed in every split. A
    // play drives the group's group-active lines (action 258), the "Audio Running" lines and,
    // for a muting group, the source line; every dump switches off the group-active lines of
    // the groups no longer playing anywhere and updates the source line. CommReference names
    // the link that sent the command and is not used. The five commands return false at once,
    // changing nothing, while the cart-group feature is off.

    // The player holding the group cued in the first split that has it cued; 0 when none.
    qint16 IsGroupCuedInPlayer(qint16 GroupNo) const;
    // The lowest player closed in every split; 0 when every player is busy somewhere.
    qint16 GetAvailableCartGroupPlayer() const;
    // What the first split using the player reports (its group, or -1); 0 when none uses it.
    qint16 GetCartGroupInPlayer(qint16 Player) const;
    // Cues the group's next cart in the chosen player on every split that has one and starts
    // them together; the splits without it count as done at once. False (nothing started, no
    // line changed, no notice) when no split could cue it.
    bool CartGroupPlay(qint16 GroupNo, qint32 CommReference);
    // The same cue without the start; false when no split could cue the group.
    bool CartGroupCue(qint16 GroupNo, qint32 CommReference);
    // Every split closes the players holding the group (all groups; all cued groups). True.
    bool CartGroupDump(qint16 GroupNo, qint32 CommReference);
    bool CartGroupDumpAll(qint32 CommReference);
    bool CartGroupDumpAllCued(qint32 CommReference);
    // Shortest and longest over the splits of the cart each would play next (0 for a split
    // without one); both the required length when cart groups are stretched to it, unless
    // ReturnActualLengths. PriorityLength -1. Without a profile or for a group outside 1 to
    // 400: false, the lengths 0, 0 and -1.
    bool GetCartGroupLength(qint16 GroupNumber, float& ShortestLength, float& LongestLength,
                            float& PriorityLength, bool ReturnActualLengths);

    // What makes each new split; an empty function makes a plain cSplit.
    using SplitFactory = std::function<std::unique_ptr<cSplit>()>;
    static void SetSplitFactory(SplitFactory factory);

    // ---- Break commands --------------------------------------------------------------------
    //
    // One break date turned into the same command on every split that carries the break, with
    // the source line, the "Audio Running" and "Audio Run Ended" output lines and the notices
    // to the master. CommReference names the link that sent the command (0 local); it is only
    // logged. While the log feature is off the cue, play, re-cue, dump and next commands
    // return false and change nothing.

    // Every split cues the break (or, with QueueIfLogRunning while a break runs, the cue waits
    // in QueuedBreak). True when a split cued it or the cue was queued.
    bool BreakCueSD(const SDate& sdBreak, bool ForceSet, bool bUpdateDisplay,
                    qint32 CommReference, bool QueueIfLogRunning);
    // The splits whose current break is the station's current break cue it into a closed log
    // player. False while a log player plays.
    bool BreakCueInPlayers(qint32 CommReference);
    // Dumps a running break first, cues sdBreak where it is not current and plays it on every
    // split that carries it; the others count as done at once.
    bool BreakPlay(const SDate& sdBreak, qint32 CommReference);
    // The late-break rule, kept by every route that plays a break (the main loop, the links, a
    // split's remote control): a break is late from DropLateLogItems minutes after its time on;
    // 0 minutes, no settings or no break time: never.
    double LateBreakLimitSeconds() const;
    bool PastLateBreakLimit(const SDate& sdBreak, const SDate& now) const;
    // For a command to play the break: why it is refused as late, or empty when it may play.
    QString LatePlayRefusal(const SDate& sdBreak) const;
    bool BreakReCueCurrent(qint32 CommReference);
    // Ends the run and dumps the break where it plays; then the queued cue, or with
    // bCueNextBreak the next break, is cued.
    bool BreakDump(bool bCueNextBreak, qint32 CommReference);
    // The next break over all splits, on the following day's log after the last of the day.
    bool BreakCueNext();
    // The lowest log player status over the splits; 18 (closed) without splits.
    qint32 LogStatus() const;
    // Dumps a running break (cueing the next) and every cart group.
    bool KillAllOutput(qint32 CommReference);
    // A cue waiting for the running break to end; day 0 when none.
    SDate QueuedBreak() const { return queuedBreak_; }

    // ---- Playback notifications ------------------------------------------------------------
    //
    // The splits report near end, reached extro and audio completed of a break or of a group
    // in a cart-group player (1 to 4); the master is told, and the lines follow, only when
    // every split concerned has reached the moment. A split that does not carry the break
    // counts as done.

    // Sends "LOG EDITED" to the master; the link manager's result.
    bool NotifyMasterBreaksChanged(qint16 SplitNumber);
    void NotifyBreakNearEnd(qint16 SplitNumber, float SecondsRemaining) override;
    void NotifyBreakReachedExtro(qint16 SplitNumber) override;
    void NotifyBreakAudioCompleted(qint16 SplitNumber) override;
    void CheckAllBreaksReachedExtro();
    void NotifyCartGroupNearEnd(qint16 SplitNumber, qint16 Player,
                                float SecondsRemaining) override;
    void NotifyCartGroupReachedExtro(qint16 SplitNumber, qint16 Player) override;
    void NotifyCartGroupAudioCompleted(qint16 SplitNumber, qint16 Player) override;
    // Some split carries the break cued into the players or playing.
    bool CorrectBreak() const;
    // Every split has the flag (true without splits).
    bool BreakNearEnd() const;
    bool BreakReachedExtro() const;
    bool BreakAudioCompleted() const;
    // Over the splits, for cart-group player 1 to 4 (0 or false for any other): the first
    // active group; every split has the flag; the first split playing (5) or else cueing (11)
    // gives the status, 18 when none.
    qint16 CGActive(qint16 Player) const;
    bool CGNearEnd(qint16 Player) const;
    bool CGReachedExtro(qint16 Player) const;
    bool CGAudioCompleted(qint16 Player) const;
    qint32 CGStatus(qint16 Player) const;
    // The split no longer takes part in the group play of that player.
    void ClearGroupNotifications(qint16 SplitNumber, qint16 Player);
    // When the last break completed; the log-file check counts its interval from it.
    SDate LastLogFileCheck{0, 0};

private:
    bool NotLoaded(hvGeneral::Trace& trace) const;
    static bool ValidGroup(qint16 group, hvGeneral::Trace& trace);
    void ReleaseSplit(qint16 index);
    void HandOver(cSplit& split) const;
    void HandOverToSplits() const;
    // The break time that `find` gives in each split's log for a copy of `time`: the earliest
    // or the latest of them; -1 when no split has one.
    using BreakFinder = qsizetype (cSplit::*)(float&) const;
    float BreakTimeOverSplits(float time, BreakFinder find, bool earliest);

    // ---- Cart-group commands across the splits ---------------------------------------------------
    qint16 ChooseCartGroupPlayer(qint16 group, hvGeneral::Trace& trace) const;
    bool CueCartGroupOnSplits(qint16 group, qint16 player);
    bool IsGroupInUseAnywhere(qint16 group) const;
    // Runs the dump on every split, then switches off the group-active lines of the groups
    // that played before and are held nowhere now (and of `group`), updates the source line
    // and tells the master.
    bool DumpCartGroups(qint16 group, const std::function<void(cSplit&)>& dump,
                        const QString& notice);

    // ---- Break commands --------------------------------------------------------------------
    // The source line on unless muting audio runs, the "Audio Running" lines off unless audio
    // runs.
    void UpdateSourceLine();
    // Redraws the splits' displays scrolled to the current break; with onlyCorrect those of
    // the splits that carry the break.
    void UpdateSplitDisplays(bool onlyCorrect);
    // The master is told in the form it reads: the log player status XML, or else the text
    // (none when empty); for a cart-group player the status of that player (0 all).
    void TellMasterLog(const QString& text);
    void TellMasterGroup(qint16 player, const QString& text);
    // The station's current break date as the master reads it, in UTC with "Z".
    QString BreakDateText() const;
    // "LOG PLAYENDING" (or the status XML) once the splits agree on near end.
    void TellMasterBreakNearEnd(float SecondsRemaining);
    // The "Miscellaneous" output lines of that kind ("Audio Run Ended" 2, "Audio Running" 3).
    static void SetMiscOutputLines(qint16 kind, qint32 value);
    SDate queuedBreak_{0, -1};

    // ---- Playback notifications ------------------------------------------------------------
    void CheckAllBreaksAudioCompleted();
    void CheckAllCartGroupsReachedExtro(qint16 Player, qint16 GroupNumber);
    void CheckAllCartGroupsAudioCompleted(qint16 Player, qint16 GroupNumber);

    bool logRunning_ = false;
    bool dumpingRunning_ = false;  // while BreakDump ejects a break that was running
    bool ProfileLoaded = false;
    qint16 numberSplits_ = 0;
    std::unique_ptr<cSettings> settings_;
    std::shared_ptr<PlaySysAudio> cartStore_;
    QString profileFolder_;
    std::shared_ptr<PlaySysGeneral> playout_;
    bool logFeature_ = true;
    bool cartGroupFeature_ = true;
    std::shared_ptr<HVDirectory> directory_;
    LogItemsPtr zprItems_;
    std::unique_ptr<cCartGroups> cartGroups_;
    std::array<std::unique_ptr<cSplit>, kMaxSplits> SplitObjects;
};
