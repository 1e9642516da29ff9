#pragma once
// Editing a pinned image in the annotate window, as plain rules and one small state
// machine: where the annotate window goes over the pin's image, where the pin
// toolbar goes beside it (and how it follows the size and region its app reports),
// and the edit's life: open, follow the pin's moves, done, cancel or any hide. The
// windows, channels and the pin manager are reached through `PinEditPorts`.

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "host/platform/display_info.h"
#include "host/platform/screen_grabber.h"
#include "host/platform/screen_mapping.h"

namespace host::pin {

struct Pin;

// Physical pixels per logical pixel of an app's window at a screen point: the ratio
// the toolkit applies there (platform::toolkitRatioAt in the program).
using ScaleAt = std::function<double(platform::PixelPoint)>;

// The annotate window over a pin's image: the image's on-screen size, the window's
// rectangle and the pin toolbar's size.
struct PinEditLayout {
  int dw = 0, dh = 0;    // the image on screen
  double dpiScale = 1.0;  // the app's ratio over the pin
  platform::PixelRect windowRect;
  int toolbarW = 0, toolbarH = 0;
  double pinScale = 1.0;         // sent as "pinScale" (the zoom per monitor scale)
  double pinDisplayScale = 1.0;  // sent as "pinDisplayScale" (the zoom)
};
// `monitor` is the one at the middle of the pin window's top edge, `ratio` the app's
// ratio there.
PinEditLayout pinEditLayout(int w, int h, double scale, const platform::PixelRect& pinRect, int margin,
                            const platform::MonitorRecord& monitor, double ratio);

using MonitorAt = std::function<platform::MonitorRecord(platform::PixelPoint)>;

// The pin toolbar beside an image: the toolbar row at (x, y) of w x h, the window
// (with the tip lane above the row) at (x, y - tipLane) of w x (h + tipLane).
struct ToolbarPlacement {
  int x = 0, y = 0, w = 0, h = 0;
  int tipLane = 0;
  bool stackAbove = false;
  long long roomBelow = 0, roomRight = 0;
  platform::PixelRect windowRect() const { return {x, y - tipLane, x + w, y + h}; }
};
ToolbarPlacement placePinToolbar(const platform::PixelRect& anchor, int width, int height, int xOffset,
                                 const MonitorAt& monitorAt, const ScaleAt& scaleAt);

// The window rectangle for the size the toolbar app reports.
platform::PixelRect resizePinToolbar(int w, int h, bool menuAbove, double leftInset, int left, int toolbarTop,
                                     int toolbarHeight, const MonitorAt& monitorAt, const ScaleAt& scaleAt);

// The reported region rectangles ([left, top, right, bottom], logical) scaled to
// screen pixels; empty ones are left out.
std::vector<platform::PixelRect> scaledRegion(const std::vector<std::array<double, 4>>& rects, double s);

// The screen's pixels under r (blue, green, red, alpha 255; opaque black where no
// monitor is); w and h are r's size. Empty for an empty or oversized rectangle.
std::vector<uint8_t> captureScreenRect(platform::ScreenGrabber& grabber, const platform::PixelRect& r,
                                       const std::vector<platform::MonitorRecord>& monitors, int* w, int* h);

// What the edit reaches: the annotate window and channel, the pin toolbar and the
// pins.
struct PinEditPorts {
  std::function<bool()> ensureEngine;  // the annotate window exists
  std::function<bool()> hasChannel;    // its annotate channel exists
  std::function<void(const char* method, engine::EncodableValue args)> send;
  std::function<void(int w, int h)> prepareOffscreen;            // sized, not shown
  std::function<void(const platform::PixelRect&)> showAt;        // over the screen
  std::function<void(int left, int top)> moveTo;                 // shown, follows the pin
  std::function<std::vector<uint8_t>(const platform::PixelRect&, int* w, int* h)> captureRect;
  std::function<void(const platform::PixelRect& anchor, int w, int h)> openToolbar;
  std::function<void()> hideToolbar;
  std::function<platform::MonitorRecord(platform::PixelPoint)> monitorAt;
  ScaleAt scaleAt;
  std::function<bool(Pin*, const std::vector<uint8_t>&)> updateFromEdit;
  std::function<void(Pin*)> editResume;
};

class PinEditSession {
 public:
  explicit PinEditSession(PinEditPorts ports) : ports_(std::move(ports)) {}

  // Prepares the annotate window over the pin's image, sends `open` in pin form and
  // shows the pin toolbar. False when nothing was opened (the caller brings the pin
  // back). A running edit of another pin gives that pin back first.
  bool OpenForPin(const std::vector<uint8_t>& png, int w, int h, double scale, Pin* pin,
                  const platform::PixelRect& pinRect, int margin);
  // The first `ready` after an open shows the window over the image; true when shown.
  bool OnReady();
  // The pin under edit moved (by a drag): the window keeps its offset to it; at the
  // end of the move the screen under the window is sent as `pinBg`.
  void OnPinMoved(Pin* pin, int left, int top, bool finished);
  // `pinDone` with the edited image; `pinCancel`; any other hide of the window.
  void Done(const std::vector<uint8_t>& png);
  void Cancel();
  void Hidden();
  // Forgets a pin that is gone.
  void Forget(Pin* pin);

  bool pinMode() const { return pinMode_; }
  Pin* pin() const { return pin_; }
  const platform::PixelRect& windowRect() const { return windowRect_; }
  const std::vector<uint8_t>& pinPng() const { return pinPng_; }
  const platform::PixelRect& selection() const { return selection_; }
  // Milliseconds from the last open to now.
  unsigned long long msSinceOpen() const;

 private:
  void end(bool resume);

  PinEditPorts ports_;
  bool pinMode_ = false;
  bool shownSinceOpen_ = false;
  Pin* pin_ = nullptr;
  std::vector<uint8_t> pinPng_;
  std::chrono::steady_clock::time_point openedAt_;
  platform::PixelRect selection_, windowRect_, pinRectAtOpen_;
};

}  // namespace host::pin
