/*
 * Builds the support file dialog and runs the making of the file from start to end. The
 * constructor lays out the fields and ties their signals to the handlers, and ConnectGenerator
 * links the generator's progress and results to the status panel and message boxes. A press on
 * Make File checks the input, locks the fields, hands the log files, settings and cart archives to
 * generator_, has it generate the file and then goes on to UploadStep, which sends the file or
 * saves it locally. The generator works inside these calls and talks back through direct signals,
 * with MakingFile and StopRequested as the state shared between the run and the window's event
 * handlers. MakingFile keeps the window open during a run, and StopRequested carries a press of
 * the stop button to the next progress signal.
 */
#include "common/widgets/frmSupportFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QStyle>
#include <QTextEdit>
#include <cmath>

#include "platform/utility/Clock.h"
#include "platform/controls/ControlUtilities.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/FileSystemUtilities.h"
#include "common/MessageService.h"
#include "platform/utility/OrvaneRoot.h"
#include "common/Tools4_Common.h"
#include "common/widgets/WidgetDesign.h"
#include "common/widgets/frmGoodInputBox.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHoverButton.h"

namespace {

using WidgetDesign::Px;
// Position and size are converted one by one, so a control's right edge is the sum of two
// converted values and not the conversion of the sum.
QRect Twips(int left, int top, int width, int height) {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

using MessageService::Answer;
using MessageService::Buttons;
using MessageService::Icon;

void Tell(const QString& text, Icon icon = Icon::Warning) {
    MessageService::Show(text, icon, Buttons::OK);
}

// Gives the "#rrggbb" form that style sheets take: parts 255, 128 and 0 become "#ff8000". Callers
// test for a negative value first, which stands for "no colour of its own".
QString ColourName(qint32 colour) {
    int red = 0, green = 0, blue = 0;
    GeneralUtilities::SplitColour(colour, red, green, blue);
    return QColor(red, green, blue).name();
}

DateValue DayOf(const QDateEdit* picker) {
    return std::nearbyint(DateTimeUtilities::DateValueOf(QDateTime(picker->date(), QTime(0, 0))));
}

// Style sheet references to palette roles, not fixed colours, so the cart list follows the
// system's colour scheme whether it is switched on or off.
const QString kButtonFace = QStringLiteral("palette(button)");
const QString kWindow = QStringLiteral("palette(base)");

}  // namespace

// Shows a modal form filled from details and returns true only after OK. The caller's record is
// written after the dialog has been accepted, so Cancel leaves it untouched. OK stores the four
// texts without surrounding blanks and saves them at once.
bool EditSupportPersonalDetails(SupportPersonalDetails& details, QWidget* owner, qint32 backColour) {
    // With nobody at the screen a modal dialog would wait for ever, so this counts as a cancel.
    if (MessageService::Unattended()) return false;
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("Personal Details"));
    if (backColour >= 0)
        dialog.setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ColourName(backColour)));
    // The layout belongs to the dialog, and adding a row hands the field over to the dialog too.
    // The fields created with new below therefore go away with the local dialog object. The & in a
    // row's text makes a shortcut that leads to the field beside it.
    auto* form = new QFormLayout(&dialog);
    auto* name = new QLineEdit(details.Name);
    auto* company = new QLineEdit(details.Company);
    auto* email = new QLineEdit(details.Email);
    auto* phone = new QLineEdit(details.Phone);
    form->addRow(QStringLiteral("&Name:"), name);
    form->addRow(QStringLiteral("&Company:"), company);
    form->addRow(QStringLiteral("&E-mail address:"), email);
    form->addRow(QStringLiteral("&Phone:"), phone);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    details.Name = name->text().trimmed();
    details.Company = company->text().trimmed();
    details.Email = email->text().trimmed();
    details.Phone = phone->text().trimmed();
    details.Save();
    return true;
}

