/*
 * Runs a cart store migration from a fixed-size window: a click is confirmed, RunMigration starts
 * a worker thread, and a nested event loop keeps the window answering until that thread is done.
 * The migration talks to WorkerHost, which replays its calls on the window's thread, where frmMain
 * itself is the host that logs, moves the progress window and shows messages. The flags running_,
 * cancel_ and closeAfterRun_ tie clicks, closing and the run together. Startup comes first, since
 * it hands over the playout on which detection and migration work.
 */
#include "tools/migration/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

#include "tools/common/AppLogLines.h"
#include "tools/common/CartToolMenus.h"
#include "tools/common/ToolStartup.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"
#include "common/widgets/frmPrintPreview.h"
#include "tools/migration/frmProgress.h"
#include "common/widgets/frmSplash.h"
#include "common/hvGeneral.h"

#include <atomic>
#include <thread>

namespace migration {

namespace {

// The run's host on its own thread: everything it tells goes to the window's thread, queued in
// order; a message waits for its answer. Captions of single carts come at most every 50 ms, so
// that a fast run does not flood the window with paints.
class WorkerHost : public IMigrationHost {
public:
    // The window, the host and the cancel flag are kept by address, so they must outlive this
    // object. The caption clock starts here, so a cart caption in the first 50 ms is dropped as
    // well.
    WorkerHost(QObject* window, IMigrationHost& host, const std::atomic<bool>& cancel)
        : window_(window), host_(host), cancel_(cancel) {
        sinceCaption_.start();
    }
    void AddToMigrationLog(const QString& text, bool endLine) override {
        // The text is captured by value: the caller has gone on, and its string may be gone, when
        // the window's thread runs this.
        Post([this, text, endLine] { host_.AddToMigrationLog(text, endLine); });
    }
    void SetCurrentTaskCaption(const QString& caption) override {
        // A cart caption 20 ms after the last one sent is dropped for good, one after 55 ms
        // passes. Other captions pass at any time, and they restart the clock too.
        if (caption.startsWith(QStringLiteral("Migrating Files for Cart")) && sinceCaption_.elapsed() < 50) return;
        sinceCaption_.restart();
        Post([this, caption] { host_.SetCurrentTaskCaption(caption); });
    }
    void SetProgress(int percent) override {
        // Repeated values are not sent, so many carts within the same percent cost one event.
        // percent_ is used on the worker's side alone and needs no lock.
        if (percent == percent_) return;
        percent_ = percent;
        Post([this, percent] { host_.SetProgress(percent); });
    }
    // Nothing to do on the worker: the window's thread handles its events in the loop of
    // RunMigration.
    void ProcessEvents() override {}
    void ShowMessage(const QString& text, Icon icon) override {
        // The worker sleeps until the message is answered. The window's thread must be running its
        // event loop meanwhile, and a call from that thread itself would deadlock.
        QMetaObject::invokeMethod(
            window_, [this, text, icon] { hvGeneral::Guarded([&] { host_.ShowMessage(text, icon); }); },
            Qt::BlockingQueuedConnection);
    }
    // Read straight from the atomic, not through the queue, so a cancel is seen even while queued
    // calls still wait for the window.
    bool CancelRequested() override { return cancel_.load(); }

private:
    template <typename F>
    void Post(F f) {
        // The queued functions hold a pointer to this host, so they must have run before it is
        // destroyed. RunMigration sees to that by queuing the end of its loop after them.
        QMetaObject::invokeMethod(window_, [f] { hvGeneral::Guarded(f); }, Qt::QueuedConnection);
    }
    QObject* window_;
    IMigrationHost& host_;
    const std::atomic<bool>& cancel_;
    QElapsedTimer sinceCaption_;
    // Starts outside the percentages, so that a first value of 0 is sent too.
    int percent_ = -1;
};

// Twips per pixel at 96 dots per inch: 1440 / 96 = 15.
constexpr int kTwips = 15;

// Whole-number division: Twips(120, 120, 7875, 2595) gives a rectangle at 8, 8 of 525 x 173
// pixels.
QRect Twips(int left, int top, int width, int height) {
    return QRect(left / kTwips, top / kTwips, width / kTwips, height / kTwips);
}

QLabel* Label(const QString& text, QWidget* parent, const QRect& place, bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setGeometry(place);
    // A wrapped label takes the height its text needs at this width; the height in place then no
    // longer counts.
    if (wrap) label->setFixedHeight(label->heightForWidth(place.width()));
    return label;
}

QPushButton* Button(const QString& text, QWidget* parent, const QRect& place) {
    // The captions are long sentences: they wrap inside the button rather than being cut.
    auto* button = new QPushButton(parent);
    // A push button does not wrap its own text, so a child label draws it. The button's own text
    // stays empty, which is why the caption is also stored as accessible name and property below.
    auto* caption = new QLabel(text, button);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignCenter);
    // Clicks on the caption must reach the button beneath it.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setGeometry(place);
    caption->setGeometry(6, 2, place.width() - 12, place.height() - 4);
    button->setAccessibleName(text);
    // MigrateClicked builds its questions from this property.
    button->setProperty("caption", text);
    return button;
}

}  // namespace

