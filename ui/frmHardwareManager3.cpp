/*
 * Shows the manager's cards and lines as a flat list, keeps that list in step with their live
 * state and turns a ticked box into a switching command. The constructor builds the widgets and
 * connections, EnsureLoaded adds the tray icon and columns, and LoadSettings opens the cards and
 * rebuilds the rows from HWCards. After that the manager's LinesChanged signal drives
 * UpdateDisplay, which finds rows by the positions kept in cardFirstRow_. The program's own edits
 * raise the same itemChanged signal as a user's click, so updatingList_ is set around them.
 * Hiding, restoring and closing go through Minimise and mPopRestore_Click, and a restored window
 * is refreshed because updates are skipped while it is out of sight.
 */
#include "ui/frmHardwareManager3.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/controls/ControlUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "hardware/Hardware3_FN.h"
#include "platform/comm/PeerAllowList.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHWndGrab.h"

using namespace Hardware3_FN;

namespace {

constexpr int Pixels(int twips) { return twips / ControlUtilities::kTwipsPerPixel; }

const QString kCaption = QStringLiteral("Halvane Hardware Manager v3");
const QString kTrayTip = QStringLiteral("Halvane Hardware Manager");
// Windows colour values of input and output lines, in the list and in its legend.
constexpr qint32 kInputColour = 0x0000C0;
// The low byte of these values is red, so 0x0000C0 above is red at 192 and 0x008000 is green at
// 128.
constexpr qint32 kOutputColour = 0x008000;
// Each row's key is stored under this role in the reference column: "c2" for the row of card 2,
// "l17" for the line numbered 17. The check handler tells the two kinds of row apart by the first
// letter.
constexpr int kKeyRole = Qt::UserRole;

QString CardDescription(const HWCardInfo& card) {
    switch (card.Type) {
        case HWCardDisabled:
            return QStringLiteral("(Not in use)");
        case HWCardSerial:
            return QStringLiteral("(Serial interface card: Port ") + QString::number(card.Reference) +
                   QLatin1Char(')');
        case HWCardAdvantech:
            return QStringLiteral("(Advantech Card)");
        case HWCardJoystick:
            return QStringLiteral("(Joystick/Gameport)");
        case HWCardDAQNavi:
            return QStringLiteral("(Advantech Card-DAQNavi)");
        default:
            return QStringLiteral("(Unknown Card)");
    }
}

// The order of the tests decides the text: a line that is off shows nothing even if Flash or
// PulseEnd is set, and a line both flashing and pulsing shows "Flash".
QString StatusText(const HWLineInfo& line) {
    if (!line.State) return QString();
    if (line.Flash) return QStringLiteral("Flash");
    if (line.PulseEnd.Day > 0) return QStringLiteral("Pulse");
    return QStringLiteral("On");
}

}  // namespace

frmHardwareManager3::frmHardwareManager3(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(kCaption);
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    resize(Pixels(6870), Pixels(6480));
    // Runs after the resize because rect() has to have its final size for the centring. Without a
    // screen the pointer is null and the window stays where it was put.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    sizeLimit_ = new uHWndGrab(this);
    sizeLimit_->SetMinimum(Pixels(6390), Pixels(5025));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Pixels(120), Pixels(120), Pixels(120), Pixels(60));
    layout->setSpacing(Pixels(60));
    lvwHardware = new QTreeWidget(this);
    lvwHardware->setObjectName(QStringLiteral("lvwHardware"));
    // Card and line rows are all top-level items, so there is nothing to expand. The row
    // arithmetic in UpdateDisplay relies on this flat order.
    lvwHardware->setRootIsDecorated(false);
    lvwHardware->setUniformRowHeights(true);
    lvwHardware->setSelectionMode(QAbstractItemView::SingleSelection);
    // Escape puts the window away wherever the focus is.
    lvwHardware->installEventFilter(this);
    installEventFilter(this);
    layout->addWidget(lvwHardware, 1);

    auto* labels = new QHBoxLayout;
    lblInput = new QLabel(QStringLiteral("Red=Input"), this);
    lblOutput = new QLabel(QStringLiteral("Green=Output"), this);
    const struct {
        QLabel* label;
        qint32 colour;
    } legend[] = {{lblInput, kInputColour}, {lblOutput, kOutputColour}};
    for (const auto& item : legend) {
        QPalette palette = item.label->palette();
        palette.setColor(QPalette::WindowText, WinColour(item.colour));
        item.label->setPalette(palette);
        labels->addWidget(item.label);
    }
    labels->addStretch(1);
    layout->addLayout(labels);

    mPopupSys = new QMenu(QStringLiteral("&SysTray"), this);
    mPopRestore = mPopupSys->addAction(QStringLiteral("&Restore"));
    hvGeneral::ConnectGuarded(mPopRestore, &QAction::triggered, this, &frmHardwareManager3::mPopRestore_Click);
    // itemChanged fires for any change to a cell, by the user or by code, so the handler has to
    // filter out what is not a tick.
    hvGeneral::ConnectGuarded(lvwHardware, &QTreeWidget::itemChanged, this,
                              &frmHardwareManager3::lvwHardware_ItemCheck);
    hvGeneral::ConnectGuarded(&manager_, &cHardwareManager3::LinesChanged, this, &frmHardwareManager3::UpdateDisplay);
}

