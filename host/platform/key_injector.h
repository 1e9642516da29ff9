#pragma once
// What the paste needs of the window system: the active (foreground) window, its
// re-activation, and a synthetic Ctrl+V to whatever window has the keyboard focus.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host::platform {

using WindowId = uint64_t;  // 0: none

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  virtual WindowId activeWindow() = 0;
  // Whether the window still exists.
  virtual bool isWindow(WindowId window) = 0;
  // Asks the window manager to activate the window; returns at once.
  virtual void requestActivate(WindowId window) = 0;
  // Class and title for the log (empty when unknown).
  virtual std::string windowClass(WindowId window) = 0;
  virtual std::string windowTitle(WindowId window) = 0;
  // Whether any key of the keyboard is down (the user still holds the hotkey: while
  // its grab is active, synthetic keys would reach the grabbing client, and held
  // modifiers would change the Ctrl+V).
  virtual bool anyKeyDown() = 0;
  // Ctrl down, V down, V up, Ctrl up; false when they could not be sent.
  virtual bool sendCtrlV() = 0;
  // Called on the GUI thread when another client asks our clipboard for its data
  // (not only for the list of its formats): the paste target is reading it.
  virtual void setClipboardReadHandler(std::function<void()> handler) = 0;
};

// The injector of this platform; null when there is no X11 display.
std::unique_ptr<KeyInjector> createKeyInjector();

}  // namespace host::platform
