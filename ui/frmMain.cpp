/*
 * Builds the main window, brings the playout system up around it and turns the operator's buttons,
 * menus and scrolling into calls on the splits. The constructor makes only widgets, menus and
 * connections; Startup runs Start, which creates the renderers, the tool services, the command
 * processor and the splits in that order, and LoadSettings then gives each split a display and
 * cues a break. From then on tmrPeriodic drives loop_ with the current time. The transport buttons
 * tell the link manager before they act on splits_. Shutdown runs once, whichever way it is
 * reached, and takes everything down with users before the things they use.
 */
#include "ui/frmMain.h"
#include "platform/utility/ProgramIdentity.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QTabBar>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "platform/audioengine/AudioBackend.h"
#include "common/cartdecoder/CartAudioDecoder.h"
#include "platform/utility/Clock.h"
#include "platform/controls/ControlUtilities.h"
#include "platform/utility/Conversions.h"
#include "ui/DemoProfile.h"
#include "platform/utility/GeneralUtilities.h"
#include "ui/ScreenSaverInhibitor.h"
#include "ui/SleepInhibitor.h"
#include "platform/controls/GraphicsRenderer.h"
#include "hardware/Hardware3_FN.h"
#include "engine/ILinkManager.h"
#include "common/MessageService.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/audioengine/PortAudioOutput.h"
#include "common/Tools4_Common.h"
#include "network/OrvaneNet4_FN.h"
#include "network/cNetworkControl.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/widgets/frmSplash.h"
#include "network/cSplitRemote.h"
#include "ui/frmSplitDisplay.h"
#include "settings/frmSettings.h"
#include "settings/frmSplitSettings.h"
#include "common/hvGeneral.h"
#include "platform/controls/uClockStrip.h"
#include "platform/controls/uHWndGrab.h"
#include "platform/controls/uHoverButton.h"
#include "platform/controls/uPanel.h"
#include "platform/controls/uStatusBar.h"

// Points at the splits owned by the window's splits_. Start sets it, and Shutdown clears it just
// before the splits are destroyed, so code that uses it must expect null outside that time.
cSplits* Splits = nullptr;

namespace {

const QString kProgramKey = QStringLiteral("Software\\Halvane\\Orvane Network v4");
// The window's design, in twips.
constexpr int kScrollButtonsWidth = 450 / ControlUtilities::kTwipsPerPixel;
constexpr int kClockSweepHeight = 1170 / ControlUtilities::kTwipsPerPixel;
constexpr int kGap = 60 / ControlUtilities::kTwipsPerPixel;
constexpr int kCartGroupsWidth = 150;
// Room kept for the window manager's frame until it is known, in pixels.
constexpr int kTitleBarGuess = 32;
constexpr int kFrameGuess = 2;

// A plain substring search over the whole command line, ignoring case, so a name also matches
// where it only begins a longer word. Where that matters the caller includes the character that
// follows, as with "/DEMO=".
bool Switch(const char* name) {
    return GeneralUtilities::CommandLine().contains(QLatin1String(name), Qt::CaseInsensitive);
}


}  // namespace

