#pragma once
// The primary monitor's work area (the screen minus panels and docks) and its scale,
// where the host places its secondary windows. Rectangles are physical pixels in
// virtual-screen coordinates; right and bottom are exclusive.

#include <memory>

namespace host::platform {

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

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
