#pragma once
// The hardware manager window: it holds the manager that opens and polls the cards, stays on
// top of other windows, is normally hidden with only its tray icon showing, and on demand lists
// every card and line with the line's live state; ticking a line switches it.
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>

#include "hardware/IHardwareManager3.h"
#include "hardware/cHardwareManager3.h"

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class uHWndGrab;

class frmHardwareManager3 : public QWidget, public IHardwareManager3 {
    Q_OBJECT
public:
    // The list's columns.
    enum Column { colReference = 0, colStatus, colDescription, colAssigned };

    explicit frmHardwareManager3(QWidget* parent = nullptr);
    // Takes the window off the top, closes the cards and removes the tray icon.
    ~frmHardwareManager3() override;

    // The load, once: on top of other windows, the tray icon added, minimised (and so hidden
    // where there is a tray to come back from), the list's columns set; then the tray answers.
    void EnsureLoaded() override;
    // Opens the cards of HWCards through the manager (with the station's serial device map)
    // and rebuilds the list.
    void LoadSettings(bool CheckAfterLoad) override;
    // Brings the check boxes and Status texts up to the lines' states; only while the window
    // is shown and not minimised, and only the cells that differ.
    void UpdateDisplay();

    bool ViewEnabled() const { return viewEnabled_; }
    void SetViewEnabled(bool enabled) { viewEnabled_ = enabled; }
    bool CheckingEnabled() const { return manager_.CheckingEnabled(); }
    void SetCheckingEnabled(bool enabled) { manager_.SetCheckingEnabled(enabled); }
    bool Silent() const { return manager_.Silent(); }
    void SetSilent(bool silent) { manager_.SetSilent(silent); }
    // Whether minimising hides the window to the tray. Without a system tray to come back
    // from, the minimised window stays on the task bar instead. Set before the load.
    bool HideToTray = QSystemTrayIcon::isSystemTrayAvailable();

    cHardwareManager3& Manager() { return manager_; }
    QTreeWidget* List() const { return lvwHardware; }
    QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
    QMenu* TrayMenu() const { return mPopupSys; }
    // The list position (from 1) of the card's first line row.
    int CardFirstRow(int card) const;

    // The tray icon's mouse: a click or double click restores the window; only once loaded.
    void TrayIcon_Activated(QSystemTrayIcon::ActivationReason reason);
    // The tray menu's "&Restore": the window shown normally and brought to the front.
    void mPopRestore_Click();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The card row's description, with why the card does not work where it does not.
    void ShowCardText(QTreeWidgetItem* header, int card);
    void Minimise();
    void AddCardRows(int card);
    void lvwHardware_ItemCheck(QTreeWidgetItem* item, int column);

    cHardwareManager3 manager_;
    QTreeWidget* lvwHardware = nullptr;
    QLabel* lblInput = nullptr;
    QLabel* lblOutput = nullptr;
    QMenu* mPopupSys = nullptr;
    QAction* mPopRestore = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    uHWndGrab* sizeLimit_ = nullptr;
    std::array<int, 4> cardFirstRow_{};
    bool loaded_ = false;
    bool viewEnabled_ = false;
    // The program itself is setting check boxes or texts: the item-check handler stays out.
    bool updatingList_ = false;
};
