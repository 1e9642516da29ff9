#pragma once
// Geometry of a free-positioned card inside a bounds rectangle: moves follow the
// pointer clamped to the bounds and snap to the grid when the drag ends; resizes from
// the four corners keep the opposite edges in place and a minimum size, and the size
// snaps to the grid when the gesture ends. All coordinates are bounds coordinates in
// logical pixels.

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace app::widgets {

inline constexpr qreal kFreeCardGrid = 10;
inline constexpr qreal kFreeCardMinWidth = 160;
inline constexpr qreal kFreeCardMinHeight = 180;
inline constexpr qreal kFreeCardHandleSize = 22;

struct FreeCardBounds {
  qreal left = 0;
  qreal top = 0;
  qreal right = 0;
  qreal bottom = 0;
};

struct FreeCardGeometry {
  QPointF position;  // top-left corner
  QSizeF size;
  friend bool operator==(const FreeCardGeometry&, const FreeCardGeometry&) = default;
};

enum class FreeCardCorner { tl, tr, bl, br };

// round(value / grid) * grid, halves away from zero.
qreal freeCardSnap(qreal value, qreal grid = kFreeCardGrid);

// The position moved inside the bounds for a card of `size`; a card wider or taller
// than the bounds is pinned to the left or top edge.
QPointF freeCardClamp(QPointF position, QSizeF size, const FreeCardBounds& bounds);

// One drag update: the position moved by `delta` and clamped; no snapping.
QPointF freeCardDragUpdate(QPointF position, QPointF delta, QSizeF size, const FreeCardBounds& bounds);
// The end of a drag: both coordinates snapped to the grid, then clamped.
QPointF freeCardDragEnd(QPointF position, QSizeF size, const FreeCardBounds& bounds, qreal grid = kFreeCardGrid);

// One resize update from `corner` by `delta`: the corner's two edges move, limited by
// the bounds and the minimum size; the opposite edges stay. When the bounds leave no
// room for the minimum size, the minimum size wins and the edge may leave the bounds
// (the next finished gesture clamps the position again).
FreeCardGeometry freeCardResizeUpdate(const FreeCardGeometry& geometry, FreeCardCorner corner, QPointF delta,
                                      const FreeCardBounds& bounds);
// The end of a resize: the size snapped to the grid, the position (not snapped)
// clamped for the new size.
FreeCardGeometry freeCardResizeEnd(const FreeCardGeometry& geometry, const FreeCardBounds& bounds,
                                   qreal grid = kFreeCardGrid);

// The corner handle under a point in card coordinates, if any.
std::optional<FreeCardCorner> freeCardCornerAt(QPointF local, QSizeF size);

// The cursor kind the host is asked for: "default" without a corner, else the
// corner's name ("tl", "tr", "bl", "br").
QString freeCardCursorKind(std::optional<FreeCardCorner> corner);

// Remembers the hovered corner of one card so that a cursor request is sent only when
// it changes, however many hover events arrive.
class FreeCardHoverTracker {
 public:
  // A hover event at `local`: the cursor kind to request, or none when the corner
  // under the pointer is the one already stored.
  std::optional<QString> hover(QPointF local, QSizeF size);
  // The pointer left the card: clears the corner; always asks for "default".
  QString leave();

  std::optional<FreeCardCorner> hoveredCorner() const { return corner_; }

 private:
  std::optional<FreeCardCorner> corner_;
};

}  // namespace app::widgets