frmHardwareManager3::~frmHardwareManager3() {
    hvGeneral::Guarded([this] {
        // The service is withdrawn before the cards close, so it no longer points here while they
        // shut down. The list still exists at this point, since child widgets are deleted after
        // this body and the members are done. The tray icon is null if EnsureLoaded never ran.
        Service<IHardwareManager3>::Unset(this);
        manager_.CloseCards();
        if (trayIcon_) trayIcon_->hide();
    });
}

void frmHardwareManager3::EnsureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    // Qt hides a visible window when its flags change, so this comes before Minimise settles how
    // the window is left.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
    trayIcon_->setToolTip(kTrayTip);
    trayIcon_->setContextMenu(mPopupSys);
    hvGeneral::ConnectGuarded(trayIcon_, &QSystemTrayIcon::activated, this,
                              &frmHardwareManager3::TrayIcon_Activated);
    if (QSystemTrayIcon::isSystemTrayAvailable()) trayIcon_->show();
    Minimise();

    lvwHardware->setColumnCount(4);
    lvwHardware->setHeaderLabels(
        {QStringLiteral("Ref"), QStringLiteral("Status"), QStringLiteral("Description"), QStringLiteral("Assigned")});
    QHeaderView* header = lvwHardware->header();
    header->setStretchLastSection(false);
    // Widening the window widens the description only.
    const struct {
        int column;
        int twips;
    } fixed[] = {{colReference, 720}, {colStatus, 795}, {colAssigned, 900}};
    // The status column holds "(Card 3)" whole in the list's font too.
    const int cardText = lvwHardware->fontMetrics().horizontalAdvance(QStringLiteral("(Card 88)")) +
                         2 * lvwHardware->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvwHardware) + 12;
    // The status column takes the larger of its set width and the measured card text; the others
    // keep their set widths.
    for (const auto& f : fixed) {
        header->setSectionResizeMode(f.column, QHeaderView::Fixed);
        header->resizeSection(f.column, f.column == colStatus ? std::max(Pixels(f.twips), cardText)
                                                              : Pixels(f.twips));
    }
    header->setSectionResizeMode(colDescription, QHeaderView::Stretch);
    // Set last, so a click on the tray icon does nothing until the columns are ready.
    viewEnabled_ = true;
}

// The stored positions are zeroed together with the rows, so a LinesChanged arriving during the
// load skips every card instead of using old positions. The rows are added after the manager's
// load because they are built from the card types, line counts and descriptions in HWCards.
void frmHardwareManager3::LoadSettings(bool CheckAfterLoad) {
    updatingList_ = true;
    lvwHardware->clear();
    cardFirstRow_.fill(0);
    updatingList_ = false;
    // A port named by the station's setting is used from this load on.
    manager_.SerialDeviceMap = SerialDeviceMapSetting();
    manager_.LoadSettings(CheckAfterLoad);
    for (int card = 1; card <= HWMaxCards; ++card) AddCardRows(card);
    UpdateDisplay();
}

// Appends one header row for the card and, unless it is disabled, one row per line. Boxes start
// unticked and Status empty; UpdateDisplay fills in the live state later.
void frmHardwareManager3::AddCardRows(int card) {
    const HWCardInfo& info = HWCards[card];
    updatingList_ = true;
    auto* header = new QTreeWidgetItem(lvwHardware);
    header->setData(colReference, kKeyRole, QStringLiteral("c%1").arg(card));
    header->setText(colReference, QStringLiteral("---"));
    header->setText(colStatus, QStringLiteral("(Card %1)").arg(card));
    header->setText(colAssigned, QStringLiteral("---"));
    header->setFlags(header->flags() | Qt::ItemIsUserCheckable);
    // Setting a check state is what makes Qt draw the box, even when it is unticked.
    header->setCheckState(colReference, Qt::Unchecked);
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    for (int column = colReference; column <= colAssigned; ++column) header->setForeground(column, grey);
    ShowCardText(header, card);
    cardFirstRow_[size_t(card)] = lvwHardware->topLevelItemCount() + 1;

    if (info.Type != HWCardDisabled) {
        for (int line = 1; line <= info.TotalLines; ++line) {
            const HWLineInfo& record = info.Lines[line];
            const qint32 number = HardwareNoOf(qint16(card), qint16(line));
            auto* row = new QTreeWidgetItem(lvwHardware);
            row->setData(colReference, kKeyRole, QStringLiteral("l%1").arg(number));
            row->setText(colReference, QString::number(number));
            row->setText(colDescription, record.Description);
            row->setText(colAssigned, record.Action != 0 ? QStringLiteral("Yes") : QStringLiteral("No"));
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setCheckState(colReference, Qt::Unchecked);
            if (record.Type == HWLineInput || record.Type == HWLineOutput) {
                // The legend's colours: dark enough to read on the list's white.
                const QColor colour = WinColour(record.Type == HWLineInput ? kInputColour : kOutputColour);
                for (int column = colReference; column <= colAssigned; ++column) row->setForeground(column, colour);
            }
        }
    }
    updatingList_ = false;
}

