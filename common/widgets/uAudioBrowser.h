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
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "AudioSettings.h"
#include "Contact.h"
#include "HDItemList.h"
#include "PlaySysAudio.h"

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
    void SetCartStore(const PlaySysAudioPtr& store) { store_ = store; }
    ContactPtr Contact() const { return contact_; }
    void SetContact(const ContactPtr& contact) { contact_ = contact; }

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
    void SetPreviewOutput(int output) { previewOutput_ = output; }
    Players* PreviewPlayers() const { return players_.get(); }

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
    QTreeView* lstCarts = nullptr;
    QLabel* lblCount = nullptr;
    AudioBrowserModel* model_ = nullptr;
    std::unique_ptr<Players> players_;
};
