#pragma once
// The top-level windows of the desktop as the annotate overlay sees them, from the top
// of the stack down.

#include <cstdint>
#include <memory>
#include <vector>

#include "host/platform/work_area.h"

namespace host::platform {

enum class WindowRole { Normal, Dock, Desktop, Tool };

struct StackedWindow {
  uint64_t id = 0;
  PixelRect rect;           // the frame on screen (physical pixels)
  bool rectKnown = false;   // false when the geometry could not be read
  bool visible = false;
  bool minimized = false;
  bool otherDesktop = false;  // on a virtual desktop that is not shown
  bool own = false;           // one of this program's windows
  WindowRole role = WindowRole::Normal;
};

class WindowStack {
 public:
  virtual ~WindowStack() = default;
  // Top first; windows whose id is in `own` are flagged as ours.
  virtual std::vector<StackedWindow> windows(const std::vector<uint64_t>& own) const = 0;
};

// This platform's stack (Linux: EWMH client list of the X11 display, or the root's
// children without a window manager); null off X11.
std::unique_ptr<WindowStack> createWindowStack();

}  // namespace host::platform
