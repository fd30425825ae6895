/*
 * Lets the operator choose a date, and an hour and a minute where the display flags ask for them.
 * Prepare loads a start value into the controls, the dialog runs, and Result reads the answer back
 * from those controls, so Prepare has to come first. The calendar holds the chosen day and the
 * date text mirrors it; the hours box and the scroll bar mirror each other likewise. The setting
 * flags and blocked signals stop such a mirrored change from echoing back. bCancelled, not the
 * dialog's return code, tells a cancel from a choice.
 */
#include "common/widgets/frmDatePicker.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "platform/utility/Conversions.h"
#include "platform/controls/ControlUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "common/MessageService.h"
#include "common/widgets/WidgetDesign.h"
#include "common/hvGeneral.h"
#include "platform/controls/uPanel.h"

namespace {

using WidgetDesign::Px;
QRect Twips(int x, int y, int w, int h) { return QRect(Px(x), Px(y), Px(w), Px(h)); }

const QString kDateFormat = QStringLiteral("dd MMM yyyy");
const QString kDayFormat = QStringLiteral("ddd");
constexpr int kWindowHeight = 4485;

// What a box of two characters holds as a number: the whole number its text starts with, 0
// when there is none. A pasted text can hold a sign.
int NumberIn(const QString& text) {
    return static_cast<int>(Conversions::LeadingWholeNumber(text).value_or(0));
}

QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QFont BigBold() {
    QFont font(QStringLiteral("Arial"), 24);
    font.setBold(true);
    return font;
}

// Where Arial is missing its stand-in runs wider: the big font shrinks until the widest text
// of the box fits.
void FitBigFont(QWidget* box, const QString& widest) {
    // The box needs its final geometry before this call, because its width sets the limit. The
    // size drops from 24 points one at a time and stops at 8 even if the text is still too wide.
    QFont font = BigBold();
    while (font.pointSize() > 8 &&
           QFontMetrics(font).horizontalAdvance(widest) > box->width() - 8)
        font.setPointSize(font.pointSize() - 1);
    box->setFont(font);
}

}  // namespace

