/*
 * Fills a dialog's text box from a string or from a file and lets the toolbar reload, print or
 * save what the box holds. DisplayText and DisplayFile both call Load for the title, flags and
 * position, then fill the box, then call Show. The member previewFile_ ties Reload to the file on
 * display and is emptied when a plain string is shown. Text goes through CutUnbreakableRuns before
 * it enters the box. Closing runs done(), which empties the box through Unload, so whoever needs
 * the text must read it before the window closes.
 */
#include "common/widgets/frmPrintPreview.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>

#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"
#include "common/widgets/RichTextFile.h"
#include "platform/utility/TextFile.h"
#include "common/widgets/WidgetDesign.h"
#include "common/widgets/cPrinting.h"
#include "common/hvGeneral.h"

namespace {
using WidgetDesign::Px;
const QString kCaption = QStringLiteral("Print Preview");

// A printer, drawn, for desktops whose icon theme has none (Qt's own icons have no printer).
QIcon PrinterIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The shapes below are given on a 16 by 16 grid and scaled to each size: at 24 pixels the
        // factor is 1.5, so the edge at 4.5 lands on 6.75.
        painter.scale(size / 16.0, size / 16.0);
        painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(4.5, 1.5, 7, 5));  // the paper going in
        painter.setBrush(QColor(0x80, 0x80, 0x90));
        painter.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);  // the body
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(4.5, 10.5, 7, 4.5));  // the page coming out
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawLine(QPointF(6, 12.5), QPointF(10, 12.5));
        // Painting has to end before the pixmap is handed to the icon, because a pixmap must not
        // be copied while a painter is still active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
}  // namespace

frmPrintPreview::frmPrintPreview(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmPrintPreview"));
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Px(9315), Px(5505));

    toolButtons = new QToolBar(this);
    toolButtons->setObjectName(QStringLiteral("toolButtons"));
    toolButtons->setGeometry(0, 0, Px(9315), Px(360));
    toolButtons->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The desktop's icons where its theme has them, else Qt's own (or a drawn printer).
    const struct {
        const char* key;
        const char* tip;
        const char* icon;
        QIcon fallback;
    } buttons[] = {
        {"save", "Save this information", "document-save",
         style()->standardIcon(QStyle::SP_DialogSaveButton)},
        {"refresh", "Refresh this Information", "view-refresh",
         style()->standardIcon(QStyle::SP_BrowserReload)},
        {"print", "Print this information", "document-print", PrinterIcon()}};
    for (const auto& button : buttons) {
        toolButtons->addSeparator()->setObjectName(QLatin1String(button.key) + QStringLiteral("sep"));
        QAction* action = toolButtons->addAction(
            QIcon::fromTheme(QLatin1String(button.icon), button.fallback), QLatin1String(button.key));
        action->setObjectName(QLatin1String(button.key));
        action->setToolTip(QLatin1String(button.tip));
        // The lambda keeps its own copy of the key, as the loop variable and the local table are
        // gone by the time a button is pressed.
        const QString key = QLatin1String(button.key);
        hvGeneral::ConnectGuarded(action, &QAction::triggered, this,
                                  [this, key] { ButtonClick(key); });
    }

    rtfFile = new QTextEdit(this);
    rtfFile->setObjectName(QStringLiteral("rtfFile"));
    rtfFile->setGeometry(Px(60), Px(420), Px(9195), Px(5040));
    rtfFile->setFont(QFont(QStringLiteral("Arial"), 8));
    rtfFile->setAcceptRichText(true);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Px(8280), Px(60), Px(975), Px(315));
    cmdOK->setDefault(true);
    hvGeneral::ConnectGuarded(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Walks the text once, with runStart at the first character after the last blank or cut. A cut is
// due when a character would be number longest + 1 of its run. With longest 4, "ab cdefgh" starts
// a run at 3 and is cut at 7, giving "cdef" and "gh"; a run of exactly 4 is left whole.
QList<qsizetype> frmPrintPreview::CutPoints(const QString& text, int longest) {
    QList<qsizetype> cuts;
    // A limit of 1 could not hold a surrogate pair: the cut would step back to the run's own start
    // and make an empty line. Limits below 2 therefore cut nothing.
    if (longest < 2) return cuts;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            runStart = i + 1;
            continue;
        }
        if (i - runStart < longest) continue;
        // A surrogate pair stays whole on the line it starts.
        const qsizetype at = text[i].isLowSurrogate() ? i - 1 : i;
        cuts.append(at);
        runStart = at;
    }
    return cuts;
}