// The press guard lasts kMinimumGuardMs, or the desktop's double-click interval where that is
// longer, so that a double click on a button can count as one press. tmrPeriodic is only set up
// here; Start starts it once the splits and displays that a tick works on exist.
frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent),
      pressGuard_(qMax<qint64>(PressGuard::kMinimumGuardMs,
                               QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
    setWindowTitle(Title());
    tmrPeriodic.setInterval(100);
    hvGeneral::ConnectGuarded(&tmrPeriodic, &QTimer::timeout, this, &frmMain::tmrPeriodic_Timer);
    hvGeneral::ConnectGuarded(&TimerScroll, &QTimer::timeout, this, &frmMain::TimerScroll_Timer);
    BuildControls();
    BuildMenus();
    BuildCommandMenus();
    loop_.CartGroupsReloaded = [this] {
        UpdateCartGroupTabs();
        UpdateCartGroupDisplay();
    };
    // splits_ is null both now and after shut-down, so it is tested when the loop calls and not
    // when the callback is stored.
    loop_.CheckZPRSource = [this] {
        if (splits_) splits_->CheckZPRSource();
    };
}

frmMain::~frmMain() { Shutdown(); }

// Takes the first two parts of the build version: "4.2.7" gives "v4.2". A missing part becomes
// empty text, so the split never reads out of range.
QString frmMain::Title() {
    const QStringList version = ProgramIdentity::BuildVersion().split(QLatin1Char('.'));
    return QStringLiteral("Halvane Orvane Network v%1.%2").arg(version.value(0), version.value(1));
}

// ---- Controls --------------------------------------------------------------------------------

void frmMain::BuildControls() {
    // Row 0 holds the cart-group area, the split displays and the scroll buttons from left to
    // right; the clock strip spans all three columns of row 1.
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    picCartGroups = new QWidget(central);
    picCartGroups->setObjectName(QStringLiteral("picCartGroups"));
    picCartGroups->setAutoFillBackground(true);
    picCartGroups->setFixedWidth(kCartGroupsWidth);
    cartGroupsBaseWidth_ = kCartGroupsWidth;
    picCartGroups->hide();
    grid->addWidget(picCartGroups, 0, 0);

    mdiClient = new QWidget(central);
    mdiClient->setObjectName(QStringLiteral("mdiClient"));
    // The area for the splits also changes size when the cart-group area appears or goes, without
    // the window itself being resized. Watching it lets eventFilter tile the displays in that case
    // too.
    mdiClient->installEventFilter(this);
    grid->addWidget(mdiClient, 0, 1);
    // The split displays take whatever the cart-group area leaves, all of it when it is hidden.
    grid->setColumnStretch(1, 1);

    picLogScrollButtons = new QWidget(central);
    picLogScrollButtons->setFixedWidth(kScrollButtonsWidth);
    auto* scroll = new QVBoxLayout(picLogScrollButtons);
    scroll->setContentsMargins(0, 0, 0, 0);
    QFont arial(QStringLiteral("Arial"), 12, QFont::Bold);
    cmdLogUp = new uPanel(picLogScrollButtons);
    cmdLogUp->SetCaption(QStringLiteral("\u25B2"));
    cmdLogDown = new uPanel(picLogScrollButtons);
    cmdLogDown->SetCaption(QStringLiteral("\u25BC"));
    for (uPanel* panel : {cmdLogUp, cmdLogDown}) {
        panel->setFont(arial);
        panel->SetBevelOuter(uPanel::Bevel::Raised);
        scroll->addWidget(panel, 1);
        const bool up = panel == cmdLogUp;
        // Holding the button down starts stepping after 500 ms; TimerScroll_Timer then shortens
        // the interval to 100 ms. The tag tells that shared handler the direction, "0" for up and
        // "1" for down.
        hvGeneral::ConnectGuarded(panel, &uPanel::Pressed, this, [this, up] {
            timerScrollTag_ = up ? QStringLiteral("0") : QStringLiteral("1");
            TimerScroll.setInterval(500);
            TimerScroll.start();
        });
        // Clearing the tag is put off to the next pass of the event loop, so a click signalled
        // directly after the release still finds "DONE". With the panel as context the call is
        // dropped if the panel is destroyed meanwhile.
        hvGeneral::ConnectGuarded(panel, &uPanel::Released, this, [this, panel] {
            TimerScroll.stop();
            // The click that follows a held-down scroll adds no step of its own.
            QTimer::singleShot(0, panel, [panel] { panel->Tag.clear(); });
        });
        // A press shorter than 500 ms never reaches the timer, so the tag is empty and the click
        // scrolls exactly one break.
        hvGeneral::ConnectGuarded(panel, &uPanel::Click, this, [this, panel, up] {
            if (panel->Tag != QLatin1String("DONE")) Scroll(up);
        });
    }
    grid->addWidget(picLogScrollButtons, 0, 2);

    ctlClockSweep = new uClockStrip(central);
    ctlClockSweep->setFixedHeight(kClockSweepHeight);
    hvGeneral::ConnectGuarded(ctlClockSweep, &uClockStrip::LayoutChanged, this,
                              &frmMain::ctlClockSweep_LayoutChanged);
    grid->addWidget(ctlClockSweep, 1, 0, 1, 3);

    cmdDumpGroups = new uHoverButton(ctlClockSweep);
    cmdDumpGroups->setObjectName(QStringLiteral("cmdDumpGroups"));
    cmdDumpGroups->SetCaption(QStringLiteral("Eject\nGroups"));
    cmdDumpGroups->setToolTip(QStringLiteral("Eject all Playing Groups (Ctrl+Alt+Pause)"));
    cmdDumpGroups->setFocusPolicy(Qt::StrongFocus);
    cmdDumpGroups->resize(70, kClockSweepHeight - 2 * kGap - 20);
    lineLogControlsSepDark = new QFrame(ctlClockSweep);
    lineLogControlsSepLight = new QFrame(ctlClockSweep);
    for (QFrame* line : {lineLogControlsSepDark, lineLogControlsSepLight}) {
        line->setFrameShape(QFrame::VLine);
        line->setFixedWidth(1);
        line->setAutoFillBackground(true);
    }
    lineLogControlsSepDark->setStyleSheet(QStringLiteral("background:#404040"));
    lineLogControlsSepLight->setStyleSheet(QStringLiteral("background:#FFFFFF"));

    picLogControls = new QWidget(ctlClockSweep);
    picLogControls->setAutoFillBackground(true);
    auto* transport = new QHBoxLayout(picLogControls);
    transport->setContentsMargins(kGap, kGap, kGap, kGap);
    // Each row holds the address of a member pointer, so that the loop below can create the button
    // and store it in the member. The order of the rows is the order of the buttons from left to
    // right.
    const struct {
        uHoverButton** button;
        const char* name;
        const char* caption;
        const char* tip;
    } buttons[] = {{&cmdPlayBreak, "cmdPlayBreak", "Play", "Play Break (Ctrl+Space or Ctrl+Q)"},
                   {&cmdReCueBreak, "cmdReCueBreak", "Re-Cue", "Re-Cue Break (Ctrl+Backspace)"},
                   {&cmdDumpBreak, "cmdDumpBreak", "Dump", "Dump Current Break (Ctrl+Pause)"}};
    for (const auto& b : buttons) {
        *b.button = new uHoverButton(picLogControls);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->SetCaption(QString::fromLatin1(b.caption));
        (*b.button)->setToolTip(QString::fromLatin1(b.tip));
        (*b.button)->setMinimumSize(64, 40);
        (*b.button)->setFocusPolicy(Qt::StrongFocus);
        transport->addWidget(*b.button);
    }
    // No layout manages this widget inside the clock strip, so its size is set by hand here and
    // its position in ctlClockSweep_LayoutChanged. The width allows for three buttons at their
    // minimum of 64 pixels, the spacing between them and some gaps.
    picLogControls->resize(3 * 64 + 4 * kGap + 2 * transport->spacing(),
                           kClockSweepHeight - 2 * kGap - 20);
    using hvGeneral::ConnectGuarded;
    ConnectGuarded(cmdPlayBreak, &uHoverButton::Click, this, &frmMain::cmdPlayBreak_Click);
    ConnectGuarded(cmdReCueBreak, &uHoverButton::Click, this, &frmMain::cmdReCueBreak_Click);
    ConnectGuarded(cmdDumpBreak, &uHoverButton::Click, this, &frmMain::cmdDumpBreak_Click);
    ConnectGuarded(cmdDumpGroups, &uHoverButton::Click, this, &frmMain::cmdDumpGroups_Click);

    pnlMasterStatus = new uPanel(ctlClockSweep);
    statusMain = new uStatusBar(ctlClockSweep);
    statusMain->AddPanel(QStringLiteral("netmaster"), QString(), 120, 1);
    statusMain->AddPanel(QStringLiteral("netslaves"), QString(), 120, 1);
    statusMain->AddPanel(QStringLiteral("logging"), QString(), 120, 1);
    BuildCartGroupArea(picCartGroups);

    uHWndGrab1 = new uHWndGrab(this);
    setCentralWidget(central);
}

void frmMain::BuildMenus() {
    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFileExit = mnuFile->addAction(QStringLiteral("E&xit"));
    using hvGeneral::ConnectGuarded;
    // The question is asked here, before anything is taken down. Shutdown sets shutDown_, so the
    // closeEvent that close() brings about neither asks again nor repeats the work.
    ConnectGuarded(mnuFileExit, &QAction::triggered, this, [this] {
        if (!AskQuit()) return;
        Shutdown();
        close();
    });

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    mnuViewLogSep = mnuView->addSeparator();
    mnuViewLog = mnuView->addMenu(QStringLiteral("&View Log"));
    mnuSplitUpdateFutureSep = mnuView->addSeparator();
    mnuSplitUpdateFutureWarning = mnuView->addAction(QStringLiteral("Update Future Log Warning"));
    ConnectGuarded(mnuSplitUpdateFutureWarning, &QAction::triggered, this,
                   &frmMain::mnuSplitUpdateFutureWarning_Click);
    mnuDisplayCartGroupsSep = mnuView->addSeparator();
    mnuDisplayCartGroups = mnuView->addAction(QStringLiteral("Display Cart &Groups"));
    mnuDisplayCartGroups->setCheckable(true);
    ConnectGuarded(mnuDisplayCartGroups, &QAction::triggered, this,
                   &frmMain::mnuDisplayCartGroups_Click);

    mnuSettings = menuBar()->addMenu(QStringLiteral("Settin&gs"));
    mnuSplitSettingsPop = mnuSettings->addMenu(QStringLiteral("&Split Settings"));

    // This menu is not in the menu bar; ShowEditLogMenu pops it up over a break and stores that
    // break's time in it for the entries to use.
    mnuEditLog = new QMenu(this);
    mnuEditSetnext = mnuEditLog->addAction(QStringLiteral("Set This Break to play next"));
    mnuEditLog->addSeparator();
    mnuEditBreak = mnuEditLog->addAction(QStringLiteral("Edit this Break"));
    ConnectGuarded(mnuEditSetnext, &QAction::triggered, this, &frmMain::mnuEditSetnext_Click);
    ConnectGuarded(mnuEditBreak, &QAction::triggered, this, &frmMain::mnuEditBreak_Click);
}

// Lays the strip out from left to right: the eject button, the two separator lines, then the log
// controls. With the cart groups shown, the lines continue the right edge of their area: an area
// 150 pixels wide puts the dark line at 150, the light one at 151 and the log controls kGap beyond
// that. With them hidden, the lines follow the eject button. Without the cart-group feature the
// log controls start at the left margin.
void frmMain::ctlClockSweep_LayoutChanged() {
    cmdDumpGroups->move(kGap, kGap);
    int logLeft = kGap;
    if (cartGroupFeature_) {
        const int dark = mnuDisplayCartGroups->isChecked()
                             ? picCartGroups->width()
                             : cmdDumpGroups->x() + cmdDumpGroups->width() + kGap;
        lineLogControlsSepDark->setGeometry(dark, kGap, 1, kClockSweepHeight - 2 * kGap);
        lineLogControlsSepLight->setGeometry(dark + 1, kGap, 1, kClockSweepHeight - 2 * kGap);
        logLeft = dark + 1 + kGap;
    }
    picLogControls->move(logLeft, kGap);
    LayoutStatusBar();
}

// Runs whenever the default renderer signals a change, and once by hand from Start so that the
// first colours are in place before the window is shown. clsRenderer is null before Start and
// after Shutdown.
void frmMain::clsRenderer_FactorsChanged() {
    if (!clsRenderer) return;
    const QColor base = WinColour(clsRenderer->BaseColour());
    for (QWidget* widget : {picCartGroups, picLogControls}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, base);
        widget->setPalette(palette);
    }
    for (uHoverButton* button : {cmdDumpGroups, cmdPlayBreak, cmdDumpBreak, cmdReCueBreak})
        button->SetBackColour(clsRenderer->BaseColour());
}

