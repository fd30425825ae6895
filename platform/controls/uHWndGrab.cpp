/*
 * Stores a window's size limits and passes them to Qt, which enforces them; without a window the
 * setters just keep the numbers.
 */
#include "platform/controls/uHWndGrab.h"

uHWndGrab::uHWndGrab(QWidget* window) : QObject(window), window_(window) {}

void uHWndGrab::SetMinimum(int width, int height) {
    min_ = QSize(qMax(0, width), qMax(0, height));
    if (window_) window_->setMinimumSize(min_);
}

void uHWndGrab::SetMaximum(int width, int height) {
    max_ = QSize(qMax(0, width), qMax(0, height));
    if (window_)
        window_->setMaximumSize(max_.width() > 0 ? max_.width() : QWIDGETSIZE_MAX,
                                max_.height() > 0 ? max_.height() : QWIDGETSIZE_MAX);
}

void uHWndGrab::GrowToMinimum() {
    if (!window_) return;
    const Qt::WindowStates state = window_->windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // The larger value wins on each side: 300 x 200 with a minimum of 400 x 100 becomes 400 x 200.
    window_->resize(window_->size().expandedTo(min_));
}
