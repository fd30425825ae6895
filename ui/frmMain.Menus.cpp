// The main window's menus beyond the break commands: jump, the audio browser, the link manager,
// the settings dialogs, help, the status bar's slave list, and the program's shortcut keys.
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "engine/ILinkManager.h"
#include "common/MessageService.h"
#include "platform/playout/PlaySysGeneral.h"
#include "common/widgets/ShortcutKeys.h"
#include "common/Tools4_Common.h"
#include "common/Tools4_Common.Directory.h"
#include "engine/cSettings.h"
#include "engine/cSplit.h"
#include "common/widgets/frmAbout.h"
#include "common/widgets/frmAudioBrowser.h"
#include "ui/frmCommandLibrary.h"
#include "common/widgets/frmDatePicker.h"
#include "ui/frmEditBreak.h"
#include "ui/frmHelpSearch.h"
#include "ui/frmHardwareManager3.h"
#include "settings/frmHardwareSettings3.h"
#include "common/widgets/frmCartGroups.h"
#include "ui/frmMain.h"
#include "common/widgets/frmPrintPreview.h"
#include "common/widgets/frmQuickWebBrowser.h"
#include "ui/frmSplitDisplay.h"
#include "common/widgets/frmSupportFile.h"
#include "common/hvGeneral.h"
#include "platform/controls/uStatusBar.h"

