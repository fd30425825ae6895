/*
 * Prints QTreeWidget lists through cPrinting and checks what ends up on the page, first on a
 * recording surface with fixed metrics and then in a real PDF. The surface tests build a list,
 * answer the CheckColWidth signal with widths in twips, call PrintListView, and then read back the
 * texts and lines the surface collected with their page numbers. Signals have to be connected and
 * options set before that call, because the whole job runs inside it. Recorded positions are
 * compared exactly, while the PDF test allows one point of difference.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>

#include "testsupport/WindowTest.h"
#include "common/widgets/cPrinting.h"

namespace {

// A printer that writes down what it is asked to draw: every character 100 twips wide, a line
// as high as the font's size in twips, 15 twips to a pixel.
class RecordingSurface : public cPrinterSurface {
public:
    struct Text {
        int page;
        double x;
        double y;
        QString text;
        bool bold;
    };
    struct Line {
        int page;
        double x1, y1, x2, y2;
        bool box;
    };

    bool Begin(QString&) override { return active = true; }
    bool IsActive() const override { return active; }
    double TwipsPerPixelX() const override { return 15; }
    double TwipsPerPixelY() const override { return 15; }
    double PrintableWidth() const override { return 10750; }  // rules from 300 to 10450
    double PrintableHeight() const override { return height; }
    // A size of zero or less keeps the size already set, so a caller can switch bold alone.
    void SetFont(bool isBold, double pointSize, bool) override {
        bold = isBold;
        if (pointSize > 0) size = pointSize;
    }
    double TextWidth(const QString& text) const override { return 100.0 * text.size(); }
    double LineHeight() const override { return size * 20; }
    bool DrawText(double x, double y, const QString& text) override {
        texts.push_back({page, x, y, text, bold});
        return true;
    }
    bool DrawLine(double x1, double y1, double x2, double y2, double) override {
        lines.push_back({page, x1, y1, x2, y2, false});
        return true;
    }
    bool DrawBox(double x1, double y1, double x2, double y2, double) override {
        lines.push_back({page, x1, y1, x2, y2, true});
        return true;
    }
    bool NewPage() override {
        ++page;
        return true;
    }
    // EndDoc and Abort both make the surface inactive but set different flags, so a test can tell
    // a finished document from a dropped one.
    bool EndDoc() override {
        ended = true;
        active = false;
        return true;
    }
    void Abort() override {
        aborted = true;
        active = false;
    }

    QStringList TextsOn(int onPage) const {
        QStringList result;
        for (const Text& text : texts)
            if (text.page == onPage) result << text.text;
        return result;
    }
    // Gives the first match, which for a repeated header is the one on the earliest page. The
    // pointer leads into the vector and is good only until another text is drawn. Callers that
    // read through it at once rely on the text having been drawn, since a miss gives null.
    const Text* Find(const QString& text) const {
        for (const Text& entry : texts)
            if (entry.text == text) return &entry;
        return nullptr;
    }

    bool active = false;
    bool ended = false;
    bool aborted = false;
    bool bold = false;
    double size = 10;
    double height = 15000;
    int page = 1;
    std::vector<Text> texts;
    std::vector<Line> lines;
};

// Cells carry their own position counted from 1, with the row padded to three digits, so a printed
// text tells its cell: the third row's first cell is R003C1.
std::unique_ptr<QTreeWidget> MakeList(int rows, const QStringList& headers) {
    EnsureWidgetApplication();
    auto list = std::make_unique<QTreeWidget>();
    list->setRootIsDecorated(false);
    list->setColumnCount(headers.size());
    list->setHeaderLabels(headers);
    for (int row = 1; row <= rows; ++row) {
        auto* item = new QTreeWidgetItem(list.get());
        for (int column = 0; column < headers.size(); ++column)
            item->setText(column, QStringLiteral("R%1C%2").arg(row, 3, 10, QChar(u'0')).arg(column + 1));
    }
    return list;
}

class cPrintingTest : public ::testing::Test {
protected:
    void SetUp() override { printing_.SetSurface(&surface_); }
    // Column widths in twips as a subscriber sets them.
    void SetWidths(const QList<qint32>& widths) {
        // The subscriber answers by writing to the width reference, so it has to run inside the
        // emit, before cPrinting reads the value; a queued call would come too late. The widths
        // are copied because the lambda outlives this function's argument.
        QObject::connect(&printing_, &cPrinting::CheckColWidth, &printing_,
                         [widths](QTreeWidget*, int column, qint32& width) {
                             // Columns are counted from 1, so column 2 reads widths[1]. Columns
                             // past the end of the list get 0.
                             width = column <= widths.size() ? widths[column - 1] : 0;
                         },
                         Qt::DirectConnection);
    }

    // Declared before printing_ so that it is destroyed after it, because SetUp gives printing_ a
    // pointer to this surface.
    RecordingSurface surface_;
    cPrinting printing_;
};

}  // namespace

TEST_F(cPrintingTest, NoListPrintsNothingAndKeepsTheLastError) {
    auto list = MakeList(1, {"A"});
    // The only column gets width 0, which makes the print fail; its error is what the second call
    // must leave in place.
    SetWidths({0});
    EXPECT_FALSE(printing_.PrintListView(list.get(), "x", false));
    const QString before = printing_.GetLastError();
    surface_.texts.clear();
    EXPECT_FALSE(printing_.PrintListView(nullptr, "x", false));
    EXPECT_EQ(printing_.GetLastError(), before);
    EXPECT_TRUE(surface_.texts.empty());
}

TEST_F(cPrintingTest, AnEmptyListGivesCaptionHeaderRuleAndOneFullProgress) {
    auto list = MakeList(0, {"Time", "Cart"});
    SetWidths({2000, 2000});
    QList<std::pair<int, qint32>> progress;
    QObject::connect(&printing_, &cPrinting::PrintProgress, &printing_,
                     [&](QTreeWidget*, int percent, qint32 lines) { progress.append({percent, lines}); });
    ASSERT_TRUE(printing_.PrintListView(list.get(), "Log", false));
    EXPECT_EQ(surface_.TextsOn(1), (QStringList{"Log", "Time", "Cart"}));
    ASSERT_EQ(surface_.lines.size(), 1u);
    EXPECT_EQ(surface_.lines[0].x1, 300);
    EXPECT_EQ(surface_.lines[0].x2, 10450);
    // With no rows there is still one signal, reporting 100 percent and 0 lines.
    EXPECT_EQ(progress, (QList<std::pair<int, qint32>>{{100, 0}}));
    EXPECT_TRUE(surface_.ended);
    EXPECT_TRUE(printing_.GetLastError().isEmpty());
    EXPECT_TRUE(surface_.Find("Time")->bold);
}

TEST_F(cPrintingTest, SelectedOnlyAsksForEveryRowAndPrintsTheSelected) {
    auto list = MakeList(4, {"A"});
    // topLevelItem counts from 0 but the signal and the cell texts from 1, so this is the row
    // printed as R003C1.
    list->topLevelItem(2)->setSelected(true);
    SetWidths({2000});
    QList<qint32> asked;
    QObject::connect(&printing_, &cPrinting::CheckPrintRow, &printing_,
                     [&](QTreeWidget*, qint32 index, bool&, qint32) { asked << index; });
    ASSERT_TRUE(printing_.PrintListView(list.get(), "", true));
    EXPECT_EQ(asked, (QList<qint32>{1, 2, 3, 4}));
    EXPECT_EQ(surface_.TextsOn(1), (QStringList{"A", "R003C1"}));
}

TEST_F(cPrintingTest, FailuresEndTheJobAndDropTheDocument) {
    struct Case {
        const char* name;
        int columns;
        qint32 width;
        QString error;
        // Whether Begin has run when the failure comes, and so whether Abort is due: zero widths
        // are found only inside the job, while 101 columns are refused before it starts.
        bool begun;
    };
    const Case cases[] = {
        {"all widths 0", 3, 0, "Division by zero", true},
        {"101 columns", 101, 100, "Subscript out of range", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingSurface surface;
        cPrinting printing;
        printing.SetSurface(&surface);
        QStringList headers;
        for (int i = 0; i < test.columns; ++i) headers << QString::number(i);
        auto list = MakeList(2, headers);
        QObject::connect(&printing, &cPrinting::CheckColWidth, &printing,
                         [&](QTreeWidget*, int, qint32& width) { width = test.width; });
        EXPECT_FALSE(printing.PrintListView(list.get(), "x", false));
        EXPECT_EQ(printing.GetLastError(), test.error);
        EXPECT_FALSE(surface.ended);
        EXPECT_EQ(surface.aborted, test.begun);
    }
}

TEST_F(cPrintingTest, ColumnsAreScaledToFillThePrintableWidth) {
    // Widths and spacing adding up to twice the span from TextLeft (450) to RightEdge (10450),
    // and to half of it, put the columns at the same places.
    const QList<QList<qint32>> cases = {{4940, 9940, 4940}, {1190, 2440, 1190}};
    for (const QList<qint32>& widths : cases) {
        RecordingSurface surface;
        cPrinting printing;
        printing.SetSurface(&surface);
        auto list = MakeList(1, {"One", "Two", "Three"});
        QObject::connect(&printing, &cPrinting::CheckColWidth, &printing,
                         [&](QTreeWidget*, int column, qint32& width) { width = widths[column - 1]; });
        ASSERT_TRUE(printing.PrintListView(list.get(), "", false));
        EXPECT_EQ(surface.Find("One")->x, 450);
        EXPECT_EQ(surface.Find("Two")->x, 2950);
        EXPECT_EQ(surface.Find("Three")->x, 7950);
        EXPECT_EQ(surface.Find("R001C3")->x, 7950);
    }
}

TEST_F(cPrintingTest, CellTextsAreOnOneLineAndCutToTheColumn) {
    auto list = MakeList(1, {"A", "B", "C"});
    // The carriage return and the line feed each turn into one blank, hence the two blanks
    // expected below.
    list->topLevelItem(0)->setText(0, "a\r\nb");
    // A cell of blanks alone draws nothing, so column B shows only its header.
    list->topLevelItem(0)->setText(1, "   ");
    list->topLevelItem(0)->setText(2, "abcdefghijklmnopqrstuvwxyz");
    QFont bold;
    bold.setBold(true);
    list->topLevelItem(0)->setFont(0, bold);
    SetWidths({940, 940, 940});  // 3000 in all with the spacing: 31 characters a column
    // Scaling by 10000 / 3000 makes a column 3133 twips wide, room for 31 characters of 100 twips,
    // so the 26 letters are not cut.
    ASSERT_TRUE(printing_.PrintListView(list.get(), "", false));
    EXPECT_EQ(surface_.TextsOn(1), (QStringList{"A", "B", "C", "a  b", "abcdefghijklmnopqrstuvwxyz"}));
    EXPECT_TRUE(surface_.Find("a  b")->bold);
    auto narrow = MakeList(1, {"A"});
    narrow->topLevelItem(0)->setText(0, "abcdefghijklmnopqrstuvwxyz");
    RecordingSurface surface;
    cPrinting printing;
    printing.SetSurface(&surface);
    printing.ColumnSpacing = 5000;  // the column gets half the span: 5000 twips, 50 characters
    QObject::connect(&printing, &cPrinting::CheckColWidth, &printing,
                     [](QTreeWidget*, int, qint32& width) { width = 5000; });
    // The subscriber's text is what gets cut: 26 letters repeated three times make 78 characters,
    // of which 50 fit.
    QObject::connect(&printing, &cPrinting::CheckPrintCell, &printing,
                     [](QTreeWidget*, qint32, int, QString& text, qint32) { text = text.repeated(3); });
    ASSERT_TRUE(printing.PrintListView(narrow.get(), "", false));
    EXPECT_EQ(surface.TextsOn(1).last().size(), 50);
}

TEST_F(cPrintingTest, EveryPageStartsWithTheHeaderRowAndGetsItsColumnLines) {
    surface_.height = 4000;  // the caption, the header and a few lines a page
    auto list = MakeList(30, {"A", "B"});
    SetWidths({2000, 2000});
    printing_.DrawVerticalLines = true;
    ASSERT_TRUE(printing_.PrintListView(list.get(), "Caption", false));
    ASSERT_GT(surface_.page, 2);
    int rows = 0;
    for (int page = 1; page <= surface_.page; ++page) {
        const QStringList texts = surface_.TextsOn(page);
        // The caption stands only on the first page, where it moves the header texts from index 0
        // to index 1.
        const int headerAt = page == 1 ? 1 : 0;
        ASSERT_GE(texts.size(), headerAt + 2) << page;
        EXPECT_EQ(texts.mid(headerAt, 2), (QStringList{"A", "B"})) << page;
        // What follows the caption and the two headers is two texts a row; the sum shows whether
        // page breaks drop or add rows.
        rows += (texts.size() - headerAt - 2) / 2;
        int columnLines = 0;
        // Equal x at both ends means a vertical line. The right border, a box of no width, is
        // counted here too.
        for (const auto& line : surface_.lines)
            if (line.page == page && line.x1 == line.x2) ++columnLines;
        EXPECT_EQ(columnLines, 3) << page;  // two columns and the right border
    }
    EXPECT_EQ(rows, 30);
    EXPECT_EQ(surface_.Find("A")->page, 1);
    for (const auto& text : surface_.texts) {
        if (text.page > 1 && text.text == "A") {
            EXPECT_EQ(text.y, 0);
        }
    }
    // A lone page break outside a job has no header row.
    RecordingSurface lone;
    cPrinting printing;
    printing.SetSurface(&lone);
    // Set by hand because no print has called Begin, so the page break meets an active surface
    // without a list.
    lone.active = true;
    printing.NewPage();
    EXPECT_EQ(lone.page, 2);
    EXPECT_TRUE(lone.texts.empty());
}

TEST_F(cPrintingTest, GridLinesFollowTheOptions) {
    // Worked for three rows: the header gives 1 box, horizontal lines add 3, and vertical lines
    // add 1 box for the right border plus 2 column lines, so both together give 1 + 3 + 1 = 5
    // boxes.
    const struct {
        const char* name;
        bool horizontal;
        bool vertical;
        int boxes;  // the rule under the header or its frame, and one rule under every line
        int columnLines;
        bool headerFramed;
    } cases[] = {
        {"none", false, false, 1, 0, false},
        {"horizontal", true, false, 4, 0, false},
        {"vertical", false, true, 2, 2, false},
        {"both", true, true, 5, 2, true},
    };
    for (const auto& test : cases) {
        RecordingSurface surface;
        cPrinting printing;
        printing.SetSurface(&surface);
        printing.DrawHorizontalLines = test.horizontal;
        printing.DrawVerticalLines = test.vertical;
        auto list = MakeList(3, {"A", "B"});
        QObject::connect(&printing, &cPrinting::CheckColWidth, &printing,
                         [](QTreeWidget*, int, qint32& width) { width = 2000; });
        ASSERT_TRUE(printing.PrintListView(list.get(), "", false)) << test.name;
        int boxes = 0, columnLines = 0;
        for (const auto& line : surface.lines) (line.box ? boxes : columnLines)++;
        EXPECT_EQ(boxes, test.boxes) << test.name;  // the right border is a box of no width
        EXPECT_EQ(columnLines, test.columnLines) << test.name;
        // The header's rule or frame is drawn first. A rule has the same y at both ends; a frame,
        // drawn only with both options on, does not.
        EXPECT_EQ(surface.lines[0].y1 != surface.lines[0].y2, test.headerFramed) << test.name;
    }
}

TEST_F(cPrintingTest, ListsLongerThanSixteenBitsPrintWhole) {
    auto list = MakeList(0, {"A"});
    for (int row = 0; row < 40000; ++row) new QTreeWidgetItem(list.get(), QStringList{"x"});
    SetWidths({2000});
    // At 200 twips a line, 40000 rows need 8 million twips, so no page break comes and the texts
    // can be counted on page 1.
    surface_.height = 1e9;
    qint32 last = 0;
    QObject::connect(&printing_, &cPrinting::CheckPrintRow, &printing_,
                     [&](QTreeWidget*, qint32 index, bool&, qint32) { last = index; });
    ASSERT_TRUE(printing_.PrintListView(list.get(), "", false)) << printing_.GetLastError().toStdString();
    EXPECT_EQ(last, 40000);
    EXPECT_EQ(surface_.TextsOn(1).count("x"), 40000);
}

// ---- A real printer: a PDF file, read back with pdftotext ------------------------------------

namespace {
struct PdfWord {
    int page;
    double x;
    QString text;
};

// The words of the PDF with their page and left edge in points; empty when pdftotext is missing.
QList<PdfWord> PdfWords(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // A program that cannot be started makes waitForFinished return false, so a missing tool and a
    // failed run both give an empty list.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    QList<PdfWord> words;
    int page = 0;
    static const QRegularExpression token(
        QStringLiteral(R"re(<page |<word xMin="([0-9.]+)"[^>]*>([^<]*)</word>)re"));
    for (auto match = token.globalMatch(html); match.hasNext();) {
        const auto found = match.next();
        // Matches come in document order, so a word belongs to the last page tag seen before it,
        // and pages count from 1.
        if (found.captured(0).startsWith(QStringLiteral("<page")))
            ++page;
        else
            words.append({page, found.captured(1).toDouble(), found.captured(2)});
    }
    return words;
}
}  // namespace

TEST(cPrintingPdf, TwoHundredRowsOfSevenColumnsPrintToPdf) {
    const QStringList headers{"Time", "Cart", "Title", "Artist", "Length", "Split", "Notes"};
    auto list = MakeList(200, headers);
    // Nothing answers CheckColWidth in this test, so the columns are printed from these widths on
    // the screen.
    const QList<int> pixels{90, 80, 170, 130, 90, 80, 120};
    for (int column = 0; column < 7; ++column) list->header()->resizeSection(column, pixels[column]);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    folder.setAutoRemove(qEnvironmentVariableIsEmpty("ORVANE_KEEP_PDF"));
    const QString pdf = folder.filePath("list.pdf");
    if (!folder.autoRemove()) qInfo("pdf: %s", qPrintable(pdf));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    cPrinting printing;
    printing.SetPrinter(&printer);
    ASSERT_TRUE(printing.PrintListView(list.get(), "Advert Log", false))
        << printing.GetLastError().toStdString();

    const QList<PdfWord> words = PdfWords(pdf);
    ASSERT_FALSE(words.isEmpty()) << "pdftotext (poppler-utils) could not read " << pdf.toStdString();
    QMap<QString, int> cells;
    QMap<int, QStringList> headersOnPage;
    QMap<QString, double> headerLeft;
    int pages = 0;
    for (const PdfWord& word : words) {
        pages = qMax(pages, word.page);
        if (headers.contains(word.text)) {
            headersOnPage[word.page] << word.text;
            if (word.page == 1) headerLeft[word.text] = word.x;
        } else if (word.text.startsWith(u'R')) {
            ++cells[word.text];
        }
    }
    ASSERT_GE(pages, 3);
    for (int page = 1; page <= pages; ++page) EXPECT_EQ(headersOnPage[page], headers) << page;
    EXPECT_EQ(cells.size(), 200 * 7);
    for (auto cell = cells.cbegin(); cell != cells.cend(); ++cell) {
        EXPECT_EQ(cell.value(), 1) << cell.key().toStdString();
    }

    // Each column starts where its share of the span from the text's left to the right edge
    // puts it, in points (20 twips), whatever its width on the screen.
    const double twipsPerPixel = 1440.0 / printer.logicalDpiX();
    // The text starts 20 horizontal plus 10 vertical pixels in. At 15 twips a pixel that is 300 +
    // 150 = 450, the left edge seen on the recording surface.
    const double textLeft = std::nearbyint(10 * 1440.0 / printer.logicalDpiY() +
                                           std::nearbyint(20 * twipsPerPixel));
    const double rightEdge = std::nearbyint(printer.width() * twipsPerPixel - 20 * twipsPerPixel);
    const double screenTwips = 1440.0 / list->logicalDpiX();
    double total = 0;
    // Each width is rounded to whole twips before the spacing of 60 is added: 90 pixels at 96 dots
    // an inch give 1350 + 60 = 1410.
    for (int p : pixels) total += std::nearbyint(p * screenTwips) + 60;
    const double scale = (rightEdge - textLeft) / total;
    double offset = 0;
    for (int column = 0; column < 7; ++column) {
        // Distances from the first header are compared, not absolute positions, because pdftotext
        // measures from the page's edge and the offsets count from the text's left.
        EXPECT_NEAR(headerLeft[headers[column]] - headerLeft[headers[0]], offset * scale / 20, 1.0)
            << headers[column].toStdString();
        offset += std::nearbyint(pixels[column] * screenTwips) + 60;
    }
    EXPECT_NEAR(offset * scale, rightEdge - textLeft, 1.0);
}
