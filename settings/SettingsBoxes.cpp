/*
 * Makes text boxes for settings dialogs and reads their numbers. Ownership follows Qt's parents:
 * the parent owns the box and the box its validator, while the filter stays the caller's.
 */
#include "settings/SettingsBoxes.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "platform/utility/Conversions.h"

namespace SettingsBoxes {

QLineEdit* Box(QWidget* parent, QObject* filter, int maxLength, const char* accepted) {
    auto* box = new QLineEdit(parent);
    if (maxLength > 0) box->setMaxLength(maxLength);
    if (accepted)
        box->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QString::fromLatin1(accepted)), box));
    box->installEventFilter(filter);
    return box;
}

double Number(const QString& text) { return Conversions::LeadingNumber(text); }

}  // namespace SettingsBoxes