// Places everything twice: first at fixed twips, then through place(), which measures the fonts
// and has the last word. No layout manager is used, so a new control needs its place in both
// passes. No option is checked yet, so both frames stay greyed until DetectStorageMode has run.
frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(kTitle));
    auto* central = new QWidget(this);
    setCentralWidget(central);

    fraExtendedMode = new QGroupBox(central);
    fraExtendedMode->setGeometry(Twips(120, 120, 7875, 2595));
    lblAlreadyExtendedDesc = Label(
        QStringLiteral("The Cartrix Migration Tool has detected that you have already activated the option to "
                       "store Carts above 10,000 on your Cartrix in separate folders."),
        fraExtendedMode, Twips(240, 300, 7395, 390), true);
    lblExtendedOptionsDesc = Label(QStringLiteral("Available Options:"), fraExtendedMode,
                                   Twips(240, 840, 1935, 255), false);
    QFont bold = lblExtendedOptionsDesc->font();
    bold.setBold(true);
    lblExtendedOptionsDesc->setFont(bold);
    cmdExistingMigrate = Button(QStringLiteral("Migrate any carts above 11,000 from the previous 'Single location' "
                                               "configuration to the correct location"),
                                fraExtendedMode, Twips(240, 1200, 7455, 495));
    cmdExistingMigrate->setObjectName(QStringLiteral("cmdExistingMigrate"));
    cmdExistingDowngrade = Button(QStringLiteral("Convert back to Single Location, migrating any carts above 11,000 "
                                                 "into the  'Carts 11' location"),
                                  fraExtendedMode, Twips(240, 1860, 7455, 495));
    cmdExistingDowngrade->setObjectName(QStringLiteral("cmdExistingDowngrade"));

    fraNonExtended = new QGroupBox(central);
    fraNonExtended->setGeometry(Twips(120, 2820, 7875, 2175));
    lblNonExtendedDesc = Label(
        QStringLiteral("The Cartrix Migration Tool has detected that you are using the option to store all Carts "
                       "above 10,000 in the same folder. This option is required if you are also using non pre "
                       "v3.6 applications such as Mundle v3.0, Rotaplan v3.1, Orvane v2, Orvane v3.0, Orvane "
                       "v3.5 or ZPR v2 "),
        fraNonExtended, Twips(240, 300, 7545, 585), true);
    lblNonExtendedOptionsDesc = Label(QStringLiteral("Available Options:"), fraNonExtended,
                                      Twips(240, 1080, 1935, 255), false);
    lblNonExtendedOptionsDesc->setFont(bold);
    cmdNonExtendedMigrate = Button(QStringLiteral("Convert the Cartrix to use separate folders and migrate any carts "
                                                  "above 10,000 appropriately"),
                                   fraNonExtended, Twips(180, 1440, 7455, 495));
    cmdNonExtendedMigrate->setObjectName(QStringLiteral("cmdNonExtendedMigrate"));

    // The options lie on the frames' top edges as their titles, above the frames.
    optExtended = new QRadioButton(
        QStringLiteral("Store Carts >10,000 in different folders - NOT compatible with pre v3.6 Halvane Applications:"),
        central);
    optExtended->setObjectName(QStringLiteral("optExtended"));
    optExtended->setGeometry(Twips(240, 120, 7035, 255));
    optNonExtended = new QRadioButton(
        QStringLiteral("Store Carts >10,000 in a single location - required to work with non v3.6 Halvane Applications:"),
        central);
    optNonExtended->setObjectName(QStringLiteral("optNonExtended"));
    optNonExtended->setGeometry(Twips(240, 2820, 7095, 255));
    for (QRadioButton* option : {optExtended, optNonExtended}) {
        // The option lies across its frame's edge; a filled background keeps the edge from showing
        // through its text.
        option->setAutoFillBackground(true);
        option->resize(std::max(option->width(), option->sizeHint().width()), option->height());
        // DetectStorageMode enables the option that fits the layout it finds.
        option->setEnabled(false);
        option->raise();
        hvGeneral::ConnectGuarded(option, &QRadioButton::toggled, this, [this](bool) { OptionChanged(); });
    }
    for (QPushButton* button : {cmdExistingMigrate, cmdExistingDowngrade, cmdNonExtendedMigrate})
        hvGeneral::ConnectGuarded(button, &QPushButton::clicked, this, [this, button] { MigrateClicked(button); });

    // The original's places, widened and moved down where this system's fonts need more room
    // than the original's, so that no caption is cut: the options' titles set the width, the
    // wrapped descriptions the heights.
    const int margin = 120 / kTwips;
    int width = 8115 / kTwips;
    for (QRadioButton* option : {optExtended, optNonExtended})
        width = std::max(width, option->x() + option->sizeHint().width() + 2 * margin);
    const int inner = width - 2 * margin;
    // Stacks one frame's contents from top to bottom and returns the frame's lower edge, from
    // which the next frame is placed. Description, heading and buttons are children of the frame,
    // so y counts from the frame's top; the title is a child of the central widget and is placed
    // by top instead.
    const auto place = [&](QGroupBox* frame, int top, QLabel* description, QLabel* options,
                           std::initializer_list<QPushButton*> buttons, QRadioButton* title) {
        frame->setGeometry(margin, top, inner, 0);
        title->setGeometry(240 / kTwips, top, title->sizeHint().width(), title->sizeHint().height());
        int y = title->sizeHint().height() + 4;
        // At the starting width of 541, inner is 525 and the description gets 525 - 32 = 493
        // pixels. Its height is set next, because it depends on this width.
        description->setGeometry(240 / kTwips, y, inner - 2 * 240 / kTwips, 0);
        description->setFixedHeight(description->heightForWidth(description->width()));
        y += description->height() + 8;
        options->setGeometry(240 / kTwips, y, options->sizeHint().width(), options->sizeHint().height());
        y += options->height() + 6;
        for (QPushButton* button : buttons) {
            button->setGeometry(240 / kTwips, y, inner - 2 * 240 / kTwips, 495 / kTwips);
            // The caption label does not follow the button's size by itself, so it is resized
            // along with it.
            if (auto* caption = button->findChild<QLabel*>())
                caption->setGeometry(6, 2, button->width() - 12, button->height() - 4);
            y += button->height() + 8;
        }
        // The height is known only now, after the last button; until here the frame had height 0.
        frame->setFixedHeight(y + 4);
        return top + frame->height();
    };
    int bottom = place(fraExtendedMode, margin, lblAlreadyExtendedDesc, lblExtendedOptionsDesc,
                       {cmdExistingMigrate, cmdExistingDowngrade}, optExtended);
    bottom = place(fraNonExtended, bottom + margin, lblNonExtendedDesc, lblNonExtendedOptionsDesc,
                   {cmdNonExtendedMigrate}, optNonExtended);

    CartToolMenus::Options options;
    options.fileLocationsVariant = [this] { FileLocations(); };
    menus_ = new CartToolMenus(this, options);
    const int menuHeight = menuBar()->sizeHint().height();
    // The content gets at least 5115 / 15 = 341 pixels, more when the frames reach lower, and the
    // menu bar's height comes on top.
    setFixedSize(width, std::max(5115 / kTwips, bottom + margin) + menuHeight);
    OptionChanged();
}

