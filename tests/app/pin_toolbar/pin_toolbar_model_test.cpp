/*
 * Checks the toolbar's state and arithmetic without any widget or channel: how loosely typed
 * messages are taken into the model, how the wheel changes a style value, where a tip is placed,
 * and how a layout becomes a window size and region. Messages of the wrong type are mixed in on
 * purpose to show which values are ignored. Measuring remembers the last result in the model, and
 * start data clears that memory, so a test needs a fresh model wherever it expects a new result.
 */
#include "app/modules/screenshot/pin_toolbar_window/pin_toolbar_model.h"

#include <gtest/gtest.h>

using namespace app::screenshot;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

EncodableValue k(const char* s) { return EncodableValue(std::string(s)); }

// Two entries have the wrong type on purpose: canRedo is the integer 1 and the font list holds a
// 3. Neither may get through.
EncodableMap stateMap(const char* tool, EncodableMap style = {}) {
  return {{k("tool"), k(tool)}, {k("canUndo"), EncodableValue(true)}, {k("canRedo"), EncodableValue(int32_t(1))},
          {k("isDark"), EncodableValue(false)}, {k("style"), EncodableValue(std::move(style))},
          {k("fonts"), EncodableValue(EncodableList{k("Noto Sans"), EncodableValue(3), k("Serif")})}};
}

}  // namespace

TEST(PinToolbarModel, StartDataAndStateMessages) {
  PinToolbarModel m;
  // A leftover signature, so the test can see start data clear it; otherwise an unchanged layout
  // would not be reported again after the host placed the window anew.
  m.lastSignature = "old";
  m.applyInit({{k("isDark"), EncodableValue(int32_t(1))},  // not a bool: light
               {k("roomBelow"), EncodableValue(12.9)},
               {k("roomRight"), EncodableValue(int64_t(40))},
               {k("tipLane"), EncodableValue(-3.0)},
               {k("stackAbove"), EncodableValue(int32_t(1))}});
  EXPECT_FALSE(m.isDark);
  // Fractions are cut off, not rounded: 12.9 becomes 12.
  EXPECT_EQ(m.roomBelow, 12);
  EXPECT_EQ(m.roomRight, 40);
  // The negative lane height is refused and 34 stands.
  EXPECT_DOUBLE_EQ(m.tipLane, 34);
  EXPECT_FALSE(m.stackAbove);
  EXPECT_TRUE(m.lastSignature.isEmpty());

  // The first tool adopts the page's style; later snapshots keep the bar's own values.
  m.applyState(stateMap("pen", {{k("penStroke"), EncodableValue(int32_t(5))},
                                {k("paintColor"), EncodableValue(int64_t(0xFF1E88E5))},
                                {k("arrowStyle"), k("hollow")},
                                {k("textFontFamily"), k("__default__")},
                                {k("textFontSize"), EncodableValue(int32_t(24))},
                                {k("mosaicBlock"), EncodableValue()}}));
  EXPECT_EQ(m.tool, AnnotationTool::pen);
  EXPECT_TRUE(m.canUndo);
  EXPECT_FALSE(m.canRedo);  // only true counts
  EXPECT_DOUBLE_EQ(m.number("penStroke", 0), 5);
  EXPECT_EQ(m.paintColor(), 0xFF1E88E5u);
  EXPECT_EQ(m.arrowStyle, ArrowStyle::hollow);
  // The marker "__default__" is stored as no family at all, not as a font name.
  EXPECT_FALSE(m.fontFamily.has_value());
  EXPECT_DOUBLE_EQ(m.fontSize, 24);
  // The fallback passed here is 0, so the 10 shows that the model still holds its own value.
  EXPECT_DOUBLE_EQ(m.number("mosaicBlock", 0), 10);  // a null value is not taken
  EXPECT_EQ(m.fonts, (QStringList{"Noto Sans", "Serif"}));

  m.fontOpen = true;
  m.applyState(stateMap("pen", {{k("penStroke"), EncodableValue(2.0)}}));
  // The second snapshot said 2, but the tool was already pen, so the 5 adopted first is kept.
  EXPECT_DOUBLE_EQ(m.number("penStroke", 0), 5);
  EXPECT_TRUE(m.fontOpen);  // same tool: the panel stays
  m.applyState(stateMap("text"));
  EXPECT_FALSE(m.fontOpen);  // another tool closes it
  m.applyState(stateMap("bogus"));
  // An unknown tool name falls back to none instead of keeping the text tool.
  EXPECT_EQ(m.tool, AnnotationTool::none);
}

