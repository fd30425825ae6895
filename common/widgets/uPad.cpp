/*
 * Keeps two lists in step: entry n is carts_[n - 1] and the top-level row n - 1 of lstPad, so
 * adding or removing an entry changes both. Carts that come by a drop, a range or the host's
 * answer to ReferenceRequest are looked up through Read, so none comes in that way until a store
 * is set; AddItem takes a cart already read. Show alone writes the texts of a row from its cart
 * and must run after an entry is put in or replaced. The buttons and a double click lead to the
 * Request methods and RemoveItem.
 */
#include "common/widgets/uPad.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QHeaderView>
#include <QMimeData>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/CartDragText.h"
#include "platform/playout/CartReference.h"
#include "platform/utility/DateTimeUtilities.h"
#include "common/MessageService.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHoverButton.h"

namespace {
constexpr int kReadParts = HDItem::PartTexts | HDItem::PartAudio;
}  // namespace

uPad::uPad(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("uPad"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    lstPad = new QTreeWidget(this);
    lstPad->setObjectName(QStringLiteral("lstPad"));
    lstPad->setColumnCount(3);
    lstPad->setHeaderLabels(
        {QStringLiteral("Cart"), QStringLiteral("Title"), QStringLiteral("Length")});
    lstPad->setRootIsDecorated(false);
    lstPad->setUniformRowHeights(true);
    // A child widget that takes no drops is passed over, so a drag above the list reaches the
    // pad's own drag and drop handlers.
    lstPad->setAcceptDrops(false);
    // With the last section stretching as well, the length column would share the spare width that
    // is meant for the title.
    lstPad->header()->setStretchLastSection(false);
    lstPad->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lstPad->setColumnWidth(0, 52);
    lstPad->setColumnWidth(2, 44);
    layout->addWidget(lstPad, 1);
    auto* bar = new QHBoxLayout;
    // The layout pointer is captured by reference: once bar is pointed at a second row below, the
    // same lambda puts its buttons there.
    const auto button = [this, &bar](const char* name, const char* caption) {
        auto* b = new uHoverButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->SetCaption(QString::fromLatin1(caption));
        b->SetRaised(true);
        b->setFixedHeight(24);
        bar->addWidget(b);
        return b;
    };
    cmdChange = button("cmdChange", "Change...");
    cmdRemove = button("cmdRemove", "Remove");
    layout->addLayout(bar);
    // The list's own ways to fill it, a row of their own below, shown where the host wants them.
    bar = new QHBoxLayout;
    cmdAddRange = button("cmdAddRange", "Add Range...");
    cmdLoadList = button("cmdLoadList", "Load List...");
    cmdAddRange->hide();
    cmdLoadList->hide();
    layout->addLayout(bar);
    hvGeneral::ConnectGuarded(cmdAddRange, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { RequestRange(); }); });
    hvGeneral::ConnectGuarded(cmdLoadList, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { RequestListFile(); }); });
    hvGeneral::ConnectGuarded(cmdChange, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { RequestReference(); }); });
    hvGeneral::ConnectGuarded(lstPad, &QTreeWidget::itemDoubleClicked, this,
                              [this] { hvGeneral::Guarded([this] { RequestReference(); }); });
    // With nothing selected the index is 0, which RemoveItem ignores.
    hvGeneral::ConnectGuarded(cmdRemove, &uHoverButton::Click, this,
                              [this] { RemoveItem(SelectedIndex()); });
}

// Null stands for no store, an empty number or a cart the store did not give; callers then leave
// the pad as it is.
HDItemPtr uPad::Read(const QString& cart) const {
    return store_ && !cart.isEmpty() ? store_->ReadItem(cart, kReadParts) : nullptr;
}

void uPad::AddItem(const HDItemPtr& cart, bool select) {
    if (!cart) return;
    carts_.append(cart);
    lstPad->addTopLevelItem(new QTreeWidgetItem);
    // Show needs both the cart and its row in place, so it comes after the two appends; Count() is
    // by then the number of the new entry.
    Show(Count());
    if (select) SetSelectedIndex(Count());
}

