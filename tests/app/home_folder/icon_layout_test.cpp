// The icon layout of folder cards: cells, the free-cell search (checked against the
// plain full scan over every cell within the search radius), saved positions, drops,
// and the free item's snapping and limiting.
#include <gtest/gtest.h>

#include <random>

#include "app/modules/home/folder/icon_layout.h"

using namespace app::home;

namespace {

// The full scan over the (2R + 1)² cells around (c, r): the reference the ring search
// must agree with, tie-breaks included.
GridCell scanNearestFreeCell(qint64 c, int columns, const CellSet& occupied, qint64 r, std::optional<qint64> fromCol,
                             std::optional<qint64> fromRow) {
  auto sign = [](qint64 v) -> qint64 { return (v > 0) - (v < 0); };
  const qint64 dc = fromCol ? sign(c - *fromCol) : 0, dr = fromRow ? sign(r - *fromRow) : 0;
  const qint64 R = qint64(occupied.size()) + 2;
  bool found = false;
  qint64 bestDist = 0, bestIndex = 0;
  bool bestBackward = false;
  for (qint64 i = -R; i <= R; ++i) {
    for (qint64 j = -R; j <= R; ++j) {
      if (r + i < 0 || c + j < 0 || c + j >= columns) continue;
      const qint64 index = (c + j) + qint64(columns) * (r + i);
      if (occupied.count(index)) continue;
      const qint64 dist = std::max(std::abs(i), std::abs(j));
      const bool backward = dc * j < 0 || dr * i < 0;
      const bool better = !found || dist < bestDist || (dist == bestDist && !backward && bestBackward) ||
                          (dist == bestDist && backward == bestBackward && index < bestIndex);
      if (better) {
        found = true;
        bestDist = dist;
        bestBackward = backward;
        bestIndex = index;
      }
    }
  }
  if (!found) return {c, r};
  return {bestIndex % columns, bestIndex / columns};
}

std::vector<FolderItem> items(std::initializer_list<const char*> paths) {
  std::vector<FolderItem> out;
  for (const char* p : paths) out.push_back(FolderItem{QString::fromUtf8(p), QString::fromUtf8(p)});
  return out;
}

}  // namespace

TEST(IconCells, OffsetToIndexAndBack) {
  struct Case {
    QPointF offset;
    int columns;
    qint64 index;
  };
  // Cell 100 × 118: halves away from zero, negatives 0, the column is not limited.
  const Case cases[] = {{{149, 0}, 2, 1},   {{150, 0}, 2, 2},  {{250, 0}, 2, 3},   {{-40, -300}, 3, 0},
                        {{0, 59}, 3, 3},    {{0, 58.9}, 3, 0}, {{100, 236}, 4, 9}, {{1e300, 0}, 2, qint64(1e12)}};
  for (const Case& c : cases) EXPECT_EQ(cellIndexFromOffset(c.offset, c.columns, 100, 118), c.index) << c.offset.x();
  EXPECT_EQ(cellOffsetFromIndex(9, 4, 100, 118), QPointF(100, 236));
  EXPECT_EQ(columnsFor(250, 100), 2);
  EXPECT_EQ(columnsFor(50, 100), 1);
  EXPECT_EQ(columnsFor(-10, 100), 1);
}

