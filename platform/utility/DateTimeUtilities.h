#pragma once
#include <QDateTime>
#include <QString>

// The date-time record of a break or an event: a day number counted as automation dates count
// (day 0 is 30 December 1899) and the seconds since that day's midnight, local wall-clock
// time unless a caller says otherwise. Day -1 or seconds -1 mark a record that holds no date.
struct SDate {
    qint32 Day = 0;
    float Seconds = 0;
};

// A date value: an OLE automation date (days since 30 December 1899, the fraction the time of
// day; before that day the fraction still counts forward from midnight). It carries no time
// zone: local time unless a caller says it holds UTC, exactly as the Windows programs kept it.
using DateValue = double;

// Dates and times for every program, read from the one clock of Clock.h.
//
// Conversions between local time and UTC follow the computer's time zone. A local time that
// the change to summer time skips (01:30 on the last Sunday of March in London) is read with
// the offset in force before the change (as 02:30 summer time); a local time that occurs twice
// when summer time ends is the first of the two.
//
// SecondsToText(seconds, format) layouts, fixed for the whole system. The value is first
// limited to 0 .. 359,999.999 (a value that is not a number counts as 0), rounded to the
// millisecond, then cut (never rounded up) to what the layout shows. Hours and minutes are
// zero-padded to two digits and grow to more when needed; "total minutes" counts the hours in.
//
//   format  role                                    layout             3725.56 s gives
//   1       player position and length, comm log    HH:MM:SS.hh        "01:02:05.56"
//   2       time of day; log lines, keys, lengths   HH:MM:SS           "01:02:05"
//   3       minutes and seconds                     MM:SS total min.   "62:05"
//   4       log viewer time of day                  HH:MM:SS           "01:02:05"
//   14      hour and minute                         HH:MM              "01:02"
//   22      remaining time, item of an hour or more H:MM:SS            "1:02:05"
//   23      remaining time, shorter item            MM:SS.t total min. "62:05.5"
//   202     length in lists                         M:SS in 5 places,  "62:05" (65 s: " 1:05")
//                                                   blanks in front
//   203     total length of a break                 MM:SS total min.   "62:05"
//   other   as format 2
//
// StampText(stamp, format) for every format: "YYYY-MM-DD HH:MM:SS", the date of the day
// number and the seconds as format 2 writes them; a negative time of day is written
// "--:--:--" ("2024-03-07 --:--:--"). Day numbers are held to 1 January 100 .. 31 December
// 9999, as automation dates are.
//
// ParseIsoStamp accepts, after blanks at both ends are removed, at most 64 characters of
//   YYYY-MM-DD                       midnight of that day
//   YYYY-MM-DD<sep>HH:MM[:SS[.f]]    <sep> is "T", "t" or one blank; the fraction "." or ","
//                                    and 1 to 9 digits
// followed by an optional zone: "Z" or "z" (UTC), or "+" / "-" and HH, HHMM or HH:MM (hours
// 0-23, minutes 0-59). Years 0100-9999, real calendar days, hours 00-23, minutes and seconds
// 00-59. A text with a zone is converted to local time; a text without one is taken as it
// stands (the caller knows whether it wrote local time or UTC). Anything else is refused:
// false, and the record becomes day 0 with 0 seconds.
namespace DateTimeUtilities {

// Now, as a local record; its day is today's day number.
SDate Now();
// Now as local and UTC date-times.
QDateTime NowDateTime();
QDateTime NowUtc();

SDate MakeStamp(qint32 day, double seconds);
// Both fields equal.
bool StampsEqual(const SDate& a, const SDate& b);
// By day, then by seconds: negative when `a` is earlier, 0 when equal, positive when later.
int CompareStamps(const SDate& a, const SDate& b);

// Elapsed seconds from the stamp (local time) to now: negative for a future stamp. Seconds
// outside 0..86400 count into the neighbouring days.
double SecondsSince(const SDate& stamp);
// Elapsed seconds from now to the stamp; -SecondsSince.
double SecondsUntil(const SDate& stamp);
// The local record `seconds` of elapsed time after (before, when negative) the stamp.
SDate AddSeconds(const SDate& stamp, double seconds);

// Date value <-> record, field for field: no time-zone conversion. StampToDate is the day plus
// the seconds as a fraction of the day.
SDate DateToStamp(DateValue date);
// The date and time fields of `when` as they stand, whatever its Qt::TimeSpec.
SDate DateToStamp(const QDateTime& when);
DateValue StampToDate(const SDate& stamp);
// A local record as UTC. A record that holds no date comes back unchanged.
SDate StampToUtc(const SDate& stamp);

// A date value's fields taken as local time (LocalToUtc) or UTC (UtcToLocal) and converted.
DateValue LocalToUtc(DateValue date);
DateValue UtcToLocal(DateValue date);

// Fields of a date-time as a date value, and back into a date-time of the given Qt::TimeSpec. With
// Qt::LocalTime Qt moves a time that summer time skips; use Qt::UTC to keep any fields.
DateValue DateValueOf(const QDateTime& when);
QDateTime DateTimeOf(DateValue date, Qt::TimeSpec timeSpec = Qt::LocalTime);

// A file time (FileSystemUtilities::FileTime: milliseconds since 1970-01-01 UTC) as a local
// date value.
DateValue FileTimeToDate(qint64 msSinceEpoch);

bool ParseIsoStamp(const QString& text, SDate& stamp);
QString StampText(const SDate& stamp, int format = 2);
QString SecondsToText(double seconds, int format);

// A date and time written by a format of codes, letters in any case: d dd (day), ddd dddd
// (weekday name), w (weekday, Sunday 1), ww (week of the year, the week of 1 January being 1,
// weeks from Sunday), m mm (month; the minute right after h or hh), mmm mmmm (month name),
// q (quarter), y (day of the year), yy yyyy (year), h hh (hour), n nn (minute), s ss
// (second), AM/PM am/pm A/P a/p (12-hour clock with that marker); "\" copies the next
// character, every other character stands as it is. Names are those of the default locale.
QString FormatDateTime(const QDateTime& when, const QString& format);

// The "Set Time" pulse: sets the clock to the nearest whole minute plus `offsetSeconds`.
// On the system clock this needs the CAP_SYS_TIME capability; false when refused.
bool SetClock(int offsetSeconds);

// Returns after `seconds` (limited to 0 .. 86,400) while the thread's events keep being
// processed, so timers, network lines and player events run inside the wait, also another
// Wait. On the test clock it processes the pending events once, advances the clock by
// `seconds` and returns without sleeping. `flags` has no meaning here.
void Wait(double seconds, qint16 flags = 0);

}  // namespace DateTimeUtilities
