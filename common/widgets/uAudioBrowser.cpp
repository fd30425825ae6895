/*
 * Shows a store's carts in a filtered table from which the operator can choose, preview, drag,
 * send on or import them. A store and a contact are handed in first; Initialise or Reactivate then
 * reads the carts into the model, and the search line narrows the rows. The chosen cart is kept by
 * its number in reference_, not by its row, so it outlasts every re-read and filter change.
 * Choices leave as signals, while import and preview work on the store directly.
 */
#include "common/widgets/uAudioBrowser.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "common/CartDragText.h"
#include "platform/utility/DateTimeUtilities.h"
#include "common/MessageService.h"
#include "platform/audioengine/Players.h"
#include "platform/registry/PrivateProfile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/SettingsTable.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHoverButton.h"

namespace {

// The list, the preview and the pad all read carts with the same parts, so a cart read again can
// stand in for the listed one.
constexpr int kReadParts = HDItem::PartTexts | HDItem::PartAudio;

// The order is that of the header names in headerData; ColCount sizes that array and bounds the
// column checks, so a new column goes before it and needs a name there.
enum Column { ColCart, ColTitle, ColLength, ColArtist, ColCount };

// The local files of a drag; empty when it carries anything else.
QStringList LocalFiles(const QMimeData* data) {
    // One folder, web address or missing file refuses the whole drag: two sound files and a folder
    // give an empty list, not two files.
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) return {};
        files << url.toLocalFile();
    }
    return files;
}

// Runs `job` on a thread of its own while the window's events go on; a busy window says what
// it does when it takes longer than a moment.
bool RunOffThread(QWidget* owner, const QString& what, const std::function<bool()>& job) {
    // The worker writes result and this thread reads it only after wait(), so the two never touch
    // it at once. The job's captures by reference hold for the same reason: this function does not
    // return before the thread has ended.
    bool result = false;
    QEventLoop loop;
    QThread* thread = QThread::create([&] {
        // An exception must not leave the thread's function, as that would end the program; a job
        // that throws counts as one that failed.
        try {
            result = job();
        } catch (...) {
            result = false;
        }
    });
    // The null button text leaves out a cancel button, and the range 0 to 0 makes the bar show
    // activity instead of a percentage.
    QProgressDialog busy(what, QString(), 0, 0, owner);
    busy.setWindowTitle(QStringLiteral("Import"));
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(400);
    busy.setAutoClose(false);
    hvGeneral::ConnectGuarded(thread, &QThread::finished, &loop, [&loop] { loop.quit(); });
    thread->start();
    // A very short job may be over already, and then there is nothing to wait for. User input is
    // held back while the loop runs, so no click or key can start a second import in the middle of
    // this one.
    if (!thread->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    delete thread;
    return result;
}

}  // namespace

// The carts of the store and the rows the filter lets through; the filter compares with a
// folded copy of each cart's number and title made once when the carts are read.
class AudioBrowserModel : public QAbstractTableModel {
public:
    explicit AudioBrowserModel(QObject* parent) : QAbstractTableModel(parent) {}

