// The main window's cart-group area (the twenty buttons, the range tabs and the range chooser)
// and the status panels of its bottom strip.
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTimer>

#include "platform/controls/ControlUtilities.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "engine/ILinkManager.h"
#include "common/cartgroups/cCartGroups.h"
#include "engine/cSettings.h"
#include "ui/frmMain.h"
#include "network/cSplitRemote.h"
#include "ui/frmSplitDisplay.h"
#include "common/hvGeneral.h"
#include "platform/controls/uClockStrip.h"
#include "platform/controls/uHoverButton.h"
#include "platform/controls/uPanel.h"
#include "platform/controls/uStatusBar.h"

namespace {

constexpr int kTabs = 6;
// The cart-group area takes this share of a wide window's width, in per cent, up to the most.
constexpr int kCartGroupsShare = 13;
constexpr int kCartGroupsMostWidth = 280;
constexpr int kMoreTab = kTabs - 1;
constexpr int kGroupsPerRange = cCartGroups::kGroupsPerRange;

constexpr int Pixels(int twips) { return twips / ControlUtilities::kTwipsPerPixel; }

constexpr qint32 kRed = 255;
constexpr qint32 kGreen = 65280;
constexpr qint32 kYellow = 65535;

const QString kNetMaster = QStringLiteral("netmaster");
const QString kNetSlaves = QStringLiteral("netslaves");
const QString kLogging = QStringLiteral("logging");

// Tabs stacked down the area's right edge, each an equal share of its height, so that the
// "More" tab is the bottom sixth that the pointer test looks for. A range name longer than its
// tab is drawn on two lines, broken at a blank, rather than cut to its first word.
class CartGroupTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

    // The room along a tab for its text, and the two lines a caption is drawn on in it.
    int TextLength(int index) const {
        return tabRect(index).height() -
               style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, this);
    }
    static QString TwoLines(const QFontMetrics& metrics, const QString& text, int length) {
        const auto width = [&metrics](const QString& part) {
            return metrics.size(Qt::TextShowMnemonic, part).width();
        };
        if (width(text) <= length) return text;
        for (qsizetype blank = text.lastIndexOf(QLatin1Char(' ')); blank > 0;
             blank = text.lastIndexOf(QLatin1Char(' '), blank - 1)) {
            if (width(text.left(blank)) > length) continue;
            return text.left(blank) + QLatin1Char('\n') +
                   metrics.elidedText(text.mid(blank + 1), Qt::ElideRight, length,
                                      Qt::TextShowMnemonic);
        }
        return metrics.elidedText(text, Qt::ElideRight, length, Qt::TextShowMnemonic);
    }

protected:
    // Stacked down the edge, the tabs follow Up and Down as they do Left and Right.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
            QTabBar::keyPressEvent(event);
            return;
        }
        QKeyEvent along(event->type(), event->key() == Qt::Key_Up ? Qt::Key_Left : Qt::Key_Right,
                        event->modifiers());
        QTabBar::keyPressEvent(&along);
        event->setAccepted(along.isAccepted());
    }
    QSize tabSizeHint(int index) const override {
        QSize size = QTabBar::tabSizeHint(index);
        if (count() > 0 && height() > 0) size.setHeight(height() / count());
        // Thick enough for a second line of text.
        size.setWidth(size.width() + fontMetrics().lineSpacing());
        return size;
    }
    QSize minimumTabSizeHint(int index) const override {
        QSize size = QTabBar::minimumTabSizeHint(index);
        if (count() > 0 && height() > 0) size.setHeight(height() / count());
        size.setWidth(size.width() + fontMetrics().lineSpacing());
        return size;
    }
    void initStyleOption(QStyleOptionTab* option, int index) const override {
        QTabBar::initStyleOption(option, index);
        option->text = TwoLines(fontMetrics(), tabText(index), TextLength(index));
    }
};

// The largest size of `font`, not above its own, in which `lines` lines of text fit `height`
// pixels, so that a button's name and length both show however many rows the screen allows.
QFont FontForLines(QFont font, int lines, int height) {
    const QString sample = QStringList(lines, QStringLiteral("Xg")).join(QLatin1Char('\n'));
    const auto tall = [&sample](const QFont& f) {
        return QFontMetrics(f).boundingRect(QRect(0, 0, 4096, 4096), 0, sample).height();
    };
    // A font may be sized in points or in pixels; either shrinks in small steps.
    const bool points = font.pointSizeF() > 0;
    for (qreal size = points ? font.pointSizeF() : font.pixelSize();
         size > (points ? 6 : 8) && tall(font) > height;) {
        size -= points ? 0.5 : 1;
        if (points)
            font.setPointSizeF(size);
        else
            font.setPixelSize(int(size));
    }
    return font;
}