// Builds the whole window in a fixed order: controls first, then the signal connections, then the
// starting values. The starting values come last because setting them fires handlers that touch
// controls on both sides of the form.
frmSupportFile::frmSupportFile(const SupportFileSplits& splits, QWidget* owner)
    : QDialog(owner), splits_(splits) {
    setObjectName(QStringLiteral("frmSupportFile"));
    setWindowTitle(QStringLiteral("Create Halvane Support File"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(Px(8475), Px(5790));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Without a playout system the generator keeps its own save folder.
    if (splits_.Playout) generator_.SetSaveFolder(splits_.Playout->Folder(1));
    // Held as a replaceable function, so EditPersonalDetails can be given another way to get the
    // details than this dialog.
    EditDetails = [this](SupportPersonalDetails& details) {
        return EditSupportPersonalDetails(details, this, splits_.BackColour);
    };

    // Serves as a framed background: it has one page and its tab bar is hidden. The fields are
    // children of the window, created after it, and so lie above it. A field created before this
    // line would be covered.
    tbsOptions = new QTabWidget(this);
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    tbsOptions->setGeometry(Twips(120, 120, 8235, 5115));
    tbsOptions->addTab(new QWidget, QStringLiteral("Options"));
    tbsOptions->tabBar()->hide();
    // The fields lie over the tab control, placed on the window as it was laid out.
    QWidget* page = this;

    lblSupportIDDesc = new QLabel(QStringLiteral("Halvane Support &ID:"), page);
    lblSupportIDDesc->setGeometry(Twips(180, 180, 1900, 255));
    auto* prefix = new QLabel(QStringLiteral("[HLV"), page);
    prefix->setObjectName(QStringLiteral("lblSupportIDPrefix"));
    prefix->setGeometry(Twips(2100, 120, 555, 315));
    prefix->setAlignment(Qt::AlignCenter);
    prefix->setFrameShape(QFrame::Box);
    prefix->setFont(QFont(QStringLiteral("Courier New"), 8));
    txtSupportID = new QLineEdit(page);
    txtSupportID->setObjectName(QStringLiteral("txtSupportID"));
    txtSupportID->setGeometry(Twips(2700, 120, 975, 315));
    txtSupportID->setMaxLength(8);
    txtSupportID->setFont(prefix->font());
    // Together with the length limit this admits up to eight digits. An empty field stays
    // possible, and cmdMakeFile_Click then asks whether to go on without an ID. The labels on both
    // sides show the brackets and letters that are added to the digits there, so 12345 becomes
    // [HLV12345].
    txtSupportID->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), txtSupportID));
    // The filter lets eventFilter select the whole ID when the field gets the focus.
    txtSupportID->installEventFilter(this);
    lblSupportIDDesc->setBuddy(txtSupportID);
    auto* suffix = new QLabel(QStringLiteral("]"), page);
    suffix->setObjectName(QStringLiteral("Label1"));
    suffix->setGeometry(Twips(3720, 120, 195, 315));
    suffix->setAlignment(Qt::AlignCenter);
    suffix->setFrameShape(QFrame::Box);
    suffix->setFont(prefix->font());

    // The panel hangs on the window and not on one of the group boxes. EnableInputs disables those
    // boxes during a run, and a stop button inside them would be disabled with them.
    pnlStatus = new QFrame(page);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setGeometry(Twips(4155, 0, 4065, 435));
    pnlStatus->setFrameShape(QFrame::Panel);
    pnlStatus->setFrameShadow(QFrame::Sunken);
    lblStatus = new QLabel(QStringLiteral("Preparing..."), pnlStatus);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(Twips(120, 90, 900, 255));
    prgProgress = new QProgressBar(pnlStatus);
    prgProgress->setObjectName(QStringLiteral("prgProgress"));
    prgProgress->setGeometry(Twips(1020, 90, 2640, 255));
    prgProgress->setRange(0, 100);
    prgProgress->setTextVisible(false);
    cmdStop = new uHoverButton(pnlStatus);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    cmdStop->setGeometry(Twips(3690, 60, 315, 315));
    cmdStop->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    hvGeneral::ConnectGuarded(cmdStop, &uHoverButton::Click, this, &frmSupportFile::cmdStop_Click);
    pnlStatus->hide();

    fraReason = new QGroupBox(QStringLiteral("&Reason for sending Support File:"), page);
    fraReason->setObjectName(QStringLiteral("fraReason"));
    fraReason->setGeometry(Twips(120, 540, 7995, 2115));
    txtReason = new QTextEdit(fraReason);
    txtReason->setObjectName(QStringLiteral("txtReason"));
    txtReason->setGeometry(Twips(180, 300, 7635, 1635));
    // Pasted text loses its formatting, which fits the plain text that cmdMakeFile_Click reads
    // from here.
    txtReason->setAcceptRichText(false);
    txtReason->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtReason->installEventFilter(this);

    fraInformation = new QGroupBox(QStringLiteral("Information to include:"), page);
    fraInformation->setObjectName(QStringLiteral("fraInformation"));
    fraInformation->setGeometry(Twips(120, 2700, 7995, 2295));
    // The controls made by these helpers are children of fraInformation, so disabling that box
    // also disables them. Handlers that ask isEnabled() get this combined state, not just the
    // control's own flag.
    auto box = [this](const QString& name, const QString& text, int left, int top) {
        auto* check = new QCheckBox(text, fraInformation);
        check->setObjectName(name);
        check->setGeometry(Twips(left, top, 3840, 255));
        return check;
    };
    auto label = [this](const QString& name, const QString& text, int left, int top) {
        auto* result = new QLabel(text, fraInformation);
        result->setObjectName(name);
        result->setGeometry(Twips(left, top, 1500, 255));
        // Date labels start disabled; LogBoxClicked enables them at the end of the constructor,
        // once the log boxes are ticked.
        result->setEnabled(false);
        return result;
    };
    auto picker = [this](const QString& name, int left, int top) {
        auto* result = new QDateEdit(fraInformation);
        result->setObjectName(name);
        result->setGeometry(Twips(left, top, 1755, 315));
        result->setCalendarPopup(true);
        return result;
    };
    chkCartrix = box(QStringLiteral("chkCartrix"), QStringLiteral("Send Cartrix Information"), 240, 300);
    chkCartrix->setChecked(true);
    chkSendCart = box(QStringLiteral("chkSendCart"), QStringLiteral("Include audio for carts:"), 240, 600);
    listCarts = new QListWidget(fraInformation);
    listCarts->setObjectName(QStringLiteral("listCarts"));
    listCarts->setGeometry(Twips(540, 900, 2775, 1230));
    listCarts->setEnabled(false);
    cmdAddCart = new QPushButton(QStringLiteral("+"), fraInformation);
    cmdAddCart->setObjectName(QStringLiteral("cmdAddCart"));
    cmdAddCart->setGeometry(Twips(3360, 900, 375, 375));
    cmdAddCart->setEnabled(false);
    cmdRemoveCart = new QPushButton(QStringLiteral("-"), fraInformation);
    cmdRemoveCart->setObjectName(QStringLiteral("cmdRemoveCart"));
    cmdRemoveCart->setGeometry(Twips(3360, 1800, 375, 375));
    cmdRemoveCart->setEnabled(false);
    chkAppLogFiles = box(QStringLiteral("chkAppLogFiles"),
                         QStringLiteral("Send Ad Log, Rec. Files and App Logs:"), 4020, 300);
    lblAdLogsStartDateDesc = label(QStringLiteral("lblAdLogsStartDateDesc"), QStringLiteral("Start Date:"), 4140, 600);
    lblAdLogsEndDateDesc = label(QStringLiteral("lblAdLogsEndDateDesc"), QStringLiteral("End Date:"), 6060, 600);
    dtpAdLogsStartDate = picker(QStringLiteral("dtpAdLogsStartDate"), 4140, 840);
    dtpAdLogsEndDate = picker(QStringLiteral("dtpAdLogsEndDate"), 6060, 840);
    chkPlayLogFiles = box(QStringLiteral("chkPlayLogFiles"), QStringLiteral("Send Cart Play Log Files"), 4020, 1320);
    lblPlayLogsStartDateDesc = label(QStringLiteral("lblPlayLogsStartDateDesc"), QStringLiteral("Start Date:"), 4140, 1620);
    lblPlayLogsEndDateDesc = label(QStringLiteral("lblPlayLogsEndDateDesc"), QStringLiteral("End Date:"), 6060, 1620);
    dtpPlayLogsStartDate = picker(QStringLiteral("dtpPlayLogsStartDate"), 4140, 1860);
    dtpPlayLogsEndDate = picker(QStringLiteral("dtpPlayLogsEndDate"), 6060, 1860);

    cmdEditPerson = new QPushButton(QStringLiteral("Edit Personal Details"), this);
    cmdEditPerson->setObjectName(QStringLiteral("cmdEditPerson"));
    cmdEditPerson->setGeometry(Twips(5220, 5340, 1755, 375));
    // A push button in a dialog normally takes over the Enter key when it has the focus. Switched
    // off here, Enter stays with Make File.
    cmdEditPerson->setAutoDefault(false);
    cmdMakeFile = new QPushButton(QStringLiteral("Make File"), this);
    cmdMakeFile->setObjectName(QStringLiteral("cmdMakeFile"));
    cmdMakeFile->setGeometry(Twips(7080, 5340, 1215, 375));
    cmdMakeFile->setDefault(true);

    // Clicked reports the operator's action but not a setChecked call from code, unlike toggled,
    // which the two log boxes below use. Code that changes this box has to call chkSendCart_Click
    // itself.
    hvGeneral::ConnectGuarded(chkSendCart, &QCheckBox::clicked, this,
                              &frmSupportFile::chkSendCart_Click);
    hvGeneral::ConnectGuarded(listCarts, &QListWidget::itemSelectionChanged, this,
                              &frmSupportFile::listCarts_Click);
    hvGeneral::ConnectGuarded(chkAppLogFiles, &QCheckBox::toggled, this,
                              [this] { LogBoxClicked(chkAppLogFiles); });
    hvGeneral::ConnectGuarded(chkPlayLogFiles, &QCheckBox::toggled, this,
                              [this] { LogBoxClicked(chkPlayLogFiles); });
    hvGeneral::ConnectGuarded(cmdAddCart, &QPushButton::clicked, this,
                              &frmSupportFile::cmdAddCart_Click);
    hvGeneral::ConnectGuarded(cmdRemoveCart, &QPushButton::clicked, this,
                              &frmSupportFile::cmdRemoveCart_Click);
    hvGeneral::ConnectGuarded(cmdEditPerson, &QPushButton::clicked, this,
                              [this] { EditPersonalDetails(); });
    hvGeneral::ConnectGuarded(cmdMakeFile, &QPushButton::clicked, this,
                              &frmSupportFile::cmdMakeFile_Click);
    ConnectGenerator();
    // The generator asks for a target path through this function. The file dialog returns an empty
    // text when the operator cancels.
    generator_.SetSaveChooser([this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save Support File"), suggested,
                                            QStringLiteral("Support Files (*.zip)"));
    });

    // Load.
    // A placeholder the box shows while empty, so that what the operator types is the reason
    // whole, wherever the click put the cursor.
    txtReason->setPlaceholderText(kReasonPlaceholder);
    txtReason->clear();
    // The selector with the class name keeps the colour on the window itself and off the fields in
    // it. The page of the tab control needs its own colour because it covers most of the window.
    if (splits_.BackColour >= 0) {
        const QString colour = ColourName(splits_.BackColour);
        setStyleSheet(QStringLiteral("frmSupportFile { background: %1; }").arg(colour));
        tbsOptions->widget(0)->setStyleSheet(QStringLiteral("background: %1;").arg(colour));
    }
    const QDate today = Clock::Now().date();
    // The period offered runs from yesterday to today for both kinds of log. The date comes from
    // the Clock service and is read once, so the four pickers agree even if midnight passes while
    // the window is built.
    for (QDateEdit* start : {dtpAdLogsStartDate, dtpPlayLogsStartDate}) start->setDate(today.addDays(-1));
    for (QDateEdit* end : {dtpAdLogsEndDate, dtpPlayLogsEndDate}) end->setDate(today);
    chkAppLogFiles->setChecked(true);
    chkPlayLogFiles->setChecked(true);
    LogBoxClicked(chkAppLogFiles);
    LogBoxClicked(chkPlayLogFiles);
    // Nothing has clicked the box yet, so the cart list, its background and its two buttons are
    // brought into line by hand.
    chkSendCart_Click();
}

