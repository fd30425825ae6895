/*
 * Draws one split's breaks as a list of rows, lays out its players, title and status bar around
 * it, and passes requests on as signals. Set the splits first, then the split: that binds the
 * split's signals and applies the settings. Resizes, settings changes and the split's signals lead
 * to UpdateLogDisplay, which paints an image kept by the list widget and records where rows and
 * items lie. Menus, tips and drag marks use those records, so they follow the last drawing.
 * Lengths are twips until Qt needs pixels.
 */
#include "ui/frmSplitDisplay.h"

#include "platform/utility/Conversions.h"
#include "common/MessageService.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolTip>
#include <cmath>

#include "platform/controls/ControlUtilities.h"
#include "ui/ElideText.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "engine/cSettings.h"
#include "network/cSplitRemote.h"
#include "engine/cSplits.h"
#include "engine/cZPRLink.h"
#include "common/hvGeneral.h"
#include "ui/uCGPlayer.h"
#include "platform/controls/uHoverButton.h"
#include "ui/uLogPlayer.h"
#include "platform/controls/uPanel.h"
#include "platform/controls/uStatusBar.h"

namespace {

constexpr int kTwipsPerPixel = ControlUtilities::kTwipsPerPixel;
// The colour numbers hold red in the lowest byte: 0xFFC0C0 is a light blue, 255 pure red and 65280
// pure green.
constexpr qint32 kDesignBack = 0xFFC0C0;
constexpr qint32 kRed = 255;
// The times and lengths: a red dark enough to read on the green and yellow rows.
constexpr qint32 kTimeRed = 0x0000B0;
constexpr qint32 kGreen = 65280;
constexpr qint32 kBlack = 0;
// Locked, playing and paused are busy; so is 0, a split without players.
constexpr qint32 kLastBusyStatus = Player::StatusPaused;

// Design lengths, twips.
constexpr int kTitleHeight = 375;
// Includes the log player: its 855 twips, a gap of 45 and the cart-group players' 795 make 1695.
// Where the log player has grown, 855 is taken off and its real height put in.
constexpr int kPlayersHeight = 1695;
constexpr int kLogPlayerHeight = 855;
constexpr int kCurrentBreakRows = 3;
// A panel narrower than this, about 133 pixels, leaves its players where they were.
constexpr int kMinPlayersWidth = 2000;
// The least heights that still show a player's times: the break player's strip with its
// margins, a cart-group player's caption over its strip.
constexpr int kLeastLogPlayerHeight = 90 + 315 + 90;
constexpr int kLeastCGPlayerHeight = 500;

// Whole-number conversions round halves to the even neighbour.
using Conversions::RoundHalfEven32;
int Px(double twips) { return RoundHalfEven32(twips / kTwipsPerPixel); }
double Twips(int pixels) { return static_cast<double>(pixels) * kTwipsPerPixel; }
// Corner and size are rounded separately, so boxes that touch in twips can be a pixel apart on the
// screen. A window too small for its parts yields negative sizes, which become 0.
QRect PxRect(double left, double top, double width, double height) {
    return QRect(Px(left), Px(top), std::max(0, Px(width)), std::max(0, Px(height)));
}
// A plain child widget lets its parent show through unless it fills its own background, so the
// palette colour alone would not be seen.
void SetBack(QWidget* widget, qint32 colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, WinColour(colour));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Draws in twips on a pixel image: a text's top left corner sits at the given point.
class TwipsPainter {
public:
    // The painter stays active on the image for this object's whole life, so the image must
    // outlive it and must not be replaced meanwhile.
    TwipsPainter(QImage& image, const QFont& font) : painter_(&image), metrics_(font) {
        painter_.setFont(font);
    }
    // Measured in whole pixels and turned back into twips, so that it can be added to the other
    // lengths of the layout.
    double Width(const QString& text) const { return Twips(metrics_.horizontalAdvance(text)); }
    double LineHeight() const { return Twips(metrics_.height()); }
    void Text(double x, double y, const QString& text, qint32 colour) {
        painter_.setPen(WinColour(colour));
        // Qt places text by its baseline; adding the ascent makes y the top of the line.
        painter_.drawText(QPoint(Px(x), Px(y) + metrics_.ascent()), text);
    }
    void Text(double x, double y, const QString& text, const QColor& colour) {
        painter_.setPen(colour);
        painter_.drawText(QPoint(Px(x), Px(y) + metrics_.ascent()), text);
    }
    void Line(double x1, double y1, double x2, double y2, qint32 colour) {
        painter_.setPen(WinColour(colour));
        painter_.drawLine(Px(x1), Px(y1), Px(x2), Px(y2));
    }
    // A filled box from corner to corner, outlined when asked.
    void Box(double left, double top, double right, double bottom, qint32 fill, bool outlined) {
        // A rectangle made from two points includes both, so the box is one pixel wider and higher
        // than the difference between its corners.
        const QRect area(QPoint(Px(left), Px(top)), QPoint(Px(right), Px(bottom)));
        painter_.fillRect(area, WinColour(fill));
        if (!outlined) return;
        painter_.setPen(WinColour(kBlack));
        painter_.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the rectangle at the right and bottom; taking
        // one off keeps it on the filled area.
        painter_.drawRect(area.adjusted(0, 0, -1, -1));
    }

private:
    QPainter painter_;
    QFontMetrics metrics_;
};

// The wait cursor while the list is drawn, put back however the drawing ends.
class BusyCursor {
public:
    // Override cursors need a GUI application; without a QApplication the object does nothing.
    BusyCursor() : on_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (on_) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor() {
        // Qt stacks override cursors, so exactly the one that was put on has to come off.
        if (on_) QApplication::restoreOverrideCursor();
    }
    // A copy would take the cursor off a second time.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool on_;
};

QString Seconds(double seconds, int format) {
    return DateTimeUtilities::SecondsToText(seconds, format);
}

}  // namespace

// The break list: a drawing that stays until the next one, and the mouse presses on it.
class frmSplitDisplay::BreakList : public QWidget {
public:
    explicit BreakList(frmSplitDisplay* owner) : QWidget(owner), owner_(owner) {}
    QImage Canvas;
    // The colour of the area the last drawing did not cover.
    QColor Background = WinColour(kDesignBack);