namespace {

const QString kProgramKey = QStringLiteral("Software\\Halvane\\Orvane Network v4");
const QString kUpdateCaption = QStringLiteral("Orvane Network v4 Update Information");
const QString kHomePage = QStringLiteral("https://www.halvane.com/");
const QString kSupportPage = QStringLiteral("https://www.halvane.com/support/");

// A page of the maker's web site in the desktop's browser; where none can be started the
// operator is told so, with the address to open elsewhere.
void OpenWebPage(const QString& address) {
    if (QDesktopServices::openUrl(QUrl(address))) return;
    MessageService::Show(QStringLiteral("No web browser could be started to open ") + address +
                             QStringLiteral("\n\nOpen the address in a browser on another computer."),
                         MessageService::Icon::Information);
}

// The manual's search, one window for the main window, beside the help browser.
void ShowHelpSearch(frmMain* window) {
    // The search window is a direct child of the main window, which is how a second call finds the
    // open one instead of building another. It deletes itself on closing, so no member has to
    // follow its life.
    auto* search = window->findChild<frmHelpSearch*>(QString(), Qt::FindDirectChildrenOnly);
    if (!search) {
        const QString index = frmMain::HelpFile(QStringLiteral("index.html"));
        if (index.isEmpty()) return;
        // The folder searched is the one index.html was found in, and a page picked there comes
        // back through ShowHelp into the shared help browser.
        search = new frmHelpSearch(QFileInfo(index).absolutePath(),
                                   [window](const QString& page) { window->ShowHelp(page); }, window);
        search->setAttribute(Qt::WA_DeleteOnClose);
    }
    search->show();
    search->raise();
    search->activateWindow();
}

// The digit of a numeric pad key, also as the pad gives it with Shift (its navigation keys).
int PadDigit(const QKeyEvent& key) {
    // Without the keypad modifier the key belongs to the main keyboard, where 5 or Home must not
    // count as a pad digit. The result is 0 to 9, or -1 for no pad digit.
    if (!(key.modifiers() & Qt::KeypadModifier)) return -1;
    const int code = key.key();
    if (code >= Qt::Key_0 && code <= Qt::Key_9) return code - Qt::Key_0;
    // The position in the array is the digit, so the order must follow the pad: Shift with pad 1
    // arrives as End, found at index 1, and pad 0 arrives as Insert at index 0.
    static const int navigation[10] = {Qt::Key_Insert, Qt::Key_End,    Qt::Key_Down, Qt::Key_PageDown,
                                       Qt::Key_Left,   Qt::Key_Clear,  Qt::Key_Right, Qt::Key_Home,
                                       Qt::Key_Up,     Qt::Key_PageUp};
    for (int digit = 0; digit < 10; ++digit)
        if (code == navigation[digit]) return digit;
    return -1;
}

// Offers every key of the program to the main window: a filter of its own, so that the main
// window's filter of its own controls sees their events once.
class KeyFilter : public QObject {
public:
    // The window is the filter's parent and so deletes it, which keeps the handler from outliving
    // the window it captures.
    KeyFilter(frmMain* window, std::function<bool(QObject*, QEvent*)> handler)
        : QObject(window), handler_(std::move(handler)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Releases are passed on as well as presses, because HeldKeyRepeat compares a press with
        // the release before it. Other events skip the handler and go on their way; true from the
        // handler stops the key here.
        return (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
               handler_(watched, event);
    }

private:
    std::function<bool(QObject*, QEvent*)> handler_;
};

}  // namespace

// ---- Menus -----------------------------------------------------------------------------------

void frmMain::BuildCommandMenus() {
    using hvGeneral::ConnectGuarded;
    // The File, View and Settings menus must exist before this runs, with the entries used as
    // anchors: mnuFileExit, mnuViewLogSep and mnuSplitSettingsPop. New entries are placed in front
    // of these.
    mnuJump = new QAction(QStringLiteral("&Jump To Date/Time"), mnuFile);
    mnuFile->insertAction(mnuFileExit, mnuJump);
    // Inserted before Exit after the jump entry was, so the order becomes Jump, separator, Exit.
    mnuExitSep = mnuFile->insertSeparator(mnuFileExit);
    ConnectGuarded(mnuJump, &QAction::triggered, this, &frmMain::mnuJump_Click);

    mnuAudioBrowser = new QAction(QStringLiteral("&Audio Browser"), mnuView);
    mnuView->insertAction(mnuViewLogSep, mnuAudioBrowser);
    ConnectGuarded(mnuAudioBrowser, &QAction::triggered, this, &frmMain::mnuAudioBrowser_Click);
    mnuView->addSeparator();
    mnuViewNetManager = mnuView->addAction(QStringLiteral("View Network &Manager Status"));
    ConnectGuarded(mnuViewNetManager, &QAction::triggered, this, &frmMain::ShowNetworkManager);
    // The way back to the hardware manager where no tray icon or task bar shows it.
    mnuViewHardwareManager = mnuView->addAction(QStringLiteral("View &Hardware Manager"));
    ConnectGuarded(mnuViewHardwareManager, &QAction::triggered, this, [this] {
        // The manager is looked up at the click and not captured when the menu is built, as
        // UnloadHardware may have deleted it by then.
        if (frmHardwareManager3* hardware = HardwareManager();
            hardware && hardware->ViewEnabled())
            hardware->mPopRestore_Click();
    });

    // Settings: the entries whose dialogs are not built stay in place, greyed.
    QAction* first = mnuSplitSettingsPop->menuAction();
    // Puts an entry directly before the split settings submenu. The anchor stays the same, so
    // entries and separators appear in the order of the calls, and moving a call moves its entry.
    auto insert = [&](const QString& caption) {
        auto* action = new QAction(caption, mnuSettings);
        mnuSettings->insertAction(first, action);
        return action;
    };
    mnuGlobalCartrixSettings = insert(QStringLiteral("Cartrix Se&ttings (Global)"));
    ConnectGuarded(mnuGlobalCartrixSettings, &QAction::triggered, this,
                   &frmMain::mnuGlobalCartrixSettings_Click);
    mnuCartGroupSettings = insert(QStringLiteral("&Cart Groups"));
    ConnectGuarded(mnuCartGroupSettings, &QAction::triggered, this,
                   &frmMain::mnuCartGroupSettings_Click);
    mnuSettings->insertSeparator(first);
    QAction* orvaneSettingsMenu = insert(QStringLiteral("&Orvane Settings"));
    orvaneSettingsMenu->setVisible(false);
    mnuOrvaneFileLocations = insert(QStringLiteral("Orvane &File Locations"));
    ConnectGuarded(mnuOrvaneFileLocations, &QAction::triggered, this,
                   &frmMain::mnuOrvaneFileLocations_Click);
    mnuSettings->insertSeparator(first);
    mnuEditCommands = insert(QStringLiteral("&Edit Commands"));
    ConnectGuarded(mnuEditCommands, &QAction::triggered, this, &frmMain::mnuEditCommands_Click);
    mnuHardwareSettings = insert(QStringLiteral("&Hardware Card Settings"));
    ConnectGuarded(mnuHardwareSettings, &QAction::triggered, this,
                   &frmMain::mnuHardwareSettings_Click);
    mnuSettings->insertSeparator(first);
    mnuOrvaneSettings = insert(QStringLiteral("&Orvane (Network) Settings"));
    ConnectGuarded(mnuOrvaneSettings, &QAction::triggered, this, &frmMain::mnuOrvaneSettings_Click);
    QAction* directorySep = mnuSettings->addSeparator();
    directorySep->setVisible(false);
    QAction* directorySettings = mnuSettings->addAction(QStringLiteral("Halvane D&irectory Settings"));
    directorySettings->setVisible(false);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelpContents = mnuHelp->addAction(QStringLiteral("&Contents"));
    ConnectGuarded(mnuHelpContents, &QAction::triggered, this,
                   [this] { ShowHelp(QStringLiteral("index.html")); });
    mnuHelpSearch = mnuHelp->addAction(QStringLiteral("&Search For Help On..."));
    ConnectGuarded(mnuHelpSearch, &QAction::triggered, this, [this] { ShowHelpSearch(this); });
    // Greyed where the manual was not installed with the program.
    for (QAction* help : {mnuHelpContents, mnuHelpSearch})
        help->setEnabled(QFileInfo::exists(HelpFile(QStringLiteral("index.html"))));
    mnuHelp->addSeparator();
    QAction* supportFile = mnuHelp->addAction(QStringLiteral("Create &Halvane Support File"));
    ConnectGuarded(supportFile, &QAction::triggered, this, &frmMain::mnuCreateSupportFile_Click);
    mnuHelp->addSeparator();
    QAction* updateInfo = mnuHelp->addAction(QStringLiteral("&Update Information"));
    ConnectGuarded(updateInfo, &QAction::triggered, this, &frmMain::mnuUpdateInfo_Click);
    mnuHelp->addSeparator();
    QMenu* web = mnuHelp->addMenu(QStringLiteral("Halvane On the Web"));
    QAction* support = web->addAction(QStringLiteral("Online Technical &Support "));
    ConnectGuarded(support, &QAction::triggered, this, [] { OpenWebPage(kSupportPage); });
    web->addSeparator();
    QAction* home = web->addAction(QStringLiteral("Halvane &Home Page"));
    ConnectGuarded(home, &QAction::triggered, this, [] { OpenWebPage(kHomePage); });
    mnuHelp->addSeparator();
    QAction* about = mnuHelp->addAction(QStringLiteral("&About Orvane Network..."));
    ConnectGuarded(about, &QAction::triggered, this, &frmMain::mnuHelpAbout_Click);

    // The filter sits on the application, so it sees keys before the widgets do. HeldKeyRepeat
    // must come first: when it claims a repeat, the || keeps CommandEvent from running the
    // shortcut again. On a release it notes the key and returns false.
    qApp->installEventFilter(
        new KeyFilter(this, [this](QObject* watched, QEvent* event) {
            // A held key's repeats are no presses, whatever the keyboard's repeat rate and
            // whichever window has the key.
            return HeldKeyRepeat(watched, event) || CommandEvent(watched, event);
        }));
    ConnectGuarded(statusMain, &uStatusBar::PanelClick, this, &frmMain::statusMain_PanelClick);
}

void frmMain::mnuGlobalCartrixSettings_Click() {
    using namespace Tools4_Common;
    CartrixSettings* settings = cartStore_ ? cartStore_->Settings() : nullptr;
    // A dialog that does not return true ends the method here, so neither the history record nor
    // the reload happens without an edit.
    if (!settings || !settings->EditSettings()) return;
    AddHistoryRecord(directory_.get(), 2, 15, QStringLiteral("Audio Settings Changed"),
                     QStringLiteral("Global Cartrix Settings"), 1);
    // Where the audio settings use the store's format, the edited default format is copied into
    // them before the playout loads its cart store group.
    const AudioSettingsPtr audio = cartStore_->AudioSettings();
    if (audio && audio->UseStoreFormat())
        audio->AudioFormat().SetFormatString(settings->DefaultFormat(0).FormatString());
    if (playout_) playout_->LoadSettings(PlaySysGeneral::GroupCartStore);
}

void frmMain::mnuOrvaneFileLocations_Click() {
    using namespace Tools4_Common;
    if (!playout_) return;
    const bool coloured = DefaultRenderer() && DefaultRenderer()->BaseColour() != 0;
    // Each step depends on the one before: a dialog left without saving changes nothing, and where
    // storing fails the playout is not opened again but goes on with what it has.
    if (!playout_->EditFileLocations(PlaySysGeneral::GroupAll, true, coloured)) return;
    if (!playout_->SaveSettings(profileName_, PlaySysGeneral::GroupAll)) return;
    // Opened again, and the store put to work on the folders now stored.
    if (playout_->Open(profileName_, PlaySysGeneral::GroupAll, 0, true))
        playout_->LoadSettings(PlaySysGeneral::GroupAll);
}

void frmMain::mnuOrvaneSettings_Click() {
    if (splits_ && splits_->Settings() && splits_->Settings()->DisplaySettings()) LoadSettings();
}

void frmMain::mnuSplitSettings_Click(qint16 Index) {
    // Splits count from 1 to kMaxSplits, and the menu and display arrays below are indexed by the
    // same number, so the range is checked before any of them is touched.
    if (!splits_ || Index < 1 || Index > kMaxSplits) return;
    cSplit* split = splits_->Split(Index);
    if (!split || !split->DisplaySettings()) return;
    // One caption goes to both the split's view entry and its settings entry, so a renamed split
    // reads the same in the two menus.
    const QString caption = SplitMenuCaption(Index, split->SplitName);
    if (mnuViewLogSplit[Index]) mnuViewLogSplit[Index]->setText(caption);
    if (mnuSplitSettings[Index]) mnuSplitSettings[Index]->setText(caption);
    for (qint16 i = 1; i <= kMaxSplits; ++i)
        if (i != Index && displays_[i]) displays_[i]->UpdateLogDisplay(true);
}

void frmMain::mnuCartGroupSettings_Click() {
    if (!splits_ || !splits_->CartGroups()) return;
    // What another program saved and this one has not yet reloaded is what the dialog shows.
    if (splits_->CheckForCGUpdates()) UpdateCartGroupTabs();
    auto* dialog = new frmCartGroups(*splits_, this);
    // Connected before the dialog is shown, because exec returns only once the dialog has
    // finished. The signal also serves the unattended case, where ShowDialog returns while the
    // dialog is still open, so work placed after that call would run too early.
    hvGeneral::ConnectGuarded(dialog, &QDialog::finished, this, [this] { CartGroupsEdited(); });
    ShowDialog(dialog);
}

void frmMain::CartGroupsEdited() {
    // Whatever the operator chose in the editor, the master reloads the groups and ranges.
    LinkManager().SendMessageToMaster(QStringLiteral("CG EDITED"));
    LinkManager().SendMessageToMaster(QStringLiteral("CGR EDITED"));
    UpdateCartGroupTabs();
}

// Takes over the dialog, which must come from new: it is deleted when it closes. After a modal run
// the pointer is already dead on return, so callers must not touch the dialog after this call and
// connect to its signals beforehand.
void frmMain::ShowDialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Unattended nobody could close a modal dialog: it is shown as a window of its own.
    if (MessageService::Unattended()) {
        dialog->show();
        return;
    }
    dialog->exec();
}

