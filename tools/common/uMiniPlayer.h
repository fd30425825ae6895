#pragma once
// The cart tools' preview player: one player of the audio engine with the cart it holds, a
// play and a stop button, and a drop target for carts dragged from the browser or a list.
// A dropped cart plays at once when the player is playing, else it is cued.
#include <QWidget>
#include <functional>

#include "platform/playout/PlaySysAudio.h"

class Player;
class QLabel;
class QPushButton;

class uMiniPlayer : public QWidget {
    Q_OBJECT
public:
    explicit uMiniPlayer(QWidget* parent = nullptr);

    // Asked for the player the first time one is needed, so that a program that previews
    // nothing never opens the sound card.
    void SetPlayerSource(std::function<Player*()> source) { source_ = std::move(source); }
    void SetPlayer(Player* player);
    void SetCartStore(const PlaySysAudioPtr& store) { store_ = store; }

    // Whether dragged text may be dropped, and the drop itself: true when the cart was taken.
    static bool AcceptsText(const QString& text);
    bool DropText(const QString& text);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ShowCart();

    Player* Ensure();

    Player* player_ = nullptr;
    std::function<Player*()> source_;
    PlaySysAudioPtr store_;
    QLabel* lblCart = nullptr;
    QPushButton* cmdPlay = nullptr;
    QPushButton* cmdStop = nullptr;
};