    // A fresh canvas of the list's size, cleared to `colour`.
    QImage& Clear(qint32 colour) {
        // Kept for paintEvent, which fills with it whatever a widget that has grown shows beyond
        // the image.
        Background = WinColour(colour);
        // At least one pixel each way: an image without area is null, and a painter cannot start
        // on it.
        Canvas = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
        Canvas.fill(Background);
        return Canvas;
    }
    void Invert(const QRect& area) {
        if (Canvas.isNull()) return;
        QPainter painter(&Canvas);
        // Difference with white turns each channel c into 255 - c, so inverting the same area
        // again brings the picture back: 200 becomes 55, then 200.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(area, Qt::white);
        // The image is released first, since repaint draws it on the widget before returning.
        painter.end();
        repaint();
    }
    // The row the break menu is for: framed black inside white, which shows on every row's
    // colour and leaves its text as readable as it was (an inversion would not).
    void MarkSelected(const QRect& area) {
        if (Canvas.isNull()) return;
        // Unlike an inversion, this frame cannot be removed by a second call; it goes when the
        // list is next drawn.
        QPainter painter(&Canvas);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        painter.setPen(QPen(Qt::black, 2));
        painter.drawRect(area.adjusted(2, 2, -2, -2));
        painter.end();
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Background);
        if (!Canvas.isNull()) painter.drawImage(0, 0, Canvas);
        // The focus line is drawn on the widget and not into the image, so it goes with the focus
        // and the list need not be redrawn.
        if (hasFocus()) {
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    // Rows span the list's width, so the height alone finds the row; the screen position is for
    // placing the menu.
    void mousePressEvent(QMouseEvent* event) override {
        owner_->picLog_MouseDown(event->button(), RoundHalfEven32(event->position().y()),
                                 event->globalPosition().toPoint());
    }
    // The keypad flag is masked out, but other modifiers beside Shift still count: Ctrl+Shift+F10
    // goes to the base class like an ordinary key.
    void keyPressEvent(QKeyEvent* event) override {
        const bool menuKey = event->key() == Qt::Key_Menu ||
                             (event->key() == Qt::Key_F10 &&
                              (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier);
        if (!menuKey) {
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
        owner_->picLog_KeyboardMenu();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        // The mouse's own menu comes from the press; this is the keyboard's, where the platform
        // turns the Menu key into a menu request of its own.
        if (event->reason() != QContextMenuEvent::Keyboard) return;
        event->accept();
        owner_->picLog_KeyboardMenu();
    }

private:
    frmSplitDisplay* owner_;
};

frmSplitDisplay::frmSplitDisplay(QWidget* parent) : QWidget(parent) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8.25);
    setFont(font);
    SetBack(this, kDesignBack);

    hovSplitName = new uHoverButton(this);
    QFont titleFont(QStringLiteral("Tahoma"));
    titleFont.setPointSizeF(9.75);
    titleFont.setBold(true);
    hovSplitName->setFont(titleFont);
    hovSplitName->SetHighlightTextColour(0);
    hovSplitName->SetSingleLine(true);
    hovSplitName->setGeometry(PxRect(60, 60, 2835, kTitleHeight));

    picPlayers = new QWidget(this);
    SetBack(picPlayers, kDesignBack);
    // The filter sees the panel's resizes, which is when the players inside it are placed anew.
    picPlayers->installEventFilter(this);
    ctlLogPlayer = new uLogPlayer(picPlayers);
    // The design's height cuts the rows of a current break in half with this system's fonts:
    // the players grow until three rows show whole, and the break list gives up that height.
    logPlayerHeight_ = std::max(kLogPlayerHeight, ctlLogPlayer->HeightForRows(kCurrentBreakRows));
    picPlayers->setGeometry(
        PxRect(60, 3180, 7635, kPlayersHeight + logPlayerHeight_ - kLogPlayerHeight));
    ctlLogPlayer->setGeometry(PxRect(0, 0, 3315, logPlayerHeight_));
    // One player exists from the start, so the list is not empty; UpdateSettings adds the others
    // up to four.
    ctlCGPlayer << new uCGPlayer(picPlayers);
    ctlCGPlayer.last()->SetPlacedByOwner(true);
    ctlCGPlayer[0]->setGeometry(PxRect(0, 900, 2745, 795));
    lblAdBreakListDesc = new QLabel(QStringLiteral("Advert Break Player:"), picPlayers);
    lblAdBreakListDesc->hide();

    picLog = new BreakList(this);
    QFont listFont(QStringLiteral("Arial"));
    listFont.setPointSizeF(9.75);
    listFont.setBold(true);
    picLog->setFont(listFont);
    // Focus by click and by Tab is what lets the menu keys reach the list.
    picLog->setFocusPolicy(Qt::StrongFocus);
    picLog->setToolTip(QStringLiteral("The breaks of the split: right-click a break, or press the "
                                      "Menu key or Shift+F10, to play it next or edit it"));
    picLog->setGeometry(PxRect(1020, 0, 7215, 4155));
    // Drag events come to a widget that accepts drops; the filter installed next hands them to
    // picLog_DragEvent.
    picLog->setAcceptDrops(true);
    picLog->installEventFilter(this);

    // Two lines one pixel high, dark above light, which part the break list from the players.
    lineBottomdark = new QWidget(this);
    SetBack(lineBottomdark, 0x404040);
    LineBottomLight = new QWidget(this);
    SetBack(LineBottomLight, 0xFFFFFF);

    StatusBar1 = new uStatusBar(this);
    // Wide enough for the link's longest state on one line, in the fonts this system has.
    const QFontMetrics bar(font);
    // This is also the most that Form_Resize later lets the panel ask for.
    zprPanelWidth_ = std::max({120, bar.horizontalAdvance(QStringLiteral(" ZPR: Not configured")) + 12,
                               bar.horizontalAdvance(QStringLiteral("Not controlling ZPR")) + 12});
    StatusBar1->AddPanel(QStringLiteral("zprcontrol"), QStringLiteral("Not controlling ZPR"), zprPanelWidth_);
    // The future-log state comes next; the remote clients' panel, mostly empty, gives way.
    StatusBar1->AddPanel(QStringLiteral("status"), QString(),
                         bar.horizontalAdvance(QStringLiteral("Not checking logs")) + 12, 1);
    StatusBar1->AddPanel(QStringLiteral("remotestatus"), QString(), 2 * bar.averageCharWidth());

    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->hide();
    // Laid over the bar's own zprcontrol panel. Until it is first shown, the bar's text, "Not
    // controlling ZPR", stays in view.
    pnlZPRStatus = new uPanel(this);
    pnlZPRStatus->setObjectName(QStringLiteral("pnlZPRStatus"));
    // Shown once the now-playing link draws its state on it.
    pnlZPRStatus->hide();
    // The link follows the split's playing item by itself.
    zprLink_ = new cZPRLink(this);
    hvGeneral::ConnectGuarded(zprLink_, &cZPRLink::StatusDisplayChanged, this,
                              &frmSplitDisplay::UpdateZPRStatus);
    hvGeneral::ConnectGuarded(zprLink_, &cZPRLink::LoggingChanged, this,
                              [this] { emit LoggingChanged(); });
    remote_ = new cSplitRemote(this);
    hvGeneral::ConnectGuarded(remote_, &cSplitRemote::RemoteStatusChanged, this,
                              [this](const QString& text) {
                                  // Kept so that Form_Activate can put the error back after
                                  // another text has taken the panel.
                                  LastNetError = remote_->LastNetError;
                                  StatusBar1->SetPanelText(QStringLiteral("remotestatus"), text);
                              });
    hvGeneral::ConnectGuarded(StatusBar1, &uStatusBar::PanelClick, this, [this](const QString& key) {
        if (key == QLatin1String("remotestatus"))
            MessageService::Show(remote_->RemoteListText(), MessageService::Icon::Information);
    });
    pnlFutureLogStatus = new uPanel(this);
    hvGeneral::ConnectGuarded(pnlFutureLogStatus, &uPanel::Click, this,
                              [this] { emit ViewLogRequested(SplitNumber()); });

    // Set up but not started here: UpdateSettings starts it when the log feature is on.
    tmrLogUpdateInterval.setInterval(1000);
    hvGeneral::ConnectGuarded(&tmrLogUpdateInterval, &QTimer::timeout, this,
                              &frmSplitDisplay::tmrLogUpdateInterval_Timer);

    // Colours the panel, the label and the title, so it has to follow their creation.
    ApplyRendererColours();
    resize(520, 520);
}

// The timer, the filter and the signals are cut before the members go, so that they do not call
// into a window that is half gone. The child widgets are deleted afterwards, by the base class.
frmSplitDisplay::~frmSplitDisplay() {
    tmrLogUpdateInterval.stop();
    picPlayers->removeEventFilter(this);
    if (clsRenderer) disconnect(clsRenderer, nullptr, this, nullptr);
    clsRenderer = nullptr;
    for (const QMetaObject::Connection& c : splitConnections_) disconnect(c);
    clsEvPlayers = nullptr;
    clsSplit = nullptr;
}

// ---- Binding and settings ------------------------------------------------------------------

void frmSplitDisplay::SetSplits(cSplits* splits) {
    // Needed before SetSplit: without the splits the check for future logs ends at once and the
    // list stays blank.
    Splits = splits;
    remote_->SetSplits(splits);
}

// Both links get the split before UpdateSettings runs, because that connects the now-playing link
// and restarts the remote listener. With a null split the old signals are cut and no settings are
// applied.
void frmSplitDisplay::SetSplit(cSplit* split) {
    clsSplit = split;
    zprLink_->SetSplit(split);
    remote_->SetSplit(split);
    BindSplitEvents();
    UpdateSettings();
}

qint16 frmSplitDisplay::SplitNumber() const { return clsSplit ? clsSplit->SplitNumber() : 0; }

// Old connections are cut first, so that binding again does not run a slot twice for one signal.
// The handles are kept because two of the slots are lambdas, which cannot be named in a
// disconnect.
void frmSplitDisplay::BindSplitEvents() {
    for (const QMetaObject::Connection& c : splitConnections_) disconnect(c);
    splitConnections_.clear();
    if (!clsSplit) return;
    cSplit* split = clsSplit;
    using hvGeneral::ConnectGuarded;
    splitConnections_ << ConnectGuarded(split, &cSplit::CurrentBreakChanged, this,
                                        &frmSplitDisplay::clsSplit_CurrentBreakChanged)
                      << ConnectGuarded(split, &cSplit::UpdateDisplay, this,
                                        &frmSplitDisplay::UpdateLogDisplay)
                      << ConnectGuarded(split, &cSplit::ImportingLogFileStart, this,
                                        &frmSplitDisplay::clsSplit_ImportingLogFileStart)
                      << ConnectGuarded(
                             split, &cSplit::ImportingLogFileProgress, this,
                             [this](qint16 progress) { ProgressBar->setValue(progress); })
                      << ConnectGuarded(split, &cSplit::ImportingLogFileFinish, this,
                                        [this] { ProgressBar->hide(); })
                      << ConnectGuarded(split, &cSplit::SettingsChanged, this,
                                        &frmSplitDisplay::clsSplit_SettingsChanged);
}

void frmSplitDisplay::clsSplit_CurrentBreakChanged() {
    // Nothing is sent while the split is still in the middle of setting its break.
    if (clsSplit && !clsSplit->BreakBeingSet()) SendCurrentLogItemInformation(0);
}

void frmSplitDisplay::clsSplit_SettingsChanged() {
    // A display time of -1 is replaced by the current break's time, so that the list starts there;
    // a time chosen through DisplayBreak is kept.
    if (DisplayBreakTime == -1 && Splits) DisplayBreakTime = Splits->GetCurrentBreakDate().Seconds;
    UpdateSettings();
    // The change may have opened a log; without a redraw the list would stay empty until the
    // split next asks for one, which a cue of the break already current never does.
    if (logFeature_) UpdateLogDisplay(false);
}

// The bar shares its place with the future-log panel and has to be raised above it. Hiding the bar
// at the end of the import uncovers the panel again.
void frmSplitDisplay::clsSplit_ImportingLogFileStart() {
    ProgressBar->setValue(0);
    ProgressBar->show();
    ProgressBar->raise();
}

// Brings the window into line with the split and the feature switches, and may be called again
// after each change. Without a split numbered above 0, or while the splits report a running log,
// it leaves the window as it is.
void frmSplitDisplay::UpdateSettings() {
    if (!clsSplit || clsSplit->SplitNumber() <= 0 || (Splits && Splits->LogRunning())) return;
    // Taken before the busy test, so that the players are known even when the rest is skipped.
    clsEvPlayers = clsSplit->Players();
    // A busy split keeps its display as it is; the settings then wait for a later call.
    if (clsSplit->LogStatus() <= kLastBusyStatus || clsSplit->LogCopyInProgress()) return;

    SetTitle(clsSplit->SplitName);
    if (logFeature_) {
        tmrLogUpdateInterval.start();
        ctlLogPlayer->SetSplit(clsSplit);
        ctlLogPlayer->show();
    } else {
        // Without the log feature there is nothing to cue, and the list and its companions give
        // their room to the cart-group players.
        tmrLogUpdateInterval.stop();
        for (QWidget* w :
             {static_cast<QWidget*>(picLog), static_cast<QWidget*>(ctlLogPlayer),
              static_cast<QWidget*>(pnlFutureLogStatus), lineBottomdark, LineBottomLight})
            w->hide();
    }
    for (int i = 1; i <= 4; ++i) {
        if (ctlCGPlayer.size() < i) {
            // A child made after its parent was shown stays hidden until it is told to show;
            // setVisible below does that.
            ctlCGPlayer << new uCGPlayer(picPlayers);
            ctlCGPlayer.last()->SetPlacedByOwner(true);
        }
        // Cart-group player 1 takes the split's player 2, and so on up to player 4 with the
        // split's 5. Without a players object each gets null.
        ctlCGPlayer[i - 1]->SetPlayer(clsEvPlayers ? clsEvPlayers->Item(i + 1) : nullptr);
        ctlCGPlayer[i - 1]->setVisible(cartGroupFeature_);
    }
    // Players made just now would otherwise sit on top of each other until the next resize.
    picPlayers_Resize();
    if (logFeature_) CheckForFutureLogFiles();
    ConnectToZPR();
    remote_->RestartListener();
    // Read directly as well, so that an error known right after the restart is shown without
    // waiting for the signal.
    LastNetError = remote_->LastNetError;
    if (!LastNetError.isEmpty())
        StatusBar1->SetPanelText(QStringLiteral("remotestatus"),
                                 QStringLiteral(" NetError: ") + LastNetError);
}

void frmSplitDisplay::SendCurrentLogItemInformation(qint16 Destination) {
    remote_->SendCurrentLogItemInformation(Destination);
}

// ---- Window events ---------------------------------------------------------------------------

void frmSplitDisplay::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event also comes when the window loses activation; the second test lets through the gain
    // alone.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        hvGeneral::Guarded([this] { Form_Activate(); });
}

