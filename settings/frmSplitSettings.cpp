/*
 * Fills a modal dialog from one split, checks what the operator entered and writes it back to the
 * split only on acceptance. The constructor builds the three pages and wires the signals;
 * DisplaySettings then borrows the split through split_, loads the controls, runs the dialog and
 * copies back. cmdOK_Click holds the checks and closes the dialog only when they pass, so the
 * copying itself checks nothing. The player assignments stand apart: they belong to the split's
 * own audio settings and are edited there directly. split_ is set only while DisplaySettings runs,
 * and the methods that use it cope with null.
 */
#include "settings/frmSplitSettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "platform/controls/ControlUtilities.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "common/MessageService.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "engine/cSplitLogFiles.h"
#include "common/hvGeneral.h"
#include "platform/utility/Service.h"
#include "settings/SettingsBoxes.h"

namespace {

// The fewest players a split may have. cmdOK_Click refuses to close below it, while
// cmdAdvAudioSettings_Click only warns. With 5, DisplayPlayers shows one log player and CG players
// 1 to 4.
constexpr int kMinPlayers = 5;

using OpenedHook = Hook<struct OpenedHookTag, std::function<void(frmSplitSettings&)>>;

// Refuse takes its icon as a plain int, so that the header needs no message service types; this
// turns it back.
MessageService::Icon IconOf(int icon) { return static_cast<MessageService::Icon>(icon); }

using Conversions::RoundHalfEven;
using Conversions::SignedText;
using SettingsBoxes::Box;
using SettingsBoxes::Number;

// The one reading of the offset text. The check on OK, the copy back and the tidying on lost focus
// all go through it, so they agree on which texts count as zero.
qint64 OffsetOf(const QString& text) { return RoundHalfEven(Number(text)); }

}  // namespace

// The dialog lives on the stack for one call, so no state is carried from one split to the next.
// The palette has to be set before DisplaySettings, which does not return until the dialog is
// closed.
bool frmSplitSettings::ShowSplitSettings(cSplit* split, QWidget* parent,
                                         const GraphicsRenderer* renderer) {
    if (!split) return false;
    frmSplitSettings dialog(parent);
    if (renderer) {
        QPalette palette = dialog.palette();
        palette.setColor(QPalette::Window, WinColour(renderer->BaseColour()));
        dialog.setPalette(palette);
        dialog.setAutoFillBackground(true);
    }
    return dialog.DisplaySettings(split);
}

void frmSplitSettings::Install(QWidget* parent, std::function<const GraphicsRenderer*()> renderer) {
    // The callback can outlive the window it was installed with. A QPointer turns null when that
    // window is destroyed, and the dialog then opens without a parent instead of using a dangling
    // pointer.
    QPointer<QWidget> owner(parent);
    cSplit::SetSettingsWindow([owner, renderer](cSplit& split) {
        // The renderer function is called at each opening, not at installation, so the dialog
        // takes the base colour of that moment. An empty function gives null, which leaves the
        // default palette.
        return ShowSplitSettings(&split, owner, renderer ? renderer() : nullptr);
    });
}

void frmSplitSettings::SetOpenedHook(std::function<void(frmSplitSettings&)> hook) {
    OpenedHook::Set(std::move(hook));
}

