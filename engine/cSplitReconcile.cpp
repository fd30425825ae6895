/*
 * Appends a line for a played item to the day's reconcile file, and writes an edited break back
 * into a log. AppendToReconcile checks settings, play log, cart and cart range in turn before it
 * asks ReconcileFileName for the path. SaveBreakIntoLog reads the whole log, walks its raw lines
 * once, sets the output of BreakLogLines in the break's place and replaces the file. Both kinds of
 * line come from MakeLogLineFromSeconds, so they share one layout.
 */
#include "engine/cSplitReconcile.h"

#include <QFile>
#include <cerrno>
#include <cstring>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "engine/ISplitsHost.h"
#include "platform/playout/PlaySysAudio.h"
#include "platform/utility/TextFile.h"
#include "engine/cSettings.h"
#include "engine/cSplitLogFiles.h"
#include "common/hvGeneral.h"

namespace {

// The lines of a file with their own line ends, so that copied lines stay byte for byte.
QList<QByteArray> RawLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // The line end stays with its line, and a last line without one runs to the end of the
        // bytes. Empty input gives no lines.
        end = end < 0 ? bytes.size() : end + 1;
        lines << bytes.mid(start, end - start);
        start = end;
    }
    return lines;
}

}  // namespace

cSplitReconcile::cSplitReconcile(Fields fields, QObject* parent)
    : QObject(parent), fields_(std::move(fields)) {}

QString cSplitReconcile::ReconcileFileName(qint32 day) const {
    const cSettings* settings = SplitsHost().Settings();
    if (!settings) return QString();
    return settings->LogFilesRecInDestDirectory != 0
               ? fields_.LogFiles.GetDestLogFileName(day, true)
               : fields_.LogFiles.GetSourceLogFileName(day, true);
}

bool cSplitReconcile::AppendToReconcile(const PlayLogPtr& PlayLog) {
    auto trace =
        hvGeneral::Trace::ForSplit(fields_.SplitNumber, QStringLiteral("AppendToReconcile"));
    // Traces the reason and supplies the false that each refusal returns.
    auto exit = [&trace](const QString& rest) {
        trace.Exit(rest);
        return false;
    };
    const cSettings* settings = SplitsHost().Settings();
    if (!settings) return exit(QStringLiteral(": No Settings Object"));
    if (!PlayLog) return exit(QStringLiteral(": No PlayLog Object"));
    const HDItemPtr cart = PlayLog->HDItem();
    if (!cart) return exit(QStringLiteral(": No PlayLog.HDItem Object"));

    // An empty start reference means no range is set, and every cart is reconciled.
    if (!settings->LogFilesRecAudioStartRef.isEmpty() &&
        !(fields_.Store &&
          fields_.Store->InRange(cart->HDReference(), settings->LogFilesRecAudioStartRef,
                                     settings->LogFilesRecAudioEndRef))) {
        return exit(QStringLiteral(": Not in REC range"));
    }

    // The day of writing picks the file, not the play's start: a play begun before midnight and
    // logged after it goes into the new day's file.
    const QString fileName = ReconcileFileName(DateTimeUtilities::Now().Day);
    trace.Log(QStringLiteral("REC Filename:") + fileName);
    const QString line = AdvertLog_FN::MakeLogLineFromSeconds(
        PlayLog->StartTime(), fields_.TXChainCode, cart->HDReference(), cart->ReconcileText(),
        PlayLog->SchedulerReference(), PlayLog->Duration(), QString(), PlayLog->PlayNumber());

    // Opened and closed for this one line, so that other programs may read the file at any time
    // and a crash loses at most this line.
    if (fileName.isEmpty() || !GeneralUtilities::AppendLineToFile(fileName, line, false)) {
        const QString reason = fileName.isEmpty() ? QStringLiteral("no reconcile folder")
                                                  : QString::fromLocal8Bit(strerror(errno));
        // The message carries the whole line, so an entry missing from the reconcile file can
        // still be found in the error log.
        emit ErrorLogLine(QStringLiteral("Failed to write to the reconcile file '%1' (%2): %3")
                              .arg(fileName, reason, line));
        return exit(QStringLiteral(": Failed to open REC file ") + reason);
    }
    trace.Finish(QStringLiteral(" : Result=0"));
    return true;
}