void frmMain::mnuJump_Click() {
    if (!splits_) return;
    // Checked before the picker opens, so the operator is not asked for a time that could not be
    // used. JumpTo does not repeat these two checks; another caller has to make them itself.
    if (splits_->LogRunning()) {
        MessageService::Show(QStringLiteral("You cannot Jump while a Break is playing"),
                             MessageService::Icon::Warning);
        return;
    }
    if (splits_->LogCopyInProgress()) {
        MessageService::Show(QStringLiteral("You cannot Jump while a new Log is being imported"),
                             MessageService::Icon::Warning);
        return;
    }
    frmDatePicker picker(this, clsRenderer);
    const SDate chosen = picker.SelectDate(
        splits_->GetCurrentBreakDate(),
        frmDatePicker::ShowDate | frmDatePicker::ShowHour | frmDatePicker::ShowMinute);
    // Day 0 marks a date that was not chosen, and the jump ends without a message. GetFirstBreak
    // uses the same mark for no break found, but there JumpTo does tell the operator.
    if (chosen.Day == 0) return;
    JumpTo(chosen);
}

void frmMain::JumpTo(const SDate& when) {
    if (!splits_) return;
    const SDate found = splits_->GetFirstBreak(when);
    if (found.Day == 0) {
        // Nothing to cue: the stations are not told to cue the break they already have.
        MessageService::Show(QStringLiteral("No Breaks could be found from that time onwards"),
                             MessageService::Icon::Warning);
        return;
    }
    // The break found is cued, not the time asked for: with breaks at 14:00 and 14:20, a jump to
    // 14:10 finds the one at 14:20. The other stations are told after the local cue, with the
    // current break's date read at that point.
    splits_->BreakCueSD(found, true, true, 0, false);
    LinkManager().SendBreakCue(splits_->GetCurrentBreakDate(), false);
}

