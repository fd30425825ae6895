// The main window's side of the link manager: loading it, the window to show it, and what the
// link manager asks of the main window.
#include <QMenu>

#include "engine/ILinkManager.h"
#include "engine/cSettings.h"
#include "ui/frmCommTest.h"
#include "ui/frmMain.h"
#include "ui/frmNetworkManagerView.h"
#include "common/hvGeneral.h"

namespace {

// Passes the link manager's requests straight to the main window and keeps no state of its own. It
// holds a plain reference, so it must be gone before the window is; UnloadNetworkManager sees to
// that.
class MainWindowLinks : public INetworkManagerHost {
public:
    explicit MainWindowLinks(frmMain& window) : window_(window) {}
    void UpdateNetMasterCaption() override { window_.UpdateNetMasterCaption(); }
    qint16 DisplayCartGroupRangeBase() const override {
        return window_.DisplayCartGroupRangeBase();
    }
    bool SetDisplayCartGroupRangeBase(qint16 NewBase, bool NotifyNetwork) override {
        return window_.SetDisplayCartGroupRangeBase(NewBase, NotifyNetwork);
    }
    bool CartGroupRangesVisible() const override { return window_.CartGroupRangesVisible(); }
    void ToggleCartGroupRangeDisplay() override { window_.ToggleCartGroupRangeDisplay(); }
    void HideCartGroupRangeDisplay() override { window_.HideCartGroupRangeDisplay(); }

private:
    frmMain& window_;
};

}  // namespace

void frmMain::LoadNetworkManager() {
    // A second call changes nothing while a manager exists. Without splits or their settings no
    // manager is made, and ShowNetworkManager then has no view to bring up.
    if (networkManager_ || !splits_ || !splits_->Settings()) return;
    INetworkControl* settings = splits_->Settings()->NetworkControl();
    networkHost_ = std::make_unique<MainWindowLinks>(*this);
    networkManager_ = std::make_unique<frmNetworkManager>(settings);
    networkManager_->SetSplits(splits_.get());
    networkManager_->SetHost(networkHost_.get());
    frmCommTest::Follow(networkManager_.get());
    // One set up before the window (a test's) stays in place.
    if (!Service<ILinkManager>::Registered()) SetLinkManager(networkManager_.get());
    // The view works on the manager by reference and has the window as its Qt parent, which would
    // delete it at the latest with the window.
    auto* view = new frmNetworkManagerView(*networkManager_, this);
    networkView_ = view;
}

void frmMain::ShowNetworkManager() {
    if (!networkView_) return;
    networkView_->showNormal();
    networkView_->raise();
    networkView_->activateWindow();
}

// The view goes first because it refers to the manager. The manager then unloads while its host is
// still set, lets go of the host, and is destroyed before it. With nothing loaded every step is
// skipped or harmless.
void frmMain::UnloadNetworkManager() {
    if (auto* view = qobject_cast<frmNetworkManagerView*>(networkView_.data())) {
        view->CloseByProgram();
        delete view;
    }
    if (networkManager_) {
        networkManager_->Unload();
        networkManager_->SetHost(nullptr);
    }
    networkManager_.reset();
    networkHost_.reset();
}