void frmSplitDisplay::Form_Activate() {
    tmrLogUpdateInterval.setInterval(1000);
    if (!LastNetError.isEmpty())
        StatusBar1->SetPanelText(QStringLiteral("remotestatus"),
                                 QStringLiteral(" NetError: ") + LastNetError);
}

// A request to close is refused, so the view stays until its owner hides or deletes it.
void frmSplitDisplay::closeEvent(QCloseEvent* event) { event->ignore(); }

void frmSplitDisplay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    hvGeneral::Guarded([this] { Form_Resize(); });
}

// Returning true ends an event here. The panel's resize is just observed: it still goes on to the
// panel, whose new size is already set by then.
bool frmSplitDisplay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picLog && picLog_DragEvent(event)) return true;
    if (watched == picLog && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // The text depends on the item under the mouse, so it takes the place of the fixed tip Qt
        // would show.
        QToolTip::showText(help->globalPos(), ToolTipAt(help->pos()), picLog);
        return true;
    }
    if (watched == picPlayers && event->type() == QEvent::Resize)
        hvGeneral::Guarded([this] { picPlayers_Resize(); });
    return QWidget::eventFilter(watched, event);
}

// The order matters. The bar goes to the bottom first, its panels give the places of what lies
// over them, the title gives the top, the players take their height, and the list gets what is
// left between.
void frmSplitDisplay::Form_Resize() {
    // A minimized window keeps its last layout.
    if (isMinimized() || window()->isMinimized()) return;
    const double innerWidth = Twips(width());
    const double innerHeight = Twips(height());
    const double barHeight = Twips(StatusBar1->sizeHint().height());
    const double barTop = innerHeight - barHeight;
    // A narrow bar takes from the link's panel first, so that the future logs' state, laid
    // over the next panel, is not covered by it.
    if (auto* zprPanel = StatusBar1->findChild<QLabel*>(QStringLiteral("zprcontrol"))) {
        const QFontMetrics bar(font());
        const int status = bar.horizontalAdvance(QStringLiteral("All Logs available")) + 12;
        const int remote = 2 * bar.averageCharWidth() + 16;
        // With 300 pixels, 110 for the logs' state and 28 for the remote panel, 162 are left, or
        // the preferred width if that is less; with 160 the 22 left over become 40. The inner
        // maximum keeps the bounds of the clamp in order.
        zprPanel->setMinimumWidth(std::clamp(width() - status - remote, 40, std::max(40, zprPanelWidth_)));
    }
    StatusBar1->setGeometry(PxRect(0, barTop, innerWidth, barHeight));
    // The panels' places are needed now, not when the bar next lays itself out.
    if (QLayout* layout = StatusBar1->layout()) layout->setGeometry(StatusBar1->rect());

    const QRect status = StatusBar1->PanelRect(QStringLiteral("status"));
    // The bar starts at the window's left edge, so a panel's left within the bar also holds for
    // the window. The 30 twips keep two pixels free at the left and top.
    const QRect cover =
        PxRect(Twips(status.left()) + 30, barTop + 30, Twips(status.width()) - 30, barHeight - 30);
    // Import bar and future-log panel get the same place; which one is seen depends on showing and
    // raising the bar.
    ProgressBar->setGeometry(cover);
    pnlFutureLogStatus->setGeometry(cover);
    const QRect zpr = StatusBar1->PanelRect(QStringLiteral("zprcontrol"));
    pnlZPRStatus->setGeometry(
        PxRect(Twips(zpr.left()), barTop + 30, Twips(zpr.width()), barHeight - 30));

    hovSplitName->setGeometry(PxRect(0, 0, innerWidth, Twips(hovSplitName->height())));
    // A title 25 pixels high gives 375 + 30 = 405 twips, where the content below it begins.
    const double contentTop =
        static_cast<qint16>(RoundHalfEven32(Twips(hovSplitName->y() + hovSplitName->height()) + 30));

    if (!logFeature_) {
        picPlayers->setGeometry(
            PxRect(0, contentTop, innerWidth, innerHeight - barHeight - contentTop - 30));
        return;
    }
    // The 30 is the margin below the players, and the 90 holds the two lines and the space above
    // them. What the players leave of this room is therefore exactly the list's height.
    const double playersHeight = PlayersHeight(innerHeight - barHeight - 30 - contentTop - 90);
    const double playersTop = innerHeight - barHeight - playersHeight - 30;
    picPlayers->setGeometry(PxRect(0, playersTop, innerWidth, playersHeight));
    const double lineY = playersTop - 30;
    lineBottomdark->setGeometry(PxRect(0, lineY, innerWidth, kTwipsPerPixel));
    LineBottomLight->setGeometry(PxRect(0, lineY + 15, innerWidth, kTwipsPerPixel));
    picLog->setGeometry(
        PxRect(Twips(hovSplitName->x()), contentTop, innerWidth, lineY - 60 - contentTop));
    // The list's image keeps the size it was made with and is not stretched, so a new size needs a
    // new drawing.
    UpdateLogDisplay(false);
}