// Copies the stretches between the cuts with a newline after each but the last. No character is
// dropped or replaced, so the result is longer by exactly the number of cuts.
QString frmPrintPreview::CutUnbreakableRuns(const QString& text, int longest) {
    const QList<qsizetype> cuts = CutPoints(text, longest);
    if (cuts.isEmpty()) return text;
    QString out;
    out.reserve(text.size() + cuts.size());
    qsizetype from = 0;
    for (const qsizetype at : cuts) {
        out += QStringView(text).mid(from, at - from);
        out += u'\n';
        from = at;
    }
    out += QStringView(text).mid(from);
    return out;
}

void frmPrintPreview::CutUnbreakableRuns(QTextDocument& document, int longest) {
    QTextCursor edit(&document);
    // One edit block around all cuts makes them a single change to the document instead of one per
    // inserted paragraph.
    edit.beginEditBlock();
    // Going from the last paragraph to the first means the paragraphs split off here lie behind
    // the walk and are not visited again.
    for (QTextBlock block = document.lastBlock(); block.isValid(); block = block.previous()) {
        const QList<qsizetype> cuts = CutPoints(block.text(), longest);
        // From the end, so that the positions before each cut stay where they were.
        for (auto it = cuts.crbegin(); it != cuts.crend(); ++it) {
            QTextCursor at(&document);
            at.setPosition(block.position() + int(*it));
            at.insertBlock();
        }
    }
    edit.endEditBlock();
}

// Has to run before Show: changing window flags on a visible widget makes Qt hide it, and the
// position should be set before the window appears.
void frmPrintPreview::Load(const QString& caption, bool floating) {
    if (floating) {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centred across the screen, with a third of the spare height above the window: 600 spare
        // pixels put it 200 below the top.
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 3);
    }
    setWindowTitle(caption);
}

// Any value other than Modal is treated as modeless and returns at once, leaving the content in
// place until the window closes.
void frmPrintPreview::Show(int showMode) {
    if (showMode != Modal) {
        show();
        return;
    }
    // exec() deletes a window that deletes itself on close before it returns, and done()
    // has already emptied it: nothing here may touch the window after it.
    if (!MessageService::Unattended()) {
        exec();
        return;
    }
    // An unattended modal call never shows the window, so done() does not run and the cleaning up
    // is called here.
    Unload();
}

// The floating argument comes by reference but is only read; Load receives its value.
void frmPrintPreview::DisplayText(const QString& text, const QString& caption, int showMode,
                                  bool& floating) {
    hvGeneral::Trace trace(QStringLiteral("DisplayText"));
    Load(caption.isEmpty() ? kCaption : caption, floating);
    // Forgets a file shown earlier, so that neither Reload nor the name suggested by Save goes
    // back to it.
    previewFile_.clear();
    rtfFile->clear();
    rtfFile->setPlainText(CutUnbreakableRuns(text));
    rtfFile->moveCursor(QTextCursor::Start);
    Show(showMode);
}

void frmPrintPreview::DisplayFile(const QString& path, const QString& caption, int showMode,
                                  bool& floating) {
    hvGeneral::Trace trace(QStringLiteral("DisplayFile"), QStringLiteral(" ") + path);
    // A negative length stands for a missing file, and the return comes before anything is
    // changed, so earlier content stays. A length of 0 passes and shows an empty box.
    if (FileSystemUtilities::FileLength(path) < 0) return trace.Exit(QStringLiteral(" : no file"));
    previewFile_ = path;
    Load(caption.isEmpty() ? kCaption + QStringLiteral(" - ") + path : caption, floating);
    Reload();
    Show(showMode);
}

void frmPrintPreview::ButtonClick(const QString& key) {
    const QString action = key.toLower();
    if (action == QLatin1String("refresh"))
        Reload();
    else if (action == QLatin1String("print"))
        Print();
    else if (action == QLatin1String("save"))
        Save();
}