// Does nothing when closeEvent has already shut down or the start-up never got as far as started_.
frmMain::~frmMain() { Shutdown(); }

// Each early return goes through Shutdown() first and then yields false, so a refused start leaves
// nothing open. The order matters: the contact is needed for the permission check, and the cart
// store for the log's folder.
bool frmMain::Startup() {
    return hvGeneral::Guarded(false, [&] {
        splash_ = std::make_unique<frmSplash>();
        Tools4_Common::SetSplash(splash_.get());
        const bool started = Tools4_Common::InitialiseTool(QStringLiteral("Cartrix Migration"), 7, true, QString(),
                                                           256, Tools4_Common::CartrixToolsCopy);
        // Set even when InitialiseTool failed, since Shutdown does nothing without it and the
        // splash and the tool must still be taken down.
        started_ = true;
        SetPlayout(PlayoutInterface);
        if (!started || !cartStore_ || !playout_) return Shutdown(), false;
        if (!UserDirectory || !UserDirectory->CurrentContact()) return Shutdown(), false;
        menus_->SetDirectory(UserDirectory);
        if (!CartToolMenus::CanEditSettings(UserDirectory.get())) {
            const QString why = QStringLiteral("You cannot use this tool because you do not have permissions to "
                                               "edit Orvane's Settings.\n\nPlease contact your System "
                                               "Administrator to have your permissions modified");
            ToolStartup::SetRefusal(why);
            MessageService::Show(why, MessageService::Icon::Warning);
            return Shutdown(), false;
        }
        // The log is opened after the permission check, so a refused user gets none.
        Tools4_Common::OpenAppLog(cartStore_->DataFolder() + QStringLiteral("/Logs/Cartrix Migration"),
                                  Tools4_Common::alRunCounter | Tools4_Common::alComputerName);
        DetectStorageMode();
        if (splash_) splash_->Close();
        return true;
    });
}

