#pragma once
// Where the icons of a folder card stand: the card's icon area is cut into cells of
// the icon size's cell width and height, filled row by row in listing order, except
// that items with a saved position keep it. A wanted cell that is taken gives way to
// the nearest free cell (nearestFreeCell), found by searching rings of growing
// distance around it.

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/modules/home/folder/folder_item.h"

namespace app::home {

// The cell of an icon size (logical pixels).
struct FolderCellGeometry {
  int iconEdge = 48;
  int cellWidth = 100;
  int cellHeight = 118;
  int contentWidth = 72;
  int renamingContentWidth = 92;
};

// By the icon edge of the card's icon size: 32 small, 48 medium, 64 large; any other
// edge is medium.
FolderCellGeometry cellGeometryForIconEdge(int iconEdge);

using CellSet = std::unordered_set<qint64>;
using SavedPositions = QHash<QString, QPointF>;  // item key (full path) → cell origin

struct GridCell {
  qint64 column = 0;
  qint64 row = 0;
  bool operator==(const GridCell&) const = default;
};

// floor(width / cellWidth), at least 1.
int columnsFor(double width, double cellWidth);

qint64 cellIndexFromOffset(QPointF offset, int columns, double cellWidth, double cellHeight);
QPointF cellOffsetFromIndex(qint64 index, int columns, double cellWidth, double cellHeight);

// The free cell nearest to (column, row): smallest ring distance max(|dx|, |dy|) within
// (occupied count + 2) of it, then one not against the direction of a drag from
// (fromCol, fromRow), then the smaller cell index. (column, row) itself when nothing is
// free there.
GridCell nearestFreeCell(qint64 column, int columns, const CellSet& occupied, qint64 row,
                         std::optional<qint64> fromCol = std::nullopt, std::optional<qint64> fromRow = std::nullopt);

// The cell origin of every item by path. A saved position is kept exactly unless its
// column lies beyond the area's last column (the card got narrower; the icon would be
// out of reach): such an item is laid out like one without a saved position.
QHash<QString, QPointF> layoutFolderItems(const std::vector<FolderItem>& items, const SavedPositions& saved,
                                          double width, double cellHeight, double cellWidth);

// Where a dragged icon is saved: the cell of `dropped` when no other icon stands
// there, else the nearest free cell, preferring the direction of the drag.
QPointF dropPosition(const QString& path, QPointF dropped, const QHash<QString, QPointF>& positions, double areaWidth,
                     double cellWidth, double cellHeight);

// The free item's snapping and limiting: v / step to the nearest whole number (halves
// away from zero) times step; x within bounds.left .. max(left, right − width), y
// likewise (a cell larger than the bounds stays at the left or top edge).
double snapToStep(double v, double step);
QPointF clampIntoBounds(QPointF p, const QRectF& bounds, QSizeF cell);
// Snapped, then limited again (a snapped value beyond the limit goes back to it).
QPointF snappedDrop(QPointF p, const QRectF& bounds, QSizeF cell);

}  // namespace app::home
