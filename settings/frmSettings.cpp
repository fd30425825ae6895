/*
 * Puts up the modal general settings dialog, which edits the program's settings and the network
 * control's stored settings together. The constructor builds four tab pages, LoadSettings fills
 * them from the settings object and from a snapshot of the network's stored values, and the
 * refresh methods grey out boxes whose option is not chosen. Edits stay in the widgets, in the
 * 1-based arrays behind the network master grid and in the control port field until OK. OK runs
 * Checked and then CopyBack, so a refused entry leaves the settings as they were, and Cancel, Esc
 * and the close box write nothing. Loading must follow SetCartStore, because the reconciliation
 * range is tested against that store while the pages fill.
 */
#include "settings/frmSettings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "platform/controls/ControlUtilities.h"
#include "platform/utility/Conversions.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "platform/comm/PeerAllowList.h"
#include "platform/playout/PlaySysAudio.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/utility/Service.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "common/widgets/frmGoodInputBox.h"
#include "common/hvGeneral.h"
#include "platform/controls/uListSettings.h"
#include "settings/SettingsBoxes.h"

namespace {

using OpenedHook = Hook<struct SettingsOpenedHookTag, std::function<void(frmSettings&)>>;
using hvGeneral::ConnectGuarded;

// Bounds the list of splits. The list has no item data, so its position carries the value: entry 0
// stands for 1 split and entry 11 for 12, and CopyBack adds the 1 back.
constexpr int kMaxSplits = 12;
constexpr int kPortMax = 65535;
// Used in two places by LeaveBox: it is appended to a network master address typed without a port,
// and it replaces a slave port that reads as zero.
constexpr int kDefaultSlavePort = 6931;
// Appears in the text of the port prompt only. The port in force comes from the stored settings
// through mlngMasterControlPort, so changing this number changes what the user is told and not
// what is used.
constexpr int kDefaultControlPort = 6969;
// Grid sizes below are written in twips and divided by this to give pixels. The division is
// between integers, so a remainder is dropped.
constexpr int kTwips = ControlUtilities::kTwipsPerPixel;
const QString kWeekDays[] = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                             QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                             QStringLiteral("Sun")};

using Conversions::SignedText;
using SettingsBoxes::Box;
// The one conversion from typed text to a number in this dialog. It gives a double, so callers
// round the result themselves before they store it as an integer.
const auto Val = SettingsBoxes::Number;

void Log(const QString& text) { hvGeneral::DebugLog(text, hvGeneral::dbmNormal); }

// Wide enough to show `sample`, a typical entry, whole.
void FitFor(QLineEdit* box, const QString& sample) {
    // The minimum is the pixel width of the sample in the box's own font, with 12 pixels added so
    // that the frame and inner margins do not cut into the text.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(sample) + 12);
}

// The selection's other row: the end of the selected range that is not the current row.
int OtherRow(const QTableWidget* grid) {
    // The current row is where the selection is being worked from, so the row returned is the
    // opposite end of its range. With rows 2 to 5 selected and 5 current the answer is 2; with 2
    // current it is 5. A single selected row gives itself.
    const int current = grid->currentRow();
    const QList<QTableWidgetSelectionRange> ranges = grid->selectedRanges();
    for (const QTableWidgetSelectionRange& range : ranges)
        if (range.topRow() <= current && current <= range.bottomRow())
            return range.topRow() == current ? range.bottomRow() : range.topRow();
    // Reached when no selected range holds the current row. Callers then treat the current row as
    // a selection of one, so their loops and ranges still have two ends.
    return current;
}

// Cells are made on first use, since a new table has no items. The flags leave out editing,
// because typing goes through the floating editors and not through the cell. setItem hands the
// item to the table, which deletes it. Later calls change the text of the same item, so alignment
// set on it is kept.
void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

// A cell that has had no item set reads as empty text, so callers need no null check of their own.
QString CellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

// Builds the dialog, fills it, runs it and reports whether the user accepted it. True means
// cmdOK_Click went through its checks and has already copied the values back, so the caller has
// nothing left to transfer. False covers cancelling, an unattended run without a hook, and a
// settings object that has no network control.
bool frmSettings::ShowSettings(cSettings& settings, QWidget* parent,
                               std::shared_ptr<PlaySysAudio> store) {
    INetworkControl* network = settings.NetworkControl();
    if (!network) {
        Log(QStringLiteral("Settings Form - no network settings to edit"));
        return false;
    }
    frmSettings dialog(settings, *network, parent);
    // Has to come before LoadSettings: LoadLogFiles asks the store whether the saved cart range is
    // valid and takes the first and last references from it. A null store is allowed and leaves
    // the range unticked.
    dialog.SetCartStore(std::move(store));
    dialog.LoadSettings();
    // The hook gets the filled dialog before it is shown. When one is set, exec runs even in an
    // unattended session, so the hook has to arrange for the dialog to be closed.
    if (OpenedHook::Get()) OpenedHook::Get()(dialog);
    // Unattended there is no one to press OK: the dialog counts as cancelled.
    if (MessageService::Unattended() && !OpenedHook::Get())
        dialog.Cancelled = true;
    else if (dialog.exec() != QDialog::Accepted)
        dialog.Cancelled = true;
    return !dialog.Cancelled;
}

// Registers ShowSettings as the dialog that the settings class opens, so that class needs no
// knowledge of this one. The store is captured by shared pointer and lives as long as the
// registered function does.
void frmSettings::Install(QWidget* parent, std::shared_ptr<PlaySysAudio> store) {
    // The registered function can outlast the window. A QPointer turns null when the window is
    // destroyed, and the dialog then opens without a parent and not with a dangling one.
    QPointer<QWidget> owner(parent);
    cSettings::SetDialog([owner, store](cSettings& settings) {
        return ShowSettings(settings, owner, store);
    });
}

void frmSettings::SetOpenedHook(std::function<void(frmSettings&)> hook) {
    OpenedHook::Set(std::move(hook));
}

