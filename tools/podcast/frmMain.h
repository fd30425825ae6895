#pragma once
#include <QMainWindow>
#include <functional>
#include <memory>

#include "platform/playout/PlaySysAudio.h"
#include "tools/podcast/cPodcastCreator.h"

class GraphicsRenderServices;
class GraphicsRenderer;
class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class frmSplash;
class uAudioBrowser;

namespace podcast {

// CXPodcastCreator4's window: the cart store on the left, the podcast's and the episode's
// details on the right, and Upload, which exports the chosen cart, builds the feed and
// publishes both. While a publish runs nothing that it reads can be changed and the window
// cannot be closed.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr char kProductName[] = "CXPodcastCreator4";
    static constexpr char kTitle[] = "Halvane Podcast Creator v4.0";
    // Publishes the chosen cart once, unattended, and ends: 0 published, 2 not.
    static constexpr char kPublishSwitch[] = "/PUBLISH";

    frmMain();
    ~frmMain() override;

    // The start-up; false when the program must end.
    bool Startup();
    // The publish flow of the Upload button; true when published.
    bool Publish();
    bool Publishing() const { return publishing_; }

    // The cart the command line's /HDReference names when the store has no such cart (the
    // window then starts on the user's current cart); empty otherwise.
    QString MissingNamedCart() const { return missingNamedCart_; }
    // The "/HDReference=<cart>" value of a command line; empty when there is none.
    static QString HDReferenceSwitch(const QString& commandLine);
    // Whether the user may edit some carts; the reason shown unless silent.
    bool CanEditAnyCarts(bool silent);

    uAudioBrowser* ctlBrowser;
    QLineEdit* txtPodcastTitle;
    QPlainTextEdit* txtPodcastDescription;
    QLineEdit* txtPodcastURL;
    QLineEdit* txtPodcastCopyright;
    QLineEdit* txtPodcastFilename;
    QLineEdit* txtItemTitle;
    QPlainTextEdit* txtItemDescription;
    QLineEdit* txtItemURL;
    QLineEdit* txtItemFilename;
    QPushButton* cmdUpload;
    QProgressBar* prgProgress;
    QLabel* lblPublishAction;
    cPodcastCreator* PodcastCreator() const { return creator_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool OffThread(const std::function<bool()>& work);
    void BuildMenus();
    void ColourWindow();
    void LoadSettings();
    void StoreFields();
    void SetInputsEnabled(bool enabled);
    void ShowAction(const QString& text);
    void SetProgress(int percent);
    void ctlBrowser_ItemChosen(const QString& cart);
    void mnuUpdateInfo_Click();
    void Shutdown();
    bool EndFlow(bool result);

    std::unique_ptr<GraphicsRenderServices> renderServices_;
    GraphicsRenderer* renderer_ = nullptr;
    std::unique_ptr<frmSplash> splash_;
    // The cart store the start-up opened, handed from here to the objects that use it.
    PlaySysAudioPtr cartStore_;
    std::unique_ptr<cPodcastCreator> creator_;
    QList<QWidget*> inputs_;
    QList<QAction*> menuActions_;
    QList<QLabel*> labels_;
    bool loaded_ = false;
    bool publishing_ = false;
    bool closeAfterPublishing_ = false;
    QString missingNamedCart_;
    bool terminated_ = false;
};

}  // namespace podcast