// Builds the controls without any split. The order of the addTab calls matters: cmdOK_Click passes
// the page numbers 0, 1 and 2 to Refuse, so a page moved or inserted here needs those numbers
// changed too.
frmSplitSettings::frmSplitSettings(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* outer = new QVBoxLayout(this);
    tbsSettings = new QTabWidget(this);
    outer->addWidget(tbsSettings);

    // Page 0: General.
    auto* general = new QWidget;
    auto* generalLayout = new QVBoxLayout(general);
    auto* fraGeneral = new QGroupBox(QStringLiteral("General Settings"), general);
    auto* generalForm = new QFormLayout(fraGeneral);
    txtSplitName = Box(fraGeneral, this);
    generalForm->addRow(QStringLiteral("Split Name:"), txtSplitName);
    auto* chain = new QHBoxLayout;
    txtLogTXChainCode = Box(fraGeneral, this);
    chain->addWidget(txtLogTXChainCode);
    chain->addWidget(new QLabel(QStringLiteral("(Usually left blank)"), fraGeneral));
    generalForm->addRow(QStringLiteral("Transmitter Code:"), chain);
    generalLayout->addWidget(fraGeneral);

    fraLogFileLocations = new QGroupBox(QStringLiteral("File Locations"), general);
    auto* locations = new QVBoxLayout(fraLogFileLocations);
    // The box and the button come in as references to the member pointers, so the call fills in
    // the fields themselves. Both must be set before the signals are connected further down.
    auto folderRow = [&](const QString& caption, QLineEdit*& box, QPushButton*& browse) {
        locations->addWidget(new QLabel(caption, fraLogFileLocations));
        auto* row = new QHBoxLayout;
        box = Box(fraLogFileLocations, this);
        browse = new QPushButton(QStringLiteral("..."), fraLogFileLocations);
        row->addWidget(box);
        row->addWidget(browse);
        locations->addLayout(row);
    };
    folderRow(QStringLiteral("Directory to check for new incoming log files from:"),
              txtSourceDirectory, cmdBrowseSource);
    folderRow(QStringLiteral("Directory to copy log files into and work from:"),
              txtDestinationDirectory, cmdBrowseDest);
    generalLayout->addWidget(fraLogFileLocations);

    fraLogFile = new QGroupBox(QStringLiteral("Log file"), general);
    auto* logForm = new QFormLayout(fraLogFile);
    txtPrefix = Box(fraLogFile, this);
    txtSuffix = Box(fraLogFile, this);
    txtFormat = Box(fraLogFile, this);
    txtFileExtension = Box(fraLogFile, this);
    txtReconcileFileExtension = Box(fraLogFile, this);
    lblSampleFilename = new QLabel(fraLogFile);
    lblSampleFilename->setFrameStyle(QFrame::Box | QFrame::Plain);
    logForm->addRow(QStringLiteral("Prefix:"), txtPrefix);
    logForm->addRow(QStringLiteral("Suffix:"), txtSuffix);
    logForm->addRow(QStringLiteral("Date format :"), txtFormat);
    logForm->addRow(QStringLiteral("File Extension :"), txtFileExtension);
    logForm->addRow(QStringLiteral("Reconcile Extension:"), txtReconcileFileExtension);
    logForm->addRow(QStringLiteral("Sample Filename:"), lblSampleFilename);
    generalLayout->addWidget(fraLogFile);

    fraLogCartNumbers = new QGroupBox(QStringLiteral("Cart Numbers in the Log Files"), general);
    auto* offsetRow = new QHBoxLayout(fraLogCartNumbers);
    chkHDRefOffset =
        new QCheckBox(QStringLiteral("Add or subtract an amount the cart number:"), fraLogCartNumbers);
    txtHDOffset = Box(fraLogCartNumbers, this);
    // Eight characters of sign and digits, at most 99999999 or -9999999, stay well inside the
    // qint32 that the offset is cast to when it is copied back.
    txtHDOffset->setMaxLength(8);
    offsetRow->addWidget(chkHDRefOffset);
    offsetRow->addWidget(txtHDOffset);
    generalLayout->addWidget(fraLogCartNumbers);
    tbsSettings->addTab(general, QStringLiteral("General"));

    // Page 1: Audio Settings.
    auto* audio = new QWidget;
    auto* audioLayout = new QVBoxLayout(audio);
    auto* fraAudioSettings = new QGroupBox(QStringLiteral("Audio Settings"), audio);
    auto* audioFrame = new QVBoxLayout(fraAudioSettings);
    lblPlayers = new QLabel(fraAudioSettings);
    lblPlayers->setFrameStyle(QFrame::Box | QFrame::Plain);
    lblPlayers->setWordWrap(true);
    cmdAdvAudioSettings = new QPushButton(QStringLiteral("Advanced Audio Settings"), fraAudioSettings);
    audioFrame->addWidget(lblPlayers);
    audioFrame->addWidget(cmdAdvAudioSettings);
    audioLayout->addWidget(fraAudioSettings);
    audioLayout->addStretch();
    tbsSettings->addTab(audio, QStringLiteral("Audio Settings"));

    // Page 2: ZPR Settings.
    auto* zpr = new QWidget;
    auto* zprLayout = new QVBoxLayout(zpr);
    chkUseZPR =
        new QCheckBox(QStringLiteral("Send Currently Playing information to ZPR / Tidewell"), zpr);
    fraZPRDetails = new QGroupBox(zpr);
    auto* zprForm = new QFormLayout(fraZPRDetails);
    lblZPRServer = new QLabel(QStringLiteral("Computer/TCP-IP Address:"), fraZPRDetails);
    txtZPRServer = Box(fraZPRDetails, this);
    lblZPRPortNumber = new QLabel(QStringLiteral("Connect using:"), fraZPRDetails);
    comboZPRPort = new QComboBox(fraZPRDetails);
    // Entry i stands for port i + 1. DisplaySettings relies on this in both directions: port 3
    // selects index 2, and index 2 is stored as port 3.
    for (int port = 1; port <= 20; ++port) comboZPRPort->addItem(QStringLiteral("Port %1").arg(port));
    zprForm->addRow(lblZPRServer, txtZPRServer);
    zprForm->addRow(lblZPRPortNumber, comboZPRPort);
    zprLayout->addWidget(chkUseZPR);
    zprLayout->addWidget(fraZPRDetails);
    zprLayout->addStretch();
    tbsSettings->addTab(zpr, QStringLiteral("ZPR Settings"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    outer->addLayout(buttons);

    using hvGeneral::ConnectGuarded;
    ConnectGuarded(cmdOK, &QPushButton::clicked, this, &frmSplitSettings::cmdOK_Click);
    ConnectGuarded(cmdCancel, &QPushButton::clicked, this, &frmSplitSettings::cmdCancel_Click);
    ConnectGuarded(cmdAdvAudioSettings, &QPushButton::clicked, this,
                   &frmSplitSettings::cmdAdvAudioSettings_Click);
    ConnectGuarded(chkHDRefOffset, &QCheckBox::toggled, this, &frmSplitSettings::chkHDRefOffset_Click);
    ConnectGuarded(chkUseZPR, &QCheckBox::toggled, this, &frmSplitSettings::chkUseZPR_Click);
    // The lambda captures this and reads the box pointer when the button is clicked.
    ConnectGuarded(cmdBrowseSource, &QPushButton::clicked, this, [this] {
        Browse(txtSourceDirectory, QStringLiteral("Select Directory to copy Log files from"));
    });
    ConnectGuarded(cmdBrowseDest, &QPushButton::clicked, this, [this] {
        Browse(txtDestinationDirectory, QStringLiteral("Select Directory to copy Log files to"));
    });
    // Just the boxes that UpdateSampleFilename reads. The reconcile extension has no part in the
    // sample, so it is not connected.
    for (QLineEdit* box : {txtPrefix, txtFormat, txtSuffix, txtFileExtension})
        ConnectGuarded(box, &QLineEdit::textChanged, this, &frmSplitSettings::UpdateSampleFilename);

    tbsSettings->setCurrentIndex(0);
    // The toggled signal comes only with a change, and both check boxes start unchecked. Calling
    // the handlers directly puts the dependent controls into the matching state.
    chkHDRefOffset_Click();
    chkUseZPR_Click();
}

// Decides whether the log file controls are shown, loaded, checked and copied back. All four must
// follow the same answer, otherwise hidden boxes could block OK or overwrite the split's log
// fields.
bool frmSplitSettings::LogFeature() const { return !split_ || split_->LogFeatureEnabled(); }

// Runs one complete edit: load, show, copy back. Returns true only when the fields were written to
// the split; on every other path they keep their values.
bool frmSplitSettings::DisplaySettings(cSplit* SplitInfo) {
    if (!SplitInfo) return false;
    cancelled_ = false;
    // Must come before the calls below, because LogFeature and DisplayPlayers read split_, and so
    // do the button handlers while the dialog is open.
    split_ = SplitInfo;
    for (QWidget* frame : {fraLogFileLocations, fraLogFile, fraLogCartNumbers})
        frame->setVisible(LogFeature());
    setWindowTitle(QStringLiteral("Split Settings : Split %1").arg(split_->SplitNumber()));
    DisplayPlayers();

    txtSplitName->setText(split_->SplitName);
    txtLogTXChainCode->setText(split_->TXChainCode);
    if (LogFeature()) {
        txtFileExtension->setText(split_->LogFileExtension);
        txtReconcileFileExtension->setText(split_->LogFileRecExtension);
        txtFormat->setText(split_->LogFileDateFormat);
        txtPrefix->setText(split_->LogFilePrefix);
        txtSuffix->setText(split_->LogFileSuffix);
        txtSourceDirectory->setText(split_->LogSourceDirectoryRaw);
        txtDestinationDirectory->setText(split_->LogDestinationDirectoryRaw);
        // An offset of zero means that the feature is off, so there is no separate flag. The box
        // is left empty in that case, and cmdOK_Click refuses a checked box whose amount is zero.
        chkHDRefOffset->setChecked(split_->AudioHDOffset != 0);
        txtHDOffset->setText(split_->AudioHDOffset != 0 ? SignedText(split_->AudioHDOffset)
                                                        : QString());
        // Setting the texts above already triggers this for each one that changes. The direct call
        // covers a split whose texts equal what the boxes held, such as all empty, where no signal
        // comes.
        UpdateSampleFilename();
    }
    // An empty server name is how the split records that sending is off. The name and port offered
    // then are only a starting point for the operator.
    const bool zprOn = !split_->ZPRServerName.isEmpty();
    chkUseZPR->setChecked(zprOn);
    txtZPRServer->setText(zprOn ? split_->ZPRServerName : QStringLiteral("localhost"));
    const int port = zprOn ? split_->ZPRControlPort - 1 : 0;
    // A stored port outside the list falls back to the first entry: port 0 gives -1 and port 25
    // gives 24, neither of which is among the 20 entries, so index 0 is chosen.
    comboZPRPort->setCurrentIndex(port >= 0 && port < comboZPRPort->count() ? port : 0);
    // Needed even after setChecked, which emits nothing when the state stays the same.
    chkHDRefOffset_Click();
    chkUseZPR_Click();
    tbsSettings->setCurrentIndex(0);

    // The hook runs before exec starts the dialog's event loop. Accepting the dialog inside the
    // hook has no lasting effect, because exec resets the result and shows it; a press of OK has
    // to be queued for when the loop runs.
    if (OpenedHook::Get()) OpenedHook::Get()(*this);
    // Unattended there is no one to press OK: the dialog counts as cancelled.
    if (MessageService::Unattended() && !OpenedHook::Get()) cancelled_ = true;
    else if (exec() != QDialog::Accepted) cancelled_ = true;

    bool confirmed = false;
    if (!cancelled_) {
        split_->SplitName = txtSplitName->text().trimmed();
        split_->TXChainCode = txtLogTXChainCode->text().trimmed();
        // Without the log feature the boxes were never loaded, so copying them would replace the
        // split's log fields with empty texts.
        if (LogFeature()) {
            split_->LogFileExtension = txtFileExtension->text().trimmed();
            split_->LogFileRecExtension = txtReconcileFileExtension->text().trimmed();
            split_->LogFileDateFormat = txtFormat->text().trimmed();
            split_->LogFilePrefix = txtPrefix->text().trimmed();
            split_->LogFileSuffix = txtSuffix->text().trimmed();
            // Stored as typed, with environment variables unexpanded. cmdOK_Click expands them
            // only for its own checks, so the setting still follows the variable later.
            split_->LogSourceDirectoryRaw = txtSourceDirectory->text();
            split_->LogDestinationDirectoryRaw = txtDestinationDirectory->text();
            // Unchecking the box stores 0 whatever the text says. The text is read afresh here
            // because Enter can press the default OK button without the offset box losing focus,
            // so txtHDOffset_LostFocus may not have run.
            split_->AudioHDOffset =
                chkHDRefOffset->isChecked() ? static_cast<qint32>(OffsetOf(txtHDOffset->text())) : 0;
        }
        const bool zpr = chkUseZPR->isChecked();
        // Clearing the name is what switches sending off, matching the test made on loading; the
        // port then goes back to 1.
        split_->ZPRServerName = zpr ? txtZPRServer->text() : QString();
        split_->ZPRControlPort = static_cast<qint16>(zpr ? comboZPRPort->currentIndex() + 1 : 1);
        confirmed = true;
    }
    // The split belongs to the caller, so the pointer is dropped before returning.
    split_ = nullptr;
    return confirmed;
}

// Rebuilds the list from the split's current audio settings; without a split, players or settings
// the label becomes empty.
void frmSplitSettings::DisplayPlayers() {
    QString text;
    ::Players* players = split_ ? split_->Players() : nullptr;
    const AudioSettingsPtr settings = players ? players->AudioSettings() : nullptr;
    if (settings) {
        text = QStringLiteral("Log Player: ") + settings->PlayerOutputName(1) + QLatin1Char('\n');
        // Output 1 is the log player, so the CG numbers lag by one: CG Player 1 is output 2. With
        // 5 players the loop runs from 1 to 4 and ends with output 5.
        for (int i = 1; i <= settings->NumberPlayers() - 1; ++i)
            text += QStringLiteral("CG Player %1 : ").arg(i) + settings->PlayerOutputName(i + 1) +
                    QLatin1Char('\n');
    }
    lblPlayers->setText(text);
}

// Works from the boxes and not from the split, so the sample shows edits that are not saved yet.
// It uses today's date and the same class that names the log files, so the format rules are not
// repeated here.
void frmSplitSettings::UpdateSampleFilename() {
    // Cleared first, so that an exception while the name is built leaves an empty label and not
    // the sample for earlier texts.
    lblSampleFilename->clear();
    const QString prefix = txtPrefix->text(), format = txtFormat->text(),
                  suffix = txtSuffix->text(), extension = txtFileExtension->text();
    const QString none;
    bool busy = false;
    const qint16 number = 0;
    const std::shared_ptr<PlaySysAudio> noStore;
    // The split's own naming rules, on the texts as typed.
    cSplitLogFiles names({number, none, none, prefix, format, suffix, extension, none, busy, noStore});
    const QString name = names.GetLogFileName(DateTimeUtilities::Now().Day, false);
    lblSampleFilename->setText(name.isEmpty() ? QStringLiteral("The details are invalid") : name);
}

bool frmSplitSettings::Refuse(int page, const QString& text, int icon) {
    // The page is turned before the message appears, so the operator sees the box in question
    // behind it.
    tbsSettings->setCurrentIndex(page);
    MessageService::Show(text, IconOf(icon));
    return false;
}

// Checks the pages in order and stops at the first problem, leaving the dialog open with
// everything typed still in place. Nothing is written to the split here: done ends exec in
// DisplaySettings, which then copies the fields.
void frmSplitSettings::cmdOK_Click() {
    using MessageService::Icon;
    const int information = static_cast<int>(Icon::Information);
    const int warning = static_cast<int>(Icon::Warning);
    if (txtSplitName->text().trimmed().isEmpty())
        return void(Refuse(0, QStringLiteral("You must give this split a name"), information));
    if (LogFeature()) {
        if (txtSourceDirectory->text().trimmed().isEmpty())
            return void(Refuse(0, QStringLiteral("You must enter an Incoming Log Directory"), information));
        if (txtDestinationDirectory->text().trimmed().isEmpty())
            return void(Refuse(
                0,
                QStringLiteral("You must enter an Directory for Orvane Network to copy Logs into and work from"),
                information));
        // Expanded before the comparison, so that a variable in one box and its written-out path
        // in the other count as the same directory. Case is ignored as well: C:\Logs and c:\logs
        // are refused.
        const QString source = hvGeneral::ExpandEnvVariables(txtSourceDirectory->text());
        const QString dest = hvGeneral::ExpandEnvVariables(txtDestinationDirectory->text());
        if (source.compare(dest, Qt::CaseInsensitive) == 0)
            return void(Refuse(0,
                               QStringLiteral("You cannot set Orvane Network to work from the the "
                                              "same directory you are checking for new Log files in"),
                               warning));
        for (const auto& [folder, word] : {std::pair{source, QStringLiteral("Source")},
                                           std::pair{dest, QStringLiteral("Destination")}}) {
            // Only a missing directory raises the question. Yes creates it at once, before the
            // remaining checks, so it stays even if the dialog is cancelled afterwards; No carries
            // on without it, and Cancel goes back to the dialog.
            if (QDir(folder).exists()) continue;
            const MessageService::Answer answer = MessageService::Show(
                QStringLiteral("Do you want to have the %1 directory '").arg(word) + folder +
                    QStringLiteral("' created for you?"),
                Icon::Question, MessageService::Buttons::YesNoCancel, MessageService::No);
            if (answer == MessageService::Cancel) return;
            if (answer == MessageService::Yes) FileSystemUtilities::CreateFolder(folder);
        }
        // Zero is the stored form of "no offset", so accepting it here would bring the box back
        // unchecked at the next opening.
        if (chkHDRefOffset->isChecked() && OffsetOf(txtHDOffset->text()) == 0)
            return void(Refuse(
                0, QStringLiteral("You must enter an amount to add or subtract from the cart number"),
                warning));
    }
    ::Players* players = split_ ? split_->Players() : nullptr;
    const AudioSettingsPtr settings = players ? players->AudioSettings() : nullptr;
    // Missing audio settings are refused in the same way as too few players: 4 is refused, 5
    // passes.
    if (!settings || settings->NumberPlayers() < kMinPlayers)
        return void(Refuse(1,
                           QStringLiteral("You must allocate at least %1 Players for a Orvane "
                                          "Network Split")
                               .arg(kMinPlayers),
                           warning));
    if (chkUseZPR->isChecked() && txtZPRServer->text().trimmed().isEmpty())
        return void(Refuse(
            2, QStringLiteral("You must enter the name of the computer running ZPR or Tidewell"),
            warning));
    done(QDialog::Accepted);
}

// The flag alone would not close the dialog, and done ends exec with a result that DisplaySettings
// also takes as cancelled.
void frmSplitSettings::cmdCancel_Click() {
    cancelled_ = true;
    done(QDialog::Rejected);
}

void frmSplitSettings::closeEvent(QCloseEvent* event) {
    cancelled_ = true;
    QDialog::closeEvent(event);
}

// Opens the player settings on top of this dialog. They are edited in the split's audio settings
// themselves and no copy is kept here, so this dialog's Cancel does not restore them.
void frmSplitSettings::cmdAdvAudioSettings_Click() {
    ::Players* players = split_ ? split_->Players() : nullptr;
    const AudioSettingsPtr settings = players ? players->AudioSettings() : nullptr;
    if (!settings || !settings->ShowSettingsDialog(15)) return;
    // Only a warning, since the player dialog is already closed; cmdOK_Click enforces the minimum.
    if (settings->NumberPlayers() < kMinPlayers)
        MessageService::Show(QStringLiteral("WARNING: You must allocate at least %1 Players for a "
                                            "Orvane Network Split")
                                 .arg(kMinPlayers),
                             MessageService::Icon::Warning);
    // The label is plain text built earlier, so it has to be rebuilt to show the new assignments.
    DisplayPlayers();
    MessageService::Show(QStringLiteral("Any changes made to your Player Sound Cart Assignments will "
                                        "take effect the next time you start Orvane Network"),
                         MessageService::Icon::Information);
}

// An empty answer means that no folder was chosen, and the box keeps its text.
void frmSplitSettings::Browse(QLineEdit* box, const QString& title) {
    const QString chosen = hvGeneral::BrowseForFolder(this, title, box->text());
    if (!chosen.isEmpty()) box->setText(chosen);
}

void frmSplitSettings::chkHDRefOffset_Click() {
    ControlUtilities::EnableTextBox(txtHDOffset, chkHDRefOffset->isChecked());
}

// The one place that matches the server controls to the check box; it runs on toggling, after
// construction and after loading.
void frmSplitSettings::chkUseZPR_Click() {
    const bool on = chkUseZPR->isChecked();
    fraZPRDetails->setEnabled(on);
    lblZPRServer->setEnabled(on);
    ControlUtilities::EnableTextBox(txtZPRServer, on);
    lblZPRPortNumber->setEnabled(on);
    hvGeneral::EnableCombo(comboZPRPort, on);
}

// Rewrites the amount in the form used on loading. An amount that comes out as zero empties the
// box, since zero means no offset.
void frmSplitSettings::txtHDOffset_LostFocus() {
    const qint64 value = OffsetOf(txtHDOffset->text());
    txtHDOffset->setText(value != 0 ? SignedText(value) : QString());
}

// Sees the events of the watched boxes before the boxes do. Returning true swallows a key;
// everything else goes on to the base class, so focus handling continues as usual.
bool frmSplitSettings::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::FocusIn) ControlUtilities::SelectAllText(box);
    if (box == txtHDOffset && event->type() == QEvent::FocusOut)
        hvGeneral::Guarded([this] { txtHDOffset_LostFocus(); });
    if (event->type() == QEvent::KeyPress && box) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // Keys without text, such as the arrows, and control characters below 32, such as
        // Backspace, skip the filtering. Ctrl+V is among them, so pasted text is not filtered, and
        // the offset is therefore parsed again wherever it is used.
        if (!typed.isEmpty() && typed[0].unicode() >= 32) {
            if (box == txtZPRServer && typed == QStringLiteral(" ")) return true;
            // Signs are accepted at any position; the filter looks at single keys, not at the
            // number as a whole.
            if (box == txtHDOffset && !typed[0].isDigit() && typed != QStringLiteral("+") &&
                typed != QStringLiteral("-"))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
