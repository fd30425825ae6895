/*
 * Prints the top-level items of a tree widget as a table, drawing through a surface that takes
 * twips and turns them into device pixels. PrintListView runs the whole job: it opens the
 * document, measures the columns, derives one scale factor, then prints the header row and the
 * items. The cursor x_, y_ and the column arrays are shared by the helpers, so PrintHeaderRow must
 * fix the column positions before a row is printed. A refused drawing call becomes an exception
 * that ends the job in one place, where the document is aborted.
 */
#include "common/widgets/cPrinting.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTreeWidget>
#include <cmath>
#include <limits>

#include "platform/utility/Conversions.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "common/hvGeneral.h"

namespace {
// Halves to the even neighbour, as the printer's positions have always been rounded.
qint32 Nearest(double value) {
    // Ties go to the even number, so 2.5 gives 2 and 3.5 gives 4. A value with no qint32 result
    // throws, and PrintListView and NewPage turn that into the last error.
    const auto rounded = Conversions::RoundHalfEvenTo<qint32>(value);
    if (!rounded) throw std::overflow_error("Overflow");
    return *rounded;
}
constexpr double kTwipsPerInch = 1440.0;
}  // namespace

// ---- cQtPrinterSurface ---------------------------------------------------------------------

cQtPrinterSurface::cQtPrinterSurface(QPagedPaintDevice* device) : device_(device) {}

cQtPrinterSurface::~cQtPrinterSurface() {
    if (painter_ && painter_->isActive()) painter_->end();
}

// Must succeed before a job measures anything: a null device is turned away here, while the twips
// and text metrics use device_ unchecked. The font starts afresh for each document, so sizes set
// for an earlier job do not carry over.
bool cQtPrinterSurface::Begin(QString& error) {
    if (!device_) {
        error = QStringLiteral("No printer is installed");
        return false;
    }
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(device_)) {
        painter_.reset();
        error = hvGeneral::ErrorText(hvGeneral::errPrinter);
        return false;
    }
    font_ = QFont();
    painter_->setFont(font_);
    return true;
}

bool cQtPrinterSurface::IsActive() const { return painter_ && painter_->isActive(); }

// At 600 dpi a pixel is 1440 / 600 = 2.4 twips, so PxX turns 60 twips into 25 pixels.
double cQtPrinterSurface::TwipsPerPixelX() const {
    return kTwipsPerInch / device_->logicalDpiX();
}
double cQtPrinterSurface::TwipsPerPixelY() const {
    return kTwipsPerInch / device_->logicalDpiY();
}
double cQtPrinterSurface::PrintableWidth() const { return device_->width() * TwipsPerPixelX(); }
double cQtPrinterSurface::PrintableHeight() const { return device_->height() * TwipsPerPixelY(); }
double cQtPrinterSurface::PxX(double twips) const { return twips / TwipsPerPixelX(); }
double cQtPrinterSurface::PxY(double twips) const { return twips / TwipsPerPixelY(); }

// A size of 0 keeps the current one, which lets callers switch bold or underline alone. The
// painter holds its own copy of the font, so it has to be given the changed one again.
void cQtPrinterSurface::SetFont(bool bold, double pointSize, bool underline) {
    font_.setBold(bold);
    if (pointSize > 0) font_.setPointSizeF(pointSize);
    font_.setUnderline(underline);
    if (IsActive()) painter_->setFont(font_);
}

// Measured with font_ on the device itself, so the result follows the latest SetFont and needs no
// active painter.
double cQtPrinterSurface::TextWidth(const QString& text) const {
    return QFontMetricsF(font_, device_).horizontalAdvance(text) * TwipsPerPixelX();
}

double cQtPrinterSurface::LineHeight() const {
    return QFontMetricsF(font_, device_).height() * TwipsPerPixelY();
}

bool cQtPrinterSurface::DrawText(double x, double y, const QString& text) {
    if (!IsActive()) return false;
    const QFontMetricsF metrics(font_, device_);
    // Qt places text by its baseline; adding the ascent makes `y` the top of the line.
    painter_->drawText(QPointF(PxX(x), PxY(y) + metrics.ascent()), text);
    return true;
}

bool cQtPrinterSurface::DrawLine(double x1, double y1, double x2, double y2, double penTwips) {
    if (!IsActive()) return false;
    painter_->setPen(QPen(Qt::black, PxX(penTwips)));
    painter_->drawLine(QPointF(PxX(x1), PxY(y1)), QPointF(PxX(x2), PxY(y2)));
    return true;
}

