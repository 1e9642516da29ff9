#include "app/core/editor/media/image_toolbar_logic.h"

#include <gtest/gtest.h>

using namespace app::editor;

TEST(EditorMediaToolbarLogic, ToolbarShowsOnlyWhileTheImageIsInViewWithRoomAbove) {
  const QRectF view(0, 100, 800, 500);  // top 100, bottom 600
  struct Case {
    QRectF image;
    double toolbar;
    bool shows;
  } cases[] = {
      {{10, 300, 200, 100}, 40, true},
      {{10, 150, 200, 100}, 40, true},    // 150 - 10 - 40 = 100: just fits
      {{10, 149.6, 200, 100}, 40, true},  // 99.6: within the half pixel
      {{10, 149, 200, 100}, 40, false},   // 99
      {{10, 156, 200, 100}, 44, true},    // 102
      {{10, 610, 200, 100}, 40, false},   // below the view
      {{10, -20, 200, 100}, 40, false},   // above the view
      {{900, 300, 200, 100}, 40, false},  // right of the view
  };
  for (const Case& c : cases) {
    EXPECT_EQ(imageToolbarShouldShow(c.image, view, c.toolbar), c.shows) << c.image.top() << " " << c.image.left();
  }
  EXPECT_TRUE(imageToolbarShouldShow(std::nullopt, view, 40));
  EXPECT_TRUE(imageToolbarShouldShow(QRectF(10, -500, 5, 5), std::nullopt, 40));
}

TEST(EditorMediaToolbarLogic, RotateStepsCounterClockwise) {
  EXPECT_EQ(rotatedCounterClockwise(0), 3);
  EXPECT_EQ(rotatedCounterClockwise(3), 2);
  EXPECT_EQ(rotatedCounterClockwise(2), 1);
  EXPECT_EQ(rotatedCounterClockwise(1), 0);
}

TEST(EditorMediaToolbarLogic, SizeMenuKeepsTheAspectAndCommitsTheWidthAsAFraction) {
  // Natural 800 x 600 in a 1000 x 1000 editor without a fraction: shown at 500 x 375.
  const QSizeF natural(800, 600);
  const QSizeF display = sizeMenuDisplaySize(std::nullopt, natural, 1000, 1000);
  EXPECT_EQ(display, QSizeF(500, 375));
  const auto aspect = sizeMenuAspect(natural, display);
  ASSERT_TRUE(aspect);
  EXPECT_EQ(sizeMenuOtherField("400", true, aspect), 300);
  EXPECT_EQ(sizeMenuCommitFraction("400", 1000), 0.4);
  EXPECT_EQ(sizeMenuOtherField(" 900 ", false, aspect), 1200);
  EXPECT_EQ(sizeMenuCommitFraction("1200", 1000), 1.0);
  EXPECT_EQ(sizeMenuCommitFraction("10", 1000), 0.05);
  // Fields that hold no number above 0 change and commit nothing.
  for (const char* bad : {"", "abc", "0", "-5", "nan", "inf"}) {
    EXPECT_FALSE(sizeMenuOtherField(bad, true, aspect)) << bad;
    EXPECT_FALSE(sizeMenuCommitFraction(bad, 1000)) << bad;
  }
  EXPECT_FALSE(sizeMenuCommitFraction("400", 0));
  EXPECT_FALSE(sizeMenuOtherField("400", true, std::nullopt));
}

TEST(EditorMediaToolbarLogic, SizeMenuStartAndPresets) {
  // A stored fraction of W; no natural size: W wide and square; W 400 when unknown.
  EXPECT_EQ(sizeMenuDisplaySize(0.5, QSizeF(800, 600), 1000, 1000), QSizeF(500, 375));
  EXPECT_EQ(sizeMenuDisplaySize(std::nullopt, std::nullopt, 600, 500), QSizeF(600, 600));
  EXPECT_EQ(sizeMenuDisplaySize(std::nullopt, std::nullopt, 0, 0), QSizeF(400, 400));
  EXPECT_EQ(sizeMenuAspect(std::nullopt, QSizeF(300, 150)), 2.0);
  EXPECT_FALSE(sizeMenuAspect(std::nullopt, QSizeF(300, 0)));
  // Presets are a share of the natural width (100 % = the picture's own pixel width).
  EXPECT_EQ(sizeMenuPresetFraction(100, QSizeF(300, 200), 500, 1000), 0.3);
  EXPECT_EQ(sizeMenuPresetFraction(50, QSizeF(800, 600), 500, 1000), 0.4);
  EXPECT_EQ(sizeMenuPresetFraction(100, QSizeF(4000, 3000), 500, 1000), 1.0);
  EXPECT_EQ(sizeMenuPresetFraction(25, std::nullopt, 600, 1000), 0.15);
  EXPECT_EQ(sizeMenuPresetFraction(25, QSizeF(100, 100), 500, 1000), 0.05);
  EXPECT_FALSE(sizeMenuPresetFraction(50, std::nullopt, 0, 1000));
  EXPECT_FALSE(sizeMenuPresetFraction(50, QSizeF(100, 100), 500, 0));
}
