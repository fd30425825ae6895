/*
 * Hosts the cart browser control in a window that is hidden and shown again, and a pad window that
 * receives the carts picked in it. Signals from the control are turned into window sizing, speech,
 * calls to the host or carts for the pad, while key presses in both windows are offered to the
 * host before the controls see them. Load supplies the store and directory that the other methods
 * rely on, and Unload releases the control at the end. When the pad needs a cart, it shows the
 * browser, waits in a nested event loop for Hidden, and then reads Cancelled and the selected
 * reference.
 */
#include "common/widgets/frmAudioBrowser.h"
#include "common/widgets/ShortcutKeys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/controls/GraphicsRenderer.h"
#include "common/Tools4_Common.Directory.h"
#include "common/widgets/WidgetDesign.h"
#include "common/hvGeneral.h"
#include "common/widgets/uAudioBrowser.h"
#include "platform/controls/uHWndGrab.h"
#include "common/widgets/uPad.h"

namespace {

using WidgetDesign::Px;

// Load and Unload must use the same section and key, or saved settings would not be found again.
const QString kSettingsSection = QStringLiteral("Cartrix3");
const QString kSettingsKey = QStringLiteral("AudioBrowser");

// Every key of a window's controls goes to the window first.
void PreviewKeysOf(QWidget* window) {
    // The search covers nested children but only those that exist now, so it has to run after the
    // controls are built. Widgets added later are not previewed.
    for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(window);
}

// The key after the host's shortcut keys: true when the event is done with (swallowed or
// sent on as another key), false when it goes on as it is.
bool OfferKey(IAudioBrowserHost* host, QObject* watched, QKeyEvent* key, const QString& cart,
              int& replaced) {
    // A key without a code is not offered, and `replaced` keeps the caller's value; that is why
    // both callers start it at 0.
    const int code = ShortcutKeys::KeyCode(*key);
    if (code == 0) return false;
    replaced = host->ProcessShortcutKey(code, key->modifiers(), cart);
    if (replaced == code) return false;
    // If the host turns F2 into F3, a new F3 press goes to the same widget and the F2 is dropped.
    // It passes the widget's event filters again, so the host may be offered F3 as well. Escape is
    // not sent on but left in `replaced` for the caller to act on.
    if (replaced != 0 && replaced != Qt::Key_Escape) {
        QKeyEvent other(QEvent::KeyPress, replaced, key->modifiers());
        QCoreApplication::sendEvent(watched, &other);
    }
    return true;
}

}  // namespace

// Rows hold minimum and maximum width, then minimum and maximum height. Mode 1 is fixed in both
// directions, mode 2 only in height at 7060, and mode 3 can be sized both ways. Any other mode
// gets the values of mode 3 with `known` false, which lets a caller ignore them.
frmAudioBrowser::ModeLimits frmAudioBrowser::LimitsOfMode(int mode, bool* known) {
    static const ModeLimits limits[] = {
        {10950, 10950, 9000, 9000}, {5610, 90000, 7060, 7060}, {5610, 90000, 2000, 90000}};
    const bool inTable = mode >= 1 && mode <= 3;
    if (known) *known = inTable;
    return inTable ? limits[mode - 1] : ModeLimits{5610, 90000, 2000, 90000};
}