bool cQtPrinterSurface::DrawBox(double x1, double y1, double x2, double y2, double penTwips) {
    if (!IsActive()) return false;
    painter_->setPen(QPen(Qt::black, PxX(penTwips)));
    painter_->setBrush(Qt::NoBrush);
    // Callers also pass boxes whose corners share an x or a y, to get a single vertical or
    // horizontal line.
    painter_->drawRect(QRectF(QPointF(PxX(x1), PxY(y1)), QPointF(PxX(x2), PxY(y2))));
    return true;
}

bool cQtPrinterSurface::NewPage() { return IsActive() && device_->newPage(); }

bool cQtPrinterSurface::EndDoc() {
    if (!IsActive()) return false;
    return painter_->end();
}

void cQtPrinterSurface::Abort() {
    // The abort has to come before the painter ends, because ending it is how EndDoc completes a
    // document normally.
    if (auto* printer = dynamic_cast<QPrinter*>(device_)) printer->abort();
    if (painter_ && painter_->isActive()) painter_->end();
    painter_.reset();
}

// ---- cPrinting -----------------------------------------------------------------------------

cPrinting::cPrinting(QObject* parent) : QObject(parent) {
    HeaderFont.setPointSizeF(14);
    HeaderFont.setBold(true);
    HeaderFont.setUnderline(true);
    MainFont.setPointSizeF(12);
    MainFont.setBold(false);
    MainFont.setUnderline(false);
}

cPrinting::~cPrinting() = default;

// A null device does not bring back the default printer; it gives a surface whose Begin fails. Do
// not call this from a signal handler during a job, since PrintListView still holds a reference to
// the surface replaced here.
void cPrinting::SetPrinter(QPagedPaintDevice* device) {
    ownSurface_ = std::make_unique<cQtPrinterSurface>(device);
    surface_ = ownSurface_.get();
}

// Passing null makes the next Surface() call pick the system's printer again.
void cPrinting::SetSurface(cPrinterSurface* surface) {
    ownSurface_.reset();
    surface_ = surface;
}

cPrinterSurface& cPrinting::Surface() {
    if (!surface_) {
        // The system's default printer, or the first there is; none leaves a device-less
        // surface that refuses to begin.
        QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull() && !QPrinterInfo::availablePrinters().isEmpty())
            info = QPrinterInfo::availablePrinters().first();
        // The surface does not own its device, so the printer is kept in a member for as long as
        // the surface may use it. The choice is made once and reused by later jobs.
        if (!info.isNull()) defaultPrinter_ = std::make_unique<QPrinter>(info);
        ownSurface_ = std::make_unique<cQtPrinterSurface>(defaultPrinter_.get());
        surface_ = ownSurface_.get();
    }
    return *surface_;
}

// Throwing spares the nested helpers from passing a result back; `what` ends up in brackets after
// the general printer error, as in "(text)".
void cPrinting::Check(bool done, const char* what) {
    if (!done)
        throw Failure{hvGeneral::ErrorText(hvGeneral::errPrinter) + QStringLiteral(" (") +
                      QLatin1String(what) + u')'};
}

// Text leaves the cursor at its right end; a line end moves it down by the current font's height
// and back to x 0, not to the table's left edge. Empty text with a line end therefore just closes
// a row.
void cPrinting::Print(const QString& text, bool lineEnd) {
    cPrinterSurface& printer = Surface();
    if (!text.isEmpty()) {
        Check(printer.DrawText(x_, y_, text), "text");
        x_ += printer.TextWidth(text);
    }
    if (lineEnd) {
        y_ += printer.LineHeight();
        x_ = 0;
    }
}

void cPrinting::Rule(double x1, double y1, double x2, double y2) {
    cPrinterSurface& printer = Surface();
    // Ten pixels' worth of twips, so the pen comes out 10 device pixels wide at any resolution.
    Check(printer.DrawBox(x1, y1, x2, y2, 10 * printer.TwipsPerPixelX()), "line");
}

