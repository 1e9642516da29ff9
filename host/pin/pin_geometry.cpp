/*
 * Turns an image's size, a zoom and a margin into a window size and position. The zoom limits live
 * in clampScale; scaleToFit and zoomAbout both go through it, and zoomAbout then asks windowSize
 * for the pixels, so scale and rectangle agree. Only WheelAccumulator keeps state between calls.
 */
#include "host/pin/pin_geometry.h"

#include <algorithm>
#include <cmath>

namespace host::pin {

int marginForDpi(unsigned dpi, bool haveMonitor) {
  // The factor is at least 1, so results start at 14: 144 dpi gives 21, and 384 dpi gives 56, cut
  // to 48.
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
  // With margin 14 an area of 1000 x 800 leaves 972 x 772, so a 1944 x 772 image gets 0.5. The
  // smallest zoom may raise this again, and the window then stays larger than the area.
  const double fit = std::min(roomW / width, roomH / height);
  return fit < scale ? clampScale(fit, width, height, margin) : scale;
}

Size windowSize(int width, int height, double scale, int margin) {
  const int m = effectiveMargin(margin);
  const auto side = [&](int v) {
    const double s = std::round(double(v) * scale) + 2.0 * m;
    // Clamped while still a double, because casting an out-of-range value to int is undefined.
    return int(std::clamp(s, 1.0, double(kMaxWindowSide) + 2.0 * m));
  };
  return {side(width), side(height)};
}

platform::PixelPoint clampInto(platform::PixelPoint pos, int w, int h, const platform::PixelRect& area) {
  const auto axis = [](int v, int size, int lo, int hi) {
    v = std::max(v, lo);
    // The 64-bit difference cannot overflow, whatever the edge and size.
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
  // The minimum wins where the limits cross: a 10 x 8192 image needs 4.0 to be 40 px wide, while
  // its height allows 2.0, so it gets 4.0.
  maximum = std::max(maximum, minimum);
  return std::min(maximum, std::max(minimum, requested));
}

int WheelAccumulator::add(int delta) {
  remainder_ += delta;
  if (std::abs(remainder_) < 120) return 0;
  // Division truncates toward zero and the remainder keeps its sign: -250 gives -2 steps and
  // leaves -10.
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
  // An anchor 50 px into a 200 px wide window has relX 0.25; at a new width of 400 px the left
  // edge lands 100 px left of the anchor.
  const double relX = (anchor.x - window.left) / oldW, relY = (anchor.y - window.top) / oldH;
  const Size s = windowSize(width, height, r.scale, margin);
  const int left = int(std::lround(anchor.x - s.width * relX));
  const int top = int(std::lround(anchor.y - s.height * relY));
  r.rect = {left, top, left + s.width, top + s.height};
  return r;
}

}  // namespace host::pin