// Takes a null playout too, which clears the cart store with it. The cart store comes from the
// playout, so the two are replaced together.
void frmMain::SetPlayout(std::shared_ptr<PlaySysGeneral> playout) {
    playout_ = std::move(playout);
    cartStore_ = playout_ ? playout_->PlaySysAudio() : nullptr;
    menus_->SetPlayout(playout_);
}

void frmMain::Shutdown() {
    if (!started_) return;
    // Cleared before the work begins, so that a second call, as from the destructor after a close,
    // returns at once.
    started_ = false;
    hvGeneral::Guarded([&] {
        if (splash_) splash_->Close();
        Tools4_Common::SetSplash(nullptr);
        // The window lets go of its cart store and playout before the tool is terminated. With
        // playout_ null, RunMigration, FileLocations and DetectStorageMode return early from then
        // on.
        cartStore_.reset();
        playout_.reset();
        Tools4_Common::TerminateTool();
    });
}

// Shows the layout the playout reports at this moment; called after the start-up, a run and a
// change of file locations. Checking one option unchecks the other, since radio buttons of one
// parent exclude each other.
void frmMain::DetectStorageMode() {
    if (!playout_) return;
    if (playout_->StoreFolders().ExtendedMode()) {
        optExtended->setEnabled(true);
        optExtended->setChecked(true);
    } else {
        optNonExtended->setEnabled(true);
        optNonExtended->setChecked(true);
    }
    // Checking an option that is already checked sends no signal. After a cancelled run the layout
    // is the same as before, and this call is what makes the buttons usable again.
    OptionChanged();
}

// Derives which controls are usable from the checked option and running_. During a run both frames
// are greyed, so call this after each change of running_.
void frmMain::OptionChanged() {
    const bool extended = optExtended->isChecked();
    const bool single = optNonExtended->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{fraExtendedMode, lblAlreadyExtendedDesc, lblExtendedOptionsDesc,
                                                      cmdExistingDowngrade, cmdExistingMigrate})
        w->setEnabled(extended && !running_);
    for (QWidget* w :
         std::initializer_list<QWidget*>{fraNonExtended, lblNonExtendedDesc, lblNonExtendedOptionsDesc, cmdNonExtendedMigrate})
        w->setEnabled(single && !running_);
}