frmDatePicker::frmDatePicker(QWidget* owner, GraphicsRenderer* renderer) : QDialog(owner) {
    setObjectName(QStringLiteral("frmDatePicker"));
    setWindowTitle(QStringLiteral("Select Date"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Arial"), 8));
    // ApplyColours and Layout reach into controls that CreateControls makes. DisplayFields is
    // still ShowDate here, so this first layout is the narrow one; Prepare lays out again.
    CreateControls();
    ApplyColours(renderer);
    Layout();
}

void frmDatePicker::CreateControls() {
    pnlOuter = new uPanel(this);
    pnlOuter->setObjectName(QStringLiteral("pnlOuter"));
    pnlOuter->setGeometry(Twips(120, 120, 8955, 3795));
    pnlInner = new uPanel(pnlOuter);
    pnlInner->setObjectName(QStringLiteral("pnlInner"));
    pnlInner->setGeometry(Twips(180, 120, 8595, 3525));
    dtMonth = new QCalendarWidget(pnlInner);
    dtMonth->setObjectName(QStringLiteral("dtMonth"));
    dtMonth->setGeometry(Twips(120, 120, 3855, 3270));
    dtMonth->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    dtMonth->setDateRange(QDate(1753, 1, 1), QDate(9999, 12, 31));
    picTime = new QWidget(pnlInner);
    picTime->setObjectName(QStringLiteral("picTime"));
    picTime->setGeometry(Twips(4260, 120, 4155, 3375));
    picTime->setAutoFillBackground(true);

    lblDay = new QLabel(picTime);
    lblDay->setObjectName(QStringLiteral("lblDay"));
    lblDay->setGeometry(Twips(0, 0, 1170, 615));
    lblDay->setFrameShape(QFrame::Box);
    lblDay->setAlignment(Qt::AlignCenter);
    FitBigFont(lblDay, QStringLiteral("Www"));
    lblDay->setAutoFillBackground(true);
    txtDate = new QLineEdit(picTime);
    txtDate->setObjectName(QStringLiteral("txtDate"));
    txtDate->setGeometry(Twips(1140, 0, 3015, 615));
    txtDate->setAlignment(Qt::AlignCenter);
    FitBigFont(txtDate, QStringLiteral("30 Www 2000"));

    auto stepButton = [this](const char* name, const char* caption, int x, int y) {
        auto* button = new uPanel(picTime);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(Twips(x, y, 855, 435));
        button->SetCaption(QString::fromUtf8(caption));
        button->SetBevelOuter(uPanel::Bevel::Raised);
        return button;
    };
    cmdHourUp = stepButton("cmdHourUp", "▲", 1200, 780);
    cmdMinuteUp = stepButton("cmdMinuteUp", "▲", 2280, 780);
    cmdHourDown = stepButton("cmdHourDown", "▼", 1200, 2040);
    cmdMinuteDown = stepButton("cmdMinuteDown", "▼", 2280, 2040);
    auto timeBox = [this](const char* name, int x) {
        auto* box = new QLineEdit(picTime);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(Twips(x, 1260, 855, 675));
        box->setAlignment(Qt::AlignCenter);
        // Two characters still allow 99, so the range is kept elsewhere: FocusOut and Step clamp,
        // and Ok refuses hours above 23.
        box->setMaxLength(2);
        box->setFont(BigBold());
        box->installEventFilter(this);
        return box;
    };
    txtHours = timeBox("txtHours", 1200);
    txtMinutes = timeBox("txtMinutes", 2280);
    txtDate->installEventFilter(this);
    auto label = [this](const char* name, const QString& text, const QRect& place) {
        auto* l = new QLabel(text, picTime);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(place);
        l->setAutoFillBackground(true);
        return l;
    };
    lblColon = label("lblColon", QStringLiteral(":"), Twips(1980, 1320, 390, 555));
    lblColon->setFont(BigBold());
    lblBreakfast = label("lblBreakfast", QStringLiteral("Breakfast"), Twips(1140, 2640, 1000, 240));
    lblDrive = label("lblDrive", QStringLiteral("DriveTime"), Twips(2580, 2640, 1000, 240));
    for (QLabel* mark : {lblBreakfast, lblDrive}) {
        QFont font(QStringLiteral("Arial"), 8);
        font.setBold(true);
        mark->setFont(font);
        mark->adjustSize();
    }
    scrollHours = new QScrollBar(Qt::Horizontal, picTime);
    scrollHours->setObjectName(QStringLiteral("scrollHours"));
    scrollHours->setGeometry(Twips(0, 2880, 4095, 315));
    scrollHours->setRange(0, 23);
    scrollHours->setPageStep(1);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Twips(6420, 4020, 1215, 375));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(Twips(7740, 4020, 1215, 375));
    cmdCancel->setAutoDefault(false);

    hvGeneral::ConnectGuarded(dtMonth, &QCalendarWidget::selectionChanged, this,
                              &frmDatePicker::ShowCalendarDate);
    // A double click or Enter on a day ends a date-only dialog at once. Hiding the window ends
    // exec, and as bCancelled is still false, Result returns the selected day. With any further
    // flag the dialog stays open.
    hvGeneral::ConnectGuarded(dtMonth, &QCalendarWidget::activated, this, [this] {
        if (DisplayFields == ShowDate) hide();
    });
    hvGeneral::ConnectGuarded(txtDate, &QLineEdit::textChanged, this, &frmDatePicker::DateEdited);
    hvGeneral::ConnectGuarded(txtHours, &QLineEdit::textChanged, this, &frmDatePicker::HoursEdited);
    hvGeneral::ConnectGuarded(scrollHours, &QScrollBar::valueChanged, this,
                              &frmDatePicker::ScrollMoved);
    hvGeneral::ConnectGuarded(cmdHourUp, &uPanel::Click, this, [this] { Step(txtHours, 1, 23); });
    hvGeneral::ConnectGuarded(cmdHourDown, &uPanel::Click, this,
                              [this] { Step(txtHours, -1, 23); });
    hvGeneral::ConnectGuarded(cmdMinuteUp, &uPanel::Click, this,
                              [this] { Step(txtMinutes, 1, 59); });
    hvGeneral::ConnectGuarded(cmdMinuteDown, &uPanel::Click, this,
                              [this] { Step(txtMinutes, -1, 59); });
    hvGeneral::ConnectGuarded(cmdOK, &QPushButton::clicked, this, &frmDatePicker::Ok);
    hvGeneral::ConnectGuarded(cmdCancel, &QPushButton::clicked, this, &frmDatePicker::Cancel);
}

void frmDatePicker::ApplyColours(GraphicsRenderer* renderer) {
    if (renderer == nullptr) return;
    pnlOuter->SetRenderer(renderer);
    pnlInner->SetRenderer(renderer);
    auto paint = [](QWidget* widget, QPalette::ColorRole role, qint32 colour) {
        QPalette palette = widget->palette();
        palette.setColor(role, WinColour(colour));
        widget->setPalette(palette);
    };
    paint(this, QPalette::Window, renderer->BackColour());
    setAutoFillBackground(true);
    paint(picTime, QPalette::Window, renderer->FrameColour());
    for (QLabel* label : {lblColon, lblBreakfast, lblDrive}) {
        paint(label, QPalette::Window, renderer->FrameColour());
        paint(label, QPalette::WindowText, 0xFFFFFF);
    }
    paint(scrollHours, QPalette::Button, renderer->BaseColour());
}

// The window is as wide as the parts the flags show.
void frmDatePicker::Layout() {
    // With the time, the inner panel is 4260 + 4155 + 180 = 8595 wide, the outer 8955 and the
    // window 9195; a date alone gives 4095, 4455 and 4695.
    const bool withTime = (DisplayFields & ShowHour) != 0;
    picTime->setVisible(withTime);
    const int innerWidth = withTime ? 4260 + 4155 + 180 : 3855 + 2 * 120;
    pnlInner->resize(Px(innerWidth), pnlInner->height());
    pnlOuter->resize(Px(innerWidth + 360), pnlOuter->height());
    // Minutes need the hour flag too, since their controls sit in picTime. With hours alone the
    // minutes box stays in view but is read-only, and Result leaves it out.
    const bool withMinutes = withTime && (DisplayFields & ShowMinute) != 0;
    cmdMinuteUp->setVisible(withMinutes);
    cmdMinuteDown->setVisible(withMinutes);
    txtMinutes->setReadOnly(!withMinutes);
    QPalette palette = txtMinutes->palette();
    // The colour comes from the application's palette, not from the box, so a later call with
    // minutes gets the normal background back.
    palette.setColor(QPalette::Base,
                     QPalette().color(withMinutes ? QPalette::Base : QPalette::Button));
    txtMinutes->setPalette(palette);
    setFixedSize(Px(innerWidth + 360 + 2 * 120), Px(kWindowHeight));
}

void frmDatePicker::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Layout changes the width, so the buttons are placed from the right edge: at 9195 Cancel
    // starts at 9195 - 240 - 1215 = 7740. OK is placed from the new position of Cancel and has to
    // move second.
    cmdCancel->move(width() - Px(240) - cmdCancel->width(), cmdCancel->y());
    cmdOK->move(cmdCancel->x() - Px(120) - cmdOK->width(), cmdOK->y());
}

