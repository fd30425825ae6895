#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "engine/AdvertLog_FN.h"
#include "platform/audioengine/LogItems.h"
#include "platform/audioengine/PlayLog.h"

class PlaySysAudio;
class cSplitLogFiles;

// A split's two writers of its log files: the line of every played item appended to the day's
// reconcile file, and an edited break written back into the split's current log. It reads the
// split's settings at every call.
class cSplitReconcile : public QObject {
    Q_OBJECT
public:
    // What this reads and sets of the split; it belongs to the split and outlives this.
    struct Fields {
        const qint16& SplitNumber;  // in debug lines
        const QString& TXChainCode;
        // Taken off the cart numbers of an edited break, as reading the log adds it.
        const qint32& AudioHDOffset;
        const cSplitLogFiles& LogFiles;
        // Whether a log line (in the current layout) belongs to the split; none: every line.
        std::function<bool(const AdvertLog_FN::LogLine&)> BelongsToSplit;
        // True while the log is being rewritten.
        bool& CopyInProgress;
        // Holds the range of carts that are reconciled; none reconciles none of a range.
        const std::shared_ptr<PlaySysAudio>& Store;
    };
    explicit cSplitReconcile(Fields fields, QObject* parent = nullptr);

    // The reconcile file of that day: in the destination folder when the general settings say
    // LogFilesRecInDestDirectory, else in the source folder. Empty before the general
    // settings exist or without that folder.
    QString ReconcileFileName(qint32 day) const;
    // Appends the play's line to today's reconcile file (opened and closed for this line). False
    // without the general settings, a play log or its cart, for a cart outside the reconcile
    // range, and when the line could not be written (that also goes to ErrorLogLine).
    bool AppendToReconcile(const PlayLogPtr& PlayLog);

    // The break's lines, all at the break's time, numbered from 1 in the extra column, CR LF.
    QByteArray BreakLogLines(float BreakTime, const LogItems& BreakItems) const;
    // Writes the break's lines into the log in place of the split's lines of that time, else
    // before its first later line, else at the end, and replaces the log in one step; then
    // `reread` runs while the log is still marked busy. False, the log unchanged and `reread`
    // not run, when the log cannot be read or written (reported).
    bool SaveBreakIntoLog(const QString& LogFileName, float BreakTime, const LogItems& BreakItems,
                          const std::function<void()>& reread);

signals:
    // A line for the split's error log.
    void ErrorLogLine(const QString& ErrorDesc);

private:
    Fields fields_;
};