// Keeps references to the settings and the network control, so both must outlive the dialog, and
// takes a first snapshot of the stored network values. The pages are built empty here and
// LoadSettings fills them. The order of the four build calls fixes the tab numbers that Refuse is
// given: 0 General, 1 Network Control, 2 Audio/Hardware, 3 Log Files.
frmSettings::frmSettings(cSettings& settings, INetworkControl& network, QWidget* parent)
    : QDialog(parent), settings_(settings), network_(network), stored_(network.Stored()) {
    setWindowTitle(QStringLiteral("General Settings:"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* outer = new QVBoxLayout(this);
    tbsSettings = new QTabWidget(this);
    outer->addWidget(tbsSettings);
    BuildGeneralPage();
    BuildNetworkPage();
    BuildAudioPage();
    BuildLogFilesPage();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // As the default button, OK is pressed by Enter in the ordinary boxes. EditorFocus takes this
    // away while a grid editor has the focus, otherwise Enter there could close the whole dialog.
    cmdOK->setDefault(true);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    outer->addLayout(buttons);
    ConnectGuarded(cmdOK, &QPushButton::clicked, this, &frmSettings::cmdOK_Click);
    ConnectGuarded(cmdCancel, &QPushButton::clicked, this, &frmSettings::cmdCancel_Click);
    // Set last on purpose. Until this point eventFilter passes events straight to the base class,
    // because the grids it looks at do not exist yet.
    built_ = true;
}

// ---- Building the pages ------------------------------------------------------------------

void frmSettings::BuildGeneralPage() {
    // The signal handlers are connected at the end of the method, after the widgets they touch
    // have been created. The handlers set only the enabled state. The values come later, from
    // LoadSettings.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    fraGeneral = new QGroupBox(QStringLiteral("General Settings"), page);
    auto* general = new QVBoxLayout(fraGeneral);
    auto* splits = new QHBoxLayout;
    splits->addWidget(new QLabel(QStringLiteral("Number of Splits to use:"), fraGeneral));
    comboNumberSplits = new QComboBox(fraGeneral);
    splits->addWidget(comboNumberSplits);
    splits->addStretch();
    general->addLayout(splits);
    ctlSettings = new uListSettings(fraGeneral);
    general->addWidget(ctlSettings, 1);
    fraDropLine = new QWidget(fraGeneral);
    auto* drop = new QHBoxLayout(fraDropLine);
    drop->setContentsMargins(0, 0, 0, 0);
    chkDropBreak = new QCheckBox(QStringLiteral("Drop a break if it is not played within"), fraDropLine);
    txtDropMins = Box(fraDropLine, this, 3, "[0-9]*");
    txtDropMins->setText(QStringLiteral("5"));
    txtDropMins->setFixedWidth(40);
    drop->addWidget(chkDropBreak);
    drop->addWidget(txtDropMins);
    drop->addWidget(new QLabel(QStringLiteral("minutes of it's scheduled play time."), fraDropLine));
    drop->addStretch();
    general->addWidget(fraDropLine);
    layout->addWidget(fraGeneral, 1);

    fraTimeStretch = new QGroupBox(QStringLiteral("Time Stretch Options:"), page);
    auto* stretch = new QGridLayout(fraTimeStretch);
    chkTimeStretchLogItems = new QCheckBox(
        QStringLiteral("Stretch Log Items to match 'Scheduled' Lengths, with "), fraTimeStretch);
    txtTimeStretchAdjustMS = Box(fraTimeStretch, this, 5, "[0-9-]*");
    txtTimeStretchAdjustMS->setFixedWidth(60);
    lblTimeStretchAdjust = new QLabel(QStringLiteral("milliseconds adjustment (>30secs)"), fraTimeStretch);
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(chkTimeStretchLogItems);
    logRow->addWidget(txtTimeStretchAdjustMS);
    logRow->addWidget(lblTimeStretchAdjust);
    logRow->addStretch();
    stretch->addLayout(logRow, 0, 0);
    chkTimeStretchCartGroups = new QCheckBox(
        QStringLiteral("Stretch Cart Groups to match 'Required' Lengths"), fraTimeStretch);
    stretch->addWidget(chkTimeStretchCartGroups, 1, 0);
    auto* range = new QHBoxLayout;
    lblTimeStretchMaxDesc = new QLabel(QStringLiteral("Only allow Stretching up to "), fraTimeStretch);
    // A label sends no clicked signal, so the filter is what lets eventFilter notice a press on it
    // and run RangeRefresh again.
    lblTimeStretchMaxDesc->installEventFilter(this);
    txtTimeStretchMaxPerc = Box(fraTimeStretch, this, 2);
    txtTimeStretchMaxPerc->setFixedWidth(40);
    lblTimeStretchMaxRange = new QLabel(QStringLiteral("% - (Minimum 1%, Maximum 50%)"), fraTimeStretch);
    range->addWidget(lblTimeStretchMaxDesc);
    range->addWidget(txtTimeStretchMaxPerc);
    range->addWidget(lblTimeStretchMaxRange);
    range->addStretch();
    stretch->addLayout(range, 2, 0);
    layout->addWidget(fraTimeStretch);
    tbsSettings->addTab(page, QStringLiteral("General"));

    ConnectGuarded(chkDropBreak, &QCheckBox::toggled, this, [this](bool on) {
        ControlUtilities::EnableTextBox(txtDropMins, on);
    });
    // This tick box governs two things: its own milliseconds box, and the percentage limit it
    // shares with the cart group option. The second needs both tick boxes to be looked at, so it
    // is left to RangeRefresh.
    ConnectGuarded(chkTimeStretchLogItems, &QCheckBox::toggled, this, [this](bool on) {
        ControlUtilities::EnableTextBox(txtTimeStretchAdjustMS, on);
        RangeRefresh();
    });
    ConnectGuarded(chkTimeStretchCartGroups, &QCheckBox::toggled, this, &frmSettings::RangeRefresh);
}

// Lays out who may control this computer at the top and the custom serial link below. The radio
// buttons are in two separate groups, so choosing a link type does not clear the choice of network
// master even though both sit on one page.
void frmSettings::BuildNetworkPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* fraNetwork = new QGroupBox(QStringLiteral("Network Control"), page);
    auto* net = new QGridLayout(fraNetwork);
    masterOptions_ = new QButtonGroup(this);
    optNetMasterNone = new QRadioButton(QStringLiteral("Do not use a 'Network Master'"), fraNetwork);
    optNetMasterOrvane = new QRadioButton(
        QStringLiteral("Allow Orvane Playout v4 to connect to this computer as it's 'On-Air' 'Network Master'"),
        fraNetwork);
    cmdNetMasterOrvanePort = new QPushButton(QStringLiteral("Select Port"), fraNetwork);
    optNetMasterOrvNet = new QRadioButton(QStringLiteral("Connect to a computer running 'Orvane Network' :"),
                                          fraNetwork);
    txtNetworkMaster = Box(fraNetwork, this, 0, "[^ ]*");
    optNetMasterSerial = new QRadioButton(QStringLiteral("Use the Custom Serial Control (see frame below)"),
                                          fraNetwork);
    // The ids run in the order of the list and equal the stored MasterMode values: 0 none, 1
    // Orvane, 2 Orvane Network, 3 serial. Loading and saving test the buttons themselves, so a
    // reordering here must not be taken as enough to renumber the modes.
    int mode = 0;
    for (QRadioButton* option : {optNetMasterNone, optNetMasterOrvane, optNetMasterOrvNet, optNetMasterSerial})
        masterOptions_->addButton(option, mode++);
    optNetMasterNone->setChecked(true);
    net->addWidget(optNetMasterNone, 0, 0, 1, 2);
    net->addWidget(optNetMasterOrvane, 1, 0);
    net->addWidget(cmdNetMasterOrvanePort, 1, 1);
    net->addWidget(optNetMasterOrvNet, 2, 0);
    net->addWidget(txtNetworkMaster, 2, 1);
    net->addWidget(optNetMasterSerial, 3, 0, 1, 2);
    chkSlavePort = new QCheckBox(
        QStringLiteral("Allow Slave Orvane Networks to connect to this computer via TCP/IP port:"), fraNetwork);
    txtSlavePort = Box(fraNetwork, this, 5, "[0-9]*");
    net->addWidget(chkSlavePort, 4, 0);
    net->addWidget(txtSlavePort, 4, 1);
    // What guards every listener above: where they listen and whom they accept.
    net->addWidget(new QLabel(QStringLiteral("Listen on address (blank for every address):"), fraNetwork), 5, 0);
    txtListenAddress = Box(fraNetwork, this, 0, "[^ ]*");
    net->addWidget(txtListenAddress, 5, 1);
    auto* peers = new QHBoxLayout;
    peers->addWidget(new QLabel(QStringLiteral("Accept connections only from:"), fraNetwork));
    txtAllowedPeers = Box(fraNetwork, this);
    peers->addWidget(txtAllowedPeers, 1);
    net->addLayout(peers, 6, 0, 1, 2);
    chkAllowRemoteMacros = new QCheckBox(
        QStringLiteral("Run macro lines received from the network and remote clients"), fraNetwork);
    net->addWidget(chkAllowRemoteMacros, 8, 0, 1, 2);
    net->setColumnStretch(1, 1);
    layout->addWidget(fraNetwork);

    frameUseSerial = new QGroupBox(page);
    auto* serialOuter = new QVBoxLayout(frameUseSerial);
    // The tick box belongs to the page and not to the frame it governs. SerialRefresh disables
    // that frame, and a child of a disabled frame is disabled with it, so inside the frame the box
    // could be unticked once and then not ticked again.
    chkSerialEnabled = new QCheckBox(QStringLiteral("Use Custom Serial Control from RS232 or TCP/IP"), page);
    layout->addWidget(chkSerialEnabled);
    auto* serial = new QGridLayout;
    serialOuter->addLayout(serial);
    lblDataProfile = new QLabel(QStringLiteral("Serial Profile:"), frameUseSerial);
    comboDataProfile = new QComboBox(frameUseSerial);
    comboDataProfile->installEventFilter(this);
    chkSerialZPRSource = new QCheckBox(QStringLiteral("ZPR Source:"), frameUseSerial);
    txtSerialZPRSource = Box(frameUseSerial, this);
    serial->addWidget(lblDataProfile, 0, 0);
    serial->addWidget(comboDataProfile, 0, 1, 1, 3);
    serial->addWidget(chkSerialZPRSource, 1, 0);
    serial->addWidget(txtSerialZPRSource, 1, 1, 1, 3);
    // The three ids match the stored SerialMode: 0 connects to a remote address, 1 listens on a
    // TCP port, 2 uses a COM port. One of them is checked from the start, so the exclusive group
    // is not left without a choice if the stored mode is none of these.
    linkOptions_ = new QButtonGroup(this);
    optSerialRemoteTCP = new QRadioButton(
        QStringLiteral("Connect to a remote TCP/IP address to recieve Commands"), frameUseSerial);
    optSerialTCPPort = new QRadioButton(
        QStringLiteral("Commands will be sent to a TCP Port on this computer"), frameUseSerial);
    optSerialCOMMPort = new QRadioButton(
        QStringLiteral("Commands will be sent to a Serial Port on this computer"), frameUseSerial);
    linkOptions_->addButton(optSerialRemoteTCP, 0);
    linkOptions_->addButton(optSerialTCPPort, 1);
    linkOptions_->addButton(optSerialCOMMPort, 2);
    optSerialRemoteTCP->setChecked(true);
    lblSerialRemoteAddress = new QLabel(QStringLiteral("TCP/IP Address:"), frameUseSerial);
    txtSerialRemoteAddress = Box(frameUseSerial, this);
    FitFor(txtSerialRemoteAddress, QStringLiteral("remotehost:12345"));
    lblSerialRemoteHint = new QLabel(QStringLiteral("ie remotehost:1234"), frameUseSerial);
    lblSerialTCPPort = new QLabel(QStringLiteral("TCP/IP Port:"), frameUseSerial);
    txtSerialTCPPort = Box(frameUseSerial, this);
    lblSerialPort = new QLabel(QStringLiteral("Serial Port:"), frameUseSerial);
    comboSerialPort = new QComboBox(frameUseSerial);
    lblSerialSettings = new QLabel(QStringLiteral("Settings:"), frameUseSerial);
    txtSerialSettings = Box(frameUseSerial, this);
    lblSerialSettingsHint = new QLabel(QStringLiteral("ie 9600,n,8,1"), frameUseSerial);
    lblSerialHandshaking = new QLabel(QStringLiteral("Handshaking:"), frameUseSerial);
    comboSerialHandshaking = new QComboBox(frameUseSerial);
    // The position in this list is the stored handshaking number, 0 to 3. Inserting or moving an
    // entry would change the meaning of values already saved and of those read from a profile.
    comboSerialHandshaking->addItems({QStringLiteral("None"), QStringLiteral("Hardware (XON/XOFF)"),
                                      QStringLiteral("RTS/CTS"),
                                      QStringLiteral("RTS/CTS + Hardware (XON/XOFF)")});
    // A filled combo box would otherwise show its first entry as if it had been chosen. No
    // selection lets Checked tell that handshaking has not been picked for a COM link.
    comboSerialHandshaking->setCurrentIndex(-1);
    // Each link's boxes on the line of its option.
    serial->addWidget(optSerialRemoteTCP, 2, 0, 1, 2);
    auto* remoteRow = new QHBoxLayout;
    remoteRow->addWidget(lblSerialRemoteAddress);
    remoteRow->addWidget(txtSerialRemoteAddress, 1);
    remoteRow->addWidget(lblSerialRemoteHint);
    serial->addLayout(remoteRow, 2, 2, 1, 2);
    serial->addWidget(optSerialTCPPort, 3, 0, 1, 2);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(lblSerialTCPPort);
    portRow->addWidget(txtSerialTCPPort, 1);
    serial->addLayout(portRow, 3, 2, 1, 2);
    serial->addWidget(optSerialCOMMPort, 4, 0, 1, 4);
    serial->addWidget(lblSerialPort, 5, 0);
    serial->addWidget(comboSerialPort, 5, 1);
    serial->addWidget(lblSerialSettings, 5, 2);
    auto* settingsRow = new QHBoxLayout;
    settingsRow->addWidget(txtSerialSettings);
    settingsRow->addWidget(lblSerialSettingsHint);
    serial->addLayout(settingsRow, 5, 3);
    serial->addWidget(lblSerialHandshaking, 6, 0);
    serial->addWidget(comboSerialHandshaking, 6, 1);
    // The devices behind the COM ports, for this station only.
    auto* devices = new QHBoxLayout;
    devices->addWidget(new QLabel(QStringLiteral("Devices (ie COM2=/dev/ttyUSB0):"), frameUseSerial));
    txtSerialDeviceMap = Box(frameUseSerial, this);
    FitFor(txtSerialDeviceMap, QStringLiteral("COM16=/dev/ttyUSB0"));
    devices->addWidget(txtSerialDeviceMap, 1);
    serial->addLayout(devices, 6, 2, 1, 2);
    serial->setColumnStretch(3, 1);
    layout->addWidget(frameUseSerial);
    layout->addStretch();
    tbsSettings->addTab(page, QStringLiteral("Network Control"));

    // idClicked comes from the user's clicks and not from setChecked. Code that sets these options
    // while loading therefore calls MasterRefresh, SerialRefresh or LinkRefresh itself.
    ConnectGuarded(masterOptions_, &QButtonGroup::idClicked, this, &frmSettings::MasterRefresh);
    ConnectGuarded(chkSlavePort, &QCheckBox::toggled, this,
                   [this](bool on) { ControlUtilities::EnableTextBox(txtSlavePort, on); });
    ConnectGuarded(chkSerialEnabled, &QCheckBox::toggled, this, &frmSettings::SerialRefresh);
    ConnectGuarded(chkSerialZPRSource, &QCheckBox::toggled, this, &frmSettings::ZPRRefresh);
    ConnectGuarded(linkOptions_, &QButtonGroup::idClicked, this, &frmSettings::LinkRefresh);
    ConnectGuarded(comboDataProfile, &QComboBox::activated, this, &frmSettings::comboDataProfile_Changed);
    ConnectGuarded(cmdNetMasterOrvanePort, &QPushButton::clicked, this,
                   &frmSettings::cmdNetMasterOrvanePort_Click);
}

// Besides the plain boxes, this page holds a grid of network masters that is edited through two
// floating widgets: a list for the mode column and a text box for the address and source columns.
// One entry can be applied to several selected rows at once.
void frmSettings::BuildAudioPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    fraAudioLengths = new QGroupBox(QStringLiteral("Audio and Advert Break Lengths"), page);
    auto* lengths = new QGridLayout(fraAudioLengths);
    txtAudioLengthMismatchThreshold = Box(fraAudioLengths, this, 0, "[0-9.]*");
    txtBreakLengthMismatchThreshold = Box(fraAudioLengths, this, 0, "[0-9.]*");
    for (QLineEdit* box : {txtAudioLengthMismatchThreshold, txtBreakLengthMismatchThreshold})
        box->setFixedWidth(60);
    lengths->addWidget(new QLabel(QStringLiteral("Highlight Adverts with more than "), fraAudioLengths), 0, 0);
    lengths->addWidget(txtAudioLengthMismatchThreshold, 0, 1);
    lengths->addWidget(new QLabel(QStringLiteral("seconds difference between the Scheduled Length and the Audio."),
                                  fraAudioLengths),
                       0, 2);
    lengths->addWidget(new QLabel(QStringLiteral("Highlight Breaks with more than "), fraAudioLengths), 1, 0);
    lengths->addWidget(txtBreakLengthMismatchThreshold, 1, 1);
    lengths->addWidget(new QLabel(QStringLiteral("seconds difference from the other Splits."), fraAudioLengths), 1,
                       2);
    lengths->setColumnStretch(2, 1);
    layout->addWidget(fraAudioLengths);

    fraRouter = new QGroupBox(QStringLiteral("Audio Router Control:"), page);
    auto* router = new QHBoxLayout(fraRouter);
    router->addWidget(new QLabel(QStringLiteral("Hardware Line to enable when software starts:"), fraRouter));
    txtSourceHWLine = Box(fraRouter, this, 0, "[0-9]*");
    txtSourceHWLine->setFixedWidth(60);
    router->addWidget(txtSourceHWLine);
    chkMuteSource = new QCheckBox(QStringLiteral("Mute when playing Log?"), fraRouter);
    router->addWidget(chkMuteSource);
    router->addStretch();
    layout->addWidget(fraRouter);

    fraNetMasters = new QGroupBox(
        QStringLiteral("Network Masters and matching ZPR Sources (also via Hardware BCD):"), page);
    auto* masters = new QVBoxLayout(fraNetMasters);
    grdNMBCD = new QTableWidget(fraNetMasters);
    grdNMBCD->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One unbroken block of rows is what OtherRow relies on: it describes a selection by the
    // current row and the row at its far end.
    grdNMBCD->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grdNMBCD->verticalHeader()->hide();
    grdNMBCD->verticalHeader()->setDefaultSectionSize(300 / kTwips + 2);
    // Mouse events of a table are delivered to its viewport, so a filter on the table itself would
    // miss the button release that opens an editor.
    grdNMBCD->viewport()->installEventFilter(this);
    masters->addWidget(grdNMBCD);
    layout->addWidget(fraNetMasters, 1);

    // Both editors are children of the viewport, so the rectangle that visualRect gives for a cell
    // can be used as their geometry without converting coordinates.
    comboNetMasterType = new QComboBox(grdNMBCD->viewport());
    comboNetMasterType->hide();
    comboNetMasterType->installEventFilter(this);
    txtNMBCD = new QLineEdit(grdNMBCD->viewport());
    txtNMBCD->hide();
    txtNMBCD->installEventFilter(this);
    tbsSettings->addTab(page, QStringLiteral("Audio/Hardware"));

    // The mode is taken from the item data and not from the position in the list. The visibility
    // test ignores a choice reported when the list is not open over a cell.
    ConnectGuarded(comboNetMasterType, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !comboNetMasterType->isVisible()) return;
        ApplyToGridRows(1, QString(), comboNetMasterType->itemData(index).toInt());
    });
    // textEdited reports typing and not setText. Filling the box when it opens therefore writes
    // nothing to the rows, and each later keystroke goes to the arrays at once.
    ConnectGuarded(txtNMBCD, &QLineEdit::textEdited, this,
                   [this](const QString& text) { ApplyToGridRows(editColumn_, text, 0); });
    // The editors are placed over a cell once and do not follow it. After a scroll they would lie
    // over a different row, so they are hidden.
    ConnectGuarded(grdNMBCD->verticalScrollBar(), &QScrollBar::valueChanged, this,
                   &frmSettings::HideGridEditors);
}