// ---- Start-up --------------------------------------------------------------------------------

void frmMain::InstallAudio() {
    // Carts are decoded from the cart store; the sound goes to the sound card's outputs. On
    // the test clock, or with ORVANE_AUDIO_OUTPUT=null, the players keep the clock-paced null
    // output, and so does a machine without a sound card.
    if (cartStore_) InstallCartDecoder(cartStore_);
    // This is decided before the probe, so with the null output no second process is started and
    // the sound card is never opened here.
    const bool nullOutput =
        Clock::IsTestClock() || qEnvironmentVariable("ORVANE_AUDIO_OUTPUT")
                                        .compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
    if (nullOutput) {
        AudioBackend::SetOutputFactory(nullptr);
        return;
    }
    // The sound system is tried in a process of its own first: some broken configurations make
    // the audio library abort, which must not take the program down.
    QProcess probe;
    // The program starts itself with a switch that makes it only try the sound system. An abort in
    // the audio library then ends that process and is seen here as an exit that was not normal.
    probe.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kProbeAudioSwitch)});
    // These waits block the start-up, for at most about 20 seconds in all. A probe that does not
    // start or does not finish in time counts as having no sound card.
    const bool answered = probe.waitForStarted(5000) && probe.waitForFinished(15000);
    if (!answered || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        // A probe that hung is still running at this point and must not be left behind.
        if (probe.state() != QProcess::NotRunning) probe.kill();
        Tools4_Common::WriteAppLog(QString(),
                                   QStringLiteral("No sound card output: the players are silent "
                                                  "and paced by the clock"));
        AudioBackend::SetOutputFactory(nullptr);
        return;
    }
    AudioBackend::SetOutputFactory(
        [](int output) -> std::unique_ptr<AudioOutput> { return PortAudioOutput::Create(output); });
}

// Both inhibitors are kept in members because they have to last as long as the program runs;
// Shutdown releases them as its last step. A failure is only written to the debug log and does not
// stop the start-up, since playing out does not depend on them.
void frmMain::KeepAwake() {
    sleepInhibitor_ = std::make_unique<SleepInhibitor>();
    if (sleepInhibitor_->Take(kProductName, QStringLiteral("Playing out on air")))
        hvGeneral::DebugLog(QStringLiteral("Sleep and idle inhibited while running"),
                            hvGeneral::dbmNormal);
    else
        hvGeneral::DebugLog(QStringLiteral("Cannot keep the computer awake (no logind inhibitor): ") +
                                sleepInhibitor_->Error(),
                            hvGeneral::dbmNormal);
    // logind's idle lock does not stop a screen saver from blanking the screen.
    screenSaverInhibitor_ = std::make_unique<ScreenSaverInhibitor>();
    if (screenSaverInhibitor_->Take(kProductName, QStringLiteral("Playing out on air")))
        hvGeneral::DebugLog(
            screenSaverInhibitor_->Held() == ScreenSaverInhibitor::Way::Session
                ? QStringLiteral("Screen saver inhibited while running (desktop session)")
                : QStringLiteral("Screen saver and power saving suspended while running (X server)"),
            hvGeneral::dbmNormal);
    else
        hvGeneral::DebugLog(QStringLiteral("Cannot keep the screen from blanking: ") +
                                screenSaverInhibitor_->Error(),
                            hvGeneral::dbmNormal);
}

bool frmMain::Startup() {
    // Whatever stops the start-up, what it had set up is taken down again.
    if (hvGeneral::Guarded(false, [this] { return Start(); })) return true;
    // Where Start gave up by itself it has already called Shutdown, and this second call returns
    // at once. It does the work when Start was broken off part-way.
    Shutdown();
    return false;
}

