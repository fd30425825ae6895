// The date picker, offscreen: start values and the result for each set of flags, the step
// buttons' limits, the hour check, the ways out, and the calendar, date box and hour scale
// keeping each other in step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>

#include "platform/utility/Clock.h"
#include "platform/controls/GraphicsRenderer.h"
#include "common/MessageService.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmDatePicker.h"
#include "platform/controls/uPanel.h"

namespace {

// A fixed day keeps the expected texts constant, "15 Dec 2010" in the date box and "Wed" beside
// it. DayOfDate turns the calendar date into the day number that SDate carries.
const qint32 kDay = frmDatePicker::DayOfDate(QDate(2010, 12, 15));  // a Wednesday

class DatePickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        // The month names, the weekday names and the day-first reading of "01/02/2013" depend on
        // the locale, so the machine's own setting must not decide them.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        MessageService::SetPresenter([this](const MessageService::Message& m) {
            messages_ << m.text;
            return MessageService::OK;
        });
    }

    // Prepare comes before show, so the window appears with its flags applied. The flags are bits,
    // as the cases below show: 1 asks for the date, 2 adds the hour and 4 adds the minutes. The
    // picker gets the address of renderer_, which lives in the fixture and so outlasts the picker
    // of a test.
    std::unique_ptr<frmDatePicker> Open(qint32 day, float seconds, int flags) {
        auto picker = std::make_unique<frmDatePicker>(nullptr, &renderer_);
        picker->Prepare(SDate{day, seconds}, flags);
        picker->show();
        return picker;
    }
    // Gives null when the name or the type does not match, and the callers use the result
    // unchecked.
    template <typename T>
    static T* Child(frmDatePicker& picker, const char* name) {
        return picker.findChild<T*>(QString::fromLatin1(name));
    }
    static QString Box(frmDatePicker& picker, const char* name) {
        return Child<QLineEdit>(picker, name)->text();
    }
    // Looks the button up as a plain QWidget, because the step buttons are uPanel objects while
    // Cancel is a QPushButton.
    static void Click(frmDatePicker& picker, const char* button, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(Child<QWidget>(picker, button), Qt::LeftButton);
    }

    ProcessStateGuard state_;
    GraphicsRenderer renderer_{0x804020};
    QStringList messages_;
};

TEST_F(DatePickerTest, StartValuesAndResultFollowTheFlags) {
    // Shown time and result may differ. With flags 3 a start of 14:37 shows "37", but the result
    // is 14 * 3600 = 50400, without the minutes. With flags 1 the hidden boxes hold 10:00 and the
    // result is 0. A start of 90000 s would be hour 25 and is held at 23:59, which is 86340 s.
    const struct {
        const char* name;
        float startSeconds;
        int flags;
        QString hours, minutes;
        bool minutesEditable;
        bool timeShown;
        float resultSeconds;
    } cases[] = {
        {"date, hour and minute", 14 * 3600 + 37 * 60, 7, "14", "37", true, true,
         14 * 3600 + 37 * 60},
        {"3599.6 s rounds up to the hour", 3599.6f, 7, "01", "00", true, true, 3600},
        {"hour only: minutes locked", 14 * 3600, 3, "14", "00", false, true, 14 * 3600},
        {"hour only drops shown minutes", 14 * 3600 + 37 * 60, 3, "14", "37", false, true,
         14 * 3600},
        {"date only: midnight", 10 * 3600, 1, "10", "00", false, false, 0},
        {"past the end of the day", 90000, 7, "23", "59", true, true, 23 * 3600 + 59 * 60},
    };
    for (const auto& c : cases) {
        const auto picker = Open(kDay, c.startSeconds, c.flags);
        EXPECT_EQ(Box(*picker, "txtHours"), c.hours) << c.name;
        EXPECT_EQ(Box(*picker, "txtMinutes"), c.minutes) << c.name;
        EXPECT_EQ(!Child<QLineEdit>(*picker, "txtMinutes")->isReadOnly(), c.minutesEditable)
            << c.name;
        EXPECT_EQ(Child<uPanel>(*picker, "cmdMinuteUp")->isVisible(), c.minutesEditable) << c.name;
        // isVisible is true only when the parents are shown as well, so this check needs the
        // picker to be open and has to come before the click on OK.
        EXPECT_EQ(Child<QWidget>(*picker, "picTime")->isVisible(), c.timeShown) << c.name;
        EXPECT_EQ(Box(*picker, "txtDate"), QStringLiteral("15 Dec 2010")) << c.name;
        EXPECT_EQ(Child<QLabel>(*picker, "lblDay")->text(), QStringLiteral("Wed")) << c.name;
        QTest::mouseClick(Child<QPushButton>(*picker, "cmdOK"), Qt::LeftButton);
        EXPECT_FALSE(picker->isVisible()) << c.name;
        const SDate result = picker->Result();
        EXPECT_EQ(result.Day, kDay) << c.name;
        // Comparing floats for equality is fine here: the expected results are whole seconds
        // within one day, and a float holds those exactly.
        EXPECT_EQ(result.Seconds, c.resultSeconds) << c.name;
    }
    // Without the time panel the window shrinks to the calendar, the buttons staying right.
    const auto dateOnly = Open(kDay, 0, 1);
    const auto withTime = Open(kDay, 0, 3);
    EXPECT_LT(dateOnly->width(), withTime->width());
    for (frmDatePicker* picker : {dateOnly.get(), withTime.get()}) {
        const QRect cancel = Child<QPushButton>(*picker, "cmdCancel")->geometry();
        // QRect::right() is left + width - 1, so the extra 1 is taken off to get the true gap.
        // Both windows must keep 16 pixels to the right edge and 8 between the buttons, whatever
        // their width.
        EXPECT_EQ(picker->width() - cancel.right() - 1, 16);
        EXPECT_EQ(cancel.left() - Child<QPushButton>(*picker, "cmdOK")->geometry().right() - 1, 8);
    }
    EXPECT_TRUE(SaveWindowShot(*withTime, QStringLiteral("frmDatePicker")));
}