// Both option groups follow one pattern: a tick box on the page, a frame it enables, and two radio
// buttons whose ids 1 and 2 equal the stored mode. Mode 0 has no button, since it is the unticked
// box.
void frmSettings::BuildLogFilesPage() {
    pageLogFiles = new QWidget;
    auto* layout = new QVBoxLayout(pageLogFiles);
    chkCheckForUpdatedLogFiles = new QCheckBox(QStringLiteral("Check for updated Log Files regularly:"), pageLogFiles);
    layout->addWidget(chkCheckForUpdatedLogFiles);
    fraCheckLogFiles = new QGroupBox(pageLogFiles);
    auto* check = new QGridLayout(fraCheckLogFiles);
    checkOptions_ = new QButtonGroup(this);
    optLogFileCheckPeriodic = new QRadioButton(QStringLiteral("Check every:"), fraCheckLogFiles);
    optLogFileCheckHourly = new QRadioButton(QStringLiteral("Once an hour at:"), fraCheckLogFiles);
    checkOptions_->addButton(optLogFileCheckPeriodic, 1);
    checkOptions_->addButton(optLogFileCheckHourly, 2);
    txtCheckLogFilePeriodic = Box(fraCheckLogFiles, this, 4, "[0-9]*");
    mskLogFileCheckHourly = Box(fraCheckLogFiles, this);
    // The mask keeps the colon in place and takes digits only. This shape goes with time format 3
    // in the conversion calls, and the eight-character mask used for the daily time goes with
    // format 2.
    mskLogFileCheckHourly->setInputMask(QStringLiteral("00:00;_"));
    for (QLineEdit* box : {txtCheckLogFilePeriodic, mskLogFileCheckHourly}) box->setFixedWidth(70);
    check->addWidget(optLogFileCheckPeriodic, 0, 0);
    check->addWidget(txtCheckLogFilePeriodic, 0, 1);
    check->addWidget(new QLabel(QStringLiteral("seconds."), fraCheckLogFiles), 0, 2);
    check->addWidget(optLogFileCheckHourly, 0, 3);
    check->addWidget(mskLogFileCheckHourly, 0, 4);
    check->addWidget(new QLabel(QStringLiteral("minutes past the hour"), fraCheckLogFiles), 0, 5);
    check->addWidget(new QLabel(QStringLiteral("For each hour of the week, checks the following number of days "
                                               "ahead for Advert Logs:"),
                                fraCheckLogFiles),
                     1, 0, 1, 6);
    // Row 0 is Monday and column 0 is the hour from midnight. The settings count days from 1 and
    // hours from 0, so the day is shifted by one on the way in and out and the hour is not.
    gridWeek = new QTableWidget(7, 24, fraCheckLogFiles);
    gridWeek->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridWeek->setSelectionMode(QAbstractItemView::SingleSelection);
    QStringList hours;
    for (int h = 0; h < 24; ++h) hours << QString::number(h);
    gridWeek->setHorizontalHeaderLabels(hours);
    gridWeek->setVerticalHeaderLabels(QStringList(std::begin(kWeekDays), std::end(kWeekDays)));
    gridWeek->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    gridWeek->horizontalHeader()->setDefaultSectionSize(280 / kTwips + 8);
    gridWeek->horizontalHeader()->setMinimumSectionSize(10);
    gridWeek->verticalHeader()->setDefaultSectionSize(300 / kTwips);
    gridWeek->verticalHeader()->setFixedWidth(500 / kTwips + 10);
    gridWeek->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridWeek->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridWeek->setFixedHeight(gridWeek->horizontalHeader()->sizeHint().height() + 7 * (300 / kTwips) + 4);
    gridWeek->viewport()->installEventFilter(this);
    check->addWidget(gridWeek, 2, 0, 1, 6);
    check->setColumnStretch(5, 1);
    layout->addWidget(fraCheckLogFiles);
    // One digit is the whole range of a cell, which is why the box takes a single character from 0
    // to 9. CopyBack applies the same limits again when it reads the grid.
    txtLogWarning = new QLineEdit(gridWeek->viewport());
    txtLogWarning->setMaxLength(1);
    txtLogWarning->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]?")),
                                                                txtLogWarning));
    txtLogWarning->setAlignment(Qt::AlignCenter);
    txtLogWarning->hide();
    txtLogWarning->installEventFilter(this);

    chkAutomaticLogResync = new QCheckBox(
        QStringLiteral("Automatically re-sync the Log and cue the next break after the current clock time:"),
        pageLogFiles);
    layout->addWidget(chkAutomaticLogResync);
    fraResync = new QGroupBox(pageLogFiles);
    auto* resync = new QHBoxLayout(fraResync);
    resyncOptions_ = new QButtonGroup(this);
    optLogResyncDaily = new QRadioButton(QStringLiteral("Once a day at:"), fraResync);
    optLogResyncHourly = new QRadioButton(QStringLiteral("Once an hour at:"), fraResync);
    resyncOptions_->addButton(optLogResyncDaily, 1);
    resyncOptions_->addButton(optLogResyncHourly, 2);
    mskLogResyncDaily = Box(fraResync, this);
    mskLogResyncDaily->setInputMask(QStringLiteral("00:00:00;_"));
    mskLogResyncHourly = Box(fraResync, this);
    mskLogResyncHourly->setInputMask(QStringLiteral("00:00;_"));
    for (QLineEdit* box : {mskLogResyncDaily, mskLogResyncHourly}) box->setFixedWidth(80);
    resync->addWidget(optLogResyncDaily);
    resync->addWidget(mskLogResyncDaily);
    resync->addWidget(new QLabel(QStringLiteral("(24 hour clock)"), fraResync));
    resync->addSpacing(20);
    resync->addWidget(optLogResyncHourly);
    resync->addWidget(mskLogResyncHourly);
    resync->addWidget(new QLabel(QStringLiteral("minutes past the hour"), fraResync));
    resync->addStretch();
    layout->addWidget(fraResync);

    fraRecFiles = new QGroupBox(QStringLiteral("Reconciliation Files:"), pageLogFiles);
    auto* rec = new QGridLayout(fraRecFiles);
    rec->addWidget(new QLabel(QStringLiteral("These files should be stored in the :"), fraRecFiles), 0, 0);
    comboRecFileLocation = new QComboBox(fraRecFiles);
    comboRecFileLocation->addItems({QStringLiteral("Source Directory"), QStringLiteral("Destination Directory")});
    rec->addWidget(comboRecFileLocation, 0, 1, 1, 3);
    chkRecAudioRange = new QCheckBox(QStringLiteral("Only log plays for items from Cart"), fraRecFiles);
    txtRecAudioRangeStart = Box(fraRecFiles, this, 5, "[0-9]*");
    txtRecAudioRangeEnd = Box(fraRecFiles, this, 5, "[0-9]*");
    for (QLineEdit* box : {txtRecAudioRangeStart, txtRecAudioRangeEnd}) box->setFixedWidth(70);
    rec->addWidget(chkRecAudioRange, 1, 0);
    rec->addWidget(txtRecAudioRangeStart, 1, 1);
    rec->addWidget(new QLabel(QStringLiteral("to"), fraRecFiles), 1, 2);
    rec->addWidget(txtRecAudioRangeEnd, 1, 3);
    rec->setColumnStretch(4, 1);
    layout->addWidget(fraRecFiles);
    layout->addStretch();
    tbsSettings->addTab(pageLogFiles, QStringLiteral("Log Files"));

    ConnectGuarded(chkCheckForUpdatedLogFiles, &QCheckBox::toggled, this, &frmSettings::CheckRefresh);
    ConnectGuarded(checkOptions_, &QButtonGroup::idClicked, this, &frmSettings::CheckRefresh);
    ConnectGuarded(chkAutomaticLogResync, &QCheckBox::toggled, this, &frmSettings::ResyncRefresh);
    ConnectGuarded(resyncOptions_, &QButtonGroup::idClicked, this, &frmSettings::ResyncRefresh);
    ConnectGuarded(chkRecAudioRange, &QCheckBox::toggled, this, [this](bool on) {
        ControlUtilities::EnableTextBox(txtRecAudioRangeStart, on);
        ControlUtilities::EnableTextBox(txtRecAudioRangeEnd, on);
    });
    // The cell is updated with each keystroke, so closing the editor needs no saving step. Zero is
    // shown as an empty cell, the way LoadLogFiles shows it; typing 0 and clearing the box come to
    // the same thing.
    ConnectGuarded(txtLogWarning, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int row = gridWeek->currentRow(), column = gridWeek->currentColumn();
        if (row < 0 || column < 0) return;
        SetCell(gridWeek, row, column, Val(text) > 0 ? text : QString());
    });
}

