#pragma once
// How the playout program's shortcut keys read a key press: the digits of the main keyboard by
// the key's place, so that Ctrl+Shift+2 means 2 on every keyboard layout.
#include <QKeyEvent>

namespace ShortcutKeys {

// The digit a main-keyboard key stands for: by its place where the platform gives it (X and
// Wayland key codes 10 to 19: 1 to 9 and 0), else by its symbol, shifted as on a US layout;
// -1 for none.
int MainDigit(const QKeyEvent& key);
// The key code the shortcut keys are given for the press: Qt::Key_0 to Qt::Key_9 for a key of
// the digit row, Qt::Key_Pause for the Pause key however the keymap names it with Ctrl held
// (Break), else the key's own code; 0 for a symbol off the digit row that must not be read as
// a digit.
int KeyCode(const QKeyEvent& key);

}  // namespace ShortcutKeys