// Connects the generator's signals to the window. The connections are direct: each handler has
// finished before the generator goes on. This is essential where a handler answers through the
// cancel reference, since a queued call would come after the generator had already read it.
void frmSupportFile::ConnectGenerator() {
    SupportFileGenerator* generator = &generator_;
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::CreateStarted, this,
        [this] { ShowStatus(QStringLiteral("Creating...")); }, Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::CreateProgress, this,
        [this](float value, bool& cancel) {
            // Values outside the bar's range are pulled to its ends: 104.2 shows as 100 and -1 as
            // 0.
            prgProgress->setValue(qBound(0, qRound(value), 100));
            cancel = StopRequested;
        },
        Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::CreateFinished, this, [this] { HideStatus(); },
        Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::CreateFailed, this,
        [this](qint32, const QString& description) {
            hvGeneral::ReportError(QStringLiteral("creating the Support File - ") + description, 0,
                                   false);
            HideStatus();
        },
        Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::SendStarted, this,
        [this] { ShowStatus(QStringLiteral("Sending...")); }, Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::SendProgress, this,
        [this](float value, bool& cancel) {
            // The upload runs on the window's own thread, so clicks arrive only when events are
            // handled here. This has to come before StopRequested is read, so that a press of the
            // stop button already waiting takes effect in this same call. Other events come
            // through as well, which is why closing the window and Escape are tested against
            // MakingFile.
            QApplication::processEvents();
            prgProgress->setValue(qBound(0, qRound(value), 100));
            cancel = StopRequested;
        },
        Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::SendFinished, this,
        [this] {
            HideStatus();
            Tell(QStringLiteral("Your Support File has been successfully sent to Halvane"),
                 Icon::Information);
        },
        Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::SendFailed, this,
        [this](qint32, const QString& description) {
            hvGeneral::ReportError(QStringLiteral("uploading the Support File - ") + description, 0,
                                   false);
            HideStatus();
        },
        Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::SendQuery, this,
        [](qint32 reason, bool& cancel) {
            // Other questions leave cancel as the generator set it, and so does a Yes. Only a
            // clear No to the size warning turns it to true.
            if (reason != SupportFileGenerator::kLargeFileQuery) return;
            const Answer answer = MessageService::Show(
                QStringLiteral("Caution - this Support File is quite large and may take some time "
                               "to send.\n\nAre you sure you want to continue?"),
                Icon::Question, Buttons::YesNo);
            if (answer == MessageService::No) cancel = true;
        },
        Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::SaveFinished, this,
        [](const QString& path) {
            Tell(QStringLiteral("Your Support File has been successfully saved to ") + path,
                 Icon::Information);
        },
        Qt::DirectConnection);
    hvGeneral::ConnectGuarded(
        generator, &SupportFileGenerator::SaveFailed, this,
        [](const QString& path, const QString& description) {
            Tell(QStringLiteral("There was a problem saving the Support File to ") + path +
                     QStringLiteral(" and the Description of the error was:\n\n") + description,
                 Icon::Information);
        },
        Qt::DirectConnection);
}

