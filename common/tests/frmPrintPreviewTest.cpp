// The print preview, offscreen: files and texts shown, rich text read and written, the saves
// by extension, and printing all or the selected part to a PDF file.
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QFile>
#include <QTextCharFormat>
#include <QToolBar>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TestFiles.h"
#include "common/widgets/RichTextFile.h"
#include "testsupport/WindowTest.h"
#include "common/widgets/frmPrintPreview.h"

namespace {

// The cursor from find() selects the word with its position at the end, so charFormat() gives the
// format of the word's last character. A word that is absent gives a null cursor and the answer
// false, the same as a word in normal weight. A test that expects false therefore also compares
// the text, to know that the word is there.
bool BoldAt(QTextDocument& document, const QString& word) {
    const QTextCursor found = document.find(word);
    return !found.isNull() && found.charFormat().fontWeight() >= QFont::Bold;
}

// Gives each window test a widget application and a temporary folder of its own. Members are
// destroyed in reverse order, so the folder is removed before state_ is destroyed. The tests named
// RichTextFile and PrintPreviewCuts work on documents and strings without a window and do without
// this fixture.
class PrintPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        ASSERT_TRUE(folder_.isValid());
    }
    // A write that fails is recorded as a test failure, yet the path is still returned, so the
    // test runs on with a file that may be missing.
    QString Write(const QString& name, const QByteArray& bytes) {
        EXPECT_TRUE(WriteTestFile(folder_.filePath(name), bytes));
        return folder_.filePath(name);
    }
    static QByteArray Read(const QString& path) { return ReadTestFile(path); }
    // Needs the pdftotext program on the search path; the argument "-" sends the text to standard
    // output instead of a file. If the program can't be started the result is empty, so a check
    // that some text is present fails, while a check that text is absent would pass on its own.
    static QString PdfText(const QString& pdf) {
        QProcess process;
        process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    ProcessStateGuard state_;
    QTemporaryDir folder_;
    bool floating_ = false;
};

// One sample for most of the reader's duties: a font and a colour table, a \* group to be skipped,
// bold and italic groups, a code page escape (\'e9 is é), a Unicode escape whose "?" is the
// fallback for older readers, and \line beside \par. The \par at the end opens one more, empty
// paragraph.
const QByteArray kRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
    "{\\*\\generator Writer;}\\f0\\fs20 Version 4.2\\par {\\b Fixed} caf\\'e9 \\u8364? {\\i note}\\line next\\par}";

}  // namespace