struct MasterState {
    QString text;
    qint32 colour = 0;
};

qint32 ButtonFaceColour() {
    return WinColourValue(QApplication::palette().color(QPalette::Button));
}

MasterState SerialMasterState(const INetworkControl::MasterSelection& network,
                              const LinkStates& links) {
    switch (network.SerialMode) {
        case 0:
            return {QStringLiteral("Serial: ") + network.SerialRemoteAddress + QLatin1Char(' '),
                    links.SerialConnected ? kGreen : kRed};
        case 1:
            return {QStringLiteral("Serial: TCP %1 ").arg(network.SerialPortNumber),
                    links.SerialClients > 0 ? kGreen
                    : links.SerialListening ? kYellow
                                            : kRed};
        case 2:
            return {QStringLiteral("Serial: Com%1 ").arg(network.SerialPortNumber),
                    links.SerialPortOpen ? kGreen : kRed};
        default:
            return {QStringLiteral(" "), 0};
    }
}

MasterState MasterStateOf(const INetworkControl::MasterSelection& network,
                          const LinkStates& links) {
    switch (network.MasterMode) {
        case 0:
            return {QStringLiteral("(Not Configured)"), ButtonFaceColour()};
        case 1:
            if (links.ControlServerState & 2)
                return {QStringLiteral("Connected to ") + links.ControlClientName, kGreen};
            if (links.ControlServerState & 1)
                return {QStringLiteral("(No Orvane Connection)"), kYellow};
            return {QStringLiteral("(Off)"), kRed};
        case 2:
            if (links.MasterConnected)
                return {QStringLiteral("Connected to ") + network.MasterAddress, kGreen};
            if (links.MasterOpen)
                return {QStringLiteral("Not connected to ") + network.MasterAddress, kYellow};
            return {QStringLiteral("(Off)"), kRed};
        case 3:
            if (network.SerialEnabled) return SerialMasterState(network, links);
            return {};
        default:
            return {};
    }
}

// The group's name in full (the button may show it cut) and the keys that fire the button.
QString CartGroupToolTip(const QString& name, int group, int button) {
    const QString digit = QString::number(button % 10);
    const QString keys = button <= 10 ? QStringLiteral("Ctrl+%1").arg(digit)
                                      : QStringLiteral("Ctrl+Shift+%1").arg(digit);
    const QString title = name.isEmpty() ? QStringLiteral("Group %1").arg(group)
                                         : QStringLiteral("%1: %2").arg(group).arg(name);
    return QStringLiteral("%1 (%2)").arg(title, keys);
}

}  // namespace

// ---- Building and laying out ---------------------------------------------------------------