// Starts a new phase in the panel, with the bar at zero and the stop button usable. StopRequested
// is left alone: cmdMakeFile_Click clears it once at the start of a run.
void frmSupportFile::ShowStatus(const QString& text) {
    lblStatus->setText(text);
    prgProgress->setValue(0);
    cmdStop->setEnabled(true);
    pnlStatus->show();
    // Takes the focus off the input fields before EnableInputs disables them, so Qt does not have
    // to pass it on to some other control.
    pnlStatus->setFocus();
}

void frmSupportFile::HideStatus() {
    pnlStatus->hide();
    lblStatus->clear();
    prgProgress->setValue(0);
    cmdStop->setEnabled(true);
}

// The dates of a log box are usable when the box is ticked and enabled. isEnabled() is also false
// while the surrounding group box is disabled, so EnableInputs must switch the group box before it
// calls this.
void frmSupportFile::LogBoxClicked(QCheckBox* box) {
    const bool on = box->isChecked() && box->isEnabled();
    const bool adLogs = box == chkAppLogFiles;
    for (QWidget* widget : adLogs ? QList<QWidget*>{lblAdLogsStartDateDesc, lblAdLogsEndDateDesc,
                                                    dtpAdLogsStartDate, dtpAdLogsEndDate}
                                  : QList<QWidget*>{lblPlayLogsStartDateDesc, lblPlayLogsEndDateDesc,
                                                    dtpPlayLogsStartDate, dtpPlayLogsEndDate})
        widget->setEnabled(on);
}