TEST(RichTextFile, ReadsTextFormatsAndEscapesAndSkipsTheTables) {
    QTextDocument document;
    ASSERT_TRUE(RichTextFile::Read(kRtf, document));
    // The blank after a control word such as \par ends that word and is no text, so "Fixed" starts
    // its line without one. \line is a break inside the paragraph, which toPlainText() also gives
    // as a newline. The last newline comes from the closing \par.
    EXPECT_EQ(document.toPlainText().toStdString(),
              QStringLiteral("Version 4.2\nFixed caf\u00e9 \u20ac note\nnext\n").toStdString());
    const QTextCursor fixed = document.find(QStringLiteral("Fixed"));
    EXPECT_EQ(fixed.charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(document.find(QStringLiteral("note")).charFormat().fontItalic());
    // \fs counts half points, so \fs20 is 10 points.
    EXPECT_EQ(document.find(QStringLiteral("Version")).charFormat().fontPointSize(), 10);
}

TEST(RichTextFile, RefusesWhatIsNoRichText) {
    // In order: no header, a group left open, one closing brace too many, and nesting that is too
    // deep. The last one is balanced, 1 + (kMaxDepth + 1) opening braces against kMaxDepth + 2
    // closing ones, so that the depth alone is the reason to refuse it.
    const QByteArray cases[] = {
        "plain text",
        "{\\rtf1 unbalanced",
        "{\\rtf1 }}",
        "{\\rtf1 " + QByteArray(RichTextFile::kMaxDepth + 1, '{') + QByteArray(RichTextFile::kMaxDepth + 2, '}'),
    };
    for (const QByteArray& bytes : cases) {
        QTextDocument document;
        // Text put in beforehand shows that a refused read leaves the document as it was.
        // DisplayFile's fallback to plain text is checked in the window tests.
        document.setPlainText(QStringLiteral("kept"));
        EXPECT_FALSE(RichTextFile::Read(bytes, document)) << bytes.left(40).toStdString();
        EXPECT_EQ(document.toPlainText(), QStringLiteral("kept"));
    }
}

// A file of nothing but paragraph breaks makes no more blocks than the bound: the text after
// it stays, its breaks read as line breaks.
TEST(RichTextFile, ParagraphsBeyondTheBoundBecomeLineBreaks) {
    QByteArray rtf = "{\\rtf1 ";
    for (int n = 0; n < RichTextFile::kMaxParagraphs + 500; ++n) rtf += "a\\par ";
    rtf += "{\\b end}}";
    QTextDocument document;
    ASSERT_TRUE(RichTextFile::Read(rtf, document));
    // The first kMaxParagraphs breaks each open a block, which with the starting block makes
    // kMaxParagraphs + 1. The other 500 become line separators within the last block, each after
    // its own "a", and "end" follows them.
    EXPECT_EQ(document.blockCount(), RichTextFile::kMaxParagraphs + 1);
    const QString last = document.lastBlock().text();
    EXPECT_EQ(last.count(QChar::LineSeparator), 500);
    EXPECT_TRUE(last.endsWith("end"));
    // "end" holds no "a", so the count shows that each paragraph's letter was kept on both sides
    // of the bound.
    EXPECT_EQ(document.toPlainText().count('a'), RichTextFile::kMaxParagraphs + 500);
}

// Runs of one look are one fragment each: bold and plain text alternate as written.
TEST(RichTextFile, RunsOfOneLookKeepTheirOwnFormats) {
    QTextDocument document;
    ASSERT_TRUE(RichTextFile::Read("{\\rtf1 one {\\b two} three\\par four}", document));
    ASSERT_EQ(document.blockCount(), 2);
    QStringList runs;
    // Walks the fragments of the first block, a fragment being a stretch of text with one
    // character format, and marks the bold ones with a star. The blank before "three" follows a
    // closing brace rather than a control word, so it is text and belongs to the plain run.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it)
        runs << it.fragment().text() + (it.fragment().charFormat().fontWeight() >= QFont::Bold ? "*" : "");
    EXPECT_EQ(runs, QStringList({"one ", "two*", " three"}));
    EXPECT_EQ(document.lastBlock().text(), "four");
}

TEST(RichTextFile, WhatItWritesReadsBackTheSame) {
    QTextDocument original;
    QTextCursor cursor(&original);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Braces and backslashes are RTF's own syntax, so the writer has to escape them or the reader
    // would see groups and control words. The second paragraph adds characters beyond ASCII and a
    // tab.
    cursor.insertText(QStringLiteral("Braces {and} back\\slash"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("\u00e9t\u00e9 \u20ac\t"), QTextCharFormat());
    cursor.insertText(QStringLiteral("bold"), bold);
    QTextDocument copy;
    ASSERT_TRUE(RichTextFile::Read(RichTextFile::Write(original), copy));
    EXPECT_EQ(copy.toPlainText().toStdString(), original.toPlainText().toStdString());
    EXPECT_TRUE(BoldAt(copy, QStringLiteral("bold")));
    // The texts were found equal above, so false here means that the word is present and not bold.
    EXPECT_FALSE(BoldAt(copy, QStringLiteral("Braces")));
}

TEST_F(PrintPreviewTest, AMissingFileShowsNothingAnEmptyOneAnEmptyBox) {
    frmPrintPreview window;
    // A file that can't be found leaves the window hidden and PreviewFile() empty, unlike the
    // empty file below, which does open the window.
    window.DisplayFile(folder_.filePath("missing.rtf"), QString(), frmPrintPreview::Modeless, floating_);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.PreviewFile().isEmpty());

    const QString empty = Write("empty.txt", "");
    window.DisplayFile(empty, QString(), frmPrintPreview::Modeless, floating_);
    EXPECT_TRUE(window.isVisible());
    // With an empty title argument the window makes its own title from the path. DisplayText has
    // no path to add, so its title below is the bare "Print Preview".
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Print Preview - ") + empty);
    EXPECT_TRUE(window.Box()->toPlainText().isEmpty());
    window.close();
    EXPECT_TRUE(window.PreviewFile().isEmpty());

    window.DisplayText(QStringLiteral("Some text"), QString(), frmPrintPreview::Modeless, floating_);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Print Preview"));
    EXPECT_EQ(window.Box()->toPlainText(), QStringLiteral("Some text"));
    window.close();
}

TEST(RichTextFile, ReadsTheTextsFontsAndColoursFromTheFilesTables) {
    // The second font entry has a nested \* group before its name, which must not end up in the
    // name. The colour table opens with an empty entry, so \cf1 is red and \cf2 navy, and \cf9
    // lies outside the table. \plain resets the character format, with the font going back to the
    // one \deff0 names.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman "
        "{\\*\\panose 02020603050405020304}Times New Roman;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}"
        "\\f0 Plain {\\cf1 Red} {\\f1\\cf2 Navy} {\\cf9 Unknown} \\plain After\\par}";
    QTextDocument document;
    ASSERT_TRUE(RichTextFile::Read(rtf, document));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("Plain Red Navy Unknown After\n"));
    const struct {
        const char* word;
        const char* family;
        QColor colour;  // invalid: the text's own colour
    } cases[] = {
        {"Plain", "Arial", QColor()},
        {"Red", "Arial", QColor(255, 0, 0)},
        {"Navy", "Times New Roman", QColor(0, 0, 128)},
        {"Unknown", "Arial", QColor()},
        {"After", "Arial", QColor()},
    };
    for (const auto& c : cases) {
        const QTextCharFormat format = document.find(QString::fromLatin1(c.word)).charFormat();
        const QStringList families = format.fontFamilies().toStringList();
        // value(0) gives an empty string for an empty list, so a format without a font fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(families.value(0), QString::fromLatin1(c.family)) << c.word;
        // Text in its own colour must have no foreground property at all; an explicit black would
        // fail here. That holds for \cf9 too, which counts as no colour.
        EXPECT_EQ(format.hasProperty(QTextFormat::ForegroundBrush), c.colour.isValid()) << c.word;
        if (c.colour.isValid()) {
            EXPECT_EQ(format.foreground().color(), c.colour) << c.word;
        }
    }
}