bool cPrinting::PrintListView(QTreeWidget* list, const QString& caption, bool selectedOnly) {
    if (!list) return false;
    hvGeneral::Trace trace(QStringLiteral("PrintListView"));
    currentList_ = list;
    lastError_.clear();
    bool begun = false;
    try {
        cPrinterSurface& printer = Surface();
        const qint32 itemCount = list->topLevelItemCount();
        const int columnCount = list->columnCount();
        // Columns are numbered from 1 in arrays of kMaxColumns + 1 entries, so this keeps every
        // index in range. It stands before Begin so that no document is opened for such a list.
        if (columnCount > kMaxColumns)
            throw Failure{hvGeneral::ErrorText(hvGeneral::errSubscriptOutOfRange)};
        QString error;
        if (!printer.Begin(error)) throw Failure{error};
        begun = true;
        x_ = y_ = 0;
        printer.SetFont(HeaderFont.bold(), 0, false);

        const double pxX = printer.TwipsPerPixelX();
        const double pxY = printer.TwipsPerPixelY();
        // At 600 dpi both ways the frame starts at 48 twips and the text at 24 + 48 = 72.
        leftMargin_ = Nearest(20 * pxX);
        textLeft_ = Nearest(10 * pxY + leftMargin_);
        rightEdge_ = Nearest(printer.PrintableWidth() - 20 * pxX);

        y_ = 10 * pxY;
        x_ = textLeft_;
        printer.SetFont(HeaderFont.bold(), HeaderFont.pointSizeF(), HeaderFont.underline());
        Print(caption, true);

        printer.SetFont(MainFont.bold(), MainFont.pointSizeF(), MainFont.underline());
        y_ += 20 * pxY;
        const qint32 tableTop = Nearest(20 * pxY + y_);

        // Clears the whole arrays, so that no width from an earlier, wider list survives.
        for (int k = 0; k <= kMaxColumns; ++k) {
            columnLeft_[k] = Nearest(x_);
            columnWidth_[k] = 0;
        }
        totalWidth_ = 0;
        const double screenTwips = kTwipsPerInch / qMax(1, list->logicalDpiX());
        for (int k = 1; k <= columnCount; ++k) {
            // Sections are taken by logical index, as are the texts, so columns dragged to another
            // place in the header still print in their original order.
            const int pixels = list->isColumnHidden(k - 1) ? 0 : list->header()->sectionSize(k - 1);
            columnWidth_[k] = Nearest(pixels * screenTwips);
            // The handler may change the width before it enters the total; 0 or less drops the
            // column. On a 96 dpi screen, 100 pixels arrive here as 1500 twips.
            emit CheckColWidth(list, k, columnWidth_[k]);
            if (columnWidth_[k] >= 1) totalWidth_ += qint64(columnWidth_[k]) + ColumnSpacing;
        }
        if (totalWidth_ == 0) throw Failure{hvGeneral::ErrorText(hvGeneral::errDivisionByZero)};
        // Widths of 1500 and 3000 with a spacing of 60 total 4620. With 9240 twips between the
        // edges the factor is 2, so the second column starts 2 * 1560 = 3120 twips after the
        // first.
        scaleFactor_ = double(rightEdge_ - textLeft_) / double(totalWidth_);

        y_ = 10 * pxY + tableTop;
        PrintHeaderRow();

        qint32 linesPrinted = 0;
        for (qint32 index = 1; index <= itemCount; ++index) {
            QTreeWidgetItem* item = list->topLevelItem(index - 1);
            bool print = item->isSelected() || !selectedOnly;
            // The handler can add or drop a row whatever the selection says. The row's position is
            // set only afterwards, so a handler that calls NewPage here gets the row under the new
            // header.
            emit CheckPrintRow(list, index, print, linesPrinted);
            if (!print) continue;
            // Measured against all items, not just those that print, so a job for the selection
            // may stay low until the closing 100.
            emit PrintProgress(list, Nearest(double(linesPrinted) / itemCount * 100),
                               linesPrinted);
            y_ += ColumnSpacing;
            x_ = textLeft_;
            for (int j = 1; j <= columnCount; ++j) {
                x_ = columnLeft_[j];
                if (columnWidth_[j] <= 0) continue;
                // A copy, so a handler can change what is printed without touching the list; a
                // cell it blanks is skipped.
                QString text = item->text(j - 1);
                const bool bold = item->font(j - 1).bold();
                emit CheckPrintCell(list, index, j, text, linesPrinted);
                if (text.trimmed().isEmpty()) continue;
                // Must come before TextToWidth, whose callback measures in the font set last.
                printer.SetFont(bold, 0, MainFont.underline());
                text.replace(u'\r', u' ').replace(u'\n', u' ');
                Print(GeneralUtilities::TextToWidth(
                          text, Nearest(scaleFactor_ * columnWidth_[j]),
                          [&printer](const QString& part) { return printer.TextWidth(part); }),
                      false);
            }
            Print(QString(), true);
            if (DrawHorizontalLines) Rule(leftMargin_, y_, rightEdge_, y_);
            // Keeps 600 twips free at the foot: on a page 15840 high, a row that ends below 15240
            // turns the page.
            if (printer.PrintableHeight() < y_ + 600) {
                // The lines run from this page's headerTop_ to y_, and StartNewPage replaces both.
                if (DrawVerticalLines) DrawColumnLines();
                StartNewPage();
            }
            ++linesPrinted;
        }
        if (DrawVerticalLines) DrawColumnLines();
        Check(printer.EndDoc(), "end of document");
        emit PrintProgress(list, 100, linesPrinted);
        // Outside a job there is no list, which keeps StartNewPage from printing a header row.
        currentList_ = nullptr;
        lastError_.clear();
        return true;
    } catch (const Failure& failure) {
        lastError_ = failure.description;
    } catch (const std::exception& error) {
        lastError_ = QString::fromUtf8(error.what());
    } catch (...) {
        lastError_ = QStringLiteral("Unknown error");
    }
    // A half built document never reaches the printer.
    if (begun) Surface().Abort();
    currentList_ = nullptr;
    trace.Exit(QStringLiteral(" : ") + lastError_);
    return false;
}