double frmSplitDisplay::PlayersHeight(double room) const {
    // The players' panel gives way before the break list: the list keeps one whole row of a
    // two-item break, the players shrink to their progress strips with their times.
    const double lh = Twips(QFontMetrics(picLog->font()).height());
    // Three lines are two items and the total; 30, 90 and 60 are the top margin, the row's padding
    // and the gap after it in UpdateLogDisplay. A change there has to be made here too.
    const double listRow = 30 + 3 * lh + 90 + 60;
    const double preferred = kPlayersHeight + logPlayerHeight_ - kLogPlayerHeight;
    const double least = kLeastLogPlayerHeight + 60 + kLeastCGPlayerHeight;
    // At 240 twips a line listRow is 900; with preferred at 1695 and least at 1055, a room of 3000
    // gives the players 1695, one of 2000 gives 1100, and one of 1500 gives 1055. The inner
    // minimum keeps the bounds in order.
    return RoundHalfEven32(std::clamp(room - listRow, std::min(least, preferred), preferred));
}

// Runs when the panel is resized and at the end of UpdateSettings, and arranges the players by
// which of the two features are on.
void frmSplitDisplay::picPlayers_Resize() {
    const double W = Twips(picPlayers->width());
    const double H = Twips(picPlayers->height());
    if (W < kMinPlayersWidth) return;
    const int count = static_cast<int>(ctlCGPlayer.size());
    if (logFeature_ && cartGroupFeature_) {
        // A short panel takes its height from the break player's item list first.
        const double logHeight = std::clamp<double>(H - 60 - kLeastCGPlayerHeight,
                                                    kLeastLogPlayerHeight, logPlayerHeight_);
        // In a panel of 1055 twips, 560 go to the gap and the least cart-group height, which
        // leaves the log player its least, 495.
        ctlLogPlayer->setGeometry(PxRect(0, 0, W, logHeight));
        // Read back from the placed player, so that its rounding to pixels is already included.
        const double rowTop = RoundHalfEven32(Twips(ctlLogPlayer->y() + ctlLogPlayer->height()) + 60);
        // Whole pixels shared out, so that the players meet alike wherever the width falls.
        const int top = Px(rowTop);
        const int width = picPlayers->width();
        for (int i = 1; i <= count; ++i) {
            // One player's right edge is the next one's left: four players in 501 pixels start at
            // 0, 125, 250 and 375, and the last is 126 wide. Equal rounded widths would leave a
            // gap or overlap.
            const int left = (i - 1) * width / count;
            ctlCGPlayer[i - 1]->setGeometry(left, top, i * width / count - left,
                                            picPlayers->height() - top);
        }
    } else if (logFeature_) {
        ctlLogPlayer->setGeometry(PxRect(0, 0, W, H));
    } else {
        // Two columns: players 1 and 2 above, 3 and 4 below.
        const double cellWidth = RoundHalfEven32(W / 2);
        const double cellHeight = RoundHalfEven32(H / 2);
        for (int i = 1; i <= count; ++i)
            ctlCGPlayer[i - 1]->setGeometry(PxRect(
                ((i - 1) % 2) * cellWidth, ((i - 1) / 2) * cellHeight, cellWidth, cellHeight));
    }
}