TEST(PinToolbarModel, WheelStepsAndTips) {
  // A positive dy raises the value and a negative one lowers it, with steps that depend on the
  // key: 3 to 3.5 for shapeStroke, 12 to 11 for markerStroke, 10 to 8 for mosaicBlock. At a limit
  // the result is the limit itself, as with 8 staying 8; nullopt means the wheel does not apply,
  // as for textFontSize.
  const struct { const char* key; double value, dy; std::optional<double> want; } steps[] = {
      {"shapeStroke", 3, 1, 3.5}, {"shapeStroke", 8, 1, 8},     {"arrowWidth", 2, -1, 2},  {"penStroke", 5.9, 1, 6},
      {"markerStroke", 12, -1, 11}, {"mosaicBlock", 18, 1, 18}, {"mosaicBlock", 10, -1, 8}, {"eraserRadius", 2, -1, 2},
      {"eraserRadius", 6, 0, std::nullopt},  // a sideways wheel changes nothing
      {"textFontSize", 18, 1, std::nullopt},
  };
  for (const auto& s : steps) EXPECT_EQ(pinStyleWheelStep(s.key, s.value, s.dy), s.want) << s.key << " " << s.value;

  PinToolbarModel m;
  m.tipText = QStringLiteral("粗细");
  m.tipAnchor = QRectF(100, 34, 34, 34);  // a tool-row button
  // Two characters give a tip 48 wide, centred on the button: 100 + 17 = 117, less 24. Its top is
  // 34 - 24 - 6 = 4, a gap of 6 above the button.
  EXPECT_EQ(m.tipRectFor(426), QRectF(117 - 24, 4, 48, 24));
  m.tipAnchor = QRectF(10, 20, 34, 36);  // above the lane's bottom: below the control
  // Above the control the top would be 20 - 30 = -10, outside the window, so the tip goes 6 under
  // the anchor's bottom: 20 + 36 + 6 = 62.
  EXPECT_EQ(m.tipRectFor(426).top(), 62);
  m.tipText = QString(30, QChar('x'));  // 440 wide, clamped to x - 8
  // 426 less a margin of 4 on either side.
  EXPECT_EQ(m.tipRectFor(426).width(), 418);
  EXPECT_EQ(m.tipRectFor(426).left(), 4);
}

TEST(PinToolbarModel, MeasurementGivesSizeMenuSideAndRegion) {
  // Sizes are the content's extent times the ratio: 426 × 68 at 1.5 gives 639 × 102, and options
  // from 76 to 118 give a height of 118. With 40 below, the gap of 8 and the bar of 42 do not fit,
  // so the menu goes above. Options 526 wide stick out 100 past the row; with 40 free on the
  // right, the remaining 60 become the left inset.
  const struct {
    const char* name;
    double ratio;
    AnnotationTool tool;
    long long roomBelow, roomRight;
    bool stackAbove;
    std::optional<QRectF> options;
    int w, h;
    bool menuAbove;
    double inset;
  } cases[] = {
      {"no tool", 1, AnnotationTool::none, 1000, 1000, false, std::nullopt, 426, 68, false, 0},
      {"no tool at 1.5", 1.5, AnnotationTool::none, 1000, 1000, false, std::nullopt, 639, 102, false, 0},
      {"options below", 1, AnnotationTool::pen, 1000, 1000, false, QRectF(0, 76, 300, 42), 426, 118, false, 0},
      {"no room below", 1, AnnotationTool::pen, 40, 1000, false, QRectF(0, 76, 300, 42), 426, 118, true, 0},
      {"stacked above, no tool", 1, AnnotationTool::none, 1000, 1000, true, std::nullopt, 426, 68, true, 0},
      {"options wider than the room", 1, AnnotationTool::text, 1000, 40, false, QRectF(0, 76, 526, 42), 526, 118,
       false, 60},
  };
  for (const auto& c : cases) {
    // A new model for each case, because the signature of the previous result would otherwise
    // carry over.
    PinToolbarModel m;
    m.tool = c.tool;
    m.roomBelow = c.roomBelow;
    m.roomRight = c.roomRight;
    m.stackAbove = c.stackAbove;
    PinToolbarMeasure in;
    in.ratio = c.ratio;
    in.toolRow = QRectF(0, 34, 426, 34);
    in.options = c.options;
    bool moved = false;
    const auto r = measurePinToolbar(m, in, &moved);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(r->w, c.w) << c.name;
    EXPECT_EQ(r->h, c.h) << c.name;
    EXPECT_EQ(r->menuAbove, c.menuAbove) << c.name;
    EXPECT_DOUBLE_EQ(r->leftInset, c.inset) << c.name;
    // The region stays in unscaled coordinates even at ratio 1.5, unlike the width and height, and
    // the tool row always comes first.
    EXPECT_EQ(r->rgn.front(), QRectF(0, 34, 426, 34)) << c.name;
    EXPECT_EQ(r->rgn.size(), c.options ? 2u : 1u) << c.name;
    // The same layout once more: nothing new to send.
    EXPECT_FALSE(measurePinToolbar(m, in, &moved).has_value()) << c.name;
  }
  // A tip widens the region.
  PinToolbarModel m;
  m.tipText = QStringLiteral("复制到剪贴板");
  m.tipAnchor = QRectF(358, 34, 34, 34);
  PinToolbarMeasure in;
  in.toolRow = QRectF(0, 34, 426, 34);
  bool moved = false;
  const auto r = measurePinToolbar(m, in, &moved);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->rgn.size(), 2u);
  // Centred on the button the tip would span 323 to 427, past the right margin at 422, so it is
  // moved left to start at 318.
  EXPECT_EQ(r->rgn[1], QRectF(426 - 104 - 4, 4, 104, 24));
  const EncodableMap args = resizeArgs(*r);
  const auto* list = args.at(k("rgn")).getIf<EncodableList>();
  ASSERT_NE(list, nullptr);
  // The message must carry both rectangles, row and tip, or the host would cut the tip away.
  EXPECT_EQ(list->size(), 2u);
}
