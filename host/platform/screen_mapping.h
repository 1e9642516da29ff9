#pragma once
// How the toolkit maps the screens' physical pixels to the logical pixels every window
// of the program is laid out in: around each screen's top-left corner (the same in
// both), divided by the screen's device pixel ratio. The ratio is the one the toolkit
// really applies (its own scale factors, per screen or for all, and the X DPI), so a
// size, region or place an app reports in its logical pixels turns into screen pixels
// here and nowhere else.

#include <vector>

#include "host/platform/display_info.h"

namespace host::platform {

struct ScreenMapping {
  PixelRect physical;  // the screen in physical pixels
  double ratio = 1.0;
};
struct LogicalRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

// The screen holding the point, given in physical or in logical pixels; the first
// screen when none holds it; the identity mapping without screens.
ScreenMapping mappingAtPhysical(PixelPoint p, const std::vector<ScreenMapping>& screens);
ScreenMapping mappingAtLogical(double x, double y, const std::vector<ScreenMapping>& screens);
// A physical window rectangle as the toolkit's geometry (each side at least 1).
LogicalRect toLogical(const PixelRect& r, const ScreenMapping& s);
// Where the toolkit puts a window that is to show a physical rectangle. The toolkit
// places windows on whole logical pixels, which at a ratio of 2 are even screen pixels
// only: the window starts on the last one at or before the rectangle and is large
// enough to hold it, and the rectangle lies `dx`, `dy` screen pixels into it. At a
// ratio of 1 the window is the rectangle.
struct WindowPlacement {
  LogicalRect window;
  int dx = 0, dy = 0;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};
WindowPlacement placeWindow(const PixelRect& r, const ScreenMapping& s);
// A logical position in physical pixels.
PixelPoint toPhysical(double x, double y, const ScreenMapping& s);
// A length in an app's logical pixels as physical pixels (halves away from zero).
int scaledLength(double logical, double ratio);

// The toolkit's screens as it maps them now.
std::vector<ScreenMapping> toolkitScreens();
// The ratio the toolkit applies to a window at a physical point.
double toolkitRatioAt(PixelPoint p);

}  // namespace host::platform
