#pragma once
// Shows one cart-group player of a split: the cart's caption, its progress with the intro
// countdown and the remaining time, and lets a right click or drag on the strip jump in the
// cart.
#include <QPointer>
#include <QWidget>

#include "platform/controls/GraphicsRenderer.h"
#include "platform/audioengine/Player.h"

class QMimeData;
class uHoverButton;
class uPlayerStrip;

class uCGPlayer : public QWidget {
    Q_OBJECT
public:
    explicit uCGPlayer(QWidget* parent = nullptr);
    ~uCGPlayer() override;

    ::Player* Player() const { return player_; }
    // Binds the control to an audio player and shows its present state at once. Null is
    // ignored: the control keeps the player it has.
    void SetPlayer(::Player* player);
    // One event of the player (its first four arguments).
    void PlayerEvent(qint32 EventReference, const QString& HDReference, float sValue1,
                     float sValue2);

    // The control's rectangle on the screen, in twips.
    qint32 ScreenLeft() const;
    qint32 ScreenTop() const;
    qint32 ScreenWidth() const;
    qint32 ScreenHeight() const;

    ::GraphicsRenderer* GraphicsRenderer() const { return clsRenderer; }
    // Null is ignored.
    void SetGraphicsRenderer(::GraphicsRenderer* renderer);

    // The children, for the host and for tests.
    uHoverButton* Button() const { return hovOuter; }
    uPlayerStrip* Progress() const { return picProgress; }
    // What the strip shows since its last drawing.
    int LastBarWidth() const { return lastBarWidth_; }
    QString LastLeftText() const { return lastLeftText_; }
    QString LastRightText() const { return lastRightText_; }
    // The caption as the strip shows it where the control is too low for it above the strip;
    // empty otherwise.
    QString LastStripTitle() const { return lastStripTitle_; }

    // The longest beginning of the text no wider than `width` twips in the caption's font.
    QString CutTextToWidth(const QString& text, double width) const;

    // Its owner shares out a row among several players: the control takes the place it is
    // given rather than growing to its least size past its neighbours and the owner's edge.
    void SetPlacedByOwner(bool placed) { placedByOwner_ = placed; }

signals:
    // Something dragged over (State 0 entering, 1 leaving, 2 over) or dropped on the control;
    // X and Y in twips. A handler may set Effect (0 none, 1 copy, 2 move).
    void OLEDragOver(const QMimeData* Data, qint32& Effect, qint32 Button, qint32 Shift, float X,
                     float Y, qint16 State);
    void OLEDragDrop(const QMimeData* Data, qint32& Effect, qint32 Button, qint32 Shift, float X,
                     float Y);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool placedByOwner_ = false;
    QString stripTitle_;
    QString lastStripTitle_;
    void UpdateCaption();
    void UpdateProgress();
    void ClearStrip();
    void FactorsChanged();
    void SeekTo(Qt::MouseButtons buttons, double x);
    void DragOver(QDropEvent* event, qint16 state);

    uHoverButton* hovOuter;
    uPlayerStrip* picProgress;
    QPointer<::Player> player_;
    QMetaObject::Connection clsEvPlayer;
    QPointer<::GraphicsRenderer> clsRenderer;
    QMetaObject::Connection rendererEvents_;
    GraphicsRenderServices renderServices_;
    int lastBarWidth_ = -1;
    QString lastLeftText_;
    QString lastRightText_;
};
