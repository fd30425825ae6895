/*
 * Writes a date and time by walking a format string from left to right. A first pass looks for a
 * 12-hour marker, because it changes how the hour codes are written wherever it stands. The main
 * pass then takes an escape, a marker or a run of one letter at each step and appends its text.
 * One flag is carried between steps: whether an hour came just before, which makes a short m code
 * mean minutes.
 */
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "platform/utility/DateTimeUtilities.h"

namespace DateTimeUtilities {

namespace {

// The width is a minimum and nothing is cut: 7 in width 2 is "07", 10 in width 1 stays "10".
QString Number(int value, int width) {
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// The marker of a 12-hour format at `i`, and its length; 0 when none stands there.
qsizetype MarkerAt(const QString& format, qsizetype i) {
    if (format.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) return 5;
    if (format.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) return 3;
    return 0;
}

// The case of the first letter decides for the whole marker, so "a/p" at 15:00 gives "p";
// `written` must not be empty.
QString Marker(const QString& written, int hour) {
    const bool pm = hour >= 12;
    const bool lower = written.at(0).isLower();
    QString text = written.size() == 5 ? (pm ? QStringLiteral("PM") : QStringLiteral("AM"))
                                       : (pm ? QStringLiteral("P") : QStringLiteral("A"));
    return lower ? text.toLower() : text;
}

}  // namespace

QString FormatDateTime(const QDateTime& when, const QString& format) {
    const QDate date = when.date();
    const QTime time = when.time();
    const QLocale locale;
    bool twelveHour = false;
    for (qsizetype i = 0; i < format.size(); ++i)
        if (MarkerAt(format, i) > 0) twelveHour = true;
    // Hours 0 and 12 both become 12, and 13 becomes 1.
    const int hour = twelveHour ? (time.hour() % 12 == 0 ? 12 : time.hour() % 12) : time.hour();

    QString text;
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\\')) {
            if (i + 1 < format.size()) text += format.at(i + 1);
            i += 2;
            continue;
        }
        // Checked before the letters, or the M of "AM/PM" would be written as a month.
        if (const qsizetype marker = MarkerAt(format, i); marker > 0) {
            text += Marker(format.mid(i, marker), time.hour());
            i += marker;
            continue;
        }
        const QChar letter = c.toLower();
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == letter) ++run;
        switch (letter.unicode()) {
            case 'd':
                // Letters beyond the longest code start a new one: "ddddd" is dddd followed by d.
                run = std::min<qsizetype>(run, 4);
                text += run <= 2 ? Number(date.day(), static_cast<int>(run))
                                 : locale.dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat
                                                                             : QLocale::LongFormat);
                break;
            case 'w':
                run = std::min<qsizetype>(run, 2);
                if (run == 1) {
                    // Qt counts Monday 1 to Sunday 7; the remainder turns that into Sunday 1 to
                    // Saturday 7.
                    text += QString::number(date.dayOfWeek() % 7 + 1);
                } else {
                    // Sunday counts 0 here. In a year that starts on a Monday, 6 January gives (5
                    // + 1) / 7 + 1 = 1 and 7 January, a Sunday, gives 2.
                    const int firstWeekday = QDate(date.year(), 1, 1).dayOfWeek() % 7;
                    text += QString::number((date.dayOfYear() - 1 + firstWeekday) / 7 + 1);
                }
                break;
            case 'm':
                run = std::min<qsizetype>(run, 4);
                if (afterHour && run <= 2)
                    text += Number(time.minute(), static_cast<int>(run));
                else
                    text += run <= 2 ? Number(date.month(), static_cast<int>(run))
                                     : locale.monthName(date.month(), run == 3 ? QLocale::ShortFormat
                                                                               : QLocale::LongFormat);
                break;
            case 'q':
                run = 1;
                text += QString::number((date.month() - 1) / 3 + 1);
                break;
            case 'y':
                run = run >= 4 ? 4 : (run >= 2 ? 2 : 1);
                text += run == 1   ? QString::number(date.dayOfYear())
                        : run == 2 ? Number(date.year() % 100, 2)
                                   : Number(date.year(), 4);
                break;
            case 'h':
                run = std::min<qsizetype>(run, 2);
                text += Number(hour, static_cast<int>(run));
                break;
            case 'n':
                run = std::min<qsizetype>(run, 2);
                text += Number(time.minute(), static_cast<int>(run));
                break;
            case 's':
                run = std::min<qsizetype>(run, 2);
                text += Number(time.second(), static_cast<int>(run));
                break;
            default:
                run = 1;
                text += c;
                break;
        }
        // Only a blank or a colon keeps the flag, so "hh:mm" has minutes but "h.mm" a month.
        // Escapes and markers skip this line and leave the flag as it is.
        if (letter != QLatin1Char(' ') && letter != QLatin1Char(':')) afterHour = letter == QLatin1Char('h');
        i += run;
    }
    return text;
}

}  // namespace DateTimeUtilities
