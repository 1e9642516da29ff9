#pragma once
// The primary monitor's work area (the screen minus panels and docks) and its scale,
// where the host places its secondary windows. Rectangles are physical pixels in
// virtual-screen coordinates; right and bottom are exclusive.

#include <algorithm>
#include <memory>

namespace host::platform {

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct Extent {
  int width = 0;
  int height = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

// How every window of the program is capped at its screen's work area: no wider and no
// taller than the room there (`room`, the work area less the window's frame), and at
// least one pixel each way. Both in the same unit (logical or physical pixels).
inline Extent CapToWorkArea(Extent window, Extent room) {
  return {std::max(1, std::min(window.width, room.width)), std::max(1, std::min(window.height, room.height))};
}

// A frameless window's rectangle capped at `area` (CapToWorkArea) and moved the least
// distance that puts it wholly inside; one already inside stays as it is, and so does
// any window on an empty work area (none known).
inline PixelRect FitIntoWorkArea(const PixelRect& window, const PixelRect& area) {
  if (area.right <= area.left || area.bottom <= area.top) return window;
  const Extent size = CapToWorkArea({window.right - window.left, window.bottom - window.top},
                                    {area.right - area.left, area.bottom - area.top});
  const auto axis = [](int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
  };
  const int x = axis(window.left, size.width, area.left, area.right);
  const int y = axis(window.top, size.height, area.top, area.bottom);
  return {x, y, x + size.width, y + size.height};
}

struct WorkArea {
  PixelRect rect;
  double scale = 1.0;  // physical pixels per logical pixel
  // The point where physical and logical coordinates meet (the screen's top-left):
  // logical = origin + (physical - origin) / scale.
  int originX = 0;
  int originY = 0;
};

class WorkAreaSource {
 public:
  virtual ~WorkAreaSource() = default;
  virtual WorkArea primaryWorkArea() const = 0;
};

// This platform's source (Linux: the primary screen's available geometry, which the
// X server's window manager publishes as _NET_WORKAREA).
std::unique_ptr<WorkAreaSource> createWorkAreaSource();

// A fixed work area (tests, benchmarks).
class FixedWorkAreaSource : public WorkAreaSource {
 public:
  explicit FixedWorkAreaSource(WorkArea area) : area_(area) {}
  WorkArea primaryWorkArea() const override { return area_; }

 private:
  WorkArea area_;
};

}  // namespace host::platform
