/*
 * Builds the File, Settings and Help menus on a main window and carries out their commands. The
 * constructor makes the entries the options ask for and gives them object names, by which Action
 * and RefreshRights find them again. Start-up later hands in the playout system and the user
 * directory; until then the settings entries stay disabled. The settings commands check the user's
 * right again when they run, so the disabled entry is not the only thing that holds them back.
 */
#include "tools/common/CartToolMenus.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProcess>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"
#include "common/widgets/frmAbout.h"
#include "common/widgets/frmAudioBrowser.h"
#include "common/widgets/frmPrintPreview.h"
#include "common/hvGeneral.h"

CartToolMenus::CartToolMenus(QMainWindow* window, const Options& options)
    : QObject(window), window_(window), options_(options) {
    QMenuBar* bar = window->menuBar();
    // The inner lambda takes the slot by value because it runs long after the constructor has
    // returned, when the arguments of this helper are gone.
    const auto add = [&](QMenu* menu, const QString& text, const QString& name, void (CartToolMenus::*slot)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        hvGeneral::ConnectGuarded(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        return action;
    };
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    if (options_.cartBrowser) {
        add(file, QStringLiteral("Cart &Browser"), QStringLiteral("mnuCartBrowser"), &CartToolMenus::CartBrowser)
            ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
        file->addSeparator();
    }
    add(file, QStringLiteral("&View History Log File"), QStringLiteral("mnuViewHistory"), &CartToolMenus::ViewHistory);
    add(file, QStringLiteral("View &All Log Files"), QStringLiteral("mnuViewLogFiles"), &CartToolMenus::ViewLogFiles);
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("E&xit"));
    // The caller chooses this object name, so code that looks the exit entry up must use the same
    // Options value.
    exit->setObjectName(options_.exitName);
    hvGeneral::ConnectGuarded(exit, &QAction::triggered, this, [this] { window_->close(); });

    // Without either command there is no Settings menu at all, rather than an empty one.
    if (options_.cartrixSettings || options_.fileLocations) {
        QMenu* settings = bar->addMenu(QStringLiteral("Settin&gs"));
        if (options_.cartrixSettings) {
            QMenu* audio = settings->addMenu(QStringLiteral("&Audio Setup"));
            audio->setObjectName(QStringLiteral("mnuAudioSetup"));
            add(audio, QStringLiteral("Cartrix &Settings (Global)"), QStringLiteral("mnuGlobalCartrixSettings"),
                &CartToolMenus::CartrixSettingsGlobal);
            settings->addSeparator();
        }
        if (options_.fileLocations)
            add(settings, QStringLiteral("Orvane &File Locations"), QStringLiteral("mnuFileLocations"),
                &CartToolMenus::FileLocations);
        // The menus are made before anybody logs on; the rights are read when they are shown.
        hvGeneral::ConnectGuarded(settings, &QMenu::aboutToShow, this, [this] { RefreshRights(); });
        // No directory is set yet at this point, so this first call disables both entries.
        RefreshRights();
    }
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* update = add(help, QStringLiteral("&Update Information"), QStringLiteral("mnuUpdateInfo"), &CartToolMenus::UpdateInfo);
    QAction* separator = help->addSeparator();
    separator->setObjectName(QStringLiteral("mnuAboutSep"));
    // Looked up once, while the menus are built: a file that appears later does not bring the
    // entry back until the next start. The separator follows the entry, so that About does not
    // stand under a stray line.
    const bool updates = QFileInfo::exists(hvGeneral::GetUpdatesFileName());
    update->setVisible(updates);
    separator->setVisible(updates);
    add(help, QStringLiteral("&About"), QStringLiteral("mnuAbout"), &CartToolMenus::About);
}

QAction* CartToolMenus::Action(const QString& name) const {
    // The search goes down through the menu bar and its menus, which own the actions. An entry the
    // options left out gives null, so callers must check.
    return window_->findChild<QAction*>(name);
}

void CartToolMenus::SetDirectory(std::shared_ptr<HVDirectory> directory) {
    // The new directory has to be in place before the refresh, which reads the right from it.
    directory_ = std::move(directory);
    RefreshRights();
}

void CartToolMenus::RefreshRights() {
    const bool allowed = CanEditSettings(directory_.get());
    // Either entry may be missing, depending on the options; a missing one is passed over.
    for (const char* name : {"mnuGlobalCartrixSettings", "mnuFileLocations"})
        if (QAction* action = Action(QString::fromLatin1(name))) action->setEnabled(allowed);
}

bool CartToolMenus::CanEditSettings(const HVDirectory* directory) {
    if (!directory) return false;
    // A directory with nobody logged on gives no contact, and that counts as no right.
    const ContactPtr contact = directory->CurrentContact();
    return contact && contact->SettingsRights().CanEditSettings();
}

QStringList CartToolMenus::UpdateFileCandidates(const QString& programFolder) {
    // Cleaning drops a trailing slash, which path() would otherwise take for the end of a folder:
    // "/opt/tools/bin/" becomes "/opt/tools/bin" and the parent "/opt/tools", so the last two
    // candidates are "/opt/tools/Updates.rtf" and "/opt/tools/Common/Updates.rtf".
    const QString parent = QFileInfo(QDir::cleanPath(programFolder)).path();
    return {hvGeneral::GetUpdatesFileName(), parent + QStringLiteral("/Updates.rtf"),
            parent + QStringLiteral("/Common/Updates.rtf")};
}

