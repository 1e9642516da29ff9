#include "app/modules/screenshot/model/toolbar_placement.h"

#include <gtest/gtest.h>

using namespace app::screenshot;

TEST(ToolbarPlacementTest, Table) {
  const QSizeF page(1920, 1080);
  struct Case { QRectF sel; QRectF rect; bool above; const char* what; };
  const Case cases[] = {
      {QRectF(600, 200, 800, 400), QRectF(930, 610, 470, 34), false, "below, right-aligned"},
      {QRectF(600, 700, 800, 340), QRectF(930, 656, 470, 34), true, "bottom too close: above"},
      {QRectF(600, 700, 800, 336), QRectF(930, 1046, 470, 34), false, "exactly 44 px left: below"},
      {QRectF(600, 700, 800, 380), QRectF(930, 656, 470, 34), true, "touching the bottom"},
      {QRectF(0, 0, 1920, 1080), QRectF(1450, 1046, 470, 34), false, "whole page, equal rooms: below, clamped"},
      {QRectF(0, 20, 1920, 1060), QRectF(1450, 0, 470, 34), true, "more room above, clamped"},
      {QRectF(10, 100, 100, 100), QRectF(0, 210, 470, 34), false, "near the left edge"},
  };
  for (const Case& c : cases) {
    const ToolbarPlacement t = toolbarRect(page, c.sel);
    EXPECT_EQ(t.rect, c.rect) << c.what;
    EXPECT_EQ(t.above, c.above) << c.what;
  }
  // a page narrower than the toolbar
  EXPECT_EQ(toolbarRect(QSizeF(300, 200), QRectF(10, 10, 50, 50)).rect.left(), 0);
}

TEST(ToolbarPlacementTest, OptionBarAndMenus) {
  const QSizeF page(1920, 1080);
  ToolbarPlacement below{QRectF(930, 610, 470, 34), false};
  ToolbarPlacement above{QRectF(930, 656, 470, 34), true};
  EXPECT_EQ(optionsTop(page, below), 649);
  EXPECT_EQ(optionsTop(page, above), 609);
  EXPECT_EQ(optionsLeft(page, below, 0), 930);
  EXPECT_EQ(optionsLeft(page, below, 1200), 720);  // pulled back from the right edge
  EXPECT_EQ(optionsLeft(QSizeF(500, 500), below, 900), 0);
  EXPECT_EQ(arrowPanelTop(page, below, 649), 697);
  EXPECT_EQ(arrowPanelTop(page, above, 609), 475);
  EXPECT_EQ(arrowPanelTop(page, below, 1000), 952);  // clamped inside the page

  const MenuLayout up = textPanelLayout(page, true, 609, 640);
  EXPECT_EQ(up.height, 300);
  EXPECT_EQ(up.top, 303);
  const MenuLayout upSmall = textPanelLayout(page, true, 50, 80);
  EXPECT_EQ(upSmall.height, 40);
  EXPECT_EQ(upSmall.top, 4);
  // a box 100 px above the bottom: opens 6 px below it and stays 4 px inside the page
  const MenuLayout down = textPanelLayout(page, false, 900, 980);
  EXPECT_EQ(down.top, 986);
  EXPECT_EQ(down.height, 90);
  EXPECT_EQ(textPanelLayout(page, false, 900, 1078).height, 0);
}

TEST(ToolbarPlacementTest, HoverTip) {
  const QSizeF page(1920, 1080);
  EXPECT_EQ(hoverTipRect(page, 2, QRectF(100, 500, 34, 34)), QRectF(93, 470, 48, 24));
  // near the top: below the button
  EXPECT_EQ(hoverTipRect(page, 2, QRectF(100, 10, 34, 34)).top(), 50);
  // near the left edge, and a label wider than the page
  EXPECT_EQ(hoverTipRect(page, 2, QRectF(0, 500, 10, 34)).left(), 4);
  const QRectF wide = hoverTipRect(QSizeF(200, 100), 100, QRectF(50, 50, 10, 10));
  EXPECT_EQ(wide.width(), 192);
  EXPECT_EQ(wide.left(), 4);
}

TEST(ToolbarPlacementTest, SelectionOnScreen) {
  // a 4K image on a 1920 x 1080 page: half scale, no offset
  EXPECT_EQ(selectionOnScreen(QSizeF(1920, 1080), QSizeF(3840, 2160), QRectF(100, 200, 400, 600)),
            QRectF(50, 100, 200, 300));
  // letterboxed: a square image on a wide page is centred
  EXPECT_EQ(selectionOnScreen(QSizeF(200, 100), QSizeF(100, 100), QRectF(0, 0, 100, 100)), QRectF(50, 0, 100, 100));
  EXPECT_DOUBLE_EQ(clampLoWins(5, 10, 0), 10);
}
