/*
 * Computes where the image lies on the canvas, how a selection reacts to its handles, and which
 * pixels a crop takes. The functions keep no state: a drag is worked out from its starting
 * rectangle and the whole pointer offset. Selections and crops are in image pixels, while
 * PageMapping converts to and from the canvas. The three cropping functions round differently, so
 * they cannot stand in for one another.
 */
#include "app/modules/screenshot/model/page_geometry.h"

#include "app/modules/screenshot/model/toolbar_placement.h"

#include <algorithm>
#include <cmath>

namespace app::screenshot {

QRectF rectFromPoints(const QPointF& a, const QPointF& b) {
  return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

PageMapping fitMapping(const QSizeF& canvas, const QSizeF& image) {
  PageMapping m;
  if (canvas.width() <= 0 || canvas.height() <= 0 || image.width() <= 0 || image.height() <= 0) return m;
  // The smaller ratio lets both sides fit. A 2000 x 1000 image on a 1000 x 800 canvas gets scale
  // 0.5 and is drawn 1000 x 500, at offset (0, 150).
  m.scale = std::min(canvas.width() / image.width(), canvas.height() / image.height());
  m.offset = QPointF((canvas.width() - image.width() * m.scale) / 2, (canvas.height() - image.height() * m.scale) / 2);
  return m;
}

PageMapping pinMapping(const QSizeF& canvas, const QSizeF& image, double pinScale, double pinPadY) {
  PageMapping m;
  m.scale = pinScale > 0 && std::isfinite(pinScale) ? pinScale : 1;
  // An image drawn wider than the canvas gets a negative x and overhangs equally on both sides.
  m.offset = QPointF((canvas.width() - image.width() * m.scale) / 2, pinPadY);
  return m;
}

QPointF handlePoint(const QRectF& s, SelHandle h) {
  const double cx = (s.left() + s.right()) / 2, cy = (s.top() + s.bottom()) / 2;
  switch (h) {
    case SelHandle::tl: return {s.left(), s.top()};
    case SelHandle::t: return {cx, s.top()};
    case SelHandle::tr: return {s.right(), s.top()};
    case SelHandle::l: return {s.left(), cy};
    case SelHandle::r: return {s.right(), cy};
    case SelHandle::bl: return {s.left(), s.bottom()};
    case SelHandle::b: return {cx, s.bottom()};
    case SelHandle::br: return {s.right(), s.bottom()};
  }
  return {};
}

std::optional<SelHandle> hitHandle(const QRectF& sel, const QPointF& p) {
  // The cast relies on the enumerators running from 0 to 7 in the order of SelHandle. On a 16 x 16
  // selection the reaches overlap: the point of t is 8 away from tl, so tl answers for it.
  for (int i = 0; i < 8; ++i) {
    const QPointF q = handlePoint(sel, SelHandle(i));
    if (std::hypot(q.x() - p.x(), q.y() - p.y()) <= kHandleReach) return SelHandle(i);
  }
  return std::nullopt;
}

QString handleCursorKind(SelHandle h) {
  switch (h) {
    case SelHandle::t:
    case SelHandle::b: return QStringLiteral("ud");
    case SelHandle::l:
    case SelHandle::r: return QStringLiteral("lr");
    case SelHandle::tr:
    case SelHandle::bl: return QStringLiteral("tr");
    case SelHandle::tl:
    case SelHandle::br: return QStringLiteral("tl");
  }
  return QStringLiteral("default");
}

// Rounding does not add up over a drag as long as `from` and `origin` stay those of its start. In
// an image 800 wide, a selection 200 wide at 500 moved by 150 stops at 600.
QRectF applyMove(const QRectF& from, const QPointF& origin, const QPointF& p, const QSizeF& image) {
  const double left = clampLoWins(from.left() + p.x() - origin.x(), 0, image.width() - from.width());
  const double top = clampLoWins(from.top() + p.y() - origin.y(), 0, image.height() - from.height());
  return QRectF(std::round(left), std::round(top), std::round(from.width()), std::round(from.height()));
}

QRectF applyAdjust(SelHandle h, const QRectF& from, const QPointF& origin, const QPointF& p, const QSizeF& image) {
  const QPointF d = p - origin;
  double l = from.left(), t = from.top(), r = from.right(), b = from.bottom();
  // A corner appears in two of these four tests and moves two edges; a side handle moves one.
  if (h == SelHandle::tl || h == SelHandle::l || h == SelHandle::bl) l += d.x();
  if (h == SelHandle::tr || h == SelHandle::r || h == SelHandle::br) r += d.x();
  if (h == SelHandle::tl || h == SelHandle::t || h == SelHandle::tr) t += d.y();
  if (h == SelHandle::bl || h == SelHandle::b || h == SelHandle::br) b += d.y();
  // The left and top edges are settled first, since the limits of the right and bottom ones build
  // on them. A dragged edge stops 16 short of the opposite one instead of crossing it: with edges
  // 100 and 200, moving the left by 150 gives 184.
  l = clampLoWins(l, 0, r - kMinSelectionSide);
  t = clampLoWins(t, 0, b - kMinSelectionSide);
  // The image border wins over the minimum size, so the selection stays inside.
  r = std::min(clampLoWins(r, l + kMinSelectionSide, image.width()), image.width());
  b = std::min(clampLoWins(b, t + kMinSelectionSide, image.height()), image.height());
  return QRectF(QPointF(std::round(l), std::round(t)), QPointF(std::round(r), std::round(b)));
}

QRectF wholePixelSelection(const QRectF& r, const QSizeF& image) {
  const QRectF n = r.normalized();
  const double l = std::clamp(std::round(n.left()), 0.0, image.width());
  const double t = std::clamp(std::round(n.top()), 0.0, image.height());
  // Starting the range at `l` keeps the width from going negative; a region wholly outside the
  // image ends up with no area.
  const double rr = std::clamp(std::round(n.right()), l, image.width());
  const double b = std::clamp(std::round(n.bottom()), t, image.height());
  return QRectF(QPointF(l, t), QPointF(rr, b));
}

ExportCrop exportCrop(const QRectF& source, const QSizeF& image) {
  const double w = std::max(image.width(), 1.0), h = std::max(image.height(), 1.0);
  const double L = std::clamp(source.left(), 0.0, w), T = std::clamp(source.top(), 0.0, h);
  // The width is limited by the whole image, not by what remains to the right of L.
  const double cw = std::clamp(source.width(), 1.0, w), ch = std::clamp(source.height(), 1.0, h);
  ExportCrop c;
  c.source = QRectF(L, T, cw, ch);
  c.size = QSize(int(std::clamp(std::round(cw), 1.0, 65536.0)), int(std::clamp(std::round(ch), 1.0, 65536.0)));
  return c;
}

QRect quickCopyRect(const QRectF& r, const QSize& image) {
  if (image.isEmpty()) return {};
  const QRectF n = r.normalized();
  const double w = image.width(), h = image.height();
  // Stopping at w - 1 leaves room for one pixel, so the ranges for W and H below are never
  // reversed.
  const double l = std::clamp(std::floor(n.left()), 0.0, w - 1), t = std::clamp(std::floor(n.top()), 0.0, h - 1);
  const double right = std::clamp(n.right(), l, w), bottom = std::clamp(n.bottom(), t, h);
  // The width counts from the floored left edge and drops the fraction: 10.6 to 20.9 gives left 10
  // and width 10.
  const int W = int(std::clamp(std::trunc(right - l), 1.0, w - l));
  const int H = int(std::clamp(std::trunc(bottom - t), 1.0, h - t));
  return QRect(int(l), int(t), W, H);
}

}  // namespace app::screenshot
