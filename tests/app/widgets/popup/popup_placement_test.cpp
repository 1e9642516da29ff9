#include <gtest/gtest.h>

#include <cmath>

#include "app/widgets/popup/popup_placement.h"

namespace app::widgets {
namespace {

TEST(MenuBudgetFor, SevenTenthsOfTheSpaceLessTheMarginWithAFloor) {
  const struct { qreal space, budget; } cases[] = {
      {300, 204.4}, {40, 33.6}, {8, 33.6}, {56, 33.6}, {1000, 694.4}, {-50, 33.6},
  };
  for (const auto& c : cases) EXPECT_NEAR(menuBudgetFor(c.space), c.budget, 1e-9) << c.space;
}

// A menu under a box may take the room below it, less 8, but never less than 48.
TEST(MenuMaxHeightBelow, RoomUnderTheBoxLessTheMarginWithAFloor) {
  struct Case {
    int bottom, top, height, max;
  };
  for (const Case& c : {Case{720, 100, 30, 582}, Case{720, 600, 30, 82}, Case{720, 650, 30, 48},
                        Case{720, 700, 30, 48}, Case{350, 0, 30, 312}}) {
    EXPECT_EQ(menuMaxHeightBelow(c.bottom, c.top, c.height), c.max) << c.bottom << " " << c.top;
  }
}

TEST(ShouldPopupAbove, OnlyWhenTheHintMissesBelowAndAboveHasMoreRoom) {
  const struct { qreal above, below, hint; bool expected; } cases[] = {
      {500, 100, 0, false},                     // no hint: always below
      {500, 100, -5, false},
      {500, 100, 40, false},                    // fits the budget below (64.4)
      {500, 100, menuBudgetFor(100), false},    // exactly the budget still fits
      {500, 100, 200, true},
      {50, 100, 200, false},                    // less room above
      {100, 100, 200, false},                   // equal budgets stay below
      {30, 20, 200, false},                     // both floors are 33.6
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shouldPopupAbove(c.above, c.below, c.hint), c.expected) << c.above << " " << c.below << " " << c.hint;
  }
}

struct PlaceCase {
  const char* name;
  AnchoredPopupData entry;
  QSizeF popupSize;
  QRectF expected;
  QPointF origin{0, 0};
};

AnchoredPopupData at(qreal x, qreal y, qreal w, qreal h) {
  AnchoredPopupData e;
  e.anchorOffset = {x, y};
  e.anchorWidth = w;
  e.anchorHeight = h;
  return e;
}

template <typename F>
AnchoredPopupData with(AnchoredPopupData e, F change) {
  change(e);
  return e;
}

TEST(PlacePopup, RulesInALayerOf1000x700) {
  const QSizeF layer(1000, 700);
  const PlaceCase cases[] = {
      {"below the anchor", at(100, 200, 80, 30), {180, 150}, {100, 235, 180, 150}},
      {"width hint past the right edge: right edges meet",
       with(at(800, 100, 40, 20), [](auto& e) { e.popupWidth = 300; }), {300, 100}, {540, 125, 300, 100}},
      {"width hint that fits keeps the anchor's left",
       with(at(600, 100, 40, 20), [](auto& e) { e.popupWidth = 300; }), {300, 100}, {600, 125, 300, 100}},
      {"no width hint near the right edge: only held at W - 8", at(995, 100, 4, 20), {200, 100},
       {992, 125, 200, 100}},
      {"left edge held 8 from the layer's left", at(2, 100, 40, 20), {200, 100}, {8, 125, 200, 100}},
      {"hinted bottom past the margin is shifted up",
       with(at(300, 575, 80, 20), [](auto& e) { e.popupHeight = 200; }), {180, 200}, {300, 492, 180, 200}},
      {"no shift when the top would pass the top margin",
       with(at(300, 0, 80, 15), [](auto& e) { e.popupHeight = 900; }), {180, 900}, {300, 20, 180, 900}},
      {"above the anchor",
       with(at(300, 600, 80, 20), [](auto& e) { e.popupHeight = 200; e.above = true; }), {180, 200},
       {300, 395, 180, 200}},
      {"above, clamped to the top margin",
       with(at(300, 50, 80, 20), [](auto& e) { e.popupHeight = 200; e.above = true; }), {180, 200},
       {300, 8, 180, 200}},
      {"lift and correction move it up",
       with(at(100, 200, 80, 30), [](auto& e) { e.extraLift = 10; e.verticalCorrection = 30; }), {180, 150},
       {100, 195, 180, 150}},
      {"top clamped to H - 8 without a hint", at(100, 690, 80, 30), {180, 150}, {100, 692, 180, 150}},
      {"centred right of the sidebar, ignoring the anchor",
       with(at(900, 650, 80, 30), [](auto& e) { e.centered = true; }), {400, 300}, {458, 200, 400, 300}},
      {"centred and limited to the area",
       with(at(0, 0, 0, 0), [](auto& e) { e.centered = true; }), {900, 900}, {324, 8, 668, 684}},
      {"side right, top aligned", with(at(300, 100, 180, 40), [](auto& e) { e.sideRight = true; }), {200, 300},
       {488, 100, 200, 300}},
      {"side right, clamped", with(at(900, 3, 180, 40), [](auto& e) { e.sideRight = true; }), {200, 300},
       {992, 8, 200, 300}},
      {"right edges aligned", with(at(700, 100, 100, 20), [](auto& e) { e.alignRight = true; }), {250, 80},
       {550, 125, 250, 80}},
      {"right edges aligned, gap clamped to 8", with(at(950, 100, 100, 20), [](auto& e) { e.alignRight = true; }),
       {250, 80}, {742, 125, 250, 80}},
      {"centred wins over side right and align right",
       with(at(0, 0, 0, 0), [](auto& e) { e.centered = e.sideRight = e.alignRight = true; }), {100, 100},
       {608, 300, 100, 100}},
      {"layer origin is subtracted", at(150, 240, 80, 30), {180, 150}, {100, 235, 180, 150}, {50, 40}},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(placePopup(c.entry, layer, c.origin, c.popupSize), c.expected) << c.name;
  }
}

TEST(PlacePopup, MaximumSizesAndRoom) {
  AnchoredPopupData panel = at(100, 200, 80, 30);
  EXPECT_EQ(popupMaxSize(panel, {1000, 700}).width(), 984);
  EXPECT_EQ(popupMaxSize(panel, {100, 700}).width(), 120);
  EXPECT_TRUE(std::isinf(popupMaxSize(panel, {1000, 700}).height()));
  AnchoredPopupData transparent = panel;
  transparent.transparent = true;
  EXPECT_TRUE(std::isinf(popupMaxSize(transparent, {1000, 700}).width()));
  AnchoredPopupData centred = panel;
  centred.centered = true;
  EXPECT_EQ(popupMaxSize(centred, {400, 100}), QSizeF(120, 120));

  EXPECT_EQ(popupAvailableHeight(panel, {1000, 700}, {0, 0}), 470);  // below: 700 - 230
  AnchoredPopupData above = panel;
  above.above = true;
  EXPECT_EQ(popupAvailableHeight(above, {1000, 700}, {0, 40}), 160);  // above: anchor top in the layer
}

TEST(MeasuredCorrection, MovesUpByTheOverflowUntilItFitsOrReachesTheTop) {
  const QSizeF layer(1000, 700);
  AnchoredPopupData e = with(at(300, 400, 80, 20), [](auto& d) { d.popupHeight = 200; });
  EXPECT_EQ(popupTop(e, layer, {}), 425);

  EXPECT_EQ(measuredCorrection(e, layer, {}, 200), std::nullopt);  // fits
  const auto first = measuredCorrection(e, layer, {}, 320);      // 425 + 320 - 692
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 53);
  const AnchoredPopupData corrected = e.copyWith(*first);
  EXPECT_EQ(popupTop(corrected, layer, {}), 372);
  EXPECT_EQ(measuredCorrection(corrected, layer, {}, 320), std::nullopt);

