#pragma once
#include <QString>

#include "platform/utility/WindowPlacementStore.h"

class QComboBox;
class QListWidget;
class QWidget;

// Helpers for the controls of the windows.
//
// Window placements are kept in the per-user store (WindowPlacementStore.h) as the text
// "state,left,top,width,height" (state 0 normal, 2 maximised; the rectangle is the normal one)
// under the value "WindowPlacement" of the key the caller names; until the program wires the
// store, saving and restoring do nothing and report false.
namespace ControlUtilities {

// The windows were laid out in twips; at 96 dots per inch 15 of them make a pixel.
inline constexpr int kTwipsPerPixel = 15;

// Enables or disables a text box (line edit, text edit, spin box, editable combo box). A
// disabled box takes the button-face colour as its background, an enabled one the window
// colour, as the caller may then change. A null box is ignored.
void EnableTextBox(QWidget* box, bool enabled);
// Selects the box's whole text. A null box or one without text is ignored.
void SelectAllText(QWidget* box);

// Position of the first entry whose item data (Qt::UserRole) equals `value`; -1 when none.
int ListIndexOfItemData(const QComboBox* list, qint64 value);
int ListIndexOfItemData(const QListWidget* list, qint64 value);

// Sets the window's normal rectangle and maximised state (a saved minimised window comes back
// normal) from the store without showing it. A rectangle that lies on no screen moves to the
// top left corner of the primary screen. False, and the window unchanged, when nothing usable
// is stored.
bool RestoreWindowPlacement(QWidget* window, const QString& key);
bool SaveWindowPlacement(const QWidget* window, const QString& key);

}  // namespace ControlUtilities
