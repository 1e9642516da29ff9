#pragma once
// Presses of the left or right mouse button anywhere on the desktop, over any
// program's window, reported with the pointer's screen position (physical pixels).
// Watching never grabs the pointer: every click still reaches its own window.

#include <functional>
#include <memory>

#include "host/platform/display_info.h"

namespace host::platform {

class GlobalClickWatcher {
 public:
  virtual ~GlobalClickWatcher() = default;
  // Called on the GUI thread for each press.
  virtual void setHandler(std::function<void(PixelPoint)> handler) = 0;
};

// The watcher of this platform (X11: raw button events of the input extension on the
// root window); null when the system offers none.
std::unique_ptr<GlobalClickWatcher> createGlobalClickWatcher();

// Reports only the clicks it is handed (tests, and systems without a watcher).
class ManualClickWatcher : public GlobalClickWatcher {
 public:
  void setHandler(std::function<void(PixelPoint)> handler) override { handler_ = std::move(handler); }
  void click(PixelPoint p) {
    if (handler_) handler_(p);
  }

 private:
  std::function<void(PixelPoint)> handler_;
};

}  // namespace host::platform