// Brings the cart list and its buttons in line with the check box. The add button copies the
// list's effective state, which stays false while fraInformation is disabled, so the group box has
// to be enabled before this is called.
void frmSupportFile::chkSendCart_Click() {
    const bool on = chkSendCart->isChecked();
    listCarts->setEnabled(on);
    listCarts->setStyleSheet(QStringLiteral("QListWidget { background: %1; }").arg(on ? kWindow : kButtonFace));
    cmdAddCart->setEnabled(listCarts->isEnabled());
    listCarts_Click();
}

// Removing needs a current row that is also selected, because a list can keep a current row with
// no selection. cmdRemoveCart_Click works on the current row.
void frmSupportFile::listCarts_Click() {
    cmdRemoveCart->setEnabled(listCarts->currentRow() >= 0 && listCarts->isEnabled() &&
                              !listCarts->selectedItems().isEmpty());
}

// Compares the numbers at the start of the texts, not the texts themselves. List entries carry the
// title after the number, and the same cart may be typed with or without leading zeros: 42 is
// found in "0042-News".
bool frmSupportFile::ListsCart(const QString& cart) const {
    const double number = Conversions::LeadingNumber(cart);
    for (int i = 0; i < listCarts->count(); ++i)
        if (Conversions::LeadingNumber(listCarts->item(i)->text()) == number) return true;
    return false;
}

// Asks for a cart and adds it after four checks: a valid reference, not listed yet, readable from
// the store, and not empty. A failed check shows its reason and leaves the list as it was.
void frmSupportFile::cmdAddCart_Click() {
    hvGeneral::Trace trace(QStringLiteral("cmdAddCart_Click"));
    const PlaySysAudioPtr store = splits_.Playout ? splits_.Playout->PlaySysAudio() : nullptr;
    if (!store) return trace.Exit(QStringLiteral(" : no cart store"));
    QString answer;
    // The width of the store's last reference sets the longest entry: a last reference of 9999
    // gives four characters.
    const int longest = store->LastReference(0).trimmed().size();
    // A true result ends the step without a message; the entry is used when the box returns false.
    if (GoodInputBox(QStringLiteral("Enter the Cart number that you want to include in the Support File"),
                     QStringLiteral("Add Cart"), QString(), longest, answer, this, QString(), true,
                     -1, windowIcon()))
        return;
    const QString cart = answer.trimmed();
    if (!store->IsValidReference(answer))
        return Tell(QStringLiteral("You must enter a valid Cart to include in the Support File"));
    if (ListsCart(cart))
        return Tell(QStringLiteral("Cart ") + cart + QStringLiteral(" is already added to the list"));
    bool ok = false;
    const HDItemPtr item = store->ReadItem(answer, 3, &ok);
    if (!item || !ok) return Tell(QStringLiteral("Cart ") + cart + QStringLiteral(" could not be read from the Cartrix"));
    // A negative length marks an empty cart; a length of zero passes.
    if (item->Length() < 0)
        return Tell(QStringLiteral("Cart ") + cart +
                    QStringLiteral(" is empty so it cannot be included in the Support File"));
    // cmdMakeFile_Click gets the reference back by cutting this text at the hyphen. The reference
    // must therefore stay in front and hold no hyphen, while the title may: "0123-Drive-Time"
    // still gives 0123.
    listCarts->addItem(answer + u'-' + item->Title());
    listCarts->scrollToItem(listCarts->item(listCarts->count() - 1), QAbstractItemView::PositionAtTop);
    // Selecting the new row fires itemSelectionChanged, which in turn enables the remove button.
    listCarts->setCurrentRow(listCarts->count() - 1);
}

