/*
 * Checks the conversions between date values (days since 30 December 1899 with the time as a
 * fraction), stamps (a day and its seconds), UTC and text, and the waiting and clock-setting that
 * build on Clock. Cases that turn on local time use the LondonTime fixture, which sets TZ for the
 * test and puts it back. DayOf and Seconds work out expected stamps independently of
 * DateTimeUtilities, while Value goes through its DateValueOf.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/utility/Clock.h"
#include "platform/utility/DateTimeUtilities.h"
#include "testsupport/ProcessStateGuard.h"

namespace {

// Day 0 is 30 December 1899, so 7 March 2024 is day 45358 and 1 July 2024 is day 45474.
qint32 DayOf(int y, int m, int d) { return QDate(1899, 12, 30).daysTo(QDate(y, m, d)); }

double Seconds(int h, int m, int s = 0) { return h * 3600.0 + m * 60 + s; }

// Built in UTC, which has no clock changes, so the fields go in as given: 01:30 on 31 March 2024
// exists here though London skips it.
DateValue Value(int y, int m, int d, int h, int mi, int s = 0) {
    return DateTimeUtilities::DateValueOf(QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC));
}

// Every case runs in London time, where summer time starts at 01:00 UTC on 31 March 2024
// (01:00-02:00 local does not exist) and ends at 01:00 UTC on 27 October 2024 (01:00-02:00
// local occurs twice).
class LondonTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        // Copied at once, because the setenv below may overwrite or free the text that getenv
        // returned.
        if (hadTz_) oldTz_ = old;
        setenv("TZ", "Europe/London", 1);
        tzset();
    }
    void TearDown() override {
        // An unset TZ is put back as unset: an empty one would mean UTC, not the machine's own
        // zone.
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void SetLocalNow(int y, int m, int d, int h, int mi, int s = 0) {
        Clock::SetTestTime(QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::LocalTime));
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
    ProcessStateGuard state_;
};

}  // namespace

TEST(SecondsToText, WritesEveryFormatCode) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 3725.56 is 1 h 2 min 5.56 s; layouts that start with minutes count on past the hour, 62:05.
    // The rounding comes first: 59.9996 becomes 60.000 and shows 00:01:00, 59.9994 becomes 59.999
    // and shows 00:00:59. Too large a value holds at 99:59:59.99, or 5999:59 in minutes (99 * 60 +
    // 59), and format 99 gives the same text as 2.
    struct Case {
        double seconds;
        int format;
        const char* text;
    } cases[] = {
        {3725.56, 1, "01:02:05.56"},
        {3725.56, 2, "01:02:05"},
        {3725.56, 3, "62:05"},
        {3725.56, 4, "01:02:05"},
        {3725.56, 14, "01:02"},
        {3725.56, 22, "1:02:05"},
        {3725.56, 23, "62:05.5"},
        {3725.56, 202, "62:05"},
        {3725.56, 203, "62:05"},
        {34215, 2, "09:30:15"},
        {0, 1, "00:00:00.00"},
        {300, 3, "05:00"},
        {600, 3, "10:00"},
        {65, 202, " 1:05"},
        {29.97, 23, "00:29.9"},
        {300, 22, "0:05:00"},
        {90000, 2, "25:00:00"},
        {3725, 99, "01:02:05"},
        // rounded to the millisecond, then cut to what the layout shows
        {59.9996, 2, "00:01:00"},
        {59.9994, 2, "00:00:59"},
        {0.999, 1, "00:00:00.99"},
        // out of range or not a number
        {-1, 2, "00:00:00"},
        {-0.5, 23, "00:00.0"},
        {nan, 1, "00:00:00.00"},
        {inf, 2, "00:00:00"},
        {1e12, 2, "99:59:59"},
        {1e12, 3, "5999:59"},
        {1e12, 1, "99:59:59.99"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTimeUtilities::SecondsToText(c.seconds, c.format),
                  QString::fromLatin1(c.text))
            << c.seconds << " format " << c.format;
}

TEST(StampText, WritesDateAndTimeOfDay) {
    EXPECT_EQ(DateTimeUtilities::StampText(SDate{45358, 50400.4f}, 2), "2024-03-07 14:00:00");
    EXPECT_EQ(DateTimeUtilities::StampText(SDate{45358, 34215}, 2), "2024-03-07 09:30:15");
    // Negative seconds mean that there is no time of day, which shows as dashes; the date is still
    // written.
    EXPECT_EQ(DateTimeUtilities::StampText(SDate{0, -1}, 2), "1899-12-30 --:--:--");
    EXPECT_EQ(DateTimeUtilities::StampText(SDate{std::numeric_limits<qint32>::max(), 0}, 2),
              "9999-12-31 00:00:00");
}

TEST(Stamps, CompareByDayThenSeconds) {
    struct Case {
        // The day decides first, so 10 s on day 45001 comes after 80000 s on day 45000. A stamp
        // without a time, -1, sorts before midnight of the same day.
        SDate a, b;
        int order;
    } cases[] = {
        {{45000, 80000}, {45001, 10}, -1},
        {{45001, 10}, {45000, 80000}, 1},
        {{45000, 10.5f}, {45000, 10.25f}, 1},
        {{45000, 10.5f}, {45000, 10.5f}, 0},
        {{0, -1}, {0, 0}, -1},
    };
    for (const Case& c : cases) {
        const int order = DateTimeUtilities::CompareStamps(c.a, c.b);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a.Day << " " << c.a.Seconds;
        EXPECT_EQ(DateTimeUtilities::StampsEqual(c.a, c.b), c.order == 0);
    }
}

// A float near 50400 has steps of 1/256 s, about 4 ms, so the tolerance of 1e-7 day (8.6 ms)
// covers the rounding of the stored seconds.
TEST(Stamps, DateValuesConvertFieldForField) {
    // day 45358 + 50400.4 s is the automation date of 7 March 2024 14:00:00.4
    EXPECT_NEAR(DateTimeUtilities::StampToDate(SDate{45358, 50400.4f}), 45358 + 50400.4 / 86400,
                1e-7);
    const SDate stamp = DateTimeUtilities::DateToStamp(Value(2024, 3, 7, 14, 0));
    EXPECT_EQ(stamp.Day, 45358);
    EXPECT_EQ(stamp.Seconds, 50400.0f);
    // before 30 December 1899 the fraction still counts forward from midnight
    const SDate early = DateTimeUtilities::DateToStamp(-1.25);
    // -1.25 is day -1 plus a quarter day, 21600 s. Rounding down instead would give day -2 and
    // 64800 s.
    EXPECT_EQ(early.Day, -1);
    EXPECT_EQ(early.Seconds, 21600.0f);
    EXPECT_DOUBLE_EQ(DateTimeUtilities::StampToDate(early), -1.25);
    const SDate fromDateTime =
        DateTimeUtilities::DateToStamp(QDateTime(QDate(2024, 3, 7), QTime(9, 30, 15), Qt::UTC));
    EXPECT_EQ(fromDateTime.Day, 45358);
    EXPECT_EQ(fromDateTime.Seconds, 34215.0f);
    EXPECT_EQ(DateTimeUtilities::DateTimeOf(45358.5, Qt::UTC),
              QDateTime(QDate(2024, 3, 7), QTime(12, 0), Qt::UTC));
}

TEST_F(LondonTime, DatesRoundTripAcrossSummerTimeChanges) {
    // Field-for-field conversions keep even the local times that the change skips.
    for (const DateValue v : {Value(2024, 3, 31, 0, 30), Value(2024, 3, 31, 1, 30),
                              Value(2024, 3, 31, 2, 30), Value(2024, 10, 27, 1, 30)})
        EXPECT_NEAR(DateTimeUtilities::StampToDate(DateTimeUtilities::DateToStamp(v)), v, 1e-8);

    // UTC is the local time less the offset, none in winter and one hour in summer. 01:30 on 27
    // October happens twice; the first is still summer time, hence 00:30 UTC. The tolerance of
    // 1e-8 day is just under a millisecond.
    struct Case {
        DateValue local, utc;
    } cases[] = {
        {Value(2024, 3, 31, 0, 30), Value(2024, 3, 31, 0, 30)},    // still winter time
        {Value(2024, 3, 31, 1, 30), Value(2024, 3, 31, 1, 30)},    // skipped: winter offset
        {Value(2024, 3, 31, 2, 30), Value(2024, 3, 31, 1, 30)},    // summer time
        {Value(2024, 10, 27, 1, 30), Value(2024, 10, 27, 0, 30)},  // twice: the first
        {Value(2024, 10, 27, 2, 30), Value(2024, 10, 27, 2, 30)},  // winter again
        {Value(2024, 7, 1, 0, 30), Value(2024, 6, 30, 23, 30)},    // back over midnight
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DateTimeUtilities::LocalToUtc(c.local), c.utc, 1e-8)
            << DateTimeUtilities::DateTimeOf(c.local, Qt::UTC).toString().toStdString();
    // 00:30 and 01:30 UTC both show as 01:30 in London that night, so a UTC time taken to local
    // and back may come out an hour early.
    EXPECT_NEAR(DateTimeUtilities::UtcToLocal(Value(2024, 10, 27, 0, 30)),
                Value(2024, 10, 27, 1, 30), 1e-8);
    EXPECT_NEAR(DateTimeUtilities::UtcToLocal(Value(2024, 10, 27, 1, 30)),
                Value(2024, 10, 27, 1, 30), 1e-8);
    EXPECT_NEAR(DateTimeUtilities::UtcToLocal(Value(2024, 3, 31, 1, 30)), Value(2024, 3, 31, 2, 30),
                1e-8);
}

TEST_F(LondonTime, StampToUtcKeepsRecordsWithoutDate) {
    // 00:30 summer time is 23:30 UTC of the day before, so the day must move along with the
    // seconds; in winter both stay.
    const SDate utc =
        DateTimeUtilities::StampToUtc(SDate{DayOf(2024, 7, 1), float(Seconds(0, 30))});
    EXPECT_EQ(utc.Day, DayOf(2024, 6, 30));
    EXPECT_EQ(utc.Seconds, float(Seconds(23, 30)));
    const SDate winter =
        DateTimeUtilities::StampToUtc(SDate{DayOf(2024, 3, 7), float(Seconds(14, 5, 9))});
    EXPECT_EQ(winter.Day, DayOf(2024, 3, 7));
    EXPECT_EQ(winter.Seconds, float(Seconds(14, 5, 9)));
    // Negative seconds or a negative day mark a stamp that cannot be converted; it comes back
    // unchanged.
    for (const SDate none : {SDate{0, -1}, SDate{-1, 500}}) {
        const SDate same = DateTimeUtilities::StampToUtc(none);
        EXPECT_TRUE(DateTimeUtilities::StampsEqual(same, none));
    }
}

TEST_F(LondonTime, FileTimesBecomeLocalDateValues) {
    const qint64 ms = QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    EXPECT_NEAR(DateTimeUtilities::FileTimeToDate(ms), Value(2024, 7, 1, 13, 0), 1e-8);
}

TEST_F(LondonTime, ParseIsoStampReadsTheDocumentedForms) {
    // Text with "Z" or an offset is converted to London time, and text without is taken as local
    // already. 14:30+02:00 is 12:30 UTC and so 13:30 local; 23:30-01:00 on 31 December is 00:30
    // UTC and moves the day to 1 January. At 01:30 UTC on 31 March summer time has begun, which
    // gives 02:30.
    struct Case {
        const char* text;
        qint32 day;
        double seconds;
    } cases[] = {
        {"2024-03-07T13:05:09Z", DayOf(2024, 3, 7), Seconds(13, 5, 9)},
        {"2024-07-01T12:00:00Z", DayOf(2024, 7, 1), Seconds(13, 0)},
        {"2024-07-01t12:00:00z", DayOf(2024, 7, 1), Seconds(13, 0)},
        {"2024-07-01T12:00:00", DayOf(2024, 7, 1), Seconds(12, 0)},
        {"2024-07-01 12:00", DayOf(2024, 7, 1), Seconds(12, 0)},
        {"2024-07-01", DayOf(2024, 7, 1), 0},
        {"  2024-07-01T12:00:00Z \t", DayOf(2024, 7, 1), Seconds(13, 0)},
        {"2024-07-01T12:00:00.5", DayOf(2024, 7, 1), Seconds(12, 0) + 0.5},
        {"2024-07-01T12:00:00,25Z", DayOf(2024, 7, 1), Seconds(13, 0) + 0.25},
        {"2024-07-01T12:00:00.123456789", DayOf(2024, 7, 1), Seconds(12, 0) + 0.123},
        {"2024-07-01T14:30:00+02:00", DayOf(2024, 7, 1), Seconds(13, 30)},
        {"2024-07-01T14:30:00+0200", DayOf(2024, 7, 1), Seconds(13, 30)},
        {"2024-07-01T07:00:00-05", DayOf(2024, 7, 1), Seconds(13, 0)},
        {"2024-03-31T01:30:00Z", DayOf(2024, 3, 31), Seconds(2, 30)},
        {"2024-12-31T23:30:00-01:00", DayOf(2025, 1, 1), Seconds(0, 30)},
    };
    for (const Case& c : cases) {
        SDate stamp{5, 5};
        EXPECT_TRUE(DateTimeUtilities::ParseIsoStamp(QString::fromUtf8(c.text), stamp)) << c.text;
        EXPECT_EQ(stamp.Day, c.day) << c.text;
        // Stored seconds around noon lie 1/256 s apart, so a fraction such as 0.123 is met only to
        // within that step.
        EXPECT_NEAR(stamp.Seconds, c.seconds, 0.004) << c.text;
    }
}

TEST_F(LondonTime, ParseIsoStampRefusesEverythingElse) {
    // Valid-looking forms are refused as well: 24:00:00, the second 60, a "Z" after a bare date, a
    // year below 100 and ten decimals, where the test above takes nine.
    const char* refused[] = {
        "",
        "   ",
        "abc",
        "2024-7-1",
        "20240701",
        "2024-02-30",
        "2024-13-01",
        "0099-01-01",
        "2024-07-01Z",
        "2024-07-01X12:00",
        "2024-07-01T12",
        "2024-07-01T24:00:00",
        "2024-07-01T12:60",
        "2024-07-01T12:00:60",
        "2024-07-01T12:00:00.",
        "2024-07-01T12:00:00.1234567890",
        "2024-07-01T12:00:00+2",
        "2024-07-01T12:00:00+24:00",
        "2024-07-01T12:00:00+01:60",
        "2024-07-01T12:00:00 Z",
        "2024-07-01T12:00:00Zjunk",
        "2024-07-01T12:00:00+01:",
        "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-07-01",
        "-2024-07-01",
        "2024-07-01T12:00:00.5.5",
    };
    for (const char* text : refused) {
        // Starts away from 0 to show that a refusal clears the stamp rather than leaving it as it
        // was.
        SDate stamp{5, 5};
        EXPECT_FALSE(DateTimeUtilities::ParseIsoStamp(QString::fromUtf8(text), stamp)) << text;
        EXPECT_EQ(stamp.Day, 0) << text;
        EXPECT_EQ(stamp.Seconds, 0.0f) << text;
    }
    SDate stamp;
    EXPECT_FALSE(DateTimeUtilities::ParseIsoStamp(
        QStringLiteral("2024-07-01T12:00:00") + QString(50, QLatin1Char('0')), stamp));
}

TEST_F(LondonTime, IsoTextOfAStampReadsBack) {
    // The update-information time is stored as the date, "T" and format 2 of the seconds.
    const SDate stamp{DayOf(2024, 3, 7), float(Seconds(9, 5, 1))};
    const QString text = QDate(2024, 3, 7).toString(Qt::ISODate) + QLatin1Char('T') +
                         DateTimeUtilities::SecondsToText(stamp.Seconds, 2);
    SDate read;
    ASSERT_TRUE(DateTimeUtilities::ParseIsoStamp(text, read)) << text.toStdString();
    // 09:05:01 is 32701 whole seconds, which a float holds exactly, so the stamps can be compared
    // for equality after the round trip.
    EXPECT_TRUE(DateTimeUtilities::StampsEqual(read, stamp));
}

TEST_F(LondonTime, NowAndElapsedTimeFollowTheTestClock) {
    SetLocalNow(2024, 3, 31, 3, 0);
    const SDate now = DateTimeUtilities::Now();
    EXPECT_EQ(now.Day, DayOf(2024, 3, 31));
    EXPECT_EQ(now.Seconds, float(Seconds(3, 0)));
    EXPECT_EQ(DateTimeUtilities::NowUtc(), QDateTime(QDate(2024, 3, 31), QTime(2, 0), Qt::UTC));

    // 00:30 winter time to 03:00 summer time is an hour and a half of elapsed time.
    const SDate halfPastMidnight{DayOf(2024, 3, 31), float(Seconds(0, 30))};
    EXPECT_DOUBLE_EQ(DateTimeUtilities::SecondsSince(halfPastMidnight), 5400);
    EXPECT_DOUBLE_EQ(DateTimeUtilities::SecondsUntil(halfPastMidnight), -5400);
    // Adds elapsed time, not clock time: 00:30 UTC plus an hour is 01:30 UTC, which reads 02:30 in
    // summer time.
    const SDate later = DateTimeUtilities::AddSeconds(halfPastMidnight, 3600);
    EXPECT_EQ(later.Day, DayOf(2024, 3, 31));
    EXPECT_EQ(later.Seconds, float(Seconds(2, 30)));

    // Two hours after 00:30 summer time on the last night of summer time is 01:30 winter time.
    const SDate autumn =
        DateTimeUtilities::AddSeconds(SDate{DayOf(2024, 10, 27), float(Seconds(0, 30))}, 7200);
    EXPECT_EQ(autumn.Day, DayOf(2024, 10, 27));
    EXPECT_EQ(autumn.Seconds, float(Seconds(1, 30)));

    // A full 24 hours before 02:00 UTC is 02:00 UTC the day before, still winter time, hence 02:00
    // and not 03:00.
    const SDate yesterday = DateTimeUtilities::AddSeconds(now, -86400);
    EXPECT_EQ(yesterday.Day, DayOf(2024, 3, 30));
    EXPECT_EQ(yesterday.Seconds, float(Seconds(2, 0)));
    EXPECT_DOUBLE_EQ(DateTimeUtilities::SecondsUntil(DateTimeUtilities::AddSeconds(now, 12.5)),
                     12.5);
}

TEST_F(LondonTime, SetClockTakesTheNearestMinutePlusTheOffset) {
    // The minute is rounded before the offset is added: 12:00:29 with 5 gives 12:00:05, while
    // adding first would give 34 s and round up to 12:01.
    struct Case {
        int second, offset;
        QTime result;
    } cases[] = {
        {20, 0, QTime(12, 0)},
        {40, 0, QTime(12, 1)},
        {20, -30, QTime(11, 59, 30)},
        {29, 5, QTime(12, 0, 5)},
    };
    for (const Case& c : cases) {
        SetLocalNow(2024, 7, 1, 12, 0, c.second);
        EXPECT_TRUE(DateTimeUtilities::SetClock(c.offset));
        EXPECT_EQ(Clock::Now(), QDateTime(QDate(2024, 7, 1), c.result, Qt::LocalTime)) << c.second;
    }
}

TEST(Wait, OnTheTestClockAdvancesWithoutSleepingAndRunsPendingEvents) {
    // QCoreApplication keeps references to argc and argv, so they are declared first and outlive
    // it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    Clock::SetTestTime(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC));
    const qint64 monotonic = Clock::MonotonicMs();
    bool ran = false;
    QTimer::singleShot(0, &app, [&] {
        ran = true;
        DateTimeUtilities::Wait(0.5);  // a wait inside a wait
    });
    DateTimeUtilities::Wait(3600);
    EXPECT_TRUE(ran);
    // The outer 3600 s and the inner 0.5 s both count: 3600000 + 500 ms.
    EXPECT_EQ(Clock::MonotonicMs() - monotonic, 3600500);
    EXPECT_EQ(Clock::Now().toUTC(), QDateTime(QDate(2024, 7, 1), QTime(13, 0, 0, 500), Qt::UTC));
    DateTimeUtilities::Wait(-5);
    DateTimeUtilities::Wait(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(Clock::MonotonicMs() - monotonic, 3600500);
    DateTimeUtilities::Wait(1e9);  // at most a day
    EXPECT_EQ(Clock::MonotonicMs() - monotonic, 3600500 + 86400000LL);
    // No fixture puts the clock back here, and the next test needs the system clock.
    Clock::UseSystemClock();
}

TEST(Wait, OfNothingOnTheSystemClockRunsPendingEvents) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    bool ran = false;
    QTimer::singleShot(0, &app, [&] { ran = true; });
    // A wait of 0 must still process events; returning at once would leave ran false.
    DateTimeUtilities::Wait(0);
    EXPECT_TRUE(ran);
}