// ---- Loading -------------------------------------------------------------------------------

void frmSettings::LoadSettings() {
    // Fills the pages from the settings. The network values are read again first, so the dialog
    // shows what is stored now and not what was stored when it was constructed. A tick box sends
    // toggled only when its state changes, so the matching enable step is called outright after
    // loading and not left to the signal.
    Log(QStringLiteral("Settings Form - Load"));
    stored_ = network_.Stored();
    HideByFeature();
    comboNumberSplits->clear();
    for (int i = 1; i <= kMaxSplits; ++i)
        comboNumberSplits->addItem(QString::number(i) + (i > 1 ? QStringLiteral(" Splits") : QStringLiteral(" Split")));
    // The list runs from 1 to 12, so a stored number outside it is pulled to the nearest end: 0
    // selects the first entry and 20 the last. Without this an odd number would leave the list
    // with no selection, and CopyBack would turn index -1 into 0 splits.
    comboNumberSplits->setCurrentIndex(GeneralUtilities::ClampLong(settings_.NumberSplits(), 1, kMaxSplits) - 1);

    chkTimeStretchLogItems->setChecked(settings_.TimeStretchLogItems);
    ControlUtilities::EnableTextBox(txtTimeStretchAdjustMS, chkTimeStretchLogItems->isChecked());
    chkTimeStretchCartGroups->setChecked(settings_.TimeStretchCartGroups);
    RangeRefresh();
    txtTimeStretchAdjustMS->setText(SignedText(settings_.TimeStretchAdjustMS));
    txtTimeStretchMaxPerc->setText(QString::number(settings_.TimeStretchMaxPercentage));

    // These two features decide which rows of the settings list are created. The text keys given
    // to AddSetting are what CopyBack asks for by name, so a key changed here has to be changed
    // there as well.
    const bool log = settings_.LogFeatureEnabled(), groups = settings_.CartGroupFeatureEnabled();
    ctlSettings->ClearSettings();
    Log(QStringLiteral("Displaying Network Control Options"));
    QTreeWidgetItem* group = ctlSettings->AddGroup(
        QStringLiteral("ORVNET"), QStringLiteral("Connections with Orvane Playout/Network/Network Masters"));
    ctlSettings->AddSetting(group, QStringLiteral("NetworkRespondSlavePlayCommands"),
                            QStringLiteral("Respond to received 'Play' commands"), stored_.RespondSlavePlayCommands);
    // The first group is loaded from the slave switches alone. CopyBack then writes the same two
    // answers to the master switches, so a master setting that differed from its slave setting is
    // brought into line by OK.
    ctlSettings->AddSetting(group, QStringLiteral("NetworkRespondSlaveOtherCommands"),
                            QStringLiteral("Respond to received 'Cue', 'Dump' and 'Back' commands"),
                            stored_.RespondSlaveOtherCommands);
    ctlSettings->AddSetting(group, QStringLiteral("NetworkSendPlayFromHardware"),
                            QStringLiteral("Send Play commands to network when triggered by hardware"),
                            stored_.SendPlayFromHardware);
    group = ctlSettings->AddGroup(QStringLiteral("OTHERNET"),
                                  QStringLiteral("Other Connections direct to each Split (e.g. Orvane Anywhere)"));
    ctlSettings->AddSetting(
        group, QStringLiteral("NetworkAllowTCPControl"),
        QStringLiteral("Allow Orvane Network to be controlled/monitored remotely using TCP/IP Connections"),
        stored_.AllowTCPControl);
    ctlSettings->AddSetting(group, QStringLiteral("RespondSplitConnPlayCommands"),
                            QStringLiteral("Respond to received 'Play' commands"),
                            stored_.RespondSplitConnPlayCommands);
    ctlSettings->AddSetting(group, QStringLiteral("RespondSplitConnOtherCommands"),
                            QStringLiteral("Respond to received 'Cue', 'Dump' and 'Back' commands"),
                            stored_.RespondSplitConnOtherCommands);
    if (log || groups) {
        group = ctlSettings->AddGroup(QStringLiteral("ZPR"), QStringLiteral("Send 'Now Playing' Information for:"));
        if (log)
            ctlSettings->AddSetting(group, QStringLiteral("ZPROnAirShowAdvertsNow"),
                                    QStringLiteral("Advert Log Items"), stored_.ZPROnAirShowAdvertsNow);
        if (groups)
            ctlSettings->AddSetting(group, QStringLiteral("ZPROnAirShowGroupsNow"),
                                    QStringLiteral("Cart Group Items"), stored_.ZPROnAirShowGroupsNow);
    }
    Log(QStringLiteral("Displaying Other Options"));
    if (log) {
        group = ctlSettings->AddGroup(QStringLiteral("LOGITEMS"), QStringLiteral("Log Item Cue/Play behaviour"));
        ctlSettings->AddSetting(group, QStringLiteral("AutoPlayLogItems"),
                                QStringLiteral("Automatically Play Log Items at the specified times"),
                                settings_.AutoPlayLogItems);
        ctlSettings->AddSetting(group, QStringLiteral("CueLogItemsImmediately"),
                                QStringLiteral("Automatically Cue Log Items after previous items end"),
                                settings_.CueLogItemsImmediately);
        group = ctlSettings->AddGroup(QStringLiteral("PLAYLOGS"), QStringLiteral("Play Log / Reconciliation Files"));
        if (groups)
            ctlSettings->AddSetting(group, QStringLiteral("LogCartGroupPlays"),
                                    QStringLiteral("Log Cart Groups being played"), settings_.LogCartGroupPlays);
        ctlSettings->AddSetting(group, QStringLiteral("LogWhenController"),
                                QStringLiteral("Only log plays when have 'On-Air control' of ZPR/Tidewell"),
                                settings_.LogWhenController);
    }
    group = ctlSettings->AddGroup(QStringLiteral("AUDIO"), QStringLiteral("Audio Settings"));
    ctlSettings->AddSetting(group, QStringLiteral("AudioDisplayErrors"),
                            QStringLiteral("Display Audio Related Error messages"), settings_.AudioDisplayErrors);
    if (log || groups) {
        group = ctlSettings->AddGroup(QStringLiteral("DISPLAY"), QStringLiteral("Display Settings"));
        if (groups)
            ctlSettings->AddSetting(group, QStringLiteral("DisplayCartGroupsAtStartup"),
                                    QStringLiteral("Display Cart Groups At Startup"),
                                    settings_.DisplayCartGroupsAtStartup);
        if (log)
            ctlSettings->AddSetting(group, QStringLiteral("DisplayLogUseLargeFont"),
                                    QStringLiteral("Display Log using a larger font"), settings_.DisplayLogUseLargeFont);
    }

    Log(QStringLiteral("Displaying More Network Control Options"));
    LoadNetworkMaster();
    LoadGrid();
    LoadSerial();
    txtAudioLengthMismatchThreshold->setText(Conversions::SingleText(settings_.AudioLengthMismatchThreshold));
    txtBreakLengthMismatchThreshold->setText(Conversions::SingleText(settings_.BreakLengthMismatchThreshold));
    txtSourceHWLine->setText(QString::number(settings_.SourceLine));
    // The log page is filled only when the log feature is on, and CopyBack writes its values back
    // under the same condition. Otherwise the empty controls would overwrite what is stored.
    if (log) {
        chkMuteSource->setChecked(settings_.SourceMuteDuringLogPlay);
        LoadLogFiles();
    }
    Log(QStringLiteral("Setting Tab 0"));
    tbsSettings->setCurrentIndex(0);
    // The size is worked out after the unused controls have been hidden and the lists filled, and
    // is then locked. Done earlier, the window would be fixed at a size that does not fit what it
    // shows.
    adjustSize();
    setFixedSize(size());
}

// Controls of a feature that is switched off are hidden and not removed. Their pointers stay
// valid, so the loading and refresh methods can go on using them without tests.
void frmSettings::HideByFeature() {
    const bool log = settings_.LogFeatureEnabled();
    fraAudioLengths->setVisible(log);
    fraDropLine->setVisible(log);
    chkTimeStretchLogItems->setVisible(log);
    txtTimeStretchAdjustMS->setVisible(log);
    lblTimeStretchAdjust->setVisible(log);
    chkMuteSource->setVisible(log);
    chkTimeStretchCartGroups->setVisible(settings_.CartGroupFeatureEnabled() || !log);
    // The contents of the log page are hidden one by one while the tab itself stays in place. The
    // page numbers therefore do not depend on which features are on.
    for (QWidget* control : {static_cast<QWidget*>(chkCheckForUpdatedLogFiles),
                             static_cast<QWidget*>(fraCheckLogFiles),
                             static_cast<QWidget*>(chkAutomaticLogResync), static_cast<QWidget*>(fraResync),
                             static_cast<QWidget*>(fraRecFiles)})
        control->setVisible(log);
}

// Shows the stored network master choice and the listener settings. The control port has no box on
// the page: it is held in mlngMasterControlPort, the Select Port button changes it there, and
// CopyBack stores it.
void frmSettings::LoadNetworkMaster() {
    chkSlavePort->setChecked(stored_.AllowSlaveConnections);
    txtSlavePort->setText(QString::number(stored_.SlaveConnectionPort));
    ControlUtilities::EnableTextBox(txtSlavePort, chkSlavePort->isChecked());
    mlngMasterControlPort = stored_.MasterOrvaneControlPort;
    // A stored mode outside 1 to 3 falls to the first option, so the dialog opens with a choice
    // that OK can save as mode 0.
    switch (stored_.MasterMode) {
        case 1: optNetMasterOrvane->setChecked(true); break;
        case 2: optNetMasterOrvNet->setChecked(true); break;
        case 3: optNetMasterSerial->setChecked(true); break;
        default: optNetMasterNone->setChecked(true); break;
    }
    txtNetworkMaster->setText(stored_.MasterAddress.trimmed());
    // Checking a radio button from code does not send idClicked, so the address box and the port
    // button are brought into step here.
    MasterRefresh();
    txtListenAddress->setText(stored_.ListenAddress);
    txtAllowedPeers->setText(stored_.AllowedPeers);
    chkAllowRemoteMacros->setChecked(stored_.AllowRemoteMacros);
}

