#pragma once
// The cart browser: every cart of the cart store with its number, title and length, narrowed
// by a filter as it is typed; the operator previews a cart through the audio engine, drags it
// (as CartDragText) onto a break or a player, picks one for a caller or sends carts to the pad.
//
// Modes (the window hosting it sizes itself by them): 1 the full browser with the texts of
// the carts; 2 the small browser (number, title, length); 3 the small browser in a window of
// any size. The Mode button steps through them and raises ModeChanged.
//
// Settings (LoadSettings, SaveSettings): the filter and the mode, in "<section>.ini" of the
// contact's folder, under [<key>]; without a contact in the user hive of the registry under
// "Software\Halvane\<section>\<key>".
//
// With a logged-on user (Contact) the operator brings audio files in as new carts: by
// dropping them on the list, with its Import button, its right-click menu or Ctrl+I. Each file of any
// kind the store's importer reads (PlaySysAudio::ImportAudioFile; a .zip is a cart archive)
// becomes the first empty cart at or after the selected cart (or the user's first cart when
// none is selected) that the user may edit; the import runs off the window's thread while a
// busy window shows what it does, and the new carts are selected and listed afterwards.
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/audioengine/AudioSettings.h"
#include "platform/directory/Contact.h"
#include "platform/audioengine/HDItemList.h"
#include "platform/playout/PlaySysAudio.h"

class QLabel;
class QLineEdit;
class QTreeView;
class Players;
class uHoverButton;
class AudioBrowserModel;

class uAudioBrowser : public QWidget {
    Q_OBJECT
public:
    explicit uAudioBrowser(QWidget* parent = nullptr);
    ~uAudioBrowser() override;

    // Kept as given; the browser always starts with its filter line and list.
    bool StartOption1() const { return startOption1_; }
    void SetStartOption1(bool on) { startOption1_ = on; }
    bool StartOption2() const { return startOption2_; }
    void SetStartOption2(bool on) { startOption2_ = on; }

    // 1 to 3; other values are refused. Setting it raises no ModeChanged.
    int Mode() const { return mode_; }
    void SetMode(int mode);

    PlaySysAudioPtr CartStore() const { return store_; }
    void SetCartStore(const PlaySysAudioPtr& store);
    ContactPtr Contact() const { return contact_; }
    void SetContact(const ContactPtr& contact);

    void LoadSettings(const QString& section, const QString& key);
    void SaveSettings(const QString& section, const QString& key) const;

    // Reads every cart of the store into the list (Reactivate reads them again, keeping the
    // filter and the selected cart).
    void Initialise();
    void Reactivate();
    // A preview still playing; FinishPendingWork stops it.
    bool HasPendingWork() const;
    void FinishPendingWork();
    // Stops the preview, lets go of the engine and empties the list.
    void Terminate();

    // The selected cart. Setting it selects that cart (the filter is cleared when it hides
    // it); a cart not in the list leaves nothing selected but is still the value read back.
    QString HDReference() const { return reference_; }
    void SetHDReference(const QString& cart);

    QString Filter() const;
    // Every blank-separated word must be in the cart's number or title, letter case aside.
    void SetFilter(const QString& text);
    // Carts listed, and carts shown through the filter.
    int CartCount() const;
    int ShownCount() const;
    QString ShownCart(int row) const;

    // Plays the selected cart on the preview player (the engine's player 1 of the browser's
    // own players, to the output given; 1 unless set). False when there is no cart to play.
    bool Preview();
    void StopPreview();
    bool Previewing() const;
    Players* PreviewPlayers() const { return players_.get(); }

    // Whether files can be brought in: a store and a logged-on user.
    bool CanImport() const { return store_ && contact_; }
    // Imports `files` as above into empty carts from `startCart` (empty: the selected cart,
    // else the user's first); the carts made, in the order of the files. Each file that could
    // not be imported is named with its reason in `problems`. The operator is told the
    // outcome (MessageService) unless `quiet`.
    QStringList ImportFiles(const QStringList& files, const QString& startCart = QString(),
                            QStringList* problems = nullptr, bool quiet = false);
    // The file chooser, then ImportFiles.
    void ChooseAndImportFiles();

signals:
    void ItemsSelected(HDItemListPtr items);
    void ModeChanged(int mode);
    void ItemAction(const QString& cart);
    void ItemChosen(const QString& cart);
    void CloseRequest();
    void EditRequest(const QString& text);
    void EditRequest2(const QString& text);

private:
    void ReadCarts();
    // Selects the cart; `reveal` clears a filter that hides it.
    void Select(const QString& cart, bool reveal);
    void ShowMode();
    void CurrentChanged();
    void SendToPad();
    void StepMode();
    void PreviewClicked();
    void UpdatePreviewButton();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A drag or drop of files on the list; true when it was handled there.
    bool FileDragEvent(QEvent* event);
    // The first empty cart at or after `from` that the user may edit; empty when none.
    QString NextImportCart(int from) const;

    bool startOption1_ = false;
    bool startOption2_ = false;
    int mode_ = 2;
    int previewOutput_ = 1;
    PlaySysAudioPtr store_;
    ContactPtr contact_;
    QString reference_;
    bool selecting_ = false;

    QLineEdit* txtFilter = nullptr;
    uHoverButton* cmdPreview = nullptr;
    uHoverButton* cmdPad = nullptr;
    uHoverButton* cmdMode = nullptr;
    uHoverButton* cmdClose = nullptr;
    uHoverButton* cmdImport = nullptr;
    QTreeView* lstCarts = nullptr;
    QLabel* lblCount = nullptr;
    AudioBrowserModel* model_ = nullptr;
    std::unique_ptr<Players> players_;
};
