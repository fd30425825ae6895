// The log viewer on a split's log files of the demo profile, and its print to a PDF file.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>

#include "engine/AdvertLog_FN.h"
#include "ui/tests/BreakEditFixture.h"
#include "ui/frmAdLogViewer.h"

namespace {

// Feeds the log viewer with log files and checks the title, boxes and rows it makes of them.
// WriteLog puts the text built by Line into a split's working copy, DisplayLog loads a day and
// picks the row to start from, and Rows gives each row back as five fields joined by bars. The
// print test goes one step further and reads the finished PDF back as text. The viewer is made
// after the base fixture is set up and destroyed before that is torn down.
class frmAdLogViewerTest : public BreakEditFixture {
protected:
    void SetUp() override {
        BreakEditFixture::SetUp();
        viewer_ = std::make_unique<frmAdLogViewer>();
        viewer_->resize(900, 500);
        viewer_->show();
    }
    void TearDown() override {
        viewer_.reset();
        BreakEditFixture::TearDown();
    }
    // Writes the split's working copy of that day.
    void WriteLog(int split, qint32 day, const QByteArray& text) {
        // A failed ASSERT ends this helper and not the calling test, which runs on with the
        // failure recorded.
        ASSERT_TRUE(WriteFile(Split(split)->GetDestLogFileName(day, false), text));
    }
    static QByteArray Line(const QString& time, const QString& cart, const QString& title,
                           const QString& ref, const QString& notes = QString()) {
        // The line end is added here, so tests can join lines with a plus, and a bare line end
        // between two of them makes a blank line in the log.
        return AdvertLog_FN::MakeLogLine(time, "NTH", cart, title, ref, 30, notes).toUtf8() + "\r\n";
    }
    static QString LongDate(qint32 day) {
        // Built with the default locale instead of written out, so the expected title changes with
        // the locale of the machine.
        return QLocale().toString(DateTimeUtilities::DateTimeOf(day).date(), QLocale::LongFormat);
    }

    std::unique_ptr<frmAdLogViewer> viewer_;
};

TEST_F(frmAdLogViewerTest, ShowsTheDaysLogWithTheTimeOncePerBreakAndSelectsTheStartBreak) {
    // The offset shows up in the cart column: 12 becomes 1012 and 13 becomes 1013, while TSTRETCH
    // and cart 0 come out unchanged.
    Split(1)->AudioHDOffset = 1000;
    WriteLog(1, kToday,
             Line("09:00:00", "12", "Morning Promo", "R1", "said twice") +
                 Line("09:00:00", "13", "Second Spot", "R2") + "\r\n" +
                 Line("09:00:00", "14", "After Blank", "R3") +
                 Line("10:30:00", "TSTRETCH", "", "") + Line("10:30:00", "0", "Zero Cart", "R5"));
    // The start is given in seconds after midnight. 10 * 3600 is 36000, which puts 10 in the hour
    // box and selects the first row from that time on, the 10:30 break at index 4.
    viewer_->DisplayLog(Split(1), kToday, 10 * 3600);

    EXPECT_EQ(viewer_->windowTitle().toStdString(),
              (QStringLiteral("View Advert Log : ") + LongDate(kToday)).toStdString());
    EXPECT_EQ(viewer_->DateBox()->text(), QStringLiteral("15 January 2026"));
    EXPECT_EQ(viewer_->HourBox()->text(), QStringLiteral("10"));
    EXPECT_EQ(viewer_->DayLabel()->text(), QLocale().toString(QDate(2026, 1, 15), "dddd"));
    const QStringList rows = viewer_->Rows();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0].toStdString(), "09:00:00|1012|Morning Promo|R1|said twice");
    // The time is blank because the row above has the same one. The empty row after it breaks the
    // run, so the next row shows 09:00:00 again.
    EXPECT_EQ(rows[1], QStringLiteral("|1013|Second Spot|R2|"));
    EXPECT_EQ(rows[2], QStringLiteral("||||"));
    EXPECT_EQ(rows[3], QStringLiteral("09:00:00|1014|After Blank|R3|"));
    EXPECT_EQ(rows[4], QStringLiteral("10:30:00|TSTRETCH|||"));
    EXPECT_EQ(rows[5].section('|', 1, 2), QStringLiteral("0|Zero Cart"));
    ASSERT_NE(viewer_->List()->currentItem(), nullptr);
    EXPECT_EQ(viewer_->List()->indexOfTopLevelItem(viewer_->List()->currentItem()), 4);
    EXPECT_TRUE(viewer_->PrintButton()->isEnabled());

    // A start after the last break selects nothing.
    viewer_->DisplayLog(Split(1), kToday, 23 * 3600);
    EXPECT_TRUE(viewer_->List()->selectedItems().isEmpty());
    EXPECT_TRUE(viewer_->grab().save(PictureFile("frmAdLogViewer.png")));
}

