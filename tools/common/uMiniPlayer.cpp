/*
 * Shows a play and a stop button beside a label, and takes carts dropped as text. A drop goes from
 * dropEvent to DropText, which reads the item from the cart store and hands it to the player. The
 * player is fetched from the source on first need and kept in player_, which this class does not
 * delete. The store has to be set before a drop can succeed.
 */
#include "tools/common/uMiniPlayer.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include "common/CartDragText.h"
#include "platform/audioengine/Player.h"
#include "common/hvGeneral.h"

namespace {
constexpr int kPlaying = 5;
}

uMiniPlayer::uMiniPlayer(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    auto* layout = new QHBoxLayout(this);
    cmdPlay = new QPushButton(QStringLiteral("Play"), this);
    cmdStop = new QPushButton(QStringLiteral("Stop"), this);
    lblCart = new QLabel(QStringLiteral("Drop a cart here"), this);
    lblCart->setFrameShape(QFrame::Panel);
    lblCart->setFrameShadow(QFrame::Sunken);
    // Ignored lets a long title be cut off instead of widening the window.
    lblCart->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(cmdPlay);
    layout->addWidget(cmdStop);
    layout->addWidget(lblCart, 1);
    hvGeneral::ConnectGuarded(cmdPlay, &QPushButton::clicked, this, [this] {
        if (Ensure()) player_->PlayItem();
    });
    // Uses player_ and not Ensure, so that pressing Stop never creates a player.
    hvGeneral::ConnectGuarded(cmdStop, &QPushButton::clicked, this, [this] {
        if (player_) player_->CloseItem(0);
        ShowCart();
    });
}

void uMiniPlayer::SetPlayer(Player* player) {
    player_ = player;
    ShowCart();
}

bool uMiniPlayer::AcceptsText(const QString& text) { return CartDragText::NamesCart(text); }

bool uMiniPlayer::DropText(const QString& text) {
    const QString cart = CartDragText::Reference(text);
    // Ensure comes last, so text without a cart, or a missing store, does not open the player.
    if (cart.isEmpty() || !store_ || !Ensure()) return false;
    const HDItemPtr item = store_->ReadItem(cart, HDItem::PartTexts | HDItem::PartAudio);
    if (!item) return false;
    const bool ok = player_->Status() == kPlaying ? player_->PlayItem(item, -1) : player_->CueItem(item, -1);
    lblCart->setText(item->HDReference() + QStringLiteral(" - ") + item->Title());
    return ok;
}

Player* uMiniPlayer::Ensure() {
    // While the source returns null, each later call asks it again.
    if (!player_ && source_) player_ = source_();
    return player_;
}

void uMiniPlayer::ShowCart() {
    // With a player present the label keeps its last text, also after Stop.
    if (!player_) lblCart->setText(QStringLiteral("Drop a cart here"));
}

void uMiniPlayer::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText() && AcceptsText(event->mimeData()->text())) event->acceptProposedAction();
    else event->ignore();
}

void uMiniPlayer::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText() && AcceptsText(event->mimeData()->text())) event->acceptProposedAction();
    else event->ignore();
}

void uMiniPlayer::dropEvent(QDropEvent* event) {
    // Stays false unless DropText succeeds, so a failed drop is ignored.
    bool taken = false;
    hvGeneral::Guarded([&] { taken = event->mimeData()->hasText() && DropText(event->mimeData()->text()); });
    if (taken) event->acceptProposedAction();
    else event->ignore();
}
