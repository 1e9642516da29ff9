/*
 * Checks how annotation style settings travel as keyed values and how the pin toolbar bridge
 * merges state and passes on actions. styleEntries lists a style in a fixed order, styleMap gives
 * the map that goes through the message codec, and applyStyleKey writes one value back and reports
 * whether it took it. The bridge test sends partial updates and a raw map through one
 * PinToolbarBridge and counts the callbacks.
 */
#include "app/modules/screenshot/window/pin_toolbar_bridge.h"
#include "app/modules/screenshot/model/style_map.h"

#include "engine/method_channel.h"
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <limits>

using namespace app::screenshot;
using engine::EncodableValue;

TEST(StyleMap, FreshSnapshot) {
  const auto entries = styleEntries(AnnotationStyle{});
  ASSERT_EQ(entries.size(), 17u);
  EXPECT_EQ(entries[0].first, "paintColor");
  // 4293212469 is 0xFFE53935, above the int32_t maximum of 2147483647, hence the 64-bit type.
  // Entries are checked by position, so reordering them fails this test.
  EXPECT_EQ(entries[0].second, EncodableValue(int64_t(4293212469)));
  EXPECT_EQ(entries[3].second, EncodableValue(3.0));
  EXPECT_EQ(entries[6].second, EncodableValue(12.0));
  EXPECT_EQ(entries[7].second, EncodableValue(int32_t(10)));
  EXPECT_EQ(entries[8].second, EncodableValue(true));
  EXPECT_EQ(entries[9].second, EncodableValue(int32_t(6)));
  EXPECT_EQ(entries[14].second, EncodableValue("solidThick"));
  EXPECT_EQ(entries[15].second, EncodableValue("__default__"));
  EXPECT_EQ(entries[16], std::make_pair(std::string("textFontSize"), EncodableValue(18.0)));
  // the colour survives the codec as a 64-bit integer
  const auto bytes = engine::StandardMessageCodec::encode(EncodableValue(styleMap(AnnotationStyle{})));
  const auto back = engine::StandardMessageCodec::decode(bytes);
  ASSERT_TRUE(back.value);
  AnnotationStyle s;
  // Cleared first: a fresh style already holds 0xFFE53935, so the check below would pass even if
  // nothing were applied.
  s.paintColor = 0;
  EXPECT_TRUE(applyStyleKey(s, "paintColor", *engine::FindArg(back.value->getIf<engine::EncodableMap>(), "paintColor")));
  EXPECT_EQ(s.paintColor, 0xFFE53935u);
}

TEST(StyleMap, ApplyKeyTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { std::string key; EncodableValue value; bool accepted; std::function<bool(const AnnotationStyle&)> check; };
  // Numbers are rounded and kept in range: 17.5 becomes 18, 80 stops at 72. NaN and infinity are
  // refused and the default stays. Accepted does not mean changed: an unknown arrow name gives
  // solidThick, and the string "true" leaves shapeFilled false.
  const std::vector<Case> cases = {
      {"textFontSize", EncodableValue(80.0), true, [](auto& s) { return s.textFontSize == 72; }},
      {"textFontSize", EncodableValue(0.4), true, [](auto& s) { return s.textFontSize == 1; }},
      {"textFontSize", EncodableValue(17.5), true, [](auto& s) { return s.textFontSize == 18; }},
      {"mosaicBlock", EncodableValue(7.4), true, [](auto& s) { return s.mosaicBlock == 7; }},
      {"mosaicBlock", EncodableValue(0.0), true, [](auto& s) { return s.mosaicBlock == 6; }},
      {"mosaicBlock", EncodableValue(nan), false, [](auto& s) { return s.mosaicBlock == 10; }},
      {"eraserRadius", EncodableValue(int32_t(-5)), true, [](auto& s) { return s.eraserRadius == 2; }},
      {"penStroke", EncodableValue(inf), false, [](auto& s) { return s.penStroke == 3; }},
      {"arrowStyle", EncodableValue("x"), true, [](auto& s) { return s.arrowStyle == ArrowStyle::solidThick; }},
      {"arrowStyle", EncodableValue("hollow"), true, [](auto& s) { return s.arrowStyle == ArrowStyle::hollow; }},
      {"arrowStyle", EncodableValue(int32_t(3)), false, [](auto& s) { return s.arrowStyle == ArrowStyle::solidThick; }},
      {"shapeFilled", EncodableValue("true"), true, [](auto& s) { return !s.shapeFilled; }},
      {"shapeFilled", EncodableValue(true), true, [](auto& s) { return s.shapeFilled; }},
      {"textFontFamily", EncodableValue("Serif"), true, [](auto& s) { return s.textFontFamily == QString("Serif"); }},
      {"nothing", EncodableValue(1.0), false, [](auto&) { return true; }},
  };
  for (const Case& c : cases) {
    AnnotationStyle s;
    EXPECT_EQ(applyStyleKey(s, c.key, c.value), c.accepted) << c.key;
    EXPECT_TRUE(c.check(s)) << c.key << " " << engine::debugString(c.value);
  }
}

TEST(PinToolbarBridgeTest, UpdateKeepsOthersAndDispatchDrops) {
  PinToolbarBridge bridge;
  int announced = 0;
  bridge.onStateChanged = [&] { ++announced; };
  bridge.updateState({QString("pen"), true, false, true, engine::EncodableMap{}, std::nullopt});
  // Sets just the fonts. An empty optional means keep, so the tool and undo state from the first
  // update must survive.
  bridge.updateState({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringList{"Serif"}});
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(bridge.tool, "pen");
  EXPECT_TRUE(bridge.canUndo);
  EXPECT_EQ(bridge.fonts, QStringList{"Serif"});
  int handled = 0;
  bridge.dispatch({"undo", std::nullopt, {}});  // no handler: dropped
  bridge.onAction = [&](const PinToolbarAction& a) {
    ++handled;
    EXPECT_EQ(a.action, "");
  };
  // Without an action key the result carries an empty action, and dispatch still hands it to the
  // handler.
  engine::EncodableMap noAction;
  noAction.emplace(EncodableValue("tool"), EncodableValue("pen"));
  const PinToolbarAction a = PinToolbarBridge::actionFromMap(&noAction);
  EXPECT_EQ(a.tool, QString("pen"));
  bridge.dispatch(a);
  EXPECT_EQ(handled, 1);
}