    void SetCarts(QList<HDItemPtr> carts) {
        // The keys are rebuilt before Refilter, which reads them, and all of it happens inside the
        // reset, so no view sees rows that point into the old list. The modelReset signal at the
        // end also refreshes the count label.
        beginResetModel();
        carts_ = std::move(carts);
        keys_.clear();
        keys_.reserve(carts_.size());
        for (const HDItemPtr& cart : carts_)
            keys_.push_back(
                (cart->HDReference() + QLatin1Char(' ') + cart->Title()).toCaseFolded());
        Refilter();
        endResetModel();
    }
    void SetFilter(const QString& text) {
        // A reset makes the view lose its selection, so the same text again must not cause one.
        if (text == filter_) return;
        beginResetModel();
        filter_ = text;
        Refilter();
        endResetModel();
    }
    QString Filter() const { return filter_; }
    int CartCount() const { return int(carts_.size()); }
    int ShownCount() const { return int(shown_.size()); }
    // Any row outside the shown ones gives null, including the -1 of an invalid index, so callers
    // pass a row on unchecked and test the result.
    HDItemPtr CartAt(int row) const {
        return row >= 0 && row < ShownCount() ? carts_[shown_[size_t(row)]] : nullptr;
    }
    // Looks among the shown rows only, where Holds looks through all carts; a cart that Holds
    // finds and RowOf does not is hidden by the filter.
    int RowOf(const QString& cart) const {
        for (size_t row = 0; row < shown_.size(); ++row)
            if (carts_[shown_[row]]->HDReference() == cart) return int(row);
        return -1;
    }
    bool Holds(const QString& cart) const {
        for (const HDItemPtr& item : carts_)
            if (item->HDReference() == cart) return true;
        return false;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ShownCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ColCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const HDItemPtr cart = CartAt(index.row());
        if (!cart) return {};
        if (role == Qt::TextAlignmentRole)
            return index.column() == ColTitle || index.column() == ColArtist
                       ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole) return {};
        switch (index.column()) {
            case ColCart:
                return cart->HDReference();
            case ColTitle:
                return cart->Title();
            case ColLength:
                return DateTimeUtilities::SecondsToText(cart->Length(), 202).trimmed();
            case ColArtist:
                return cart->Artist(1);
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const names[ColCount] = {"Cart", "Title", "Length", "Artist"};
        return section >= 0 && section < ColCount ? QString::fromLatin1(names[section])
                                                  : QVariant();
    }
    // No row is flagged as a drop target: files dropped on the list are taken by the browser's
    // event filter and never reach the model.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                               : Qt::NoItemFlags;
    }
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    // A drop takes one cart: the first of the rows dragged.
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        // The indexes come one for each cell, and not necessarily from the top down, so the lowest
        // row is searched for. With nothing valid among them the result is null and no drag
        // starts.
        int row = -1;
        for (const QModelIndex& index : indexes)
            if (index.isValid() && (row < 0 || index.row() < row)) row = index.row();
        const HDItemPtr cart = CartAt(row);
        if (!cart) return nullptr;
        auto* data = new QMimeData;
        data->setText(CartDragText::Make(cart->HDReference()));
        return data;
    }

private:
    // A cart is shown when its key holds every word of the filter, in any order and at any place.
    // For cart 123 titled "Rain" the key is "123 rain": the filter "RA 12" finds it, while "3r"
    // does not, because of the space between number and title. An empty filter has no words, so
    // everything is shown.
    void Refilter() {
        shown_.clear();
        const QStringList words =
            filter_.toCaseFolded().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        shown_.reserve(carts_.size());
        for (size_t i = 0; i < keys_.size(); ++i) {
            bool all = true;
            for (const QString& word : words)
                if (!keys_[i].contains(word)) {
                    all = false;
                    break;
                }
            if (all) shown_.push_back(i);
        }
    }

    // carts_ and keys_ run in parallel, one key for each cart at the same index. shown_ holds
    // indexes into both, in store order, and its own position is the row of the view. Changing
    // carts_ without rebuilding the other two would make rows point at wrong carts.
    QList<HDItemPtr> carts_;
    std::vector<QString> keys_;
    std::vector<size_t> shown_;
    QString filter_;
};

