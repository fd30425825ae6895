#pragma once
// One split's window inside the main window: its title, its break list, its break player and
// cart-group players, the future-log warning and the one-second cue timer.
//
// Lengths of the layout and of the break list are worked out in twips (15 to a pixel) and
// turned into pixels only when a control is placed or a line drawn, so that every window
// puts each break at the same height.
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/controls/GraphicsRenderer.h"
#include "engine/cSplit.h"

class QLabel;
class QMimeData;
class QProgressBar;
class cSplitRemote;
class cSplits;
class cZPRLink;
class uCGPlayer;
class uHoverButton;
class uLogPlayer;
class uPanel;
class uStatusBar;

// A break row of the last drawing of the list, in twips from the list's top.
struct BreakRow {
    qint32 Top = 0;
    qint32 Bottom = 0;
    // The break's number in the split's log (from 1); 0 when this split lacks the break.
    qint16 BreakIndex = 0;
};

class frmSplitDisplay : public QWidget {
    Q_OBJECT
public:
    explicit frmSplitDisplay(QWidget* parent = nullptr);
    ~frmSplitDisplay() override;

    // Time of day in seconds of the first break the list shows; -1 none.
    float DisplayBreakTime = -1;
    // The rows of the last drawing; entry 0 stands for no row. Empty until the first drawing.
    QList<BreakRow> BreakRows;
    // The break row marked as the target of a dragged cart: 0 none, -1 right after a drop.
    qint16 DragRow = 0;
    // What went wrong when the remote listener was last (re)started; shown on activation.
    QString LastNetError;

    // Binds the window to a split, then UpdateSettings.
    void SetSplit(cSplit* split);
    // The station's splits, for the break lengths and the cue rules; also its remote's.
    void SetSplits(cSplits* splits);
    cSplit* Split() const { return clsSplit; }
    // The log feature, handed over by the main window: while off the display shows no log.
    void SetLogFeatureEnabled(bool on) { logFeature_ = on; }
    // The cart-group feature, handed over the same way: while off no cart-group player shows.
    void SetCartGroupFeatureEnabled(bool on) { cartGroupFeature_ = on; }
    // The bound split's number; 0 while unbound.
    qint16 SplitNumber() const;
    void UpdateSettings();
    // Redraws the whole list, first moving it to the split's current break when asked.
    void UpdateLogDisplay(bool JumpToCurrentBreak);
    // Stores the time; a time of 0 or more also redraws the list from it.
    void DisplayBreak(float breakTime);
    // The first row whose top and bottom hold Y (twips); 0 for none.
    qint16 GetBreakRowAtY(float Y) const;
    // Refreshes the future-log panel; true when a check was made.
    bool CheckForFutureLogFiles();
    // The link to the now-playing application: (re)opened from the split's settings, and
    // the split's current items sent on it.
    void ConnectToZPR();
    bool SendCurrentInfoToZPR();
    cZPRLink* ZPRLink() const { return zprLink_; }
    // The split's remote-control server (port 6950 + the split's number).
    cSplitRemote* Remote() const { return remote_; }
    QString ZPRStatusText() const;
    qint32 ZPRStatusColour() const;

    // The main window's renderers: the default one gives the window its back colour, the
    // others colour the break rows (red a mismatch, green the current break, yellow the rest,
    // whose frame colour is also the list's background). Missing ones take fixed colours.
    void SetRenderer(GraphicsRenderer* renderer);
    void SetRenderers(GraphicsRenderer* renderer, GraphicsRenderer* red, GraphicsRenderer* green,
                      GraphicsRenderer* yellow);

    // The one-second cue timer's body: cues the split's current break into a closed log
    // player when the settings ask for immediate cueing.
    void tmrLogUpdateInterval_Timer();
    bool CueTimerActive() const { return tmrLogUpdateInterval.isActive(); }

    // What the window shows, for the main window's menus and for tests.
    QString Caption() const;
    // The tool tip of the break list at that place (pixels): the whole title, cart and length
    // of the item drawn there, else the list's hint.
    QString ToolTipAt(const QPoint& pixel) const;
    // One line per drawn row: "> " for the split's current break, else two blanks; the time;
    // the row's colour in brackets; each item as title, cart and length text; the total.
    //   "> 10:02 [green] Bakery Morning Offer 901 0:20 | Garden Centre 902 0:15 | Total: 00:35"
    QStringList BreakLines() const;
    QString FutureLogText() const;
    qint32 FutureLogColour() const;
    QWidget* LogArea() const;
    QWidget* PlayersArea() const { return picPlayers; }
    uHoverButton* TitleButton() const { return hovSplitName; }
    uLogPlayer* LogPlayer() const { return ctlLogPlayer; }
    // Cart-group player 1 to 4; none before it was made.
    uCGPlayer* CGPlayer(int index) const;
    uStatusBar* StatusBar() const { return StatusBar1; }
    // The list as last drawn, in pixels.
    const QImage& LogImage() const;