// ---- Renderers -------------------------------------------------------------------------------

void frmSplitDisplay::SetRenderer(GraphicsRenderer* renderer) {
    // Cut first, so that a renderer no longer in use cannot recolour the window, and setting the
    // same one twice does not connect it twice.
    if (clsRenderer) disconnect(clsRenderer, nullptr, this, nullptr);
    clsRenderer = renderer;
    if (clsRenderer)
        hvGeneral::ConnectGuarded(clsRenderer.data(), &GraphicsRenderer::FactorsChanged, this,
                                  &frmSplitDisplay::ApplyRendererColours);
    // The signal tells of later changes, so the present colour is applied here; a null renderer
    // brings back the design colour.
    ApplyRendererColours();
}

void frmSplitDisplay::SetRenderers(GraphicsRenderer* renderer, GraphicsRenderer* red,
                                   GraphicsRenderer* green, GraphicsRenderer* yellow) {
    // The row colours are stored before the redraw that uses them; for a null one UpdateLogDisplay
    // takes its fixed renderer. No signal of theirs is connected here, so a change inside one
    // appears with the next drawing.
    redRenderer_ = red;
    greenRenderer_ = green;
    yellowRenderer_ = yellow;
    SetRenderer(renderer);
    if (clsSplit) UpdateLogDisplay(false);
}

// The list is not coloured here: UpdateLogDisplay clears it, to the yellow renderer's frame colour
// while the log feature is on.
void frmSplitDisplay::ApplyRendererColours() {
    const qint32 back = clsRenderer ? clsRenderer->BackColour() : kDesignBack;
    SetBack(this, back);
    SetBack(picPlayers, back);
    SetBack(lblAdBreakListDesc, back);
    hovSplitName->SetBackColour(back);
}

// ---- The break list --------------------------------------------------------------------------

void frmSplitDisplay::DisplayBreak(float breakTime) {
    // A negative time is stored without a redraw; -1 is replaced at the split's next settings
    // change.
    DisplayBreakTime = breakTime;
    if (breakTime >= 0) UpdateLogDisplay(false);
}

// Marks the row's top edge with a strip three pixels high. It is an inversion, so the next call
// for the same row takes it away; calls have to come in pairs unless the list is redrawn in
// between.
void frmSplitDisplay::InvertDragMark(qint16 row) {
    if (row < 1 || row >= BreakRows.size()) return;
    const int top = Px(BreakRows[row].Top);
    picLog->Invert(QRect(QPoint(Px(15), top - 1), QPoint(Px(Twips(picLog->width()) - 20), top + 1)));
}

// Y is in twips, and a result of 0 means no row. The 30 twips between the top of a row's box and
// its first line belong to no row, nor does the gap between boxes.
qint16 frmSplitDisplay::GetBreakRowAtY(float Y) const {
    for (qint16 row = 0; row < BreakRows.size(); ++row)
        if (BreakRows[row].Top <= Y && Y <= BreakRows[row].Bottom) return row;
    return 0;
}