TEST_F(PrintPreviewTest, TheToolbarShowsIconsWithTipsNotWords) {
    frmPrintPreview window;
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("toolButtons"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (const char* key : {"save", "refresh", "print"}) {
        // The actions are looked up by object name, so "save", "refresh" and "print" have to stay
        // the names the window gives them.
        auto* action = window.findChild<QAction*>(QString::fromLatin1(key));
        ASSERT_NE(action, nullptr) << key;
        EXPECT_FALSE(action->icon().pixmap(16).isNull()) << key;
        EXPECT_FALSE(action->toolTip().isEmpty()) << key;
        // A tip that merely repeats the object name doesn't count as a tip.
        EXPECT_NE(action->toolTip(), QString::fromLatin1(key));
    }
}

TEST_F(PrintPreviewTest, RichTextIsShownAsSuchAndAnythingElseAsPlainText) {
    frmPrintPreview window;
    window.DisplayFile(Write("Updates.rtf", kRtf), QStringLiteral("Orvane Network v4 Update Information"),
                       frmPrintPreview::Modeless, floating_);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvane Network v4 Update Information"));
    EXPECT_TRUE(window.Box()->toPlainText().startsWith(QStringLiteral("Version 4.2\nFixed")));
    EXPECT_TRUE(BoldAt(*window.Box()->document(), QStringLiteral("Fixed")));
    EXPECT_TRUE(SaveWindowShot(window, QStringLiteral("frmPrintPreview")));

    // The file has two groups left open, so the reader refuses it and the box shows its source as
    // plain text, control words included.
    window.DisplayFile(Write("broken.rtf", "{\\rtf1 {\\b half"), QString(), frmPrintPreview::Modeless, floating_);
    EXPECT_EQ(window.Box()->toPlainText(), QStringLiteral("{\\rtf1 {\\b half"));
    // A modal show with nobody to close it fills the window and closes it again.
    window.DisplayFile(Write("updates.txt", "line one\r\nline two\r\n"), QString(), frmPrintPreview::Modal,
                       floating_);
    // The modal call has returned and the window is closed, which clears PreviewFile() just as an
    // explicit close() does.
    EXPECT_TRUE(window.PreviewFile().isEmpty());
}

TEST_F(PrintPreviewTest, SavesRichTextForAnRtfNameInAnyCaseAndPlainTextOtherwise) {
    frmPrintPreview window;
    window.DisplayFile(Write("Updates.rtf", kRtf), QString(), frmPrintPreview::Modeless, floating_);
    const struct {
        const char* name;
        bool rich;
    } cases[] = {{"copy.RTF", true}, {"copy.rtf", true}, {"copy.txt", false}, {"copy", false}};
    // One shown document is saved four times, so a save must leave it fit for the next. The name's
    // extension decides the format without regard to case, and a name without an extension gives
    // plain text.
    for (const auto& test : cases) {
        const QString path = folder_.filePath(test.name);
        ASSERT_TRUE(window.SaveToFile(path)) << test.name;
        const QByteArray bytes = Read(path);
        EXPECT_EQ(bytes.startsWith("{\\rtf"), test.rich) << test.name;
        if (test.rich) {
            QTextDocument back;
            ASSERT_TRUE(RichTextFile::Read(bytes, back));
            EXPECT_TRUE(BoldAt(back, QStringLiteral("Fixed"))) << test.name;
        } else {
            // Plain text is written as UTF-8, where é is the two bytes c3 a9, and with CR LF at
            // the line ends.
            EXPECT_TRUE(bytes.startsWith("Version 4.2\r\nFixed caf\xc3\xa9")) << test.name;
        }
    }
    EXPECT_FALSE(window.SaveToFile(folder_.filePath("no/such/folder/x.txt")));
    window.close();
}

TEST_F(PrintPreviewTest, PrintsTheSelectionOrEverythingToPdf) {
    frmPrintPreview window;
    window.DisplayText(QStringLiteral("alpha line\nbravo line\ncharlie line"), QString(), frmPrintPreview::Modeless,
                       floating_);
    QTextCursor cursor = window.Box()->document()->find(QStringLiteral("bravo line"));
    // The selection stays in place for both rounds. Printing everything must therefore ignore it,
    // and with selectionOnly set just "bravo line" may reach the file.
    window.Box()->setTextCursor(cursor);
    for (const bool selectionOnly : {true, false}) {
        const QString pdf = folder_.filePath(selectionOnly ? "part.pdf" : "all.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        ASSERT_TRUE(window.PrintTo(printer, selectionOnly));
        const QString text = PdfText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("bravo line"))) << text.toStdString();
        // "alpha line" lies outside the selection, so it must be in all.pdf and missing from
        // part.pdf.
        EXPECT_EQ(text.contains(QStringLiteral("alpha line")), !selectionOnly) << text.toStdString();
    }
    window.close();
}