bool frmMain::Start() {
    hvGeneral::InitDebugLevel();
    // The renderer is handed over as a function because clsRenderer is still null here; it is
    // looked up when the settings window asks for it.
    frmSplitSettings::Install(this, [this] { return clsRenderer; });
    // Only one OrvaneNet4 on a machine, whatever the switches say.
    if (GeneralUtilities::PreviousInstance()) {
        Shutdown();
        return false;
    }
    KeepAwake();
    // Where no screen is there to see (offscreen, minimal), the screen's size means nothing.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
        QGuiApplication::primaryScreen() &&
        ScreenTooNarrow(QGuiApplication::primaryScreen()->geometry().width())) {
        MessageService::Show(QStringLiteral("Orvane Network will only run in 1024x768 screen "
                                            "resolution or higher."),
                             MessageService::Icon::Warning);
        Shutdown();
        return false;
    }
    splash_ = std::make_unique<frmSplash>();
    // The tools get a bare pointer to the splash window. Shutdown takes it back before the splash
    // is destroyed.
    Tools4_Common::SetSplash(splash_.get());
    splash_->Show();

    hvGeneral::DebugLog(QStringLiteral("Creating Renderers"), hvGeneral::dbmNormal);
    GraphicsRenderServices_ = std::make_unique<GraphicsRenderServices>();
    clsRenderer = GraphicsRenderServices_->DefaultRenderer();
    // The colours are Windows colour numbers with red in the lowest byte: 255 is full red, 65280
    // is 255 times 256, full green, and 65535 is the two together, yellow. The render services own
    // these renderers, and the window only borrows them.
    RedGraphicsRenderer = GraphicsRenderServices_->NewRenderer(255);
    GreenGraphicsRenderer = GraphicsRenderServices_->NewRenderer(65280);
    YellowGraphicsRenderer = GraphicsRenderServices_->NewRenderer(65535);
    hvGeneral::ConnectGuarded(clsRenderer, &GraphicsRenderer::FactorsChanged, this,
                              &frmMain::clsRenderer_FactorsChanged);
    picCartGroups->setFont(hovCartGroup[1]->font());
    SizeCartGroupArea();

    splash_->SetCurrentAction(QStringLiteral("Loading Computer Settings"));
    if (!Tools4_Common::InitialiseTool(QStringLiteral("Orvane Network"), 4, true, QString(), 0xFFFF,
                                       Tools4_Common::NetworkCopy)) {
        Shutdown();
        return false;
    }
    // Tells Shutdown that there is a tool to terminate. After a start that failed earlier it stays
    // false and TerminateTool is not called.
    toolStarted_ = true;
    // These globals are read once the tool has been initialised. The window works with its own
    // copies from here on, and Shutdown lets go of the cart store and the playout before it
    // terminates the tool.
    playout_ = PlayoutInterface;
    cartStore_ = CartStore;
    profileName_ = ProfileName;
    directory_ = UserDirectory;
    frmSettings::Install(this, cartStore_);
    if (playout_)
        Tools4_Common::OpenAppLog(playout_->Folder(4) + QStringLiteral("/Orvane Network v4"), 6);
    InstallAudio();
    // "/DEMO" is the demo of two splits, "/DEMO=<n>" one of n splits.
    if (Switch("/DEMO ") || Switch("/DEMO=")) {
        // The command line is put in capitals so that the parameter is found however it was typed,
        // as Switch does. Text that is not a number turns into 0, and anything below 1 falls back
        // to two splits, so "/DEMO=5" asks for five and "/DEMO=X" for two.
        const int splits = hvGeneral::GetParameter(GeneralUtilities::CommandLine().toUpper(),
                                                   QStringLiteral("/DEMO"), QStringLiteral("="),
                                                   false, QStringLiteral(" "))
                               .toInt();
        DemoProfile::Create(ProfileDataFolder, cartStore_, DateTimeUtilities::Now(),
                            splits > 0 ? splits : 2);
    }
    qint16 showSplash = 1;
    // Whether remote macros are allowed is worked out at each call, since the splits do not exist
    // yet and the settings can change later. As long as there are no settings the answer is no.
    commandProcessor_ = OrvaneNet4_FN::InitialiseOrvaneNetwork(showSplash, [this] {
        cSettings* current = splits_ ? splits_->Settings() : nullptr;
        const INetworkControl* network = current ? current->NetworkControl() : nullptr;
        return network && network->RemoteMacrosAllowed();
    });
    commandProcessor_->SetOwnerWindow(this);
    commandProcessor_->SetPlayout(playout_);
    commandProcessor_->SetDirectory(directory_);
    commandProcessor_->SetAudioSettings(GlobalAudioSettings);

    hvGeneral::DebugLog(QStringLiteral("Creating Settings Classes"), hvGeneral::dbmNormal);
    cNetworkControl::InstallAsDefault();
    splits_ = std::make_unique<cSplits>();
    splits_->SetCartStore(cartStore_);
    splits_->SetPlayout(playout_);
    splits_->SetProfileFolder(ProfileDataFolder);
    splits_->SetDirectory(directory_);
    // The global, the loop and cSplits now all hold bare pointers into this window's objects.
    // Shutdown has to clear each of them before splits_ goes.
    Splits = splits_.get();
    loop_.SetSplits(splits_.get());
    cSplits::SetSplitDisplays(this);

    // Both features are on unless switched off on the command line. The splits learn of it here,
    // before any settings are read; the displays are told when LoadSettings creates them, and
    // ApplyFeatureVisibility hides the matching controls.
    logFeature_ = !Switch("/DisableLog");
    splits_->SetLogFeatureEnabled(logFeature_);
    cartGroupFeature_ = !Switch("/DisableCartGroups");
    splits_->SetCartGroupFeatureEnabled(cartGroupFeature_);
    // The cart-group controls are numbered from 1, like the splits and their displays, so the loop
    // includes the upper bound.
    for (int i = 1; i <= kCartGroupButtons; ++i) {
        hovCartGroup[i]->setVisible(true);
        hovCartGroup[i]->raise();
        pnlCartGroupRange[i]->SetRenderer(GreenGraphicsRenderer);
        pnlCartGroupRange[i]->setVisible(true);
        pnlCartGroupRange[i]->raise();
    }
    if (Switch("/NOSETTINGS")) mnuSettings->menuAction()->setVisible(false);
    // A playout window fills its screen until the operator places it.
    if (!ControlUtilities::RestoreWindowPlacement(this, kProgramKey))
        setWindowState(windowState() | Qt::WindowMaximized);

    splash_->SetCurrentAction(QStringLiteral("Loading Hardware Manager..."));
    LoadHardware();
    // Lines whose action is "Miscellaneous" with "Heartbeat pulse" flash while the
    // program runs.
    Hardware3_FN::SetHardwareItem(151, 2, 1, 255, 255, 255, false);
    splash_->SetCurrentAction(QStringLiteral("Loading Network Master..."));
    // This has to come after splits_ is created, because without splits and their settings
    // LoadNetworkManager does nothing, and before LoadSettings, which loads the manager's own
    // settings.
    LoadNetworkManager();

    splash_->SetCurrentAction(QStringLiteral("Getting Orvane Network Settings..."));
    if (!splits_->ReadSettings(ProfileName)) {
        Shutdown();
        return false;
    }
    // The window has not been shown yet, so its frame is unknown and a guess is used. The event
    // handler fits the minimum again once started_ is set.
    FitMinimumToScreen();
    uHWndGrab1->GrowToMinimum();
    for (uHoverButton* button : {cmdReCueBreak, cmdDumpBreak, cmdPlayBreak, cmdDumpGroups})
        button->SetRaised(true);
    clsRenderer_FactorsChanged();
    // The window is shown before the profile is loaded, so that mdiClient has been laid out by the
    // time LoadSettings tiles the displays in it.
    show();
    if (!LoadSettings()) {
        Shutdown();
        return false;
    }
    ctlClockSweep_LayoutChanged();
    hvGeneral::DebugLog(QStringLiteral("Pre-Display main window"), hvGeneral::dbmNormal);
    LoadAudioBrowser();
    tmrPeriodic.start();
    if (splash_) splash_->Close();
    // From here on moves and screen changes refit the minimum size, and Shutdown saves the
    // window's placement. A start that failed before this point leaves the saved placement as it
    // was.
    started_ = true;
    if (hvGeneral::HasUpdatesFileChanged(kProgramKey)) mnuUpdateInfo_Click();
    return true;
}