uAudioBrowser::uAudioBrowser(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("uAudioBrowser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    txtFilter = new QLineEdit(this);
    txtFilter->setObjectName(QStringLiteral("txtFilter"));
    txtFilter->setPlaceholderText(QStringLiteral("Search carts"));
    txtFilter->setClearButtonEnabled(true);
    txtFilter->installEventFilter(this);
    bar->addWidget(txtFilter, 1);
    const auto button = [this, bar](const char* name, const char* caption) {
        auto* b = new uHoverButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->SetCaption(QString::fromLatin1(caption));
        b->SetRaised(true);
        b->setFixedSize(52, 24);
        bar->addWidget(b);
        return b;
    };
    cmdPreview = button("cmdPreview", "Play");
    cmdPad = button("cmdPad", "To Pad");
    cmdMode = button("cmdMode", "Mode");
    cmdClose = button("cmdClose", "OK");
    cmdImport = button("cmdImport", "Import");
    // Stays hidden until SetCartStore or SetContact finds that importing is allowed.
    cmdImport->hide();
    layout->addLayout(bar);

    model_ = new AudioBrowserModel(this);
    lstCarts = new QTreeView(this);
    lstCarts->setObjectName(QStringLiteral("lstCarts"));
    lstCarts->setModel(model_);
    lstCarts->setRootIsDecorated(false);
    lstCarts->setUniformRowHeights(true);
    lstCarts->setAlternatingRowColors(true);
    lstCarts->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstCarts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstCarts->setDragEnabled(true);
    lstCarts->setDragDropMode(QAbstractItemView::DragOnly);
    // DragOnly switches dropping off, so it is switched on again after that call. In the other
    // order the viewport would get no drag events, and FileDragEvent would have nothing to handle.
    lstCarts->setAcceptDrops(true);
    lstCarts->viewport()->setAcceptDrops(true);
    lstCarts->setDefaultDropAction(Qt::CopyAction);
    lstCarts->header()->setStretchLastSection(false);
    lstCarts->header()->setSectionResizeMode(ColTitle, QHeaderView::Stretch);
    lstCarts->setColumnWidth(ColCart, 60);
    lstCarts->setColumnWidth(ColLength, 52);
    lstCarts->setColumnWidth(ColArtist, 140);
    lstCarts->installEventFilter(this);
    // Files dropped on the list become carts; the list takes no other drop.
    lstCarts->viewport()->installEventFilter(this);
    lstCarts->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(lstCarts, 1);
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    layout->addWidget(lblCount);

    hvGeneral::ConnectGuarded(txtFilter, &QLineEdit::textChanged, this, &uAudioBrowser::SetFilter);
    hvGeneral::ConnectGuarded(lstCarts->selectionModel(), &QItemSelectionModel::currentRowChanged,
                              this, [this] { hvGeneral::Guarded([this] { CurrentChanged(); }); });
    // Both a re-read and a new filter end in a model reset, so this one connection keeps the two
    // numbers current.
    hvGeneral::ConnectGuarded(model_, &QAbstractItemModel::modelReset, this, [this] {
        lblCount->setText(QStringLiteral("%1 of %2 carts").arg(ShownCount()).arg(CartCount()));
    });
    hvGeneral::ConnectGuarded(lstCarts, &QTreeView::doubleClicked, this,
                              [this](const QModelIndex& index) {
                                  if (const HDItemPtr cart = model_->CartAt(index.row()))
                                      emit ItemAction(cart->HDReference());
                              });
    hvGeneral::ConnectGuarded(cmdPreview, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { PreviewClicked(); }); });
    hvGeneral::ConnectGuarded(cmdPad, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { SendToPad(); }); });
    hvGeneral::ConnectGuarded(cmdMode, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { StepMode(); }); });
    hvGeneral::ConnectGuarded(cmdClose, &uHoverButton::Click, this,
                              [this] { emit CloseRequest(); });
    hvGeneral::ConnectGuarded(cmdImport, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { ChooseAndImportFiles(); }); });
    auto* importKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    importKey->setContext(Qt::WidgetWithChildrenShortcut);
    hvGeneral::ConnectGuarded(importKey, &QShortcut::activated, this,
                              [this] { hvGeneral::Guarded([this] { ChooseAndImportFiles(); }); });
    hvGeneral::ConnectGuarded(lstCarts, &QWidget::customContextMenuRequested, this,
                              [this](const QPoint& at) {
                                  QMenu menu(this);
                                  QAction* import = menu.addAction(
                                      QStringLiteral("&Import Audio Files into New Carts..."));
                                  import->setObjectName(QStringLiteral("mnuImport"));
                                  import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
                                  import->setEnabled(CanImport());
                                  if (menu.exec(lstCarts->viewport()->mapToGlobal(at)) == import)
                                      ChooseAndImportFiles();
                              });
    ShowMode();
}

// Store and contact may come in either order, since each call works out the Import button anew.
// The carts are not read here; the list keeps its old content until Initialise or Reactivate.
void uAudioBrowser::SetCartStore(const PlaySysAudioPtr& store) {
    store_ = store;
    cmdImport->setVisible(CanImport());
}