// Copies the stored masters into three 1-based arrays and shows them. From here on the arrays are
// what counts and the cells are display only: entry i is in grid row i - 1, and edits go to the
// array first and then to the row through ShowBCDRow.
void frmSettings::LoadGrid() {
    comboNetMasterType->clear();
    const QString modes[] = {QStringLiteral("None"), QStringLiteral("Orvane"), QStringLiteral("OrvaneNetwork"),
                             QStringLiteral("Serial")};
    for (int m = 0; m < 4; ++m) comboNetMasterType->addItem(modes[m], m);
    for (int i = 1; i <= kMasters; ++i) {
        const auto index = static_cast<qint16>(i);
        mstrBCDAddress[i] = stored_.MasterHWBCDAddress(index);
        mlngBCDMode[i] = stored_.MasterHWBCDMode(index);
        mstrBCDZPRSource[i] = stored_.MasterHWBCDZPRSource(index);
    }
    // Painting is held back while the rows are filled, so the table is drawn once and not after
    // each cell.
    grdNMBCD->setUpdatesEnabled(false);
    grdNMBCD->setColumnCount(4);
    grdNMBCD->setHorizontalHeaderLabels({QString(), QStringLiteral("Mode"), QStringLiteral("Network Master Address"),
                                         QStringLiteral("ZPR Source")});
    grdNMBCD->setRowCount(kMasters);
    grdNMBCD->setColumnWidth(0, 400 / kTwips);
    grdNMBCD->setColumnWidth(1, 1700 / kTwips);
    grdNMBCD->horizontalHeader()->setStretchLastSection(true);
    grdNMBCD->setColumnWidth(2, 300);
    for (int c = 0; c < 4; ++c)
        if (QTableWidgetItem* heading = grdNMBCD->horizontalHeaderItem(c))
            heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 1; i <= kMasters; ++i) {
        SetCell(grdNMBCD, i - 1, 0, QString::number(i));
        ShowBCDRow(i);
    }
    // Leaves a current cell in the mode column of the first master, so the grid starts with a
    // valid current row.
    grdNMBCD->setCurrentCell(0, 1);
    grdNMBCD->setUpdatesEnabled(true);
}

// Writes one master's three cells from the arrays. The words in brackets are display text for
// columns the mode does not use and are not put into the arrays. That is why an address survives a
// change of mode: going from mode 2 to 0 blanks the cell, and going back to 2 shows the address
// again. An index outside the masters is ignored.
void frmSettings::ShowBCDRow(int i) {
    if (i < 1 || i > kMasters) return;
    QString mode, address, source;
    switch (mlngBCDMode[i]) {
        case 1:
            mode = QStringLiteral("Orvane");
            address = QStringLiteral("(Not Applicable)");
            source = QStringLiteral("(Automatic)");
            break;
        case 2:
            mode = QStringLiteral("OrvaneNetwork");
            address = mstrBCDAddress[i];
            source = QStringLiteral("(Automatic)");
            break;
        case 3:
            mode = QStringLiteral("Serial");
            address = mstrBCDAddress[i];
            source = mstrBCDZPRSource[i];
            break;
        default: break;
    }
    SetCell(grdNMBCD, i - 1, 1, mode);
    SetCell(grdNMBCD, i - 1, 2, address);
    SetCell(grdNMBCD, i - 1, 3, source);
}

