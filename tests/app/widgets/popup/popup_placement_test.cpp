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

// Every placement meets or flips around its anchor and keeps the popup inside the
// layer's margins on all four sides; where there is room, a popup opens where it always
// did (below the anchor at its left edge).
TEST(PlacePopup, RulesInALayerOf1000x700) {
  const QSizeF layer(1000, 700);
  const PlaceCase cases[] = {
      {"below the anchor", at(100, 200, 80, 30), {180, 150}, {100, 235, 180, 150}},
      {"past the right edge: right edges meet",
       with(at(800, 100, 40, 20), [](auto& e) { e.popupWidth = 300; }), {300, 100}, {540, 125, 300, 100}},
      {"a width that fits keeps the anchor's left",
       with(at(600, 100, 40, 20), [](auto& e) { e.popupWidth = 300; }), {300, 100}, {600, 125, 300, 100}},
      {"flipped by the width it takes, not by a wider hint",
       with(at(700, 100, 40, 20), [](auto& e) { e.popupWidth = 600; }), {180, 100}, {700, 125, 180, 100}},
      {"a point near the right edge: the right edge on the point", at(900, 100, 0, 0), {180, 100},
       {720, 105, 180, 100}},
      {"near the right edge without a hint: right edges meet, inside the right margin", at(995, 100, 4, 20),
       {200, 100}, {792, 125, 200, 100}},
      {"left edge held 8 from the layer's left", at(2, 100, 40, 20), {200, 100}, {8, 125, 200, 100}},
      {"wider than the layer: held at the left margin", at(100, 100, 0, 0), {1200, 100}, {8, 105, 1200, 100}},
      {"bottom past the margin is shifted up",
       with(at(300, 575, 80, 20), [](auto& e) { e.popupHeight = 200; }), {180, 200}, {300, 492, 180, 200}},
      {"a hint taller than the popup does not shift it",
       with(at(300, 450, 80, 20), [](auto& e) { e.popupHeight = 260; }), {180, 200}, {300, 475, 180, 200}},
      {"taller than the layer: held at the top margin",
       with(at(300, 0, 80, 15), [](auto& e) { e.popupHeight = 900; }), {180, 900}, {300, 8, 180, 900}},
      {"without a hint near the bottom: held inside the bottom margin", at(100, 690, 80, 30), {180, 150},
       {100, 542, 180, 150}},
      {"above the anchor",
       with(at(300, 600, 80, 20), [](auto& e) { e.popupHeight = 200; e.above = true; }), {180, 200},
       {300, 395, 180, 200}},
      {"above, shorter than its hint: its bottom meets the anchor",
       with(at(300, 600, 80, 20), [](auto& e) { e.popupHeight = 256; e.above = true; }), {180, 198},
       {300, 397, 180, 198}},
      {"above, clamped to the top margin",
       with(at(300, 50, 80, 20), [](auto& e) { e.popupHeight = 200; e.above = true; }), {180, 200},
       {300, 8, 180, 200}},
      {"lift and correction move it up",
       with(at(100, 200, 80, 30), [](auto& e) { e.extraLift = 10; e.verticalCorrection = 30; }), {180, 150},
       {100, 195, 180, 150}},
      {"centred right of the sidebar, ignoring the anchor",
       with(at(900, 650, 80, 30), [](auto& e) { e.centered = true; }), {400, 300}, {458, 200, 400, 300}},
      {"centred and limited to the area",
       with(at(0, 0, 0, 0), [](auto& e) { e.centered = true; }), {900, 900}, {324, 8, 668, 684}},
      {"side right, top aligned", with(at(300, 100, 180, 40), [](auto& e) { e.sideRight = true; }), {200, 300},
       {488, 100, 200, 300}},
      {"side right without room on the right: left of the anchor",
       with(at(700, 3, 180, 40), [](auto& e) { e.sideRight = true; }), {200, 300}, {492, 8, 200, 300}},
      {"side right without room on either side: inside the right margin",
       with(at(150, 100, 700, 40), [](auto& e) { e.sideRight = true; }), {200, 300}, {792, 100, 200, 300}},
      {"side right near the bottom: inside the bottom margin",
       with(at(300, 600, 180, 40), [](auto& e) { e.sideRight = true; }), {200, 300}, {488, 392, 200, 300}},
      {"right edges aligned", with(at(700, 100, 100, 20), [](auto& e) { e.alignRight = true; }), {250, 80},
       {550, 125, 250, 80}},
      {"right edges aligned, gap clamped to 8", with(at(950, 100, 100, 20), [](auto& e) { e.alignRight = true; }),
       {250, 80}, {742, 125, 250, 80}},
      {"right aligned near the left edge: inside the left margin",
       with(at(10, 100, 50, 20), [](auto& e) { e.alignRight = true; }), {250, 80}, {8, 125, 250, 80}},
      {"centred wins over side right and align right",
       with(at(0, 0, 0, 0), [](auto& e) { e.centered = e.sideRight = e.alignRight = true; }), {100, 100},
       {608, 300, 100, 100}},
      {"layer origin is subtracted", at(150, 240, 80, 30), {180, 150}, {100, 235, 180, 150}, {50, 40}},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(placePopup(c.entry, layer, c.origin, c.popupSize), c.expected) << c.name;
  }
}

