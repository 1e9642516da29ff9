#include "app/widgets/controls/row_fades.h"

#include <gtest/gtest.h>

using app::widgets::RowFades;

namespace {

const QColor kHover(0, 0, 0, 0x0A);
const QColor kSelected(0x3B, 0x6E, 0xE8, 0x14);
const QColor kNone(0, 0, 0, 0);

TEST(RowFades, MovesToANewColourOver150MsAndReversesFromWhereItIs) {
  RowFades f;
  // First seen hovered: from no background, half way after 75 ms.
  EXPECT_EQ(f.colorAt("a", kHover, 1000).alpha(), 0);
  EXPECT_TRUE(f.animating(1000));
  EXPECT_EQ(f.colorAt("a", kHover, 1075).alpha(), 5);
  EXPECT_EQ(f.colorAt("a", kHover, 1150), kHover);
  EXPECT_FALSE(f.animating(1150));
  // Selected: the hue moves with the alpha; done after 150 ms.
  const QColor mid = f.colorAt("a", kSelected, 2000);
  EXPECT_EQ(mid, kHover) << "a new target starts from the colour shown";
  const QColor half = f.colorAt("a", kSelected, 2075);
  EXPECT_GT(half.blue(), 0x40);
  EXPECT_LT(half.blue(), 0xE8);
  EXPECT_EQ(f.colorAt("a", kSelected, 2150), kSelected);
  // Left half way back to none, then hovered again: it turns from where it was.
  f.colorAt("a", kNone, 3000);
  const QColor back = f.colorAt("a", kNone, 3075);
  EXPECT_EQ(back.alpha(), 0x0A) << "the hue stays while only the alpha falls";
  EXPECT_EQ(back.blue(), 0xE8);
  EXPECT_EQ(f.colorAt("a", kHover, 3075), back);
  EXPECT_EQ(f.colorAt("a", kHover, 3225), kHover);
  // Rows are independent.
  EXPECT_EQ(f.colorAt("b", kNone, 3225), kNone);
  EXPECT_FALSE(f.animating(3225));
}

}  // namespace