TEST_F(DatePickerTest, WithoutAStartDateItStartsNowAndKeepsWholeHoursWhenMinutesAreLocked) {
    // Stops the clock at a known moment; without it the expected date and time would change with
    // every run.
    Clock::SetTestTime(QDateTime(QDate(2026, 3, 4), QTime(9, 41, 12)));
    // Day 0 means that no start date was given.
    const auto picker = Open(0, 0, 3);
    EXPECT_EQ(Box(*picker, "txtDate"), QStringLiteral("04 Mar 2026"));
    EXPECT_EQ(Box(*picker, "txtHours"), QStringLiteral("09"));
    EXPECT_EQ(Box(*picker, "txtMinutes"), QStringLiteral("41"));
    QTest::keyClick(picker.get(), Qt::Key_Return);
    const SDate result = picker->Result();
    EXPECT_EQ(result.Day, frmDatePicker::DayOfDate(QDate(2026, 3, 4)));
    // The 41 minutes are shown but locked, as the flags lack 4, so the result is cut to the whole
    // hour: 32400 s.
    EXPECT_EQ(result.Seconds, 9 * 3600);
}

TEST_F(DatePickerTest, EveryWayOutButOkCancels) {
    for (const char* way : {"cmdCancel", "Esc", "close box"}) {
        const auto picker = Open(kDay, 3600, 7);
        // Changes the time first, so that a way out which wrongly kept the choice would return
        // 02:00 and not zero.
        Click(*picker, "cmdHourUp");
        if (QString::fromLatin1(way) == "Esc")
            QTest::keyClick(Child<QLineEdit>(*picker, "txtHours"), Qt::Key_Escape);
        else if (QString::fromLatin1(way) == "close box")
            picker->close();
        else
            Click(*picker, way);
        EXPECT_FALSE(picker->isVisible()) << way;
        EXPECT_TRUE(picker->bCancelled) << way;
        EXPECT_EQ(picker->Result().Day, 0) << way;
        EXPECT_EQ(picker->Result().Seconds, 0) << way;
        // The next question starts afresh.
        picker->Prepare(SDate{kDay, 0}, 1);
        // Without this reset a picker cancelled once would report the next question as cancelled
        // too.
        EXPECT_FALSE(picker->bCancelled) << way;
    }
    // Nobody is there to choose: the question is cancelled at once.
    frmDatePicker unattended;
    // SelectDate must come back by itself here. If it waited for an answer, the test run would
    // hang.
    const SDate none = unattended.SelectDate(SDate{kDay, 7200}, 7);
    EXPECT_TRUE(unattended.bCancelled);
    EXPECT_EQ(none.Day, 0);
}

TEST_F(DatePickerTest, StepButtonsStopAtTheEnds) {
    // Each button gets more clicks than there are steps left, except in the last case. From 22
    // three clicks give 23, 23 and 23: the box neither wraps to 00 nor goes past the end. The last
    // case shows that one click is one step, from 05 to 06.
    const struct {
        const char* button;
        const char* box;
        float start;
        int clicks;
        QString shown;
    } cases[] = {
        {"cmdHourUp", "txtHours", 22 * 3600, 3, "23"},
        {"cmdHourDown", "txtHours", 3600, 3, "00"},
        {"cmdMinuteUp", "txtMinutes", 58 * 60, 3, "59"},
        {"cmdMinuteDown", "txtMinutes", 60, 3, "00"},
        {"cmdHourUp", "txtHours", 5 * 3600, 1, "06"},
    };
    for (const auto& c : cases) {
        const auto picker = Open(kDay, c.start, 7);
        Click(*picker, c.button, c.clicks);
        EXPECT_EQ(Box(*picker, c.box), c.shown) << c.button;
    }
}