void cPrinting::PrintHeaderRow() {
    cPrinterSurface& printer = Surface();
    printer.SetFont(true, 0, MainFont.underline());
    x_ = textLeft_;
    headerTop_ = Nearest(y_);
    const int columnCount = currentList_->columnCount();
    QTreeWidgetItem* header = currentList_->headerItem();
    for (int k = 1; k <= columnCount; ++k) {
        const qint32 start = Nearest(x_);
        if (columnWidth_[k] <= 0) continue;
        columnLeft_[k] = Nearest(x_);
        Print(GeneralUtilities::TextToWidth(
                  header->text(k - 1), Nearest(scaleFactor_ * columnWidth_[k]),
                  [&printer](const QString& part) { return printer.TextWidth(part); }),
              false);
        lastColumn_ = k;
        // Counted from the column's start rather than from where its text ended, since Print has
        // moved x_ by the text's width.
        x_ = scaleFactor_ * (double(columnWidth_[k]) + ColumnSpacing) + start;
    }
    Print(QString(), true);
    linesBottom_ = Nearest(y_ + ColumnSpacing);
    // With both kinds of grid line the header gets a full frame; otherwise just a line beneath it.
    if (DrawHorizontalLines && DrawVerticalLines)
        Rule(leftMargin_, headerTop_, rightEdge_, linesBottom_);
    else
        Rule(leftMargin_, linesBottom_, rightEdge_, linesBottom_);
    printer.SetFont(false, 0, MainFont.underline());
}

void cPrinting::DrawColumnLines() {
    cPrinterSurface& printer = Surface();
    const double pen = 10 * printer.TwipsPerPixelX();
    linesBottom_ = Nearest(y_);
    for (int i = 1; i <= lastColumn_; ++i) {
        if (columnWidth_[i] <= 0) continue;
        // Half the spacing left of the column's text: with a spacing of 60, a column at 3192 has
        // its line at 3162.
        const double x = columnLeft_[i] - ColumnSpacing / 2.0;
        Check(printer.DrawLine(x, headerTop_, x, linesBottom_, pen), "line");
        if (i == lastColumn_)
            Check(printer.DrawBox(rightEdge_, headerTop_, rightEdge_, linesBottom_, pen), "line");
    }
}

void cPrinting::StartNewPage() {
    cPrinterSurface& printer = Surface();
    if (!printer.IsActive()) return;
    Check(printer.NewPage(), "new page");
    x_ = y_ = 0;
    if (currentList_) PrintHeaderRow();
}

// Failures are not thrown to the caller but left for GetLastError; a call that succeeds does not
// clear an older message.
void cPrinting::NewPage() {
    try {
        StartNewPage();
    } catch (const Failure& failure) {
        lastError_ = failure.description;
    } catch (const std::exception& error) {
        lastError_ = QString::fromUtf8(error.what());
    }
}

bool cPrinting::ChoosePrinter(QWidget* owner, QPrinter& printer, const QString& title,
                              bool* selection) {
    if (MessageService::Unattended()) return false;
    QPrintDialog dialog(&printer, owner);
    dialog.setWindowTitle(title);
    // `selection` works both ways: it must come in true for the choice to be offered, and it is
    // written only when the dialog is accepted.
    const bool offerSelection = selection && *selection;
    dialog.setOption(QAbstractPrintDialog::PrintSelection, offerSelection);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (offerSelection) dialog.setPrintRange(QAbstractPrintDialog::Selection);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (selection) *selection = dialog.printRange() == QAbstractPrintDialog::Selection;
    return true;
}
