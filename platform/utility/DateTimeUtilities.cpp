/*
 * Converts between day-and-seconds records, automation date values, Qt date-times and text, and
 * reads or sets the process clock. Most conversions go through one integer form, wall
 * milliseconds, with a step into it and a step out for each representation. Instants, true UTC
 * milliseconds, are a separate notion: LocalWallOfInstant and InstantOfLocalWall lead from one to
 * the other, and elapsed time is computed on instants. Wait stands apart and either runs an event
 * loop, sleeps or moves the test clock.
 */
#include "platform/utility/DateTimeUtilities.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "platform/utility/Clock.h"

namespace DateTimeUtilities {
namespace {

// Internally a date and time is "wall milliseconds": its fields counted as milliseconds since
// 1970-01-01 00:00 as if they were UTC. For UTC fields that is the instant itself.
constexpr qint64 DayMs = 86400000;
constexpr qint64 EpochDay = 25569;             // 1970-01-01 as an automation day number
constexpr qint64 JulianDayOfEpoch = 2440588;   // 1970-01-01 as a Julian day
constexpr qint32 FirstDay = -657434;           // 0100-01-01, the first automation date
constexpr qint32 LastDay = 2958465;            // 9999-12-31, the last one
constexpr double MaxTextSeconds = 359999.999;  // 99:59:59.999
constexpr double MaxStepSeconds = 1e11;        // beyond every date the records can hold

// Plain division cuts towards zero, which would put times before 1970 in the wrong day.
// FloorDiv(-1, DayMs) is -1 and FloorMod gives 86399999, the last millisecond of the day before.
qint64 FloorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
qint64 FloorMod(qint64 a, qint64 b) { return a - FloorDiv(a, b) * b; }

double Finite(double value, double limit) {
    return std::isfinite(value) ? std::clamp(value, -limit, limit) : 0.0;
}

qint64 WallOfStamp(const SDate& stamp) {
    const qint64 day = std::clamp(stamp.Day, FirstDay, LastDay);
    // Seconds outside the day simply add up: day 25570 with 90000 s is 86400000 + 90000000, 01:00
    // on the following day.
    return (day - EpochDay) * DayMs + std::llround(Finite(stamp.Seconds, MaxStepSeconds) * 1000);
}

SDate StampOfWall(qint64 wall) {
    const qint64 day = FloorDiv(wall, DayMs) + EpochDay;
    SDate stamp;
    stamp.Day = static_cast<qint32>(std::clamp<qint64>(day, FirstDay, LastDay));
    // A float between 65536 and 86400 moves in steps of 1/128 s, so late in the day a time can
    // come back a few milliseconds off.
    stamp.Seconds = static_cast<float>(FloorMod(wall, DayMs) / 1000.0);
    return stamp;
}

qint64 WallOfDateValue(DateValue date) {
    const double value =
        std::isfinite(date) ? std::clamp(date, double(FirstDay), LastDay + 0.99999999) : 0.0;
    // The whole part is cut towards zero and the fraction taken without its sign: -1.25 is day -1
    // at 06:00, not 18:00 of day -2.
    const double day = std::trunc(value);
    const qint64 ms = std::llround(std::fabs(value - day) * DayMs);
    return (static_cast<qint64>(day) - EpochDay) * DayMs + ms;
}

DateValue DateValueOfWall(qint64 wall) {
    const qint64 day = FloorDiv(wall, DayMs) + EpochDay;
    const double fraction = double(FloorMod(wall, DayMs)) / DayMs;
    // Before day 0 the time is subtracted, the reverse of WallOfDateValue: day -1 at 06:00 is
    // -1.25.
    return day >= 0 ? day + fraction : day - fraction;
}

qint64 WallOfFields(const QDate& date, const QTime& time) {
    const qint64 ms = time.isValid() ? time.msecsSinceStartOfDay() : 0;
    return (date.toJulianDay() - JulianDayOfEpoch) * DayMs + ms;
}

// Offset of local time from UTC at an instant, in milliseconds.
qint64 OffsetMs(qint64 instant) {
    const time_t seconds = static_cast<time_t>(FloorDiv(instant, 1000));
    tm fields{};
    if (!localtime_r(&seconds, &fields)) return 0;
    return qint64(fields.tm_gmtoff) * 1000;
}

qint64 LocalWallOfInstant(qint64 instant) {
    // localtime_r need not read the zone settings itself, so tzset does it before the offset is
    // taken.
    tzset();
    return instant + OffsetMs(instant);
}

qint64 InstantOfLocalWall(qint64 wall) {
    tzset();
    // The offsets a day before and after cover both sides of any change near this time.
    const qint64 before = wall - OffsetMs(wall - DayMs);
    const qint64 after = wall - OffsetMs(wall + DayMs);
    // A candidate fits when converting it back gives the same wall time. Far from a change both
    // are the same instant.
    const bool beforeFits = before + OffsetMs(before) == wall;
    const bool afterFits = after + OffsetMs(after) == wall;
    // When London's clocks go back, 01:30 gives 00:30 and 01:30 UTC, both fitting, and the earlier
    // is taken. When they go forward, 01:30 gives 01:30 and 00:30 UTC and neither fits; the first
    // is returned, which reads as 02:30 summer time.
    if (beforeFits && afterFits) return std::min(before, after);
    if (afterFits) return after;
    return before;  // fits, or the time lies in the gap of a change to summer time
}

qint64 InstantOfStamp(const SDate& stamp) { return InstantOfLocalWall(WallOfStamp(stamp)); }

bool HoldsNoDate(const SDate& stamp) { return stamp.Day == -1 || stamp.Seconds == -1.0f; }

QString TwoDigits(qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Reads exactly `count` ASCII digits at `pos`.
bool ReadDigits(const QString& text, qsizetype& pos, int count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text.at(pos + i).unicode();
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    pos += count;
    return true;
}

// A mismatch leaves `pos` alone, so the parser can also use this to test for optional characters.
bool ReadChar(const QString& text, qsizetype& pos, QChar expected) {
    if (pos >= text.size() || text.at(pos) != expected) return false;
    ++pos;
    return true;
}

// "+HH", "+HHMM" or "+HH:MM" (or with "-"); the offset east of UTC.
bool ReadOffset(const QString& text, qsizetype& pos, qint64& offsetMs) {
    const int sign = text.at(pos) == QLatin1Char('-') ? -1 : 1;
    ++pos;
    int hours = 0;
    int minutes = 0;
    if (!ReadDigits(text, pos, 2, hours)) return false;
    // Whatever follows the hours must be minutes, with or without a colon, so "+02:" is refused.
    // "-05:30" gives -(5 * 60 + 30) * 60000 = -19800000.
    if (pos < text.size()) {
        ReadChar(text, pos, QLatin1Char(':'));
        if (!ReadDigits(text, pos, 2, minutes)) return false;
    }
    if (hours > 23 || minutes > 59) return false;
    offsetMs = sign * (hours * 60 + minutes) * 60000LL;
    return true;
}

// The ISO text as wall milliseconds of local time (or as written, without a zone).
bool ParseIso(const QString& text, qint64& wall) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 64) return false;
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDigits(t, pos, 4, year) || !ReadChar(t, pos, QLatin1Char('-')) ||
        !ReadDigits(t, pos, 2, month) || !ReadChar(t, pos, QLatin1Char('-')) ||
        !ReadDigits(t, pos, 2, day))
        return false;
    if (year < 100 || !QDate::isValid(year, month, day)) return false;
    qint64 fractionMs = 0;
    bool zoned = false;
    qint64 offsetMs = 0;
    if (pos < t.size()) {
        const QChar sep = t.at(pos++);
        if (sep != QLatin1Char('T') && sep != QLatin1Char('t') && sep != QLatin1Char(' '))
            return false;
        if (!ReadDigits(t, pos, 2, hour) || !ReadChar(t, pos, QLatin1Char(':')) ||
            !ReadDigits(t, pos, 2, minute))
            return false;
        if (ReadChar(t, pos, QLatin1Char(':'))) {
            if (!ReadDigits(t, pos, 2, second)) return false;
            if (ReadChar(t, pos, QLatin1Char('.')) || ReadChar(t, pos, QLatin1Char(','))) {
                int digits = 0;
                double fraction = 0;
                double scale = 0.1;
                for (; pos < t.size() && t.at(pos) >= QLatin1Char('0') &&
                       t.at(pos) <= QLatin1Char('9');
                     ++pos, ++digits, scale /= 10)
                    fraction += (t.at(pos).unicode() - u'0') * scale;
                if (digits < 1 || digits > 9) return false;
                // This can reach 1000: ".9999" rounds up, and the sum below carries it into the
                // next second, even past midnight.
                fractionMs = std::llround(fraction * 1000);
            }
        }
        if (hour > 23 || minute > 59 || second > 59) return false;
        if (pos < t.size()) {
            const QChar zone = t.at(pos);
            if (zone == QLatin1Char('Z') || zone == QLatin1Char('z')) {
                ++pos;
                zoned = true;
            } else if (zone == QLatin1Char('+') || zone == QLatin1Char('-')) {
                if (!ReadOffset(t, pos, offsetMs)) return false;
                zoned = true;
            } else {
                return false;
            }
        }
    }
    if (pos != t.size()) return false;
    wall = WallOfFields(QDate(year, month, day), QTime(0, 0)) +
           ((hour * 60LL + minute) * 60 + second) * 1000 + fractionMs;
    // Subtracting the offset gives the instant: 12:00+02:00 is 10:00 UTC, which is then turned
    // into local time.
    if (zoned) wall = LocalWallOfInstant(wall - offsetMs);
    return true;
}

}  // namespace