// Draws the breaks from the display time onwards and rebuilds the rows, tips and text lines along
// with them. With JumpToCurrentBreak the display time first moves to the current break; otherwise
// the list keeps its starting point.
void frmSplitDisplay::UpdateLogDisplay(bool JumpToCurrentBreak) {
    hvGeneral::Trace trace(QStringLiteral("UpdateLogDisplay"));
    if (!logFeature_) {
        picLog->Clear(clsRenderer ? clsRenderer->BackColour() : kDesignBack);
        picLog->update();
        return;
    }
    GraphicsRenderer* red = redRenderer_ ? redRenderer_.data() : &fixedRed_;
    GraphicsRenderer* green = greenRenderer_ ? greenRenderer_.data() : &fixedGreen_;
    GraphicsRenderer* yellow = yellowRenderer_ ? yellowRenderer_.data() : &fixedYellow_;
    const qint32 background = yellow->FrameColour();
    // Cleared before the checks that follow, so that leaving early shows an empty list.
    QImage& canvas = picLog->Clear(background);
    // This queues the painting, which then happens after the painter on the image has ended.
    picLog->update();
    if (!Splits || !Splits->Settings()) return trace.Exit(QStringLiteral(" as no Settings Object"));
    if (!clsSplit) return trace.Exit(QStringLiteral(" as no Split Object"));
    const cSettings& settings = *Splits->Settings();

    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSize(settings.DisplayLogUseLargeFont ? 16 : 10);
    // PlayersHeight measures the widget's font, so it has to be the one the rows are drawn with.
    picLog->setFont(font);
    if (!clsSplit->HasLogItems()) return trace.Exit(QStringLiteral(" as no Log in Split"));

    const SDate current = clsSplit->GetCurrentBreakDate();
    if (JumpToCurrentBreak) DisplayBreakTime = current.Seconds;
    SetTitle(current.Day <= 0
                 ? clsSplit->SplitName
                 : clsSplit->SplitName + QStringLiteral(" : ") +
                       QLocale().toString(DateTimeUtilities::DateTimeOf(current.Day).date(),
                                          QStringLiteral("dd MMM yyyy")));

    BusyCursor busy;
    // Entry 0 is a placeholder: real rows count from 1, and 0 is free to mean no row.
    BreakRows = {BreakRow{}};
    // A fresh drawing holds no drop mark.
    if (DragRow > 0) DragRow = 0;
    breakLines_.clear();
    itemTips_.clear();
    TwipsPainter pen(canvas, font);
    const double W = Twips(picLog->width());
    const double H = Twips(picLog->height());
    const double lh = pen.LineHeight();
    // The columns follow the list's font: the titles start after the widest time, the cart
    // numbers end where a length still fits after them, and the titles take the rest.
    const double gap = 120;
    const double titleLeft = 60 + pen.Width(QStringLiteral("00:00")) + gap;
    // Room to the right of the cart numbers: a length and three gaps. If the length is 600 twips
    // wide, the numbers end 960 from the right edge.
    const double refMargin = pen.Width(QStringLiteral(" 00:00")) + 3 * gap;
    const QColor buttonText = QApplication::palette().color(QPalette::ButtonText);
    const qint32 frame = yellow->FrameColour();
    const GeneralUtilities::TextMeasure measure = [&pen](const QString& text) {
        return pen.Width(text);
    };

    float t = Splits->GetFirstBreakTimeByTime(DisplayBreakTime);
    double penY = 30;
    // Each pass draws one break. The loop ends when there is no break for the time, when the next
    // row would not fit whole, or when less than 60 twips are left.
    do {
        double audioTotal = 0, scheduledTotal = 0;
        float shortest = 0, longest = 0, priority = 0;
        bool mismatch = false;
        const LogItemsPtr largest = Splits->GetLargestBreak(t);
        if (!largest) break;
        // The count comes from the largest break at this time, not from this split's own, so a
        // shorter break still gets a row of that height.
        const int count = largest->Count();
        Splits->GetBreakLengths(DateTimeUtilities::MakeStamp(current.Day, t), shortest, longest,
                                priority);
        const qint16 idx = clsSplit->GetBreakIndexByTime(t);
        LogItemsPtr items;
        if (idx <= 0) {
            // The split has no break at this time: the row is red and without items, and its index
            // keeps the menu away from it.
            mismatch = true;
        } else {
            items = clsSplit->GetBreak(idx, 1, true);
            const double length = items ? items->TotalLength(false) : 0;
            const float threshold = settings.BreakLengthMismatchThreshold;
            // With a shortest of 58, a longest of 62 and a threshold of 3, a length of 60 matches:
            // 61 is not below it and 59 not above. A length of 64 does not, as 61 is below it.
            mismatch = shortest + threshold < length || longest - threshold > length;
        }

        const int rowTop = RoundHalfEven32(penY);
        // One line for each item, one for the total, and 90 of padding: two items at 240 a line
        // make 810.
        const int rowH = RoundHalfEven32((count + 1) * lh + 90);
        // A row that the list cannot hold whole is left out, the first one excepted: half a
        // row reads as a break of fewer items.
        if (BreakRows.size() > 1 && rowTop + rowH > H) break;
        // An exact comparison: the current break is recognised when its seconds are the very
        // number the splits return for it.
        const bool isCurrent = t == current.Seconds;
        // A mismatch outweighs the current break, which is then red too; the text line still marks
        // it with "> ".
        GraphicsRenderer* renderer = mismatch ? red : (isCurrent ? green : yellow);
        const char* colourName = mismatch ? "red" : (isCurrent ? "green" : "yellow");
        // Counted in steps of 15 twips, so that the box lies on whole pixels: a rowTop of 30 and a
        // rowH of 810 give a box from 30 to 840.
        const int step = RoundHalfEven32(rowTop / 15.0);
        pen.Box(30, 15 * step, 15 * RoundHalfEven32(W / 15 - 3), 15 * RoundHalfEven32(rowH / 15.0 + step),
                renderer->BaseColour(), true);

        penY += 30;
        // The bottom is filled in while the row is drawn. The index may be 0 or less, so users of
        // a row have to test it before asking the split for a break.
        BreakRows << BreakRow{RoundHalfEven32(penY), 0, idx};
        BreakRow& row = BreakRows.last();
        const QString time = Seconds(t, 1).left(5);
        pen.Text(60, penY, time, mismatch ? kBlack : kTimeRed);

        QStringList itemTexts;
        if (idx >= 1 && items) {
            for (int i = 1; i <= items->Count(); ++i) {
                const LogItemPtr item = items->Item(i);
                // An empty entry takes no line, and the next item moves up.
                if (!item) continue;
                const int itemTop = RoundHalfEven32(penY);
                const QString ref = item->HDReference();
                QString title = item->Title().trimmed();
                if (title.isEmpty() && item->HDItem()) title = item->HDItem()->Title();
                // The full title is kept for the tip, as the drawn one may be cut.
                const QString whole = title;
                // What remains between the time column and the cart number, less one gap, so that
                // a long title never runs into the number.
                title = ElideText::ToWidth(title, W - pen.Width(ref) - refMargin - gap - titleLeft,
                                                       measure);
                pen.Text(titleLeft, itemTop, title, buttonText);
                pen.Text(W - pen.Width(ref) - refMargin, itemTop, ref, buttonText);

                QString text;
                bool hasAudio = true;
                if (ref == LogItems::TimeStretchReference) {
                    text = Seconds(item->TimeStretchLength(), 202);
                    // Replaces the scheduled total gathered so far instead of adding to it; items
                    // after this one add to the new value.
                    scheduledTotal = item->TimeStretchLength();
                } else if (item->AudioLength() > 0) {
                    const float scheduled = item->ScheduledLength();
                    const float audio = item->AudioLength();
                    text = Seconds(scheduled, 202);
                    scheduledTotal += scheduled;
                    audioTotal += audio;
                    const float threshold = settings.AudioLengthMismatchThreshold;
                    // Beyond the threshold the real length goes in front in brackets: with 30
                    // scheduled, 33 of audio and a threshold of 2, 32 is below 33, so both are
                    // shown.
                    if (scheduled - threshold > audio || scheduled + threshold < audio)
                        text = QStringLiteral("(") + Seconds(audio, 202).trimmed() +
                               QStringLiteral(") ") + text;
                } else if (item->ScheduledLength() > 0) {
                    // Without audio the scheduled length stands in brackets and counts towards the
                    // scheduled total, but not towards the audio total.
                    hasAudio = false;
                    text = QStringLiteral("(") + Seconds(item->ScheduledLength(), 202) +
                           QStringLiteral(")");
                    scheduledTotal += item->ScheduledLength();
                } else {
                    // Neither length is known, so the item adds nothing to the totals.
                    hasAudio = false;
                    text = QStringLiteral("(X)");
                }
                const int lenX = RoundHalfEven32(W - pen.Width(text) - 120);
                if (!hasAudio)
                    pen.Box(lenX - 15, itemTop + 15, W - 120, itemTop + lh - 15,
                            GeneralUtilities::ContrastColour(kRed), false);
                // Red lengths on a red (mismatch) row would not be seen.
                pen.Text(lenX, itemTop, text, mismatch && hasAudio ? kBlack : kTimeRed);
                penY = itemTop + lh;
                // The end of this item for now, used by its tip; the whole row's end is set after
                // the total.
                row.Bottom = RoundHalfEven32(penY);
                // The last line of a full row is left out, because the line above the total falls
                // at the same height.
                if (i < count) pen.Line(titleLeft, row.Bottom, W - 120, row.Bottom, frame);
                itemTexts << title + QLatin1Char(' ') + ref + QLatin1Char(' ') + text.trimmed();
                itemTips_ << ItemTip{itemTop, row.Bottom,
                                     whole + QLatin1Char(' ') + ref + QLatin1Char(' ') + text.trimmed()};
            }
        }

        // Worked out from the largest break's count, so the total stays at the foot of the row
        // when this split has fewer items.
        const int totY = RoundHalfEven32(count * lh + rowTop + 30);
        pen.Line(titleLeft, totY, W - 120, totY, frame);
        QString total;
        // Scheduled lengths alone do not make a total: with no audio in the break dashes are
        // shown.
        if (audioTotal <= 0) {
            total = QStringLiteral("--:--");
        } else if (settings.TimeStretchLogItems && scheduledTotal > 0) {
            // With time stretching on, the scheduled total leads, and the audio's is put before it
            // in brackets when they differ by more than the threshold.
            total = Seconds(scheduledTotal, 203);
            const float threshold = settings.AudioLengthMismatchThreshold;
            if (scheduledTotal - threshold > audioTotal || scheduledTotal + threshold < audioTotal)
                total = QStringLiteral("(") + Seconds(audioTotal, 202).trimmed() +
                        QStringLiteral(") ") + total;
        } else {
            total = Seconds(audioTotal, 203);
        }
        const int totX = RoundHalfEven32(W - pen.Width(total) - 120);
        const QString label = QStringLiteral("Total:");
        // The label keeps a fixed place 1500 twips from the right edge and moves left when a wide
        // total needs the room, but not past the list's left edge.
        pen.Text(std::max(0.0, std::min(W - 1500, totX - 120 - pen.Width(label))), totY, label,
                 kBlack);
        pen.Text(totX, totY, total, kBlack);

        // From here on the row reaches to the end of its box, so a press on the total or on blank
        // lines finds it too.
        row.Bottom = rowTop + rowH;
        itemTexts << label + QLatin1Char(' ') + total;
        // The row as text, for BreakLines: the mark of the current break, the time, the colour in
        // square brackets, then the items and the total.
        breakLines_ << QStringLiteral("%1%2 [%3] %4")
                           .arg(isCurrent ? QStringLiteral("> ") : QStringLiteral("  "), time,
                                QLatin1String(colourName), itemTexts.join(QStringLiteral(" | ")));
        // The small step past t keeps the search from finding the same break again.
        t = Splits->GetFirstBreakTimeByTime(t + 0.01f);
        // From the top of the row, not from the last item: a first row at 30 that is 810 high puts
        // the next at 900.
        penY = rowTop + rowH + 60;
    } while (penY <= H - 60);
    trace.Finish();
}