  // Taller than the layer allows: corrected once, then held at the top margin.
  const auto tall = measuredCorrection(e, layer, {}, 900);
  ASSERT_TRUE(tall);
  const AnchoredPopupData atTop = e.copyWith(*tall);
  EXPECT_EQ(popupTop(atTop, layer, {}), 8);
  EXPECT_EQ(measuredCorrection(atTop, layer, {}, 900), std::nullopt);

  // Only hinted popups with the default placement are measured.
  AnchoredPopupData noHint = at(300, 600, 80, 20);
  EXPECT_EQ(measuredCorrection(noHint, layer, {}, 300), std::nullopt);
  AnchoredPopupData side = with(e, [](auto& d) { d.sideRight = true; });
  EXPECT_EQ(measuredCorrection(side, layer, {}, 900), std::nullopt);
}

TEST(AnchoredPopupData, CopyWithChangesOnlyTheCorrection) {
  AnchoredPopupData e = with(at(1, 2, 3, 4), [](auto& d) {
    d.popupKey = 7;
    d.tag = QStringLiteral("contextMenu");
    d.extraLift = 5;
  });
  const AnchoredPopupData c = e.copyWith(12);
  EXPECT_EQ(c.verticalCorrection, 12);
  EXPECT_EQ(c.popupKey, 7u);
  EXPECT_EQ(c.tag, QStringLiteral("contextMenu"));
  EXPECT_EQ(c.extraLift, 5);
  EXPECT_EQ(c.anchorOffset, QPointF(1, 2));
}

}  // namespace
}  // namespace app::widgets