frmAudioBrowser* frmMain::AudioBrowserWindow() const { return audioBrowser_; }

void frmMain::LoadAudioBrowser() {
    // A second call keeps the browser already there, and with it the picker that was set for the
    // break editor.
    if (audioBrowser_) return;
    audioBrowser_ = new frmAudioBrowser(this, this);
    audioBrowser_->Load(cartStore_, directory_);
    // The break editor's browse buttons pick through it, modally.
    frmEditBreak::SetCartPicker([this](QWidget*, QString& reference) {
        // Unattended nobody could hide the browser again, and the wait below would not end, so the
        // pick is refused at once and the reference stays as it came.
        if (!audioBrowser_ || MessageService::Unattended()) return false;
        audioBrowser_->SetHDReference(reference);
        // The modality must be set before the window is shown, as Qt does not apply a change to a
        // visible one. It is set back after the wait because the same window also serves the View
        // menu, where it must not block the others.
        audioBrowser_->setWindowModality(Qt::ApplicationModal);
        audioBrowser_->showNormal();
        audioBrowser_->WaitUntilHidden();
        audioBrowser_->setWindowModality(Qt::NonModal);
        // A cancelled pick leaves the caller's reference untouched. Otherwise the browser's
        // reference is taken over, and an empty one counts as nothing picked.
        if (audioBrowser_->Cancelled) return false;
        reference = audioBrowser_->HDReference();
        return !reference.isEmpty();
    });
}