// host_ is never null: without a host it points to the do-nothing member, so calls through it need
// no check. A host passed in is not owned and has to outlive the window.
frmAudioBrowser::frmAudioBrowser(IAudioBrowserHost* host, QWidget* parent)
    : QDialog(parent), host_(host ? host : &defaultHost_) {
    setObjectName(QStringLiteral("frmAudioBrowser"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Audio Browser"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 255));
    setPalette(palette);
    setAutoFillBackground(true);
    ctlBrowser = new uAudioBrowser(this);
    ctlBrowser->setObjectName(QStringLiteral("ctlBrowser"));
    HWndGrab1 = new uHWndGrab(this);
    HWndGrab1->SetMinimum(Px(5610), Px(2000));
    HWndGrab1->SetMaximum(Px(90000), Px(90000));
    move(Px(900), Px(510));
    resize(Px(5430), Px(5535));
    PreviewKeysOf(this);

    hvGeneral::ConnectGuarded(
        ctlBrowser, &uAudioBrowser::ItemsSelected, this,
        [this](const HDItemListPtr& items) {
            // The edition is tested when the signal arrives, so SetToolEdition still takes effect
            // after construction.
            if (!toolEdition_) hvGeneral::Guarded([&] { SendToPad(items); });
        });
    hvGeneral::ConnectGuarded(ctlBrowser, &uAudioBrowser::ModeChanged, this,
                              [this](int mode) { hvGeneral::Guarded([&] { ApplyMode(mode); }); });
    hvGeneral::ConnectGuarded(
        ctlBrowser, &uAudioBrowser::ItemAction, this,
        [this](const QString& cart) { hvGeneral::Guarded([&] { CartAction(cart); }); });
    hvGeneral::ConnectGuarded(
        ctlBrowser, &uAudioBrowser::ItemChosen, this,
        [this](const QString& cart) { hvGeneral::Guarded([&] { SpeakCart(cart); }); });
    hvGeneral::ConnectGuarded(ctlBrowser, &uAudioBrowser::CloseRequest, this, [this] {
        hvGeneral::Guarded([this] {
            host_->StopSpeaking();
            // Set before hide, because hiding emits Hidden and whoever is waiting for that reads
            // the flag.
            Cancelled = false;
            hide();
        });
    });
}

// The pad may belong to another window or to none, so it is deleted here. The guarded pointer is
// already null if its owner destroyed it first.
frmAudioBrowser::~frmAudioBrowser() {
    if (pad_) delete pad_.data();
}

void frmAudioBrowser::Load(const PlaySysAudioPtr& store, const HVDirectoryPtr& directory) {
    hvGeneral::Guarded([&] {
        store_ = store;
        directory_ = directory;
        // Opens at the narrowest width the limiter allows; ApplyMode then fits the size to the
        // mode.
        resize(HWndGrab1->MinWidth(), height());
        ctlBrowser->SetStartOption1(true);
        ctlBrowser->SetStartOption2(true);
        ctlBrowser->SetMode(2);
        // Called directly, so the sizing does not depend on SetMode emitting ModeChanged.
        ApplyMode(2);
        ctlBrowser->SetCartStore(store);
        if (directory) {
            ctlBrowser->SetContact(directory->CurrentContact());
            if (!toolEdition_) ctlBrowser->LoadSettings(kSettingsSection, kSettingsKey);
            // The mode the contact left the browser in sizes the window as a change would.
            if (ctlBrowser->Mode() != 2) ApplyMode(ctlBrowser->Mode());
        }
        // Comes last, once the store, contact and saved settings are in place.
        ctlBrowser->Initialise();
    });
}

// Sets the limits first and then pulls the current size inside them. Going to mode 2, a height of
// Px(9000) drops to Px(7060), while a width of Px(10950) is kept because it lies within the range.
// An unknown mode leaves the limiter as it was.
void frmAudioBrowser::ApplyMode(int mode) {
    bool known = false;
    const ModeLimits limits = LimitsOfMode(mode, &known);
    if (known) {
        HWndGrab1->SetMinimum(Px(limits.minWidth), Px(limits.minHeight));
        HWndGrab1->SetMaximum(Px(limits.maxWidth), Px(limits.maxHeight));
    }
    resize(qBound(HWndGrab1->MinWidth(), width(), HWndGrab1->MaxWidth()),
           qBound(HWndGrab1->MinHeight(), height(), HWndGrab1->MaxHeight()));
}

void frmAudioBrowser::SetDescription(const QString& text) {
    description_ = text;
    setWindowTitle(text.isEmpty() ? QStringLiteral("Audio Browser") : text);
}

QString frmAudioBrowser::HDReference() const { return ctlBrowser->HDReference(); }

void frmAudioBrowser::SetHDReference(const QString& cart) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hvGeneral::Guarded([&] { ctlBrowser->SetHDReference(cart); });
    QApplication::restoreOverrideCursor();
}

bool frmAudioBrowser::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) hvGeneral::Guarded([this] { Activated(); });
    return QDialog::event(event);
}

