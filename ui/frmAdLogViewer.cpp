/*
 * Loads one day's advert log from disk into a five-column list, moves to a chosen start time and
 * prints the result. DisplayLog does the loading and remembers its split, so that the View button
 * can load another day of the same split. The date and hour boxes carry the day and the start:
 * DisplayLog and the date picker write them, and View reads them back, the date through BoxDate.
 * PrintInfo works from the rows already in the list, not from the file, so Print is enabled only
 * when a load has left rows there.
 */
#include "ui/frmAdLogViewer.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTreeWidget>
#include <cmath>

#include "engine/AdvertLog_FN.h"
#include "platform/controls/ControlUtilities.h"
#include "common/MessageService.h"
#include "platform/utility/TextFile.h"
#include "common/widgets/cPrinting.h"
#include "engine/cSplit.h"
#include "platform/controls/GraphicsRenderer.h"
#include "common/widgets/frmDatePicker.h"
#include "common/hvGeneral.h"

namespace {

constexpr int kTwips = ControlUtilities::kTwipsPerPixel;
// The code writes the date box in this form throughout, and BoxDate tries it first, so a date put
// there reads back as the same day.
const QString kDateForm = QStringLiteral("dd MMMM yyyy");
// The order is that of the header labels, and Rows walks from colTime to colNotes, so a new column
// has to be added in both places.
enum Column { colTime, colCart, colTitle, colRef, colNotes };

QDate DateOfDay(qint32 day) { return DateTimeUtilities::DateTimeOf(day).date(); }
// Midnight has no fraction of a day, so the floor gives the whole day number that SDate and the
// log file names use.
qint32 DayOfDate(const QDate& date) {
    return static_cast<qint32>(
        std::floor(DateTimeUtilities::DateValueOf(QDateTime(date, QTime(0, 0)))));
}

// Restores the pointer however the work ends.
struct Hourglass {
    // Qt keeps override cursors on a stack, so each one set here needs exactly one restore.
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The order matters in two places: the signals are connected before the boxes get their first
// text, and Form_Resize runs before the column widths are worked out from the list's width.
frmAdLogViewer::frmAdLogViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("View Log"));
    resize(760, 480);
    tbsView = new QTabWidget(this);
    page_ = new QWidget;
    tbsView->addTab(page_, QStringLiteral("Log"));
    tbsView->move(8, 8);

    cmdStart = new QPushButton(QStringLiteral("Display Log From:"), page_);
    lblStartDay = new QLabel(page_);
    lblStartDay->setFrameShape(QFrame::Panel);
    lblStartDay->setFrameShadow(QFrame::Sunken);
    lblStartDay->setAlignment(Qt::AlignCenter);
    lblStartDay->setMinimumWidth(80);
    txtStartDate = new QLineEdit(page_);
    txtStartDate->setAlignment(Qt::AlignCenter);
    txtStartDate->setMinimumWidth(140);
    txtStartDate->installEventFilter(this);
    txtStarthour = new QLineEdit(page_);
    txtStarthour->setMaxLength(2);
    txtStarthour->setFixedWidth(30);
    // Digits only, two at most, or nothing at all; toFloat turns an empty box into hour 0.
    txtStarthour->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), txtStarthour));
    txtStarthour->installEventFilter(this);
    txtStartMinutes = new QLineEdit(QStringLiteral("00"), page_);
    txtStartMinutes->setReadOnly(true);
    txtStartMinutes->setFixedWidth(30);
    txtStartMinutes->setBackgroundRole(QPalette::Button);
    cmdView = new QPushButton(QStringLiteral("View"), page_);
    cmdView->setDefault(true);
    cmdPrint = new QPushButton(QStringLiteral("Print"), page_);
    cmdPrint->setEnabled(false);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdStart, lblStartDay, txtStartDate,
                                                      txtStarthour, new QLabel(":", page_),
                                                      txtStartMinutes, cmdView, cmdPrint})
        row->addWidget(w);
    row->addStretch();
    auto* nav = new QWidget(page_);
    // Setting the layout makes nav the parent of the row's widgets, so they move with it. The
    // object name set next is how Form_Resize finds nav again.
    nav->setLayout(row);
    nav->setObjectName(QStringLiteral("navigation"));
    nav->move(8, 4);
    // No layout manages nav itself, so it has to take its size here; Form_Resize places the list
    // below its bottom edge.
    nav->adjustSize();

    lViewLog = new QTreeWidget(page_);
    lViewLog->setRootIsDecorated(false);
    lViewLog->setUniformRowHeights(true);
    lViewLog->setSelectionMode(QAbstractItemView::SingleSelection);
    lViewLog->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Cart"),
                               QStringLiteral("Title"), QStringLiteral("Scheduler Ref"),
                               QStringLiteral("Notes")});

    hvGeneral::ConnectGuarded(cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
    hvGeneral::ConnectGuarded(cmdView, &QPushButton::clicked, this, [this] { cmdView_Click(); });
    hvGeneral::ConnectGuarded(cmdPrint, &QPushButton::clicked, this, [this] { PrintInfo(); });
    hvGeneral::ConnectGuarded(txtStartDate, &QLineEdit::textChanged, this,
                              [this] { txtStartDate_Change(); });

    // Opens on tomorrow's log. The text change also fills the weekday label, since
    // txtStartDate_Change is already connected.
    txtStartDate->setText(QLocale().toString(DateOfDay(DateTimeUtilities::Now().Day + 1), kDateForm));
    txtStarthour->setText(QStringLiteral("00"));
    Form_Resize();
    // At least as wide as a time and a cart number in the list's own font.
    const QFontMetrics metrics(lViewLog->font());
    lViewLog->setColumnWidth(colTime,
                             std::max(600 / kTwips, metrics.horizontalAdvance("00:00:00") + 12));
    lViewLog->setColumnWidth(colCart,
                             std::max(600 / kTwips, metrics.horizontalAdvance("TSTRETCH") + 12));
    lViewLog->setColumnWidth(colTitle, 3000 / kTwips);
    // The header's own text, in the header's font, is not cut.
    const QFontMetrics header(lViewLog->header()->font());
    lViewLog->setColumnWidth(
        colRef, std::max(1000 / kTwips, header.horizontalAdvance(QStringLiteral("Scheduler Ref")) + 24));
    // Notes gets what is left of the list's width after a fixed allowance for the other columns,
    // and never a negative width.
    lViewLog->setColumnWidth(colNotes, std::max(0, lViewLog->width() - 5515 / kTwips));
}