// The box is emptied first, so a file that has since vanished, is empty or cannot be read leaves
// it blank rather than showing old text. Edits made in the box are lost.
void frmPrintPreview::Reload() {
    rtfFile->clear();
    if (FileSystemUtilities::FileLength(previewFile_) > 0) {
        QByteArray bytes;
        // The rich text is cut before the box's document lays it out, as the plain text is.
        QTextDocument parsed;
        // The temporary document is thrown away after the copy, so recording undo steps for its
        // parsing and cutting would be wasted.
        parsed.setUndoRedoEnabled(false);
        // Rich text is tried first, whatever the file's extension. If the parser refuses the bytes
        // they are shown as plain text by the branch below.
        if (TextFile::ReadBytes(previewFile_, bytes) && RichTextFile::Read(bytes, parsed)) {
            CutUnbreakableRuns(parsed);
            QTextCursor(rtfFile->document()).insertFragment(QTextDocumentFragment(&parsed));
        } else if (!bytes.isEmpty()) {
            rtfFile->setPlainText(CutUnbreakableRuns(TextFile::SplitLines(bytes).join(u'\n')));
        }
    }
    rtfFile->moveCursor(QTextCursor::Start);
}

void frmPrintPreview::Print() {
    // Every machine can print to a PDF file through the dialog, so the button is never
    // disabled for want of an installed printer.
    QPrinter printer(QPrinter::HighResolution);
    // Starts as whether anything is selected and is passed by address, so the value PrintTo gets
    // is the one left after the dialog.
    bool selection = rtfFile->textCursor().hasSelection();
    if (!cPrinting::ChoosePrinter(this, printer, QStringLiteral("Print Document"), &selection))
        return;
    PrintTo(printer, selection);
}

bool frmPrintPreview::PrintTo(QPagedPaintDevice& printer, bool selectionOnly) {
    hvGeneral::Trace trace(QStringLiteral("PrintTo"));
    QTextCursor cursor = rtfFile->textCursor();
    bool printed = false;
    if (selectionOnly && cursor.hasSelection()) {
        // The selection is copied into a document of its own, because a document prints as a
        // whole.
        QTextDocument part;
        QTextCursor(&part).insertFragment(cursor.selection());
        part.print(&printer);
    } else {
        // Printing everything drops the user's selection and moves the box's cursor to the start.
        cursor.clearSelection();
        cursor.movePosition(QTextCursor::Start);
        rtfFile->setTextCursor(cursor);
        rtfFile->document()->print(&printer);
    }
    auto* qprinter = dynamic_cast<QPrinter*>(&printer);
    // Only a QPrinter has a state to ask for; any other paged device counts as printed.
    printed = !qprinter || qprinter->printerState() != QPrinter::Error;
    if (!printed) hvGeneral::ReportError(QStringLiteral("while printing."), hvGeneral::errPrinter, false);
    return printed;
}

void frmPrintPreview::Save() {
    // With nobody there to answer it, the file dialog would wait for ever.
    if (MessageService::Unattended()) return;
    const QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("Select File to Save to"), FileSystemUtilities::FileNamePart(previewFile_),
        QStringLiteral("Rich Text Files (*.rtf);;Text files (*.txt);;All Files (*)"));
    if (name.isEmpty()) return;
    SaveToFile(name);
}

// Writes what the box holds now, including the user's edits and the line breaks added by the cuts.
// previewFile_ is not changed, so a later refresh still reads the file that was displayed.
bool frmPrintPreview::SaveToFile(const QString& path) {
    hvGeneral::Trace trace(QStringLiteral("SaveToFile"), QStringLiteral(" ") + path);
    // The extension of the chosen name decides the format, not the filter picked in the dialog:
    // "a.RTF" is written as rich text, "a.txt" or "a" as plain text.
    const bool rich = FileSystemUtilities::FileExtension(path).toLower() == QLatin1String("rtf");
    const QByteArray bytes =
        rich ? RichTextFile::Write(*rtfFile->document())
             : TextFile::EncodeLines(rtfFile->toPlainText().split(u'\n'));
    if (TextFile::WriteFileAtomically(path, bytes)) return true;
    hvGeneral::ReportError(QStringLiteral("saving the file to ") + path, hvGeneral::errPathFileAccess,
                           false);
    return false;
}

void frmPrintPreview::Unload() {
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    previewFile_.clear();
    rtfFile->clear();
}

void frmPrintPreview::done(int result) {
    // Code that runs when the dialog finishes may delete it, so the guard is checked before any
    // member is used again.
    const QPointer<frmPrintPreview> alive(this);
    QDialog::done(result);
    if (alive) Unload();
}

void frmPrintPreview::closeEvent(QCloseEvent* event) {
    // The close box rejects a shown dialog, and done() empties it.
    QDialog::closeEvent(event);
}
