#pragma once
// The main window: start-up, the split displays tiled, the transport buttons, the 100 ms main
// loop and the orderly shut-down.
#include <QFrame>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "hardware/IHardware3Callback.h"
#include "ui/MainLoop.h"
#include "ui/PressGuard.h"
#include "engine/cSplits.h"
#include "common/widgets/frmAudioBrowser.h"
#include "network/frmNetworkManager.h"

struct SupportFileSplits;
class frmAdLogViewer;

class GraphicsRenderServices;
class HVDirectory;
class PlaySysAudio;
class cCommandProcessor;
class PlaySysGeneral;
class GraphicsRenderer;
class QAction;
class QMenu;
class QTabBar;
class frmHardwareManager3;
class frmSplash;
class frmQuickWebBrowser;
class ScreenSaverInhibitor;
class SleepInhibitor;
class frmSplitDisplay;
class uClockStrip;
class uHWndGrab;
class uHoverButton;
class uPanel;
class uStatusBar;

// The program's one splits object while the main window holds it, for tests to look at; set at
// start-up and cleared at shutdown by the main window alone. Everything else is handed the
// object by its owner.
extern cSplits* Splits;

class frmMain : public QMainWindow,
                public ISplitDisplays,
                public IHardware3Callback,
                public IAudioBrowserHost {
    Q_OBJECT
public:
    // The engine's limit.
    static constexpr qint16 kMaxSplits = 12;
    static constexpr int kCartGroupButtons = 20;
    static constexpr int kMinWidth = 1000;
    static constexpr int kMinHeight = 650;
    // The program started with only this argument answers whether the sound card can be used.
    static constexpr const char* kProbeAudioSwitch = "--probe-audio";

    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The program's title, "Halvane Orvane Network v4.0" for version 4.0.x: the main window's
    // caption and the caption of its message boxes.
    static QString Title();
    static inline const QString kProductName = QStringLiteral("OrvaneNet4");

    // The start-up sequence. False when the program must end; whatever was started is shut
    // down again.
    bool Startup();
    // Loads the profile into the engine and builds the split displays; runs again after the
    // general settings changed. False when the profile could not be loaded.
    bool LoadSettings();
    // The shut-down sequence; safe to call more than once.
    void Shutdown();
    void CheckForFutureLogFiles(qint16 split) override;

    // The caption of split n's entries in the View Log and Split Settings menus, each with an
    // access key of its own.
    static QString SplitMenuCaption(qint16 split, const QString& name);
    // The places of n split displays in a client area of that size, in split order.
    static QList<QRect> TileRects(int n, const QSize& client);
    // Too narrow a screen for the window's controls.
    static bool ScreenTooNarrow(int widthPixels) { return widthPixels < kMinWidth; }

    GraphicsRenderer* DefaultRenderer() const { return clsRenderer; }
    GraphicsRenderer* GreenRenderer() const { return GreenGraphicsRenderer; }

    MainLoop& Loop() { return loop_; }
    // The displays of splits 1 to the number of splits, in order.
    QList<frmSplitDisplay*> SplitDisplays() const;
    QMenu* EditLogMenu() const { return mnuEditLog; }
    // The break menu as the operator opens it on a row: tagged with the break's time.
    void ShowEditLogMenu(float breakTime, const QPoint& globalPos);

    // The commands of the transport buttons, the scroll buttons and the menus. A press of Play,
    // Re-Cue, Dump or a cart-group button that repeats the one before it within the press
    // guard's time (a double-click, a key's repeat, a bouncing hardware contact) is taken once.
    void cmdPlayBreak_Click();
    void cmdReCueBreak_Click();
    void cmdDumpBreak_Click();
    void cmdDumpGroups_Click();
    void ScrollDisplayUp();
    void ScrollDisplayDown();
    void ScrollToCurrent();
    // "Set This Break to play next" with the break menu's tag.
    void mnuEditSetnext_Click();
    // "Edit this Break" with the break menu's tag: the break editor, modal.
    void mnuEditBreak_Click();
    // The log viewer on that split's log of tomorrow, modeless; one window for every split.
    void mnuViewLogSplit_Click(qint16 Index);
    frmAdLogViewer* LogViewer() const;
    void mnuDisplayCartGroups_Click();
    void mnuSplitUpdateFutureWarning_Click();

    // ---- Cart-group buttons, ranges and status panels --------------------------------------
    static constexpr qint16 kLastRangeBase = 380;
    // Button i fires group DisplayCartGroupRangeBase() + i: 0, 20, ... 380.
    qint16 DisplayCartGroupRangeBase() const { return displayCartGroupRangeBase_; }
    bool CartGroupRangesVisible() const { return cartGroupRangesVisible_; }
    // The range names on the tabs and the chooser, then the current range again.
    void UpdateCartGroupTabs();
    // The twenty buttons' captions and enabled states for the range shown.
    void UpdateCartGroupDisplay();
    // Pages to the range holding NewBase and, with NotifyNetwork, tells the network. False,
    // changing nothing, for a base outside 0 to 380.
    bool SetDisplayCartGroupRangeBase(qint16 NewBase, bool NotifyNetwork);
    void ToggleCartGroupRangeDisplay();
    void ShowCartGroupRangeDisplay();
    void HideCartGroupRangeDisplay();
    // The keys go to the shown range's panel of the list, while the list shows.
    void FocusCurrentRangePanel();
    // Fires group base + Index (1 to 20) on the slave stations and the splits.
    void hovCartGroup_Click(int Index);
    // A group fired by any route lights its button for a moment while the buttons show it;
    // nothing waits meanwhile.
    static constexpr int kCartGroupFlashMs = 250;
    void CartGroupPlayed(qint16 GroupNumber) override;
    void pnlCartGroupRange_Click(int Index);
    void UpdateNetMasterCaption();
    void UpdateLoggingCaption();
    // The link manager; none before start-up and after shut-down.
    frmNetworkManager* NetworkManager() const { return networkManager_.get(); }
    void ShowNetworkManager();
    // The audio browser's speech; this program speaks nothing.
    void Speak(const QString& text) override;
    void StopSpeaking() override;

    // ---- Menus and shortcut keys (frmMain.Menus.cpp) --------------------------------------
    // The keys that work in every window of the program, with Ctrl held: the key to go on
    // with, 0 when it was used. A held key's repeats never reach it: they press nothing (only
    // the scroll keys go on scrolling).
    int ProcessShortcutKey(int key, Qt::KeyboardModifiers modifiers,
                           const QString& cart = QString()) override;
    GraphicsRenderer* Renderer() override { return clsRenderer; }
    QWidget* PadOwner() override { return this; }
    // The audio browser, from start-up to shut-down.
    frmAudioBrowser* AudioBrowserWindow() const;
    void mnuJump_Click();
    // Cues the first break at or after `when` everywhere and tells the slaves.
    void JumpTo(const SDate& when);
    void mnuAudioBrowser_Click();
    void mnuEditCommands_Click();
    void mnuHardwareSettings_Click();
    void mnuCreateSupportFile_Click();
    void mnuUpdateInfo_Click();
    // The operator's manual: its page's file, empty where the manual is not installed, and
    // the page shown in the program's web browser window.
    static QString HelpFile(const QString& page);
    void ShowHelp(const QString& page);
    void mnuHelpAbout_Click();
    void statusMain_PanelClick(const QString& key);
    QString SlavesMessage() const;
    SupportFileSplits SupportSplits() const;
    // "&Orvane (Network) Settings": the general settings dialog; confirmed, the settings load
    // runs again.
    void mnuOrvaneSettings_Click();
    void mnuGlobalCartrixSettings_Click();
    void mnuOrvaneFileLocations_Click();
    // Split Index's settings dialog; confirmed, the captions follow its name and the other
    // displays redraw.
    void mnuSplitSettings_Click(qint16 Index);
    // After the cart group editor, confirmed or not: the master is told and the tabs follow.
    void CartGroupsEdited();
    // Settings, Cart Groups: the cart group dialog on this program's splits.
    void mnuCartGroupSettings_Click();

    // ---- Hardware ---------------------------------------------------------------------------
    // A changed line of the cards: an input's action is carried out (play the current break,
    // a cart group, kill all audio, set the clock, run a command, switch logging, serial
    // input or the master).
    void ProcessHardware(qint16 CardNumber, qint16 LineNumber) override;
    void PreSetHardware(qint16 CardNumber, qint16 LineNumber, qint32& NewValue, bool& Cancel) override;
    void PostSetHardware(qint16 CardNumber, qint16 LineNumber, qint32 LineValue) override;
    // The hardware manager window, from start-up to shut-down.
    frmHardwareManager3* HardwareManager() const;
    // The program's command processor, from the start-up to the shut-down.
    cCommandProcessor* CommandProcessorObject() const { return commandProcessor_.get(); }
    // The log feature as the command line left it.
    bool LogFeatureEnabled() const { return logFeature_; }
    bool CartGroupFeatureEnabled() const { return cartGroupFeature_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Startup's steps; false (having shut down) or throwing when the program must end.
    bool Start();
    void KeepAwake();
    void InstallAudio();
    void BuildControls();
    void BuildMenus();
    void TileDisplays();
    // The smallest size: the window with its frame fits 1000x650 and the screen's free area.
    void FitMinimumToScreen();
    void ctlClockSweep_LayoutChanged();
    void clsRenderer_FactorsChanged();
    void ApplyFeatureVisibility();
    void UpdateSplitMenus(qint16 number);
    // Audio that keeps the source line off plays on some split.
    bool MutingAudioRuns() const;
    void Scroll(bool up);
    void TimerScroll_Timer();
    bool AskQuit();
    void tmrPeriodic_Timer();
    void BuildCartGroupArea(QWidget* parent);
    // Handles the cart-group area's and the status bar's own events; false for the others.
    bool CartGroupAreaEvent(QObject* watched, QEvent* event);
    // The range panel 1 to 20 that `watched` is; 0 for none.
    int RangePanelIndex(const QObject* watched) const;
    // A range panel's keys and focus: the arrow keys move between the panels, Space or Enter
    // shows the range, Escape closes the list. True when the event was used.
    bool RangePanelEvent(int range, QEvent* event);
    void picCartGroups_Resize();
    void FitCartGroupTabs();
    void SizeCartGroupArea();
    void FitCartGroupAreaToWindow();
    void tbsCartGroups_Click(int index);
    void LayoutStatusBar();
    void PlaceMasterStatus();
    QString RangeName(int range) const;
    // Loads the hardware manager on the profile's cards and becomes the hardware callback;
    // unloading closes the cards.
    void LoadHardware();
    void UnloadHardware();
    void BuildCommandMenus();
    void LoadAudioBrowser();
    void UnloadAudioBrowser();
    // Modal, or a window of its own when nobody is there to close it; deleted when closed.
    void ShowDialog(QDialog* dialog);
    // The program's shortcut keys; true when the key was used.
    bool CommandEvent(QObject* watched, QEvent* event);
    // What a shortcut key does: `run` empty for a key that is none; `result` what
    // ProcessShortcutKey gives back after running it; `press` false for a key whose repeats
    // act again (the scroll keys).
    struct ShortcutAction {
        std::function<void()> run;
        int result = 0;
        bool press = true;
    };
    ShortcutAction FindShortcut(int key, Qt::KeyboardModifiers modifiers);
    // A held key's repeat of a shortcut key that presses a command, in a window whose keys
    // reach the shortcut keys: swallowed, true. Sees every key released too.
    bool HeldKeyRepeat(QObject* watched, QEvent* event);
    // The key last released (its place, else its code) and the platform's time of it.
    quint32 releasedKey_ = 0;
    quint64 releasedAt_ = 0;

    // ---- The link manager (frmMain.Network.cpp) ----------------------------------------------
    void LoadNetworkManager();
    void UnloadNetworkManager();
    std::unique_ptr<INetworkManagerHost> networkHost_;
    std::unique_ptr<frmNetworkManager> networkManager_;
    QPointer<QWidget> networkView_;

    // Takes the operator's presses, from the screen, the keys and the hardware alike.
    bool TakePress(const QString& command);
    PressGuard pressGuard_;
    QTimer tmrPeriodic;
    QTimer TimerScroll;
    QString timerScrollTag_;
    MainLoop loop_;
    std::unique_ptr<frmSplash> splash_;
    // Held from start-up to shut-down: the desktop session must not suspend a station on air.
    std::unique_ptr<SleepInhibitor> sleepInhibitor_;
    std::unique_ptr<ScreenSaverInhibitor> screenSaverInhibitor_;
    std::unique_ptr<cSplits> splits_;
    QPointer<frmHardwareManager3> hardwareManager_;
    QPointer<frmAudioBrowser> audioBrowser_;
    QPointer<frmQuickWebBrowser> helpBrowser_;
    const QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> lastKeyReceiver_;
    QPointer<frmAdLogViewer> logViewer_;
    std::array<QPointer<frmSplitDisplay>, kMaxSplits + 1> displays_{};
    bool toolStarted_ = false;
    bool logFeature_ = true;  // "/DisableLog" turns it off
    bool cartGroupFeature_ = true;  // "/DisableCartGroups" turns it off
    // What the start-up opened, handed from here to the objects that use it.
    std::shared_ptr<PlaySysGeneral> playout_;
    std::shared_ptr<PlaySysAudio> cartStore_;
    QString profileName_;
    std::shared_ptr<HVDirectory> directory_;  // none unless the start-up opened one
    std::unique_ptr<cCommandProcessor> commandProcessor_;
    bool started_ = false;
    bool shutDown_ = false;

    std::unique_ptr<GraphicsRenderServices> GraphicsRenderServices_;
    GraphicsRenderer* clsRenderer = nullptr;
    GraphicsRenderer* RedGraphicsRenderer = nullptr;
    GraphicsRenderer* GreenGraphicsRenderer = nullptr;
    GraphicsRenderer* YellowGraphicsRenderer = nullptr;

    QWidget* mdiClient = nullptr;
    QWidget* picCartGroups = nullptr;
    QTabBar* tbsCartGroups = nullptr;
    std::array<uHoverButton*, kCartGroupButtons + 1> hovCartGroup{};
    std::array<QTimer*, kCartGroupButtons + 1> cartGroupFlash_{};
    QWidget* picCartGroupRanges = nullptr;
    std::array<uPanel*, kCartGroupButtons + 1> pnlCartGroupRange{};
    QWidget* picLogScrollButtons = nullptr;
    uPanel* cmdLogUp = nullptr;
    uPanel* cmdLogDown = nullptr;
    uClockStrip* ctlClockSweep = nullptr;
    QWidget* picLogControls = nullptr;
    uHoverButton* cmdPlayBreak = nullptr;
    uHoverButton* cmdReCueBreak = nullptr;
    uHoverButton* cmdDumpBreak = nullptr;
    uHoverButton* cmdDumpGroups = nullptr;
    uPanel* pnlMasterStatus = nullptr;
    uStatusBar* statusMain = nullptr;
    QFrame* lineLogControlsSepDark = nullptr;
    QFrame* lineLogControlsSepLight = nullptr;
    uHWndGrab* uHWndGrab1 = nullptr;

    QMenu* mnuFile = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuSettings = nullptr;
    QMenu* mnuEditLog = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpContents = nullptr;
    QAction* mnuHelpSearch = nullptr;
    QAction* mnuJump = nullptr;
    QAction* mnuExitSep = nullptr;
    QAction* mnuAudioBrowser = nullptr;
    QAction* mnuViewNetManager = nullptr;
    QAction* mnuViewHardwareManager = nullptr;
    QAction* mnuGlobalCartrixSettings = nullptr;
    QAction* mnuCartGroupSettings = nullptr;
    QAction* mnuOrvaneFileLocations = nullptr;
    QAction* mnuEditCommands = nullptr;
    QAction* mnuHardwareSettings = nullptr;
    QAction* mnuOrvaneSettings = nullptr;
    QAction* mnuFileExit = nullptr;
    QAction* mnuViewLogSep = nullptr;
    QMenu* mnuViewLog = nullptr;
    QAction* mnuSplitUpdateFutureSep = nullptr;
    QAction* mnuSplitUpdateFutureWarning = nullptr;
    QAction* mnuDisplayCartGroupsSep = nullptr;
    QAction* mnuDisplayCartGroups = nullptr;
    QMenu* mnuSplitSettingsPop = nullptr;
    QAction* mnuEditSetnext = nullptr;
    QAction* mnuEditBreak = nullptr;
    std::array<QAction*, kMaxSplits + 1> mnuViewLogSplit{};
    std::array<QAction*, kMaxSplits + 1> mnuSplitSettings{};

    qint16 displayCartGroupRangeBase_ = 0;
    bool cartGroupRangesVisible_ = false;
    // The program itself is changing the tab: the tab strip's click must not page.
    bool tabChangedByProgram_ = false;
    int fittedButtonWidth_ = -1;
    QFont fittedButtonFont_;
    // The cart-group area's width in a narrow window: its design, or more for wider fonts.
    int cartGroupsBaseWidth_ = 0;
};
