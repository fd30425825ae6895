/*
 * Writes the application log to a dated text file in one folder, cuts a repeating line down to a
 * few copies and a count, and moves a full file aside. OpenAppLog has to come first, as lines are
 * refused until it has set a file name. Each line then passes through WriteLine, which follows the
 * change of day and decides what is folded, and Append, which watches the size and writes. They
 * share one state behind a non-recursive lock, which the inner helpers expect their caller to
 * hold.
 */
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <algorithm>
#include <cmath>

#include "platform/utility/Clock.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "platform/utility/SystemInformation.h"
#include "common/Tools4_Common.h"
#include "common/hvGeneral.h"

namespace Tools4_Common {

namespace {

// A line written lately, and how often it came again since.
struct RecentLine {
    QString source;
    QString text;
    qint64 sinceMs = 0;  // when its window began
    int written = 0;     // occurrences written in the window
    qint64 more = 0;     // occurrences left out, for the summary
};

struct AppLogState {
    QString folder;
    qint32 flags = 0;
    qint32 day = 0;
    qint16 counter = 0;
    QString fileName;
    qint64 size = -1;  // of fileName as this program knows it; -1 not yet read
    QList<RecentLine> recent;
    AppLogLimits limits;
};

AppLogState& L() {
    static AppLogState state;
    return state;
}

// Network handlers and the main loop both write; the state is changed by one at a time.
QMutex& Lock() {
    static QMutex mutex;
    return mutex;
}

qint32 Today() { return DateTimeUtilities::Now().Day; }

// <folder>/<yyyy-mm-dd>[-<computer>]<counter part>.log
QString LogName(qint32 day, const QString& counterPart) {
    const AppLogState& log = L();
    // Day 0 is 30 December 1899, so day 2 gives 1900-01-01.
    QString name = log.folder + QLatin1Char('/') +
                   QDate(1899, 12, 30).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    if (log.flags & alComputerName) name += QLatin1Char('-') + SystemInformation::ComputerName();
    if (log.flags & alRunCounter) name += counterPart;
    return name + QStringLiteral(".log");
}

void FlushRecent(AppLogState& log, qint64 now, bool all);

}  // namespace

bool OpenAppLog(const QString& folder, qint32 flags) {
    if (folder.isEmpty()) return false;
    const QMutexLocker locker(&Lock());
    AppLogState& log = L();
    // Counts still pending belong to the old file, so they are written before the folder and name
    // change.
    if (!log.fileName.isEmpty()) FlushRecent(log, 0, true);
    log.size = -1;
    log.folder = FileSystemUtilities::ForwardSlashes(folder);
    while (log.folder.size() > 1 && log.folder.endsWith(QLatin1Char('/'))) log.folder.chop(1);
    FileSystemUtilities::CreateFolder(log.folder);
    log.flags = flags;
    log.day = Today();
    MakeAppLogName();
    return true;
}

// Takes no lock, because OpenAppLog and WriteLine call it while holding it. With alRunCounter it
// looks for a free number: if -001 and -002 exist, a fresh counter ends at 3. Without that flag
// the loop runs once and the counter rises unseen.
void MakeAppLogName() {
    AppLogState& log = L();
    const qint32 today = Today();
    if (((log.flags & alDailyFile) || log.day == 0) && today != log.day) {
        log.counter = 0;
        log.day = today;
    }
    // The counter is 16-bit; at its end the last name is used again rather than none.
    do {
        if (log.counter < 32767) ++log.counter;
        log.fileName = LogName(
            log.day, QLatin1Char('-') + QString::number(log.counter).rightJustified(3, u'0'));
    } while ((log.flags & alRunCounter) && log.counter < 32767 &&
             FileSystemUtilities::FileExists(log.fileName));
}

namespace {

QString Joined(const QString& source, const QString& text) {
    return source.isEmpty() ? text : source + QLatin1Char(':') + text;
}

// Moves the full file aside as <name>.1 (the older ones one further, the oldest dropped).
void Rotate(AppLogState& log) {
    const QString& name = log.fileName;
    const int kept = std::max(log.limits.keptFiles, 0);
    // With three files kept, .3 is deleted, .2 becomes .3, .1 becomes .2 and the log becomes .1.
    // The highest number goes first because QFile::rename does not overwrite an existing file.
    QFile::remove(name + QLatin1Char('.') + QString::number(kept));
    for (int n = kept - 1; n >= 1; --n)
        QFile::rename(name + QLatin1Char('.') + QString::number(n),
                      name + QLatin1Char('.') + QString::number(n + 1));
    if (kept == 0 || !QFile::rename(name, name + QStringLiteral(".1"))) QFile::remove(name);
    log.size = 0;
}

bool Append(AppLogState& log, const QString& line) {
    hvGeneral::DebugLog(QStringLiteral("AppLog: ") + line);
    const qint64 bytes = line.toUtf8().size() + 2;
    if (log.size < 0) log.size = std::max<qint64>(QFileInfo(log.fileName).size(), 0);
    // Another program may share the file: its real size decides before anything is moved.
    if (log.size + bytes > log.limits.maxFileBytes) {
        log.size = std::max<qint64>(QFileInfo(log.fileName).size(), 0);
        // An empty file is not rotated, so a single line longer than the whole limit is still
        // written. With a limit of 1000 and 990 bytes present, a 20-byte line counts as 22 and
        // causes the move.
        if (log.size > 0 && log.size + bytes > log.limits.maxFileBytes) Rotate(log);
    }
    // The folder is made when the file cannot be opened, not checked on every line.
    const bool written = GeneralUtilities::AppendLineToFile(log.fileName, line, false) ||
                         GeneralUtilities::AppendLineToFile(log.fileName, line, true);
    if (written) log.size += bytes;
    return written;
}

bool WriteSummary(AppLogState& log, const RecentLine& entry) {
    if (entry.more <= 0) return true;
    return Append(log, Joined(entry.source, QStringLiteral("... ") +
                                                QLocale(QLocale::English).toString(entry.more) +
                                                QStringLiteral(" more ") + entry.text));
}

// Summaries of the lines whose window has passed; those lines are written afresh next time.
void FlushRecent(AppLogState& log, qint64 now, bool all) {
    for (qsizetype n = 0; n < log.recent.size();) {
        // The window runs from the line's first occurrence and repeats do not extend it, so a line
        // that never stops still gets its summaries. With all set, now is not looked at and
        // callers may pass 0.
        if (all || now - log.recent[n].sinceMs >= log.limits.repeatWindowMs) {
            WriteSummary(log, log.recent[n]);
            log.recent.removeAt(n);
        } else {
            ++n;
        }
    }
}

}  // namespace

namespace {

bool WriteLine(const QString& source, const QString& text, bool foldRepeats) {
    const QMutexLocker locker(&Lock());
    AppLogState& log = L();
    if (log.fileName.isEmpty()) {
        MessageService::Show(
            QStringLiteral(
                "Internal problem writing to Application Log File, please contact Halvane"),
            MessageService::Icon::Warning, MessageService::Buttons::OK);
        return false;
    }
    if ((log.flags & alDailyFile) && Today() != log.day) {
        // The old day's counts go to the old day's file, so this comes before the new name. The
        // size is marked unread afterwards because it belonged to that file.
        FlushRecent(log, 0, true);
        MakeAppLogName();
        log.size = -1;
    }
    const qint64 now = Clock::MonotonicMs();
    FlushRecent(log, now, false);
    if (!foldRepeats) return Append(log, Joined(source, text));
    for (RecentLine& entry : log.recent) {
        if (entry.text != text || entry.source != source) continue;
        // With repeatsWritten at 3, the first three occurrences are written and ten more leave
        // only a count of 10. The caller gets true for a line that was only counted.
        if (entry.written >= log.limits.repeatsWritten) {
            ++entry.more;
            return true;
        }
        ++entry.written;
        return Append(log, Joined(source, text));
    }
    // The oldest entry gives way, its count written first. The lower bound of 1 keeps first() from
    // being called on an empty list when the limit is 0 or less.
    if (log.recent.size() >= std::max(log.limits.recentLines, 1)) {
        WriteSummary(log, log.recent.first());
        log.recent.removeFirst();
    }
    log.recent.append({source, text, now, 1, 0});
    return Append(log, Joined(source, text));
}

}  // namespace

bool WriteAppLog(const QString& source, const QString& text) { return WriteLine(source, text, true); }

bool WriteAppLogRecord(const QString& source, const QString& text) { return WriteLine(source, text, false); }

// Writes pending counts without waiting for their windows, which otherwise are checked only when
// another line is written.
void FlushAppLog() {
    const QMutexLocker locker(&Lock());
    AppLogState& log = L();
    if (!log.fileName.isEmpty()) FlushRecent(log, 0, true);
}

AppLogLimits GetAppLogLimits() {
    const QMutexLocker locker(&Lock());
    return L().limits;
}

void SetAppLogLimits(const AppLogLimits& limits) {
    const QMutexLocker locker(&Lock());
    L().limits = limits;
}

QStringList ListAppLogFiles(DateValue first, DateValue last) {
    QStringList files;
    // NaN and infinity give an empty list, as does a first day after the last.
    if (!std::isfinite(first) || !std::isfinite(last)) return files;
    // Automation dates run from 1 January 100 to 31 December 9999.
    const double firstDay = std::max(std::nearbyint(first), -657434.0);
    const double lastDay = std::min(std::nearbyint(last), 2958465.0);
    for (double day = firstDay; day <= lastDay; ++day) {
        const QString name = LogName(static_cast<qint32>(day), QStringLiteral("-???"));
        if (FileSystemUtilities::FileLength(name) >= 0) files.append(name);
    }
    return files;
}

QString AppLogFolder() { return L().folder; }
qint32 AppLogFlags() { return L().flags; }
qint32 AppLogDay() { return L().day; }
qint16 AppLogCounter() { return L().counter; }
QString AppLogFileName() { return L().fileName; }

// Drops pending counts without writing them and puts the limits back to their defaults. Writing
// then fails until OpenAppLog is called again.
void ResetAppLog() {
    const QMutexLocker locker(&Lock());
    L() = AppLogState();
}

}  // namespace Tools4_Common