// Keys put digits only into the hour box, so above 23 can be typed; a paste can put a sign.
TEST_F(DatePickerTest, AnHourOutside0To23IsRefusedOnOkAndClampedOnLeavingTheBox) {
    const struct {
        const char* name;
        // The way of entering matters: key clicks pass the box's digit filter, so "9x9" arrives as
        // "99", while setText goes round it and can bring in a minus sign.
        std::function<void(QLineEdit*)> enter;
        QString entered, clamped;
    } cases[] = {
        {"typed", [](QLineEdit* box) { box->selectAll(); QTest::keyClicks(box, QStringLiteral("9x9")); },
         QStringLiteral("99"), QStringLiteral("23")},
        {"pasted below 0", [](QLineEdit* box) { box->setText(QStringLiteral("-5")); },
         QStringLiteral("-5"), QStringLiteral("00")},
    };
    // The event is sent to the boxes directly, so the clamping is tested without depending on
    // which window really has the focus.
    QFocusEvent out(QEvent::FocusOut);
    for (const auto& c : cases) {
        messages_.clear();
        const auto picker = Open(kDay, 0, 7);
        QLineEdit* hours = Child<QLineEdit>(*picker, "txtHours");
        c.enter(hours);
        EXPECT_EQ(hours->text(), c.entered) << c.name;  // letters are dropped
        // Return acts as OK. The hour is refused with a message and the window stays open; the box
        // is corrected only when it is left.
        QTest::keyClick(hours, Qt::Key_Return);
        EXPECT_EQ(messages_, QStringList{QStringLiteral("You must enter a time from 0 to 23")}) << c.name;
        EXPECT_TRUE(picker->isVisible()) << c.name;
        QApplication::sendEvent(hours, &out);
        // Leaving the box moves the value to the nearest end: 99 becomes 23 and -5 becomes 00.
        EXPECT_EQ(hours->text(), c.clamped) << c.name;
    }
    const auto picker = Open(kDay, 0, 7);
    QLineEdit* minutes = Child<QLineEdit>(*picker, "txtMinutes");
    minutes->setText(QStringLiteral("75"));
    QApplication::sendEvent(minutes, &out);
    // The minutes are clamped in the same way, from 75 to 59.
    EXPECT_EQ(minutes->text(), QStringLiteral("59"));
}

TEST_F(DatePickerTest, HourBoxAndScaleFollowEachOther) {
    const auto picker = Open(kDay, 6 * 3600, 3);
    QScrollBar* scale = Child<QScrollBar>(*picker, "scrollHours");
    EXPECT_EQ(scale->value(), 6);
    scale->setValue(17);
    EXPECT_EQ(Box(*picker, "txtHours"), QStringLiteral("17"));
    // The scale stops at 23 and so changes its own value. If that change were written back, the
    // box would jump to "23" while somebody is still typing in it.
    Child<QLineEdit>(*picker, "txtHours")->setText(QStringLiteral("40"));
    EXPECT_EQ(scale->value(), 23);
    EXPECT_EQ(Box(*picker, "txtHours"), QStringLiteral("40"));  // the box is not rewritten
}

TEST_F(DatePickerTest, CalendarAndDateBoxFollowEachOther) {
    const auto picker = Open(kDay, 0, 7);
    auto* calendar = Child<QCalendarWidget>(*picker, "dtMonth");
    QLineEdit* date = Child<QLineEdit>(*picker, "txtDate");
    QLabel* day = Child<QLabel>(*picker, "lblDay");
    calendar->setSelectedDate(QDate(2011, 1, 3));
    EXPECT_EQ(date->text(), QStringLiteral("03 Jan 2011"));
    EXPECT_EQ(day->text(), QStringLiteral("Mon"));

    // Text that reads as a date moves the calendar at once, without leaving the box.
    date->setText(QStringLiteral("25 Dec 2012"));
    EXPECT_EQ(calendar->selectedDate(), QDate(2012, 12, 25));
    EXPECT_EQ(day->text(), QStringLiteral("Tue"));
    // Unreadable text empties the weekday, so that no wrong one stands beside it, but the calendar
    // keeps the last good date.
    date->setText(QStringLiteral("not a date"));
    EXPECT_TRUE(day->text().isEmpty());
    EXPECT_EQ(calendar->selectedDate(), QDate(2012, 12, 25));
    date->setText(QStringLiteral("01/02/2013"));
    QFocusEvent out(QEvent::FocusOut);
    // A date typed in another form is rewritten to the box's own form on leaving. The day comes
    // first, so 01/02 is the 1st of February.
    QApplication::sendEvent(date, &out);
    EXPECT_EQ(date->text(), QStringLiteral("01 Feb 2013"));
}

TEST_F(DatePickerTest, ADoubleClickOnADayClosesOnlyADateOnlyQuestion) {
    for (const int flags : {1, 3, 7}) {
        const auto picker = Open(kDay, 0, flags);
        // The signal is raised directly, which spares the test from finding the cell of a day on
        // the screen. QCalendarWidget emits it on a double click or on Return.
        emit Child<QCalendarWidget>(*picker, "dtMonth")->activated(QDate(2010, 12, 20));
        // With flags 3 and 7 there is still a time to choose, so the window has to stay open.
        EXPECT_EQ(picker->isVisible(), flags != 1) << flags;
        // Closing this way counts as an answer, not as a cancel.
        EXPECT_FALSE(picker->bCancelled) << flags;
    }
}

}  // namespace
