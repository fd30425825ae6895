// The window helpers of hvGeneral, declared in hvGeneral.h, kept with the widgets.
#include <QApplication>
#include <QComboBox>
#include <QPalette>

#include "common/hvGeneral.h"

namespace hvGeneral {

void EnableCombo(QComboBox* combo, bool enabled) {
    if (!combo) return;
    combo->setEnabled(enabled);
    const QColor background = QApplication::palette(combo).color(
        QPalette::Active, enabled ? QPalette::Base : QPalette::Button);
    QPalette palette = combo->palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::Button, background);
    }
    combo->setPalette(palette);
}

}  // namespace hvGeneral