// A long run without a blank reaches the box cut into lines no longer than Qt lays out in
// reasonable time, whether it comes as a text, a plain file or a rich text file; the words
// and the formats are kept, nothing else is added.
TEST_F(PrintPreviewTest, RunsWithoutABlankReachTheBoxCutIntoLines) {
    const int longest = frmPrintPreview::kLongestRun;
    // Twenty full pieces and a rest of 7 characters, so many cuts in a row are tested and the last
    // piece is a short one.
    const QString run(longest * 20 + 7, u'x');
    // A character outside the basic plane across the place of the first cut.
    const QString pair = QString(longest - 1, u'y') + QString::fromUcs4(U"\U0001F600") + QString(longest, u'y');
    const QString text = QStringLiteral("Log ") + run + QStringLiteral(" end\n") + pair;
    struct Case {
        const char* name;
        std::function<void(frmPrintPreview&)> show;
        bool rich;
    };
    const Case cases[] = {
        {"text", [&](frmPrintPreview& w) { w.DisplayText(text, QString(), frmPrintPreview::Modeless, floating_); },
         false},
        {"plain file",
         [&](frmPrintPreview& w) {
             w.DisplayFile(Write("long.txt", text.toUtf8()), QString(), frmPrintPreview::Modeless, floating_);
         },
         false},
        {"rich text file",
         [&](frmPrintPreview& w) {
             // The bytes are Latin-1, which can't hold the emoji, so the surrogate pair is tested
             // by the other two cases. This one is about the bold run, which has to keep its
             // format across the cuts.
             w.DisplayFile(Write("long.rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Log {\\b " +
                                                  run.toLatin1() + "} end\\par " + QString(pair).toLatin1() +
                                                  "}"),
                           QString(), frmPrintPreview::Modeless, floating_);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmPrintPreview window;
        c.show(window);
        QTextDocument& shown = *window.Box()->document();
        QString joined;
        for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
            const QString line = block.text();
            // The limit is for stretches without a blank, so a whole line may be longer than that
            // as long as each of its words is not.
            for (const QString& word : line.split(u' '))
                EXPECT_LE(word.size(), longest) << word.left(20).toStdString();
            // A line that ends in the emoji's first unit would mean that the pair was cut in two.
            EXPECT_FALSE(line.endsWith(QChar::highSurrogate(0x1F600)));
            joined += line;
        }
        if (c.rich) {
            // find() doesn't match across blocks, so this needs the first piece to stand whole in
            // one block, and in bold.
            EXPECT_TRUE(BoldAt(shown, run.left(longest)));
        } else {
            // The blocks are joined without a separator, so the breaks added by the cuts vanish
            // from the comparison, and the text's own newline is removed to match.
            EXPECT_EQ(joined, QString(text).remove(u'\n'));
        }
        window.close();
    }
}

TEST(PrintPreviewCuts, RunsAreCutWhereTheyReachTheLongestAndNowhereElse) {
    const struct {
        QString text;
        // Offsets in UTF-16 units; a new line starts before the character at each of them.
        QList<qsizetype> cuts;
    } cases[] = {
        {"abcd", {}},
        {"abcde", {4}},
        {"abcdefghij", {4, 8}},
        {"ab cdefg hi", {7}},
        {"abcd efgh\tijkl", {}},
        {"abc" + QString::fromUcs4(U"\U0001F600") + "d", {3}},
        {"", {}},
    };
    // With a limit of 4, a run of exactly 4 stays whole and the fifth character brings a cut.
    // Blanks and tabs start the count afresh: in "ab cdefg hi" the run "cdefg" begins at 3, so its
    // cut is at 7. The emoji fills offsets 3 and 4, so the cut goes to 3 to keep it whole.
    for (const auto& c : cases)
        EXPECT_EQ(frmPrintPreview::CutPoints(c.text, 4), c.cuts) << c.text.toStdString();
    EXPECT_EQ(frmPrintPreview::CutUnbreakableRuns(QStringLiteral("abcdefghij"), 4), QStringLiteral("abcd\nefgh\nij"));
}
