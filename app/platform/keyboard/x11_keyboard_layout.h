#pragma once
// The keyboard map of an X server, read through XKB.

#include "app/core/hotkey/keyboard_layout.h"

typedef struct _XDisplay Display;

namespace app::platform {

class X11KeyboardLayout : public hotkey::KeyboardLayout {
 public:
  // `display` stays owned by the caller and is used on the caller's thread only.
  explicit X11KeyboardLayout(Display* display) : display_(display) {}

  // The map is read from the server on every call: the toolkit reads the connection's
  // events, so a map cached on this side would never hear of a layout change. One
  // round trip, for one key press of a recorder. {} when the server has no XKB.
  hotkey::KeyLevels levels(quint32 keycode, int group) const override;

 private:
  Display* display_;
};

}  // namespace app::platform
