#pragma once
// The key a hotkey recorder stores for a key press. Held Shift makes the toolkit
// report the key's shifted symbol (Shift+1 arrives as Qt::Key_Exclam), but a global
// hotkey names the physical key: "ctrl+shift+1". Every recorder reads its key here.

#include "app/core/hotkey/keyboard_layout.h"

#include <Qt>

namespace app::hotkey {

// The key that carries a shifted symbol on the US layout: Qt::Key_Exclam → Qt::Key_1,
// Qt::Key_At → Qt::Key_2, …, Qt::Key_ParenRight → Qt::Key_0, Qt::Key_Underscore →
// Qt::Key_Minus, Qt::Key_Question → Qt::Key_Slash, …; any other key unchanged.
int unshiftedKey(int qtKey);

// The key to record: with Shift held, unshiftedKey(qtKey); otherwise, and for a keypad
// key (Qt::KeypadModifier), qtKey.
int recordedKey(int qtKey, Qt::KeyboardModifiers modifiers);

// The key to record when the keyboard map of the pressed key is known (`levels.known()`):
// the letter or digit on the key, unshifted first (AZERTY "&"/"1" → Qt::Key_1, with or
// without Shift); else the key's unshifted symbol (US Shift+"/" → Qt::Key_Slash);
// else, for a key without a Latin-1 symbol (function keys, other scripts), qtKey.
// A keypad key keeps qtKey; with unknown levels this is recordedKey(qtKey, modifiers).
int recordedKey(int qtKey, Qt::KeyboardModifiers modifiers, const KeyLevels& levels);

// The Qt key of a Latin-1 keysym (letters in upper case, as Qt names them); 0 for any
// other keysym.
int qtKeyOfLatinKeysym(quint32 keysym);

}  // namespace app::hotkey
