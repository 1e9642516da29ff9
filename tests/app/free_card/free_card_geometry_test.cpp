/*
 * Pins down the arithmetic of free cards: snapping to the grid, moving, resizing by a corner,
 * finding the corner under the pointer and reporting hover changes. A gesture has two phases in
 * these tests: an update applies a delta to a starting geometry and keeps it within the bounds,
 * and an end call snaps to the grid and clamps afterwards. The functions are called with plain
 * values, so no widget or event loop is needed. The hover tracker is the one piece with state, and
 * its test depends on the order of its calls.
 */
#include <gtest/gtest.h>

#include "app/widgets/free_card/free_card_geometry.h"

namespace app::widgets {

// googletest finds this overload by argument-dependent lookup, so it has to stand in the named
// namespace and not in the unnamed one below. Without a printer, a failed comparison would show
// only the object's bytes.
void PrintTo(const FreeCardGeometry& g, std::ostream* os) {
  *os << "(" << g.position.x() << ", " << g.position.y() << " " << g.size.width() << " x " << g.size.height() << ")";
}

namespace {

constexpr FreeCardBounds kBounds{0, 0, 800, 600};

// The grid step is 10. 135 is 13.5 steps and becomes 140, and -5 is half a step below zero and
// becomes -10, not 0.
TEST(FreeCardSnapTest, RoundsToTheGridWithHalvesAwayFromZero) {
  const std::pair<qreal, qreal> rows[] = {
      {134, 130}, {135, 140}, {125, 130}, {0, 0}, {4.9, 0}, {-134, -130}, {-135, -140}, {-5, -10},
  };
  for (const auto& [value, snapped] : rows) {
    SCOPED_TRACE(value);
    EXPECT_EQ(freeCardSnap(value), snapped);
  }
}

// The upper limit is the far edge less the card: 500 + 400 = 900 is cut to 800 - 200 = 600, and
// 300 + 400 = 700 to 600 - 200 = 400.
TEST(FreeCardMoveTest, UpdatesClampWithoutSnapping) {
  const QSizeF size(200, 200);
  struct Row {
    const char* name;
    QPointF from;
    QPointF delta;
    QPointF expected;
  };
  const Row rows[] = {
      {"inside", {100, 100}, {34, 7}, {134, 107}},
      {"past the right and bottom edges", {500, 300}, {400, 400}, {600, 400}},
      {"past the left and top edges", {10, 10}, {-50, -40}, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(freeCardDragUpdate(row.from, row.delta, size, kBounds), row.expected);
  }
}

TEST(FreeCardMoveTest, DragEndSnapsThenClamps) {
  struct Row {
    const char* name;
    QPointF position;
    QSizeF size;
    FreeCardBounds bounds;
    QPointF expected;
  };
  const Row rows[] = {
      {"down to the grid", {134, 57}, {200, 200}, kBounds, {130, 60}},
      {"up to the grid", {135, 65}, {200, 200}, kBounds, {140, 70}},
      // 596 snaps to 600, which the right edge at 800 - 203 = 597 then pulls back.
      {"snap past the edge is clamped", {596, 0}, {203, 200}, kBounds, {597, 0}},
      {"wider and taller than the bounds", {40, 40}, {400, 300}, {16, 16, 316, 216}, {16, 16}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(freeCardDragEnd(row.position, row.size, row.bounds), row.expected);
  }
}

// Here the upper limit, 300 - 400 = -100, lies below the lower limit 0. The left and top limits
// win, so every starting point ends at 0.
TEST(FreeCardMoveTest, CardLargerThanBoundsIsPinnedToTheLeftTopEdge) {
  const FreeCardBounds bounds{0, 0, 300, 300};
  for (qreal x : {-50.0, 0.0, 120.0, 900.0}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(freeCardClamp({x, x}, QSizeF(400, 500), bounds), QPointF(0, 0));
  }
}

// The edges opposite the dragged corner stay fixed. For the top-left corner the minimum size 160 x
// 180 stops the left edge at 500 - 160 = 340 and the top edge at 400 - 180 = 220.
TEST(FreeCardResizeTest, CornersMoveTheirEdgesWithinBoundsAndMinimumSize) {
  const FreeCardGeometry start{{200, 100}, {300, 300}};  // edges 200 / 100 / 500 / 400
  struct Row {
    const char* name;
    FreeCardCorner corner;
    QPointF delta;
    FreeCardGeometry expected;
  };
  const Row rows[] = {
      {"tl grows", FreeCardCorner::tl, {-50, -30}, {{150, 70}, {350, 330}}},
      {"tl shrinks to the minimum, bottom-right fixed", FreeCardCorner::tl, {500, 500}, {{340, 220}, {160, 180}}},
      {"tl stops at the bounds", FreeCardCorner::tl, {-900, -900}, {{0, 0}, {500, 400}}},
      {"tr grows", FreeCardCorner::tr, {40, -20}, {{200, 80}, {340, 320}}},
      {"tr stops at the right edge and the minimum height", FreeCardCorner::tr, {900, 900}, {{200, 220}, {600, 180}}},
      {"bl shrinks to the minimum width", FreeCardCorner::bl, {900, 10}, {{340, 100}, {160, 310}}},
      {"bl stops at the left and bottom edges", FreeCardCorner::bl, {-900, 900}, {{0, 100}, {500, 500}}},
      {"br shrinks to the minimum", FreeCardCorner::br, {-900, -900}, {{200, 100}, {160, 180}}},
      {"br stops at the right and bottom edges", FreeCardCorner::br, {900, 900}, {{200, 100}, {600, 500}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(freeCardResizeUpdate(start, row.corner, row.delta, kBounds), row.expected);
  }
}

TEST(FreeCardResizeTest, MinimumSizeWinsWhenTheBoundsLeaveNoRoom) {
  // Bounds smaller than the minimum size: no corner can shrink the card below it.
  const FreeCardBounds tiny{0, 0, 100, 100};
  const FreeCardGeometry start{{0, 0}, {160, 180}};
  for (FreeCardCorner corner : {FreeCardCorner::tl, FreeCardCorner::tr, FreeCardCorner::bl, FreeCardCorner::br}) {
    SCOPED_TRACE(static_cast<int>(corner));
    // On each axis one delta pushes the corner inwards and the other outwards, so both directions
    // meet the conflicting limits.
    for (QPointF delta : {QPointF(30, 30), QPointF(-30, -30)}) {
      const FreeCardGeometry g = freeCardResizeUpdate(start, corner, delta, tiny);
      EXPECT_GE(g.size.width(), kFreeCardMinWidth);
      EXPECT_GE(g.size.height(), kFreeCardMinHeight);
    }
  }
}

// 305 rounds up to 310, and 495 + 310 = 805 passes the edge at 800, so the card moves to 490. At
// 493 a width of 300 ends at 793 and fits, so x stays off the grid.
TEST(FreeCardResizeTest, EndSnapsTheSizeAndClampsTheUnsnappedPosition) {
  struct Row {
    const char* name;
    FreeCardGeometry geometry;
    FreeCardGeometry expected;
  };
  const Row rows[] = {
      {"width 305 to 310 inside the bounds", {{100, 100}, {305, 184}}, {{100, 100}, {310, 180}}},
      {"width 305 to 310 pushes the card left", {{495, 100}, {305, 200}}, {{490, 100}, {310, 200}}},
      {"position is not snapped", {{493, 47}, {297, 203}}, {{493, 47}, {300, 200}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(freeCardResizeEnd(row.geometry, kBounds), row.expected);
  }
}

// The inner border of a handle is excluded on both sides: 21.9 hits and 22 misses, while on the
// right 200 - 22 = 178 misses and 178.5 hits.
TEST(FreeCardCornerTest, CornerHandlesAre22PixelSquares) {
  const QSizeF size(200, 300);
  struct Row {
    QPointF local;
    std::optional<FreeCardCorner> corner;
  };
  const Row rows[] = {
      {{0, 0}, FreeCardCorner::tl},      {{21.9, 21.9}, FreeCardCorner::tl}, {{22, 10}, std::nullopt},
      {{10, 22}, std::nullopt},          {{178.5, 10}, FreeCardCorner::tr},  {{178, 10}, std::nullopt},
      {{10, 278.5}, FreeCardCorner::bl}, {{199, 299}, FreeCardCorner::br},   {{100, 150}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.local.x() << ", " << row.local.y());
    EXPECT_EQ(freeCardCornerAt(row.local, size), row.corner);
  }
}

// A hover answers with a cursor name only when the corner differs from the stored one. Leaving
// clears the stored corner, so entering the same corner again is reported again.
TEST(FreeCardCornerTest, HoverSendsOneRequestPerCornerChangeAndLeaveAlwaysDefault) {
  const QSizeF size(200, 300);
  FreeCardHoverTracker tracker;
  EXPECT_EQ(tracker.hover({100, 150}, size), std::nullopt);  // nothing stored yet, nothing changes
  EXPECT_EQ(tracker.hover({5, 5}, size), QString("tl"));
  EXPECT_EQ(tracker.hover({10, 12}, size), std::nullopt);
  EXPECT_EQ(tracker.hover({20, 1}, size), std::nullopt);
  EXPECT_EQ(tracker.hover({195, 5}, size), QString("tr"));
  EXPECT_EQ(tracker.hover({100, 150}, size), QString("default"));
  EXPECT_EQ(tracker.hover({101, 151}, size), std::nullopt);
  EXPECT_EQ(tracker.hover({5, 295}, size), QString("bl"));
  EXPECT_EQ(tracker.hover({195, 295}, size), QString("br"));
  EXPECT_EQ(tracker.leave(), "default");
  EXPECT_EQ(tracker.hoveredCorner(), std::nullopt);
  EXPECT_EQ(tracker.leave(), "default");
  EXPECT_EQ(tracker.hover({195, 295}, size), QString("br"));  // back in after leaving
}

}  // namespace
}  // namespace app::widgets
