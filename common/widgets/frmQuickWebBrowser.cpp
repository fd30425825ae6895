/*
 * Shows a page in an embedded browser and allows editing only while that page is the local file
 * the caller asked for. Navigate stores this file in callerFile_; the browser's NavigateComplete
 * and DocumentComplete signals then compare it with the page reached and switch the edit and save
 * buttons. The enabled state of the save button doubles as the mark that there may be something to
 * save: SaveEditedPage clears it and closeEvent asks while it is set. The constructor sets
 * formLoaded_ and closing clears it for good, so a closed window ignores further navigation.
 */
#include "common/widgets/frmQuickWebBrowser.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "platform/utility/TextFile.h"
#include "common/widgets/WidgetDesign.h"
#include "common/hvGeneral.h"
#include "platform/controls/uWebBrowser.h"

namespace {
using WidgetDesign::Px;

// The key is stored as the action's data, which is what Find compares and what the click handlers
// receive. It also serves as the text and object name.
QAction* AddButton(QToolBar* bar, const QString& key, const QString& tip, QStyle::StandardPixmap icon) {
    QAction* action = bar->addAction(bar->style()->standardIcon(icon), key);
    action->setObjectName(key);
    action->setData(key);
    action->setToolTip(tip);
    return action;
}

// Compares keys exactly, including case, and gives a null pointer for an unknown one. The code
// here uses the result unchecked, so the keys it asks for must match those added in the
// constructor.
QAction* Find(const QToolBar* bar, const QString& key) {
    for (QAction* action : bar->actions())
        if (action->data().toString() == key) return action;
    return nullptr;
}

// The local file an address names, with "/" separators; empty for a web address.
QString LocalPath(const QString& address) {
    if (!uWebBrowser::IsLocalAddress(address)) return QString();
    if (address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return QUrl(address).toLocalFile();
    return FileSystemUtilities::ForwardSlashes(address);
}
}  // namespace

frmQuickWebBrowser::frmQuickWebBrowser(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmQuickWebBrowser"));
    setWindowTitle(QStringLiteral("Halvane Quick Web Browser"));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(Px(12225), Px(9060));
    setMinimumSize(Px(5000), Px(5000));
    setMaximumSize(Px(90000), Px(90000));

    CoolBar1 = new QWidget(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    auto* bands = new QHBoxLayout(CoolBar1);
    bands->setContentsMargins(Px(60), 0, Px(60), 0);
    lblCaption = new QLabel(CoolBar1);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->setMinimumWidth(Px(2000));
    toolPrint = new QToolBar(CoolBar1);
    toolPrint->setObjectName(QStringLiteral("toolPrint"));
    AddButton(toolPrint, QStringLiteral("save"), QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
    AddButton(toolPrint, QStringLiteral("email"), QStringLiteral("Email document"), QStyle::SP_MessageBoxInformation);
    AddButton(toolPrint, QStringLiteral("print"), QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
    toolButtons = new QToolBar(CoolBar1);
    toolButtons->setObjectName(QStringLiteral("toolButtons"));
    AddButton(toolButtons, QStringLiteral("save"), QStringLiteral("Save the edited page"), QStyle::SP_DialogSaveButton);
    QAction* edit = AddButton(toolButtons, QStringLiteral("edit"), QStringLiteral("Edit"), QStyle::SP_FileDialogContentsView);
    edit->setCheckable(true);
    bands->addWidget(lblCaption);
    bands->addWidget(toolPrint);
    bands->addStretch();
    bands->addWidget(toolButtons);
    for (QAction* action : toolPrint->actions())
        hvGeneral::ConnectGuarded(action, &QAction::triggered, this, [this, action] {
            toolPrint_ButtonClick(action->data().toString());
        });
    for (QAction* action : toolButtons->actions())
        hvGeneral::ConnectGuarded(action, &QAction::triggered, this, [this, action] {
            toolButtons_ButtonClick(action->data().toString().toLower());
        });

    wbBrowser = new uWebBrowser(this);
    wbBrowser->setObjectName(QStringLiteral("wbBrowser"));
    hvGeneral::ConnectGuarded(wbBrowser, &uWebBrowser::BeforeNavigate, this, [] {
        // Only one wait cursor is pushed, even if several navigations begin before one completes.
        if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(Qt::WaitCursor);
    });
    hvGeneral::ConnectGuarded(
        wbBrowser, &uWebBrowser::NavigateComplete, this, [this](const QString& address) {
            while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
            wbBrowser->PageReady = true;
            // Stored before DocumentComplete needs it; SaveEditedPage also takes its target path
            // from here.
            currentLocation_ = address;
            const bool callers = !callerFile_.isEmpty() && LocalPath(address) == callerFile_;
            QAction* edit = ToolButton(QStringLiteral("edit"));
            // Leaving the caller's file while editing ends edit mode. setChecked does not emit
            // triggered, so the click handler does not run and the browser has to be told
            // directly.
            if (!callers && edit->isChecked()) {
                edit->setChecked(false);
                wbBrowser->SetEditMode(false);
            }
            edit->setEnabled(callers);
        });
    // The save button comes on as soon as the caller's page has loaded with editing allowed,
    // without waiting for a first change.
    hvGeneral::ConnectGuarded(wbBrowser, &uWebBrowser::DocumentComplete, this, [this] {
        const bool callers = !callerFile_.isEmpty() && LocalPath(currentLocation_) == callerFile_;
        if (editable_ && callers) ToolButton(QStringLiteral("save"))->setEnabled(true);
    });

    // Load.
    editable_ = emailable_ = printable_ = false;
    // Set only here. UpdateBars and Navigate do nothing without it.
    formLoaded_ = true;
    toolPrint->setFixedWidth(Px(495));
    toolPrint->hide();
    toolButtons->hide();
    ToolButton(QStringLiteral("save"))->setEnabled(false);
    wbBrowser->ResetBrowser();
}

// A window destroyed in the middle of a navigation gets no NavigateComplete, and the wait cursor
// would otherwise stay on the whole application.
frmQuickWebBrowser::~frmQuickWebBrowser() {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

QAction* frmQuickWebBrowser::ToolButton(const QString& key) const { return Find(toolButtons, key); }
QAction* frmQuickWebBrowser::PrintButton(const QString& key) const { return Find(toolPrint, key); }

// Opens an address on behalf of the caller and so decides which file may be edited, unlike a link
// followed inside the page, which leaves callerFile_ alone.
void frmQuickWebBrowser::Navigate(const QString& caption, const QString& url, const QString& postHeaders) {
    if (!formLoaded_) return;
    hvGeneral::Trace trace(QStringLiteral("frmQuickWebBrowser.Navigate"), QStringLiteral(" ") + url);
    lblCaption->setText(caption);
    const QByteArray postData = postHeaders.toUtf8();
    const QString headers = QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n");
    // Has to be set before the browser starts, because the NavigateComplete handler compares the
    // page it reaches with this path. A web address gives an empty path, which turns editing off.
    callerFile_ = LocalPath(url);
    // A length of 0 or below covers both the empty and the missing file.
    if (!callerFile_.isEmpty() && FileSystemUtilities::FileLength(callerFile_) <= 0)
        GeneralUtilities::AppendLineToFile(callerFile_, QStringLiteral("There is nothing in this document"), false);
    ToolButton(QStringLiteral("edit"))->setEnabled(!callerFile_.isEmpty());
    wbBrowser->Navigate(url, 0, QString(), postData, headers);
    // Repeated because the browser's signals may have changed the button if they arrived during
    // the call.
    ToolButton(QStringLiteral("edit"))->setEnabled(!callerFile_.isEmpty());
}

// The print bar is shared by two switches and appears when either is on, while its print button
// follows the printable switch alone.
void frmQuickWebBrowser::UpdateBars() {
    if (!formLoaded_) return;
    toolButtons->setVisible(editable_);
    toolPrint->setVisible(emailable_ || printable_);
    PrintButton(QStringLiteral("print"))->setVisible(printable_);
}

// Turning editing on does not enable the save button; that waits for the next DocumentComplete, so
// set this before Navigate. Turning it off also disables the button, and closeEvent then asks
// nothing.
void frmQuickWebBrowser::SetEditable(bool on) {
    editable_ = on;
    UpdateBars();
    if (!on) ToolButton(QStringLiteral("save"))->setEnabled(false);
}

// The print bar's save button goes with this switch, not with the printable one.
void frmQuickWebBrowser::SetEmailable(bool on) {
    emailable_ = on;
    UpdateBars();
    PrintButton(QStringLiteral("email"))->setEnabled(on);
    PrintButton(QStringLiteral("save"))->setEnabled(on);
}

void frmQuickWebBrowser::SetPrintable(bool on) {
    printable_ = on;
    UpdateBars();
    toolPrint->setFixedWidth(Px(975));
}

// Works only while the browser is on the caller's file; on any other page it returns false without
// a report. The extension selects what is fetched: the document's text for txt, the body's inner
// HTML for html and htm. Other extensions write nothing.
bool frmQuickWebBrowser::SaveEditedPage() {
    hvGeneral::Trace trace(QStringLiteral("SaveEditedPage"));
    QAction* save = ToolButton(QStringLiteral("save"));
    const QString path = LocalPath(currentLocation_);
    if (path.isEmpty() || path != callerFile_) return trace.Exit(QStringLiteral(" : not the caller's page")), false;
    const QString extension = FileSystemUtilities::FileExtension(path).toLower();
    QByteArray bytes;
    bool write = true;
    if (extension == QLatin1String("txt"))
        bytes = wbBrowser->DocumentText().toUtf8();
    else if (extension == QLatin1String("html") || extension == QLatin1String("htm"))
        bytes = wbBrowser->BodyInnerHtml().toUtf8();
    else
        write = false;
    if (write && !TextFile::WriteFileAtomically(path, bytes)) {
        // The save button stays enabled after a failure, so the user can try again.
        hvGeneral::ReportError(QStringLiteral("saving the file to ") + path, hvGeneral::errPathFileAccess, false);
        return false;
    }
    save->setEnabled(false);
    return true;
}

void frmQuickWebBrowser::toolButtons_ButtonClick(const QString& key) {
    if (key == QLatin1String("save")) {
        SaveEditedPage();
    } else if (key == QLatin1String("edit")) {
        // A checkable action changes its state before it emits triggered, so isChecked() already
        // gives the state the user wants.
        wbBrowser->SetEditMode(ToolButton(QStringLiteral("edit"))->isChecked());
    }
}

void frmQuickWebBrowser::toolPrint_ButtonClick(const QString& key) {
    if (key == QLatin1String("print")) {
        if (!MessageService::Unattended()) wbBrowser->PrintPage(true);
    } else if (key == QLatin1String("save")) {
        if (MessageService::Unattended()) return;
        QFileDialog dialog(this, QString(), sSaveFilename, QStringLiteral("HTML Files (*.htm)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("htm"));
        if (!sSaveFilename.isEmpty()) dialog.selectFile(sSaveFilename);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        const QString chosen = dialog.selectedFiles().first();
        if (chosen.isEmpty()) return;
        // Remembered as the suggestion for the next save.
        sSaveFilename = chosen;
        // What is copied is the file named by sSourceFilename, not the page as the browser shows
        // it.
        FileSystemUtilities::CopyFile(sSourceFilename, chosen);
    }
}

// The hook's result decides only between closing and swallowing the key. For any other result the
// base class gets the original event, so a replaced key does not reach it.
void frmQuickWebBrowser::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    if (ProcessShortcutKey) key = ProcessShortcutKey(key, event->modifiers());
    if (key == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    if (key == 0) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmQuickWebBrowser::closeEvent(QCloseEvent* event) {
    // Cancel keeps the window open with everything as it was. No goes on without saving and Yes
    // saves first.
    if (ToolButton(QStringLiteral("save"))->isEnabled()) {
        MessageService::Message question;
        question.text = QStringLiteral("Do you want to save your changes?");
        question.icon = MessageService::Icon::Question;
        question.buttons = MessageService::Buttons::YesNoCancel;
        question.defaultAnswer = MessageService::Yes;
        const MessageService::Answer answer = MessageService::Show(question);
        if (answer == MessageService::Cancel) {
            event->ignore();
            return;
        }
        if (answer == MessageService::Yes) SaveEditedPage();
    }
    // From here on Navigate and UpdateBars return at once, so showing another page takes a new
    // window.
    formLoaded_ = false;
    wbBrowser->ResetBrowser();
    event->accept();
}

void frmQuickWebBrowser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A minimised window has no useful size to lay out.
    if (isMinimized()) return;
    const int margin = Px(60);
    CoolBar1->setGeometry(margin, 0, width() - 2 * margin, Px(450));
    // The bar ends at 450 and the browser starts at 480, which leaves a gap of 30. The browser
    // takes the rest of the height down to the same margin as at the sides.
    const int top = Px(480);
    wbBrowser->setGeometry(margin, top, width() - 2 * margin, height() - margin - top);
}
