/*
 * Runs the podcast window, where the user picks a cart, fills in the channel and episode fields
 * and uploads the cart's audio with a new feed. Startup() must succeed first: it checks the user's
 * rights, fills the fields from the settings and sets creator_. StoreFields() carries edits back
 * into creator_, from which Publish() makes the feed's channel. Publish() exports and uploads
 * through OffThread() with publishing_ set and the inputs disabled, and ends through EndFlow().
 * closeEvent() keeps the window open meanwhile, and Shutdown() saves the details and lets go of
 * what Startup() took.
 */
#include "tools/podcast/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/controls/GraphicsRenderer.h"
#include "common/MessageService.h"
#include "platform/registry/ScratchSpace.h"
#include "tools/common/CartToolMenus.h"
#include "tools/common/ToolStartup.h"
#include "tools/common/ToolColours.h"
#include "common/Tools4_Common.h"
#include "tools/podcast/EpisodeTags.h"
#include "tools/podcast/cRSSPodCastWriter.h"
#include "common/widgets/frmPrintPreview.h"
#include "common/widgets/frmSplash.h"
#include "common/hvGeneral.h"
#include "common/widgets/uAudioBrowser.h"

namespace podcast {

namespace {

using MessageService::Answer;
using MessageService::Icon;

// Shown, and kept in the application log, which is where an unattended run is read.
void Tell(const QString& text, Icon icon) {
    // Line breaks become spaces, so that a message of several paragraphs stays one line in the
    // log. It is logged before it is shown, so the entry is there while the box still waits.
    Tools4_Common::WriteAppLog(QString(), QString(text).replace(u'\n', u' '));
    MessageService::Show(text, icon);
}

bool AskToContinue(const QString& text) {
    // Anything but Yes comes back as false. Publish() asks these questions before it sets
    // publishing_ or makes a file, so a refusal can simply return without EndFlow().
    return MessageService::Show(text + QStringLiteral("\n\nDo you want to continue?"), Icon::Question,
                                MessageService::Buttons::YesNo, MessageService::No) == MessageService::Yes;
}

}  // namespace

frmMain::frmMain() {
    setWindowTitle(QLatin1String(kTitle));
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    ctlBrowser = new uAudioBrowser(central);
    columns->addWidget(ctlBrowser, 1);

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    // Each label made here also goes into labels_, which is how ColourWindow() finds it. Without
    // the filled background the frame colour behind the text would not be painted.
    auto label = [this](const QString& text) {
        auto* l = new QLabel(text);
        l->setAutoFillBackground(true);
        labels_.append(l);
        return l;
    };
    auto* podcast = new QGroupBox(QStringLiteral("Podcast Information:"), central);
    auto* podcastForm = new QFormLayout(podcast);
    txtPodcastTitle = new QLineEdit(podcast);
    txtPodcastDescription = new QPlainTextEdit(podcast);
    txtPodcastDescription->setFixedHeight(60);
    txtPodcastURL = new QLineEdit(podcast);
    txtPodcastCopyright = new QLineEdit(podcast);
    txtPodcastFilename = new QLineEdit(podcast);
    podcastForm->addRow(label(QStringLiteral("Title:")), txtPodcastTitle);
    podcastForm->addRow(label(QStringLiteral("Description:")), txtPodcastDescription);
    podcastForm->addRow(label(QStringLiteral("Link URL:")), txtPodcastURL);
    podcastForm->addRow(label(QStringLiteral("Copyright:")), txtPodcastCopyright);
    podcastForm->addRow(label(QStringLiteral("RSS File:")), txtPodcastFilename);
    right->addWidget(podcast);

    auto* item = new QGroupBox(QStringLiteral("Audio Item Information:"), central);
    auto* itemForm = new QFormLayout(item);
    txtItemTitle = new QLineEdit(item);
    txtItemDescription = new QPlainTextEdit(item);
    txtItemDescription->setFixedHeight(60);
    txtItemURL = new QLineEdit(item);
    txtItemFilename = new QLineEdit(item);
    itemForm->addRow(label(QStringLiteral("Title:")), txtItemTitle);
    itemForm->addRow(label(QStringLiteral("Description:")), txtItemDescription);
    itemForm->addRow(label(QStringLiteral("Link URL:")), txtItemURL);
    itemForm->addRow(label(QStringLiteral("Audio File:")), txtItemFilename);
    right->addWidget(item);

    auto* publish = new QGroupBox(QStringLiteral("Publish Podcast:"), central);
    auto* publishLayout = new QVBoxLayout(publish);
    cmdUpload = new QPushButton(QStringLiteral("Upload"), publish);
    cmdUpload->setMinimumHeight(32);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(label(QStringLiteral("Progress:")));
    prgProgress = new QProgressBar(publish);
    prgProgress->setRange(0, 100);
    prgProgress->hide();
    progressRow->addWidget(prgProgress, 1);
    lblPublishAction = label(QString());
    publishLayout->addWidget(cmdUpload);
    publishLayout->addLayout(progressRow);
    publishLayout->addWidget(lblPublishAction);
    right->addWidget(publish);
    right->addStretch(1);
    setCentralWidget(central);

    // SetInputsEnabled() switches these off during a publish, so a new input has to be added here
    // or it could be changed while the publish runs. The progress bar and the action label are
    // left out because they show the work going on.
    inputs_ = {ctlBrowser,       txtPodcastTitle, txtPodcastDescription, txtPodcastURL,
               txtPodcastCopyright, txtPodcastFilename, txtItemTitle, txtItemDescription,
               txtItemURL,       txtItemFilename, cmdUpload};
    BuildMenus();

    using hvGeneral::ConnectGuarded;
    ConnectGuarded(cmdUpload, &QPushButton::clicked, this, [this] { Publish(); });
    ConnectGuarded(ctlBrowser, &uAudioBrowser::ItemChosen, this, &frmMain::ctlBrowser_ItemChosen);
    for (QLineEdit* box : {txtPodcastTitle, txtPodcastURL, txtPodcastCopyright, txtPodcastFilename,
                           txtItemURL, txtItemFilename})
        ConnectGuarded(box, &QLineEdit::editingFinished, this, &frmMain::StoreFields);
    // A QPlainTextEdit has no editingFinished signal, so the description is stored at each change.
    // The episode's title and description are not connected at all: they come from the chosen
    // cart, and Publish() reads them straight from their boxes.
    ConnectGuarded(txtPodcastDescription, &QPlainTextEdit::textChanged, this, &frmMain::StoreFields);
    resize(1000, 650);
}

frmMain::~frmMain() { Shutdown(); }

void frmMain::BuildMenus() {
    // The cart tools' shared File and Help menus; this program carries no cart browser and
    // none of the store's settings, and shows its own update information.
    CartToolMenus::Options options;
    options.cartBrowser = false;
    options.cartrixSettings = false;
    options.fileLocations = false;
    options.exitName = QStringLiteral("mnuExit");
    options.updateInfoVariant = [this] { mnuUpdateInfo_Click(); };
    new CartToolMenus(this, options);
    // Alt+G, as in the station's other programs.
    auto* settings = new QMenu(QStringLiteral("Settin&gs"), this);
    QAction* edit = settings->addAction(QStringLiteral("&Podcast Creator Settings"));
    hvGeneral::ConnectGuarded(edit, &QAction::triggered, this, [this] {
        if (creator_) creator_->DisplaySettings(this);
    });
    // The settings menu goes in front of the last menu on the bar. With an empty bar the null
    // pointer makes insertMenu() append it.
    const QList<QAction*> bar = menuBar()->actions();
    menuBar()->insertMenu(bar.isEmpty() ? nullptr : bar.last(), settings);
    // The list is gathered once the bar is complete, so it covers the shared menus and the
    // settings menu alike. Only the direct entries of each menu are taken; an entry that opens a
    // submenu counts as one action.
    for (QAction* top : menuBar()->actions())
        if (top->menu())
            for (QAction* item : top->menu()->actions())
                if (!item->isSeparator()) menuActions_.append(item);
}

// Finds the value of the /HDREFERENCE= switch in any letter case and returns it as typed. For
// "/hdreference=1234 /x" the name is 13 characters long, so start is 13, end is 17 and the result
// is "1234". A missing switch and one with nothing after it both give an empty string.
QString frmMain::HDReferenceSwitch(const QString& commandLine) {
    static const QString name = QStringLiteral("/HDREFERENCE=");
    const QString upper = commandLine.toUpper();
    qsizetype at = -1;
    // The name counts only at the start of the line or after white space. A match inside another
    // word is stepped over and the search goes on behind it; the first proper match wins.
    for (qsizetype from = 0; (from = upper.indexOf(name, from)) >= 0; from += name.size())
        if (from == 0 || upper.at(from - 1).isSpace()) {
            at = from;
            break;
        }
    if (at < 0) return QString();
    const qsizetype start = at + name.size();
    if (start < commandLine.size() && commandLine.at(start) == u'"') {
        // Quotes let the value hold spaces. When the closing quote is missing, the length of -1
        // makes mid() take the rest of the line.
        const qsizetype end = commandLine.indexOf(u'"', start + 1);
        return commandLine.mid(start + 1, end < 0 ? -1 : end - start - 1);
    }
    qsizetype end = start;
    while (end < commandLine.size() && !commandLine.at(end).isSpace()) ++end;
    return commandLine.mid(start, end - start);
}

// The tests run in this order because each one uses what the one before it has proved to be there:
// the directory, then the contact, then the contact's rights. The reason is handed to ToolStartup
// even when `silent` keeps the message box away.
bool frmMain::CanEditAnyCarts(bool silent) {
    QString why;
    if (!UserDirectory || !UserDirectory->IsOpen())
        why = QStringLiteral("You cannot edit any Carts because the Halvane Directory has not been opened yet");
    else if (!UserDirectory->CurrentContact())
        why = QStringLiteral("You cannot edit any Carts because you are not Logged in to the Halvane Directory");
    else if (UserDirectory->CurrentContact()->CartRights().FirstEditableRange() < 0)
        why = QStringLiteral("You do not have permissions to edit any carts on the Cartrix");
    if (why.isEmpty()) return true;
    ToolStartup::SetRefusal(why);
    if (!silent) MessageService::Show(why, Icon::Warning);
    return false;
}

bool frmMain::Startup() {
    return hvGeneral::Guarded(false, [&] {
        renderServices_ = std::make_unique<GraphicsRenderServices>();
        renderer_ = renderServices_->DefaultRenderer();
        // The signal reports later changes only, so Startup() also calls ColourWindow() itself
        // once the tool is initialised.
        hvGeneral::ConnectGuarded(renderer_, &GraphicsRenderer::FactorsChanged, this, &frmMain::ColourWindow);
        splash_ = std::make_unique<frmSplash>();
        Tools4_Common::SetSplash(splash_.get());
        const bool started = Tools4_Common::InitialiseTool(QStringLiteral("Podcast Creator"), 7, true, QString(),
                                                           256, Tools4_Common::CartrixToolsCopy);
        cartStore_ = CartStore;
        // The comma runs Shutdown() and then returns false. Each refusal in this method leaves
        // this way, so what was set up so far is let go before the caller hears of it.
        if (!started || !cartStore_) return Shutdown(), false;
        Tools4_Common::OpenAppLog(cartStore_->DataFolder() + QStringLiteral("/Logs/Podcast Creator"),
                                  Tools4_Common::alDailyFile | Tools4_Common::alComputerName);
        ColourWindow();
        if (!CanEditAnyCarts(false)) return Shutdown(), false;
        LoadSettings();
        if (!creator_) {
            ToolStartup::SetRefusal(QStringLiteral("The podcast settings of ") +
                                    UserDirectory->CurrentContact()->LoginName() +
                                    QStringLiteral(" cannot be read (PodcastCreator3.ini in ") +
                                    cPodcastCreator::ShownFolder(UserDirectory->CurrentContact()) +
                                    QStringLiteral(")."));
            return Shutdown(), false;
        }

        ctlBrowser->SetStartOption1(true);
        ctlBrowser->SetStartOption2(true);
        ctlBrowser->SetCartStore(cartStore_);
        ctlBrowser->SetContact(UserDirectory->CurrentContact());
        ctlBrowser->Initialise();
        QString cart = HDReferenceSwitch(Tools4_Common::ProgramCommandLine());
        // A cart named on the command line is noted as missing when its reference is not valid or
        // the store cannot read it. This must come before `cart` may be replaced by the user's
        // current cart below.
        if (!cart.isEmpty() && (!cartStore_->IsValidReference(cart) || !cartStore_->ReadItem(cart, HDItem::PartTexts)))
            missingNamedCart_ = cart;
        // Only an absent or invalid reference falls back to the user's current cart. A valid
        // reference to a cart that cannot be read is kept, so the browser stands on it and the
        // episode fields are blank.
        if (cart.isEmpty() || !cartStore_->IsValidReference(cart))
            cart = UserDirectory->CurrentContact()->ContactPreferences().CurrentCart();
        ctlBrowser->SetHDReference(cart);
        // The handler is called directly so that the episode fields are filled for the first cart
        // without relying on a signal from the browser.
        ctlBrowser_ItemChosen(cart);
        if (splash_) splash_->Close();
        // Set last, because Shutdown() saves the fields only when this is true. A start that stops
        // halfway therefore cannot write unfinished fields over the user's details.
        loaded_ = true;
        return true;
    });
}

void frmMain::LoadSettings() {
    auto creator = std::make_unique<cPodcastCreator>();
    creator->Store = cartStore_;
    creator->Directory = UserDirectory;
    creator->ProfileFolder = ProfileDataFolder;
    // On failure creator_ stays null, and Startup() takes that as the sign that the settings could
    // not be read.
    if (!creator->ReadSettingsFromContactFolder(UserDirectory->CurrentContact())) return;
    txtPodcastTitle->setText(creator->PodcastTitle);
    txtPodcastDescription->setPlainText(creator->PodcastDescription);
    txtPodcastURL->setText(creator->PodcastURL);
    txtPodcastCopyright->setText(creator->PodcastCopyright);
    txtPodcastFilename->setText(creator->PodcastFilename);
    txtItemURL->setText(creator->ItemURL);
    txtItemFilename->setText(creator->ItemFilename);
    hvGeneral::ConnectGuarded(creator.get(), &cPodcastCreator::ProgressStart, this, &frmMain::ShowAction);
    hvGeneral::ConnectGuarded(creator.get(), &cPodcastCreator::ProgressFinish, this, &frmMain::ShowAction);
    hvGeneral::ConnectGuarded(creator.get(), &cPodcastCreator::Progress, this, &frmMain::SetProgress);
    // creator_ is set only after the boxes are filled. Setting the description fires textChanged
    // and so StoreFields(), which would otherwise copy boxes not yet filled, such as the item
    // address, over the values just read.
    creator_ = std::move(creator);
}

void frmMain::StoreFields() {
    if (!creator_) return;
    creator_->PodcastTitle = txtPodcastTitle->text().trimmed();
    creator_->PodcastDescription = txtPodcastDescription->toPlainText().trimmed();
    creator_->PodcastURL = txtPodcastURL->text().trimmed();
    creator_->PodcastCopyright = txtPodcastCopyright->text().trimmed();
    creator_->PodcastFilename = txtPodcastFilename->text().trimmed();
    creator_->ItemURL = txtItemURL->text().trimmed();
    creator_->ItemFilename = txtItemFilename->text().trimmed();
}

void frmMain::ColourWindow() {
    // There is no renderer before Startup() and none after Shutdown(), and the window then keeps
    // the colours it has.
    if (!renderer_) return;
    // Each label's text in whichever of black and white reads on the frame colour.
    PaintOnColour(this, renderer_->BackColour());
    for (QLabel* l : std::as_const(labels_)) PaintOnColour(l, renderer_->FrameColour());
}

void frmMain::ctlBrowser_ItemChosen(const QString& cart) {
    HDItemPtr item;
    bool ok = false;
    if (cartStore_ && !cart.isEmpty()) item = cartStore_->ReadItem(cart, HDItem::PartTexts | HDItem::PartAudio, &ok);
    // An empty or unreadable cart is replaced by a blank item, so the title and description of the
    // cart chosen before do not stay in the boxes.
    if (!ok || !item) item = std::make_shared<HDItem>();
    QString title = item->Title();
    // A title "Morning" with the first artist "Choir" gives "Morning - Choir"; without an artist
    // it is the title alone.
    if (!item->Artist(1).isEmpty()) title += QStringLiteral(" - ") + item->Artist(1);
    txtItemTitle->setText(title.trimmed());
    txtItemDescription->setPlainText(item->Notes(1));
}

// Runs `work` on a second thread and returns its result once it has ended. The caller's code waits
// here, but the window still handles events, so anything that must not happen meanwhile has to be
// barred by publishing_ or disabled inputs. `work` must not touch widgets, which belong to the
// window's thread.
bool frmMain::OffThread(const std::function<bool()>& work) {
    // The export and the upload take long: on a thread of their own, while the window paints
    // their progress and answers its close box.
    bool result = false;
    QEventLoop loop;
    std::thread worker([&] {
        hvGeneral::Guarded([&] { result = work(); });
        // The quit is queued to the loop's own thread. Work that ends before exec() has begun
        // therefore still stops the loop, where a direct call would be lost and leave exec()
        // waiting.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // After the join the worker is finished, so reading `result` is no race, and the locals it
    // holds by reference outlive it. The same goes for the variables that the lambdas in Publish()
    // capture.
    worker.join();
    return result;
}

void frmMain::SetInputsEnabled(bool enabled) {
    for (QWidget* w : std::as_const(inputs_)) w->setEnabled(enabled);
    for (QAction* a : std::as_const(menuActions_)) a->setEnabled(enabled);
}

void frmMain::ShowAction(const QString& text) {
    lblPublishAction->setText(text);
    // Paints the new text now, as the steps that follow may keep this thread busy. User input is
    // left in the queue, so no click is handled in the middle of a step.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frmMain::SetProgress(int percent) {
    prgProgress->setValue(std::clamp(percent, 0, 100));
    // repaint() draws at once, where update() would wait for the event loop.
    prgProgress->repaint();
}

// The common end of a publish, once publishing_ has been set. It hands `result` through so that a
// caller can finish and return in one statement.
bool frmMain::EndFlow(bool result) {
    SetInputsEnabled(true);
    publishing_ = false;
    // The close is put off until control is back in the event loop, so the window is not shut down
    // while Publish() is still running in it. By then publishing_ is false, and closeEvent() lets
    // the window go.
    if (closeAfterPublishing_) QTimer::singleShot(0, this, [this] { close(); });
    lblPublishAction->clear();
    prgProgress->setValue(0);
    prgProgress->hide();
    return result;
}

bool frmMain::Publish() {
    // OffThread() keeps handling events, so a second call could arrive while a publish is running;
    // publishing_ turns it away.
    if (publishing_ || !creator_ || !cartStore_) return false;
    // An edit still in progress may not have sent editingFinished yet, so the boxes are copied
    // once more before creator_ is read.
    StoreFields();
    // A cart that is not there is said to be so before anything is asked about it.
    const QString cart = ctlBrowser->HDReference();
    bool ok = false;
    const HDItemPtr item = cart.isEmpty() ? nullptr : cartStore_->ReadItem(cart, HDItem::PartTexts | HDItem::PartAudio, &ok);
    if (!ok || !item) {
        Tell(QStringLiteral("The Audio item you have selected cannot be retrieved so cannot be uploaded as a Podcast"),
             Icon::Warning);
        return false;
    }
    if (txtPodcastTitle->text().trimmed().isEmpty() &&
        !AskToContinue(QStringLiteral("You have not entered a Title for the Podcast Channel.")))
        return false;
    if (txtItemTitle->text().trimmed().isEmpty() &&
        !AskToContinue(QStringLiteral("You have not entered a Title for the Audio in the Podcast.")))
        return false;
    // Publishing makes a cart public: only a cart the user may edit.
    const ContactPtr user = UserDirectory ? UserDirectory->CurrentContact() : ContactPtr();
    if (!user || !user->CartRights().CanEditCart(cart.toInt())) {
        Tell(QStringLiteral("You do not have permission to publish cart ") + cart, Icon::Warning);
        return false;
    }
    // A length of zero or a missing file name brings a question, not a refusal. If the user goes
    // on, the export decides what becomes of it.
    if ((item->AudioLength(1) <= 0 || item->AudioFile().isEmpty()) &&
        !AskToContinue(QStringLiteral("Warning: The item you have selected does not have any Audio.")))
        return false;
    // An empty result counts as a name that cannot be used. The names are compared in this cleaned
    // form, so two spellings that come out the same are refused too; the feed and the audio must
    // not share one name.
    const QString feedName = cFilePublisher::SafeDestinationName(txtPodcastFilename->text().trimmed());
    const QString audioName = cFilePublisher::SafeDestinationName(txtItemFilename->text().trimmed());
    if (feedName.isEmpty() || audioName.isEmpty() || feedName == audioName) {
        Tell(QStringLiteral("The RSS File and the Audio File must be two different plain file names, or folders "
                            "and names below the destination, without '..', wildcards or control characters"),
             Icon::Warning);
        return false;
    }

    const QString liveName = cFilePublisher::EpisodeName(audioName, QDateTime::currentDateTimeUtc());
    // Nothing the flow reads may change under it, and the window may not go away.
    publishing_ = true;
    // From here on each return has to go through EndFlow(), or the inputs would stay disabled and
    // the window would refuse to close.
    SetInputsEnabled(false);
    const int typeCode = creator_->AudioFormat().TypeCode();
    // The exported audio is a working file in the private scratch space, swept after a kill.
    const auto work = ScratchSpace::NewFolder(QStringLiteral("podcast"));
    // Without a scratch folder the name stays empty. The condition below then skips the export and
    // goes straight to the failure message.
    const QString exported =
        work ? hvGeneral::GetTempFile(work->path(), cPodcastCreator::GetAudioTypeExtension(typeCode)) : QString();
    ShowAction(QStringLiteral("Creating audio file.."));
    prgProgress->setValue(0);
    prgProgress->show();
    cFilePublisher* publisher = creator_->FilePublisher();
    // The public copy tells a listener's player about the episode, and nothing of the station.
    EpisodeTags tags;
    tags.title = txtItemTitle->text();
    tags.artist = txtPodcastTitle->text();
    tags.copyright = txtPodcastCopyright->text().trimmed();
    tags.genre = QStringLiteral("Podcast");
    tags.year = QDate::currentDate().year();
    tags.comment = txtItemDescription->toPlainText();
    // The address the feed gives this publish's audio: its own name, not the configured one.
    tags.url = cRSSPodCastWriter::EnclosureAddress(publisher->PublishedAddress(liveName));
    QString untagged;
    // Export and tagging run in one go on the worker. Tags that cannot be written do not fail the
    // publish: the reason is kept in `untagged` and logged afterwards, and the episode goes out
    // without them. Only a failed export ends the flow here.
    if (exported.isEmpty() || !OffThread([&] {
            if (!creator_->ExportCartToPodCast(cart, exported)) return false;
            QString why;
            if (!tags.WriteTo(exported, why)) untagged = why;
            return true;
        })) {
        if (!exported.isEmpty()) QFile::remove(exported);
        const QString why = exported.isEmpty() ? QStringLiteral("No temporary file could be made in ") + ScratchSpace::Folder()
                                               : creator_->LastExportError();
        if (!why.isEmpty())
            Tell(QStringLiteral("The audio file could not be made: ") + why, Icon::Warning);
        return EndFlow(false);
    }
    if (!untagged.isEmpty())
        Tools4_Common::WriteAppLog(QString(), QStringLiteral("The episode's tags could not be written into the audio: ") +
                                                  untagged);
    QDateTime date;
    // The date and size come from the cart's own audio file, not from the export, which is new
    // each time. If that file is not there, `date` stays invalid and the episode gets no pubDate.
    const QFileInfo source(item->AudioFile());
    if (source.exists()) date = source.lastModified().toUTC();

    SetProgress(0);
    ShowAction(QStringLiteral("Creating Podcast XML file.."));
    cRSSPodCastWriter writer;
    writer.Title = creator_->PodcastTitle;
    writer.Description = creator_->PodcastDescription;
    writer.Copyright = creator_->PodcastCopyright;
    writer.SiteURL = creator_->PodcastURL;
    // This is the size of the exported, tagged file, the one listeners download, so it is measured
    // after the tags are written. The feed's field is 32 bits wide: a file of 3,000,000,000 bytes
    // is given as 2,147,483,647. The guid uses the size of the cart's audio instead, and the
    // configured audio name instead of liveName, so neither a new export nor a new upload name
    // changes it.
    const qint64 length = QFileInfo(exported).size();
    bool made = writer.CreateHeader();
    QString refused;
    if (!made)
        refused = QStringLiteral("the podcast needs a Title, a Description and a Link URL");
    else if (!writer.AddItem(txtItemTitle->text(), txtItemDescription->toPlainText(),
                             publisher->PublishedAddress(liveName),
                             qint32(std::min<qint64>(length, std::numeric_limits<qint32>::max())),
                             cPodcastCreator::GetAudioMediaType(typeCode), date, txtItemURL->text(), QString(),
                             // The cart's own audio names the episode: published again unchanged,
                             // whatever its title now says, it is the same one.
                             cRSSPodCastWriter::ItemGuid(publisher->PublishedBaseLocation + audioName, cart,
                                                         source.size(), date)))
        refused = QStringLiteral("the audio item needs a Title");
    // The feed is checked before any upload begins, so a missing title leaves the destination as
    // it was.
    if (!refused.isEmpty()) {
        QFile::remove(exported);
        Tell(QStringLiteral("The podcast feed could not be made, so nothing was published: ") + refused, Icon::Warning);
        return EndFlow(false);
    }
    writer.AppendFooter();

    // The audio goes first under its new name and the feed last, so the feed never points at
    // audio that is not there. Every name this publish may leave at the destination, the
    // upload's temporary name among them, is noted before it can get there, so that a later
    // publish removes it whatever becomes of this one.
    const ContactPtr contact = UserDirectory ? UserDirectory->CurrentContact() : ContactPtr();
    // LiveAudio still names the audio of the feed now at the destination. It is changed only after
    // a successful publish, so a failed one leaves this name protected the next time as well.
    const QString previous = creator_->LiveAudio;
    const QString temporary = cFilePublisher::TemporaryName(liveName, 1);
    QStringList noted = creator_->PublishedAudio;
    for (const QString& name : {liveName, temporary})
        if (!noted.contains(name)) noted << name;
    creator_->PublishedAudio = noted;
    creator_->WritePodcastDetailsToContactFolder(contact);
    QStringList superseded;
    // With a and b noted, b live and c the new name with temporary name t, `noted` is a, b, c, t
    // and `superseded` is a, t. After success, with both removed, b and c stay noted and c is
    // live. The next publish then lists b for removal and keeps c.
    for (const QString& name : std::as_const(noted))
        if (name != liveName && name != previous) superseded << name;
    publisher->Superseded = superseded;
    publisher->Clear();
    ShowAction(QStringLiteral("Preparing audio file for upload.."));
    SetProgress(0);
    if (!publisher->AddFileToPrepared(exported, liveName)) {
        QFile::remove(exported);
        return EndFlow(false);
    }
    ShowAction(QStringLiteral("Preparing Podcast XML file for upload.."));
    const bool feedReady = publisher->WritePreparedFile(feedName, writer.FileBytes());
    SetProgress(100);
    DateTimeUtilities::Wait(0.2);
    bool published = false;
    // When the feed could not be prepared nothing is uploaded, since new audio without a feed that
    // points to it would reach nobody. The flow still goes through the clean-up and the message
    // below.
    if (feedReady) {
        SetProgress(0);
        ShowAction(QStringLiteral("Uploading Podcast.."));
        published = OffThread([&] { return publisher->PublishFiles(); });
        SetProgress(100);
        DateTimeUtilities::Wait(0.2);
        SetProgress(0);
    }
    // Taken before Clear() starts the publisher afresh, so the message below can give the reason
    // for this upload.
    const QString why = publisher->LastFailure();
    ShowAction(QStringLiteral("Cleaning up prepared files.."));
    publisher->Clear();
    QFile::remove(exported);
    SetProgress(100);
    if (published) {
        // The temporary name became the live one; what was removed is no longer noted.
        for (const QString& name : std::as_const(publisher->Removed)) noted.removeAll(name);
        noted.removeAll(temporary);
        creator_->PublishedAudio = noted;
        creator_->LiveAudio = liveName;
    }
    // Saved whether or not the upload succeeded. After a failure the list still holds liveName and
    // its temporary name, as either may have reached the destination.
    creator_->WritePodcastDetailsToContactFolder(contact);
    const QString where = u'"' + publisher->PublishedAddress(liveName) + u'"';
    // Asked to close once published, the program does not then wait on its success.
    if (published && closeAfterPublishing_)
        Tools4_Common::WriteAppLog(QString(), QStringLiteral("Successfully published to ") + where);
    else if (published)
        Tell(QStringLiteral("Successfully published to ") + where, Icon::Information);
    else
        Tell(QStringLiteral("Your Podcast could not be published to ") + where +
                 (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why),
             Icon::Warning);
    return EndFlow(published);
}

void frmMain::mnuUpdateInfo_Click() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    frmPrintPreview preview(this);
    bool floating = false;
    // The waiting cursor covers only the making of the preview window. It is put back before the
    // modal display, or the user would read the text under a busy pointer.
    QApplication::restoreOverrideCursor();
    preview.DisplayFile(hvGeneral::GetUpdatesFileName(), QLatin1String(kTitle) + QStringLiteral(" Update Information"),
                        frmPrintPreview::Modal, floating);
}

void frmMain::closeEvent(QCloseEvent* event) {
    hvGeneral::Guarded([&] {
        if (publishing_) {
            event->ignore();
            // Once the user has said Yes, further attempts to close are ignored without asking
            // again. After a No the question comes back at the next attempt. EndFlow() acts on the
            // answer.
            if (!closeAfterPublishing_ &&
                MessageService::Show(QStringLiteral("The podcast is still being published. Do you want the Podcast "
                                                    "Creator to close when it has finished?"),
                                     MessageService::Icon::Question, MessageService::Buttons::YesNo,
                                     MessageService::No) == MessageService::Yes)
                closeAfterPublishing_ = true;
            return;
        }
        Shutdown();
        event->accept();
    });
}

void frmMain::Shutdown() {
    // The destructor, closeEvent() and a refused Startup() can each call this, one after another,
    // so only the first call does the work.
    if (terminated_) return;
    terminated_ = true;
    hvGeneral::Guarded([&] {
        // Saving comes first, while creator_ and the directory's current contact are still there.
        if (loaded_ && creator_ && UserDirectory) {
            StoreFields();
            creator_->WritePodcastDetailsToContactFolder(UserDirectory->CurrentContact());
        }
        // The browser gives up its hold on the store before cartStore_ is released and the tool is
        // terminated.
        ctlBrowser->Terminate();
        ctlBrowser->SetCartStore(nullptr);
        creator_.reset();
        if (splash_) splash_->Close();
        Tools4_Common::SetSplash(nullptr);
        cartStore_.reset();
        Tools4_Common::TerminateTool();
        // renderer_ is a plain pointer obtained from renderServices_, so it is cleared before its
        // source goes. A late call of ColourWindow() then finds null and returns.
        renderer_ = nullptr;
        renderServices_.reset();
    });
}

}  // namespace podcast