SDate Now() { return StampOfWall(LocalWallOfInstant(Clock::NowMs())); }

QDateTime NowDateTime() { return Clock::Now(); }

QDateTime NowUtc() { return QDateTime::fromMSecsSinceEpoch(Clock::NowMs(), Qt::UTC); }

SDate MakeStamp(qint32 day, double seconds) {
    SDate stamp;
    // The day is stored as given; the conversions limit it when they read the record.
    stamp.Day = day;
    stamp.Seconds = static_cast<float>(Finite(seconds, MaxStepSeconds));
    return stamp;
}

bool StampsEqual(const SDate& a, const SDate& b) {
    return a.Day == b.Day && a.Seconds == b.Seconds;
}

// Fields are compared as they stand, so day 10 with 86400 s comes before day 11 with 0 s although
// both name the same moment.
int CompareStamps(const SDate& a, const SDate& b) {
    if (a.Day != b.Day) return a.Day < b.Day ? -1 : 1;
    if (a.Seconds == b.Seconds) return 0;
    return a.Seconds < b.Seconds ? -1 : 1;
}

double SecondsSince(const SDate& stamp) {
    // Both ends are instants, so a change of summer time counts truly: from midnight to noon on
    // the day clocks go forward an hour is 39600 s.
    return (Clock::NowMs() - InstantOfStamp(stamp)) / 1000.0;
}