void uAudioBrowser::SetContact(const ContactPtr& contact) {
    contact_ = contact;
    cmdImport->setVisible(CanImport());
}

// Finds the first empty cart from `from` on that the contact may edit, or an empty string. With
// ranges 100-199 and 500-599 and a start at 1, suppose the store offers 7: that is not editable,
// so the search goes on at 100. If that range is full and the store offers 200, it goes on at 500.
QString uAudioBrowser::NextImportCart(int from) const {
    if (!CanImport()) return QString();
    const CartRights& rights = contact_->CartRights();
    int n = std::max(from, 1);
    // Each turn passes at least one range of carts the user may not edit.
    for (qsizetype turn = 0; turn <= rights.EditableRanges().size(); ++turn) {
        const QString cart = store_->FirstEmptyFrom(QString::number(n));
        if (cart.isEmpty()) return QString();
        const int found = cart.toInt();
        if (rights.CanEditCart(found)) return cart;
        int next = 0;
        // Takes the nearest range that starts above the cart found, so the ranges need not be
        // sorted. 0 means that none is left.
        for (const CartRange& range : rights.EditableRanges())
            if (range.First > found && (next == 0 || range.First < next)) next = range.First;
        if (next == 0) return QString();
        n = next;
    }
    return QString();
}

QStringList uAudioBrowser::ImportFiles(const QStringList& files, const QString& startCart,
                                       QStringList* problems, bool quiet) {
    QStringList made, failed, told;
    if (!CanImport() || files.isEmpty()) return made;
    // The start is the given cart, or else the selected one. An empty or non-numeric text becomes
    // 0, and the search then begins at the contact's first editable range, or at 1 without ranges.
    int next = (startCart.isEmpty() ? reference_ : startCart).toInt();
    if (next <= 0) {
        const QList<CartRange>& ranges = contact_->CartRights().EditableRanges();
        next = ranges.isEmpty() ? 1 : std::max(ranges.first().First, 1);
    }
    // Events go on being handled while a file is imported, so the jobs hold the store by a pointer
    // of their own rather than through the member.
    const PlaySysAudioPtr store = store_;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        const QString cart = NextImportCart(next);
        if (cart.isEmpty()) {
            failed << name + QStringLiteral(": there is no empty cart from %1 on that you may edit")
                                 .arg(next);
            continue;
        }
        const bool archive = QFileInfo(file).suffix().compare(QLatin1String("zip"),
                                                             Qt::CaseInsensitive) == 0;
        // Fresh for each file, so the reason given for one failure cannot come from an earlier
        // one. Only the audio import fills it; for an archive it stays 0.
        qint16 error = 0;
        const bool done = RunOffThread(
            this, QStringLiteral("Importing %1 into cart %2...").arg(name, cart), [&] {
                return archive ? store->ImportArchive(nullptr, cart, file, -1, true)
                               : store->ImportAudioFile(nullptr, cart, file, 4, -1, &error, 0,
                                                        -1, true);
            });
        if (done) {
            made << cart;
            told << name + QStringLiteral(" into cart ") + cart;
            // Only a success moves the start on. With three files from cart 100 and the second
            // unreadable, the first goes into 100 and the third is again offered 101, if that is
            // still empty.
            next = cart.toInt() + 1;
            continue;
        }
        QString why = QStringLiteral("it is no audio this program can read");
        if (archive) why = QStringLiteral("it is no cart archive, or its audio cannot be read");
        else if (error == 3) why = QStringLiteral("cart ") + cart + QStringLiteral(" could not be saved");
        failed << name + QStringLiteral(": ") + why;
    }
    // The new carts have to be in the model before one can be selected. If the filter hides the
    // first of them, selecting it clears the filter.
    if (!made.isEmpty()) {
        ReadCarts();
        SetHDReference(made.first());
    }
    // Replaces what the caller's list held. The early return at the top leaves that list
    // untouched.
    if (problems) *problems = failed;
    if (!quiet) {
        QString text;
        if (!told.isEmpty()) text = QStringLiteral("Imported ") + told.join(QStringLiteral(", ")) + '.';
        if (!failed.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) +
                    QStringLiteral("Not imported:\n") + failed.join('\n');
        MessageService::Show(text, failed.isEmpty() ? MessageService::Icon::Information
                                                    : MessageService::Icon::Warning);
    }
    return made;
}