void frmSupportFile::cmdRemoveCart_Click() {
    const int row = listCarts->currentRow();
    if (row < 0) return;
    // takeItem hands the entry over to the caller, so it has to be deleted here.
    delete listCarts->takeItem(row);
    // The selection stays at the same place, or moves to the new last row. With three carts,
    // removing row 0 selects row 0 again, and removing row 2 selects row 1. Removing the last
    // remaining cart gives -1, which means no row.
    listCarts->setCurrentRow(row < listCarts->count() ? row : listCarts->count() - 1);
    listCarts_Click();
}

// Only notes the wish to stop; the work ends when the generator reads cancel after its next
// progress signal. The button is disabled to show that the press was taken.
void frmSupportFile::cmdStop_Click() {
    cmdStop->setEnabled(false);
    StopRequested = true;
    lblStatus->setText(QStringLiteral("Stopping..."));
}

// The editor works directly on the generator's own record, so accepted changes are in place for
// the next Generate or Upload. False means cancelled, or that no editor is set.
bool frmSupportFile::EditPersonalDetails() {
    return EditDetails && EditDetails(generator_.PersonalDetails());
}

// Locks the form for a run and opens it again afterwards. The group boxes are switched before the
// handlers at the end, because those read the effective enabled state. Ticks, dates and carts keep
// their values while disabled, so the run can still read them.
void frmSupportFile::EnableInputs(bool enabled) {
    cmdMakeFile->setEnabled(enabled);
    cmdEditPerson->setEnabled(enabled);
    if (!enabled) {
        listCarts->setEnabled(false);
        listCarts->setStyleSheet(QStringLiteral("QListWidget { background: %1; }").arg(kButtonFace));
    }
    chkAppLogFiles->setEnabled(enabled);
    chkPlayLogFiles->setEnabled(enabled);
    ControlUtilities::EnableTextBox(txtSupportID, enabled);
    ControlUtilities::EnableTextBox(txtReason, enabled);
    fraReason->setEnabled(enabled);
    fraInformation->setEnabled(enabled);
    LogBoxClicked(chkAppLogFiles);
    LogBoxClicked(chkPlayLogFiles);
    // The check box decides whether the cart list comes back, so it stays off when audio is not
    // wanted. Enabling the list directly would ignore that choice.
    if (enabled) chkSendCart_Click();
}