double SecondsUntil(const SDate& stamp) { return -SecondsSince(stamp); }

SDate AddSeconds(const SDate& stamp, double seconds) {
    const qint64 step = std::llround(Finite(seconds, MaxStepSeconds) * 1000);
    return StampOfWall(LocalWallOfInstant(InstantOfStamp(stamp) + step));
}

SDate DateToStamp(DateValue date) { return StampOfWall(WallOfDateValue(date)); }

SDate DateToStamp(const QDateTime& when) {
    if (!when.date().isValid()) return SDate{-1, -1};
    return StampOfWall(WallOfFields(when.date(), when.time()));
}

DateValue StampToDate(const SDate& stamp) { return DateValueOfWall(WallOfStamp(stamp)); }

SDate StampToUtc(const SDate& stamp) {
    // Converting would turn the markers into an ordinary date and time.
    if (HoldsNoDate(stamp)) return stamp;
    return StampOfWall(InstantOfStamp(stamp));
}

DateValue LocalToUtc(DateValue date) {
    return DateValueOfWall(InstantOfLocalWall(WallOfDateValue(date)));
}

DateValue UtcToLocal(DateValue date) {
    return DateValueOfWall(LocalWallOfInstant(WallOfDateValue(date)));
}

DateValue DateValueOf(const QDateTime& when) {
    if (!when.date().isValid()) return -1;
    return DateValueOfWall(WallOfFields(when.date(), when.time()));
}

QDateTime DateTimeOf(DateValue date, Qt::TimeSpec timeSpec) {
    const qint64 wall = WallOfDateValue(date);
    return QDateTime(QDate::fromJulianDay(FloorDiv(wall, DayMs) + JulianDayOfEpoch),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(FloorMod(wall, DayMs))),
                     timeSpec);
}