void uAudioBrowser::ChooseAndImportFiles() {
    // Button, shortcut and menu all lead here, and the shortcut is active even when importing is
    // not allowed, so the check is made at this point. An unattended run has nobody to answer a
    // file dialog.
    if (!CanImport() || MessageService::Unattended()) return;
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Import Audio Files into New Carts"), QString(),
        QStringLiteral("Audio files (*.wav *.mp3 *.mp2 *.ogg *.oga *.opus *.flac *.m4a *.aac "
                       "*.mp4 *.aif *.aiff *.wma);;Cart archives (*.zip);;All files (*)"));
    if (!files.isEmpty()) ImportFiles(files);
}

// Returns true for each drag and drop event, refused ones too, so the tree view never applies its
// own handling to them. The cast covers DragEnter as well, because QDragEnterEvent derives from
// QDragMoveEvent.
bool uAudioBrowser::FileDragEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (CanImport() && !LocalFiles(drag->mimeData()).isEmpty()) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList files = LocalFiles(drop->mimeData());
            if (!CanImport() || files.isEmpty()) {
                drop->ignore();
                return true;
            }
            // From the cart it was dropped on; the import runs once the drop has ended.
            const HDItemPtr onto =
                model_->CartAt(lstCarts->indexAt(drop->position().toPoint()).row());
            // A drop below the last row meets no cart and leaves this empty; ImportFiles then
            // starts from the selected cart.
            const QString start = onto ? onto->HDReference() : QString();
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // File names and start are copied, as the event and its data are gone by the time this
            // runs. With `this` as context the call is dropped if the browser is destroyed first.
            QTimer::singleShot(0, this, [this, files, start] {
                hvGeneral::Guarded([&] { ImportFiles(files, start); });
            });
            return true;
        }
        default:
            return false;
    }
}

// Runs while the child widgets still exist, which matters because emptying the model writes to the
// count label.
uAudioBrowser::~uAudioBrowser() { Terminate(); }

// A number outside 1 to 3 changes nothing, so an odd stored value leaves the current mode in
// place. No signal is sent from here; ModeChanged comes from StepMode alone.
void uAudioBrowser::SetMode(int mode) {
    if (mode < 1 || mode > 3) return;
    mode_ = mode;
    ShowMode();
}

// Only mode 1 has the artist column; in this list modes 2 and 3 look the same.
void uAudioBrowser::ShowMode() { lstCarts->setColumnHidden(ColArtist, mode_ != 1); }

void uAudioBrowser::StepMode() {
    // Goes round: 1 gives 2, 2 gives 3, and 3 % 3 + 1 gives 1 again.
    SetMode(mode_ % 3 + 1);
    emit ModeChanged(mode_);
}

namespace {
QString SettingsKey(const QString& section, const QString& key) {
    return QStringLiteral("Software\\Halvane\\") + section + QLatin1Char('\\') + key;
}
QString SettingsFile(const ContactPtr& contact, const QString& section) {
    return contact->ContactFolder() + QLatin1Char('/') + section + QStringLiteral(".ini");
}
// A contact's file keeps the browser's settings in the section `key`.
SettingsTable::Table SettingsRows(const QString& key, QString& filter, qint32& mode,
                                  qint32 defaultMode) {
    // Loading and saving share these rows, so names and defaults cannot drift apart. The rows
    // refer to the caller's two variables, which therefore have to live as long as the table is
    // used.
    return {SettingsTable::Text(key, QStringLiteral("Filter"), filter, QString()),
            SettingsTable::Integer(key, QStringLiteral("Mode"), mode, defaultMode)};
}
}  // namespace