// Day 1 is 31 December 1899 and day 45292 is 1 January 2024; negative numbers lead to earlier
// dates.
QDate frmDatePicker::DateOfDay(qint32 day) { return QDate(1899, 12, 30).addDays(day); }

qint32 frmDatePicker::DayOfDate(const QDate& date) {
    return qint32(QDate(1899, 12, 30).daysTo(date));
}

void frmDatePicker::Prepare(const SDate& start, int displayFields) {
    // Clears what an earlier run left, so that one dialog object can ask several times.
    // DisplayFields has to be set before Layout, which reads it.
    bCancelled = false;
    DisplayFields = displayFields;
    Layout();
    int hours = 0;
    int minutes = 0;
    if (start.Day < 1) {
        const QDateTime now = DateTimeUtilities::NowDateTime();
        const QDate today = now.date();
        if (today >= dtMonth->minimumDate() && today <= dtMonth->maximumDate())
            dtMonth->setSelectedDate(today);
        hours = now.time().hour();
        minutes = now.time().minute();
    } else {
        const QDate date = DateOfDay(start.Day);
        // A day outside the calendar's range selects nothing, and the previous selection stays.
        if (date >= dtMonth->minimumDate() && date <= dtMonth->maximumDate()) {
            const QSignalBlocker quiet(dtMonth);
            dtMonth->setSelectedDate(date);
        }
        // A time past the end of the day would show hour 24, which OK then refuses.
        const int seconds = qBound(0, int(qRound(double(start.Seconds))), 86399);
        // Spare seconds are dropped: 45059 gives 45059 / 3600 = 12 hours and 1859 / 60 = 30
        // minutes.
        hours = seconds / 3600;
        minutes = seconds % 3600 / 60;
    }
    // The call is explicit because the calendar may have sent no signal: it was blocked, or the
    // date was already selected. A change of the hours text below moves the scroll bar through
    // HoursEdited.
    ShowCalendarDate();
    txtHours->setText(TwoDigits(hours));
    txtMinutes->setText(TwoDigits(minutes));
}

