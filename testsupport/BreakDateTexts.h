#pragma once
// The texts a LOG command names a break by, as every route that takes such a command reads
// them: each row names the break at `seconds` (local time) of `day`, or no time at all.
#include <QDateTime>
#include <QString>
#include <vector>

#include "platform/utility/DateTimeUtilities.h"

struct BreakDateText {
    const char* form;
    QString text;
    bool namesTheBreak;  // false: the text is no time
};

inline std::vector<BreakDateText> BreakDateTexts(qint32 day, float seconds) {
    const QDateTime local =
        DateTimeUtilities::DateTimeOf(DateTimeUtilities::StampToDate(SDate{day, seconds}));
    const QString wall = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QString lower = wall;
    lower.replace(u'T', u't');
    return {
        {"UTC, as the links send it", local.toUTC().toString(Qt::ISODate), true},
        {"local time without a zone", wall, true},
        {"a small t", lower, true},
        {"a blank and no seconds", local.toString(QStringLiteral("yyyy-MM-dd HH:mm")), true},
        {"a fraction", wall + QStringLiteral(".000"), true},
        {"an offset from UTC", local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate),
         true},
        {"not a time", QStringLiteral("yesterday"), false},
        {"an hour past the day", local.toString(QStringLiteral("yyyy-MM-dd")) + "T24:00:00", false},
    };
}