// Can run again while the window is up: displays that exist are refreshed, missing ones created
// and surplus ones deleted. It returns false without splits or when the profile cannot be loaded,
// and then none of the steps after the load are done.
bool frmMain::LoadSettings() {
    if (!splits_) return false;
    // The display and the system stay awake through the session's own settings on Linux;
    // nothing to ask of the operating system here.
    // A load while a break plays leaves the break alone: the splits keep their players and the
    // splits that held a log keep it and their current break, so that the break plays to its
    // end and is reconciled, and the break after it follows as ever.
    const bool breakRunning = splits_->LogRunning();
    // The running break and the splits that hold a log are noted before LoadProfile, because the
    // state before the load decides which splits are left alone further down.
    const SDate runningBreak = splits_->GetCurrentBreakDate();
    std::array<bool, kMaxSplits + 1> heldLog{};
    for (qint16 i = 1; i <= kMaxSplits; ++i)
        heldLog[i] = splits_->Split(i) && splits_->Split(i)->HasLogItems();
    loop_.Reset(DateTimeUtilities::Now(), !breakRunning);
    if (!splits_->LoadProfile(ProfileName)) return false;
    UpdateCartGroupTabs();
    UpdateLoggingCaption();
    cSettings* settings = splits_->Settings();
    if (networkManager_) networkManager_->LoadSettings();
    // The source line is switched on only when no split is playing audio that mutes it. Shutdown
    // switches the same line off.
    if (settings && settings->SourceLine > 0 && !MutingAudioRuns())
        Hardware3_FN::SetHardware(settings->SourceLine, 1);
    UpdateNetMasterCaption();

    const qint16 number = qMin<qint16>(splits_->NumberSplits(), kMaxSplits);
    // The display and menu arrays have slots 1 to kMaxSplits, so a profile with more splits must
    // not index past them.
    for (qint16 i = 1; i <= number; ++i) {
        if (!displays_[i]) {
            auto* display = new frmSplitDisplay(mdiClient);
            hvGeneral::ConnectGuarded(display, &frmSplitDisplay::EditLogMenuRequested, this,
                                      [this](qint16, float breakTime, QPoint globalPos) {
                                          ShowEditLogMenu(breakTime, globalPos);
                                      });
            hvGeneral::ConnectGuarded(display, &frmSplitDisplay::ViewLogRequested, this,
                                      &frmMain::mnuViewLogSplit_Click);
            hvGeneral::ConnectGuarded(display, &frmSplitDisplay::LoggingChanged, this,
                                      &frmMain::UpdateLoggingCaption);
            displays_[i] = display;
            // The split's remote side reads these through callbacks, so it gets the values of the
            // moment. A range change that comes this way passes false for NotifyNetwork. Without a
            // yellow renderer the colour falls back to 65535, the number that renderer was made
            // with.
            display->Remote()->SetHost(
                {[this] { return DisplayCartGroupRangeBase(); },
                 [this](qint16 base) { return SetDisplayCartGroupRangeBase(base, false); },
                 [this] { return YellowGraphicsRenderer ? YellowGraphicsRenderer->BaseColour()
                                                        : 65535; }});
            // The renderers, feature flags and splits are set before the split itself, so the
            // display has them all when SetSplit is called.
            display->SetRenderers(clsRenderer, RedGraphicsRenderer, GreenGraphicsRenderer,
                                  YellowGraphicsRenderer);
            display->SetLogFeatureEnabled(logFeature_);
            display->SetCartGroupFeatureEnabled(cartGroupFeature_);
            display->SetSplits(splits_.get());
            display->SetSplit(splits_->Split(i));
        } else {
            displays_[i]->UpdateLogDisplay(true);
        }
    }
    // Deleting a display empties its slot by itself, and deleting an empty slot does nothing. The
    // slots in use therefore stay without gaps from 1 upwards, which SplitDisplays relies on.
    for (qint16 i = kMaxSplits; i > number; --i) delete displays_[i].data();
    UpdateSplitMenus(number);

    const bool showGroups =
        settings && settings->DisplayCartGroupsAtStartup && cartGroupFeature_;
    // setChecked does not emit triggered, so mnuDisplayCartGroups_Click does not run and the
    // area's visibility has to be set separately.
    mnuDisplayCartGroups->setChecked(showGroups);
    picCartGroups->setVisible(showGroups);
    TileDisplays();
    for (qint16 i = 1; i <= number; ++i) {
        displays_[i]->show();
        cSplit* split = splits_->Split(i);
        if (!split) continue;
        // Suppose a break plays while splits 1 and 2 hold a log and split 3 is new. Splits 1 and 2
        // get UpdateSettings(false) and are not cued; split 3 gets UpdateSettings(true) and is
        // then cued to the running break.
        const bool keepLog = breakRunning && heldLog[i];
        split->UpdateSettings(!keepLog);
        // A split added meanwhile takes the running break as its current one, so that the
        // station agrees on it, and joins in from the next break.
        if (breakRunning && !keepLog && logFeature_) split->BreakCueSD(runningBreak, false, true);
    }
    // With nothing playing, all splits are cued to the first break the splits find for the current
    // time. If that fails, the first break in split 1's own list is tried; a day of 0 means there
    // is none, and then no break is cued.
    if (logFeature_ && !breakRunning) {
        const SDate first = splits_->GetFirstBreak(DateTimeUtilities::Now());
        if (!splits_->BreakCueSD(first, false, true, 0, false) && splits_->Split(1)) {
            const SDate fallback = splits_->Split(1)->GetBreakTimeSd(1);
            if (fallback.Day > 0) splits_->BreakCueSD(fallback, false, true, 0, false);
        }
    }
    ApplyFeatureVisibility();
    if (settings && settings->NetworkControl()) settings->NetworkControl()->CheckHardwareNMBCD();
    return true;
}

