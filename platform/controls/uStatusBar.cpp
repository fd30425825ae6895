#include "uStatusBar.h"

uStatusBar::uStatusBar(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(false); }

void uStatusBar::AddPanel(const QString& key, const QString& text, int minimumWidth, int stretch) {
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
