/*
 * Drives the pin toolbar widget from the host's end of an in-process messenger link and checks
 * what the widget sends back. Start data and state go out on the bootstrap channel; the toolbar's
 * own calls come back on the second channel, are answered with true and are kept in a list that
 * the tests poll. Start data has to come before state, and most steps wait for a recorded call
 * because the replies arrive through the event loop. Screenshots are composed from the last
 * reported size and region, so they show what a host window cut to that region would show.
 */
#include "app/modules/screenshot/pin_toolbar_window/pin_toolbar_app.h"

#include "app/modules/screenshot/options/tool_options_bar.h"
#include "app/modules/screenshot/ui/tool_row.h"
#include "common/channels/pin_toolbar.h"
#include "engine/method_channel.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

using namespace app::screenshot;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = vorlenta::channels::pin_toolbar;

namespace {

EncodableValue kv(const char* s) { return EncodableValue(std::string(s)); }

// Members are destroyed in reverse order, so the app goes first, before the view, the channels and
// the link it was built on. Keep it declared last.
struct PinToolbarHost : ::testing::Test {
  engine::MessengerLink link;
  engine::MethodChannel bootstrap{link.hostSide(), wire::kBootstrapChannel};
  engine::MethodChannel toolbar{link.hostSide(), wire::kChannel};
  std::vector<std::pair<std::string, EncodableValue>> calls;
  QWidget view;
  std::unique_ptr<PinToolbarApp> app;

  // The handler is set before the app is built, so a call made as early as its constructor would
  // be recorded too.
  void SetUp() override {
    toolbar.setMethodCallHandler([this](const engine::MethodCall& c, std::unique_ptr<engine::MethodResult> r) {
      calls.emplace_back(c.method, c.arguments);
      r->success(EncodableValue(true));
    });
    app = std::make_unique<PinToolbarApp>(link.engineSide(), &view);
    // Both widgets are larger than the content under test (426 wide, over 376 high with a panel
    // open), so opened menus have room and can be grabbed whole.
    view.resize(900, 600);
    app->resize(900, 600);
    view.show();
  }
  // Counts from the start of the test, never reset; the 1, 2 and 3 expected for resize calls are
  // running totals.
  int count(const std::string& m) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == m; }));
  }
  // Searches from the newest call backwards and gives null if the method has not been called yet.
  // The pointer leads into the recorded list, which may reallocate when another call arrives, so
  // fetch it again after each new message.
  const EncodableMap* last(const std::string& m) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->first == m) return it->second.getIf<EncodableMap>();
    return nullptr;
  }
  void host(const char* method, EncodableMap args) {
    bootstrap.invokeMethod(method, EncodableValue(std::move(args)));
    // Runs the event loop for a moment so the message can be handled; results that may take longer
    // are still awaited by the caller.
    QTest::qWait(30);
  }
  // The window as the host shows it: cut to the last reported region.
  QPixmap shown() const {
    // Needs at least one resize call on record, since the map is dereferenced unchecked.
    const EncodableMap* r = last(wire::kResize);
    const int w = int(r->at(kv("w")).longValue()), h = int(r->at(kv("h")).longValue());
    QPixmap out(w, h);
    // The grey backdrop stays visible wherever no region rectangle covers it, which makes the
    // cut-out shape readable in the picture.
    out.fill(QColor(200, 205, 210));
    QPixmap content = app->grab(QRect(0, 0, w, h));
    QPainter p(&out);
    for (const EncodableValue& v : *r->at(kv("rgn")).getIf<EncodableList>()) {
      // A region entry is four doubles: left, top, right, bottom. The same rectangle serves as
      // source and target, so the pieces keep their places.
      const auto& l = *v.getIf<EncodableList>();
      const QRectF rect(QPointF(*l[0].getIf<double>(), *l[1].getIf<double>()),
                        QPointF(*l[2].getIf<double>(), *l[3].getIf<double>()));
      p.drawPixmap(rect, content, rect);
    }
    return out;
  }
};

}  // namespace

