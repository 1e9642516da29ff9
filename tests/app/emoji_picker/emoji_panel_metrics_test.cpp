// The picker's measures: the anchored panel in windows of several sizes, the preview
// cell, and the grid's cells and hit test.
#include "app/widgets/editor/emoji_picker/emoji_panel_metrics.h"

#include <gtest/gtest.h>

using namespace app::widgets::editor;

TEST(EmojiPanelMetrics, AnchoredPanelIsClampedToTheWindow) {
  struct Case {
    QSizeF window;
    QSizeF panel;
  };
  const Case cases[] = {
      {{1200, 1000}, {460, 400}},  // 0.7 × 1000 − 32 = 668 → 400
      {{1200, 400}, {460, 260}},   // 248 → 260
      {{300, 800}, {280, 400}},    // 236 → 280
      {{500, 600}, {436, 388}},    // both inside the bounds
      {{524, 560}, {460, 360}},    // exactly the upper width bound
      {{0, 0}, {280, 260}},        // a window not laid out yet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(anchoredEmojiPanelSize(c.window), c.panel) << c.window.width() << "x" << c.window.height();
  }
}

TEST(EmojiPanelMetrics, PreviewCellIsATenthOfTheWidthLessTheInsets) {
  EXPECT_DOUBLE_EQ(emojiPreviewCellWidth(kEmojiDialogPanelSize.width()), 40);
  EXPECT_DOUBLE_EQ(emojiPreviewCellWidth(280), 22);
}

TEST(EmojiPanelMetrics, GridCellsRowsAndHits) {
  const EmojiGridGeometry g{460, 25};  // cells 40 × 44.44, three rows
  EXPECT_DOUBLE_EQ(g.cellWidth(), 40);
  EXPECT_NEAR(g.cellHeight(), 44.444, 0.001);
  EXPECT_EQ(g.rows(), 3);
  EXPECT_NEAR(g.height(), 8 + 3 * 44.444 + 2 * 6 + 8, 0.01);
  EXPECT_EQ(g.cellRect(11), QRectF(12 + 44, 8 + 44.444444444444443 + 6, 40, 44.444444444444443));

  struct Hit {
    QPointF point;
    int index;
  };
  const Hit hits[] = {
      {{12, 8}, 0},        // the first cell's corner
      {{11.9, 20}, -1},    // the left inset
      {{53, 20}, -1},      // the gap between cells 0 and 1
      {{56, 20}, 1},
      {{447, 20}, 9},      // the last column
      {{449, 20}, -1},     // the right inset
      {{20, 54}, -1},      // the gap between rows
      {{20, 59}, 10},
      {{60, 120}, 21},
      {{260, 120}, -1},    // row 3 holds five cells only
      {{20, 500}, -1},     // below the grid
  };
  for (const Hit& h : hits) EXPECT_EQ(g.indexAt(h.point), h.index) << h.point.x() << "," << h.point.y();

  EXPECT_EQ(EmojiGridGeometry({460, 0}).height(), 16);
  // A narrow panel still has ten columns (22 px cells) and finds them.
  const EmojiGridGeometry narrow{280, 30};
  EXPECT_DOUBLE_EQ(narrow.cellWidth(), 22);
  EXPECT_EQ(narrow.indexAt({12 + 9 * 26 + 1, 9}), 9);
}

TEST(EmojiPanelMetrics, VisibleBandCoversWholeRows) {
  const EmojiGridGeometry g{460, 95};  // ten rows, pitch 50.44
  EXPECT_EQ(g.cellsBetween(0, 10), std::make_pair(0, 10));
  EXPECT_EQ(g.cellsBetween(60, 160), std::make_pair(10, 40));
  EXPECT_EQ(g.cellsBetween(400, 10000), std::make_pair(70, 95));
}

TEST(EmojiPanelMetrics, EmojiShrinksToFitSmallCells) {
  EXPECT_EQ(fittedEmojiPixelSize({40, 44.4}, 1.0), 26);   // the dialog's cells
  EXPECT_EQ(fittedEmojiPixelSize({22, 23}, 1.0), 20);    // a low cell: the height decides
  EXPECT_EQ(fittedEmojiPixelSize({22, 60}, 1.25), 17);   // a wide glyph: the width decides
}
