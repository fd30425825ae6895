#pragma once
// The audio browser window: the cart browser (uAudioBrowser) in a window of its own that the
// main program keeps for its whole run, shown from the menu, as the break editor's cart
// picker (modal) and for the cart pad; and the pad window it fills. Between uses the window
// is only hidden, so the browser keeps its list and selection.
//
// Esc and the close box hide it as cancelled; the browser's OK (CloseRequest) hides it as
// confirmed; a caller reads Cancelled and HDReference once it is hidden. Unload is the
// program's final unload at shut-down.
#include <QDialog>
#include <QPointer>
#include <QString>

#include "platform/audioengine/HDItemList.h"
#include "platform/directory/HVDirectory.h"
#include "platform/playout/PlaySysAudio.h"

class GraphicsRenderer;
class QEventLoop;
class frmPad;
class uAudioBrowser;
class uHWndGrab;
class uPad;

// What the windows need of the program that hosts them; each does nothing by default.
class IAudioBrowserHost {
public:
    virtual ~IAudioBrowserHost() = default;
    // The program's shortcut keys, offered every key of the two windows first with the cart
    // selected in the browser (empty from the pad). The key returned goes on in place of the
    // one pressed; 0 swallows it.
    virtual int ProcessShortcutKey(int key, Qt::KeyboardModifiers modifiers, const QString& cart) {
        return key;
    }
    // The operator's action on a cart that the store holds.
    virtual void AudioBrowserItemSelected(const QString& cart) {}
    virtual void Speak(const QString& text) {}
    virtual void StopSpeaking() {}
    // Where the pad takes its back colour from; none keeps the default.
    virtual GraphicsRenderer* Renderer() { return nullptr; }
    // The window the pad belongs to; none makes it a window of its own.
    virtual QWidget* PadOwner() { return nullptr; }
};

class frmAudioBrowser : public QDialog {
    Q_OBJECT
public:
    // Window limits of the browser's modes, twips.
    struct ModeLimits {
        int minWidth, maxWidth, minHeight, maxHeight;
    };
    static ModeLimits LimitsOfMode(int mode, bool* known = nullptr);

    explicit frmAudioBrowser(IAudioBrowserHost* host = nullptr, QWidget* parent = nullptr);
    ~frmAudioBrowser() override;

    // The start-up's load: the browser in mode 2 on the cart store; with an open directory
    // (not none) the logged-in contact and the settings it keeps for the browser.
    void Load(const PlaySysAudioPtr& store, const HVDirectoryPtr& directory);
    // The final unload: pending work finished, settings saved, the browser let go.
    void Unload();

    // True when last hidden by Esc or the close box; false after the browser's OK, on
    // activation and after the final unload.
    bool Cancelled = false;

    // The cart tools' edition: browsing only. Selected carts go to no pad and the browser's
    // settings are neither restored nor kept; the default host speaks nothing and leaves
    // every key but Esc to the window. Set before Load.
    void SetToolEdition(bool tool) { toolEdition_ = tool; }
    QString Description() const { return description_; }
    // Also the caption; "Audio Browser" for an empty text.
    void SetDescription(const QString& text);
    QString HDReference() const;
    void SetHDReference(const QString& cart);

    uAudioBrowser* Browser() const { return ctlBrowser; }
    uHWndGrab* Limiter() const { return HWndGrab1; }
    // The pad, once the browser has sent it carts.
    frmPad* Pad() const { return pad_; }
    IAudioBrowserHost* Host() const { return host_; }
    HVDirectoryPtr Directory() const { return directory_; }

    // Runs an event loop until the window is hidden (at once when it is not shown).
    void WaitUntilHidden();

signals:
    void Hidden();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    void ApplyMode(int mode);
    void Activated();
    void SpeakCart(const QString& cart);
    void SendToPad(const HDItemListPtr& items);
    void CartAction(const QString& cart);
    void CancelAndHide();
    void RunPendingWork();

    IAudioBrowserHost* host_;
    IAudioBrowserHost defaultHost_;
    uAudioBrowser* ctlBrowser = nullptr;
    uHWndGrab* HWndGrab1 = nullptr;
    QString description_;
    PlaySysAudioPtr store_;
    HVDirectoryPtr directory_;
    QPointer<frmPad> pad_;
    bool toolEdition_ = false;
    bool unloaded_ = false;
};

class frmPad : public QWidget {
    Q_OBJECT
public:
    // The pad asks `browser` for carts; it may be none.
    frmPad(frmAudioBrowser* browser, QWidget* owner = nullptr);

    uPad* Pad() const { return ctlPad; }
    uHWndGrab* Limiter() const { return HWndGrab1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReferenceRequest(QString& cart);

    QPointer<frmAudioBrowser> browser_;
    uPad* ctlPad = nullptr;
    uHWndGrab* HWndGrab1 = nullptr;
};