    // A cart drag text over the list at pixel row `y` (or leaving it): marks the break row
    // under it; true when a cart would be copied. The drop puts the cart (a list cart's carts,
    // in their order) at the top of that row's break in the split's log; true when the split
    // saved it, and only then is the master told.
    // The break menu from the keyboard (the Menu key or Shift+F10 on the focused list): for the
    // current break's row where the list shows it, else for the first row shown.
    void picLog_KeyboardMenu();
    bool picLog_OLEDragOver(const QMimeData* data, int y, bool leaving);
    bool picLog_OLEDragDrop(const QMimeData* data, int y);

signals:
    // The operator right-clicked the row of a break: the main window shows its break menu
    // (tagged with the break's time of day in seconds) at that place, before this returns.
    void EditLogMenuRequested(qint16 splitNumber, float breakTime, QPoint globalPos);
    // The future-log panel was clicked: the main window opens that split's log viewer.
    void ViewLogRequested(qint16 splitNumber);
    // On-air control switched reconcile logging: the main window's logging caption.
    void LoggingChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Only the owner ends the window, by deleting it; a close request is refused.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    cSplits* Splits = nullptr;
    class BreakList;

    // Runs a handler so that nothing it throws leaves it.
    void Form_Activate();
    void Form_Resize();
    void picPlayers_Resize();
    // The players' panel's height, twips, in `room` twips shared with the break list.
    double PlayersHeight(double room) const;
    void picLog_MouseDown(Qt::MouseButton button, int y, const QPoint& globalPos);
    void ShowBreakMenu(qint16 index, const QPoint& globalPos);
    void ApplyRendererColours();
    // Drag and drop on the list.
    bool picLog_DragEvent(QEvent* event);
    bool DragRowHasBreak(qint16 row) const;
    // Draws or removes (drawn again) the drop mark at the top of a row.
    void InvertDragMark(qint16 row);
    void BindSplitEvents();

    // Split events.
    void clsSplit_CurrentBreakChanged();
    void clsSplit_SettingsChanged();
    void clsSplit_ImportingLogFileStart();

    void SendCurrentLogItemInformation(qint16 Destination);
    void UpdateZPRStatus();

    QPointer<cSplit> clsSplit;
    bool logFeature_ = true;
    bool cartGroupFeature_ = true;
    QPointer<::Players> clsEvPlayers;
    QPointer<GraphicsRenderer> clsRenderer;
    QPointer<GraphicsRenderer> redRenderer_, greenRenderer_, yellowRenderer_;
    GraphicsRenderer fixedRed_{255}, fixedGreen_{65280}, fixedYellow_{65535};
    QList<QMetaObject::Connection> splitConnections_;

    uHoverButton* hovSplitName = nullptr;
    QWidget* picPlayers = nullptr;
    uLogPlayer* ctlLogPlayer = nullptr;
    QList<uCGPlayer*> ctlCGPlayer;
    QLabel* lblAdBreakListDesc = nullptr;
    BreakList* picLog = nullptr;
    QWidget* lineBottomdark = nullptr;
    QWidget* LineBottomLight = nullptr;
    uStatusBar* StatusBar1 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    uPanel* pnlZPRStatus = nullptr;
    cZPRLink* zprLink_ = nullptr;
    cSplitRemote* remote_ = nullptr;
    uPanel* pnlFutureLogStatus = nullptr;
    QTimer tmrLogUpdateInterval;

    // The title in full also as its tool tip.
    void SetTitle(const QString& title);

    QStringList breakLines_;
    // The items of the last drawing, top and bottom in twips, with their text in full.
    struct ItemTip {
        int Top = 0;
        int Bottom = 0;
        QString Text;
    };
    QList<ItemTip> itemTips_;
    int logPlayerHeight_ = 0;  // twips
    int zprPanelWidth_ = 0;    // pixels: the link panel's width where the bar has room
};