void frmAudioBrowser::Activated() {
    // An activation that arrives after the window was hidden again changes nothing.
    if (!isVisible()) return;
    // Mode 3 is left alone on activation; the other modes have the control reactivated before the
    // current cart is spoken.
    if (ctlBrowser->Mode() != 3) ctlBrowser->Reactivate();
    SpeakCart(ctlBrowser->HDReference());
    // Each activation starts a new use, so a cancel left over from the last one does not count
    // against it.
    Cancelled = false;
}

// Stays silent unless the window is active. A cart selected while it is hidden or behind another
// is spoken by Activated once it comes to the front.
void frmAudioBrowser::SpeakCart(const QString& cart) {
    if (cart.isEmpty() || !isActiveWindow() || !store_) return;
    const HDItemPtr item = store_->ReadItem(cart, HDItem::PartTexts | HDItem::PartAudio);
    if (!item) return;
    host_->Speak(Tools4_Common::GetCartSpeechText(item.get(), true));
}

void frmAudioBrowser::CartAction(const QString& cart) {
    // The item is read only to confirm that the store holds the cart; the host receives just the
    // reference.
    if (!store_ || !store_->ReadItem(cart, HDItem::PartTexts | HDItem::PartAudio)) return;
    host_->AudioBrowserItemSelected(cart);
}

void frmAudioBrowser::SendToPad(const HDItemListPtr& items) {
    if (!items) return;
    // The pad is created with the first list, and later lists are added to the same one.
    if (!pad_) {
        pad_ = new frmPad(this, host_->PadOwner());
        // Beside the browser that fills it, on the side where the screen has room.
        const QRect browser = frameGeometry();
        int left = browser.right() + 1;
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // QRect::right is the last pixel inside, hence the + 1. On a screen from 0 to 1919, a
            // browser ending at 1800 puts a 300-wide pad at 1801; that would reach 2101, past
            // 1920, so it goes to the browser's left, but never beyond the screen's left edge.
            if (left + pad_->width() > area.right() + 1)
                left = std::max(area.left(), browser.left() - pad_->width());
        }
        pad_->move(left, browser.top());
        pad_->show();
    }
    // The list counts from 1. Refresh and Update follow once, after the whole list is in.
    for (int i = 1; i <= items->Count(); ++i) pad_->Pad()->AddItem(items->Item(i), false);
    pad_->Pad()->Refresh();
    pad_->Pad()->Update();
}

void frmAudioBrowser::CancelAndHide() {
    Cancelled = true;
    host_->StopSpeaking();
    hide();
}

void frmAudioBrowser::RunPendingWork() {
    if (ctlBrowser->HasPendingWork()) ctlBrowser->FinishPendingWork();
}

bool frmAudioBrowser::eventFilter(QObject* watched, QEvent* event) {
    // The window test leaves out widgets that sit in a separate top-level window, such as a popup,
    // even if they are children of this one.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        bool handled = false;
        hvGeneral::Guarded([&] {
            int key = 0;
            handled = OfferKey(host_, watched, static_cast<QKeyEvent*>(event),
                               ctlBrowser->HDReference(), key);
            // Catches Escape whether it was pressed and returned unchanged, where OfferKey says
            // false, or put by the host in place of another key. Both cancel and stop the event
            // here.
            if (key == Qt::Key_Escape) {
                CancelAndHide();
                handled = true;
            }
        });
        if (handled) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Esc reaching the dialog itself (no control had the focus).
void frmAudioBrowser::reject() { CancelAndHide(); }

// The close box hides the window; only Unload ends the browser.
void frmAudioBrowser::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window; hiding is done below. Unlike Esc, the
    // close box finishes pending work first.
    event->ignore();
    hvGeneral::Guarded([this] {
        RunPendingWork();
        CancelAndHide();
    });
}