// With a contact the settings come from its file, otherwise from the registry; SaveSettings makes
// the same choice. A missing mode falls back to the present one. The filter goes in through the
// text box, whose change signal carries it on to the model.
void uAudioBrowser::LoadSettings(const QString& section, const QString& key) {
    QString filter;
    int mode = mode_;
    if (contact_) {
        SettingsTable::Read(SettingsRows(key, filter, mode, mode_),
                            SettingsFile(contact_, section));
    } else {
        const QString path = SettingsKey(section, key);
        filter = RegistryAccess::ReadRegistryString(Registry::Hive::CurrentUser, path,
                                                    QStringLiteral("Filter"));
        mode = RegistryAccess::ReadRegistryLong(Registry::Hive::CurrentUser, path,
                                                QStringLiteral("Mode"), mode_);
    }
    SetMode(mode);
    txtFilter->setText(filter);
}

void uAudioBrowser::SaveSettings(const QString& section, const QString& key) const {
    if (contact_) {
        // Copies, because the rows take references that can be written through and this method is
        // const.
        QString filter = Filter();
        qint32 mode = mode_;
        PrivateProfile::Batch batch(SettingsFile(contact_, section));
        SettingsTable::Write(SettingsRows(key, filter, mode, mode_), batch);
        batch.Commit();
        return;
    }
    Registry::Batch batch(Registry::Hive::CurrentUser);
    batch.WriteString(SettingsKey(section, key), QStringLiteral("Filter"), Filter());
    batch.WriteLong(SettingsKey(section, key), QStringLiteral("Mode"), mode_);
    batch.Commit();
}

void uAudioBrowser::Initialise() { ReadCarts(); }

void uAudioBrowser::Reactivate() { ReadCarts(); }

// Without a store the list is emptied. The chosen number is copied first and selected again
// afterwards, since the reset takes the selection with it.
void uAudioBrowser::ReadCarts() {
    const QString keep = reference_;
    model_->SetCarts(store_ ? store_->ReadAllItems(kReadParts) : QList<HDItemPtr>());
    SetHDReference(keep);
}

QString uAudioBrowser::Filter() const { return model_->Filter(); }

void uAudioBrowser::SetFilter(const QString& text) {
    if (txtFilter->text() != text) {
        txtFilter->setText(text);  // comes back here through textChanged
        return;
    }
    const QString keep = reference_;
    model_->SetFilter(text);
    // A cart that is still shown is selected again silently. Otherwise the move to the first row
    // passes through CurrentChanged and sends ItemChosen, so listeners learn of the new choice. If
    // no cart matches, reference_ keeps the old one.
    if (model_->RowOf(keep) >= 0)
        Select(keep, false);
    else if (model_->ShownCount() > 0)
        // The cart that was selected is hidden: the first cart shown takes its place.
        lstCarts->setCurrentIndex(model_->index(0, ColCart));
}

int uAudioBrowser::CartCount() const { return model_->CartCount(); }
int uAudioBrowser::ShownCount() const { return model_->ShownCount(); }

QString uAudioBrowser::ShownCart(int row) const {
    const HDItemPtr cart = model_->CartAt(row);
    return cart ? cart->HDReference() : QString();
}

void uAudioBrowser::SetHDReference(const QString& cart) { Select(cart, true); }

// Selects from code without sending ItemChosen: selecting_ makes CurrentChanged ignore the signals
// caused here. With `reveal`, a cart the filter hides is brought back by clearing the filter; one
// the store does not hold leaves the filter alone, clears the selection and is still remembered in
// reference_.
void uAudioBrowser::Select(const QString& cart, bool reveal) {
    selecting_ = true;
    // Set before the filter is cleared, because that calls SetFilter, which selects whatever
    // reference_ names; otherwise the previous cart would be selected again.
    reference_ = cart;
    int row = model_->RowOf(cart);
    if (row < 0 && reveal && !cart.isEmpty() && model_->Holds(cart)) {
        txtFilter->clear();
        row = model_->RowOf(cart);
    }
    if (row >= 0) {
        const QModelIndex index = model_->index(row, ColCart);
        lstCarts->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        lstCarts->scrollTo(index);
    } else {
        lstCarts->selectionModel()->clear();
    }
    reference_ = cart;
    selecting_ = false;
}

