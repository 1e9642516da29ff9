/*
 * Converts points, rectangles and lengths between a screen's physical and logical pixels. A
 * mapping is picked by a point and then handed to the conversions, which scale around the screen's
 * top-left corner, the one point equal in both systems. A ratio that is zero, negative, infinite
 * or not a number counts as 1 throughout.
 */
#include "host/platform/screen_mapping.h"

#include <algorithm>
#include <cmath>

namespace host::platform {

namespace {
template <typename Holds>
ScreenMapping pick(const std::vector<ScreenMapping>& screens, Holds holds) {
  if (screens.empty()) return {};
  for (const ScreenMapping& s : screens)
    if (holds(s)) return s;
  return screens.front();
}
double ratioOf(const ScreenMapping& s) { return s.ratio > 0 && std::isfinite(s.ratio) ? s.ratio : 1.0; }
}  // namespace

ScreenMapping mappingAtPhysical(PixelPoint p, const std::vector<ScreenMapping>& screens) {
  return pick(screens, [p](const ScreenMapping& s) {
    return p.x >= s.physical.left && p.x < s.physical.right && p.y >= s.physical.top && p.y < s.physical.bottom;
  });
}

ScreenMapping mappingAtLogical(double x, double y, const std::vector<ScreenMapping>& screens) {
  return pick(screens, [x, y](const ScreenMapping& s) {
    const double r = ratioOf(s);
    const double l = s.physical.left, t = s.physical.top;
    // Only the extent shrinks, not the corner: a screen from 1920 to 5760 at ratio 2 covers
    // logical 1920 up to, but not including, 3840.
    return x >= l && x < l + (s.physical.right - s.physical.left) / r && y >= t &&
           y < t + (s.physical.bottom - s.physical.top) / r;
  });
}

LogicalRect toLogical(const PixelRect& r, const ScreenMapping& s) {
  const double k = ratioOf(s);
  const int ox = s.physical.left, oy = s.physical.top;
  return {ox + int(std::lround((r.left - ox) / k)), oy + int(std::lround((r.top - oy) / k)),
          std::max(1, int(std::lround((r.right - r.left) / k))), std::max(1, int(std::lround((r.bottom - r.top) / k)))};
}

WindowPlacement placeWindow(const PixelRect& r, const ScreenMapping& s) {
  const double k = ratioOf(s);
  // One axis, relative to the screen's corner: the logical start, its length and the
  // rectangle's offset in the window. The toolkit rounds a scaled position or length
  // to the nearest screen pixel.
  const auto axis = [k](int from, int to, int& start, int& length, int& offset) {
    const auto native = [k](int logical) { return int(std::lround(logical * k)); };
    // The division is only a first guess, because the toolkit rounds: at ratio 1.25, pixel 1 gives
    // 0, yet logical 1 also lands on pixel 1, so the second loop moves the start to 1.
    start = int(std::floor(from / k));
    while (native(start) > from) --start;
    while (native(start + 1) <= from) ++start;
    offset = std::max(0, from - native(start));
    // The window must also cover the pixels before the rectangle. At ratio 2, a span from 5 to 10
    // starts at logical 2 (pixel 4), so the offset is 1, the need 6 and the length 3.
    const int need = std::max(1, offset + (to - from));
    length = std::max(1, int(std::ceil(need / k)));
    while (native(length) < need) ++length;
  };
  WindowPlacement p;
  const int ox = s.physical.left, oy = s.physical.top;
  axis(r.left - ox, r.right - ox, p.window.x, p.window.width, p.dx);
  axis(r.top - oy, r.bottom - oy, p.window.y, p.window.height, p.dy);
  p.window.x += ox;
  p.window.y += oy;
  return p;
}

PixelPoint toPhysical(double x, double y, const ScreenMapping& s) {
  const double k = ratioOf(s);
  const int ox = s.physical.left, oy = s.physical.top;
  return {ox + int(std::lround((x - ox) * k)), oy + int(std::lround((y - oy) * k))};
}

int scaledLength(double logical, double ratio) {
  return int(std::lround(logical * (ratio > 0 && std::isfinite(ratio) ? ratio : 1.0)));
}

}  // namespace host::platform
