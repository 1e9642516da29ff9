#pragma once
// The geometry of pinned images as plain functions: the transparent margin for the
// shadow, the starting zoom, the window size, keeping a window inside an area, free
// file names for new pins, and zooming (wheel steps, limits, the point under the
// cursor kept in place). All sizes are physical screen pixels.

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

#include "host/platform/display_info.h"
#include "host/platform/screen_mapping.h"

namespace host::pin {

inline constexpr int kDefaultMargin = 14;
inline constexpr double kMaxScale = 8.0;
inline constexpr int kMinImageWidth = 40;
// X11 windows cannot be wider or taller than 32767 px; a pin is kept well below that
// so a large image zoomed up never needs multi-gigabyte buffers.
inline constexpr int kMaxWindowSide = 16384;

// A margin below 1 counts as the default.
inline int effectiveMargin(int margin) { return margin < 1 ? kDefaultMargin : margin; }

// The margin for a monitor's DPI (dpi 0 or no monitor: 96): 14 scaled by dpi / 96
// (never below 1x), rounded, clamped to 8 ... 48.
int marginForDpi(unsigned dpi, bool haveMonitor);

// 1.0 when the image fits into 90 % of the monitor, else the scale that fits it.
double initialScale(int width, int height, int monitorWidth, int monitorHeight);

// `scale` lowered, where needed, so that the window (the scaled image and its margins)
// fits in `area`, as every window of the program is kept within its screen's work area;
// never below the smallest zoom (clampScale). An empty area leaves it as it is.
double scaleToFit(double scale, int width, int height, int margin, const platform::PixelRect& area);

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
// The scaled image plus the margin on each side; each side at least 1.
Size windowSize(int width, int height, double scale, int margin);

// The top-left corner moved so that a window of w x h lies inside the area (left and
// top win when the window is larger than the area).
platform::PixelPoint clampInto(platform::PixelPoint pos, int w, int h, const platform::PixelRect& area);

// "Vorlenta_pin_<date>_<time>.png", or with "_2", "_3", ... when taken.
QString uniquePinFileName(const QDateTime& local, const std::function<bool(const QString& name)>& exists);

// A pin file name read from outside: a plain file name (no folder part, not "." or
// "..", no NUL, at most 255 bytes); anything else touches no file.
bool isPlainFileName(const QString& name);

// The zoom limits for an image: never narrower than 40 px, never above 8x, and the
// window never above the side limit.
double clampScale(double requested, int width, int height, int margin);

// Wheel deltas summed until they make whole steps of 120.
class WheelAccumulator {
 public:
  // The whole steps (signed) the delta completes; the rest is kept.
  int add(int delta);
  int remainder() const { return remainder_; }

 private:
  int remainder_ = 0;
};
// 1.1 to the power of the steps.
double wheelFactor(int steps);

struct ZoomResult {
  double scale = 1.0;
  platform::PixelRect rect;
};
// The new scale (limits applied) and window rectangle, placed so that the anchor
// keeps its relative place in the window.
ZoomResult zoomAbout(const platform::PixelRect& window, double requested, int width, int height, int margin,
                     platform::PixelPoint anchor);

// The toolkit's mapping of screen pixels to its own (one home for every window).
using platform::LogicalRect;
using platform::mappingAtLogical;
using platform::mappingAtPhysical;
using platform::placeWindow;
using platform::ScreenMapping;
using platform::toLogical;
using platform::toolkitScreens;
using platform::toPhysical;
using platform::WindowPlacement;

}  // namespace host::pin
