#pragma once
// The strip along the bottom of the main window: the time of day on its right, the owner's
// controls in the rest. The owner places its controls when LayoutChanged says the space moved.
#include <QTimer>
#include <QWidget>

class uClockStrip : public QWidget {
    Q_OBJECT
public:
    explicit uClockStrip(QWidget* parent = nullptr);

    // The width kept free for the clock, in pixels.
    int ClockWidth() const { return clockWidth_; }
    void SetClockWidth(int width);
    // The part of the strip that the owner's controls may use.
    QRect ClientArea() const;
    // The clock's text for the time the program's clock reads now.
    QString ClockText() const;

signals:
    void LayoutChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTimer tick_;
    int clockWidth_ = 180;
};
