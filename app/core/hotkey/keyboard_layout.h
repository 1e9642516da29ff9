#pragma once
// What the window system's keyboard map says about one physical key: its symbols
// without and with Shift in the keyboard group that is active. A hotkey names the
// physical key, and the shifted symbol the toolkit reports cannot tell which key it
// came from on every layout ("1" needs Shift on a French keyboard, "(" sits on 8 on a
// German one, on 9 on a US one).

#include <QtGlobal>

namespace app::hotkey {

// X keysyms of a key; 0 when unknown or when the key has no such level.
struct KeyLevels {
  quint32 unshifted = 0;  // level 0
  quint32 shifted = 0;    // level 1 (Shift)
  bool known() const { return unshifted != 0; }
};

class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // The levels of X keycode `keycode` in keyboard group `group` (0..3; a group the key
  // does not have is brought into range the way the keyboard map says).
  virtual KeyLevels levels(quint32 keycode, int group) const = 0;
};

}  // namespace app::hotkey