frmAdLogViewer::~frmAdLogViewer() = default;

void frmAdLogViewer::SetPrinter(QPrinter* printer) { printer_ = printer; }

void frmAdLogViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    hvGeneral::Guarded([this] { Form_Resize(); });
}

// Lays out by hand from the tab's offset. With the tab at 8,8 a 760 by 480 window gives a tab of
// 744 by 464, a page width of 738 and a list 722 wide. The lower bounds of 0 keep a very small
// window from asking for negative sizes, and a minimised one keeps its last layout.
void frmAdLogViewer::Form_Resize() {
    if (isMinimized()) return;
    const QPoint offset = tbsView->pos();
    tbsView->resize(std::max(0, width() - 2 * offset.x()), std::max(0, height() - 2 * offset.y()));
    const QWidget* nav = page_->findChild<QWidget*>(QStringLiteral("navigation"));
    const int top = nav ? nav->geometry().bottom() + 4 : 40;
    const int pageWidth = std::max(0, tbsView->width() - 6);
    const int pageHeight = std::max(0, tbsView->height() - tbsView->tabBar()->height() - 6);
    lViewLog->setGeometry(8, top, std::max(0, pageWidth - 16), std::max(0, pageHeight - top - 8));
}

// Takes the Escape presses that the focused child leaves unhandled; the two boxes with the event
// filter are dealt with there.
void frmAdLogViewer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frmAdLogViewer::eventFilter(QObject* watched, QEvent* event) {
    // Escape closes the window whatever control has the focus.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        // The selection is queued because the mouse click that brings the focus is handled after
        // this event and would clear it again.
        if (event->type() == QEvent::FocusIn)
            QMetaObject::invokeMethod(edit, &QLineEdit::selectAll, Qt::QueuedConnection);
        // Only the date is rewritten on leaving its box; the hour stays as typed.
        if (event->type() == QEvent::FocusOut && edit == txtStartDate)
            hvGeneral::Guarded([this] { txtStartDate_LostFocus(); });
    }
    return QWidget::eventFilter(watched, event);
}

// The first form that fits wins. Day-first comes before the locale's own short form, so 3/4/2024
// is 3 April even where the locale puts the month first. An invalid date means that no form
// fitted.
QDate frmAdLogViewer::BoxDate() const {
    const QString text = txtStartDate->text().trimmed();
    const QLocale locale;
    for (const QString& form : {kDateForm, QStringLiteral("d MMMM yyyy"),
                                QStringLiteral("d MMM yyyy"), QStringLiteral("yyyy-MM-dd"),
                                QStringLiteral("d/M/yyyy"), locale.dateFormat(QLocale::ShortFormat),
                                locale.dateFormat(QLocale::LongFormat)}) {
        const QDate date = locale.toDate(text, form);
        if (date.isValid()) return date;
    }
    return QDate();
}