// Fills the list of serial profiles and the boxes of the stored link. The list shows the name kept
// inside each profile, while listDataProfile holds the file names in the same order. One position
// must mean the same profile in both, so the list must not be sorted or added to on its own.
void frmSettings::LoadSerial() {
    const QString& folder = settings_.ProfileFolder();
    Log(QStringLiteral("Reading ns4 files from ") + folder + QStringLiteral("/*.ns4"));
    comboDataProfile->clear();
    listDataProfile.clear();
    // With no folder set the search is skipped. An empty path would make QDir look in the current
    // directory and offer whatever profiles lie there.
    const QStringList files = folder.isEmpty()
                                  ? QStringList()
                                  : QDir(folder)
                                        .entryList({QStringLiteral("*.ns4")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    int chosen = -1;
    for (const QString& file : files) {
        const QString path = folder + QLatin1Char('/') + file;
        comboDataProfile->addItem(
            PrivateProfile::GetString(QStringLiteral("General"), QStringLiteral("ProfileName"),
                                      QStringLiteral("No Name Found"), path));
        listDataProfile << file;
        // A combo box selects the first item added to it by itself. Setting the index back to the
        // match found so far, or to -1, keeps the first profile from appearing chosen when it is
        // not the stored one.
        comboDataProfile->setCurrentIndex(chosen);
        if (file.compare(stored_.SerialProfileName, Qt::CaseInsensitive) == 0) {
            chosen = static_cast<int>(listDataProfile.size()) - 1;
            comboDataProfile->setCurrentIndex(chosen);
            // Reads the profile's own serial settings and handshaking into the boxes. The stored
            // COM settings are written over them further down when the link uses a COM port, so
            // this call has to come first.
            comboDataProfile_Changed();
        }
    }
    // A stored name that matches no file chooses nothing.
    comboDataProfile->setCurrentIndex(chosen);
    txtSerialZPRSource->setText(stored_.ZPRSourceLocation);
    // No separate flag is stored for this tick box: it is on when a source text exists. CopyBack
    // keeps to that by storing an empty text when the box is unticked.
    chkSerialZPRSource->setChecked(!txtSerialZPRSource->text().isEmpty());
    comboSerialPort->clear();
    for (int port = 1; port <= 16; ++port) comboSerialPort->addItem(QStringLiteral("Com ") + QString::number(port), port);
    comboSerialPort->setCurrentIndex(-1);
    // The one stored port number has two meanings: a TCP port in mode 1 and the number of a COM
    // port in mode 2. Only the box of the stored mode is filled, so a TCP port is not looked up
    // among the COM ports.
    switch (stored_.SerialMode) {
        case 1:
            optSerialTCPPort->setChecked(true);
            txtSerialTCPPort->setText(QString::number(stored_.SerialPortNumber));
            break;
        case 2:
            optSerialCOMMPort->setChecked(true);
            comboSerialPort->setCurrentIndex(ControlUtilities::ListIndexOfItemData(comboSerialPort, stored_.SerialPortNumber));
            // A stored number outside the four entries selects nothing. For an enabled COM link
            // Checked then asks for a choice instead of saving a guess.
            comboSerialHandshaking->setCurrentIndex(
                stored_.SerialCommHandshaking >= 0 && stored_.SerialCommHandshaking <= 3 ? stored_.SerialCommHandshaking
                                                                                           : -1);
            txtSerialSettings->setText(stored_.SerialCommSettings);
            break;
        case 0:
            optSerialRemoteTCP->setChecked(true);
            txtSerialRemoteAddress->setText(stored_.SerialRemoteAddress.trimmed());
            break;
        default: break;
    }
    txtSerialDeviceMap->setText(stored_.SerialDeviceMap);
    // The tick box is set after the link option, and SerialRefresh runs last because it reads the
    // tick box, the link option and the source tick box together.
    chkSerialEnabled->setChecked(stored_.SerialEnabled);
    SerialRefresh();
}

// Each section first puts usable defaults in its boxes and then overwrites those of the stored
// mode. The box of the option not in use therefore holds a sensible value when the user switches
// to it.
void frmSettings::LoadLogFiles() {
    chkCheckForUpdatedLogFiles->setChecked(false);
    txtCheckLogFilePeriodic->setText(QStringLiteral("20"));
    mskLogFileCheckHourly->setText(QStringLiteral("10:00"));
    optLogFileCheckPeriodic->setChecked(true);
    if (settings_.LogFilesCheckMode == 1) {
        chkCheckForUpdatedLogFiles->setChecked(true);
        // The interval is stored as a float and shown in whole seconds. A half goes to the even
        // neighbour: 2.5 shows as 2 and 3.5 as 4.
        txtCheckLogFilePeriodic->setText(QString::number(Conversions::RoundHalfEven(settings_.LogFilesCheckInterval)));
    } else if (settings_.LogFilesCheckMode == 2) {
        chkCheckForUpdatedLogFiles->setChecked(true);
        optLogFileCheckHourly->setChecked(true);
        // For the hourly check the stored interval is the offset into the hour in seconds, so 600
        // stands for ten minutes past.
        mskLogFileCheckHourly->setText(DateTimeUtilities::SecondsToText(settings_.LogFilesCheckInterval, 3));
    }
    CheckRefresh();

    Log(QStringLiteral("Re-sync options"));
    // 300 seconds is five minutes, given in both layouts: as a time of day for the daily box and
    // as minutes and seconds for the hourly one. CopyBack stores the same 300 when re-sync is off.
    mskLogResyncDaily->setText(DateTimeUtilities::SecondsToText(300, 2));
    mskLogResyncHourly->setText(DateTimeUtilities::SecondsToText(300, 3));
    chkAutomaticLogResync->setChecked(false);
    // Hourly is checked in advance, which is why the branch for mode 2 below only fills in its
    // time, while the branch for mode 1 also has to switch the option.
    optLogResyncHourly->setChecked(true);
    if (settings_.LogResyncMode == 1) {
        chkAutomaticLogResync->setChecked(true);
        optLogResyncDaily->setChecked(true);
        mskLogResyncDaily->setText(DateTimeUtilities::SecondsToText(settings_.LogReSyncInterval, 2));
    } else if (settings_.LogResyncMode == 2) {
        chkAutomaticLogResync->setChecked(true);
        mskLogResyncHourly->setText(DateTimeUtilities::SecondsToText(settings_.LogReSyncInterval, 3));
    }
    ResyncRefresh();

    // Zero stands for not dropping breaks. The box then keeps the 5 it was built with, so ticking
    // the option later starts from a usable number.
    if (settings_.DropLateLogItems != 0) {
        chkDropBreak->setChecked(true);
        txtDropMins->setText(QString::number(settings_.DropLateLogItems));
    }
    ControlUtilities::EnableTextBox(txtDropMins, chkDropBreak->isChecked());

    comboRecFileLocation->setCurrentIndex(settings_.LogFilesRecInDestDirectory != 0 ? 1 : 0);
    // Both ends have to be valid for the range to count as set. If one is not, the boxes offer the
    // store's first and last references and the tick stays off. Without a store the test fails
    // before it is dereferenced.
    const bool valid = cartStore_ && cartStore_->IsValidReference(settings_.LogFilesRecAudioStartRef) &&
                       cartStore_->IsValidReference(settings_.LogFilesRecAudioEndRef);
    if (valid) {
        txtRecAudioRangeStart->setText(settings_.LogFilesRecAudioStartRef);
        txtRecAudioRangeEnd->setText(settings_.LogFilesRecAudioEndRef);
    } else if (cartStore_) {
        txtRecAudioRangeStart->setText(cartStore_->FirstReference());
        txtRecAudioRangeEnd->setText(cartStore_->LastReference(0));
    }
    chkRecAudioRange->setChecked(valid);
    ControlUtilities::EnableTextBox(txtRecAudioRangeStart, valid);
    ControlUtilities::EnableTextBox(txtRecAudioRangeEnd, valid);

    Log(QStringLiteral("Week Grid"));
    gridWeek->setUpdatesEnabled(false);
    // Both counters start at 1. Wednesday at 14:00 is d = 3 and h = 15: the settings are asked for
    // day 3, hour 14, and the answer goes to row 2, column 14. Values below 1 leave the cell
    // empty.
    for (int d = 1; d <= 7; ++d)
        for (int h = 1; h <= 24; ++h) {
            const qint16 days = settings_.GetLogWarningDays(static_cast<qint16>(d), static_cast<qint16>(h - 1));
            SetCell(gridWeek, d - 1, h - 1, days >= 1 ? QString::number(days) : QString());
            gridWeek->item(d - 1, h - 1)->setTextAlignment(Qt::AlignCenter);
        }
    gridWeek->setUpdatesEnabled(true);
}

// ---- Enable rules --------------------------------------------------------------------------

void frmSettings::RangeRefresh() {
    const bool on = chkTimeStretchLogItems->isChecked() || chkTimeStretchCartGroups->isChecked();
    lblTimeStretchMaxDesc->setEnabled(on);
    lblTimeStretchMaxRange->setEnabled(on);
    ControlUtilities::EnableTextBox(txtTimeStretchMaxPerc, on);
}

// The address belongs to the Orvane Network option and the port button to the Orvane option. With
// none or serial chosen both are disabled, but their values are kept.
void frmSettings::MasterRefresh() {
    ControlUtilities::EnableTextBox(txtNetworkMaster, optNetMasterOrvNet->isChecked());
    cmdNetMasterOrvanePort->setEnabled(optNetMasterOrvane->isChecked());
}

// Applies the serial tick box to the whole serial frame and to the serial choice among the network
// masters. Disabling that choice does not clear it, so it can remain selected while the link is
// off; Checked looks for this combination and refuses it.
void frmSettings::SerialRefresh() {
    const bool on = chkSerialEnabled->isChecked();
    optNetMasterSerial->setEnabled(on);
    frameUseSerial->setEnabled(on);
    chkSerialZPRSource->setEnabled(on);
    // These two are called and not repeated here because their boxes depend on a second condition
    // as well: the source tick box for one, the chosen link for the other.
    ZPRRefresh();
    for (QRadioButton* option : {optSerialRemoteTCP, optSerialTCPPort, optSerialCOMMPort}) option->setEnabled(on);
    LinkRefresh();
    hvGeneral::EnableCombo(comboDataProfile, on);
    lblDataProfile->setEnabled(on);
    ControlUtilities::EnableTextBox(txtSerialDeviceMap, on);
}

void frmSettings::ZPRRefresh() {
    ControlUtilities::EnableTextBox(txtSerialZPRSource,
                                    chkSerialZPRSource->isChecked() && chkSerialEnabled->isChecked());
}

// The three links share an exclusive group, so at most one of these flags is true, and none is
// while the serial control is off. The labels are switched with their boxes, so a greyed box does
// not have a live caption.
void frmSettings::LinkRefresh() {
    const bool on = chkSerialEnabled->isChecked();
    const bool remote = on && optSerialRemoteTCP->isChecked();
    const bool tcp = on && optSerialTCPPort->isChecked();
    const bool com = on && optSerialCOMMPort->isChecked();
    lblSerialRemoteAddress->setEnabled(remote);
    lblSerialRemoteHint->setEnabled(remote);
    ControlUtilities::EnableTextBox(txtSerialRemoteAddress, remote);
    lblSerialTCPPort->setEnabled(tcp);
    ControlUtilities::EnableTextBox(txtSerialTCPPort, tcp);
    for (QWidget* label : {lblSerialPort, lblSerialSettings, lblSerialSettingsHint, lblSerialHandshaking})
        label->setEnabled(com);
    hvGeneral::EnableCombo(comboSerialPort, com);
    ControlUtilities::EnableTextBox(txtSerialSettings, com);
    hvGeneral::EnableCombo(comboSerialHandshaking, com);
}

// The frame and its boxes follow the tick box, and the two time boxes also need their own option
// to be chosen. The week grid applies to both options, so it follows the tick box alone.
void frmSettings::CheckRefresh() {
    const bool on = chkCheckForUpdatedLogFiles->isChecked();
    fraCheckLogFiles->setEnabled(on);
    ControlUtilities::EnableTextBox(txtCheckLogFilePeriodic, on && optLogFileCheckPeriodic->isChecked());
    ControlUtilities::EnableTextBox(mskLogFileCheckHourly, on && optLogFileCheckHourly->isChecked());
    gridWeek->setEnabled(on);
    // The grid's cell background is painted from the palette, so greying it takes a change of the
    // base colour. The colour is taken from the application's palette each time and not from the
    // grid's own, which after the first greying would no longer hold the normal one.
    QPalette palette = gridWeek->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(on ? QPalette::Base : QPalette::Button));
    gridWeek->setPalette(palette);
    // The one-digit editor lies over the grid and would stay open on a grid that can no longer be
    // edited.
    if (!on) txtLogWarning->hide();
}

void frmSettings::ResyncRefresh() {
    const bool on = chkAutomaticLogResync->isChecked();
    fraResync->setEnabled(on);
    ControlUtilities::EnableTextBox(mskLogResyncDaily, on && optLogResyncDaily->isChecked());
    ControlUtilities::EnableTextBox(mskLogResyncHourly, on && optLogResyncHourly->isChecked());
}

// Brings the chosen profile's serial settings into the boxes. The present contents are passed as
// the default, so a key the profile lacks leaves the box as it is, while a key it has replaces
// what was typed there. With nothing selected, or a position beyond the file list, nothing
// changes.
void frmSettings::comboDataProfile_Changed() {
    const int index = comboDataProfile->currentIndex();
    if (index < 0 || index >= listDataProfile.size()) return;
    const QString file = settings_.ProfileFolder() + QLatin1Char('/') + listDataProfile[index];
    txtSerialSettings->setText(PrivateProfile::GetString(QStringLiteral("Serial"), QStringLiteral("Settings"),
                                                         txtSerialSettings->text(), file));
    const int handshaking = PrivateProfile::GetInt(QStringLiteral("Serial"), QStringLiteral("Handshaking"),
                                                   comboSerialHandshaking->currentIndex(), file);
    // The same limits as when the stored value is loaded: 0 to 3 selects an entry, and another
    // number clears the selection.
    comboSerialHandshaking->setCurrentIndex(handshaking >= 0 && handshaking <= 3 ? handshaking : -1);
}

// ---- Text entry and the grid editors -------------------------------------------------------

void frmSettings::LeaveBox(QLineEdit* box) {
    if (box == txtTimeStretchAdjustMS) {
        box->setText(SignedText(Conversions::RoundHalfEven(Val(box->text()))));
    } else if (box == txtTimeStretchMaxPerc) {
        const qint64 percent = Conversions::RoundHalfEven(Val(box->text()));
        // Keeps the percentage within the limits printed beside the box: 75 becomes 50 and 0
        // becomes 1.
        box->setText(QString::number(std::clamp<qint64>(percent, 1, 50)));
    } else if (box == txtNetworkMaster) {
        // An address without a colon has no port, so the default one is added: "studio" becomes
        // "studio:6931". Text that already holds a colon is left alone.
        if (!box->text().contains(QLatin1Char(':')))
            box->setText(box->text().trimmed() + QStringLiteral(":") + QString::number(kDefaultSlavePort));
    } else if (box == txtSlavePort) {
        if (Val(box->text()) == 0) box->setText(QString::number(kDefaultSlavePort));
    } else if (box == mskLogResyncDaily || box == mskLogResyncHourly) {
        // The two re-sync boxes differ only in layout and upper limit: a day of 86400 seconds or
        // an hour of 3600. An hourly entry of 99:99 is 6039 seconds and is replaced by 59:59. The
        // text is then turned to seconds and back, so the box ends in the layout the loader uses.
        const bool daily = box == mskLogResyncDaily;
        const int format = daily ? 2 : 3;
        if (GeneralUtilities::TimeTextToSeconds(box->text(), format) > (daily ? 86400 : 3600))
            box->setText(daily ? QStringLiteral("23:59:59") : QStringLiteral("59:59"));
        box->setText(DateTimeUtilities::SecondsToText(GeneralUtilities::TimeTextToSeconds(box->text(), format), format));
    }
}

// Nothing has to be saved when the editors close, because each change has already gone to the
// arrays through ApplyToGridRows.
void frmSettings::HideGridEditors() {
    comboNetMasterType->hide();
    txtNMBCD->hide();
}

void frmSettings::EditorFocus(bool in) {
    // Enter and Esc belong to the editor while it has the focus.
    cmdOK->setDefault(!in);
}

// Opens the editor that suits the clicked column when the mouse button comes up. Waiting for the
// release lets the user drag over several rows first; the editor then appears on the current row,
// and what is entered goes to the whole block.
void frmSettings::grdNMBCD_MouseUp() {
    const int row = grdNMBCD->currentRow(), column = grdNMBCD->currentColumn();
    if (row < 0 || column < 0) return;
    // The far end has to be read before the selection is cleared on the next line, since it can no
    // longer be found afterwards. Clearing leaves the current cell where it is.
    const int other = OtherRow(grdNMBCD);
    grdNMBCD->clearSelection();
    // Selects the same rows again in the current column only. A drag across several columns thus
    // shows which one the editor will change.
    grdNMBCD->setRangeSelected(QTableWidgetSelectionRange(qMin(row, other), column, qMax(row, other), column), true);
    const QRect cell = grdNMBCD->visualRect(grdNMBCD->model()->index(row, column));
    const int i = row + 1;
    if (column == 1) {
        comboNetMasterType->setCurrentIndex(ControlUtilities::ListIndexOfItemData(comboNetMasterType, mlngBCDMode[i]));
        // The list takes the cell's position and width but its own preferred height, as a table
        // row may be too low for a combo box.
        comboNetMasterType->setGeometry(cell.left(), cell.top(), cell.width(), comboNetMasterType->sizeHint().height());
        comboNetMasterType->show();
        comboNetMasterType->setFocus();
    } else if ((column == 2 || column == 3) && (mlngBCDMode[i] == 2 || mlngBCDMode[i] == 3)) {
        // Remembered for the text handler, which receives the typed text alone and has to know
        // which array it belongs to.
        editColumn_ = column;
        // The box serves both columns, so its rule is changed each time it opens. An address may
        // not hold spaces; a source may, and the earlier validator is taken off for it.
        txtNMBCD->setValidator(column == 2 ? new QRegularExpressionValidator(
                                                 QRegularExpression(QStringLiteral("[^ ]*")), txtNMBCD)
                                           : nullptr);
        // Taken from the array and not from the cell, because a cell can show words in brackets
        // that are not a value.
        txtNMBCD->setText(column == 2 ? mstrBCDAddress[i] : mstrBCDZPRSource[i]);
        txtNMBCD->setGeometry(cell);
        txtNMBCD->show();
        txtNMBCD->setFocus();
        ControlUtilities::SelectAllText(txtNMBCD);
    }
}

// Gives one value to all the selected rows, for the column named: 1 takes the mode, 2 and 3 take
// the text, and the argument not needed is ignored. The arrays change first and each row is then
// drawn from them, so a new mode also refreshes the address and source cells beside it.
void frmSettings::ApplyToGridRows(int column, const QString& text, qint32 mode) {
    const int current = grdNMBCD->currentRow();
    if (current < 0) return;
    const int other = OtherRow(grdNMBCD);
    // The current row can be at either end of the selection. With 5 current and 2 at the far end
    // the loop visits 5, 4, 3, 2. The end is tested after the row has been handled, so a single
    // row is handled once.
    const int step = other >= current ? 1 : -1;
    for (int row = current;; row += step) {
        const int i = row + 1;
        if (column == 1)
            mlngBCDMode[i] = mode;
        else if (column == 2)
            mstrBCDAddress[i] = text;
        else if (column == 3)
            mstrBCDZPRSource[i] = text;
        ShowBCDRow(i);
        if (row == other) break;
    }
}

// Opens the digit editor over the clicked hour. A release counts only after a press seen in the
// same grid, and the mark is cleared again afterwards, so a release that follows a press elsewhere
// opens nothing.
void frmSettings::gridWeek_MouseUp() {
    txtLogWarning->hide();
    const int row = gridWeek->currentRow(), column = gridWeek->currentColumn();
    if (row >= 0 && column >= 0 && mblnWeekMouseDown) {
        txtLogWarning->setGeometry(gridWeek->visualRect(gridWeek->model()->index(row, column)));
        txtLogWarning->setText(CellText(gridWeek, row, column));
        txtLogWarning->show();
        txtLogWarning->setFocus();
        ControlUtilities::SelectAllText(txtLogWarning);
    }
    mblnWeekMouseDown = false;
}

// The one place where the dialog reacts to focus, keys and mouse events of its children. Returning
// true swallows an event, and only the closing keys of the grid editors do so. In the other cases
// the watched widget still gets its event after the dialog has acted on it.
bool frmSettings::eventFilter(QObject* watched, QEvent* event) {
    // Controls built early see their events before the last page stands.
    if (!built_) return QDialog::eventFilter(watched, event);
    return hvGeneral::Guarded(false, [&] {
        const QEvent::Type type = event->type();
        const bool editor = watched == comboNetMasterType || watched == txtNMBCD || watched == txtLogWarning;
        if (editor) {
            // Enter and Esc both close the editor and keep what was typed, since it has already
            // been stored. Swallowing the key matters: passed on, Esc would reach the dialog and
            // cancel it.
            if (type == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                    static_cast<QWidget*>(watched)->hide();
                    EditorFocus(false);
                    return true;
                }
            } else if (type == QEvent::FocusIn) {
                EditorFocus(true);
            } else if (type == QEvent::FocusOut) {
                // The mode list's own drop-down takes the focus while it is open.
                if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                    static_cast<QWidget*>(watched)->hide();
                    EditorFocus(false);
                }
            }
            // Leaves the branch for the editors here. Two of them are line edits and would
            // otherwise go on to the general text box handling below.
            return false;
        }
        // The filter runs before the table handles the release. The press and any drag have been
        // handled by then, so the current cell and the selection are already up to date.
        if (watched == grdNMBCD->viewport() && type == QEvent::MouseButtonRelease) {
            grdNMBCD_MouseUp();
            return false;
        }
        // A disabled week grid is left out, so no editor can open while the check for updated logs
        // is switched off.
        if (watched == gridWeek->viewport() && gridWeek->isEnabled()) {
            if (type == QEvent::MouseButtonPress) mblnWeekMouseDown = true;
            if (type == QEvent::MouseButtonRelease) gridWeek_MouseUp();
            return false;
        }
        if (watched == lblTimeStretchMaxDesc && type == QEvent::MouseButtonPress) {
            RangeRefresh();
            return false;
        }
        // After a key is released in the profile list the settings are read again, so moving
        // through the list by keyboard fills the boxes as a mouse choice does.
        if (watched == comboDataProfile && type == QEvent::KeyRelease) {
            comboDataProfile_Changed();
            return false;
        }
        // What remains are the ordinary text boxes. Entering one selects its text so that typing
        // replaces it, apart from three serial boxes where the text is kept for editing. Leaving
        // one runs LeaveBox.
        if (auto* box = qobject_cast<QLineEdit*>(watched)) {
            if (type == QEvent::FocusIn && box != txtSerialRemoteAddress && box != txtSerialTCPPort &&
                box != txtSerialSettings)
                ControlUtilities::SelectAllText(box);
            if (type == QEvent::FocusOut) LeaveBox(box);
        }
        return false;
    }) || QDialog::eventFilter(watched, event);
}