// The test of splits_ is part of the loop condition, so without splits the loop never starts and
// the answer is no. One split with such audio is enough for a yes.
bool frmMain::MutingAudioRuns() const {
    for (qint16 i = 1; splits_ && i <= splits_->NumberSplits(); ++i)
        if (const cSplit* split = splits_->Split(i); split && split->IsMutableAudioRunning()) return true;
    return false;
}

// Brings both menus into line with the number of splits and can be repeated after each load.
// Entries that remain are kept with their connections and only get a new caption, since a split
// may have been renamed.
void frmMain::UpdateSplitMenus(qint16 number) {
    for (qint16 i = 1; i <= kMaxSplits; ++i) {
        if (i > number) {
            // Deleting an action also takes it out of its menu. The pointers are cleared so that a
            // later load with more splits creates fresh entries instead of using deleted ones.
            delete mnuViewLogSplit[i];
            delete mnuSplitSettings[i];
            mnuViewLogSplit[i] = mnuSplitSettings[i] = nullptr;
            continue;
        }
        if (!mnuViewLogSplit[i]) {
            mnuViewLogSplit[i] = mnuViewLog->addAction(QString());
            hvGeneral::ConnectGuarded(mnuViewLogSplit[i], &QAction::triggered, this,
                                      [this, i] { mnuViewLogSplit_Click(i); });
        }
        if (!mnuSplitSettings[i]) {
            mnuSplitSettings[i] = mnuSplitSettingsPop->addAction(QString());
            hvGeneral::ConnectGuarded(mnuSplitSettings[i], &QAction::triggered, this,
                                      [this, i] { mnuSplitSettings_Click(i); });
        }
        const cSplit* split = splits_ ? splits_->Split(i) : nullptr;
        const QString caption = SplitMenuCaption(i, split ? split->SplitName : QString());
        mnuViewLogSplit[i]->setText(caption);
        mnuSplitSettings[i]->setText(caption);
    }
}

QString frmMain::SplitMenuCaption(qint16 split, const QString& name) {
    // Splits 10 to 12 would share "1" with split 1: 10 takes its "0", 11 and 12 a letter.
    if (split == 10) return QStringLiteral("1&0 : ") + name;
    // Split 11 becomes "&A  11 : " and split 12 "&B  12 : ". The name is appended after the
    // placeholders are filled in, so a "%1" inside a name is left as it is.
    if (split > 10) return QStringLiteral("&%1  %2 : ").arg(QChar(u'A' + split - 11)).arg(split) + name;
    return QStringLiteral("&%1 : ").arg(split) + name;
}

void frmMain::ApplyFeatureVisibility() {
    picLogControls->setVisible(logFeature_);
    mnuViewLogSep->setVisible(logFeature_);
    mnuViewLog->menuAction()->setVisible(logFeature_);
    mnuSplitUpdateFutureSep->setVisible(logFeature_);
    mnuSplitUpdateFutureWarning->setVisible(logFeature_);
    mnuDisplayCartGroupsSep->setVisible(cartGroupFeature_);
    mnuDisplayCartGroups->setVisible(cartGroupFeature_);
    cmdDumpGroups->setVisible(cartGroupFeature_);
    // The lines divide the eject button from the log controls and would have nothing to divide
    // with only one of the two features on.
    const bool both = logFeature_ && cartGroupFeature_;
    lineLogControlsSepDark->setVisible(both);
    lineLogControlsSepLight->setVisible(both);
}

// ---- Tiling ----------------------------------------------------------------------------------

QList<QRect> frmMain::TileRects(int n, const QSize& client) {
    // Works out one rectangle per split, row by row, in split order. Up to 3 splits share one row,
    // 4 to 8 take two rows, 9 form a 3 by 3 square and 10 to 12 use three rows of up to four.
    // Beyond 12 only the first twelve places are returned, and below 1 the list is empty.
    QList<QRect> rects;
    if (n < 1) return rects;
    int rows = 3, columns = 4;
    if (n <= 3) {
        rows = 1;
        columns = n;
    } else if (n <= 8) {
        rows = 2;
        // Adding 1 before halving rounds up, so an odd split goes to the first row: 7 splits make
        // a row of four and a row of three.
        columns = (n + 1) / 2;
    } else if (n == 9) {
        columns = 3;
    }
    const int rowHeight = Conversions::RoundHalfEven32(static_cast<double>(client.height()) / rows);
    int i = 1;
    for (int row = 1; row <= rows && i <= n; ++row) {
        // A row that is not full shares the whole width among the splits left. With 5 splits in
        // 1000 by 600 there are two rows of 300 and three columns: the first row has widths of
        // 333, and the second starts at split 4, has two left and gives each 500.
        const int width = n < i + columns
                              ? Conversions::RoundHalfEven32(static_cast<double>(client.width()) / (n - i + 1))
                              : Conversions::RoundHalfEven32(static_cast<double>(client.width()) / columns);
        for (int k = 1; k <= columns && i <= n; ++k, ++i)
            rects << QRect(width * (k - 1), rowHeight * (row - 1), width, rowHeight);
    }
    return rects;
}

void frmMain::TileDisplays() {
    // Resize events arrive while the window is still being built and again during shut-down, when
    // there may be no splits to place.
    if (!splits_ || !splits_->Settings() || splits_->NumberSplits() < 1) return;
    const qint16 number = qMin<qint16>(splits_->NumberSplits(), kMaxSplits);
    const QList<QRect> rects = TileRects(number, mdiClient->size());
    // The rectangles count from 0 and the splits from 1. The second bound covers a list shorter
    // than the number of splits.
    for (qint16 i = 1; i <= number && i <= rects.size(); ++i)
        if (displays_[i]) displays_[i]->setGeometry(rects[i - 1]);
}