// On a large screen at scale 1 the menus open where they always did: a menu under its
// button at the button's left edge, a task's menu 5 px under the point it was opened at,
// a wide cascade menu hinted wider than it is, and one that opens above a low anchor.
TEST(PlacePopup, OnALargeScreenMenusOpenWhereTheyDid) {
  const QSizeF layer(1828, 1045);  // 1920 x 1080 less the navigation and the title bar
  const PlaceCase cases[] = {
      {"a chip's menu", with(at(700, 100, 80, 26), [](auto& e) { e.popupWidth = 180; e.popupHeight = 122; }),
       {180, 122}, {700, 131, 180, 122}},
      {"a task's menu at its point", with(at(1200, 400, 0, 0), [](auto& e) { e.popupHeight = 338; }), {180, 300},
       {1200, 405, 180, 300}},
      {"the sort menu, hinted 385 wide", with(at(1500, 120, 52, 26), [](auto& e) { e.popupWidth = 385; e.popupHeight = 150; }),
       {180, 150}, {1500, 151, 180, 150}},
      {"a category menu above a low anchor",
       with(at(20, 980, 300, 36), [](auto& e) { e.popupWidth = 180; e.popupHeight = 198; e.above = true; }), {180, 198},
       {20, 777, 180, 198}},
  };
  for (const PlaceCase& c : cases) EXPECT_EQ(placePopup(c.entry, layer, c.origin, c.popupSize), c.expected) << c.name;
}

// What the layer does with a popup larger than the part that hangs on the anchor: moved
// as little as it takes to lie inside the margins.
TEST(KeepInRoom, MovesThePopupInsideTheMarginsAsLittleAsItTakes) {
  const QSizeF room(1000, 700);
  const struct {
    const char* name;
    QRectF popup, expected;
  } cases[] = {
      {"inside: unchanged", {100, 100, 385, 300}, {100, 100, 385, 300}},
      {"past the right margin", {700, 100, 385, 300}, {607, 100, 385, 300}},
      {"past the bottom margin", {100, 500, 385, 300}, {100, 392, 385, 300}},
      {"past the left and top margins", {-50, 2, 385, 300}, {8, 8, 385, 300}},
      {"fits only without the margins: centred", {300, 100, 990, 696}, {5, 2, 990, 696}},
      {"larger than the room: the top-left margins win", {300, 300, 1200, 900}, {8, 8, 1200, 900}},
  };
  for (const auto& c : cases) EXPECT_EQ(keepInRoom(c.popup, room), c.expected) << c.name;
}

// A panel opened beside a popup's panel: the preferred side where it fits, else the side
// where it fits, else the side with more room.
TEST(SidePanelSide, ThePreferredSideWhereThePanelFitsElseTheOneWithRoom) {
  const QSizeF room(1000, 700);
  using S = SidePanelSide;
  const struct {
    const char* name;
    QRectF beside;
    S preferred, expected;
  } cases[] = {
      {"room on both sides", {400, 100, 180, 200}, S::right, S::right},
      {"room on both sides, left preferred", {400, 100, 180, 200}, S::left, S::left},
      {"no room on the right", {700, 100, 180, 200}, S::right, S::left},
      {"exactly room on the right", {607, 100, 180, 200}, S::right, S::right},
      {"no room on the left, left preferred", {100, 100, 180, 200}, S::left, S::right},
      {"room on neither side: more on the left", {160, 100, 700, 200}, S::right, S::left},
      {"room on neither side: more on the right", {140, 100, 700, 200}, S::left, S::right},
  };
  for (const auto& c : cases) EXPECT_EQ(sidePanelSide(c.beside, 200, 5, room, c.preferred), c.expected) << c.name;
}