// ---- Select Port ---------------------------------------------------------------------------

void frmSettings::cmdNetMasterOrvanePort_Click() {
    QString answer;
    const bool cancelled = GoodInputBox(
        QStringLiteral("Enter the TCP/IP Port number used to accept connections from Orvane:\n\n(Default is %1)")
            .arg(kDefaultControlPort),
        QStringLiteral("Select Orvane Control Port"), QString::number(mlngMasterControlPort), 5, answer);
    // Asking and judging are kept apart, so the rules for an answer can be applied without the
    // input box.
    TakeControlPortAnswer(cancelled, answer);
}

// Decides what becomes of the port typed in the prompt. A cancelled prompt, and an answer that is
// not above zero, keep the old port without a word; a number above 65535 brings a warning and
// keeps it too. An accepted port goes into the field only and reaches the stored settings when OK
// is pressed.
void frmSettings::TakeControlPortAnswer(bool cancelled, const QString& answer) {
    if (cancelled) return;
    const double value = Val(answer);
    // Written as a negated comparison so that a value that is not a number is turned away as well.
    if (!(value > 0)) return;
    const qint64 port = Conversions::RoundHalfEven(value);
    if (port > kPortMax) {
        MessageService::Show(QStringLiteral("The TCP/IP Port number must be between 1 and %1").arg(kPortMax),
                             MessageService::Icon::Warning);
        return;
    }
    // An answer such as 0.4 passes the test above but rounds to 0, which is no port, so the old
    // one stays.
    if (port >= 1) mlngMasterControlPort = static_cast<qint32>(port);
}

// ---- OK and Cancel -------------------------------------------------------------------------

bool frmSettings::Refuse(int page, const QString& text, bool information, bool pageAfter) {
    // Shows a message together with the page it concerns and returns false, so that a check can
    // end with a single return statement. The page comes forward before the message, or after it
    // when pageAfter is set.
    if (!pageAfter) tbsSettings->setCurrentIndex(page);
    MessageService::Show(text, information ? MessageService::Icon::Information : MessageService::Icon::Warning);
    if (pageAfter) tbsSettings->setCurrentIndex(page);
    return false;
}

// Tests the entries in page order and stops at the first wrong one, so the user sees one message
// at a time. CopyBack runs only after this has returned true and relies on the ranges tested here
// when it narrows numbers to smaller types.
bool frmSettings::Checked() {
    const auto port = [](const QLineEdit* box) { return Conversions::RoundHalfEven(Val(box->text())); };
    const auto inPortRange = [](qint64 value) { return value >= 1 && value <= kPortMax; };
    if (optNetMasterOrvNet->isChecked() && txtNetworkMaster->text().trimmed().isEmpty()) {
        Refuse(1, QStringLiteral("You must enter the name or address of the Network Master computer running "
                                 "'Orvane Network'"));
        // This check and the next put the cursor in the control to be corrected, which is why they
        // do not simply return what Refuse gives. A disabled control cannot take the focus, hence
        // the test.
        if (txtNetworkMaster->isEnabled()) txtNetworkMaster->setFocus();
        return false;
    }
    if (optNetMasterSerial->isChecked() && !chkSerialEnabled->isChecked()) {
        Refuse(1, QStringLiteral("You must configure the Serial options to use it as the Network Controller"));
        if (chkSerialEnabled->isEnabled()) chkSerialEnabled->setFocus();
        return false;
    }
    // The serial entries are tested only while the link is in use, and then only those of the
    // chosen link type. An unused link may be left incomplete, and CopyBack allows for that.
    if (chkSerialEnabled->isChecked()) {
        if (comboDataProfile->currentIndex() < 0)
            return Refuse(1, QStringLiteral("You must select the Serial Profile to use for Serial Control"));
        if (optSerialRemoteTCP->isChecked() && txtSerialRemoteAddress->text().trimmed().isEmpty())
            return Refuse(1, QStringLiteral("You must enter the Name/IP address to connect to for Serial Control"));
        if (optSerialTCPPort->isChecked() && !inPortRange(port(txtSerialTCPPort)))
            return Refuse(1, QStringLiteral("You must enter the TCP/IP Port Number to listen for Serial Control"));
        if (optSerialCOMMPort->isChecked()) {
            if (comboSerialPort->currentIndex() < 0)
                return Refuse(1, QStringLiteral("You must select the Serial Port to use for Serial Control"));
            if (comboSerialHandshaking->currentIndex() < 0)
                return Refuse(
                    1, QStringLiteral("You must select the type of Serial Handshaking to use for Serial Control"));
            if (!(Val(txtSerialSettings->text()) > 0))
                return Refuse(1, QStringLiteral("You must enter the Serial Port Settings for Serial Control"));
        }
    }
    if (chkSlavePort->isChecked() && !inPortRange(port(txtSlavePort)))
        return Refuse(1, QStringLiteral("You must enter a TCP/IP Port Number between 1 and %1 for Slave Orvane "
                                        "Networks to connect to")
                             .arg(kPortMax));
    const QString listen = txtListenAddress->text().trimmed();
    // QHostAddress is null for text that is not an IP address, so a host name is refused here. A
    // blank box is allowed and means that connections are taken on every address.
    if (!listen.isEmpty() && QHostAddress(listen).isNull())
        return Refuse(1, QStringLiteral("The address to listen on must be blank (every address) or an IP address "
                                        "of this computer"));
    QStringList invalid;
    // Run here only for the list of entries it could not read, and its result is dropped. The text
    // itself is stored, and the message names the wrong entries so that they can be found in a
    // long list.
    PeerAllowList::Parse(txtAllowedPeers->text(), &invalid);
    if (!invalid.isEmpty())
        return Refuse(1, QStringLiteral("These entries are not addresses or address ranges: ") +
                             invalid.join(QStringLiteral(", ")));
    for (int i = 1; i <= kMasters; ++i) {
        // In mode 1 the grid shows the address and source as not applicable or automatic. Texts
        // left over from an earlier mode are dropped here, so that they are not stored along with
        // it.
        if (mlngBCDMode[i] == 1) {
            mstrBCDAddress[i].clear();
            mstrBCDZPRSource[i].clear();
        }
        if ((mlngBCDMode[i] == 2 || mlngBCDMode[i] == 3) && mstrBCDAddress[i].isEmpty())
            return Refuse(2, QStringLiteral("You have not specified a Network Name for Network Master ") +
                                 QString::number(i) + QStringLiteral(" (BCD)"));
    }
    // The line is stored as a 16-bit number. Without this limit of 32767 an entry of 40000 would
    // wrap round to -25536 in CopyBack.
    if (Val(txtSourceHWLine->text()) > std::numeric_limits<qint16>::max())
        return Refuse(2, QStringLiteral("The Hardware Line to enable must be a number from 0 to %1")
                             .arg(std::numeric_limits<qint16>::max()));
    // The checks that follow concern the log feature. With it off their controls are hidden, and a
    // message about one of them would leave the user nothing to correct.
    if (!settings_.LogFeatureEnabled()) return true;
    // Ticked with no minutes would turn dropping off without a word.
    if (chkDropBreak->isChecked() && !(Val(txtDropMins->text()) > 0))
        return Refuse(0, QStringLiteral("You must enter a number of minutes to drop a break after if it isn't played"));
    if (chkCheckForUpdatedLogFiles->isChecked()) {
        if (!optLogFileCheckPeriodic->isChecked() && !optLogFileCheckHourly->isChecked())
            return Refuse(3,
                          QStringLiteral("To use the 'Check for updated Log File' option, you must select 'Check "
                                         "every X Seconds' or 'Once an hour'"),
                          false, true);
        const double seconds = Val(txtCheckLogFilePeriodic->text());
        if (!(seconds > 0) || seconds > 65)
            return Refuse(3, QStringLiteral("You must set the update interval to a number between 1 and 65 seconds"),
                          true);
    }
    if (chkAutomaticLogResync->isChecked() && !optLogResyncDaily->isChecked() && !optLogResyncHourly->isChecked())
        return Refuse(3,
                      QStringLiteral("To use the Automatic Re-Sync options, you must select 'Once a day' or 'Once an "
                                     "hour'"),
                      false, true);
    if (chkRecAudioRange->isChecked()) {
        const QString start = txtRecAudioRangeStart->text().trimmed(), end = txtRecAudioRangeEnd->text().trimmed();
        if (!cartStore_ || !cartStore_->IsValidReference(start) || !cartStore_->IsValidReference(end))
            return Refuse(3, QStringLiteral("You must specify a valid Start and End Range to use when logging plays "
                                            "to the REC files."));
        // Asks whether the start lies between the start and the end, which holds just when the end
        // does not come before it. The comparison is left to the store, since references are text
        // and need not sort as text does.
        if (!cartStore_->InRange(start, start, end))
            return Refuse(3, QStringLiteral("You must specify a Start Cart number that is before the End Cart Number "
                                            "to use when logging plays to the REC files."));
    }
    return true;
}