void frmMain::FitMinimumToScreen() {
    // The smallest window, title bar and borders included, is the smallest screen a station
    // has (or this screen's free area, where that is less). Until the window manager has
    // framed the window its frame is not known: a title bar's room is kept free meanwhile.
    const QString platform = QGuiApplication::platformName();
    const bool framed = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
                        !(windowFlags() & Qt::FramelessWindowHint);
    QSize limit(kMinWidth, kMinHeight);
    QSize frame(0, 0);
    if (framed) {
        // A height difference of 0 means the window manager has not framed the window yet. The
        // guess is then 4 pixels across and 36 down, so a limit of 1024 by 768 leaves 1020 by 732
        // for the window's inside.
        frame = frameGeometry().size() - size();
        if (frame.height() <= 0) frame = QSize(2 * kFrameGuess, kTitleBarGuess + 2 * kFrameGuess);
        if (QScreen* screen = this->screen()) limit = limit.boundedTo(screen->availableGeometry().size());
    }
    // However small the screen's free area is, the minimum does not fall below half of kMinWidth
    // and kMinHeight.
    const QSize minimum = (limit - frame).expandedTo(QSize(kMinWidth / 2, kMinHeight / 2));
    // This runs on every move of the window, so the minimum is set only when it really differs.
    if (minimum != QSize(uHWndGrab1->MinWidth(), uHWndGrab1->MinHeight()))
        uHWndGrab1->SetMinimum(minimum.width(), minimum.height());
}

bool frmMain::event(QEvent* event) {
    // The base class handles the event first, so the frame and the screen are up to date when the
    // minimum is worked out.
    const bool handled = QMainWindow::event(event);
    // The frame becomes known, or the window moves to another screen.
    if (started_ && (event->type() == QEvent::Move || event->type() == QEvent::Show ||
                     event->type() == QEvent::ScreenChangeInternal))
        hvGeneral::Guarded([this] { FitMinimumToScreen(); });
    return handled;
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The cart-group area is fitted to the window first, because the splits share what it leaves.
    // If the layout settles mdiClient at another size afterwards, eventFilter tiles once more.
    hvGeneral::Guarded([this] {
        FitCartGroupAreaToWindow();
        TileDisplays();
    });
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The shortcut keys of every control reach CommandEvent through the program's key filter
    // alone: offered here too, a key that goes on after acting (Ctrl+Alt+0, the scroll keys)
    // acted twice.
    if (watched == mdiClient && event->type() == QEvent::Resize)
        hvGeneral::Guarded([this] { TileDisplays(); });
    // The result is not used, so the cart-group handling can react to an event here but cannot
    // keep it from its widget.
    CartGroupAreaEvent(watched, event);
    return QMainWindow::eventFilter(watched, event);
}

QList<frmSplitDisplay*> frmMain::SplitDisplays() const {
    QList<frmSplitDisplay*> list;
    // Stops at the first empty slot, which is correct because LoadSettings fills the slots from 1
    // without gaps. Callers get an empty list before the first load and after shut-down.
    for (qint16 i = 1; i <= kMaxSplits && displays_[i]; ++i) list << displays_[i].data();
    return list;
}

// ---- Commands --------------------------------------------------------------------------------

bool frmMain::TakePress(const QString& command) {
    // Each break button asks with its own command name before acting. A refused press reaches
    // neither the link manager nor the splits, so the two stay in step.
    if (pressGuard_.Take(command)) return true;
    hvGeneral::DebugLog(QStringLiteral("Press of ") + command + QStringLiteral(" repeated at once: taken once"),
                        hvGeneral::dbmNormal);
    return false;
}

void frmMain::cmdPlayBreak_Click() {
    if (!splits_ || !TakePress(QStringLiteral("Play Break"))) return;
    // The current break is read once and used for both calls, so the linked machines and the local
    // splits are told to play the same one.
    const SDate current = splits_->GetCurrentBreakDate();
    LinkManager().SendBreakPlay(current);
    splits_->BreakPlay(current, 0);
}

void frmMain::cmdReCueBreak_Click() {
    if (!splits_ || !TakePress(QStringLiteral("Re-Cue Break"))) return;
    LinkManager().SendBreakReCue();
    splits_->BreakReCueCurrent(0);
}

void frmMain::cmdDumpBreak_Click() {
    if (!splits_ || !TakePress(QStringLiteral("Dump Current Break"))) return;
    // The date is read before BreakDump runs, while the current break is still the one being
    // dumped.
    LinkManager().SendBreakDump(splits_->GetCurrentBreakDate());
    splits_->BreakDump(true, 0);
}

// Unlike the break buttons this does not go through TakePress, so each click is passed on and
// acted upon.
void frmMain::cmdDumpGroups_Click() {
    if (!splits_) return;
    LinkManager().SendCGDumpAll();
    splits_->CartGroupDumpAll(0);
}

// Moves all displays together by one break. The earliest break time on show among the splits that
// hold a log is the reference, so displays that had drifted apart line up again on the same break.
void frmMain::Scroll(bool up) {
    if (!splits_) return;
    const qint16 number = qMin<qint16>(splits_->NumberSplits(), kMaxSplits);
    float reference = -1;
    for (qint16 i = 1; i <= number; ++i) {
        const cSplit* split = splits_->Split(i);
        if (!split || !split->HasLogItems() || !displays_[i]) continue;
        if (reference == -1 || displays_[i]->DisplayBreakTime < reference)
            reference = displays_[i]->DisplayBreakTime;
    }
    // The hundredth of a second keeps the search from finding the reference break itself: from
    // 3600 it looks back from 3599.99 or forward from 3600.01. Near the end of the day a float
    // moves in steps of 1/128 second, so the offset still makes a difference there.
    const float target = up ? splits_->GetLastBreakTimeByTime(reference - 0.01f)
                            : splits_->GetFirstBreakTimeByTime(reference + 0.01f);
    // A negative time means there is no further break in that direction, and the displays stay
    // where they are.
    if (target < 0) return;
    for (qint16 i = 1; i <= number; ++i)
        if (displays_[i]) displays_[i]->DisplayBreak(target);
}

// The scroll buttons are guarded by their connections. This function and ScrollDisplayDown can be
// called directly, so they bring their own guard.
void frmMain::ScrollDisplayUp() {
    hvGeneral::Guarded([this] { Scroll(true); });
}

void frmMain::ScrollDisplayDown() {
    hvGeneral::Guarded([this] { Scroll(false); });
}

void frmMain::ScrollToCurrent() {
    hvGeneral::Guarded([this] {
        for (frmSplitDisplay* display : SplitDisplays()) display->UpdateLogDisplay(true);
    });
}