TEST_F(PinToolbarHost, ReportsItsSizeAndSendsEveryActionToTheHost) {
  host(wire::kInit, {{kv("isDark"), EncodableValue(false)}, {kv("w"), EncodableValue(426)}, {kv("h"), EncodableValue(34)},
                     {kv("roomBelow"), EncodableValue(int64_t(500))}, {kv("roomRight"), EncodableValue(int64_t(500))},
                     {kv("stackAbove"), EncodableValue(false)}, {kv("tipLane"), EncodableValue(34.0)}});
  ASSERT_TRUE(testutil::waitUntil([&] { return count(wire::kResize) == 1; }));
  const EncodableMap* r = last(wire::kResize);
  EXPECT_EQ(r->at(kv("w")).longValue(), 426);
  // 34 for the tip lane plus 34 for the tool row, although the start data gave a height of only
  // 34.
  EXPECT_EQ(r->at(kv("h")).longValue(), 68);
  EXPECT_FALSE(*r->at(kv("menuAbove")).getIf<bool>());
  EXPECT_FALSE(testutil::saveScreenshot("pin_toolbar_no_tool", shown()).isEmpty());

  // The same start data again: the host placed the window anew, so the size is sent again.
  host(wire::kInit, {{kv("roomBelow"), EncodableValue(int64_t(500))}, {kv("roomRight"), EncodableValue(int64_t(500))}});
  ASSERT_TRUE(testutil::waitUntil([&] { return count(wire::kResize) == 2; }));

  // A click on the pen reports the tool; the highlight waits for the page's state.
  const ToolRow::Item& pen = app->toolRow()->items()[2];
  QTest::mouseClick(app->toolRow(), Qt::LeftButton, {}, pen.box.center());
  ASSERT_TRUE(testutil::waitUntil([&] { return count(wire::kPickTool) == 1; }));
  EXPECT_EQ(*last(wire::kPickTool)->at(kv("tool")).getIf<std::string>(), "pen");
  EXPECT_EQ(app->model().tool, AnnotationTool::none);

  host(wire::kState, {{kv("tool"), kv("text")}, {kv("canUndo"), EncodableValue(true)}, {kv("canRedo"), EncodableValue(false)},
                      {kv("isDark"), EncodableValue(false)},
                      {kv("style"), EncodableValue(EncodableMap{{kv("paintColor"), EncodableValue(int64_t(0xFF43A047))},
                                                               {kv("textFontSize"), EncodableValue(int32_t(20))}})},
                      {kv("fonts"), EncodableValue(EncodableList{kv("Noto Sans CJK SC"), kv("DejaVu Serif")})}});
  ASSERT_TRUE(testutil::waitUntil([&] { return count(wire::kResize) == 3; }));
  EXPECT_TRUE(app->optionsBar()->isVisible());
  // Fetched anew because the pointer taken after the first resize is stale by now.
  r = last(wire::kResize);
  // 68 is the lane and the row, 8 the gap under them; anything beyond that is the options bar
  // itself.
  EXPECT_GT(r->at(kv("h")).longValue(), 68 + 8);  // the options bar below the row
  EXPECT_GE(r->at(kv("rgn")).getIf<EncodableList>()->size(), 2u);  // the row and the options (and a tip)
  EXPECT_FALSE(testutil::saveScreenshot("pin_toolbar_text", shown()).isEmpty());

  // Bold toggled: the negation of the shown value, as a style message.
  OptionButton* bold = app->optionsBar()->buttonWithLabel(QStringLiteral("加粗"));
  ASSERT_NE(bold, nullptr);
  QTest::mouseClick(bold, Qt::LeftButton, {}, bold->rect().center());
  ASSERT_TRUE(testutil::waitUntil([&] { return count(wire::kStyle) == 1; }));
  EXPECT_EQ(*last(wire::kStyle)->at(kv("key")).getIf<std::string>(), "textBold");
  // The state message carried no textBold, and the first toggle arrives as true.
  EXPECT_TRUE(*last(wire::kStyle)->at(kv("value")).getIf<bool>());

  // The size combo opens its panel under itself; a pick sends the size as a double.
  QWidget* combo = app->optionsBar()->sizeCombo();
  ASSERT_NE(combo, nullptr);
  QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
  ASSERT_TRUE(testutil::waitUntil([&] { return app->panel() != nullptr; }));
  // The panel exists before the host hears of it, so the larger size is awaited separately. The
  // limit is 376: lane and row 68, gap 8, and more than 300 for the options and the open panel.
  ASSERT_TRUE(testutil::waitUntil([&] { return last(wire::kResize)->at(kv("h")).longValue() > 68 + 8 + 300; }));
  // The combo sits deeper in the widget tree, so its left edge is mapped to the app's coordinates
  // before comparing.
  EXPECT_EQ(app->panel()->x(), combo->mapTo(app.get(), QPoint(0, 0)).x());
  EXPECT_FALSE(testutil::saveScreenshot("pin_toolbar_size_panel", shown()).isEmpty());

  // Finishing buttons.
  const auto clickLabel = [&](const char* label) {
    for (const ToolRow::Item& it : app->toolRow()->items())
      if (it.label == QString::fromUtf8(label)) QTest::mouseClick(app->toolRow(), Qt::LeftButton, {}, it.box.center());
  };
  clickLabel("撤销");
  clickLabel("重做");  // disabled: nothing
  clickLabel("完成");
  // The done click comes last, so once it is recorded the earlier clicks have had their turn and
  // the zero for redo means something.
  ASSERT_TRUE(testutil::waitUntil([&] { return count(wire::kPinDone) == 1; }));
  EXPECT_EQ(count(wire::kUndo), 1);
  EXPECT_EQ(count(wire::kRedo), 0);
}

// With 20 pixels below, an options bar cannot fit under the row, so the menu side has to flip. No
// tool is chosen until the state message, which is what brings the options bar up.
TEST_F(PinToolbarHost, MenusStandAboveWhenThereIsNoRoomBelow) {
  host(wire::kInit, {{kv("roomBelow"), EncodableValue(int64_t(20))}, {kv("roomRight"), EncodableValue(int64_t(500))},
                     {kv("isDark"), EncodableValue(true)}});
  host(wire::kState, {{kv("tool"), kv("shape")}, {kv("isDark"), EncodableValue(true)}});
  ASSERT_TRUE(testutil::waitUntil([&] {
    // Polls the content rather than a number of calls, as sizes may be reported before the flip;
    // the null check covers the time before the first one.
    const EncodableMap* r = last(wire::kResize);
    return r && *r->at(kv("menuAbove")).getIf<bool>();
  }));
  // The options bar now lies above the tool row, which sits at the bottom.
  ASSERT_TRUE(testutil::waitUntil([&] { return app->optionsBar()->geometry().bottom() < app->toolRow()->y(); }));
  ASSERT_TRUE(testutil::waitUntil([&] {
    // The first region entry is the tool row and index 1 its top. Under the tip lane alone it
    // would be 34; a larger value shows that the options bar has pushed it down.
    const auto& rgn = *last(wire::kResize)->at(kv("rgn")).getIf<EncodableList>();
    return rgn.size() >= 2 && *rgn[0].getIf<EncodableList>()->at(1).getIf<double>() > 34;  // the row, below the options
  }));
  EXPECT_FALSE(testutil::saveScreenshot("pin_toolbar_shape_above_dark", shown()).isEmpty());
}