void frmMain::BuildCartGroupArea(QWidget* parent) {
    tbsCartGroups = new CartGroupTabBar(parent);
    tbsCartGroups->setObjectName(QStringLiteral("tbsCartGroups"));
    tbsCartGroups->setShape(QTabBar::RoundedEast);
    tbsCartGroups->setUsesScrollButtons(false);
    tbsCartGroups->setElideMode(Qt::ElideRight);
    tbsCartGroups->setFocusPolicy(Qt::TabFocus);
    tbsCartGroups->setToolTip(QStringLiteral("Ranges of cart groups: Ctrl+Alt+1 to Ctrl+Alt+9 show "
                                             "ranges 1 to 9, Ctrl+Alt+0 opens the list of all ranges "
                                             "(so does Space on \"More\")"));
    for (int t = 0; t < kTabs; ++t) tbsCartGroups->addTab(QString());
    tbsCartGroups->installEventFilter(this);
    hvGeneral::ConnectGuarded(tbsCartGroups, &QTabBar::currentChanged, this,
                              &frmMain::tbsCartGroups_Click);
    for (int i = 1; i <= kCartGroupButtons; ++i) {
        hovCartGroup[i] = new uHoverButton(parent);
        hovCartGroup[i]->setObjectName(QStringLiteral("hovCartGroup%1").arg(i));
        hovCartGroup[i]->setEnabled(false);
        hovCartGroup[i]->setFocusPolicy(Qt::StrongFocus);
        hvGeneral::ConnectGuarded(hovCartGroup[i], &uHoverButton::Click, this,
                                  [this, i] { hovCartGroup_Click(i); });
        cartGroupFlash_[i] = new QTimer(hovCartGroup[i]);
        cartGroupFlash_[i]->setSingleShot(true);
        cartGroupFlash_[i]->setInterval(kCartGroupFlashMs);
        hvGeneral::ConnectGuarded(cartGroupFlash_[i], &QTimer::timeout, this,
                                  [this, i] { hovCartGroup[i]->SetValue(false); });
    }
    picCartGroupRanges = new QWidget(parent);
    picCartGroupRanges->setObjectName(QStringLiteral("picCartGroupRanges"));
    picCartGroupRanges->setAutoFillBackground(true);
    picCartGroupRanges->hide();
    picCartGroupRanges->installEventFilter(this);
    for (int i = 1; i <= kCartGroupButtons; ++i) {
        pnlCartGroupRange[i] = new uPanel(picCartGroupRanges);
        pnlCartGroupRange[i]->setObjectName(QStringLiteral("pnlCartGroupRange%1").arg(i));
        pnlCartGroupRange[i]->SetBevelOuter(uPanel::Bevel::Raised);
        // Reached from the keyboard while the list shows: hidden, the panels are out of the
        // Tab cycle.
        pnlCartGroupRange[i]->setFocusPolicy(Qt::StrongFocus);
        pnlCartGroupRange[i]->installEventFilter(this);
        hvGeneral::ConnectGuarded(pnlCartGroupRange[i], &uPanel::Click, this,
                                  [this, i] { pnlCartGroupRange_Click(i); });
    }
    parent->installEventFilter(this);

    pnlMasterStatus->setObjectName(QStringLiteral("pnlMasterStatus"));
    pnlMasterStatus->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusMain->setObjectName(QStringLiteral("statusMain"));
    // The panel's place is known only once the status bar has laid out its panels.
    if (auto* netmaster = statusMain->findChild<QLabel*>(kNetMaster))
        netmaster->installEventFilter(this);
}

bool frmMain::CartGroupAreaEvent(QObject* watched, QEvent* event) {
    if (!picCartGroups || !tbsCartGroups) return false;
    if (watched == picCartGroups && event->type() == QEvent::Resize) {
        hvGeneral::Guarded([this] { picCartGroups_Resize(); });
    } else if (watched == picCartGroupRanges && event->type() == QEvent::Resize) {
        hvGeneral::Guarded([this] { FitCartGroupTabs(); });
    } else if (watched == tbsCartGroups && event->type() == QEvent::MouseButtonRelease) {
        // Released, not pressed: the press has already selected the tab, so a release over
        // "More" while the chooser is open closes it and the range's own tab stays selected.
        const int y = static_cast<QMouseEvent*>(event)->position().toPoint().y();
        hvGeneral::Guarded([this, y] {
            const int tabs = tbsCartGroups->count();
            if (tabs > 0 && y > tbsCartGroups->height() * (tabs - 1) / tabs)
                ToggleCartGroupRangeDisplay();
        });
    } else if (watched == tbsCartGroups && event->type() == QEvent::KeyPress) {
        // Space or Enter on "More" opens the list of all ranges, for the keyboard.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) ||
            tbsCartGroups->currentIndex() != kMoreTab)
            return false;
        hvGeneral::Guarded([this] { ToggleCartGroupRangeDisplay(); });
    } else if (const int range = RangePanelIndex(watched); range > 0) {
        return RangePanelEvent(range, event);
    } else if (watched->objectName() == kNetMaster &&
               (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        hvGeneral::Guarded([this] { PlaceMasterStatus(); });
    } else {
        return false;
    }
    return true;
}

int frmMain::RangePanelIndex(const QObject* watched) const {
    for (int i = 1; i <= kCartGroupButtons; ++i)
        if (watched && watched == pnlCartGroupRange[i]) return i;
    return 0;
}

