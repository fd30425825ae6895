/*
 * Builds a log's path from its folder and its dated name, and brings a source log into the
 * destination folder. CopyIfNewer compares the file times and hands over to CopyNewLogFile, which
 * checks names and length, marks the copy as running and raises the start and finish signals
 * around CopyIntoDestination. That reads the source line by line, gathers the result in memory and
 * writes it only at the end, so an earlier failure leaves the destination alone.
 */
#include "engine/cSplitLogFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "engine/AdvertLog_FN.h"
#include "platform/utility/Clock.h"
#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"
#include "platform/utility/TextFile.h"
#include "engine/cSplitDebug.h"
#include "engine/LabelLog.h"
#include "common/hvGeneral.h"

namespace {

using AdvertLog_FN::LogLineColumns;
using AdvertLog_FN::TrimBlanks;

const QString kWriteContext = QStringLiteral("writing to the local log file \n");

// The longest token of `letter` at the start of a run of `run` such letters.
qsizetype TokenLength(QChar letter, qsizetype run) {
    // A run longer than its longest token is split, as FormatLogDate moves on by the token and not
    // by the run: "yyyyyy" is read as yyyy and yy, "yyy" as yy and y, "ddddd" as dddd and d.
    switch (letter.unicode()) {
        case 'd':
        case 'm':
            return std::min<qsizetype>(run, 4);
        case 'y':
            return run >= 4 ? 4 : (run >= 2 ? 2 : 1);
        case 'w':
            return std::min<qsizetype>(run, 2);
        default:
            return 1;
    }
}

QString DateToken(const QDate& date, QChar letter, qsizetype length) {
    const QLocale locale;
    // Pads with zeros but never cuts: day 7 at width 2 gives "07", and day 12 at width 1 stays
    // "12".
    const auto number = [](int value, int width) {
        return QString::number(value).rightJustified(width, QLatin1Char('0'));
    };
    switch (letter.unicode()) {
        case 'd':
            if (length <= 2) return number(date.day(), static_cast<int>(length));
            return locale.dayName(date.dayOfWeek(),
                                  length == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        case 'm':
            if (length <= 2) return number(date.month(), static_cast<int>(length));
            return locale.monthName(date.month(),
                                    length == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        case 'y':
            if (length == 1) return QString::number(date.dayOfYear());
            if (length == 2) return number(date.year() % 100, 2);
            return number(date.year(), 4);
        case 'w': {
            // Qt counts Monday 1 to Sunday 7, so the remainder moves only Sunday, to 0.
            const int weekday = date.dayOfWeek() % 7;  // Sunday 0
            if (length == 1) return QString::number(weekday + 1);
            const int firstWeekday = QDate(date.year(), 1, 1).dayOfWeek() % 7;
            // The weekday of 1 January stands for the days of week 1 that fall in the old year. If
            // that day is a Wednesday (3), 4 January gives (3 + 3) / 7 + 1 = 1 and Sunday 5
            // January gives (4 + 3) / 7 + 1 = 2.
            return QString::number((date.dayOfYear() - 1 + firstWeekday) / 7 + 1);
        }
        case 'q':
            // March gives 2 / 3 + 1 = 1 and October gives 9 / 3 + 1 = 4.
            return QString::number((date.month() - 1) / 3 + 1);
        default:
            return QString();
    }
}

QString FormatLogDate(qint32 day, const QString& pattern) {
    // Day 0 is 30 December 1899, so day 2 is 1 January 1900.
    const QDate date = QDate(1899, 12, 30).addDays(day);
    if (!date.isValid()) return QString();
    QString text;
    for (qsizetype i = 0; i < pattern.size();) {
        // Tokens match in either case. There is no quoting, so fixed text with one of these
        // letters belongs in the prefix or suffix.
        const QChar letter = pattern[i].toLower();
        if (!QStringLiteral("dmywq").contains(letter)) {
            text += pattern[i++];
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == letter) ++run;
        const qsizetype length = TokenLength(letter, run);
        text += DateToken(date, letter, length);
        i += length;
    }
    return text;
}

// Held by its writer: a flock or a record lock of another open file (of any process), or a
// change within the last moments, as a scheduler that writes without locking leaves it.
bool StillBeingWritten(QFile& file) {
    const int fd = file.handle();
    if (fd < 0) return false;
    // A shared lock conflicts only with an exclusive one, so other readers do not count as
    // writers. Once granted it lasts until the file is closed, which holds off a writer that uses
    // flock while the copy is read. Any other error, such as a file system without locks, falls
    // through to the next tests.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
    // The zeroed start and length cover the whole file, and the open file description query needs
    // a zero process id. Asking about a read lock finds only write locks, and the query takes no
    // lock itself.
    struct flock query {};
    query.l_type = F_RDLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK) return true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    const qint64 changed =
        static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    // The absolute difference also counts a file stamped slightly ahead of the clock as recent, as
    // a file server's clock may leave it. A change 1999 ms ago is still busy, one 2000 ms ago is
    // not.
    return std::llabs(Clock::NowMs() - changed) < cSplitLogFiles::kStillSeconds * 1000;
}

int Percent(qint64 position, qint64 length) {
    if (length <= 0) return 0;
    // Position 499 of 1000 bytes gives 50. The clamp is needed at the end of a short file:
    // position 50 of 50 would give 102.
    const double percent = std::floor(static_cast<double>(position + 1) / length * 100.0);
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

}  // namespace

cSplitLogFiles::cSplitLogFiles(const Fields& fields, QObject* parent)
    : QObject(parent), fields_(fields) {}

void cSplitLogFiles::Debug(const QString& text) const {
    cSplitDebug::Log(fields_.SplitNumber, text);
}

// ---- Names and folders -------------------------------------------------------------------------

QString cSplitLogFiles::LogSourceDirectory() const {
    return hvGeneral::ExpandEnvVariables(fields_.SourceDirectoryRaw);
}

QString cSplitLogFiles::LogDestinationDirectory() const {
    return hvGeneral::ExpandEnvVariables(fields_.DestinationDirectoryRaw);
}

QString cSplitLogFiles::GetLogFileName(qint32 LogDate, bool Reconciliation) const {
    // Prefix "A", pattern "yymmdd", suffix "B" and extension "log" give "A240305B.log" for 5 March
    // 2024.
    return fields_.Prefix + FormatLogDate(LogDate, fields_.DateFormat) + fields_.Suffix +
           QLatin1Char('.') + (Reconciliation ? fields_.RecExtension : fields_.Extension);
}

// An unset folder names no file, rather than one in the file system's root.
QString cSplitLogFiles::LogFileInFolder(const QString& folder, qint32 logDate,
                                        bool reconciliation) const {
    QString path;
    if (!folder.trimmed().isEmpty()) {
        FileSystemUtilities::JoinInFolder(folder, GetLogFileName(logDate, reconciliation), path);
    }
    return path;
}

QString cSplitLogFiles::GetSourceLogFileName(qint32 LogDate, bool Reconciliation) const {
    return LogFileInFolder(LogSourceDirectory(), LogDate, Reconciliation);
}

QString cSplitLogFiles::GetDestLogFileName(qint32 LogDate, bool Reconciliation) const {
    return LogFileInFolder(LogDestinationDirectory(), LogDate, Reconciliation);
}

QString cSplitLogFiles::SourceOf(const QString& localLog) const {
    QString path;
    const QString folder = LogSourceDirectory();
    if (!folder.trimmed().isEmpty()) {
        // Reuses the local log's own name instead of formatting a date again, so the two still
        // match after the name settings have changed.
        FileSystemUtilities::JoinInFolder(folder, FileSystemUtilities::FileNamePart(localLog),
                                          path);
    }
    return path;
}

// ---- Copy of a newer source log ----------------------------------------------------------------

bool cSplitLogFiles::CopyIfNewer(const QString& source, const QString& destination, bool& copied) {
    copied = false;
    // A source without content is not a failure: true with copied false means there was nothing to
    // do.
    if (FileSystemUtilities::FileLength(source) <= 0) return true;
    const qint64 destinationTime = FileSystemUtilities::FileTime(destination).value_or(0);
    qint64 sourceTime = 0;
    if (const auto time = FileSystemUtilities::FileTime(source)) {
        sourceTime = *time;
    } else {
        // The source time stays 0 here, so after this error line the source does not count as
        // newer and no copy is tried.
        emit ErrorLogLine(QStringLiteral("[Code:E%1]Problem checking File Date/Time Stamp during "
                                         "CheckForNewLogFile")
                              .arg(hvGeneral::errFileNotFound));
    }
    // Equal times copy nothing, and a destination changed after its source, for example by a saved
    // break, is kept.
    if (sourceTime <= destinationTime) return true;
    if (!CopyNewLogFile(source, destination)) return false;
    copied = true;
    return true;
}

// ---- Copy of a source log ----------------------------------------------------------------------

void cSplitLogFiles::RaiseProgress(int percent, int& lastRaised) {
    // Several lines often fall within one percent, and listeners hear of it once. The caller
    // starts lastRaised at -1 so that 0 is raised too.
    if (percent == lastRaised) return;
    lastRaised = percent;
    emit ImportingLogFileProgress(static_cast<qint16>(percent));
}

bool cSplitLogFiles::CopyNewLogFile(const QString& SourceFileName, const QString& DestFileName) {
    Debug(QStringLiteral("CopyNewLogFile:SourceFileName:") + SourceFileName.trimmed() +
          QLatin1Char(',') + DestFileName);
    // The refusals from here to the size limit come before the start signal, so they owe no finish
    // signal.
    if (SourceFileName.isEmpty() || DestFileName.isEmpty()) {
        Debug(QStringLiteral("Exit as no Source/Destination supplied"));
        return false;
    }
    const qint64 length = static_cast<qint64>(FileSystemUtilities::FileLength(SourceFileName));
    Debug(QStringLiteral("Source file length:") + QString::number(length));
    if (length <= 0) return false;
    if (length > kMaxLogFileBytes) {
        Debug(QStringLiteral("Exit as the source is larger than any log"));
        return false;
    }

    fields_.CopyInProgress = true;
    emit ImportingLogFileStart();
    bool copied = false;
    // An exception ends here as a reported, failed copy. Without the catch the busy flag would
    // stay set and the finish signal would be missing.
    try {
        copied = CopyIntoDestination(SourceFileName, DestFileName, length);
    } catch (...) {
        hvGeneral::ReportError(kWriteContext, hvGeneral::errInvalidProcedureCall, false);
    }
    fields_.CopyInProgress = false;
    emit ImportingLogFileFinish();
    return copied;
}

bool cSplitLogFiles::CopyIntoDestination(const QString& sourceName, const QString& destinationName,
                                         qint64 length) {
    Debug(QStringLiteral("Open SourceFile"));
    QFile source(FileSystemUtilities::ForwardSlashes(sourceName));
    if (!source.open(QIODevice::ReadOnly)) {
        const QString description = source.errorString();
        Debug(QStringLiteral("Failed: Error- ") + description);
        MessageService::Show(QStringLiteral("There was a problem opening the log file to store "
                                            "locally\nThe error was: ") +
                                 description,
                             MessageService::Icon::Information);
        return false;
    }
    // Comes after the open because the lock and time tests work on the file's descriptor.
    if (StillBeingWritten(source)) {
        Debug(QStringLiteral("Failed:Locked for Writing"));
        return false;
    }
    Debug(QStringLiteral("OK"));

    // The copy is made in memory and replaces the destination in one step at the end.
    Debug(QStringLiteral("Open DestFile"));
    QStringList lines;
    QByteArray converted;
    bool failed = false;
    // Negative means no line has been taken yet, which keeps an empty line from heading the copy.
    float lastTime = -1;
    int lastProgress = -1;
    while (!failed && !source.atEnd()) {
        RaiseProgress(Percent(source.pos(), length), lastProgress);
        const qint64 before = source.pos();
        const QString line = hvGeneral::ReadTextLine(&source);
        // A read that reports no error but does not move on would repeat for ever, so an unchanged
        // position counts as a device error.
        if (source.error() != QFileDevice::NoError || source.pos() == before) {
            hvGeneral::ReportError(kWriteContext, hvGeneral::errDeviceIO, false,
                                   source.errorString());
            failed = true;
            break;
        }
        // The source's own blank lines go, since the separators are set anew below.
        if (TrimBlanks(line).isEmpty()) continue;
        if (LogLineColumns(line, 10, 10) == QLatin1String("LABL START")) {
            QBuffer buffer(&converted);
            buffer.open(QIODevice::WriteOnly);
            // The converter reads on from the same open source, so the loop has nothing left to do
            // afterwards. The lines gathered so far stay ahead of the converted ones.
            failed = !LabelLog::ConvertLabelLogFile(
                source, buffer, fields_.Store.get(),
                [this, &lastProgress](int progress) { RaiseProgress(progress, lastProgress); });
            break;
        }
        const AdvertLog_FN::LogLine normalised(line);
        const float time = AdvertLog_FN::GetLogLineTime(normalised);
        // Three lines at 36000, 36000 and 37800 seconds come out as two lines, an empty one and
        // the third.
        if (lastTime >= 0 && time != lastTime) lines << QString();
        lastTime = time;
        lines << normalised.Line();
    }
    Debug(QStringLiteral("Close SourceFile"));
    source.close();
    Debug(QStringLiteral("Close DestFile"));
    // Tested before anything is written, so a read or conversion failure keeps the old
    // destination.
    if (failed) return false;

    // Cleared so that an error left by an earlier call is not reported as the cause. If it is
    // still 0 after a failed write, the general path error is used.
    errno = 0;
    if (!TextFile::WriteFileAtomically(FileSystemUtilities::ForwardSlashes(destinationName),
                                       TextFile::EncodeLines(lines) + converted)) {
        const int number =
            errno ? hvGeneral::ErrorNumberFromErrno(errno) : hvGeneral::errPathFileAccess;
        hvGeneral::ReportError(kWriteContext, number, false);
        return false;
    }
    return true;
}
