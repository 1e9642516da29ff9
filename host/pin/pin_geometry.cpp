#include "host/pin/pin_geometry.h"

#include <algorithm>
#include <cmath>

namespace host::pin {

int marginForDpi(unsigned dpi, bool haveMonitor) {
  const double factor = haveMonitor && dpi != 0 ? std::max(1.0, dpi / 96.0) : 1.0;
  const int m = int(std::lround(factor * kDefaultMargin));
  return std::clamp(m, 8, 48);
}

double initialScale(int width, int height, int monitorWidth, int monitorHeight) {
  if (width < 1 || height < 1) return 1.0;
  const double limitW = 0.9 * monitorWidth, limitH = 0.9 * monitorHeight;
  if (width <= int(limitW) && height <= int(limitH)) return 1.0;
  return std::min(limitW / width, limitH / height);
}

double scaleToFit(double scale, int width, int height, int margin, const platform::PixelRect& area) {
  const int m = effectiveMargin(margin);
  const double roomW = double(area.right - area.left) - 2.0 * m, roomH = double(area.bottom - area.top) - 2.0 * m;
  if (width < 1 || height < 1 || roomW < 1 || roomH < 1) return scale;
  const double fit = std::min(roomW / width, roomH / height);
  return fit < scale ? clampScale(fit, width, height, margin) : scale;
}

Size windowSize(int width, int height, double scale, int margin) {
  const int m = effectiveMargin(margin);
  const auto side = [&](int v) {
    const double s = std::round(double(v) * scale) + 2.0 * m;
    return int(std::clamp(s, 1.0, double(kMaxWindowSide) + 2.0 * m));
  };
  return {side(width), side(height)};
}

platform::PixelPoint clampInto(platform::PixelPoint pos, int w, int h, const platform::PixelRect& area) {
  const auto axis = [](int v, int size, int lo, int hi) {
    v = std::max(v, lo);
    return int64_t(hi) - size >= lo ? std::min<int64_t>(v, int64_t(hi) - size) : lo;
  };
  return {int(axis(pos.x, w, area.left, area.right)), int(axis(pos.y, h, area.top, area.bottom))};
}

QString uniquePinFileName(const QDateTime& local, const std::function<bool(const QString&)>& exists) {
  const QString base = QStringLiteral("Vorlenta_pin_") + local.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
  QString name = base + QStringLiteral(".png");
  for (int n = 2; exists && exists(name) && n < 100000; ++n) name = base + '_' + QString::number(n) + ".png";
  return name;
}

bool isPlainFileName(const QString& name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0)) &&
         name.toUtf8().size() <= 255;
}

double clampScale(double requested, int width, int height, int margin) {
  (void)margin;
  const double minimum = double(kMinImageWidth) / std::max(width, 1);
  double maximum = kMaxScale;
  const int longest = std::max({width, height, 1});
  maximum = std::min(maximum, double(kMaxWindowSide) / longest);
  maximum = std::max(maximum, minimum);
  return std::min(maximum, std::max(minimum, requested));
}

int WheelAccumulator::add(int delta) {
  remainder_ += delta;
  if (std::abs(remainder_) < 120) return 0;
  const int steps = remainder_ / 120;
  remainder_ -= steps * 120;
  return steps;
}

double wheelFactor(int steps) {
  double f = 1.0;
  for (int i = 0; i < std::abs(steps); ++i) f *= 1.1;
  return steps < 0 ? 1.0 / f : f;
}

ZoomResult zoomAbout(const platform::PixelRect& window, double requested, int width, int height, int margin,
                     platform::PixelPoint anchor) {
  ZoomResult r;
  r.scale = clampScale(requested, width, height, margin);
  const double oldW = std::max(1, window.right - window.left), oldH = std::max(1, window.bottom - window.top);
  const double relX = (anchor.x - window.left) / oldW, relY = (anchor.y - window.top) / oldH;
  const Size s = windowSize(width, height, r.scale, margin);
  const int left = int(std::lround(anchor.x - s.width * relX));
  const int top = int(std::lround(anchor.y - s.height * relY));
  r.rect = {left, top, left + s.width, top + s.height};
  return r;
}

}  // namespace host::pin

namespace host::pin {

namespace {
ScreenMapping pick(const std::vector<ScreenMapping>& screens, const std::function<bool(const ScreenMapping&)>& holds) {
  if (screens.empty()) return {};
  for (const ScreenMapping& s : screens)
    if (holds(s)) return s;
  return screens.front();
}
double ratioOf(const ScreenMapping& s) { return s.ratio > 0 ? s.ratio : 1.0; }
}  // namespace

ScreenMapping mappingAtPhysical(platform::PixelPoint p, const std::vector<ScreenMapping>& screens) {
  return pick(screens, [p](const ScreenMapping& s) {
    return p.x >= s.physical.left && p.x < s.physical.right && p.y >= s.physical.top && p.y < s.physical.bottom;
  });
}

ScreenMapping mappingAtLogical(double x, double y, const std::vector<ScreenMapping>& screens) {
  return pick(screens, [x, y](const ScreenMapping& s) {
    const double r = ratioOf(s);
    const double l = s.physical.left, t = s.physical.top;
    return x >= l && x < l + (s.physical.right - s.physical.left) / r && y >= t &&
           y < t + (s.physical.bottom - s.physical.top) / r;
  });
}

LogicalRect toLogical(const platform::PixelRect& r, const ScreenMapping& s) {
  const double k = ratioOf(s);
  const int ox = s.physical.left, oy = s.physical.top;
  return {ox + int(std::lround((r.left - ox) / k)), oy + int(std::lround((r.top - oy) / k)),
          std::max(1, int(std::lround((r.right - r.left) / k))), std::max(1, int(std::lround((r.bottom - r.top) / k)))};
}

WindowPlacement placeWindow(const platform::PixelRect& r, const ScreenMapping& s) {
  const double k = ratioOf(s);
  // One axis, relative to the screen's corner: the logical start, its length and the
  // rectangle's offset in the window. The toolkit rounds a scaled position or length
  // to the nearest screen pixel.
  const auto axis = [k](int from, int to, int& start, int& length, int& offset) {
    const auto native = [k](int logical) { return int(std::lround(logical * k)); };
    start = int(std::floor(from / k));
    while (native(start) > from) --start;
    while (native(start + 1) <= from) ++start;
    offset = std::max(0, from - native(start));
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

platform::PixelPoint toPhysical(double x, double y, const ScreenMapping& s) {
  const double k = ratioOf(s);
  const int ox = s.physical.left, oy = s.physical.top;
  return {ox + int(std::lround((x - ox) * k)), oy + int(std::lround((y - oy) * k))};
}

}  // namespace host::pin
