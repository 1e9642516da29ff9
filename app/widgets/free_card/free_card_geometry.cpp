/*
 * Computes card positions and sizes as plain functions of their arguments; only the hover tracker
 * keeps state. During a gesture an update function turns the current geometry and a pointer delta
 * into the next geometry, and the matching end function brings in the grid. Positions are limited
 * by freeCardClamp(), while a running resize limits each moving edge by itself.
 */
#include "app/widgets/free_card/free_card_geometry.h"

#include <algorithm>
#include <cmath>

namespace app::widgets {
namespace {

// An edge that grows towards `lo` (a left or top edge): the minimum size sets `hi`,
// and it wins over the bounds when the two cross.
qreal limitLeading(qreal value, qreal lo, qreal hi) { return std::min(std::max(value, lo), hi); }

// An edge that grows towards `hi` (a right or bottom edge): the minimum size sets
// `lo`, and it wins over the bounds when the two cross.
qreal limitTrailing(qreal value, qreal lo, qreal hi) { return std::max(std::min(value, hi), lo); }

}  // namespace

// The grid must not be zero, or the result is NaN. With grid 10, 25 becomes 2.5, then 3, then 30.
qreal freeCardSnap(qreal value, qreal grid) { return std::round(value / grid) * grid; }

QPointF freeCardClamp(QPointF position, QSizeF size, const FreeCardBounds& bounds) {
  // The outer max keeps the upper limit from falling below the lower one, which std::clamp
  // requires. In bounds 0 to 1000 a card 300 wide gets maxX 700; one 1200 wide gets max(0, -200) =
  // 0.
  const qreal maxX = std::max(bounds.left, bounds.right - size.width());
  const qreal maxY = std::max(bounds.top, bounds.bottom - size.height());
  return {std::clamp(position.x(), bounds.left, maxX), std::clamp(position.y(), bounds.top, maxY)};
}

QPointF freeCardDragUpdate(QPointF position, QPointF delta, QSizeF size, const FreeCardBounds& bounds) {
  return freeCardClamp(position + delta, size, bounds);
}

// Clamping comes last, so the bounds win over the grid: with right bound 1005 and width 300, x =
// 705 snaps to 710 and is clamped back to 705, off the grid.
QPointF freeCardDragEnd(QPointF position, QSizeF size, const FreeCardBounds& bounds, qreal grid) {
  return freeCardClamp({freeCardSnap(position.x(), grid), freeCardSnap(position.y(), grid)}, size, bounds);
}

FreeCardGeometry freeCardResizeUpdate(const FreeCardGeometry& geometry, FreeCardCorner corner, QPointF delta,
                                      const FreeCardBounds& bounds) {
  qreal left = geometry.position.x();
  qreal top = geometry.position.y();
  qreal right = left + geometry.size.width();
  qreal bottom = top + geometry.size.height();
  const bool movesLeft = corner == FreeCardCorner::tl || corner == FreeCardCorner::bl;
  const bool movesTop = corner == FreeCardCorner::tl || corner == FreeCardCorner::tr;
  // With left 100 and right 300, a delta of 80 asks for 180 but stops at 300 - 160 = 140; a delta
  // of -150 stops at the left bound.
  if (movesLeft) {
    left = limitLeading(left + delta.x(), bounds.left, right - kFreeCardMinWidth);
  } else {
    right = limitTrailing(right + delta.x(), left + kFreeCardMinWidth, bounds.right);
  }
  if (movesTop) {
    top = limitLeading(top + delta.y(), bounds.top, bottom - kFreeCardMinHeight);
  } else {
    bottom = limitTrailing(bottom + delta.y(), top + kFreeCardMinHeight, bounds.bottom);
  }
  return {QPointF(left, top), QSizeF(right - left, bottom - top)};
}

FreeCardGeometry freeCardResizeEnd(const FreeCardGeometry& geometry, const FreeCardBounds& bounds, qreal grid) {
  // Rounding up can push the far edge out of bounds, so the position is clamped with the snapped
  // size: x 834 and width 166 become width 170 and, for right bound 1000, x 830.
  const QSizeF size(freeCardSnap(geometry.size.width(), grid), freeCardSnap(geometry.size.height(), grid));
  return {freeCardClamp(geometry.position, size, bounds), size};
}

std::optional<FreeCardCorner> freeCardCornerAt(QPointF local, QSizeF size) {
  const qreal x = local.x();
  const qreal y = local.y();
  const qreal h = kFreeCardHandleSize;
  const bool nearLeft = x < h;
  const bool nearRight = x > size.width() - h;
  const bool nearTop = y < h;
  const bool nearBottom = y > size.height() - h;
  // On a card so small that the corner zones overlap, the first match wins, so left and top take
  // precedence.
  if (nearLeft && nearTop) return FreeCardCorner::tl;
  if (nearRight && nearTop) return FreeCardCorner::tr;
  if (nearLeft && nearBottom) return FreeCardCorner::bl;
  if (nearRight && nearBottom) return FreeCardCorner::br;
  return std::nullopt;
}

QString freeCardCursorKind(std::optional<FreeCardCorner> corner) {
  if (!corner) return QStringLiteral("default");
  switch (*corner) {
    case FreeCardCorner::tl: return QStringLiteral("tl");
    case FreeCardCorner::tr: return QStringLiteral("tr");
    case FreeCardCorner::bl: return QStringLiteral("bl");
    case FreeCardCorner::br: return QStringLiteral("br");
  }
  return QStringLiteral("default");
}

std::optional<QString> FreeCardHoverTracker::hover(QPointF local, QSizeF size) {
  const std::optional<FreeCardCorner> corner = freeCardCornerAt(local, size);
  // The tracker starts without a corner, so a first hover away from the corners requests nothing.
  if (corner == corner_) return std::nullopt;
  corner_ = corner;
  return freeCardCursorKind(corner);
}

QString FreeCardHoverTracker::leave() {
  corner_.reset();
  return freeCardCursorKind(std::nullopt);
}

}  // namespace app::widgets
