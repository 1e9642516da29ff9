#pragma once
// System-wide key grabs: a combination grabbed under an id reports each press of it
// (auto-repeat of a held combination is not reported again) until it is released.

#include <cstdint>
#include <functional>
#include <memory>

#include "host/hotkeys/canonical_hotkey.h"

namespace host::platform {

class HotkeyGrabber {
 public:
  virtual ~HotkeyGrabber() = default;
  // False when the system refuses the grab (another client holds the combination,
  // or the key does not exist on this keyboard); nothing stays grabbed then.
  virtual bool grab(int id, const HotkeyCombination& combination) = 0;
  virtual void ungrab(int id) = 0;
  // Called on the GUI thread with the id of each pressed combination.
  virtual void setPressHandler(std::function<void(int id)> handler) = 0;
};

// The grabber of this platform; null when there is no X11 display.
std::unique_ptr<HotkeyGrabber> createHotkeyGrabber();

}  // namespace host::platform
