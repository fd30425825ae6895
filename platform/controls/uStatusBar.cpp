/*
 * Keeps labelled panels in a status bar and reports a click by the key of the panel. panels_ finds
 * a label by its key and keys_ holds the order of adding; AddPanel fills both together. A press
 * stores the key under the mouse in pressedKey_, and the release compares it with the key found
 * there.
 */
#include "platform/controls/uStatusBar.h"

#include <QMouseEvent>
#include <utility>

uStatusBar::uStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(false); }

void uStatusBar::AddPanel(const QString& key, const QString& text, int minimumWidth, int stretch) {
    // A second label under the same key would leave the first in the bar with no way to reach it.
    if (panels_.contains(key)) return;
    auto* panel = new QLabel(text, this);
    panel->setObjectName(key);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setMinimumWidth(minimumWidth);
    addWidget(panel, stretch);
    panels_.insert(key, panel);
    keys_ << key;
}

QString uStatusBar::PanelText(const QString& key) const {
    const QLabel* panel = panels_.value(key);
    return panel ? panel->text() : QString();
}

void uStatusBar::SetPanelText(const QString& key, const QString& text) {
    if (QLabel* panel = panels_.value(key)) panel->setText(text);
}

QRect uStatusBar::PanelRect(const QString& key) const {
    const QLabel* panel = panels_.value(key);
    return panel ? panel->geometry() : QRect();
}

QString uStatusBar::KeyAt(const QPoint& position) const {
    // Each key in keys_ must have a label in panels_, since the pointer is used unchecked.
    for (const QString& key : keys_)
        if (panels_.value(key)->geometry().contains(position)) return key;
    return {};
}

// The panels are labels that let the press through to the bar; a click counts only when the
// button goes up over the panel it went down on.
void uStatusBar::mousePressEvent(QMouseEvent* event) {
    pressedKey_ = event->button() == Qt::LeftButton ? KeyAt(event->position().toPoint()) : QString();
    event->accept();
}

void uStatusBar::mouseReleaseEvent(QMouseEvent* event) {
    // Taken and cleared at once, so one press gives at most one click, whichever button is
    // released.
    const QString key = std::exchange(pressedKey_, QString());
    if (event->button() == Qt::LeftButton && !key.isEmpty() &&
        KeyAt(event->position().toPoint()) == key)
        emit PanelClick(key);
    event->accept();
}