// Runs once; further calls return at the top. Settings are saved while the control still has its
// contact, then it is terminated, and only after that are store and contact taken away.
void frmAudioBrowser::Unload() {
    if (unloaded_) return;
    hvGeneral::Guarded([this] {
        RunPendingWork();
        if (!toolEdition_) ctlBrowser->SaveSettings(kSettingsSection, kSettingsKey);
        ctlBrowser->Terminate();
        ctlBrowser->SetCartStore(nullptr);
        ctlBrowser->SetContact(nullptr);
    });
    unloaded_ = true;
    // Hiding a visible window emits Hidden, which also releases a caller still in WaitUntilHidden.
    hide();
    Cancelled = false;
}

// OK, Esc, the close box and Unload all pass through here when the window was visible, so one
// signal serves them all.
void frmAudioBrowser::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    emit Hidden();
}

void frmAudioBrowser::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ctlBrowser->setGeometry(0, 0, width(), height());
}

void frmAudioBrowser::WaitUntilHidden() {
    // Without this test the loop would wait for a Hidden that a window already hidden does not
    // send.
    if (!isVisible()) return;
    QEventLoop loop;
    hvGeneral::ConnectGuarded(this, &frmAudioBrowser::Hidden, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- The pad ---------------------------------------------------------------------------------

frmPad::frmPad(frmAudioBrowser* browser, QWidget* owner)
    : QWidget(owner, Qt::Window), browser_(browser) {
    setObjectName(QStringLiteral("frmPad"));
    setWindowTitle(QStringLiteral("Pad"));
    ctlPad = new uPad(this);
    ctlPad->setObjectName(QStringLiteral("ctlPad"));
    HWndGrab1 = new uHWndGrab(this);
    HWndGrab1->SetMinimum(Px(3480), Px(3675));
    HWndGrab1->SetMaximum(Px(4575), Px(20000));
    resize(Px(3315), Px(5355));
    // Without a browser there is no host to ask, and the pad keeps the default colours.
    IAudioBrowserHost* host = browser ? browser->Host() : nullptr;
    if (host && host->Renderer()) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, WinColour(host->Renderer()->BackColour()));
        setPalette(palette);
        setAutoFillBackground(true);
    }
    resize(HWndGrab1->MinWidth(), height());
    // Store and contact are taken once, at creation, so the browser should be loaded before the
    // pad is made.
    if (browser) {
        ctlPad->SetCartStore(browser->Browser()->CartStore());
        if (browser->Directory()) ctlPad->SetContact(browser->Directory()->CurrentContact());
    }
    PreviewKeysOf(this);
    hvGeneral::ConnectGuarded(ctlPad, &uPad::ReferenceRequest, this, [this](QString& cart) {
        hvGeneral::Guarded([&] { ReferenceRequest(cart); });
    });
}

void frmPad::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the last layout while minimised. Otherwise the control is inset by Px(60) on each
    // side, which is why Px(120) comes off both dimensions.
    if (isMinimized()) return;
    ctlPad->setGeometry(Px(60), Px(60), width() - Px(120), height() - Px(120));
}

bool frmPad::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && browser_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        int key = 0;
        // The replacement key is not examined here: an unchanged Escape goes on to the control,
        // and one substituted by the host is swallowed.
        if (OfferKey(browser_->Host(), watched, static_cast<QKeyEvent*>(event), QString(), key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The pad waits, disabled, while the operator picks a cart in the browser, whichever way the
// browser is then hidden. Without an open directory every cart may be taken: the programs
// that run without one have no cart rights to check.
void frmPad::ReferenceRequest(QString& cart) {
    if (!browser_) return;
    // Starts the browser on the pad's present cart, so the operator begins from there.
    browser_->SetHDReference(cart);
    setEnabled(false);
    browser_->show();
    browser_->raise();
    browser_->activateWindow();
    browser_->WaitUntilHidden();
    setEnabled(true);
    activateWindow();
    setFocus();
    // The browser is tested again because it may have been destroyed while the nested loop ran.
    // `cart` is written only at the very end: starting from "A", a cancel or a refused right
    // leaves "A", and confirming "B" returns "B".
    if (!browser_ || browser_->Cancelled) return;
    const QString chosen = browser_->HDReference();
    const HVDirectoryPtr directory = browser_->Directory();
    if (directory && !Tools4_Common::CanDirectoryUserEditCart(directory.get(), chosen, true))
        return;
    cart = chosen;
}