// Runs on every change of the text, so a half-typed date that cannot be read leaves the last
// weekday showing.
void frmAdLogViewer::txtStartDate_Change() {
    const QDate date = BoxDate();
    if (date.isValid()) lblStartDay->setText(QLocale().toString(date, QStringLiteral("dddd")));
}

// Puts a readable date into the standard form, 3/4/2024 becoming 03 April 2024 in an English
// locale. Text that cannot be read is left for the operator to correct.
void frmAdLogViewer::txtStartDate_LostFocus() {
    const QDate date = BoxDate();
    if (!date.isValid()) return;
    const QString text = QLocale().toString(date, kDateForm);
    if (txtStartDate->text() != text) txtStartDate->setText(text);
    txtStartDate_Change();
}

// One string per row with the cells in column order; a blank log line gives four bars and nothing
// else.
QStringList frmAdLogViewer::Rows() const {
    QStringList rows;
    for (int k = 0; k < lViewLog->topLevelItemCount(); ++k) {
        QStringList cells;
        for (int c = colTime; c <= colNotes; ++c) cells << lViewLog->topLevelItem(k)->text(c);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

bool frmAdLogViewer::CanPrint() const { return lViewLog->topLevelItemCount() > 0; }

// Start is in seconds from midnight. The hour box shows only its whole hours, so 5400 shows as 1
// while the list still starts from 5400. A null split returns before anything is changed. The list
// is cleared before the file is looked for, so a day without a log shows empty, not the previous
// day's rows.
void frmAdLogViewer::DisplayLog(cSplit* Split, qint32 Day, float Start) {
    if (!Split) return;
    split_ = Split;
    lViewLog->clear();
    txtStartDate->setText(QLocale().toString(DateOfDay(Day), kDateForm));
    txtStarthour->setText(QString::number(static_cast<int>(std::floor(Start / 3600))));

    // The split's own copy comes first; the source file is used only when that copy is not there,
    // and the window title then says so.
    QString file = Split->GetDestLogFileName(Day, false);
    const bool copiedIn = QFileInfo(file).isFile();
    if (!copiedIn) file = Split->GetSourceLogFileName(Day, false);
    setWindowTitle(QStringLiteral("View Advert Log : ") +
                   QLocale().toString(DateOfDay(Day), QLocale::LongFormat) +
                   (copiedIn ? QString() : QStringLiteral("(Not copied in yet)")));

    QByteArray bytes;
    // A missing file has size 0 and ends here like an empty one, as does a file that ReadBytes
    // will not deliver within the size limit.
    if (file.isEmpty() || QFileInfo(file).size() <= 0 ||
        !TextFile::ReadBytes(file, bytes, cSplit::kMaxLogFileBytes)) {
        cmdPrint->setEnabled(false);
        return;
    }
    Hourglass hourglass;
    QList<QByteArray> lines = bytes.split('\n');
    // A closing line feed leaves an empty piece after it: "a\nb\n" splits into three, and the last
    // is no line of the log.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    float previous = -1;
    int startRow = 0;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(lines.size());
    for (QByteArray& raw : lines) {
        if (raw.endsWith('\r')) raw.chop(1);
        const AdvertLog_FN::LogLine line(TextFile::DecodeLine(raw));
        auto* row = new QTreeWidgetItem;
        rows << row;
        if (AdvertLog_FN::TrimBlanks(line.Text()).isEmpty()) {
            // A blank line keeps its empty row and starts the times afresh, so the next line shows
            // its time even if it equals the one before the gap.
            previous = -1;
            continue;
        }
        const float time = AdvertLog_FN::GetLogLineTime(line);
        // A time is shown only when it is later than the last one shown, so lines sharing a time
        // show it once. Starting from -1 lets midnight, time 0, show as well.
        if (time > previous) {
            row->setText(colTime, DateTimeUtilities::SecondsToText(time, 4));
            previous = time;
            // The row is already in the list, so its size is the row's number counted from 1, and
            // 0 can mean none found. With times 3600, 3600 and 7200 and a Start of 7200 this gives
            // 3, which is item 2 of the tree.
            if (startRow == 0 && time >= Start) startRow = static_cast<int>(rows.size());
        }
        row->setText(colCart, AdvertLog_FN::GetLogLineCart(line, Split->AudioHDOffset).toString());
        row->setText(colTitle, AdvertLog_FN::GetLogLineTitle(line).toString());
        row->setText(colRef, AdvertLog_FN::GetLogLineSchedulerRef(line).trimmed().toString());
        row->setText(colNotes, AdvertLog_FN::GetLogLineNotes(line).toString());
    }
    lViewLog->addTopLevelItems(rows);
    // When no shown time reaches Start, nothing is selected and the list stays at its top.
    if (startRow > 0 && startRow <= lViewLog->topLevelItemCount()) {
        QTreeWidgetItem* start = lViewLog->topLevelItem(startRow - 1);
        lViewLog->setCurrentItem(start);
        start->setSelected(true);
        lViewLog->scrollToItem(start, QAbstractItemView::PositionAtTop);
    }
    cmdPrint->setEnabled(CanPrint());
}

// The renderer is also kept for the date picker. A null one is stored but leaves the colours as
// they are.
void frmAdLogViewer::SetRenderer(GraphicsRenderer* renderer) {
    renderer_ = renderer;
    if (!renderer) return;
    for (QWidget* widget : {static_cast<QWidget*>(this), page_}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, WinColour(renderer->BackColour()));
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
}

// Only fills the boxes; the log is not loaded until View is pressed. A date that cannot be read
// starts the picker at today, and hour 14 starts it at 50400 seconds. A chosen day of 0 or less
// leaves both boxes alone.
void frmAdLogViewer::cmdStart_Click() {
    QDate date = BoxDate();
    if (!date.isValid()) date = DateOfDay(DateTimeUtilities::Now().Day);
    const SDate start{DayOfDate(date), txtStarthour->text().toFloat() * 3600};
    frmDatePicker picker(this, renderer_);
    const SDate chosen = picker.SelectDate(start, 3);
    if (chosen.Day <= 0) return;
    txtStartDate->setText(QLocale().toString(DateOfDay(chosen.Day), kDateForm));
    txtStarthour->setText(DateTimeUtilities::SecondsToText(chosen.Seconds, 14).left(2));
}

void frmAdLogViewer::cmdView_Click() {
    const QDate date = BoxDate();
    if (!date.isValid()) {
        MessageService::Show(QStringLiteral("You must enter a valid Date to view"),
                             MessageService::Icon::Information);
        return;
    }
    txtStartDate_LostFocus();
    // Lets the rewritten date be drawn before the load holds up the window. The day was read
    // beforehand, so events handled here cannot change it; the hour is read afterwards.
    QCoreApplication::processEvents();
    DisplayLog(split_, DayOfDate(date), txtStarthour->text().toFloat() * 3600);
}

void frmAdLogViewer::PrintInfo() {
    // The operator chooses where the log goes: a machine without a printer still has PDF.
    QPrinter chosen(QPrinter::HighResolution);
    // A printer given through SetPrinter skips the dialog; if ChoosePrinter returns false, nothing
    // is printed and no message appears.
    if (!printer_ && !cPrinting::ChoosePrinter(this, chosen, QStringLiteral("Print Advert Log")))
        return;
    QPrinter* printer = printer_ ? printer_ : &chosen;
    Hourglass hourglass;
    QCoreApplication::processEvents();
    // Printing to a file leaves the printer name empty, so the messages name the file.
    const QString device =
        printer->printerName().isEmpty() ? printer->outputFileName() : printer->printerName();
    cPrinting printing;
    printing.SetPrinter(printer);
    // The paper is narrower than a screen: each column gets the width of its widest text, so
    // that times, carts and references print whole.
    const QFontMetrics metrics(lViewLog->font());
    // An inch is 1440 twips, so at 96 dots per inch a pixel is 15; a text 92 pixels wide plus the
    // 8 of margin becomes 1500 twips.
    const double screenTwips = 1440.0 / std::max(1, lViewLog->logicalDpiX());
    // The handler answers through its width reference and uses locals of this method, so it has to
    // run directly, inside PrintListView, and not from the event queue.
    hvGeneral::ConnectGuarded(
        &printing, &cPrinting::CheckColWidth, this,
        [&](QTreeWidget* list, int column, qint32& width) {
            // A width below 1 is left as it came. Columns are counted from 1 here and from 0 in
            // the tree, hence the column - 1 below; the heading counts towards the widest text
            // too.
            if (width < 1) return;
            int widest = metrics.horizontalAdvance(list->headerItem()->text(column - 1));
            for (int k = 0; k < list->topLevelItemCount(); ++k)
                widest = std::max(
                    widest, metrics.horizontalAdvance(list->topLevelItem(k)->text(column - 1)));
            width = static_cast<qint32>(std::lround((widest + 8) * screenTwips));
        },
        Qt::DirectConnection);
    // Every row: the list shows one selected row, the start of the view, not a choice.
    if (printing.PrintListView(lViewLog, QStringLiteral("Advert Log for ") + txtStartDate->text(),
                               false)) {
        MessageService::Show(QStringLiteral("Your Advert Log has been printed on ") + device,
                             MessageService::Icon::Information);
    } else {
        MessageService::Show(QStringLiteral("There was a problem printing your Advert Log on ") +
                                 device + printing.GetLastError(),
                             MessageService::Icon::Information);
    }
}
