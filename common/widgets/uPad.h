#pragma once
// The cart pad: a list of carts kept at hand, with their numbers, titles and lengths. Carts
// come from the browser (AddItem) or are dropped on it as cart drag text; Change (or a double
// click) asks the host for a cart number in place of the selected entry's, or for a new entry
// when none is selected, through ReferenceRequest.
#include <QList>
#include <QString>
#include <QWidget>

#include "Contact.h"
#include "HDItem.h"
#include "PlaySysAudio.h"

class QTreeWidget;
class QTreeWidgetItem;
class uHoverButton;

class uPad : public QWidget {
    Q_OBJECT
public:
    explicit uPad(QWidget* parent = nullptr);

    PlaySysAudioPtr CartStore() const { return store_; }
    void SetCartStore(const PlaySysAudioPtr& store) { store_ = store; }
    ContactPtr Contact() const { return contact_; }
    void SetContact(const ContactPtr& contact) { contact_ = contact; }

    // With scheduled lengths shown, the length column gives an entry's list length (the
    // length a cart list gave it) where it has one, and the cart's own length elsewhere.
    void SetScheduledLengthsShown(bool shown);
    bool ScheduledLengthsShown() const { return scheduledLengths_; }

    // Adds the cart at the end; with `select` it becomes the selected entry. None is ignored.
    void AddItem(const HDItemPtr& cart, bool select = false);
    // Reads every entry's cart from the store again (a cart since deleted keeps its entry as
    // it was; every entry keeps its list length), and redraws.
    void Refresh();
    void Update();
    // Entries count from 1.
    int Count() const { return int(carts_.size()); }
    HDItemPtr Item(int index) const;
    void RemoveItem(int index);
    // The selected entry, 0 for none.
    int SelectedIndex() const;
    void SetSelectedIndex(int index);

    // What Change does: the selected entry's cart (empty for none) goes out; a different cart
    // number that the store holds comes back in its place, or as a new entry.
    void RequestReference();

signals:
    void ReferenceRequest(QString& cart);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Show(int index);
    HDItemPtr Read(const QString& cart) const;

    PlaySysAudioPtr store_;
    ContactPtr contact_;
    QList<HDItemPtr> carts_;
    bool scheduledLengths_ = false;
    QTreeWidget* lstPad = nullptr;
    uHoverButton* cmdChange = nullptr;
    uHoverButton* cmdRemove = nullptr;
};
