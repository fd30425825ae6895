#pragma once
// What the settings dialogs share of their text boxes: how a box is made, and how a number box
// is read (its leading number, blanks before it skipped: Conversions::LeadingNumber) and shown.
#include <QString>

class QLineEdit;
class QObject;
class QWidget;

namespace SettingsBoxes {

// A box whose focus and keys go to the dialog's event filter; at most `maxLength` characters
// when above 0, and only texts the pattern `accepted` takes when one is given.
QLineEdit* Box(QWidget* parent, QObject* filter, int maxLength = 0, const char* accepted = nullptr);

// The value of a number box: the number its text starts with, 0 without one.
double Number(const QString& text);

}  // namespace SettingsBoxes
