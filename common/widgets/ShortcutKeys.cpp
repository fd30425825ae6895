#include "common/widgets/ShortcutKeys.h"

namespace ShortcutKeys {
namespace {

// X gives the Pause key held with Ctrl as Break (the key's control level), which Qt names by no
// key code of its own.
constexpr quint32 kXKeysymBreak = 0xff6b;

int DigitRowPlace(const QKeyEvent& key) {
    if (key.modifiers() & Qt::KeypadModifier) return -1;
    const quint32 code = key.nativeScanCode();
    if (code < 10 || code > 19) return -1;
    return code == 19 ? 0 : static_cast<int>(code) - 9;
}

int DigitSymbol(int code) {
    if (code >= Qt::Key_0 && code <= Qt::Key_9) return code - Qt::Key_0;
    static const int shifted[10] = {Qt::Key_ParenRight, Qt::Key_Exclam,   Qt::Key_At,
                                    Qt::Key_NumberSign, Qt::Key_Dollar,   Qt::Key_Percent,
                                    Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                                    Qt::Key_ParenLeft};
    for (int digit = 0; digit < 10; ++digit)
        if (code == shifted[digit]) return digit;
    return -1;
}

}  // namespace

int MainDigit(const QKeyEvent& key) {
    if (key.modifiers() & Qt::KeypadModifier) return -1;
    if (key.nativeScanCode() != 0) return DigitRowPlace(key);
    return DigitSymbol(key.key());
}

int KeyCode(const QKeyEvent& key) {
    if ((key.key() == 0 || key.key() == Qt::Key_unknown) && key.nativeVirtualKey() == kXKeysymBreak)
        return Qt::Key_Pause;
    const int digit = MainDigit(key);
    if (digit >= 0) return Qt::Key_0 + digit;
    // A place is known and it is not the digit row: a symbol there is no digit.
    if (key.nativeScanCode() != 0 && !(key.modifiers() & Qt::KeypadModifier) &&
        DigitSymbol(key.key()) >= 0)
        return 0;
    return key.key();
}

}  // namespace ShortcutKeys
