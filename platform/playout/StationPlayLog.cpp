/*
 * Turns a play into one tab-separated line in the file of its day, and finds those day files
 * again. Add and PlayLogFiles both get the name from DayFileName, so writing and looking up agree;
 * AllFiles matches the same name pattern in the folder. With no folder set, Add fails and the
 * lists are empty.
 */
#include "platform/playout/StationPlayLog.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"

namespace {

constexpr int kMaxText = 255;
constexpr qint32 kMaxDays = 3660;

// Each control character is replaced by one blank, so a tab or line end inside a text cannot shift
// the fields or split the line.
QString Clean(const QString& text) {
    QString out = text.left(kMaxText);
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return out;
}

// Day 0 is 30 December 1899, so day 45292 is 1 January 2024 and its file is
// "PlayLog-20240101.log".
QDate DateOf(qint32 day) { return QDate(1899, 12, 30).addDays(day); }

QString Number(double value, int decimals) { return QString::number(value, 'f', decimals); }

}  // namespace

QString StationPlayLog::DayFileName(qint32 day) {
    return QStringLiteral("PlayLog-") + DateOf(day).toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".log");
}

bool StationPlayLog::Add(const PlayLog& log) {
    if (folder_.isEmpty()) return false;
    const qint32 day = log.StartDay() > 0 ? log.StartDay() : DateTimeUtilities::Now().Day;
    const HDItemPtr cart = log.HDItem();
    // Cut or filled with zero bytes to one fixed length, so the hex field has the same width in
    // every line.
    QByteArray lines = log.HardwareLines().left(PlayLog::HardwareLineBytes);
    lines.append(QByteArray(PlayLog::HardwareLineBytes - lines.size(), '\0'));
    const QStringList fields = {
        DateOf(day).toString(Qt::ISODate),
        DateTimeUtilities::SecondsToText(log.StartTime(), 1),
        Clean(cart ? cart->HDReference() : QString()),
        Clean(cart ? cart->ReconcileText() : QString()),
        Number(log.Duration(), 3),
        Clean(log.SchedulerReference()),
        QString::number(log.PlayNumber()),
        Clean(log.ComputerName()),
        QString::number(log.StationID()),
        Clean(log.UserName()),
        QString::fromLatin1(lines.toHex()),
        QString::number(log.Flags()),
        QString::number(log.ExtraValue()),
        Clean(log.StudioName()),
        QString::number(log.OnAirMode()),
    };
    return GeneralUtilities::AppendLineToFile(folder_ + QLatin1Char('/') + DayFileName(day),
                                              fields.join(QLatin1Char('\t')), true);
}

QStringList StationPlayLog::PlayLogFiles(qint32 firstDay, qint32 lastDay) const {
    QStringList files;
    if (folder_.isEmpty() || lastDay < firstDay) return files;
    // Both ends count, hence the - 1: from day 1 the last day looked at is 3660. This bounds the
    // file checks for a very wide range.
    lastDay = std::min(lastDay, firstDay + kMaxDays - 1);
    for (qint32 day = firstDay; day <= lastDay; ++day) {
        const QString path = folder_ + QLatin1Char('/') + DayFileName(day);
        if (QFileInfo(path).isFile()) files.append(path);
    }
    return files;
}

QStringList StationPlayLog::AllFiles() const {
    QStringList files;
    if (folder_.isEmpty()) return files;
    // The date in the name has a fixed width with the year first, so name order is also day order.
    const QStringList names =
        QDir(folder_).entryList({QStringLiteral("PlayLog-*.log")}, QDir::Files, QDir::Name);
    for (const QString& name : names) files.append(folder_ + QLatin1Char('/') + name);
    return files;
}