QByteArray cSplitReconcile::BreakLogLines(float BreakTime, const LogItems& BreakItems) const {
    QByteArray lines;
    for (int i = 1; i <= BreakItems.Count(); ++i) {
        const LogItemPtr item = BreakItems.Item(i);
        // A missing item leaves a gap in the numbers: items 1 and 3 are still written as 1 and 3.
        if (!item) continue;
        QString cart = item->HDReference();
        // A reference's leading whole number, 0 without one ("TSTRETCH").
        const qint64 value = Conversions::LeadingWholeNumber(cart.trimmed()).value_or(0);
        // With an offset of 1000, cart 1234 is written as 234. The number replaces the whole text,
        // so leading zeros and anything after the digits go. A reference without a number stays as
        // it is.
        if (value != 0) cart = QString::number(value - fields_.AudioHDOffset);
        // Compares the item's own reference, as cart may have been rewritten above.
        const float length = item->HDReference() == LogItems::TimeStretchReference
                                 ? item->TimeStretchLength()
                                 : item->ScheduledLength();
        lines += AdvertLog_FN::MakeLogLineFromSeconds(BreakTime, fields_.TXChainCode, cart,
                                                      item->Title(), item->SchedulerReference(),
                                                      length, QString(), i)
                     .toUtf8() +
                 "\r\n";
    }
    return lines;
}

bool cSplitReconcile::SaveBreakIntoLog(const QString& LogFileName, float BreakTime,
                                       const LogItems& BreakItems,
                                       const std::function<void()>& reread) {
    const QString logName = FileSystemUtilities::ForwardSlashes(LogFileName);

    QByteArray old;
    errno = 0;
    // Read before the busy flag is set, so this return has no flag to clear.
    if (!TextFile::ReadBytes(logName, old, cSplitLogFiles::kMaxLogFileBytes)) {
        hvGeneral::ReportError(
            QStringLiteral("opening the current Log File '%1'").arg(LogFileName),
            errno ? hvGeneral::ErrorNumberFromErrno(errno) : hvGeneral::errPathFileAccess, false);
        return false;
    }

    // Every return below must clear this flag first.
    fields_.CopyInProgress = true;
    const QByteArray breakLines = BreakLogLines(BreakTime, BreakItems);
    QByteArray edited;
    edited.reserve(old.size() + breakLines.size());
    bool written = false;
    for (const QByteArray& raw : RawLines(old)) {
        // Line ends are cut for parsing only; raw keeps them for the copy.
        QByteArrayView bytes(raw);
        while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
        const AdvertLog_FN::LogLine line(TextFile::DecodeLine(bytes));
        // Blank lines and lines of other splits never decide where the break goes; they are copied
        // unchanged.
        if (!AdvertLog_FN::TrimBlanks(line.Text()).isEmpty() &&
            (!fields_.BelongsToSplit || fields_.BelongsToSplit(line))) {
            const float time = AdvertLog_FN::GetLogLineTime(line);
            // For break time 36000, old lines at 36000, 36000 and 37800 become the new lines
            // followed by the one at 37800. The match is exact, so BreakTime must equal the time
            // parsed from the log, or the old lines stay beside the new. A break without items
            // just removes its old lines.
            if (time == BreakTime) {
                if (!written) edited += breakLines;
                written = true;
                continue;
            }
            // The log has had no line of this time so far: with lines at 35000 and 37000, a break
            // at 36000 goes between them.
            if (time > BreakTime && !written) {
                edited += breakLines;
                written = true;
            }
        }
        edited += raw;
        // A last line without an end gets one, or break lines added after it would run on in the
        // same line.
        if (!raw.endsWith('\n')) edited += "\r\n";
    }
    // Reached when the split has no line at or after the break time, as in an empty log.
    if (!written) edited += breakLines;

    // One atomic replace: a failed write (a full disk) leaves the log as it was.
    errno = 0;
    if (!TextFile::WriteFileAtomically(logName, edited)) {
        const int number =
            errno ? hvGeneral::ErrorNumberFromErrno(errno) : hvGeneral::errPathFileAccess;
        fields_.CopyInProgress = false;
        hvGeneral::ReportError(QStringLiteral("writing the edited Log File '%1'").arg(LogFileName),
                               number, false);
        return false;
    }
    // Follows the replace so that it reads the new lines.
    if (reread) reread();
    fields_.CopyInProgress = false;
    return true;
}