void frmSplitDisplay::picLog_MouseDown(Qt::MouseButton button, int y, const QPoint& globalPos) {
    hvGeneral::Guarded([&] {
        if (BreakRows.isEmpty() || !clsSplit) return;
        // The rows are recorded in twips, while the mouse reports pixels.
        const qint16 index = GetBreakRowAtY(static_cast<float>(Twips(y)));
        // The menu needs the right button and a row whose break this split really has.
        if (index == 0 || BreakRows[index].BreakIndex < 1 || button != Qt::RightButton) return;
        ShowBreakMenu(index, globalPos);
    });
}

void frmSplitDisplay::ShowBreakMenu(qint16 index, const QPoint& globalPos) {
    // A copy, because a redraw while the menu is open rebuilds BreakRows.
    const BreakRow row = BreakRows[index];
    picLog->MarkSelected(QRect(QPoint(Px(15), Px(row.Top)),
                         QPoint(Px(Twips(picLog->width()) - 20), Px(row.Bottom))));
    // The menu runs its own event loop: the window may be gone when it returns.
    QPointer<frmSplitDisplay> self(this);
    emit EditLogMenuRequested(SplitNumber(), clsSplit->GetBreakTime(row.BreakIndex), globalPos);
    // The redraw also removes the frame that marked the row.
    if (self) UpdateLogDisplay(false);
}

