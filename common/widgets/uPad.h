#pragma once
// The cart pad: a list of carts kept at hand, with their numbers, titles and lengths. Carts
// come from the browser (AddItem) or are dropped on it as cart drag text; Change (or a double
// click) asks the host for a cart number in place of the selected entry's, or for a new entry
// when none is selected, through ReferenceRequest. Where the host shows them, "Add Range..."
// adds every cart of the store between two numbers, and "Load List..." asks for a file of
// carts (ListFileChosen), which the host reads.
#include <QList>
#include <QString>
#include <QWidget>

#include "platform/directory/Contact.h"
#include "platform/audioengine/HDItem.h"
#include "platform/playout/PlaySysAudio.h"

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
    void SetAddRangeShown(bool shown);
    void SetListLoadShown(bool shown);

    // Adds the carts of the store from `first` to `last` (either order), at most as many as
    // the pad has room for; the number added.
    int AddRange(int first, int last);
    // "Add Range...": asks for the two numbers and adds the carts between them.
    void RequestRange();
    // "Load List...": asks for a list file and hands it to the host.
    void RequestListFile();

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

    // Most entries a pad holds.
    static constexpr int kMaxEntries = 32767;

signals:
    void ReferenceRequest(QString& cart);
    void ListFileChosen(const QString& path);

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
    uHoverButton* cmdAddRange = nullptr;
    uHoverButton* cmdLoadList = nullptr;
};