TEST_F(frmAdLogViewerTest, ALogNotCopiedInShowsTheSchedulersFileAndAMissingOneNothing) {
    // Without the working copy the viewer has to fall back on the scheduler's file. The result is
    // ignored because the copy need not exist.
    QFile::remove(Split(2)->GetDestLogFileName(kToday + 1, false));
    viewer_->DisplayLog(Split(2), kToday + 1, 0);
    EXPECT_EQ(viewer_->windowTitle().toStdString(),
              (QStringLiteral("View Advert Log : ") + LongDate(kToday + 1) +
               QStringLiteral("(Not copied in yet)"))
                  .toStdString());
    ASSERT_GT(viewer_->Rows().size(), 0);
    EXPECT_EQ(viewer_->Rows()[0].toStdString(), "00:00:00|903|Harbour Festival|DEMO|");
    EXPECT_EQ(viewer_->HourBox()->text(), QStringLiteral("0"));
    EXPECT_EQ(viewer_->List()->indexOfTopLevelItem(viewer_->List()->currentItem()), 0);

    // This call follows one that filled the list, so it also shows that the old rows are cleared
    // and printing is switched off again.
    viewer_->DisplayLog(Split(2), kToday + 5, 0);
    EXPECT_TRUE(viewer_->Rows().isEmpty());
    EXPECT_FALSE(viewer_->PrintButton()->isEnabled());
    EXPECT_FALSE(viewer_->CanPrint());
}

TEST_F(frmAdLogViewerTest, ViewReadsTheDateAndHourBoxesAndRefusesAnInvalidDate) {
    // Another day is shown first, so the rows checked below can come only from the date typed into
    // the box.
    viewer_->DisplayLog(Split(1), kToday + 1, 0);
    viewer_->DateBox()->setText(QStringLiteral("2026-01-15"));
    viewer_->HourBox()->setText(QStringLiteral("10"));
    viewer_->cmdView_Click();
    EXPECT_EQ(viewer_->DateBox()->text(), QStringLiteral("15 January 2026"));
    EXPECT_EQ(viewer_->Rows().size(), 10);
    EXPECT_EQ(viewer_->List()->indexOfTopLevelItem(viewer_->List()->currentItem()), 0);

    viewer_->DateBox()->setText(QStringLiteral("not a date"));
    viewer_->cmdView_Click();
    EXPECT_EQ(messages_, QStringList{"You must enter a valid Date to view"});
    // A refused date leaves the list of the last valid day standing.
    EXPECT_EQ(viewer_->Rows().size(), 10);
}

TEST_F(frmAdLogViewerTest, PrintsEveryRowToAPdfFile) {
    QByteArray log;
    constexpr int kLines = 150;  // several pages
    // The integer division puts up to three spots into one minute: 1 and 2 fall at 06:00, 3 to 5
    // at 06:01, and 150 at 06:50. Padding the reference to four digits keeps one from being found
    // inside another, as REF1 would be in REF10.
    for (int i = 1; i <= kLines; ++i)
        log += Line(QTime(6, 0).addSecs(60 * (i / 3)).toString("HH:mm:ss"), QString::number(500 + i),
                    QStringLiteral("Spot %1").arg(i), QStringLiteral("REF%1").arg(i, 4, 10, QChar('0')));
    WriteLog(1, kToday, log);
    viewer_->DisplayLog(Split(1), kToday, 0);
    ASSERT_EQ(viewer_->Rows().size(), kLines);

    const QString pdf = PictureFile("frmAdLogViewer.pdf");
    // A PDF left from an earlier run would otherwise satisfy the checks even if nothing was
    // printed now.
    QFile::remove(pdf);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The viewer is handed a pointer to a local printer, which has to be fully set up before the
    // click and stay alive through it.
    viewer_->SetPrinter(&printer);
    QTest::mouseClick(viewer_->PrintButton(), Qt::LeftButton);
    EXPECT_EQ(messages_, QStringList(QStringLiteral("Your Advert Log has been printed on ") + pdf));

    QProcess text;
    // The dash sends the text to standard output, and the layout option keeps the columns of a row
    // on one line.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Advert Log for 15 January 2026")));
    // pdftotext ends each page with a form feed, so two of them mean two pages at least.
    EXPECT_GE(printed.count(QChar('\f')), 2);  // more than one page
    for (int i = 1; i <= kLines; ++i)
        EXPECT_TRUE(printed.contains(QStringLiteral("REF%1").arg(i, 4, 10, QChar('0')))) << i;
}

TEST_F(frmAdLogViewerTest, EscapeClosesTheWindow) {
    // The key goes to a child field on purpose: Escape has to work while the operator is typing in
    // a box.
    QTest::keyClick(viewer_->HourBox(), Qt::Key_Escape);
    EXPECT_FALSE(viewer_->isVisible());
}

}  // namespace

TEST_F(frmAdLogViewerTest, EveryHeaderTextShowsWholeInTheHeadersFont) {
    const QTreeWidget* list = viewer_->List();
    const QFontMetrics metrics(list->header()->font());
    // The last column is left out of the check. For the others, a text 40 pixels wide needs a
    // column of at least 52.
    for (int column = 0; column < list->columnCount() - 1; ++column) {
        const QString text = list->headerItem()->text(column);
        EXPECT_GE(list->columnWidth(column), metrics.horizontalAdvance(text) + 12) << text.toStdString();
    }
}
