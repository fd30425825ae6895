#pragma once
// CXMigration4's main window: which layout the cart store uses for the carts above 10,000,
// and the three migrations behind their confirmations. A run works on a thread of its own while
// the progress window shows it and offers Cancel; the menus wait, and closing the window asks
// whether to cancel the run (then the window closes when the run has been undone).
#include <QMainWindow>
#include <atomic>
#include <memory>

#include "platform/playout/PlaySysGeneral.h"
#include "tools/migration/CartStoreMigration.h"

class CartToolMenus;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class frmSplash;

namespace migration {

class frmProgress;

class frmMain : public QMainWindow, private IMigrationHost {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Halvane Cartrix Migration Tool v4";

    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The program's start-up; false when the program must end.
    bool Startup();
    // The playout system the start-up opened, and its cart store, handed to the window and its
    // menus.
    void SetPlayout(std::shared_ptr<PlaySysGeneral> playout);

    void DetectStorageMode();
    void AddToMigrationLog(const QString& text, bool endLine) override;
    int MigrateToSeparateFolders();
    int MigrateToSingleLocation();

    bool Running() const { return running_; }
    bool CancelRequested() const { return cancel_; }
    const MigrationResult& LastResult() const { return lastResult_; }
    // The progress window of the run under way (none between runs).
    frmProgress* Progress() const { return progress_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetCurrentTaskCaption(const QString& caption) override;
    void SetProgress(int percent) override;
    void ProcessEvents() override;
    void ShowMessage(const QString& text, Icon icon) override;

    void OptionChanged();
    void MigrateClicked(QPushButton* button);
    MigrationResult RunMigration(MigrationDirection direction);
    void FileLocations();
    void Shutdown();

    QRadioButton* optExtended;
    QRadioButton* optNonExtended;
    QGroupBox* fraExtendedMode;
    QGroupBox* fraNonExtended;
    QLabel* lblAlreadyExtendedDesc;
    QLabel* lblExtendedOptionsDesc;
    QLabel* lblNonExtendedDesc;
    QLabel* lblNonExtendedOptionsDesc;
    QPushButton* cmdExistingMigrate;
    QPushButton* cmdExistingDowngrade;
    QPushButton* cmdNonExtendedMigrate;
    CartToolMenus* menus_ = nullptr;
    frmProgress* progress_ = nullptr;
    std::unique_ptr<frmSplash> splash_;
    QString pendingLog_;
    MigrationResult lastResult_;
    bool running_ = false;
    bool started_ = false;
    // What the start-up opened, handed from here to the objects that use it.
    std::shared_ptr<PlaySysGeneral> playout_;
    PlaySysAudioPtr cartStore_;
    std::atomic<bool> cancel_ = false;
    bool closeAfterRun_ = false;
};

}  // namespace migration