// Gets past the first test only when the current row moved outside Select, by mouse, keyboard or a
// filter that hid the chosen cart.
void uAudioBrowser::CurrentChanged() {
    if (selecting_) return;
    const HDItemPtr cart = model_->CartAt(lstCarts->currentIndex().row());
    if (!cart) return;
    reference_ = cart->HDReference();
    emit ItemChosen(reference_);
}

void uAudioBrowser::SendToPad() {
    QList<int> rows;
    for (const QModelIndex& index : lstCarts->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model lists rows in the order they were picked; sorted, rows picked as 7, 2, 5
    // go out as 2, 5, 7.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty()) return;
    auto list = std::make_shared<HDItemList>();
    for (const int row : rows) {
        const HDItemPtr listed = model_->CartAt(row);
        if (!listed) continue;
        // The pad gets the cart as the store holds it now, audio file included.
        const HDItemPtr cart =
            store_ ? store_->ReadItem(listed->HDReference(), kReadParts) : nullptr;
        list->Add(cart ? cart : listed, 1, 0, QString(), 0);
    }
    emit ItemsSelected(list);
}

// Plays the chosen cart as the store holds it now. False means that no cart is chosen, there is no
// store, the cart or the player is missing, or playing did not start.
bool uAudioBrowser::Preview() {
    if (reference_.isEmpty() || !store_) return false;
    const HDItemPtr cart = store_->ReadItem(reference_, kReadParts);
    if (!cart) return false;
    // The players are made at the first preview and reused until Terminate; the output is set at
    // that moment.
    if (!players_) {
        players_ = std::make_unique<Players>();
        players_->Setup(0);
        auto settings = std::make_shared<AudioSettings>();
        settings->SetNumberPlayers(1);
        settings->SetPlayerOutput(1, previewOutput_);
        players_->SetAudioSettings(settings);
        hvGeneral::ConnectGuarded(
            players_.get(), &Players::PlayerEvent, this, [this](qint16, qint32 code) {
                if (code == Player::EventPlaying || code == Player::EventClosed)
                    UpdatePreviewButton();
            });
    }
    Player* player = players_->Item(1);
    if (!player) return false;
    player->SetAutoClose(true);
    const bool playing = player->PlayItem(cart, -1);
    UpdatePreviewButton();
    return playing;
}

void uAudioBrowser::StopPreview() {
    if (players_ && players_->Item(1)) players_->Item(1)->CloseItem(0);
    UpdatePreviewButton();
}

// Asks the player itself rather than keeping a flag, so the caption and PreviewClicked follow what
// is really playing.
bool uAudioBrowser::Previewing() const {
    const Player* player = players_ ? players_->Item(1) : nullptr;
    return player && player->Status() == Player::StatusPlaying;
}

void uAudioBrowser::PreviewClicked() {
    if (Previewing())
        StopPreview();
    else
        Preview();
}

void uAudioBrowser::UpdatePreviewButton() {
    cmdPreview->SetCaption(Previewing() ? QStringLiteral("Stop") : QStringLiteral("Play"));
}

// Only a running preview counts as pending, and FinishPendingWork ends it by stopping it rather
// than letting it play out.
bool uAudioBrowser::HasPendingWork() const { return Previewing(); }

void uAudioBrowser::FinishPendingWork() { StopPreview(); }

// May be called more than once, as the destructor calls it again: the players are gone by then and
// an empty model is merely emptied again.
void uAudioBrowser::Terminate() {
    if (players_) {
        players_->ShutDown();
        players_.reset();
    }
    if (model_) model_->SetCarts({});
}

// Returning true keeps the event from the widget. Return and Enter in the list do what a double
// click does, and are swallowed even when no cart is chosen.
bool uAudioBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstCarts->viewport() &&
        (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
         event->type() == QEvent::Drop))
        return FileDragEvent(event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == lstCarts && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (!reference_.isEmpty()) emit ItemAction(reference_);
            return true;
        }
        // From the filter line straight into the list.
        if (watched == txtFilter && key == Qt::Key_Down && model_->ShownCount() > 0) {
            lstCarts->setFocus();
            if (!lstCarts->currentIndex().isValid())
                lstCarts->setCurrentIndex(model_->index(0, ColCart));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
