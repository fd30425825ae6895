/*
 * Keeps the application log's folder, flags and current file name, and appends lines to that file.
 * OpenAppLog must come first: it fills the state behind L() and has MakeAppLogName work out the
 * name. WriteAppLog then uses that name and renews it when a daily log meets a new date.
 */
#include <QDate>
#include <algorithm>
#include <cmath>

#include "FileSystemUtilities.h"
#include "GeneralUtilities.h"
#include "MessageService.h"
#include "SystemInformation.h"
#include "Tools4_Common.h"
#include "hvGeneral.h"

namespace Tools4_Common {

namespace {

// An empty fileName means that the log is not open. Days are counted from 30 December 1899, and
// day 0 means that none is fixed yet.
struct AppLogState {
    QString folder;
    qint32 flags = 0;
    qint32 day = 0;
    qint16 counter = 0;
    QString fileName;
};

AppLogState& L() {
    static AppLogState state;
    return state;
}

qint32 Today() { return DateTimeUtilities::Now().Day; }

// <folder>/<yyyy-mm-dd>[-<computer>]<counter part>.log
QString LogName(qint32 day, const QString& counterPart) {
    // Day 45000, for example, becomes 2023-03-15. The order of the optional parts is fixed, since
    // ListAppLogFiles builds its names here too.
    const AppLogState& log = L();
    QString name = log.folder + QLatin1Char('/') +
                   QDate(1899, 12, 30).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    if (log.flags & alComputerName) name += QLatin1Char('-') + SystemInformation::ComputerName();
    if (log.flags & alRunCounter) name += counterPart;
    return name + QStringLiteral(".log");
}

}  // namespace

bool OpenAppLog(const QString& folder, qint32 flags) {
    if (folder.isEmpty()) return false;
    AppLogState& log = L();
    log.folder = FileSystemUtilities::ForwardSlashes(folder);
    while (log.folder.size() > 1 && log.folder.endsWith(QLatin1Char('/'))) log.folder.chop(1);
    FileSystemUtilities::CreateFolder(log.folder);
    log.flags = flags;
    // Set before MakeAppLogName, which for a log without the daily flag keeps this day from then
    // on.
    log.day = Today();
    MakeAppLogName();
    return true;
}

void MakeAppLogName() {
    AppLogState& log = L();
    const qint32 today = Today();
    // A new day starts the counter again, so its first file is tried as 001.
    if (((log.flags & alDailyFile) || log.day == 0) && today != log.day) {
        log.counter = 0;
        log.day = today;
    }
    // The counter is 16-bit; at its end the last name is used again rather than none.
    do {
        // Counts up before each try: when 001 and 002 exist, 003 is taken. Without the run counter
        // flag the body runs once and the number stays out of the name.
        if (log.counter < 32767) ++log.counter;
        log.fileName = LogName(
            log.day, QLatin1Char('-') + QString::number(log.counter).rightJustified(3, u'0'));
    } while ((log.flags & alRunCounter) && log.counter < 32767 &&
             FileSystemUtilities::FileExists(log.fileName));
}

bool WriteAppLog(const QString& source, const QString& text) {
    AppLogState& log = L();
    if (log.fileName.isEmpty()) {
        MessageService::Show(
            QStringLiteral(
                "Internal problem writing to Application Log File, please contact Halvane"),
            MessageService::Icon::Warning, MessageService::Buttons::OK);
        return false;
    }
    const QString line = source.isEmpty() ? text : source + QLatin1Char(':') + text;
    if ((log.flags & alDailyFile) && Today() != log.day) MakeAppLogName();
    // The debug log gets the line even when appending to the file fails.
    hvGeneral::DebugLog(QStringLiteral("AppLog: ") + line);
    return GeneralUtilities::AppendLineToFile(log.fileName, line, true);
}

QStringList ListAppLogFiles(DateValue first, DateValue last) {
    QStringList files;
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

void ResetAppLog() { L() = AppLogState(); }

}  // namespace Tools4_Common
