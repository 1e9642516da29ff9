#pragma once
// The keyboard map behind a key event of the toolkit: the event's X keycode looked up in
// the keyboard group it was typed in. For the hotkey recorders (app::hotkey::recordedKey).

#include "app/core/hotkey/keyboard_layout.h"

class QKeyEvent;

namespace app::platform {

// The levels of the event's key; {} when the program does not run on X11, the event
// carries no keycode (a synthesised event) or the server has no XKB. The recorders
// then fall back to the toolkit's key.
hotkey::KeyLevels keyLevelsOf(const QKeyEvent& event);

// The keyboard group in the X state of a key event (bits 13 and 14).
inline int keyboardGroupOfState(quint32 state) { return int((state >> 13) & 3); }

}  // namespace app::platform