SDate frmDatePicker::Result() const {
    if (bCancelled) return SDate{};
    // The day comes from the calendar, not from the text: a typed date that could not be read or
    // lies out of range leaves the last selected day as the answer.
    const qint32 day = DayOfDate(dtMonth->selectedDate());
    if ((DisplayFields & ShowHour) == 0) return DateTimeUtilities::DateToStamp(DateValue(day));
    SDate result;
    result.Day = day;
    result.Seconds = float(NumberIn(txtHours->text()) * 3600);
    if ((DisplayFields & ShowMinute) != 0)
        result.Seconds += float(NumberIn(txtMinutes->text()) * 60);
    return result;
}

SDate frmDatePicker::SelectDate(const SDate& start, int displayFields) {
    Prepare(start, displayFields);
    // This has to follow Prepare, which clears bCancelled. The value exec returns is not used,
    // because the date-only double click hides the window without calling done.
    if (MessageService::Unattended()) {
        bCancelled = true;
    } else {
        exec();
    }
    return Result();
}

void frmDatePicker::ShowCalendarDate() {
    // setText runs DateEdited at once; the flag makes it return, as text that comes from the
    // calendar need not be parsed back into it.
    settingDate_ = true;
    const QLocale locale;
    const QDate date = dtMonth->selectedDate();
    txtDate->setText(locale.toString(date, kDateFormat));
    lblDay->setText(locale.toString(date, kDayFormat));
    settingDate_ = false;
}

// The typed date in the window's own form, or in one of the locale's.
QDate frmDatePicker::TypedDate() const {
    const QLocale locale;
    const QString text = txtDate->text().trimmed();
    // The first format that gives a valid date wins, so the order decides how an ambiguous text is
    // read. "2024-03-05" fits the fourth format at the latest.
    for (const QString& format : {kDateFormat, locale.dateFormat(QLocale::ShortFormat),
                                  locale.dateFormat(QLocale::LongFormat),
                                  QStringLiteral("yyyy-MM-dd"), QStringLiteral("d MMMM yyyy")}) {
        const QDate date = locale.toDate(text, format);
        if (date.isValid()) return date;
    }
    return {};
}