QStringList CartToolMenus::OpenFolderCommand(const QString& logFile) {
    const QString folder = QFileInfo(logFile).absolutePath();
    // Only the folder has to exist, not the log file itself: "/data/Logs/a.log" gives xdg-open
    // with "/data/Logs" as soon as that folder is there.
    if (logFile.isEmpty() || !QFileInfo(folder).isDir()) return {};
    return {QStringLiteral("xdg-open"), folder};
}

void CartToolMenus::CartBrowser() {
    // Made on first use and kept for later calls. The store and directory are handed over only
    // here, so SetPlayout and SetDirectory must come before the first opening.
    if (!browser_) {
        browser_ = new frmAudioBrowser(nullptr, window_);
        browser_->SetToolEdition(true);
        browser_->Load(playout_ ? playout_->PlaySysAudio() : nullptr, directory_);
    }
    browser_->show();
    browser_->raise();
}

void CartToolMenus::ViewHistory() {
    const QString file = Tools4_Common::AppLogFileName();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        MessageService::Show(QStringLiteral("There has not been a History Log File created yet!"),
                             MessageService::Icon::Warning);
        return;
    }
    frmPrintPreview preview(window_);
    bool floating = false;
    preview.DisplayFile(file, QString(), frmPrintPreview::Modal, floating);
}

QString CartToolMenus::NoFileManagerText(const QString& folder) {
    return QStringLiteral("The log files cannot be shown: no file manager opens folders on this "
                          "computer (xdg-open is missing or has nothing to open a folder with).\n\n"
                          "The log files are in:\n") +
           folder;
}

void CartToolMenus::ViewLogFiles() {
    const QStringList command = OpenFolderCommand(Tools4_Common::AppLogFileName());
    if (command.isEmpty()) return;
    const QString folder = command.last();
    // xdg-open ends once the file manager has the folder, or at once with an error when there
    // is none; a file manager that xdg-open runs in its place ends whenever it is closed. The
    // process has no parent, so that closing this program does not end that file manager.
    auto* opener = new QProcess;
    // Holds its own copy of the folder, because the handlers run after this method has returned.
    const auto tell = [folder] {
        MessageService::Show(NoFileManagerText(folder), MessageService::Icon::Warning);
    };
    hvGeneral::ConnectGuarded(opener, &QProcess::errorOccurred, this,
                              [opener, tell](QProcess::ProcessError error) {
                                  // A process that failed to start never emits finished, so it has
                                  // to be told of and deleted here. After a crash finished still
                                  // comes, and the handler below does the deleting.
                                  if (error == QProcess::FailedToStart) {
                                      tell();
                                      opener->deleteLater();
                                  }
                              });
    hvGeneral::ConnectGuarded(opener, &QProcess::finished, this,
                              [opener, tell](int code, QProcess::ExitStatus status) {
                                  // A non-zero code is xdg-open's way of reporting failure. A
                                  // process that crashed or was killed is cleaned up without a
                                  // message.
                                  if (status == QProcess::NormalExit && code != 0) tell();
                                  opener->deleteLater();
                              });
    // Started only after both handlers are connected, since a failure to start may be reported
    // from within this call.
    opener->start(command.first(), command.mid(1));
}

void CartToolMenus::CartrixSettingsGlobal() {
    const PlaySysAudioPtr store = playout_ ? playout_->PlaySysAudio() : nullptr;
    if (!CanEditSettings(directory_.get()) || !store || !store->Settings()) return;
    // The store came from playout_, so playout_ cannot be null here. The settings are loaded again
    // only when the dialog returns true.
    if (store->Settings()->EditSettings()) playout_->LoadSettings(256);
}

void CartToolMenus::FileLocations() {
    if (!CanEditSettings(directory_.get())) return;
    // The variant runs after the check of the right but before the check of the playout system, so
    // it must cope with having no playout itself.
    if (options_.fileLocationsVariant) return options_.fileLocationsVariant();
    if (!playout_) return;
    // Saved only when the dialog reports a change, reloaded only when the save succeeded.
    const QColor back = window_->palette().color(QPalette::Window);
    // The mask drops the alpha byte, so only pure black counts as uncoloured: 0xFF000000 gives 0
    // and false, 0xFF202020 gives 0x202020 and true.
    const bool coloured = (back.rgb() & 0xFFFFFFu) != 0;
    if (playout_->EditFileLocations(PlaySysGeneral::GroupCartStore, true, coloured) &&
        playout_->SaveSettings(playout_->ProfileName(), PlaySysGeneral::GroupCartStore))
        playout_->LoadSettings(PlaySysGeneral::GroupCartStore);
}

void CartToolMenus::UpdateInfo() {
    if (options_.updateInfoVariant) return options_.updateInfoVariant();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString file;
    // The first candidate that is a regular file wins; the order of UpdateFileCandidates is the
    // order of preference.
    for (const QString& candidate : UpdateFileCandidates(GeneralUtilities::App().Path))
        if (QFileInfo(candidate).isFile()) {
            file = candidate;
            break;
        }
    // Override cursors stack, so this must match the one set above on every path, before the early
    // return and before the modal preview opens.
    QApplication::restoreOverrideCursor();
    if (file.isEmpty()) return;
    frmPrintPreview preview(window_);
    bool floating = false;
    preview.DisplayFile(file, GeneralUtilities::App().Title + QStringLiteral(" Update Information"),
                        frmPrintPreview::Modal, floating);
}

void CartToolMenus::About() {
    frmAbout about(window_);
    about.exec();
}