DateValue FileTimeToDate(qint64 msSinceEpoch) {
    return DateValueOfWall(LocalWallOfInstant(msSinceEpoch));
}

bool ParseIsoStamp(const QString& text, SDate& stamp) {
    qint64 wall = 0;
    if (!ParseIso(text, wall)) {
        stamp = SDate{0, 0};
        return false;
    }
    stamp = StampOfWall(wall);
    return true;
}

QString StampText(const SDate& stamp, int format) {
    Q_UNUSED(format);
    const qint64 day = std::clamp(stamp.Day, FirstDay, LastDay);
    const QString date =
        QDate::fromJulianDay(day - EpochDay + JulianDayOfEpoch).toString(Qt::ISODate);
    // Tested here because SecondsToText would limit a negative time to 0 and write "00:00:00".
    // Seconds past a day are not carried into the date: 90000 s shows as "25:00:00".
    const bool noTime = !std::isfinite(stamp.Seconds) || stamp.Seconds < 0;
    return date + QLatin1Char(' ') +
           (noTime ? QStringLiteral("--:--:--") : SecondsToText(stamp.Seconds, 2));
}

QString SecondsToText(double seconds, int format) {
    const double value = std::isfinite(seconds) ? std::clamp(seconds, 0.0, MaxTextSeconds) : 0.0;
    // Rounding to the millisecond first keeps a value stored just below its decimal form from
    // losing a digit: 3725.56 becomes 3725560, and 560 / 10 shows 56.
    const qint64 ms = std::llround(value * 1000);
    const qint64 whole = ms / 1000;
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const qint64 totalMinutes = whole / 60;
    const qint64 secs = whole % 60;
    const QString colon = QStringLiteral(":");
    switch (format) {
        case 1:
            return TwoDigits(hours) + colon + TwoDigits(minutes) + colon + TwoDigits(secs) +
                   QLatin1Char('.') + TwoDigits(ms % 1000 / 10);
        case 3:
        case 203:
            return TwoDigits(totalMinutes) + colon + TwoDigits(secs);
        case 14:
            return TwoDigits(hours) + colon + TwoDigits(minutes);
        case 22:
            return QString::number(hours) + colon + TwoDigits(minutes) + colon + TwoDigits(secs);
        case 23:
            return TwoDigits(totalMinutes) + colon + TwoDigits(secs) + QLatin1Char('.') +
                   QString::number(ms % 1000 / 100);
        case 202:
            // Padding only fills up to five places: 65 s gives " 1:05", while 6000 s gives
            // "100:00" uncut.
            return (QString::number(totalMinutes) + colon + TwoDigits(secs))
                .rightJustified(5, QLatin1Char(' '));
        default:
            return TwoDigits(hours) + colon + TwoDigits(minutes) + colon + TwoDigits(secs);
    }
}

bool SetClock(int offsetSeconds) {
    constexpr qint64 MinuteMs = 60000;
    // Adding half a minute before cutting rounds to the nearest: 29 s past the minute goes down,
    // 30 s and more go up.
    const qint64 nearestMinute = FloorDiv(Clock::NowMs() + MinuteMs / 2, MinuteMs) * MinuteMs;
    return Clock::SetTime(nearestMinute + offsetSeconds * 1000LL);
}

void Wait(double seconds, qint16 flags) {
    Q_UNUSED(flags);
    // The limit of a day, 86400000 ms, also keeps the count within the int that the timer takes.
    const double limited = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86400.0) : 0.0;
    const qint64 ms = std::llround(limited * 1000);
    const bool haveLoop = QCoreApplication::instance() != nullptr;
    if (Clock::IsTestClock()) {
        // Events run before the clock moves, so their handlers still see the old time.
        if (haveLoop) QCoreApplication::processEvents();
        Clock::Advance(ms);
        return;
    }
    if (!haveLoop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    if (ms == 0) {
        QCoreApplication::processEvents();
        return;
    }
    // The local loop keeps events running until the timer quits it. When a handler starts another
    // Wait, this one cannot return before that inner loop has ended, so it may last longer than
    // asked.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The default coarse timer may be off by about five percent.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(ms));
    loop.exec();
}

}  // namespace DateTimeUtilities
