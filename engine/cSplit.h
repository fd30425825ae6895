#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "DateTimeUtilities.h"
#include "LogItems.h"

class QIODevice;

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
    //   [General]  SplitName ("Split <N>"), TXChainCode ("")
    //   [LogFiles] SourceDirectory (""), DestinationDirectory (<profile folder>/Split <N>
    //              LogFiles), Extension ("log"), ReconcileExtension ("rec"),
    //              DateFormat ("yymmdd"), Prefix (""), Suffix ("")
    //   [Audio]    HDOffset (0)
    //   [ZPR]      ServerName (""), ControlPort (1; a value outside 16 bits reads 1)
    //
    // [LogFiles] and [Audio] are read and written only while LogFeatureEnabled is on;
    // otherwise their fields keep their values.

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

    // The split settings window: it edits the split's fields and answers true on OK. Without
    // one (unattended, tests) the window counts as cancelled. An empty function removes it.
    using SettingsWindow = std::function<bool(cSplit&)>;
    static void SetSettingsWindow(SettingsWindow window);

    // ---- Log file names and the copy of new source logs ----------------------------------------
    //
    // A log's name is LogFilePrefix, the log date formatted with LogFileDateFormat,
    // LogFileSuffix, "." and LogFileExtension (LogFileRecExtension for a reconcile file).
    // Date tokens: d dd (day), ddd dddd (weekday name), m mm (month), mmm mmmm (month name),
    // y (day of the year), yy yyyy (year), w (weekday, Sunday 1), ww (week of the year, the
    // week of 1 January being 1, weeks from Sunday), q (quarter); other characters stay.
    // Names are those of the default locale.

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
    // Copies the source into the destination: blank lines dropped, every line in the current
    // layout, an empty line where the time changes, CR LF; from a "LABL START" line on the rest
    // is converted from the label layout. The destination is replaced atomically, so it is
    // either the old file or the whole new copy. False when nothing was copied: no source, a
    // source that is still being written (locked by another process, or changed in the last
    // kStillSeconds of the clock), a read, conversion or write failure.
    bool CopyNewLogFile(const QString& SourceFileName, const QString& DestFileName);

    static constexpr int kStillSeconds = 2;
    // No day's log comes near this; a larger source is not copied.
    static constexpr qint64 kMaxLogFileBytes = 16 * 1024 * 1024;

    // True while a copy runs or a break is written back into the log.
    bool LogCopyInProgress = false;

    // ---- Reading a log into breaks -------------------------------------------------------------
    //
    // A break is a run of lines of the split with the same time, empty lines between them
    // ignored. A line belongs to the split when TXChainCode is empty or names the line's chain
    // code, without regard to case. Positions in files are byte positions counted from 1.

    // Replaces the break collection with the local log of that day, after copying in a newer
    // source log. False (and no breaks) when there is no such log or it cannot be read.
    bool OpenLogFileByDate(qint32 LogDate);
    bool HasLogItems() const { return !breaks_.isEmpty(); }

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
    // the lowest counter from 001 not yet taken. Indexes count from 1.

    // The first break whose time is not below EarliestTime, which takes that break's time;
    // 0 (EarliestTime unchanged) when there is none.
    qint16 GetFirstBreakIndexByTime(float& EarliestTime) const;
    // -1 when there is no such break.
    float GetBreakTime(qint16 index) const;
    // Day of the loaded log and time of the current break (negative: none).
    SDate GetCurrentBreakDate() const { return currentBreakDate_; }
    qint16 GetCurrentBreakIndex() const { return currentBreakIndex_; }

    // ---- Players and the log player ------------------------------------------------------------
    //
    // A split whose players are not started has none: its audio starts with nothing to do, its
    // log player status is 0 and there is no player to cue a break into.

    virtual bool InitialiseAudio();
    virtual qint32 LogStatus() const;
    virtual bool BreakCueSD(const SDate& sdBreakDate, bool ForceSet, bool bUpdateDisplay);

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
    qint16 BreakCount() const { return static_cast<qint16>(breaks_.size()); }
    LogItemsPtr StoredBreak(qint16 index) const;
    QString BreakKey(qint16 index) const;

private:
    struct Break {
        QString Key;
        LogItemsPtr Items;
    };
    using BreakCollection = QList<Break>;

    virtual void ReadCartGroups();

    // Settings
    QString DefaultDestinationDirectory() const;
    bool KeepNameAndNumber(const QString& profileName, qint16 number);
    void Debug(const QString& text, int level = 5) const;

    // Log files
    QString LogSourceDirectory() const;
    QString LogDestinationDirectory() const;
    QString LogFileInFolder(const QString& folder, qint32 logDate, bool reconciliation) const;
    bool CopyPass(const QString& source, const QString& destination, bool& copied);
    bool CopyIntoDestination(const QString& sourceName, const QString& destinationName,
                             qint64 length);
    void RaiseProgress(int percent, int& lastRaised);

    // Reading
    bool LoadCurrentLogFile();
    bool ReadLogFile(const QString& path, BreakCollection& breaks);
    bool BelongsToSplit(const QString& normalisedLine) const;
    QString LogFileOfDay(qint32 logDate) const;
    static void InsertBreak(BreakCollection& breaks, const LogItemsPtr& items);

    QString profileName_;
    qint16 splitNumber_ = 0;
    QString settingsFile_;

    BreakCollection breaks_;
    SDate currentBreakDate_{0, -1};
    qint16 currentBreakIndex_ = 0;
};
