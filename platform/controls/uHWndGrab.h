#pragma once
// The smallest and largest size of a window. Qt holds every resize to them, so a window that
// is placed by its owner (tiled children) does not take them.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

class uHWndGrab : public QObject {
    Q_OBJECT
public:
    explicit uHWndGrab(QWidget* window);

    int MinWidth() const { return min_.width(); }
    int MinHeight() const { return min_.height(); }
    // In pixels; 0 leaves that side free.
    void SetMinimum(int width, int height);
    int MaxWidth() const { return max_.width(); }
    int MaxHeight() const { return max_.height(); }
    // In pixels; 0 leaves that side free. A window outside the new limits is brought into them.
    void SetMaximum(int width, int height);
    // Raises a window in its normal state to the minimum, keeping its left and top.
    void GrowToMinimum();

private:
    QPointer<QWidget> window_;
    QSize min_{0, 0};
    QSize max_{0, 0};
};