TEST(NearestFreeCell, TieBreaks) {
  struct Case {
    const char* what;
    qint64 c, r;
    int columns;
    CellSet occupied;
    std::optional<qint64> fromCol, fromRow;
    GridCell want;
  };
  const Case cases[] = {
      {"free wanted cell is itself", 1, 1, 3, {0}, {}, {}, {1, 1}},
      {"smaller index among distance 1", 1, 0, 3, {1}, {}, {}, {0, 0}},
      {"moving right avoids the left cell", 1, 0, 3, {1}, 0, {}, {2, 0}},
      {"moving left prefers the left cell", 1, 0, 3, {1}, 2, {}, {0, 0}},
      {"moving down avoids the row above", 1, 1, 3, {4, 5, 3}, {}, 0, {0, 2}},
      {"columns bound respected", 0, 0, 1, {0, 1}, {}, {}, {0, 2}},
      {"ring 2 when ring 1 is full", 1, 1, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, {}, {0, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearestFreeCell(c.c, c.columns, c.occupied, c.r, c.fromCol, c.fromRow), c.want) << c.what;
    EXPECT_EQ(scanNearestFreeCell(c.c, c.columns, c.occupied, c.r, c.fromCol, c.fromRow), c.want) << c.what;
  }
}

TEST(NearestFreeCell, RingSearchEqualsFullScanOnRandomSets) {
  std::mt19937 rng(20261215);
  for (int n = 0; n < 3000; ++n) {
    const int columns = 1 + int(rng() % 8);
    const int rows = 1 + int(rng() % 8);
    CellSet occupied;
    const int fill = int(rng() % (columns * rows + 1));
    for (int k = 0; k < fill; ++k) occupied.insert(qint64(rng() % (columns * rows + columns)));
    const qint64 c = rng() % columns, r = rng() % (rows + 1);
    std::optional<qint64> fromCol, fromRow;
    if (rng() % 2) fromCol = qint64(rng() % columns);
    if (rng() % 2) fromRow = qint64(rng() % (rows + 1));
    ASSERT_EQ(nearestFreeCell(c, columns, occupied, r, fromCol, fromRow),
              scanNearestFreeCell(c, columns, occupied, r, fromCol, fromRow))
        << "case " << n << " columns " << columns << " at " << c << "," << r;
  }
}

TEST(LayoutFolderItems, TableOfCases) {
  const double cw = 100, ch = 118;
  {
    SCOPED_TRACE("5 unsaved items in 2 columns");
    const auto pos = layoutFolderItems(items({"a", "b", "c", "d", "e"}), {}, 250, ch, cw);
    EXPECT_EQ(pos.value("a"), QPointF(0, 0));
    EXPECT_EQ(pos.value("b"), QPointF(100, 0));
    EXPECT_EQ(pos.value("c"), QPointF(0, ch));
    EXPECT_EQ(pos.value("d"), QPointF(100, ch));
    EXPECT_EQ(pos.value("e"), QPointF(0, 2 * ch));
  }
  {
    SCOPED_TRACE("A, B, C with C saved at the origin");
    const auto pos = layoutFolderItems(items({"A", "B", "C"}), {{"C", QPointF(0, 0)}}, 250, ch, cw);
    EXPECT_EQ(pos.value("C"), QPointF(0, 0));
    EXPECT_EQ(pos.value("A"), QPointF(cw, 0));
    EXPECT_EQ(pos.value("B"), QPointF(0, ch));
  }
  {
    SCOPED_TRACE("two saved positions on one cell are both kept exactly");
    const auto pos =
        layoutFolderItems(items({"a", "b", "c"}), {{"a", QPointF(103, 7)}, {"b", QPointF(100, 0)}}, 250, ch, cw);
    EXPECT_EQ(pos.value("a"), QPointF(103, 7));
    EXPECT_EQ(pos.value("b"), QPointF(100, 0));
    EXPECT_EQ(pos.value("c"), QPointF(0, ch));
  }
  {
    SCOPED_TRACE("a saved column beyond a narrowed card is laid out afresh");
    const auto pos = layoutFolderItems(items({"a", "b"}), {{"b", QPointF(400, 0)}}, 250, ch, cw);
    EXPECT_EQ(pos.value("a"), QPointF(0, 0));
    EXPECT_EQ(pos.value("b"), QPointF(100, 0));
  }
}

TEST(DropPosition, OccupiedCellGivesWayInTheDragDirection) {
  const double cw = 100, ch = 118;
  // 3 columns; "x" at cell 0 is dragged onto "b" at cell 1; cells 0 (its own, now free)
  // and 2 are equally near, and 2 lies in the direction of the drag.
  const QHash<QString, QPointF> positions{{"x", {0, 0}}, {"b", {100, 0}}, {"c", {0, ch}}, {"d", {100, ch}}};
  EXPECT_EQ(dropPosition("x", QPointF(100, 0), positions, 320, cw, ch), QPointF(200, 0));
  // Dragged leftwards from cell 2 onto cell 1: cell 0 wins over cell 2.
  const QHash<QString, QPointF> leftward{{"x", {200, 0}}, {"b", {100, 0}}};
  EXPECT_EQ(dropPosition("x", QPointF(100, 0), leftward, 320, cw, ch), QPointF(0, 0));
  // Dropped on its own cell: the same position.
  EXPECT_EQ(dropPosition("d", QPointF(100, ch), positions, 320, cw, ch), QPointF(100, ch));
  // A free cell takes it as it is.
  EXPECT_EQ(dropPosition("x", QPointF(200, 2 * ch), positions, 320, cw, ch), QPointF(200, 2 * ch));
}

TEST(FreeItem, SnapAndLimit) {
  const QRectF bounds(0, 0, 334, 500);
  const QSizeF cell(100, 118);
  struct Case {
    QPointF released;
    QPointF want;
  };
  const Case cases[] = {
      {{149, 60}, {100, 118}},
      {{150, 58}, {200, 0}},
      {{260, 10}, {200, 0}},   // 234 is the limit; 2.34 snaps to 200
      {{234, 0}, {200, 0}},
      {{-50, -50}, {0, 0}},
      {{10, 480}, {0, 354}},   // 382 limit → 3.24 rows → 354
  };
  for (const Case& c : cases) EXPECT_EQ(snappedDrop(c.released, bounds, cell), c.want) << c.released.x();
  // A limit that is not a multiple of the step: the snapped value goes back to the limit.
  EXPECT_EQ(snappedDrop(QPointF(170, 0), QRectF(0, 0, 270, 118), cell), QPointF(170, 0));
  // A cell larger than the bounds stays at the left and top edges.
  EXPECT_EQ(clampIntoBounds(QPointF(30, 30), QRectF(0, 0, 50, 50), cell), QPointF(0, 0));
}