bool frmMain::RangePanelEvent(int range, QEvent* event) {
    uPanel* panel = pnlCartGroupRange[range];
    // The panel with the focus is drawn pressed in and yellow, so the operator sees where the
    // keys act.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const bool in = event->type() == QEvent::FocusIn;
        panel->SetBevelOuter(in ? uPanel::Bevel::Inset : uPanel::Bevel::Raised);
        panel->SetRenderer(in ? YellowGraphicsRenderer : GreenGraphicsRenderer);
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    switch (key->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            hvGeneral::Guarded([this, range] { pnlCartGroupRange_Click(range); });
            return true;
        case Qt::Key_Escape:
            hvGeneral::Guarded([this] { HideCartGroupRangeDisplay(); });
            return true;
        case Qt::Key_Up:
        case Qt::Key_Left:
            if (range > 1) pnlCartGroupRange[range - 1]->setFocus(Qt::OtherFocusReason);
            return true;
        case Qt::Key_Down:
        case Qt::Key_Right:
            if (range < kCartGroupButtons) pnlCartGroupRange[range + 1]->setFocus(Qt::OtherFocusReason);
            return true;
        default:
            return false;
    }
}

void frmMain::FitCartGroupTabs() {
    const int tabHeight = tbsCartGroups->sizeHint().width();
    tbsCartGroups->setGeometry(picCartGroups->width() - tabHeight, 0, tabHeight,
                               picCartGroups->height());
}

void frmMain::SizeCartGroupArea() {
    // The design's width, or more where the fonts are wider: the tabs' two lines beside a
    // button that holds a dozen characters of a group's name within its margins.
    const int buttons = Pixels(120 + 360) + 12 * QFontMetrics(picCartGroups->font()).averageCharWidth();
    cartGroupsBaseWidth_ =
        std::max(cartGroupsBaseWidth_, tbsCartGroups->sizeHint().width() + buttons);
    FitCartGroupAreaToWindow();
}

void frmMain::FitCartGroupAreaToWindow() {
    // A wider window gives the groups' names more room, up to a share the splits do not miss.
    const int share = width() * kCartGroupsShare / 100;
    const int wanted = std::max(cartGroupsBaseWidth_, std::min(share, kCartGroupsMostWidth));
    if (picCartGroups->width() != wanted || picCartGroups->minimumWidth() != wanted)
        picCartGroups->setFixedWidth(wanted);
}

void frmMain::picCartGroups_Resize() {
    if (isMinimized() || !hovCartGroup[kCartGroupButtons]) return;
    FitCartGroupTabs();
    const int height = picCartGroups->height();
    const int h = qRound((height - Pixels(120)) / double(kCartGroupButtons));
    const int w = picCartGroups->width() - tbsCartGroups->width() - Pixels(120);
    picCartGroupRanges->setGeometry(Pixels(60), Pixels(60), w, height - Pixels(120));
    // The button draws its caption inside a 3-pixel margin.
    const QFont buttonFont = FontForLines(picCartGroups->font(), 2, h - 6);
    for (int i = 1; i <= kCartGroupButtons; ++i) {
        hovCartGroup[i]->setFont(buttonFont);
        hovCartGroup[i]->setGeometry(Pixels(30), Pixels(30) + h * (i - 1), w, h);
        pnlCartGroupRange[i]->setGeometry(0, h * (i - 1), w, h - Pixels(30));
    }
    // The names were cut to the buttons' width; a new width cuts them again.
    if (w != fittedButtonWidth_ || buttonFont != fittedButtonFont_) UpdateCartGroupDisplay();
}

void frmMain::LayoutStatusBar() {
    const int height = Pixels(300);
    statusMain->setGeometry(
        Pixels(60), ctlClockSweep->height() - Pixels(60) - height,
        qMax(0, ctlClockSweep->width() - ctlClockSweep->ClockWidth() - Pixels(840)), height);
    PlaceMasterStatus();
}

void frmMain::PlaceMasterStatus() {
    const QRect panel = statusMain->PanelRect(kNetMaster);
    pnlMasterStatus->setGeometry(statusMain->x() + panel.left(), statusMain->y() + Pixels(30),
                                 panel.width(), statusMain->height() - Pixels(30));
    pnlMasterStatus->raise();
}

// ---- Ranges --------------------------------------------------------------------------------

QString frmMain::RangeName(int range) const {
    const cCartGroups* groups = splits_ ? splits_->CartGroups() : nullptr;
    return groups ? groups->CartGroupRangeName(static_cast<qint16>(range)) : QString();
}

