#pragma once
// The menus the three cart tools share: File (cart browser, history log, all log files, exit),
// Settings (the cart store's global settings, the file locations) and Help (update
// information, about). One implementation for all three; each program says which of the
// commands it carries and supplies its own variants where it has them.
//
// The two settings commands need the logged-on user's settings right: their state follows
// the user (RefreshRights, after the log-on and whenever the Settings menu opens). The log
// folder opens with xdg-open, the folder handed over as one argument, never through a shell;
// when that cannot show it (no xdg-open, or no file manager behind it) the operator is told
// where the folder is.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class PlaySysGeneral;
class QAction;
class QMainWindow;
class frmAudioBrowser;
class HVDirectory;

class CartToolMenus : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool cartBrowser = true;
        bool cartrixSettings = true;
        bool fileLocations = true;
        QString exitName = QStringLiteral("mnuFileExit");
        // Replaces the standard command when set.
        std::function<void()> fileLocationsVariant;
        std::function<void()> updateInfoVariant;
    };

    CartToolMenus(QMainWindow* window, const Options& options);

    // Whether the user logged on to `directory` may change settings: a user with the settings
    // right; without a directory nobody may.
    static bool CanEditSettings(const HVDirectory* directory);
    // The files Update Information looks for, in order, for a program in `programFolder`.
    static QStringList UpdateFileCandidates(const QString& programFolder);
    // What View All Log Files runs: the program and its arguments, or empty for no folder.
    static QStringList OpenFolderCommand(const QString& logFile);

    // The playout system the program's start-up opened, and with it the cart store the
    // browser and the settings work on; none until the start-up.
    void SetPlayout(std::shared_ptr<PlaySysGeneral> playout) { playout_ = std::move(playout); }
    // The directory of users the start-up opened, whose user the settings commands follow
    // (RefreshRights at once) and the browser works for; none until the start-up.
    void SetDirectory(std::shared_ptr<HVDirectory> directory);

    QAction* Action(const QString& name) const;
    // Enables the settings commands for a user with the settings right, disables them
    // otherwise.
    void RefreshRights();
    // The message View All Log Files gives when the folder cannot be shown.
    static QString NoFileManagerText(const QString& folder);

    void CartBrowser();
    void ViewHistory();
    void ViewLogFiles();
    void CartrixSettingsGlobal();
    void FileLocations();
    void UpdateInfo();
    void About();

private:
    QMainWindow* window_;
    Options options_;
    frmAudioBrowser* browser_ = nullptr;
    std::shared_ptr<PlaySysGeneral> playout_;
    std::shared_ptr<HVDirectory> directory_;
};