// The first call comes after the 500 ms set when the button was pressed, the later ones every 100
// ms. Each step marks its panel "DONE", which makes the click at the end of the hold do nothing. A
// tag that names no direction stops the timer.
void frmMain::TimerScroll_Timer() {
    TimerScroll.setInterval(100);
    if (timerScrollTag_ == QLatin1String("0")) {
        Scroll(true);
        cmdLogUp->Tag = QStringLiteral("DONE");
    } else if (timerScrollTag_ == QLatin1String("1")) {
        Scroll(false);
        cmdLogDown->Tag = QStringLiteral("DONE");
    } else {
        TimerScroll.stop();
    }
}

void frmMain::ShowEditLogMenu(float breakTime, const QPoint& globalPos) {
    // The break's time travels to the menu entries as text with two decimals, for example
    // "3600.50", and mnuEditSetnext_Click turns it back into a number.
    mnuEditLog->setProperty("Tag", QString::number(breakTime, 'f', 2));
    // Unattended nobody could choose an entry, and a modal menu would stop the program.
    if (!MessageService::Unattended()) mnuEditLog->exec(globalPos);
}

void frmMain::mnuEditSetnext_Click() {
    if (!splits_) return;
    // Tested when the entry is chosen and not when the menu opens, because a break can start while
    // the menu is up.
    if (splits_->LogRunning()) {
        MessageService::Show(
            QStringLiteral("You cannot Change the current break while the Log is playing"),
            MessageService::Icon::Information);
        return;
    }
    bool ok = false;
    const float seconds = mnuEditLog->property("Tag").toString().toFloat(&ok);
    if (!ok || seconds < 0) return;
    // The menu carries only the time, so the day comes from the current break. Without a current
    // break there is no day to use and nothing is cued.
    const SDate when{splits_->GetCurrentBreakDate().Day, seconds};
    if (when.Day <= 0) return;
    splits_->BreakCueSD(when, true, true, 0, false);
    // The current break is read back after cueing, so the link manager is told what the splits
    // really settled on, which need not be the time asked for. If they ended up with no valid
    // break, nothing is sent.
    const SDate cued = splits_->GetCurrentBreakDate();
    if (cued.Day > 0 && cued.Seconds >= 0) LinkManager().SendBreakCue(cued, false);
}

// Qt has already flipped the check mark when this runs, so it only has to be followed. The strip
// is laid out again because its separator lines depend on whether the area is shown.
void frmMain::mnuDisplayCartGroups_Click() {
    picCartGroups->setVisible(mnuDisplayCartGroups->isChecked());
    ctlClockSweep_LayoutChanged();
    TileDisplays();
}

void frmMain::mnuSplitUpdateFutureWarning_Click() {
    if (splits_) splits_->CheckForFutureLogFiles();
}

void frmMain::CheckForFutureLogFiles(qint16 split) {
    // The range is tested first, so any split number can be passed in; one without a display is
    // ignored.
    if (split >= 1 && split <= kMaxSplits && displays_[split])
        displays_[split]->CheckForFutureLogFiles();
}

// ---- Shut-down -------------------------------------------------------------------------------

bool frmMain::AskQuit() {
    // No is the default button, so pressing Enter without thinking keeps the station on air.
    return MessageService::Show(
               {QStringLiteral("Are you sure you want to quit from ") + Title() + QLatin1Char('?'),
                Title(), MessageService::Icon::Question, MessageService::Buttons::YesNo,
                MessageService::No}) == MessageService::Yes;
}

// Qt marks a close as spontaneous when it comes from the window system, as with the title bar's
// button. If the operator says no, ignoring the event keeps the window open and nothing has been
// touched yet.
void frmMain::closeEvent(QCloseEvent* event) {
    // Only the operator's own close is asked about; the program closing itself is not.
    if (event->spontaneous() && !shutDown_ && !AskQuit()) {
        event->ignore();
        return;
    }
    Shutdown();
    event->accept();
}

void frmMain::Shutdown() {
    if (shutDown_) return;
    // Set before any of the work, so that a close event set off by the steps below, or the
    // destructor later, does not start a second shut-down.
    shutDown_ = true;
    hvGeneral::Guarded([this] {
        tmrPeriodic.stop();
        TimerScroll.stop();
        if (started_) ControlUtilities::SaveWindowPlacement(this, kProgramKey);
        // The displays hold pointers to the splits and have to go before them. Their slots empty
        // themselves, so a late resize finds nothing to tile.
        for (qint16 i = 1; i <= kMaxSplits; ++i) delete displays_[i].data();
        if (splits_) {
            // Output is stopped while the splits and their settings still exist; the settings also
            // name the source line to switch off.
            splits_->KillAllOutput(0);
            if (splits_->Settings() && splits_->Settings()->SourceLine > 0)
                Hardware3_FN::SetHardware(splits_->Settings()->SourceLine, 0);
        }
        // The manager was given a bare pointer to the splits, so it is unloaded before they are
        // destroyed.
        UnloadNetworkManager();
        cSplits::SetSplitDisplays(nullptr);
        if (Splits == splits_.get()) Splits = nullptr;
        loop_.SetSplits(nullptr);
        splits_.reset();
        UnloadAudioBrowser();
        // Works on a list taken once, from its end to its start, so windows that close do not
        // disturb the loop. This window, the splash and pop-up menus are left out.
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (*it != this && (*it)->isVisible() && !isAncestorOf(*it) && *it != splash_.get() &&
                !qobject_cast<QMenu*>(*it))
                (*it)->close();
        UnloadHardware();
        AudioBackend::SetOutputFactory(nullptr);
        AudioBackend::SetDecoderFactory(nullptr);
        // The command processor was given the playout and is ended before the window lets go of
        // it.
        OrvaneNet4_FN::TerminateOrvaneNetwork(commandProcessor_);
        cartStore_.reset();
        playout_.reset();
        if (toolStarted_) Tools4_Common::TerminateTool();
        toolStarted_ = false;
        Tools4_Common::SetSplash(nullptr);
        if (splash_) splash_->Close();
        splash_.reset();
        // These pointers only borrow from the render services, so they and the range panels let go
        // first. With clsRenderer null, clsRenderer_FactorsChanged does nothing from here on.
        YellowGraphicsRenderer = GreenGraphicsRenderer = RedGraphicsRenderer = nullptr;
        clsRenderer = nullptr;
        for (int i = 1; i <= kCartGroupButtons; ++i) pnlCartGroupRange[i]->SetRenderer(nullptr);
        GraphicsRenderServices_.reset();
        // Released last, so the computer and its screen stay awake until the output has been
        // stopped and everything else is down.
        sleepInhibitor_.reset();
        screenSaverInhibitor_.reset();
    });
}

// Runs about every 100 ms between the end of Start and Shutdown, which stops the timer before
// anything is removed.
void frmMain::tmrPeriodic_Timer() { loop_.Tick(DateTimeUtilities::Now()); }