void frmDatePicker::DateEdited() {
    if (settingDate_) return;
    const QDate date = TypedDate();
    // This runs on each change while typing, so an unfinished date is normal: only the weekday
    // goes blank, and the calendar keeps its selection.
    if (!date.isValid()) {
        lblDay->clear();
        return;
    }
    lblDay->setText(QLocale().toString(date, kDayFormat));
    if (date >= dtMonth->minimumDate() && date <= dtMonth->maximumDate()) {
        // With its signal the calendar would run ShowCalendarDate, which rewrites the text box in
        // the middle of typing.
        const QSignalBlocker quiet(dtMonth);
        dtMonth->setSelectedDate(date);
    }
}

void frmDatePicker::HoursEdited() {
    if (settingHours_) return;
    // Without the flag ScrollMoved would write the padded number back, and a typed "1" could
    // become "01" before the second digit. An entry of 45 puts the bar at 23 while the text stays.
    settingScroll_ = true;
    scrollHours->setValue(GeneralUtilities::ClampLong(NumberIn(txtHours->text()), 0, 23));
    settingScroll_ = false;
}

void frmDatePicker::ScrollMoved(int value) {
    if (settingScroll_) return;
    settingHours_ = true;
    txtHours->setText(TwoDigits(value));
    settingHours_ = false;
}

void frmDatePicker::Step(QLineEdit* box, int delta, int maximum) {
    // The value stops at the ends and does not wrap or carry: 59 minutes plus 1 stays 59 and the
    // hour is untouched. An empty box counts as 0, so a step up gives "01".
    box->setText(TwoDigits(GeneralUtilities::ClampLong(NumberIn(box->text()) + delta, 0, maximum)));
}

bool frmDatePicker::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box == nullptr) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress: {
            if (box == txtDate) break;
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Returning true keeps a refused character from the box. Keys without text, such as
            // the arrows, pass.
            if (text.size() == 1 &&
                GeneralUtilities::NumericKeyFilter(text.at(0).unicode(), 1) == 0)
                return true;
            break;
        }
        case QEvent::FocusIn:
            // The selection waits for the event loop, because the box handles the focus and a
            // mouse click after this filter and would undo it. The pointer covers a box deleted in
            // between.
            QTimer::singleShot(0, box, [box = QPointer<QLineEdit>(box)] {
                if (box) ControlUtilities::SelectAllText(box);
            });
            break;
        case QEvent::FocusOut:
            if (box == txtDate) {
                const QDate date = TypedDate();
                if (date.isValid()) {
                    const QLocale locale;
                    txtDate->setText(locale.toString(date, kDateFormat));
                    lblDay->setText(locale.toString(date, kDayFormat));
                }
            } else if (!box->isReadOnly()) {
                // Leaving a time box tidies it: "7" becomes "07", an empty box "00", and 45
                // becomes 23 for hours but stays 45 for minutes.
                const int maximum = box == txtHours ? 23 : 59;
                box->setText(
                    TwoDigits(GeneralUtilities::ClampLong(NumberIn(box->text()), 0, maximum)));
            }
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void frmDatePicker::Ok() {
    // Typed, the box takes digits only, so above 23 can be typed; below 0 only pasted.
    const int hours = NumberIn(txtHours->text());
    // FocusOut clamps the hours once the box loses the focus, so this catches OK reached while the
    // box still has it. A refusal leaves the dialog open.
    if (hours > 23 || (hours < 0 && txtHours->isVisibleTo(this))) {
        MessageService::Show(QStringLiteral("You must enter a time from 0 to 23"),
                             MessageService::Icon::Warning);
        return;
    }
    done(QDialog::Accepted);
}

void frmDatePicker::Cancel() {
    // Set before done, which ends exec, since Result reads the flag right afterwards.
    bCancelled = true;
    done(QDialog::Rejected);
}

void frmDatePicker::keyPressEvent(QKeyEvent* event) {
    // QDialog would answer Esc with reject, which leaves bCancelled false, and Result would then
    // return a date. Enter goes on to QDialog, which presses the default button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmDatePicker::closeEvent(QCloseEvent* event) {
    // The default handling would also end in reject without setting bCancelled. Cancel hides the
    // window through done, so the close event itself is refused.
    event->ignore();
    Cancel();
}
