/*
 * Works out the picker's panel sizes and the grid's layout as plain arithmetic, with no widget
 * involved. Row count, cell rectangles, hit tests and visible ranges share the same insets, gaps
 * and cell width, so painting and mouse handling agree.
 */
#include "app/widgets/editor/emoji_picker/emoji_panel_metrics.h"

#include <algorithm>
#include <cmath>

namespace app::widgets::editor {

namespace {
constexpr qreal kInsetX = 12;
constexpr qreal kInsetY = 8;
constexpr qreal kCellGap = 4;
constexpr qreal kRowGap = 6;
constexpr qreal kAspect = 0.9;
}  // namespace

QSizeF anchoredEmojiPanelSize(QSizeF window) {
  // A 500 × 600 window gives 436 × 388. Below the lower bounds the panel no longer shrinks with
  // the window.
  return QSizeF(std::clamp(window.width() - 64, qreal(280), qreal(460)),
                std::clamp(window.height() * 0.7 - 32, qreal(260), qreal(400)));
}

qreal emojiPreviewCellWidth(qreal panelWidth) { return (panelWidth - 60) / 10; }

qreal EmojiGridGeometry::cellWidth() const {
  // Two insets and nine gaps come off first: 460 gives (460 − 24 − 36) / 10 = 40.
  return std::max(qreal(0), (width - 2 * kInsetX - (kColumns - 1) * kCellGap) / kColumns);
}

qreal EmojiGridGeometry::cellHeight() const { return cellWidth() / kAspect; }

int EmojiGridGeometry::rows() const { return count <= 0 ? 0 : (count + kColumns - 1) / kColumns; }

qreal EmojiGridGeometry::height() const {
  const int r = rows();
  return 2 * kInsetY + (r == 0 ? 0 : r * cellHeight() + (r - 1) * kRowGap);
}

QRectF EmojiGridGeometry::cellRect(int index) const {
  const int row = index / kColumns;
  const int column = index % kColumns;
  return QRectF(kInsetX + column * (cellWidth() + kCellGap), kInsetY + row * (cellHeight() + kRowGap), cellWidth(),
                cellHeight());
}

int EmojiGridGeometry::indexAt(QPointF point) const {
  const qreal w = cellWidth();
  const qreal h = cellHeight();
  if (w <= 0 || point.x() < kInsetX || point.y() < kInsetY) return -1;
  const qreal x = point.x() - kInsetX;
  const qreal y = point.y() - kInsetY;
  const int column = int(std::floor(x / (w + kCellGap)));
  const int row = int(std::floor(y / (h + kRowGap)));
  // A remainder beyond the cell's own size lies in the gap: at width 460 the pitch is 44, so x =
  // 42 past the inset misses.
  if (column >= kColumns || x - column * (w + kCellGap) >= w || y - row * (h + kRowGap) >= h) return -1;
  const int index = row * kColumns + column;
  return index < count ? index : -1;
}

std::pair<int, int> EmojiGridGeometry::cellsBetween(qreal top, qreal bottom) const {
  const qreal pitch = cellHeight() + kRowGap;
  if (count <= 0 || pitch <= 0) return {0, 0};
  // Rows count by pitch, so a band touching only the gap below a row still includes that row.
  const int firstRow = std::max(0, int(std::floor((top - kInsetY) / pitch)));
  const int lastRow = std::max(0, int(std::floor((bottom - kInsetY) / pitch)));
  return {std::min(count, firstRow * kColumns), std::min(count, (lastRow + 1) * kColumns)};
}

int fittedEmojiPixelSize(QSizeF cell, qreal advancePerPixel) {
  constexpr qreal kSize = 26;
  qreal scale = 1;
  // The tighter direction wins: a 22 × 24.4 cell with advance 1.25 gives 26 × 22 / 32.5, floored
  // to 17.
  if (advancePerPixel > 0) scale = std::min(scale, cell.width() / (kSize * advancePerPixel));
  scale = std::min(scale, cell.height() / (kSize * 1.1));
  return std::max(1, int(std::floor(kSize * std::max(qreal(0), scale))));
}

}  // namespace app::widgets::editor