void uPad::Show(int index) {
    QTreeWidgetItem* row = lstPad->topLevelItem(index - 1);
    const HDItemPtr cart = Item(index);
    if (!row || !cart) return;
    row->setText(0, cart->HDReference());
    row->setText(1, cart->Title());
    // A list length of 0 or less counts as none. An entry with list length 30 and a cart of 28.5
    // seconds shows 30 with scheduled lengths on and 28.5 with them off.
    const float seconds = scheduledLengths_ && cart->ListLength() > 0 ? cart->ListLength() : cart->Length();
    row->setText(2, DateTimeUtilities::SecondsToText(seconds, 202).trimmed());
    row->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

void uPad::Refresh() {
    for (int i = 1; i <= Count(); ++i) {
        if (const HDItemPtr fresh = Read(carts_[i - 1]->HDReference())) {
            // The list length belongs to the entry, so it is carried over before the old object is
            // replaced.
            fresh->SetListLength(carts_[i - 1]->ListLength());
            carts_[i - 1] = fresh;
        }
        Show(i);
    }
    Update();
}

void uPad::SetScheduledLengthsShown(bool shown) {
    scheduledLengths_ = shown;
    for (int i = 1; i <= Count(); ++i) Show(i);
}

void uPad::SetAddRangeShown(bool shown) { cmdAddRange->setVisible(shown); }
void uPad::SetListLoadShown(bool shown) { cmdLoadList->setVisible(shown); }

int uPad::AddRange(int first, int last) {
    if (!store_ || first < 1 || last < 1) return 0;
    if (first > last) std::swap(first, last);
    int added = 0;
    // The counter is wider than int so that it can step past a last of the largest int and end the
    // loop. Numbers without a cart are skipped and not counted: 12 to 10 is swapped, and if 11 is
    // missing, 10 and 12 are added and 2 is returned.
    for (qint64 n = first; n <= last && Count() < kMaxEntries; ++n) {
        if (const HDItemPtr cart = Read(QString::number(n))) {
            AddItem(cart);
            ++added;
        }
    }
    return added;
}

void uPad::RequestRange() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frmAddRange"));
    dialog.setWindowTitle(QStringLiteral("Add a Range of Carts"));
    auto* form = new QFormLayout(&dialog);
    auto* from = new QLineEdit(&dialog);
    auto* to = new QLineEdit(&dialog);
    for (QLineEdit* box : {from, to}) {
        box->setValidator(new QIntValidator(1, CartReference::MaxCart, box));
        box->setMaxLength(6);
    }
    from->setObjectName(QStringLiteral("txtFirst"));
    to->setObjectName(QStringLiteral("txtLast"));
    form->addRow(QStringLiteral("From Cart:"), from);
    form->addRow(QStringLiteral("To Cart:"), to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog] { dialog.accept(); });
    hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::rejected, &dialog, [&dialog] { dialog.reject(); });
    if (dialog.exec() != QDialog::Accepted) return;
    const int first = from->text().toInt();
    // An empty second box means a single cart: 120 and nothing gives 120 to 120. The validators
    // don't keep OK from being pressed on an empty box, so an empty first box arrives here as 0
    // and ends the request below.
    const int last = to->text().isEmpty() ? first : to->text().toInt();
    if (first < 1 || last < 1) return;
    if (AddRange(first, last) == 0)
        MessageService::Show(QStringLiteral("There are no Carts from %1 to %2 on the Cartrix.")
                                 .arg(std::min(first, last))
                                 .arg(std::max(first, last)),
                             MessageService::Icon::Information);
}

void uPad::RequestListFile() {
    QFileDialog dialog(this, QStringLiteral("Load a List of Carts"), QString(),
                       QStringLiteral("Cart lists (*.csv *.txt);;All files (*)"));
    dialog.setObjectName(QStringLiteral("dlgLoadList"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    emit ListFileChosen(dialog.selectedFiles().constFirst());
}

// An item view paints on its viewport, so that is the widget to redraw.
void uPad::Update() { lstPad->viewport()->update(); }

HDItemPtr uPad::Item(int index) const {
    return index >= 1 && index <= Count() ? carts_[index - 1] : nullptr;
}

void uPad::RemoveItem(int index) {
    if (index < 1 || index > Count()) return;
    carts_.removeAt(index - 1);
    // Taking the row out hands its ownership to the caller, hence the delete. Later entries move
    // up by one in both lists: after removing entry 2, the former entry 3 is entry 2.
    delete lstPad->takeTopLevelItem(index - 1);
}

int uPad::SelectedIndex() const {
    QTreeWidgetItem* row = lstPad->currentItem();
    // The current row can be left unselected, so being current is not enough to count as the
    // selected entry.
    return row && row->isSelected() ? lstPad->indexOfTopLevelItem(row) + 1 : 0;
}

void uPad::SetSelectedIndex(int index) {
    // Index 0, or one past the end, finds no row and so clears the selection and the current row.
    QTreeWidgetItem* row = lstPad->topLevelItem(index - 1);
    if (row) {
        lstPad->setCurrentItem(row);
    } else {
        lstPad->clearSelection();
        lstPad->setCurrentItem(nullptr);
    }
}

void uPad::RequestReference() {
    const int index = SelectedIndex();
    const QString before = index > 0 ? carts_[index - 1]->HDReference() : QString();
    QString cart = before;
    // The host answers by writing to cart during the emit, so its slot must be connected directly;
    // left unchanged, the request ends without touching the pad.
    emit ReferenceRequest(cart);
    if (cart == before) return;
    const HDItemPtr chosen = Read(cart);
    if (!chosen) return;
    // The host may have changed the pad while it was asked, so the index is checked again; if that
    // entry number no longer exists, the cart is added at the end.
    if (index > 0 && index <= Count()) {
        carts_[index - 1] = chosen;
        Show(index);
    } else {
        AddItem(chosen, true);
    }
}

void uPad::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance here, Qt sends the pad neither the moves nor the drop that follow.
    if (event->mimeData()->hasText() && CartDragText::NamesCart(event->mimeData()->text()))
        event->acceptProposedAction();
}

void uPad::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText() && CartDragText::NamesCart(event->mimeData()->text()))
        event->acceptProposedAction();
}

void uPad::dropEvent(QDropEvent* event) {
    hvGeneral::Guarded([this, event] {
        if (!event->mimeData()->hasText()) return;
        const HDItemPtr cart = Read(CartDragText::Reference(event->mimeData()->text()));
        if (!cart) return;
        AddItem(cart, true);
        // The drop is accepted only after its cart was read and added.
        event->acceptProposedAction();
    });
}