// Moves the contents of the controls into the settings. The network values start from a fresh copy
// of what is stored, so fields this dialog has no control for pass through unchanged, and the copy
// is handed over in one call. The other settings are written one by one.
void frmSettings::CopyBack() {
    cSettings& s = settings_;
    INetworkControl::StoredSettings nc = network_.Stored();
    const bool log = settings_.LogFeatureEnabled(), groups = settings_.CartGroupFeatureEnabled();
    const auto whole = [](const QLineEdit* box) { return Conversions::RoundHalfEven(Val(box->text())); };
    s.SetNumberSplits(static_cast<qint16>(comboNumberSplits->currentIndex() + 1));
    s.AudioDisplayErrors = ctlSettings->Value(QStringLiteral("AudioDisplayErrors"));
    if (log) nc.ZPROnAirShowAdvertsNow = ctlSettings->Value(QStringLiteral("ZPROnAirShowAdvertsNow"));
    if (groups) nc.ZPROnAirShowGroupsNow = ctlSettings->Value(QStringLiteral("ZPROnAirShowGroupsNow"));
    nc.AllowSlaveConnections = chkSlavePort->isChecked();
    // An unticked box's port beyond any port keeps the stored one.
    const qint64 slavePort = whole(txtSlavePort);
    if (slavePort >= 1 && slavePort <= kPortMax) nc.SlaveConnectionPort = static_cast<qint32>(slavePort);
    nc.AllowTCPControl = ctlSettings->Value(QStringLiteral("NetworkAllowTCPControl"));
    nc.RespondSlavePlayCommands = ctlSettings->Value(QStringLiteral("NetworkRespondSlavePlayCommands"));
    nc.RespondSlaveOtherCommands = ctlSettings->Value(QStringLiteral("NetworkRespondSlaveOtherCommands"));
    // The first group's switches speak for the masters' links as well as for the slaves'.
    nc.RespondMasterPlayCommands = nc.RespondSlavePlayCommands;
    nc.RespondMasterOtherCommands = nc.RespondSlaveOtherCommands;
    nc.RespondSplitConnPlayCommands = ctlSettings->Value(QStringLiteral("RespondSplitConnPlayCommands"));
    nc.RespondSplitConnOtherCommands = ctlSettings->Value(QStringLiteral("RespondSplitConnOtherCommands"));
    nc.SendPlayFromHardware = ctlSettings->Value(QStringLiteral("NetworkSendPlayFromHardware"));
    nc.MasterOrvaneControlPort = mlngMasterControlPort;
    if (optNetMasterOrvane->isChecked()) {
        nc.MasterMode = 1;
    } else if (optNetMasterOrvNet->isChecked()) {
        nc.MasterMode = 2;
        // The address is written only with its own mode. A user who switches to another master
        // therefore finds the old address again on switching back.
        nc.MasterAddress = txtNetworkMaster->text().trimmed();
    } else if (optNetMasterSerial->isChecked()) {
        nc.MasterMode = 3;
    } else {
        nc.MasterMode = 0;
    }
    nc.ListenAddress = txtListenAddress->text().trimmed();
    nc.AllowedPeers = txtAllowedPeers->text().trimmed();
    nc.AllowRemoteMacros = chkAllowRemoteMacros->isChecked();
    for (int i = 1; i <= kMasters; ++i) {
        const auto index = static_cast<qint16>(i);
        // The source goes along for serial masters only and is stored empty for the other modes,
        // where the grid shows it as automatic or blank.
        nc.SetMasterEntry(index, {mstrBCDAddress[i], mlngBCDMode[i],
                                  mlngBCDMode[i] == 3 ? mstrBCDZPRSource[i] : QString()});
    }
    nc.SerialEnabled = chkSerialEnabled->isChecked();
    const int profile = comboDataProfile->currentIndex();
    // With no profile selected, as when the stored file is gone from the folder, the stored name
    // stays in place.
    if (profile >= 0 && profile < listDataProfile.size()) nc.SerialProfileName = listDataProfile[profile];
    nc.ZPRSourceLocation = chkSerialZPRSource->isChecked() ? txtSerialZPRSource->text() : QString();
    if (optSerialRemoteTCP->isChecked()) {
        nc.SerialMode = 0;
        nc.SerialRemoteAddress = txtSerialRemoteAddress->text().trimmed();
    } else if (optSerialTCPPort->isChecked()) {
        nc.SerialMode = 1;
        const qint64 serialPort = whole(txtSerialTCPPort);
        // While the link is off Checked does not look at this box, so a number beyond the range of
        // ports is dropped here and the stored one stays.
        if (serialPort >= 0 && serialPort <= kPortMax) nc.SerialPortNumber = static_cast<qint32>(serialPort);
    } else if (optSerialCOMMPort->isChecked()) {
        nc.SerialMode = 2;
        // Unticked, the link may stand without a port or handshaking: the stored ones stay.
        if (comboSerialPort->currentIndex() >= 0) nc.SerialPortNumber = comboSerialPort->currentData().toInt();
        if (comboSerialHandshaking->currentIndex() >= 0)
            nc.SerialCommHandshaking = static_cast<qint16>(comboSerialHandshaking->currentIndex());
        nc.SerialCommSettings = txtSerialSettings->text();
    }
    nc.SerialDeviceMap = txtSerialDeviceMap->text().trimmed();
    // Hands the network settings over once all their fields are filled. The assignments further
    // down go to the general settings and do not touch this copy.
    network_.SetStored(nc);
    s.TimeStretchAdjustMS = Conversions::RoundHalfEven32(Val(txtTimeStretchAdjustMS->text()));
    s.TimeStretchMaxPercentage = static_cast<qint16>(whole(txtTimeStretchMaxPerc));
    // The controls of this part are visible only with the log feature. With it off they do not
    // hold the stored values, so copying them would erase settings the user could not see.
    if (log) {
        s.BreakLengthMismatchThreshold = static_cast<float>(Val(txtBreakLengthMismatchThreshold->text()));
        s.AudioLengthMismatchThreshold = static_cast<float>(Val(txtAudioLengthMismatchThreshold->text()));
        // The mode and its interval are set as a pair, since the interval is an offset into the
        // hour in mode 2 and the time between checks in mode 1. When the check is off, the
        // interval goes back to the default that LoadLogFiles shows.
        if (chkCheckForUpdatedLogFiles->isChecked() && optLogFileCheckHourly->isChecked()) {
            s.LogFilesCheckMode = 2;
            s.LogFilesCheckInterval =
                static_cast<float>(GeneralUtilities::TimeTextToSeconds(mskLogFileCheckHourly->text(), 3));
        } else if (chkCheckForUpdatedLogFiles->isChecked()) {
            s.LogFilesCheckMode = 1;
            s.LogFilesCheckInterval = static_cast<float>(Val(txtCheckLogFilePeriodic->text()));
        } else {
            s.LogFilesCheckMode = 0;
            s.LogFilesCheckInterval = 20;
        }
        if (chkAutomaticLogResync->isChecked() && optLogResyncDaily->isChecked()) {
            s.LogResyncMode = 1;
            s.LogReSyncInterval = static_cast<float>(GeneralUtilities::TimeTextToSeconds(mskLogResyncDaily->text(), 2));
        } else if (chkAutomaticLogResync->isChecked()) {
            s.LogResyncMode = 2;
            s.LogReSyncInterval = static_cast<float>(GeneralUtilities::TimeTextToSeconds(mskLogResyncHourly->text(), 3));
        } else {
            s.LogResyncMode = 0;
            s.LogReSyncInterval = 300;
        }
        s.LogFilesRecInDestDirectory = static_cast<qint16>(comboRecFileLocation->currentIndex());
        s.LogFilesRecAudioStartRef = chkRecAudioRange->isChecked() ? txtRecAudioRangeStart->text().trimmed() : QString();
        s.LogFilesRecAudioEndRef = chkRecAudioRange->isChecked() ? txtRecAudioRangeEnd->text().trimmed() : QString();
        // Unticked is stored as 0 minutes. Checked has refused a ticked box without a number above
        // zero, so the two cases stay distinct.
        s.DropLateLogItems = chkDropBreak->isChecked() ? static_cast<qint16>(whole(txtDropMins)) : qint16(0);
        s.TimeStretchLogItems = chkTimeStretchLogItems->isChecked();
        s.AutoPlayLogItems = ctlSettings->Value(QStringLiteral("AutoPlayLogItems"));
        s.CueLogItemsImmediately = ctlSettings->Value(QStringLiteral("CueLogItemsImmediately"));
        s.LogCartGroupPlays = ctlSettings->Value(QStringLiteral("LogCartGroupPlays"));
        s.LogWhenController = ctlSettings->Value(QStringLiteral("LogWhenController"));
        s.DisplayLogUseLargeFont = ctlSettings->Value(QStringLiteral("DisplayLogUseLargeFont"));
        s.SourceMuteDuringLogPlay = chkMuteSource->isChecked();
        // Reads the week back from the cells, with the same shifts as in LoadLogFiles: row 2,
        // column 14 is stored for day 3, hour 14. The result is held to 0 to 9.
        for (int d = 1; d <= 7; ++d)
            for (int h = 1; h <= 24; ++h)
                s.SetLogWarningDays(static_cast<qint16>(d), static_cast<qint16>(h - 1),
                                    static_cast<qint16>(GeneralUtilities::ClampLong(
                                        static_cast<int>(Conversions::RoundHalfEven(Val(CellText(gridWeek, d - 1, h - 1)))),
                                        0, 9)));
    }
    if (groups) {
        s.DisplayCartGroupsAtStartup = ctlSettings->Value(QStringLiteral("DisplayCartGroupsAtStartup"));
        s.TimeStretchCartGroups = chkTimeStretchCartGroups->isChecked();
    }
    // Checked has already limited this number to what 16 bits can hold, so the cast keeps its
    // value.
    s.SourceLine = static_cast<qint16>(whole(txtSourceHWLine));
}

// Closes the floating editors, checks, copies and only then ends the dialog. When a check fails
// the method returns with the dialog still open and the entries as typed. The flag is cleared next
// to the accepted result because ShowSettings reports success from the flag.
void frmSettings::cmdOK_Click() {
    HideGridEditors();
    txtLogWarning->hide();
    if (!Checked()) return;
    CopyBack();
    Cancelled = false;
    done(QDialog::Accepted);
}

void frmSettings::cmdCancel_Click() {
    Cancelled = true;
    done(QDialog::Rejected);
}

// QDialog calls this for Esc. Sending it through the Cancel handler sets the flag as the button
// does, and as that handler ends in done and not in reject, the two do not call each other in a
// circle.
void frmSettings::reject() { cmdCancel_Click(); }

// The event is ignored so that the window is not closed behind the dialog's back: done hides it
// and ends exec with the rejected result, the same way out as the Cancel button.
void frmSettings::closeEvent(QCloseEvent* event) {
    // The close box acts as Cancel.
    event->ignore();
    cmdCancel_Click();
}