void frmMain::UpdateCartGroupTabs() {
    {
        QScopedValueRollback<bool> byProgram(tabChangedByProgram_, true);
        for (int t = 0; t < kMoreTab; ++t) tbsCartGroups->setTabText(t, RangeName(t + 1));
        tbsCartGroups->setTabText(kMoreTab, QStringLiteral("More"));
    }
    QPalette palette = picCartGroupRanges->palette();
    palette.setColor(
        QPalette::Window,
        WinColour(GreenGraphicsRenderer ? GreenGraphicsRenderer->BackColour() : kGreen));
    picCartGroupRanges->setPalette(palette);
    for (int i = 1; i <= kCartGroupButtons; ++i) {
        const QString name = RangeName(i).remove(QLatin1Char('&'));
        pnlCartGroupRange[i]->SetCaption(name);
        // The caption may be cut in a low window.
        pnlCartGroupRange[i]->setToolTip(name);
    }
    SetDisplayCartGroupRangeBase(displayCartGroupRangeBase_, false);
}

bool frmMain::SetDisplayCartGroupRangeBase(qint16 NewBase, bool NotifyNetwork) {
    if (NewBase < 0 || NewBase > kLastRangeBase) return false;
    {
        QScopedValueRollback<bool> byProgram(tabChangedByProgram_, true);
        if (cartGroupRangesVisible_) HideCartGroupRangeDisplay();
        displayCartGroupRangeBase_ =
            static_cast<qint16>(NewBase / kGroupsPerRange * kGroupsPerRange);
        const int tab = displayCartGroupRangeBase_ / kGroupsPerRange;
        if (tab < kMoreTab) {
            tbsCartGroups->setCurrentIndex(tab);
            tbsCartGroups->setTabText(kMoreTab, QStringLiteral("More"));
        } else {
            tbsCartGroups->setCurrentIndex(kMoreTab);
            tbsCartGroups->setTabText(kMoreTab, RangeName(tab + 1) + QStringLiteral(" (More)"));
        }
    }
    UpdateCartGroupDisplay();
    if (NotifyNetwork)
        LinkManager().SendMessageToNetwork(
            QStringLiteral("DIS CG RG,%1").arg(displayCartGroupRangeBase_), 0, true);
    for (frmSplitDisplay* display : SplitDisplays())
        if (display) display->Remote()->SendCurrentDisplayInformation(0, false);
    return true;
}

void frmMain::ShowCartGroupRangeDisplay() {
    // Opened from the range tabs' keys, the list takes the keys.
    const bool keys = picCartGroups->isAncestorOf(QApplication::focusWidget());
    tbsCartGroups->setCurrentIndex(kMoreTab);
    picCartGroupRanges->setVisible(true);
    picCartGroupRanges->raise();
    cartGroupRangesVisible_ = true;
    if (keys) FocusCurrentRangePanel();
}

void frmMain::FocusCurrentRangePanel() {
    if (cartGroupRangesVisible_ && picCartGroupRanges->isVisible())
        pnlCartGroupRange[displayCartGroupRangeBase_ / kGroupsPerRange + 1]->setFocus(
            Qt::OtherFocusReason);
}

void frmMain::HideCartGroupRangeDisplay() {
    // The keys go back to the range tabs that opened the list.
    const bool hadKeys = picCartGroupRanges->isAncestorOf(QApplication::focusWidget());
    picCartGroupRanges->setVisible(false);
    cartGroupRangesVisible_ = false;
    if (hadKeys) tbsCartGroups->setFocus(Qt::OtherFocusReason);
    QScopedValueRollback<bool> byProgram(tabChangedByProgram_, true);
    tbsCartGroups->setCurrentIndex(GeneralUtilities::ClampLong(
        displayCartGroupRangeBase_ / kGroupsPerRange, 0, tbsCartGroups->count() - 1));
}

void frmMain::ToggleCartGroupRangeDisplay() {
    if (cartGroupRangesVisible_)
        HideCartGroupRangeDisplay();
    else
        ShowCartGroupRangeDisplay();
}

void frmMain::tbsCartGroups_Click(int index) {
    if (tabChangedByProgram_) return;
    if (index >= 0 && index < kMoreTab)
        SetDisplayCartGroupRangeBase(static_cast<qint16>(kGroupsPerRange * index), true);
    // Worked from the keyboard, the tabs keep the focus for the next arrow key.
    if (displays_[1] && !tbsCartGroups->hasFocus()) displays_[1]->setFocus();
}

void frmMain::pnlCartGroupRange_Click(int Index) {
    SetDisplayCartGroupRangeBase(static_cast<qint16>(kGroupsPerRange * (Index - 1)), true);
    HideCartGroupRangeDisplay();
}