// Runs the whole job: checks the input, locks the form, collects files, generates, offers the
// upload and cleans up. The checks come first and may return freely, as nothing has been changed
// by then.
void frmSupportFile::cmdMakeFile_Click() {
    if (!cmdMakeFile->isEnabled()) return;
    hvGeneral::Trace trace(QStringLiteral("cmdMakeFile_Click"));
    const QString reason = txtReason->toPlainText();
    // Blanks alone do not count as a reason, nor does text that still contains the placeholder
    // wording in any mix of capitals.
    if (reason.trimmed().isEmpty() || reason.contains(kReasonPlaceholder, Qt::CaseInsensitive)) {
        Tell(QStringLiteral("You must give a reason for this sending this Support File"));
        txtReason->setFocus();
        return;
    }
    if (chkSendCart->isChecked() && listCarts->count() == 0) {
        Tell(QStringLiteral("You must add at least one cart that you want to send, or de-select the "
                            "'Include Audio...' option"));
        cmdAddCart->setFocus();
        return;
    }
    const SupportUploadSettings settings = SupportUploadSettings::Load();
    // A missing ID is allowed after a question. No is the default answer, and anything but Yes
    // leads back to the ID field.
    if (txtSupportID->text().trimmed().isEmpty()) {
        const QString address = settings.SupportEmail.isEmpty() ? QStringLiteral("Halvane Technical Support")
                                                                  : settings.SupportEmail;
        MessageService::Message question;
        question.text = QStringLiteral("You should enter a Support ID from Halvane Technical Support before "
                                       "you create this Support File.\nSend an e-mail to ") +
                        address +
                        QStringLiteral(" and an automatic reply will give you one.\n\nDo you want to continue?");
        question.icon = Icon::Question;
        question.buttons = Buttons::YesNo;
        question.defaultAnswer = MessageService::No;
        if (MessageService::Show(question) != MessageService::Yes) {
            txtSupportID->setFocus();
            return;
        }
    }

    // From here on the method has no early return. The flag, the wait cursor, the locked form and
    // the generator's private folder are undone at the bottom, so a new way out would have to undo
    // them as well.
    MakingFile = true;
    StopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowStatus(QStringLiteral("Preparing..."));
    EnableInputs(false);

    const GeneralUtilities::AppInfo app = GeneralUtilities::App();
    generator_.LineBreak = QStringLiteral("\r\n");
    generator_.ConfigSection = QStringLiteral("orvanenetv3");
    generator_.Reset();
    generator_.Prepare();
    // Cleared first so that a run without an ID cannot carry the tag of an earlier run.
    generator_.SupportTag.clear();
    if (!txtSupportID->text().trimmed().isEmpty())
        generator_.SupportTag = QStringLiteral("[HLV") + txtSupportID->text() + u']';
    // Version 4, 2 and 17 of a product "Tools" give "Tools v4.2.17 Support File for" and the
    // customer's name.
    generator_.Title = QStringLiteral("%1 v%2.%3.%4 Support File for %5")
                           .arg(app.ProductName)
                           .arg(app.Major)
                           .arg(app.Minor)
                           .arg(app.Revision)
                           .arg(settings.CustomerName);
    generator_.Reason = reason;
    generator_.AddRegistryKey(Registry::Hive::LocalMachine, QStringLiteral("SOFTWARE\\Halvane"));

    auto addAll = [this](const QStringList& paths, const QString& folder) {
        for (const QString& path : paths) generator_.AddFile(path, folder);
    };
    // Asks for the tick alone. The form is locked by now, so a test of isEnabled() would leave the
    // logs out.
    if (chkAppLogFiles->isChecked()) {
        const DateValue first = DayOf(dtpAdLogsStartDate);
        const DateValue last = DayOf(dtpAdLogsEndDate);
        addAll(Tools4_Common::ListAppLogFiles(first, last), QStringLiteral("AppLogs"));
        if (splits_.LogFiles) addAll(splits_.LogFiles(first, last), QStringLiteral("SplitLogs"));
    }
    PlaySysGeneral* playout = splits_.Playout.get();
    if (chkPlayLogFiles->isChecked() && playout)
        addAll(playout->StationPlayLog().PlayLogFiles(qint32(DayOf(dtpPlayLogsStartDate)),
                                                               qint32(DayOf(dtpPlayLogsEndDate))),
               QStringLiteral("PlayLogs"));
    const QString orvaneIni = OrvaneRoot::WindowsFolder() + QStringLiteral("/ORVANE.INI");
    // A settings file without content is left out.
    if (FileSystemUtilities::FileLength(orvaneIni) > 0) generator_.AddFile(orvaneIni, QStringLiteral("Settings"));
    if (playout && !playout->Folder(1).isEmpty()) {
        addAll(playout->ListFiles(1), QStringLiteral("PlaySys"));
        if (chkCartrix->isChecked())
            addAll(playout->ListFiles(PlaySysGeneral::GroupCartStore), QStringLiteral("Cartrix"));
    }
    // One cart that cannot be exported ends the loop and also skips generating, so no file is made
    // with carts missing. The cleanup below still runs.
    bool exported = true;
    if (chkSendCart->isChecked()) {
        for (int i = 0; i < listCarts->count() && exported; ++i) {
            int start = 1, end = 0;
            const QString cart =
                GeneralUtilities::NextToken(listCarts->item(i)->text(), start, QStringLiteral("-"), end, false, false);
            // Into the private folder, never beside the cart's audio in the store.
            const QString archive = generator_.WorkFolder() + u'/' + cart.trimmed() + QStringLiteral(".zip");
            const PlaySysAudioPtr store = playout ? playout->PlaySysAudio() : nullptr;
            // The tests run from left to right, so ExportArchive is not called without a store or
            // a work folder. With an empty folder the archive path would be "/0123.zip", in the
            // root of the drive.
            exported = store && !generator_.WorkFolder().isEmpty() &&
                       store->ExportArchive(this, cart, archive, nullptr, 0, QString(), true);
            if (exported)
                generator_.AddFile(archive, QStringLiteral("Carts"));
            else
                Tell(QStringLiteral("Cart ") + cart.trimmed() + QStringLiteral(" could not be included"));
        }
    }

    if (exported) {
        qint32 result = generator_.Generate(true);
        // Opens the personal details and tries again for as long as the generator finds them
        // wanting. Cancelling the editor leaves the result at DetailsNeeded, so the upload step is
        // skipped.
        while (result == SupportFileGenerator::DetailsNeeded) {
            if (!EditPersonalDetails()) break;
            result = generator_.Generate(true);
        }
        // Override cursors form a stack. The wait cursor is taken off so that the questions in
        // UploadStep show the normal pointer, then put back so that the restore at the end finds
        // exactly one to remove.
        QApplication::restoreOverrideCursor();
        if (result == SupportFileGenerator::Made) UploadStep();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    generator_.Cleanup();  // the private folder goes, cart archives with it

    HideStatus();
    MakingFile = false;
    EnableInputs(true);
    QApplication::restoreOverrideCursor();
}

// Offers to send the finished file and falls back to saving it locally. It has to run before the
// generator's cleanup in cmdMakeFile_Click.
void frmSupportFile::UploadStep() {
    hvGeneral::Trace trace(QStringLiteral("UploadStep"));
    MessageService::Message question;
    question.text = QStringLiteral("Do you want to automatically upload this Support File to Halvane?\n\n"
                                   "Note that you must be connected to the internet before clicking 'Yes'");
    question.icon = Icon::Question;
    question.buttons = Buttons::YesNo;
    if (MessageService::Show(question) != MessageService::Yes) {
        generator_.SaveToLocal();
        return;
    }
    const QString splitName = splits_.FirstSplitName ? splits_.FirstSplitName() : QString();
    const SupportUploadSettings settings = SupportUploadSettings::Load();
    const QString unreachable = QStringLiteral(
        "\n\nFor more information, please contact Halvane Technical Support\n\nYou will now be able to "
        "save the file to your local system");
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qint32 code = 0;
    // Only a rejected e-mail address followed by an accepted edit leads to another attempt; any
    // other outcome leaves the loop. The customer's data and the split name are read once before
    // it and stay the same for each attempt.
    for (;;) {
        code = generator_.Upload(generator_.FileName(), settings.CustomerID, settings.CustomerName, splitName);
        if (code == SupportFileGenerator::NoConnection) {
            Tell(QStringLiteral("You can not upload a support file because a connection to the Internet "
                                "could not be found.") + unreachable);
        } else if (code == SupportFileGenerator::NoUploadTarget) {
            Tell(QStringLiteral("You can not upload a support file because the information could not be "
                                "read to determine where to upload the Support File to.") + unreachable);
        } else if (code == SupportFileGenerator::InvalidEmail) {
            Tell(QStringLiteral("You must enter a valid email address to send the support file to Halvane"));
            if (EditPersonalDetails()) continue;
        }
        break;
    }
    // The wait cursor goes before SaveToLocal, which may open the file dialog.
    QApplication::restoreOverrideCursor();
    // A sent file needs no copy, and a cancelled upload is taken as the operator's decision. Other
    // codes lead to a local save, including a rejected address whose edit was cancelled.
    if (code == SupportFileGenerator::Sent || code == SupportFileGenerator::UploadCancelled) return;
    generator_.SaveToLocal();
}

// Watches the focus of two fields and passes the events on, so the fields still handle them as
// usual. While the reason is being typed Make File is not the default button, so Enter belongs to
// the text; it becomes the default again when the focus leaves.
bool frmSupportFile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtReason && event->type() == QEvent::FocusIn) {
        if (txtReason->toPlainText().contains(kReasonPlaceholder, Qt::CaseInsensitive)) txtReason->selectAll();
        cmdMakeFile->setDefault(false);
    } else if (watched == txtReason && event->type() == QEvent::FocusOut) {
        cmdMakeFile->setDefault(true);
    } else if (watched == txtSupportID && event->type() == QEvent::FocusIn) {
        // Queued because a mouse click gives the focus first and then places the cursor, which
        // would remove a selection made right now.
        QMetaObject::invokeMethod(txtSupportID, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

// Escape would otherwise make QDialog hide the window through reject(), past the check in
// closeEvent. During a run the key is swallowed without a message.
void frmSupportFile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (!MakingFile) reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A close request can arrive in the middle of a run because events are handled during the upload.
// Letting it through would take the window away while cmdMakeFile_Click is still using it.
void frmSupportFile::closeEvent(QCloseEvent* event) {
    if (MakingFile) {
        event->ignore();
        Tell(QStringLiteral("You cannot close this window while a support file is being generated/uploaded"));
        return;
    }
    QDialog::closeEvent(event);
}
