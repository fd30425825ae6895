#pragma once
#include <QObject>
#include <QString>
#include <memory>

class PlaySysAudio;

// A split's daily log files: their names in the split's source and destination folders, and
// the copy of a newer source log into the destination folder. It reads the split's settings
// at every call, so that a change of them takes effect at once.
//
// A log's name is the prefix, the log date formatted with the date pattern, the suffix, "."
// and the extension (the reconcile extension for a reconcile file). Date tokens: d dd (day),
// ddd dddd (weekday name), m mm (month), mmm mmmm (month name), y (day of the year), yy yyyy
// (year), w (weekday, Sunday 1), ww (week of the year, the week of 1 January being 1, weeks
// from Sunday), q (quarter); other characters stay. Names are those of the default locale.

class cSplitLogFiles : public QObject {
    Q_OBJECT
public:
    // The split's fields this reads and sets; they belong to the split and outlive this.
    struct Fields {
        const qint16& SplitNumber;  // in debug lines
        // As typed; %NAME% environment references are expanded on use.
        const QString& SourceDirectoryRaw;
        const QString& DestinationDirectoryRaw;
        const QString& Prefix;
        const QString& DateFormat;
        const QString& Suffix;
        const QString& Extension;
        const QString& RecExtension;
        // True while a copy runs.
        bool& CopyInProgress;
        // Converts the cart numbers of a label log; none converts none.
        const std::shared_ptr<PlaySysAudio>& Store;
    };
    explicit cSplitLogFiles(const Fields& fields, QObject* parent = nullptr);

    // A day number as SDate counts it.
    QString GetLogFileName(qint32 LogDate, bool Reconciliation) const;
    // The name in the expanded source or destination folder; empty when that folder is not
    // set or when the name would leave it.
    QString GetSourceLogFileName(qint32 LogDate, bool Reconciliation) const;
    QString GetDestLogFileName(qint32 LogDate, bool Reconciliation) const;
    QString LogSourceDirectory() const;
    QString LogDestinationDirectory() const;
    // The file of the same name as `localLog` in the source folder; empty when that folder is
    // not set.
    QString SourceOf(const QString& localLog) const;

    // Copies the source into the destination when it is longer than 0 bytes and written later
    // than the destination (a missing destination counts as the oldest). False when a copy was
    // tried and failed; `copied` says whether one was made.
    bool CopyIfNewer(const QString& source, const QString& destination, bool& copied);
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

signals:
    // A copy starts, goes on (percent, 0 to 100, raised when it changes) and ends; the start
    // and the finish come in pairs.
    void ImportingLogFileStart();
    void ImportingLogFileProgress(qint16 Progress);
    void ImportingLogFileFinish();
    // A line for the split's error log.
    void ErrorLogLine(const QString& ErrorDesc);

private:
    QString LogFileInFolder(const QString& folder, qint32 logDate, bool reconciliation) const;
    bool CopyIntoDestination(const QString& sourceName, const QString& destinationName,
                             qint64 length);
    void RaiseProgress(int percent, int& lastRaised);
    void Debug(const QString& text) const;

    Fields fields_;
};