void frmMain::UnloadAudioBrowser() {
    if (!audioBrowser_) return;
    // The picker goes first, since its function reaches the browser that is about to be deleted.
    // Unload then runs while the window still exists.
    frmEditBreak::SetCartPicker({});
    audioBrowser_->Unload();
    delete audioBrowser_.data();
}

void frmMain::mnuAudioBrowser_Click() {
    // The menu only brings forward the window LoadAudioBrowser built; before that, or after
    // UnloadAudioBrowser, the click does nothing.
    if (!audioBrowser_) return;
    audioBrowser_->showNormal();
    audioBrowser_->raise();
    audioBrowser_->activateWindow();
}

void frmMain::mnuEditCommands_Click() {
    if (!playout_) return;
    ShowDialog(new frmCommandLibrary(playout_->CommandFolder(), this));
}

void frmMain::mnuHardwareSettings_Click() {
    frmHardwareManager3* hardware = HardwareManager();
    // The dialog opens without a loaded manager too, and is then given null for it. The profile
    // key is made from the same profile name that LoadHardware reads its settings under.
    auto* dialog = new frmHardwareSettings3(hardware ? &hardware->Manager() : nullptr, this,
                                            frmHardwareSettings3::ProfileKey(profileName_));
    // The function keeps its own copy of playout_ and asks for the commands when it is called, so
    // the list is not fixed at the moment the dialog opens. Without a playout the list is empty.
    dialog->SetCommandSource([playout = playout_] {
        return playout ? playout->ListCommands() : QStringList();
    });
    dialog->SetEnableOrvaneSettings(false);
    dialog->SetEnableOrvaneNetworkSettings(true);
    ShowDialog(dialog);
}

