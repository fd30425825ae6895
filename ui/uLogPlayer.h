#pragma once
// Shows what a split's break player holds: the items of the current break, the one playing in
// bold, and a progress strip with the remaining time.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "platform/controls/ControlUtilities.h"
#include "engine/cSplit.h"

class QTreeWidget;
class QTreeWidgetItem;
class uHoverButton;

// The progress strip of the player controls: a picture that keeps its drawing between
// repaints, addressed in twips as the controls lay it out. It starts blank in the window
// colour; a resize keeps what was drawn and blanks the new area.
class uPlayerStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTwipsPerPixel = ControlUtilities::kTwipsPerPixel;

    // Windows colour values of the bar.
    static constexpr qint32 kRed = 0x0000FF;
    static constexpr qint32 kYellow = 0x00FFFF;
    static constexpr qint32 kLightGreen = 0x80FF80;
    static constexpr qint32 kBlack = 0;

    explicit uPlayerStrip(QWidget* parent = nullptr);

    int InnerWidth() const { return width() * kTwipsPerPixel; }
    void Clear();
    // A filled box from x1 to x2 (twips) over the full height.
    void FillBox(int x1, int x2, const QColor& colour);
    // A black mark one twip wide at x over the full height.
    void Tick(int x);
    // The text with its top left corner at (x, y) twips, in the strip's font or in `font`.
    void DrawText(const QString& text, int x, int y);
    void DrawText(const QString& text, int x, int y, const QFont& font);
    int TextWidth(const QString& text) const;
    static int TextWidth(const QString& text, const QFont& font);
    // The strip's font, or the largest smaller size (down to 6 points) in which the text is
    // no wider than `width` twips.
    QFont FontToFit(const QString& text, int width) const;
    // The strip as drawn.
    const QImage& Picture() const { return picture_; }

    // The bar of a cart before its extro: the colour warns as the end comes near.
    static qint32 RemainingColour(double secondsRemaining);
    // p / (extro - s) as a percentage; a cart whose extro is its start point is full after 1 s.
    static double ExtroPercent(double p, double s, const HDItem& item);
    // The tail from the extro to the audio end, measured on the player's own position.
    static double TailPercent(double position, const HDItem& item);
    // The percentage as a width of the inner width, rounded half to even.
    static int BarWidth(int innerWidth, double percent);
    static int RoundHalfEven(double value);

signals:
    void Resized();
    // Coordinates in twips; `button` the one pressed or released, `buttons` those held.
    void MouseDown(Qt::MouseButton button, double x, double y);
    void MouseMove(Qt::MouseButtons buttons, double x, double y);
    void MouseUp(Qt::MouseButton button, double x, double y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;
};

class uLogPlayer : public QWidget {
    Q_OBJECT
public:
    explicit uLogPlayer(QWidget* parent = nullptr);
    ~uLogPlayer() override;

    cSplit* Split() const { return mclsSplit; }
    // Binds the control to a split and its player 1, replacing both subscriptions; null
    // unbinds and empties the list and the strip.
    void SetSplit(cSplit* split);

    // The children, for the host and for tests.
    QTreeWidget* CurrentItems() const { return lvwCurrentItems; }
    // The height, in twips, that shows `rows` item rows whole above the strip.
    int HeightForRows(int rows) const;
    uPlayerStrip* Progress() const { return picProgress; }
    // What the strip shows since its last drawing, and how often it was drawn.
    int LastBarWidth() const { return lastBarWidth_; }
    QString LastTimeText() const { return lastTimeText_; }
    int StripDraws() const { return stripDraws_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateItemList(bool RefreshOnly);
    void UpdateProgress(bool Force);
    void DrawItemTicks(const LogItems& items);
    float BreakLength(const LogItems& items) const;
    QTreeWidgetItem* RowByKey(const QString& key) const;
    void Unsubscribe();
    void mclsLogPlayer_PlayerEvent(qint32 EventReference);

    uHoverButton* hovOuter;
    QTreeWidget* lvwCurrentItems;
    uPlayerStrip* picProgress;

    QPointer<cSplit> mclsSplit;
    QPointer<::Player> mclsLogPlayer;
    QList<QMetaObject::Connection> subscriptions_;
    int lastBarWidth_ = -1;
    QString lastTimeText_;
    int stripDraws_ = 0;
};