// ---- Buttons -------------------------------------------------------------------------------

void frmMain::UpdateCartGroupDisplay() {
    if (!splits_) return;
    const cCartGroups* groups = splits_->CartGroups();
    const GeneralUtilities::TextMeasure measure =
        GeneralUtilities::FontMeasure(hovCartGroup[1]->font());
    for (int i = 1; i <= kCartGroupButtons; ++i) {
        const auto group = static_cast<qint16>(displayCartGroupRangeBase_ + i);
        const bool inUse = splits_->IsCartGroupInUse(group, true);
        const auto definition = groups ? groups->CartGroup(group) : nullptr;
        QString caption = definition ? definition->GroupName : QString();
        if (caption.isEmpty() && inUse) caption = QStringLiteral("Group %1").arg(group);
        // Cut where it must be, with "..." to show it was (the tool tip holds the whole name).
        const int room = hovCartGroup[i]->width() - Pixels(360);
        if (measure(caption) > room)
            caption = QFontMetrics(hovCartGroup[i]->font()).elidedText(caption, Qt::ElideRight, room);
        float shortest = 0, longest = 0, priority = 0;
        if (!splits_->GetCartGroupLength(group, shortest, longest, priority, false)) longest = -1;
        if (longest > 0)
            caption += QStringLiteral(" \r\n") + DateTimeUtilities::SecondsToText(longest, 3);
        hovCartGroup[i]->SetCaption(caption);
        hovCartGroup[i]->setEnabled(inUse);
        hovCartGroup[i]->setToolTip(CartGroupToolTip(definition ? definition->GroupName : QString(), group, i));
    }
    fittedButtonWidth_ = hovCartGroup[1]->width();
    fittedButtonFont_ = hovCartGroup[1]->font();
}

void frmMain::hovCartGroup_Click(int Index) {
    if (!splits_ || !splits_->CartGroupFeatureEnabled()) return;
    const auto group = static_cast<qint16>(displayCartGroupRangeBase_ + Index);
    if (!TakePress(QStringLiteral("Cart Group %1").arg(group))) return;
    // The slave stations first, so that every station fires together.
    LinkManager().SendCGPlay(group);
    splits_->CartGroupPlay(group, 0);
    // A button pressed with Space keeps the focus, so that Tab goes on from it.
    if (displays_[1] && !hovCartGroup[Index]->hasFocus()) displays_[1]->setFocus();
}

void frmMain::CartGroupPlayed(qint16 GroupNumber) {
    const int index = GroupNumber - displayCartGroupRangeBase_;
    if (index < 1 || index > kCartGroupButtons || !hovCartGroup[index]) return;
    hovCartGroup[index]->SetValue(true);
    cartGroupFlash_[index]->start();
}

// ---- Status panels -------------------------------------------------------------------------

void frmMain::UpdateNetMasterCaption() {
    if (!splits_ || !splits_->Settings()) return;
    const INetworkControl* control = splits_->Settings()->NetworkControl();
    if (!control) return;
    const INetworkControl::MasterSelection network = control->Master();
    const ILinkManager& links = LinkManager();
    const MasterState master = MasterStateOf(network, links.GetLinkStates());
    if (pnlMasterStatus->BackColour() != master.colour)
        pnlMasterStatus->SetBackColour(master.colour);
    const QString caption = QStringLiteral(" Master: ") + master.text;
    if (pnlMasterStatus->Caption() != caption) pnlMasterStatus->SetCaption(caption);

    const QString slaves = network.AllowSlaveConnections
                               ? QStringLiteral("Slaves: %1  (Splits: %2)")
                                     .arg(links.GetNumberSlavesConnected())
                                     .arg(links.GetNumberSplitsConnected(false))
                               : QStringLiteral("Slaves: (Not Configured)");
    if (statusMain->PanelText(kNetSlaves) != slaves) statusMain->SetPanelText(kNetSlaves, slaves);
}

void frmMain::UpdateLoggingCaption() {
    QString text;
    if (splits_ && splits_->LogFeatureEnabled() && splits_->Settings())
        text = splits_->Settings()->GenerateLogFiles ? QStringLiteral("Logging OK")
                                                     : QStringLiteral("Logging OFF!");
    statusMain->SetPanelText(kLogging, text);
}

void frmMain::Speak(const QString&) {}

void frmMain::StopSpeaking() {}