TEST(PlacePopup, MaximumSizesAndRoom) {
  AnchoredPopupData panel = at(100, 200, 80, 30);
  EXPECT_EQ(popupMaxSize(panel, {1000, 700}).width(), 984);
  EXPECT_EQ(popupMaxSize(panel, {100, 700}).width(), 120);
  // No popup is higher than the room within its margins: what does not fit scrolls.
  EXPECT_EQ(popupMaxSize(panel, {1000, 700}).height(), 684);
  EXPECT_EQ(popupMaxSize(panel, {1000, 447}).height(), 431);
  EXPECT_EQ(popupMaxSize(panel, {1000, 40}).height(), 48);
  AnchoredPopupData transparent = panel;
  transparent.transparent = true;
  EXPECT_TRUE(std::isinf(popupMaxSize(transparent, {1000, 700}).width()));
  EXPECT_EQ(popupMaxSize(transparent, {1000, 447}).height(), 431);
  AnchoredPopupData centred = panel;
  centred.centered = true;
  EXPECT_EQ(popupMaxSize(centred, {400, 100}), QSizeF(120, 120));

  EXPECT_EQ(popupAvailableHeight(panel, {1000, 700}, {0, 0}), 470);  // below: 700 - 230
  AnchoredPopupData above = panel;
  above.above = true;
  EXPECT_EQ(popupAvailableHeight(above, {1000, 700}, {0, 40}), 160);  // above: anchor top in the layer
}

// The layout already places a popup by the height it takes, so measuring it afterwards
// finds nothing to correct; a popup taller than the room stays at the top margin.
TEST(MeasuredCorrection, APopupPlacedByItsOwnHeightNeedsNoCorrection) {
  const QSizeF layer(1000, 700);
  AnchoredPopupData e = with(at(300, 400, 80, 20), [](auto& d) { d.popupHeight = 200; });
  EXPECT_EQ(popupTop(e, layer, {}, 0), 425);    // by the hint while nothing was drawn
  EXPECT_EQ(popupTop(e, layer, {}, 200), 425);
  EXPECT_EQ(popupTop(e, layer, {}, 320), 372);  // 425 + 320 - 692 higher
  EXPECT_EQ(popupTop(e, layer, {}, 900), 8);
  for (qreal h : {200.0, 320.0, 900.0}) EXPECT_EQ(measuredCorrection(e, layer, {}, h), std::nullopt) << h;
  // A correction set by a creator is still applied.
  EXPECT_EQ(popupTop(e.copyWith(53), layer, {}, 200), 372);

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

namespace app::widgets {
namespace {

// A popup that is a window of its own (a toolkit menu, the link input) is placed by the
// same rules in the part of the screen the panels leave free.
TEST(PlaceOnAnchor, TheLayerRulesInAScreenRoom) {
  const QRectF room(0, 0, 1366, 728);  // 1366 x 768 less a 40 px panel
  const struct {
    const char* name;
    QRectF anchor;
    QSizeF size;
    bool alignRight;
    QRectF expected;
  } cases[] = {
      {"below, left edges aligned", {100, 100, 120, 30}, {300, 200}, false, {100, 135, 300, 200}},
      {"right-aligned under a button", {600, 100, 20, 20}, {140, 60}, true, {480, 125, 140, 60}},
      {"near the right edge: right edges aligned", {1250, 100, 60, 30}, {300, 200}, false, {1010, 135, 300, 200}},
      {"at the right edge: held inside the margin", {1300, 100, 60, 30}, {300, 200}, false, {1058, 135, 300, 200}},
      {"near the panel: above the anchor", {100, 600, 120, 30}, {300, 200}, false, {100, 395, 300, 200}},
      {"short room both ways: held inside the margins", {100, 300, 120, 30}, {300, 500}, false, {100, 220, 300, 500}},
  };
  for (const auto& c : cases) EXPECT_EQ(placeOnAnchor(c.anchor, c.size, room, c.alignRight), c.expected) << c.name;
  // A room that does not start at the screen's corner (a second screen, a panel on top).
  EXPECT_EQ(placeOnAnchor({1500, 140, 120, 30}, {300, 200}, {1366, 32, 1920, 1048}), QRectF(1500, 175, 300, 200));
}

}  // namespace
}  // namespace app::widgets
