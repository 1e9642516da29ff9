/*
 * Converts between pixel offsets and cell indexes and decides which cell each icon gets. An index
 * counts cells row by row, column + row * columns, and the occupied sets hold such indexes.
 * layoutFolderItems and dropPosition both take the wanted cell if it is free and otherwise ask
 * nearestFreeCell. The last three functions place a free-standing item within bounds and do not
 * use the occupied sets.
 */
#include "app/modules/home/folder/icon_layout.h"

#include <algorithm>
#include <cmath>

namespace app::home {

FolderCellGeometry cellGeometryForIconEdge(int iconEdge) {
  if (iconEdge == 32) return {32, 80, 94, 60, 80};
  if (iconEdge == 64) return {64, 120, 136, 96, 116};
  return {48, 100, 118, 72, 92};
}

int columnsFor(double width, double cellWidth) {
  // The negated comparisons here and below also catch NaN, which fails every ordered comparison.
  if (!(cellWidth > 0) || !std::isfinite(width)) return 1;
  const double c = std::floor(width / cellWidth);
  if (!(c >= 1)) return 1;
  // Limited before the cast, since converting a double too large for int is undefined. A width of
  // 350 with cells of 100 gives 3 columns; a width of 60 gives 1.
  return c > 1e6 ? 1000000 : int(c);
}

namespace {

// Nearest cell number along one axis: with a step of 100, 149 gives 1 and 150 gives 2. Negative
// offsets, NaN and a step that is not positive give 0, and the cap keeps the cast in range.
qint64 roundedCell(double v, double step) {
  if (!(step > 0) || !std::isfinite(v)) return 0;
  const double r = std::round(v / step);
  if (!(r > 0)) return 0;
  return r > 1e12 ? qint64(1e12) : qint64(r);
}

}  // namespace

qint64 cellIndexFromOffset(QPointF offset, int columns, double cellWidth, double cellHeight) {
  const qint64 col = roundedCell(offset.x(), cellWidth);
  const qint64 row = roundedCell(offset.y(), cellHeight);
  // With 4 columns and cells of 100 by 118, the offset (200, 236) is column 2, row 2, so index 10.
  // The column is not limited here: one past the last counts as the first cell of the next row.
  return row >= 1 ? col + row * columns : col;
}

QPointF cellOffsetFromIndex(qint64 index, int columns, double cellWidth, double cellHeight) {
  columns = std::max(columns, 1);
  return QPointF(double(index % columns) * cellWidth, double(index / columns) * cellHeight);
}

GridCell nearestFreeCell(qint64 c, int columns, const CellSet& occupied, qint64 r, std::optional<qint64> fromCol,
                         std::optional<qint64> fromRow) {
  columns = std::max(columns, 1);
  auto sign = [](qint64 v) -> qint64 { return (v > 0) - (v < 0); };
  // Direction of the drag on each axis as -1, 0 or 1; 0 means no preference on that axis.
  const qint64 dc = fromCol ? sign(c - *fromCol) : 0;
  const qint64 dr = fromRow ? sign(r - *fromRow) : 0;
  // Far enough for a start inside the grid: each ring also offers the cell d rows straight below,
  // and n occupied cells cannot block n + 1 of those.
  const qint64 radius = qint64(occupied.size()) + 2;

  bool found = false;
  bool bestBackward = true;
  qint64 bestIndex = 0;
  auto consider = [&](qint64 i, qint64 j) {
    const qint64 rr = r + i, cc = c + j;
    if (rr < 0 || cc < 0 || cc >= columns) return;
    const qint64 index = cc + qint64(columns) * rr;
    if (occupied.count(index)) return;
    // Backward means against the drag on at least one axis. With 6 columns and a drag in row 0
    // from column 1 to a taken column 3, a free column 4 beats a free column 2, although 2 has the
    // smaller index.
    const bool backward = dc * j < 0 || dr * i < 0;
    if (!found || (bestBackward && !backward) || (backward == bestBackward && index < bestIndex)) {
      found = true;
      bestBackward = backward;
      bestIndex = index;
    }
  };
  // Ring d holds the cells at distance exactly d; the first ring with a free cell
  // holds the answer. Column offsets outside 0 .. columns − 1 never count, so each ring
  // is walked only where it meets the columns.
  const qint64 jLo = -c, jHi = qint64(columns) - 1 - c;
  for (qint64 d = 0; d <= radius && !found; ++d) {
    const qint64 j0 = std::max(-d, jLo), j1 = std::min(d, jHi);
    if (d == 0) {
      consider(0, 0);
      continue;
    }
    // The top and bottom rows of the ring, corners included; the side loops below leave the
    // corners out, so no cell is considered twice.
    for (qint64 j = j0; j <= j1; ++j) {
      consider(-d, j);
      consider(d, j);
    }
    if (-d >= jLo)
      for (qint64 i = -d + 1; i <= d - 1; ++i) consider(i, -d);
    if (d <= jHi)
      for (qint64 i = -d + 1; i <= d - 1; ++i) consider(i, d);
  }
  if (!found) return {c, r};
  return {bestIndex % columns, bestIndex / columns};
}

QHash<QString, QPointF> layoutFolderItems(const std::vector<FolderItem>& items, const SavedPositions& saved,
                                          double width, double cellHeight, double cellWidth) {
  const int columns = columnsFor(width, cellWidth);
  CellSet occupied;
  occupied.reserve(items.size() * 2);
  QHash<QString, QPointF> result;
  result.reserve(qsizetype(items.size()));
  // Saved positions are entered first, so that icons without one flow around them wherever they
  // stand in the listing. Two items saved in the same cell both stay there.
  for (const FolderItem& item : items) {
    const auto it = saved.constFind(item.path);
    if (it == saved.constEnd()) continue;
    // With a width of 350 and cells of 100 there are 3 columns, so a saved x of 300 (column 3) is
    // passed over and the item is placed by the second loop.
    if (roundedCell(it->x(), cellWidth) >= columns) continue;
    result.insert(item.path, *it);
    occupied.insert(cellIndexFromOffset(*it, columns, cellWidth, cellHeight));
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const FolderItem& item = items[i];
    if (result.contains(item.path)) continue;
    // The wanted cell is the item's own place in the listing, not the next free one, so a taken
    // cell moves only the item that wanted it.
    qint64 index = qint64(i);
    if (occupied.count(index)) {
      const GridCell cell = nearestFreeCell(qint64(i) % columns, columns, occupied, qint64(i) / columns);
      index = cell.column + cell.row * columns;
    }
    occupied.insert(index);
    result.insert(item.path, QPointF(double(index % columns) * cellWidth, double(index / columns) * cellHeight));
  }
  return result;
}

QPointF dropPosition(const QString& path, QPointF dropped, const QHash<QString, QPointF>& positions, double areaWidth,
                     double cellWidth, double cellHeight) {
  const int columns = columnsFor(areaWidth, cellWidth);
  // The dragged icon's own cell is left out, so dropping it back where it was does not push it
  // away.
  CellSet occupied;
  for (auto it = positions.constBegin(); it != positions.constEnd(); ++it)
    if (it.key() != path) occupied.insert(cellIndexFromOffset(*it, columns, cellWidth, cellHeight));
  qint64 target = cellIndexFromOffset(dropped, columns, cellWidth, cellHeight);
  if (occupied.count(target)) {
    std::optional<qint64> fromCol, fromRow;
    const auto own = positions.constFind(path);
    // Without a known old position no direction is passed, and ties go to the smaller index alone.
    if (own != positions.constEnd()) {
      fromCol = roundedCell(own->x(), cellWidth);
      fromRow = roundedCell(own->y(), cellHeight);
    }
    const GridCell cell = nearestFreeCell(target % columns, columns, occupied, target / columns, fromCol, fromRow);
    target = cell.column + cell.row * columns;
  }
  return cellOffsetFromIndex(target, columns, cellWidth, cellHeight);
}

double snapToStep(double v, double step) {
  if (!(step > 0)) return v;
  return std::round(v / step) * step;
}

QPointF clampIntoBounds(QPointF p, const QRectF& bounds, QSizeF cell) {
  // std::clamp needs its lower limit not above its upper one; the max ensures this when the cell
  // is wider than the bounds.
  const double maxX = std::max(bounds.left(), bounds.right() - cell.width());
  const double maxY = std::max(bounds.top(), bounds.bottom() - cell.height());
  return QPointF(std::clamp(p.x(), bounds.left(), maxX), std::clamp(p.y(), bounds.top(), maxY));
}

QPointF snappedDrop(QPointF p, const QRectF& bounds, QSizeF cell) {
  const QPointF limited = clampIntoBounds(p, bounds, cell);
  // Steps count from 0, not from the bounds' edge. With bounds from 0 to 350 and a cell width of
  // 100, x = 260 is limited to 250, snapped to 300 and limited back to 250.
  return clampIntoBounds(QPointF(snapToStep(limited.x(), cell.width()), snapToStep(limited.y(), cell.height())),
                         bounds, cell);
}

}  // namespace app::home