// Without a mouse position the row has to be chosen: the current break's if it is on the list,
// otherwise the first row that has a break.
void frmSplitDisplay::picLog_KeyboardMenu() {
    hvGeneral::Guarded([&] {
        // Fewer than two entries means there is just the placeholder.
        if (BreakRows.size() < 2 || !clsSplit) return;
        qint16 chosen = 0;
        for (qint16 i = 1; i < BreakRows.size(); ++i) {
            if (BreakRows[i].BreakIndex < 1) continue;
            if (chosen == 0) chosen = i;
            if (BreakRows[i].BreakIndex == clsSplit->GetCurrentBreakIndex()) {
                chosen = i;
                break;
            }
        }
        if (chosen == 0) return;
        const BreakRow& row = BreakRows[chosen];
        // Opened 120 twips from the left edge, at half the row's height, so that it appears beside
        // the framed row.
        ShowBreakMenu(chosen, picLog->mapToGlobal(QPoint(Px(120), Px((row.Top + row.Bottom) / 2))));
    });
}

// ---- Future logs and the cue timer -------------------------------------------------------------

bool frmSplitDisplay::CheckForFutureLogFiles() {
    // The result tells whether a check took place, not whether the logs are there: missing logs
    // also return true. A busy split is not checked and keeps the caption it has.
    if (!logFeature_ || !clsSplit || clsSplit->LogStatus() <= kLastBusyStatus ||
        clsSplit->LogCopyInProgress())
        return false;
    hvGeneral::DebugLog(QStringLiteral("CheckForFutureLogFiles"));
    if (!Splits || !Splits->Settings()) return false;
    const SDate now = DateTimeUtilities::Now();
    // The number of days can depend on the hour, which is passed whole: 53999 seconds are still
    // hour 14.
    const qint16 days = Splits->Settings()->GetLogWarningDaysForDate(
        now.Day, static_cast<qint16>(std::floor(now.Seconds / 3600)));
    if (days <= 0) {
        pnlFutureLogStatus->SetCaption(QStringLiteral("Not checking logs"));
        pnlFutureLogStatus->SetBackColour(kGreen);
        return false;
    }
    // An empty name or a directory does not count as a log.
    auto present = [](const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); };
    QStringList missing;
    // Starts with tomorrow: for 2 days, now.Day + 1 and now.Day + 2 are looked at.
    for (qint32 day = now.Day + 1; day <= now.Day + days; ++day) {
        // A log in either place is enough for the day.
        if (present(clsSplit->GetDestLogFileName(day, false)) ||
            present(clsSplit->GetSourceLogFileName(day, false)))
            continue;
        missing << QLocale::system().toString(DateTimeUtilities::DateTimeOf(day).date(),
                                              QLocale::ShortFormat);
    }
    if (missing.isEmpty()) {
        pnlFutureLogStatus->SetCaption(QStringLiteral("All Logs available"));
        pnlFutureLogStatus->SetBackColour(kGreen);
    } else {
        pnlFutureLogStatus->SetCaption(
            (QStringLiteral("No logs for : ") + missing.join(QStringLiteral(", "))).trimmed());
        pnlFutureLogStatus->SetBackColour(kRed);
    }
    return true;
}

// Cues the current break by itself when the settings ask for it. While the split stays closed each
// tick tries again; in another state it is left alone.
void frmSplitDisplay::tmrLogUpdateInterval_Timer() {
    if (!clsSplit || !Splits || !Splits->Settings() || !Splits->Settings()->CueLogItemsImmediately)
        return;
    // There may be no current break, or one without items, and then there is nothing to cue.
    const LogItemsPtr current = clsSplit->CurrentBreak();
    if (current && current->Count() >= 1 && clsSplit->LogStatus() == Player::StatusClosed)
        clsSplit->BreakCueCurrentIntoPlayer();
}

// ---- Now-playing link ----------------------------------------------------------------------------

void frmSplitDisplay::ConnectToZPR() { zprLink_->ConnectToZPR(); }

bool frmSplitDisplay::SendCurrentInfoToZPR() { return zprLink_->SendCurrentInfoToZPR(); }

void frmSplitDisplay::UpdateZPRStatus() {
    const qint32 colour = ZPRStatusColour();
    // The colour is set just when it differs, as the link may report the same state again.
    if (pnlZPRStatus->BackColour() != colour) pnlZPRStatus->SetBackColour(colour);
    pnlZPRStatus->SetCaption(zprLink_->StatusCaption());
    // A narrow split shows the state cut short.
    pnlZPRStatus->setToolTip(zprLink_->StatusCaption().trimmed());
    pnlZPRStatus->show();
    // The panel lies over the status bar's own one and would otherwise be able to end up beneath
    // it.
    pnlZPRStatus->raise();
}

QString frmSplitDisplay::ZPRStatusText() const { return pnlZPRStatus->Caption(); }

qint32 frmSplitDisplay::ZPRStatusColour() const {
    const qint32 colour = zprLink_->StatusColour();
    // The button-face value is a marker here: it is replaced by the palette's button colour at the
    // time of asking, so the panel follows the desktop's theme.
    return colour == cZPRLink::kButtonFaceColour
               ? WinColourValue(QApplication::palette().color(QPalette::Button))
               : colour;
}

// ---- What the window shows ---------------------------------------------------------------------

QString frmSplitDisplay::Caption() const { return hovSplitName->Caption(); }

void frmSplitDisplay::SetTitle(const QString& title) {
    hovSplitName->SetCaption(title);
    // A narrow split cuts its title, the log's date first.
    hovSplitName->setToolTip(title);
}

// An item's bottom is the next one's top, so the bottom is excluded to keep a height from matching
// two. Away from the items the list's general help is given.
QString frmSplitDisplay::ToolTipAt(const QPoint& pixel) const {
    const double y = Twips(pixel.y());
    for (const ItemTip& tip : itemTips_)
        if (y >= tip.Top && y < tip.Bottom) return tip.Text;
    return picLog->toolTip();
}
QStringList frmSplitDisplay::BreakLines() const { return breakLines_; }
QString frmSplitDisplay::FutureLogText() const { return pnlFutureLogStatus->Caption(); }
qint32 frmSplitDisplay::FutureLogColour() const { return pnlFutureLogStatus->BackColour(); }
QWidget* frmSplitDisplay::LogArea() const { return picLog; }
// A reference to the live image, whose content changes with the next drawing; copy it to keep a
// state.
const QImage& frmSplitDisplay::LogImage() const { return picLog->Canvas; }
// Numbered from 1; null for a number outside the players made so far.
uCGPlayer* frmSplitDisplay::CGPlayer(int index) const {
    return index >= 1 && index <= ctlCGPlayer.size() ? ctlCGPlayer[index - 1] : nullptr;
}