void frmMain::AddToMigrationLog(const QString& text, bool endLine) {
    // A piece need not end its line, so pendingLog_ carries the text from call to call. The debug
    // log below gets each piece at once. During a run the calls arrive through WorkerHost on the
    // window's thread, so pendingLog_ needs no lock.
    AppLogLines::Collect(pendingLog_, text, endLine,
                             [](const QString& line) { Tools4_Common::WriteAppLogRecord(QString(), line); });
    hvGeneral::DebugLog(endLine ? text + QStringLiteral("\r\n") : text, hvGeneral::dbmAll, hvGeneral::hvNone);
}

void frmMain::MigrateClicked(QPushButton* button) {
    if (running_) return;
    const QString caption = button->property("caption").toString();
    // Anything but Yes ends here, so closing the question starts nothing. The button's caption is
    // put into the sentence as it stands, so a new caption must read well after "want to".
    if (MessageService::Show(QStringLiteral("Are you sure you want to ") + caption +
                                 QStringLiteral("?\n\nThis may take some time and Orvane cannot be used on any "
                                                "computers whilst this process is carried out"),
                             MessageService::Icon::Question, MessageService::Buttons::YesNo,
                             MessageService::No) != MessageService::Yes)
        return;
    // Leaving the single location is confirmed twice, because older applications lose access to
    // the carts.
    if (button == cmdNonExtendedMigrate &&
        MessageService::Show(QStringLiteral("Are you sure absolutely sure that you want to ") + caption +
                                 QStringLiteral("?\n\nWARNING!! You will NOT be able to access any carts above "
                                                "11,000 from Rotaplan v3.1 or Mundle v3.0 as well as earlier "
                                                "versions of Orvane !!"),
                             MessageService::Icon::Question, MessageService::Buttons::YesNo,
                             MessageService::No) != MessageService::Yes)
        return;
    // Two of the three buttons lead to separate folders: one finishes an earlier conversion, the
    // other starts from the single location.
    if (button == cmdExistingDowngrade)
        MigrateToSingleLocation();
    else
        MigrateToSeparateFolders();
}

// Returns how many carts were migrated, taken from an empty result when a run is under way or no
// playout is open.
int frmMain::MigrateToSeparateFolders() {
    return RunMigration(MigrationDirection::ToSeparateFolders).migrated;
}

int frmMain::MigrateToSingleLocation() { return RunMigration(MigrationDirection::ToSingleLocation).migrated; }

