#include "uAudioBrowser.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeView>
#include <QVBoxLayout>

#include "CartDragText.h"
#include "DateTimeUtilities.h"
#include "Players.h"
#include "PrivateProfile.h"
#include "Registry.h"
#include "SettingsTable.h"
#include "hvGeneral.h"
#include "uHoverButton.h"

namespace {

constexpr int kReadParts = HDItem::PartTexts | HDItem::PartAudio;

enum Column { ColCart, ColTitle, ColLength, ColArtist, ColCount };

}  // namespace

// The carts of the store and the rows the filter lets through; the filter compares with a
// folded copy of each cart's number and title made once when the carts are read.
class AudioBrowserModel : public QAbstractTableModel {
public:
    explicit AudioBrowserModel(QObject* parent) : QAbstractTableModel(parent) {}

    void SetCarts(QList<HDItemPtr> carts) {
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
        if (text == filter_) return;
        beginResetModel();
        filter_ = text;
        Refilter();
        endResetModel();
    }
    QString Filter() const { return filter_; }
    int CartCount() const { return int(carts_.size()); }
    int ShownCount() const { return int(shown_.size()); }
    HDItemPtr CartAt(int row) const {
        return row >= 0 && row < ShownCount() ? carts_[shown_[size_t(row)]] : nullptr;
    }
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
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
                               : Qt::NoItemFlags;
    }
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    // A drop takes one cart: the first of the rows dragged.
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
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
    lstCarts->setDefaultDropAction(Qt::CopyAction);
    lstCarts->header()->setStretchLastSection(false);
    lstCarts->header()->setSectionResizeMode(ColTitle, QHeaderView::Stretch);
    lstCarts->setColumnWidth(ColCart, 60);
    lstCarts->setColumnWidth(ColLength, 52);
    lstCarts->setColumnWidth(ColArtist, 140);
    lstCarts->installEventFilter(this);
    layout->addWidget(lstCarts, 1);
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    layout->addWidget(lblCount);

    hvGeneral::ConnectGuarded(txtFilter, &QLineEdit::textChanged, this, &uAudioBrowser::SetFilter);
    hvGeneral::ConnectGuarded(lstCarts->selectionModel(), &QItemSelectionModel::currentRowChanged,
                              this, [this] { hvGeneral::Guarded([this] { CurrentChanged(); }); });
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
    ShowMode();
}

uAudioBrowser::~uAudioBrowser() { Terminate(); }

void uAudioBrowser::SetMode(int mode) {
    if (mode < 1 || mode > 3) return;
    mode_ = mode;
    ShowMode();
}

void uAudioBrowser::ShowMode() { lstCarts->setColumnHidden(ColArtist, mode_ != 1); }

void uAudioBrowser::StepMode() {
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
    return {SettingsTable::Text(key, QStringLiteral("Filter"), filter, QString()),
            SettingsTable::Integer(key, QStringLiteral("Mode"), mode, defaultMode)};
}
}  // namespace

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

void uAudioBrowser::Select(const QString& cart, bool reveal) {
    selecting_ = true;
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

bool uAudioBrowser::Preview() {
    if (reference_.isEmpty() || !store_) return false;
    const HDItemPtr cart = store_->ReadItem(reference_, kReadParts);
    if (!cart) return false;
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

bool uAudioBrowser::HasPendingWork() const { return Previewing(); }

void uAudioBrowser::FinishPendingWork() { StopPreview(); }

void uAudioBrowser::Terminate() {
    if (players_) {
        players_->ShutDown();
        players_.reset();
    }
    if (model_) model_->SetCarts({});
}

bool uAudioBrowser::eventFilter(QObject* watched, QEvent* event) {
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