SupportFileSplits frmMain::SupportSplits() const {
    SupportFileSplits splits;
    // Functions are handed over here, not results, so the splits are asked when the dialog calls
    // them. They capture this window, which must therefore outlive their use; the dialog is its
    // child.
    splits.LogFiles = [this](DateValue first, DateValue last) {
        qint32 types = 65535;
        return splits_ ? splits_->GetLogFiles(first, last, types) : QStringList();
    };
    // An empty name stands for a first split that is not there.
    splits.FirstSplitName = [this] {
        const cSplit* split = splits_ ? splits_->Split(1) : nullptr;
        return split ? split->SplitName : QString();
    };
    if (clsRenderer) splits.BackColour = clsRenderer->BaseColour();
    splits.Playout = playout_;
    return splits;
}

void frmMain::mnuCreateSupportFile_Click() { ShowDialog(new frmSupportFile(SupportSplits(), this)); }

void frmMain::mnuUpdateInfo_Click() {
    const QString file = hvGeneral::GetUpdatesFileName();
    if (!QFileInfo::exists(file)) {
        MessageService::Show(QStringLiteral("There is no update information to show: the file ") +
                                 QDir::toNativeSeparators(file) + QStringLiteral(" is not there."),
                             MessageService::Icon::Information);
        return;
    }
    // Made with new and set to delete itself, because the modeless preview shown when unattended
    // stays open after this method has returned.
    auto* preview = new frmPrintPreview(this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    bool floating = false;
    preview->DisplayFile(file, kUpdateCaption,
                         MessageService::Unattended() ? frmPrintPreview::Modeless
                                                      : frmPrintPreview::Modal,
                         floating);
    // The file is marked as seen only after it was handed to the preview; the missing file above
    // returns before this and leaves the mark alone.
    hvGeneral::MarkUpdatesFileSeen(kProgramKey);
}

QString frmMain::HelpFile(const QString& page) {
    // The manual's folder lies beside the program, in the build and where it is installed.
    const QString program = QCoreApplication::applicationDirPath();
    // The folders are tried in order and the first that holds the page wins. With the program in
    // /opt/orvane/bin the second gives /opt/orvane/share/orvanenet4/help, once cleanPath has
    // removed the "..". An empty result means no such page, which also greys the help entries.
    for (const QString& folder : {program + QStringLiteral("/help"),
                                  program + QStringLiteral("/../share/orvanenet4/help")}) {
        const QString file = QDir(folder).absoluteFilePath(page);
        if (QFileInfo::exists(file)) return QDir::cleanPath(file);
    }
    return QString();
}

void frmMain::ShowHelp(const QString& page) {
    const QString file = HelpFile(page);
    if (file.isEmpty()) return;
    // One browser serves all help pages while it is open, so a further page replaces the one
    // shown. It deletes itself on closing, and this test relies on helpBrowser_ being null again
    // afterwards.
    if (!helpBrowser_) {
        helpBrowser_ = new frmQuickWebBrowser(this);
        helpBrowser_->setAttribute(Qt::WA_DeleteOnClose);
    }
    helpBrowser_->SetPrintable(true);
    // The path is turned into a file URL, which keeps characters that mean something in an
    // address, such as # in a folder name, part of the path.
    helpBrowser_->Navigate(QStringLiteral("Orvane Network Help"), QUrl::fromLocalFile(file).toString());
    helpBrowser_->show();
    helpBrowser_->raise();
    helpBrowser_->activateWindow();
}

void frmMain::mnuHelpAbout_Click() { ShowDialog(new frmAbout(this)); }

QString frmMain::SlavesMessage() const {
    QStringList blocks;
    if (networkManager_) {
        // Connections count from 1. One without a program name or with version class 0 is left
        // out, and the total in the heading is taken from the blocks: three connections with one
        // of them unnamed read as 2 slaves.
        for (qint16 n = 1; n <= networkManager_->NumberConnections(); ++n) {
            const ConnectionRecord connection = networkManager_->GetConnection(n);
            if (connection.AppName.isEmpty() || connection.VersionClass == 0) continue;
            blocks << QStringLiteral("Slave: %1\n --> %2 v%3 (Number Slaves: %4, Total Number "
                                     "Splits:%5)\n\n")
                          .arg(connection.Name, connection.AppName, connection.Version)
                          .arg(connection.NumberSlaves)
                          .arg(connection.NumberSplits);
        }
    }
    if (blocks.isEmpty()) return QStringLiteral("There are no Slaves currently connected.");
    return QStringLiteral("There are currently %1 Slaves connected:\n\n").arg(blocks.size()) +
           blocks.join(QString());
}

void frmMain::statusMain_PanelClick(const QString& key) {
    if (key != QLatin1String("netslaves")) return;
    MessageService::Show(SlavesMessage(), MessageService::Icon::Information);
}

// ---- Shortcut keys ---------------------------------------------------------------------------

frmMain::ShortcutAction frmMain::FindShortcut(int key, Qt::KeyboardModifiers modifiers) {
    // Looks a shortcut up without running it, so HeldKeyRepeat can ask about a key with no effect.
    // Control is not tested here; both callers do that, and both make sure splits_ is there, on
    // which the kill action relies.
    const bool alt = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // The key is put back into an event because PadDigit and MainDigit read events.
    const QKeyEvent event(QEvent::KeyPress, key, modifiers);
    const int pad = PadDigit(event);
    if (pad >= 0) {
        // Buttons run from 1 to 20: pad 7 gives 7, pad 0 gives 10, and Shift adds 10, so Shift
        // with pad 0 gives 20. The pad is tested before the switch, so its Up and Home press
        // buttons 8 and 7 and do not scroll.
        const int button = (pad == 0 ? 10 : pad) + (shift ? 10 : 0);
        return {[this, button] { hovCartGroup_Click(button); }};
    }
    // The key code comes already read by its place (ShortcutKeys::KeyCode).
    const int digit = ShortcutKeys::MainDigit(event);
    if (digit >= 0) {
        if (!alt) {
            const int button = (digit == 0 ? 10 : digit) + (shift ? 10 : 0);
            return {[this, button] { hovCartGroup_Click(button); }};
        }
        if (digit == 0)
            return {[this] {
                        ToggleCartGroupRangeDisplay();
                        FocusCurrentRangePanel();
                    },
                    key};
        // Alt with a digit pages through the cart groups by twenty: 1 gives base 0, 3 gives 40 and
        // 9 gives 160.
        const auto base = static_cast<qint16>((digit - 1) * 20);
        return {[this, base] { SetDisplayCartGroupRangeBase(base, true); }};
    }
    switch (key) {
    case Qt::Key_Escape:
        // Control with Escape alone is no shortcut: the kill needs Alt as well. The network is
        // told first, then the local output stops, and the key is returned as the result so that
        // it still goes on to the widget.
        if (!alt) return {};
        return {[this] {
                    if (networkManager_) networkManager_->SendKill();
                    splits_->KillAllOutput(0);
                },
                key};
    case Qt::Key_Space:
    case Qt::Key_Q:
        return {[this] { cmdPlayBreak_Click(); }};
    case Qt::Key_Backspace:
        // With Alt the key still counts as a shortcut, since a function is returned, but it cues
        // nothing.
        return {[this, alt] {
            if (!alt) cmdReCueBreak_Click();
        }};
    case Qt::Key_Pause:
        return {[this, alt] { alt ? cmdDumpGroups_Click() : cmdDumpBreak_Click(); }};
    // Held, these go on scrolling, as a held scroll button does.
    case Qt::Key_Up:
        // The false exempts the scroll keys from HeldKeyRepeat, so a repeat reaches CommandEvent
        // and scrolls once more. The key as result lets the event go on to the focused widget too.
        return {[this] { ScrollDisplayUp(); }, key, false};
    case Qt::Key_Down:
        return {[this] { ScrollDisplayDown(); }, key, false};
    case Qt::Key_Home:
        return {[this] { ScrollToCurrent(); }, key, false};
    default:
        return {};
    }
}

int frmMain::ProcessShortcutKey(int key, Qt::KeyboardModifiers modifiers, const QString&) {
    // Returning the key unchanged means it was not used here. This check comes before the lookup,
    // so no shortcut runs without splits_ or without Control.
    if (!splits_ || !(modifiers & Qt::ControlModifier)) return key;
    const ShortcutAction action = FindShortcut(key, modifiers);
    if (!action.run) return key;
    action.run();
    return action.result;
}

bool frmMain::HeldKeyRepeat(QObject* watched, QEvent* event) {
    // The cast holds because KeyFilter hands over key presses and releases only.
    auto* key = static_cast<QKeyEvent*>(event);
    // The key's place where the platform gives one: the same for every symbol it makes.
    const quint32 place = key->nativeScanCode() ? key->nativeScanCode() : static_cast<quint32>(key->key());
    if (event->type() == QEvent::KeyRelease) {
        // Noted before any test of window or modifiers, so the press that follows can be compared
        // whichever widget got the release. The release itself is passed on.
        releasedKey_ = place;
        releasedAt_ = key->timestamp();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    // X repeats a held key as a release and a press of the same moment; the toolkit marks it a
    // repeat only when it already holds the press as it reads the release, which a busy
    // program does not. A person's release and press are never of the same millisecond.
    const bool repeat = key->isAutoRepeat() ||
                        (key->timestamp() != 0 && place == releasedKey_ && key->timestamp() == releasedAt_);
    // A release and a press of one key both stamped 5000 make a repeat; a press stamped 5001 is a
    // new one unless the toolkit marks it. A stamp of 0 is not compared, as it gives no time.
    // Repeats without Control are ordinary typing and pass.
    if (!repeat || !splits_ || !(key->modifiers() & Qt::ControlModifier)) return false;
    // The windows whose keys reach the shortcut keys.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Repeats are stopped in the audio browser as well as in the main window, while CommandEvent
    // runs shortcuts for the main window alone.
    if (!widget || (widget->window() != this && widget->window() != audioBrowser_)) return false;
    const int code = ShortcutKeys::KeyCode(*key);
    const ShortcutAction action = code == 0 ? ShortcutAction{} : FindShortcut(code, key->modifiers());
    // Keys that are no shortcut, and those allowed to repeat, go on as usual. For the others the
    // repeat ends here, so neither CommandEvent nor the widget sees it and a held play key plays
    // once.
    if (!action.run || !action.press) return false;
    key->accept();
    return true;
}

bool frmMain::CommandEvent(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys in dialogs and other windows are left alone, so a shortcut does not fire while the
    // operator types there.
    if (!widget || widget->window() != this) return false;
    // A key goes up from the focused widget through its parents: it is offered once.
    if (event == lastKeyEvent_ && lastKeyReceiver_ && lastKeyReceiver_ != widget &&
        widget->isAncestorOf(lastKeyReceiver_))
        return false;
    // Noted before the Control test, for whichever key is offered. The address alone would not do,
    // as a later event can lie at the same one; so the test above also wants the widget to be a
    // parent of the last receiver, and the same widget again counts as a new key.
    lastKeyEvent_ = event;
    lastKeyReceiver_ = widget;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::ControlModifier)) return false;
    const int code = ShortcutKeys::KeyCode(*key);
    if (code == 0) return false;
    const int result =
        hvGeneral::Guarded(code, [&] { return ProcessShortcutKey(code, key->modifiers(), {}); });
    // Any result but 0 lets the key go on to the widget, even where its action has run, as with
    // the scroll keys and Alt with 0. A result of 0 marks the key as used, and true keeps it from
    // the widget.
    if (result != 0) return false;
    key->accept();
    return true;
}