// Returns when the run is over, yet the window's events are handled meanwhile, so other methods of
// this window can be called in the middle of it. The steps after the loop undo those before it:
// join the worker, remove the progress window, give back the menus, clear running_.
MigrationResult frmMain::RunMigration(MigrationDirection direction) {
    if (running_ || !playout_) return {};
    running_ = true;
    // Left set from an earlier run, these flags would cancel the new one or close the window after
    // it.
    cancel_ = false;
    closeAfterRun_ = false;
    OptionChanged();
    // Nothing may start another operation in the middle of a run; closing asks first.
    const QList<QAction*> menus = menuBar()->actions();
    for (QAction* menu : menus) menu->setEnabled(false);
    progress_ = new frmProgress(this);
    progress_->SetShowCancel(true);
    // Pressing Cancel just sets the flag; the worker reads it through CancelRequested, and the run
    // ends when the migration returns.
    hvGeneral::ConnectGuarded(progress_, &frmProgress::Cancelled, this, [this] { cancel_ = true; });
    progress_->show();
    // The run works on a thread of its own, so that the windows paint and answer meanwhile.
    QEventLoop loop;
    // Host and loop live on this stack frame while the worker uses them, so this method must not
    // return before the join.
    WorkerHost host(this, *this, cancel_);
    std::thread worker([&] {
        hvGeneral::Guarded([&] {
            CartStoreMigration migration(*playout_, ProfileName, host);
            // Written on the worker and read here after the join, which puts the two in order
            // without a lock.
            lastResult_ = direction == MigrationDirection::ToSeparateFolders ? migration.MigrateToSeparateFolders()
                                                                             : migration.MigrateToSingleLocation();
        });
        // Queued, not called directly: a quit before exec() has begun would be lost. It also lines
        // up behind the log, caption and progress calls already posted to this thread, so they run
        // while host still exists.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker may still be on its last steps when the loop ends, and destroying a std::thread
    // that has not been joined ends the program.
    worker.join();
    delete progress_;
    // The host methods test progress_ before they use it, so it must not keep the deleted window's
    // address.
    progress_ = nullptr;
    for (QAction* menu : menus) menu->setEnabled(true);
    running_ = false;
    if (closeAfterRun_) {
        // The close waits until this call and its callers have returned, because it shuts the
        // playout down. running_ is already false, so closeEvent does not ask again. The log
        // preview and the detection are skipped, as the window is going away.
        QTimer::singleShot(0, this, [this] { close(); });
        return lastResult_;
    }
    hvGeneral::Guarded([&] {
        const QString log = Tools4_Common::AppLogFileName();
        // An empty name means that there is no log to show.
        if (!log.isEmpty()) {
            frmPrintPreview preview(this);
            bool floating = false;
            preview.DisplayFile(log, QStringLiteral("Migration Log"), frmPrintPreview::Modal, floating);
        }
    });
    // The folders may be laid out differently now. Until this call the frames are still greyed
    // from the run.
    DetectStorageMode();
    return lastResult_;
}

void frmMain::SetCurrentTaskCaption(const QString& caption) {
    if (progress_) progress_->SetCurrentTaskCaption(caption);
}

void frmMain::SetProgress(int percent) {
    if (progress_) progress_->SetProgress(percent);
}

// A run from this window does not come here: the migration gets WorkerHost, whose version is
// empty.
void frmMain::ProcessEvents() { QCoreApplication::processEvents(); }

void frmMain::ShowMessage(const QString& text, Icon icon) {
    // The result comes after the progress window has gone.
    if (progress_) progress_->hide();
    // Any icon other than Warning is shown as Information.
    MessageService::Show(text, icon == Icon::Warning ? MessageService::Icon::Warning
                                                     : MessageService::Icon::Information);
}

void frmMain::FileLocations() {
    if (running_ || !playout_) return;
    const QColor back = palette().color(QPalette::Window);
    // Each step depends on the one before: settings are saved when the dialog returns true, and
    // loaded again when the saving succeeded. The mask drops the alpha byte, so opaque black,
    // 0xFF000000, gives 0 and passes false; other colours pass true.
    if (playout_->EditFileLocations(PlaySysGeneral::GroupCartStore, true, (back.rgb() & 0xFFFFFFu) != 0) &&
        playout_->SaveSettings(ProfileName, PlaySysGeneral::GroupCartStore))
        playout_->LoadSettings(PlaySysGeneral::GroupCartStore);
    // Detected again whatever the dialog returned, since the new locations may use the other
    // layout.
    DetectStorageMode();
}

// During a run the event is refused whatever the answer. After a Yes the window closes later, when
// RunMigration finds closeAfterRun_ set.
void frmMain::closeEvent(QCloseEvent* event) {
    hvGeneral::Guarded([&] {
        if (running_) {
            event->ignore();
            // The user has already said Yes, so further attempts to close do not ask again.
            if (closeAfterRun_) return;
            // The progress window stays on top of everything: the question must not be under it.
            if (progress_) progress_->hide();
            // The worker goes on while the question is open and may even finish. RunMigration
            // cannot continue before this handler returns, so progress_ is still valid afterwards
            // and a late Yes still closes the window.
            const bool cancel = MessageService::Show(QStringLiteral("A migration is running. Do you want to cancel it and close the "
                                                    "Migration Tool?\n\nThe Cartrix is left as it was before the "
                                                    "migration."),
                                     MessageService::Icon::Question, MessageService::Buttons::YesNo,
                                     MessageService::No) == MessageService::Yes;
            if (progress_) progress_->show();
            if (cancel) {
                closeAfterRun_ = true;
                // Set here as well as through the progress window, whose Cancel() sends no signal
                // when it was cancelled before. Calling it still greys its button and shows that
                // the run is being cancelled.
                cancel_ = true;
                if (progress_) progress_->Cancel();
            }
            return;
        }
        // The playout is released while the window closes, not when it is destroyed; the
        // destructor's call then finds nothing to do.
        Shutdown();
        event->accept();
    });
}

}  // namespace migration