// Gives 0 for a card number out of range or before a load. A disabled card still has a position
// although it has no line rows, so that position may be the next card's header.
int frmHardwareManager3::CardFirstRow(int card) const {
    return card >= 1 && card <= HWMaxCards ? cardFirstRow_[size_t(card)] : 0;
}

void frmHardwareManager3::ShowCardText(QTreeWidgetItem* header, int card) {
    const QString problem = manager_.CardProblem(card);
    const QString text = problem.isEmpty() ? CardDescription(HWCards[card])
                                           : CardDescription(HWCards[card]) + QStringLiteral(" - ") + problem;
    // The colour depends on the problem, which is part of the text, so equal text means the colour
    // is right too. A new header has an empty description and gets past this test.
    if (header->text(colDescription) == text) return;
    header->setText(colDescription, text);
    // A card that does not work stands out from the greyed card rows.
    header->setForeground(colDescription, problem.isEmpty()
                                              ? palette().color(QPalette::Disabled, QPalette::Text)
                                              : WinColour(kInputColour));
}

void frmHardwareManager3::UpdateDisplay() {
    // A hidden list is left stale on purpose; mPopRestore_Click and changeEvent call this again
    // once the window is back.
    if (!isVisible() || isMinimized()) return;
    updatingList_ = true;
    for (int card = 1; card <= HWMaxCards; ++card) {
        const HWCardInfo& info = HWCards[card];
        if (info.Type == HWCardDisabled || cardFirstRow_[size_t(card)] < 1) continue;
        if (QTreeWidgetItem* header = lvwHardware->topLevelItem(cardFirstRow_[size_t(card)] - 2))
            ShowCardText(header, card);
        for (int line = 1; line <= info.TotalLines; ++line) {
            QTreeWidgetItem* row = lvwHardware->topLevelItem(cardFirstRow_[size_t(card)] + line - 2);
            // Rows date from the last load, so a line count that has grown since can run past the
            // end of the list.
            if (!row) break;
            const HWLineInfo& record = info.Lines[line];
            const Qt::CheckState check = record.State ? Qt::Checked : Qt::Unchecked;
            // Writing just the cells that differ spares needless change signals and repaints on
            // frequent updates.
            if (row->checkState(colReference) != check) row->setCheckState(colReference, check);
            const QString status = StatusText(record);
            if (row->text(colStatus) != status) row->setText(colStatus, status);
        }
    }
    updatingList_ = false;
}

void frmHardwareManager3::lvwHardware_ItemCheck(QTreeWidgetItem* item, int column) {
    if (updatingList_ || !item || column != colReference) return;
    const QString key = item->data(colReference, kKeyRole).toString();
    if (key.startsWith(QLatin1Char('c'))) {
        // A card row cannot be switched: its tick is taken off again at once and no command is
        // sent.
        if (item->checkState(colReference) == Qt::Unchecked) return;
        updatingList_ = true;
        item->setCheckState(colReference, Qt::Unchecked);
        updatingList_ = false;
        return;
    }
    bool ok = false;
    // Drops the leading letter, so "l12" gives 12, and ticking that row calls SetHardware(12,
    // HWValueOn).
    const qint32 number = key.mid(1).toInt(&ok);
    if (!key.startsWith(QLatin1Char('l')) || !ok) return;
    // The next refresh shows the line's real state: a poll that reads an input back wins.
    SetHardware(number, item->checkState(colReference) == Qt::Checked ? HWValueOn : HWValueOff);
}

void frmHardwareManager3::Minimise() {
    if (HideToTray)
        hide();
    else
        showMinimized();
}

void frmHardwareManager3::mPopRestore_Click() {
    // The window must be shown before the refresh, because UpdateDisplay returns at once while it
    // is hidden or minimised.
    showNormal();
    raise();
    activateWindow();
    UpdateDisplay();
}

void frmHardwareManager3::TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason) {
    // Holds back clicks on the icon only; the menu's Restore calls mPopRestore_Click directly.
    if (!viewEnabled_) return;
    // The context menu (right button) is the tray's own.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) mPopRestore_Click();
}

void frmHardwareManager3::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Back from the task bar: the list was left alone while minimised.
    if (!isMinimized()) {
        UpdateDisplay();
        return;
    }
    // Once the minimising is done (showMinimized shows the window after setting the state).
    if (HideToTray)
        QTimer::singleShot(0, this, [this] {
            // Checked again because the window may have been restored before the event loop got
            // here. With the window as its context, the timer is dropped if the window is
            // destroyed first.
            if (isMinimized()) hide();
        });
}

void frmHardwareManager3::closeEvent(QCloseEvent* event) {
    // The operator's close box only puts the window away; the program's own close goes ahead.
    if (event->spontaneous()) {
        event->ignore();
        Minimise();
        return;
    }
    event->accept();
}

bool frmHardwareManager3::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        hvGeneral::Guarded([this] { Minimise(); });
        // Returning true consumes the key, so neither the list nor the window handles Escape
        // further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
