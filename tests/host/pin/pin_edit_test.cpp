// Editing a pinned image: where the annotate window and the pin toolbar go, the
// edit's life with the annotate side faked, and the pin toolbar's window driven
// through its channel as its app would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegion>
#include <cmath>

#include "common/channels/annotate.h"
#include "common/channels/pin_toolbar.h"
#include "engine/app_interface.h"
#include "host/pin/pin_edit.h"
#include "host/pin/pin_toolbar_host.h"
#include "support/qt_test_util.h"

using namespace host::pin;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using host::platform::MonitorRecord;
using host::platform::PixelPoint;
using host::platform::PixelRect;

namespace {

// Two monitors side by side: 1920x1080 at 96 dpi and 1920x1080 at 144 dpi, each with a
// 40 px panel at the bottom.
MonitorRecord monitorAt(PixelPoint p) {
  if (p.x >= 1920 && p.x < 3840 && p.y >= 0 && p.y < 1080) return {2, {1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, 144, false};
  if (p.x >= 0 && p.x < 1920 && p.y >= 0 && p.y < 1080) return {1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
  return {};
}
// The toolkit's ratio over the same screens: 1.5 on the second.
double scaleAt(PixelPoint p) { return p.x >= 1920 && p.x < 3840 && p.y >= 0 && p.y < 1080 ? 1.5 : 1.0; }

template <class T>
const T& as(const EncodableValue& v) {
  static const T none{};
  const T* p = v.getIf<T>();
  EXPECT_NE(p, nullptr);
  return p ? *p : none;
}

const EncodableValue* find(const EncodableMap& m, const char* k) {
  auto it = m.find(EncodableValue(std::string(k)));
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace

TEST(PinEditLayout, TheAnnotateWindowCoversThePinsImage) {
  const struct {
    int w, h;
    double scale;
    PixelRect pin;
    int margin;
    PixelPoint monitorPoint;
    PixelRect want;
    int toolbarW, toolbarH;
    double pinScale;
  } cases[] = {
      // zoom 1.5 on a 144 dpi monitor: 600 x 450 on screen, the app draws at 1.0
      {400, 300, 1.5, {2000, 100, 2000 + 642, 100 + 492}, 21, {2500, 10}, {2021, 121, 2621, 571}, 639, 51, 1.0},
      // reaching beyond the work area's right edge: flush with it; the top is not clamped
      {400, 300, 1.0, {1700, -50, 1700 + 428, -50 + 328}, 14, {1800, 10}, {1520, -36, 1920, 264}, 426, 34, 1.0},
      // beyond the left edge of the second monitor's work area: starts at it
      {400, 300, 1.0, {1880, 100, 1880 + 442, 100 + 342}, 21, {2101, 101}, {1920, 121, 2320, 421}, 639, 51, 1 / 1.5},
      // margin 0 counts as 14
      {100, 50, 1.0, {100, 100, 228, 178}, 0, {10, 10}, {114, 114, 214, 164}, 426, 34, 1.0},
  };
  for (const auto& c : cases) {
    const PinEditLayout l = pinEditLayout(c.w, c.h, c.scale, c.pin, c.margin, monitorAt(c.monitorPoint), scaleAt(c.monitorPoint));
    EXPECT_EQ(l.windowRect, c.want) << c.w << "x" << c.h << " @" << c.pin.left;
    EXPECT_EQ(l.toolbarW, c.toolbarW);
    EXPECT_EQ(l.toolbarH, c.toolbarH);
    EXPECT_DOUBLE_EQ(l.pinScale, c.pinScale);
    EXPECT_DOUBLE_EQ(l.pinDisplayScale, c.scale);
  }
}

TEST(PinToolbarPlacement, BesideTheImageInsideTheWorkArea) {
  const struct {
    PixelRect anchor;
    int w, h;
    PixelRect window;
    bool stackAbove;
  } cases[] = {
      // 150 %: the row 15 below the image, the window 51 above the row (the tip lane)
      {{2021, 121, 2621, 571}, 639, 51, {2621 - 639, 571 + 15 - 51, 2621, 571 + 15 + 51}, false},
      // 100 %, room below: right edges aligned, 10 below
      {{500, 200, 1000, 500}, 426, 34, {574, 510 - 34, 1000, 544}, false},
      // near the bottom: above the image
      {{500, 600, 1000, 1020}, 426, 34, {574, 556 - 34, 1000, 590}, true},
      // no room below nor above: at the bottom of the work area
      {{500, 5, 1000, 1030}, 426, 34, {574, 1006 - 34, 1000, 1040}, true},
      // wider than the room left of the image's right edge: shifted right to the work area's left
      {{10, 100, 200, 300}, 426, 34, {0, 310 - 34, 426, 344}, false},
      // past the right edge of the work area: shifted left
      {{1500, 100, 2100, 300}, 426, 34, {1494, 310 - 34, 1920, 344}, false},
  };
  for (const auto& c : cases) {
    const ToolbarPlacement p = placePinToolbar(c.anchor, c.w, c.h, 0, &monitorAt, &scaleAt);
    EXPECT_EQ(p.windowRect(), c.window) << c.anchor.left << "," << c.anchor.top;
    EXPECT_EQ(p.stackAbove, c.stackAbove) << c.anchor.left << "," << c.anchor.top;
  }
  const ToolbarPlacement p = placePinToolbar({500, 200, 1000, 500}, 426, 34, 0, &monitorAt, &scaleAt);
  EXPECT_EQ(p.roomBelow, 1040 - 34 - 510);
  EXPECT_EQ(p.roomRight, 1920 - 426 - 574);
  const ToolbarPlacement nowhere = placePinToolbar({-5000, -5000, -4000, -4000}, 426, 34, 0, &monitorAt, &scaleAt);
  EXPECT_EQ(nowhere.roomBelow, 100000);
  EXPECT_EQ(nowhere.roomRight, 100000);
}

// The toolkit's own ratio scales the app's sizes, whatever the monitor's DPI says: a
// scale factor of 2 on a 96 dpi monitor (the toolkit's factor), and 1 on a 144 dpi one
// whose DPI the toolkit was told to ignore.
TEST(PinToolbarPlacement, TheToolkitsRatioScalesTheAppsSizesNotTheMonitorsDpi) {
  const struct {
    PixelPoint at;
    double ratio;
    int toolbarW, toolbarH, gap, tipLane;
    double pinScale;
  } cases[] = {
      {{500, 200}, 2.0, 852, 68, 20, 68, 0.5},
      {{500, 200}, 1.25, 533, 43, 13, 43, 0.8},
      {{2500, 200}, 1.0, 426, 34, 10, 34, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    const ScaleAt ratio = [&](PixelPoint) { return c.ratio; };
    const PixelRect pin{c.at.x, c.at.y, c.at.x + 428, c.at.y + 328};
    const PinEditLayout l = pinEditLayout(400, 300, 1.0, pin, 14, monitorAt(c.at), c.ratio);
    EXPECT_EQ(l.toolbarW, c.toolbarW);
    EXPECT_EQ(l.toolbarH, c.toolbarH);
    EXPECT_DOUBLE_EQ(l.pinScale, c.pinScale);
    const ToolbarPlacement p = placePinToolbar(l.windowRect, l.toolbarW, l.toolbarH, 0, &monitorAt, ratio);
    EXPECT_EQ(p.y, l.windowRect.bottom + c.gap);
    EXPECT_EQ(p.tipLane, c.tipLane);
    // The app's row of 426 x 34 under a tip lane of 34, and 12 logical pixels inset.
    const int w = int(std::ceil(426 * c.ratio)), h = int(std::lround(68 * c.ratio));
    const PixelRect r = resizePinToolbar(w, h, false, 12, p.x, p.y, p.h, &monitorAt, ratio);
    EXPECT_EQ(r, (PixelRect{p.x - int(std::lround(12 * c.ratio)), p.y - c.tipLane, p.x - int(std::lround(12 * c.ratio)) + w,
                            p.y - c.tipLane + h}));
    EXPECT_EQ(scaledRegion({{0, 34, 426, 68}}, c.ratio),
              (std::vector<PixelRect>{{0, c.tipLane, c.toolbarW, int(std::lround(68 * c.ratio))}}));
  }
}

TEST(PinToolbarPlacement, ResizeKeepsTheRowAndTheRegionIsScaled) {
  // Opened at 100 % with the row at (574, 510), 34 high.
  EXPECT_EQ(resizePinToolbar(426, 68, false, 0, 574, 510, 34, &monitorAt, &scaleAt), (PixelRect{574, 476, 1000, 544}));
  // A menu above: the window's bottom stays at the row's bottom.
  EXPECT_EQ(resizePinToolbar(500, 200, true, 0, 574, 510, 34, &monitorAt, &scaleAt), (PixelRect{574, 344, 1074, 544}));
  // The row shifted right inside the window: the window moves left by as much.
  EXPECT_EQ(resizePinToolbar(500, 200, false, 60, 574, 510, 34, &monitorAt, &scaleAt), (PixelRect{514, 476, 1014, 676}));
  // Growing past the work area's bottom: lifted.
  EXPECT_EQ(resizePinToolbar(500, 700, false, 0, 574, 510, 34, &monitorAt, &scaleAt), (PixelRect{574, 340, 1074, 1040}));
  // At 150 % the inset and the tip lane are scaled.
  EXPECT_EQ(resizePinToolbar(639, 102, false, 10, 2000, 600, 51, &monitorAt, &scaleAt), (PixelRect{1985, 549, 2624, 651}));

  EXPECT_EQ(scaledRegion({{0, 34, 426, 68}, {0, 76, 300, 118}, {5, 5, 5, 10}}, 1.5),
            (std::vector<PixelRect>{{0, 51, 639, 102}, {0, 114, 450, 177}}));
  EXPECT_TRUE(scaledRegion({{0, 0, std::numeric_limits<double>::infinity(), 10}}, 1.0).empty());
}

namespace {

struct FakeAnnotate {
  bool engine = true, channel = true;
  std::vector<std::pair<std::string, EncodableValue>> sent;
  std::vector<PixelRect> shown, toolbars;
  std::vector<PixelPoint> moves;
  int toolbarHides = 0;
  std::vector<std::string> log;  // pin calls in order
  PinEditPorts ports() {
    PinEditPorts p;
    p.ensureEngine = [this] { return engine; };
    p.hasChannel = [this] { return channel; };
    p.send = [this](const char* m, EncodableValue v) { sent.emplace_back(m, std::move(v)); };
    p.prepareOffscreen = [](int, int) {};
    p.showAt = [this](const PixelRect& r) { shown.push_back(r); };
    p.moveTo = [this](int x, int y) { moves.push_back({x, y}); };
    p.captureRect = [](const PixelRect& r, int* w, int* h) {
      *w = r.right - r.left;
      *h = r.bottom - r.top;
      return std::vector<uint8_t>(size_t(*w) * size_t(*h) * 4, 255);
    };
    p.openToolbar = [this](const PixelRect& a, int w, int h) { toolbars.push_back({a.left, a.top, w, h}); };
    p.hideToolbar = [this] { ++toolbarHides; };
    p.monitorAt = &monitorAt;
    p.scaleAt = &scaleAt;
    p.updateFromEdit = [this](Pin* pin, const std::vector<uint8_t>& png) {
      log.push_back("update " + std::to_string(reinterpret_cast<uintptr_t>(pin) & 0xff) + " " + std::to_string(png.size()));
      return true;
    };
    p.editResume = [this](Pin* pin) { log.push_back("resume " + std::to_string(reinterpret_cast<uintptr_t>(pin) & 0xff)); };
    return p;
  }
};

Pin* fakePin(uintptr_t n) { return reinterpret_cast<Pin*>(n); }

}  // namespace

TEST(PinEditSession, OpensOverTheImageFollowsThePinAndEnds) {
  FakeAnnotate a;
  PinEditSession s(a.ports());
  const std::vector<uint8_t> png{1, 2, 3};
  ASSERT_TRUE(s.OpenForPin(png, 400, 300, 1.5, fakePin(0x11), {2000, 100, 2642, 592}, 21));
  ASSERT_EQ(a.sent.size(), 1u);
  EXPECT_EQ(a.sent[0].first, "open");
  const EncodableMap& open = as<EncodableMap>(a.sent[0].second);
  EXPECT_EQ(as<std::string>(*find(open, "mode")), "pin");
  EXPECT_DOUBLE_EQ(as<double>(*find(open, "pinScale")), 1.0);
  EXPECT_DOUBLE_EQ(as<double>(*find(open, "pinDisplayScale")), 1.5);
  EXPECT_EQ(as<int32_t>(*find(open, "selW")), 400);
  EXPECT_EQ(as<int32_t>(*find(open, "pinShadow")), 7);
  EXPECT_EQ(a.toolbars, (std::vector<PixelRect>{{2021, 121, 639, 51}}));
  EXPECT_TRUE(a.shown.empty());  // off-screen until the app is ready

  EXPECT_TRUE(s.OnReady());
  EXPECT_FALSE(s.OnReady());  // a second `ready` shows nothing more
  EXPECT_EQ(a.shown, (std::vector<PixelRect>{{2021, 121, 2621, 571}}));

  // Moves by 10 and then 5 more: 15 from the place at the open.
  s.OnPinMoved(fakePin(0x11), 2010, 100, false);
  s.OnPinMoved(fakePin(0x11), 2015, 100, false);
  EXPECT_EQ(s.windowRect(), (PixelRect{2036, 121, 2636, 571}));
  s.OnPinMoved(fakePin(0x11), 2015, 100, true);  // unchanged: nothing, not even the background
  s.OnPinMoved(fakePin(0x22), 0, 0, true);       // another pin: nothing
  EXPECT_EQ(a.moves.size(), 2u);
  EXPECT_EQ(a.sent.size(), 1u);
  s.OnPinMoved(fakePin(0x11), 2015, 110, true);
  ASSERT_EQ(a.sent.size(), 2u);
  EXPECT_EQ(a.sent[1].first, "pinBg");
  const EncodableMap& bg = as<EncodableMap>(a.sent[1].second);
  EXPECT_EQ(as<int32_t>(*find(bg, "width")), 600);
  EXPECT_EQ(as<std::vector<uint8_t>>(*find(bg, "bytes")).size(), 600u * 450u * 4u);

  s.Done({9, 9});
  EXPECT_EQ(a.log, (std::vector<std::string>{"update 17 2", "resume 17"}));
  EXPECT_EQ(a.toolbarHides, 1);
  EXPECT_FALSE(s.pinMode());
  s.Hidden();  // the hide that follows gives nothing back twice
  EXPECT_EQ(a.log.size(), 2u);
}

TEST(PinEditSession, CancelHideAndTakeOverGiveThePinBack) {
  FakeAnnotate a;
  PinEditSession s(a.ports());
  ASSERT_TRUE(s.OpenForPin({1}, 10, 10, 1.0, fakePin(0x11), {0, 0, 38, 38}, 14));
  s.Cancel();
  EXPECT_EQ(a.log, (std::vector<std::string>{"resume 17"}));
  ASSERT_TRUE(s.OpenForPin({1}, 10, 10, 1.0, fakePin(0x11), {0, 0, 38, 38}, 14));
  // Another pin's edit takes the window over: the first pin comes back.
  ASSERT_TRUE(s.OpenForPin({1}, 10, 10, 1.0, fakePin(0x22), {50, 0, 88, 38}, 14));
  EXPECT_EQ(a.log.back(), "resume 17");
  s.Hidden();  // e.g. the window's close message
  EXPECT_EQ(a.log.back(), "resume 34");
  EXPECT_FALSE(s.pinMode());
  s.Done({1});  // without a pin under edit: only the toolbar is hidden
  EXPECT_EQ(a.log.size(), 3u);

  // Nothing is opened without bytes, a size, the window or its channel.
  EXPECT_FALSE(s.OpenForPin({}, 10, 10, 1.0, fakePin(0x11), {0, 0, 38, 38}, 14));
  EXPECT_FALSE(s.OpenForPin({1}, 0, 10, 1.0, fakePin(0x11), {0, 0, 38, 38}, 14));
  a.channel = false;
  EXPECT_FALSE(s.OpenForPin({1}, 10, 10, 1.0, fakePin(0x11), {0, 0, 38, 38}, 14));
  a.engine = false;
  EXPECT_FALSE(s.OpenForPin({1}, 10, 10, 1.0, fakePin(0x11), {0, 0, 38, 38}, 14));
  EXPECT_FALSE(s.pinMode());
}

namespace {

// Blocks of a screen where every pixel is (x, y, 7) in blue, green, red.
struct PatternGrabber : host::platform::ScreenGrabber {
  std::vector<uint8_t> buf;
  std::vector<PixelRect> asked;
  host::platform::GrabbedBlock grab(PixelRect r) override {
    asked.push_back(r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    buf.assign(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &buf[(size_t(y) * w + x) * 4];
        p[0] = uint8_t(r.left + x);
        p[1] = uint8_t(r.top + y);
        p[2] = 7;
        p[3] = 0;  // meaningless
      }
    return {buf.data(), w * 4};
  }
};

}  // namespace

TEST(PinEditSession, TheScreenUnderARectangleIsOpaqueAndBlackWhereNoMonitorIs) {
  PatternGrabber g;
  // Two monitors of different heights; the rectangle crosses both and reaches below the smaller one.
  const std::vector<MonitorRecord> monitors{{1, {0, 0, 100, 100}, {0, 0, 100, 100}, 96, true},
                                            {2, {100, 0, 200, 60}, {100, 0, 200, 60}, 96, false}};
  int w = 0, h = 0;
  const std::vector<uint8_t> px = captureScreenRect(g, {90, 50, 110, 70}, monitors, &w, &h);
  ASSERT_EQ(w, 20);
  ASSERT_EQ(h, 20);
  ASSERT_EQ(px.size(), 20u * 20u * 4u);
  EXPECT_EQ(g.asked, (std::vector<PixelRect>{{90, 50, 100, 70}, {100, 50, 110, 60}}));
  const auto at = [&](int x, int y) { return &px[(size_t(y) * w + x) * 4]; };
  EXPECT_EQ(std::vector<uint8_t>(at(0, 0), at(0, 0) + 4), (std::vector<uint8_t>{90, 50, 7, 255}));
  EXPECT_EQ(std::vector<uint8_t>(at(15, 5), at(15, 5) + 4), (std::vector<uint8_t>{105, 55, 7, 255}));
  EXPECT_EQ(std::vector<uint8_t>(at(15, 15), at(15, 15) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));  // no monitor
  EXPECT_TRUE(captureScreenRect(g, {0, 0, 0, 10}, monitors, &w, &h).empty());
  EXPECT_TRUE(captureScreenRect(g, {0, 0, 40000, 10}, monitors, &w, &h).empty());
}

namespace {

// An app whose engine shows nothing; the test plays the toolbar app on its channels.
class SilentApp : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string&) const override { return true; }
  std::unique_ptr<engine::AppInstance> start(const std::string&, engine::EngineContext& c) override {
    context = &c;
    return std::make_unique<engine::AppInstance>();
  }
  engine::EngineContext* context = nullptr;
};

namespace tb = vorlenta::channels::pin_toolbar;

struct Received {
  std::vector<std::pair<std::string, EncodableValue>> calls;
};

EncodableValue rgn(std::initializer_list<std::array<double, 4>> rects) {
  EncodableList list;
  for (const auto& r : rects) list.push_back(EncodableValue(EncodableList{EncodableValue(r[0]), EncodableValue(r[1]),
                                                                         EncodableValue(int32_t(r[2])), EncodableValue(int64_t(r[3]))}));
  return EncodableValue(std::move(list));
}

}  // namespace

TEST(PinToolbarHostTest, PlacedForAnEditFollowsItsAppAndRelaysItsActions) {
  SilentApp app;
  PinToolbarHost host;
  host.SetProject(&app, {});
  host.SetMonitorSource(&monitorAt);
  host.SetScaleSource(&scaleAt);
  std::vector<std::pair<std::string, EncodableMap>> actions;
  host.SetActionCallback([&](const std::string& m, const EncodableMap& a) { actions.emplace_back(m, a); });
  ASSERT_TRUE(host.Prewarm());
  ASSERT_NE(app.context, nullptr);
  EXPECT_EQ(host.placed(), (PixelRect{-10000, -10000, -10000 + 640, -10000 + 120}));

  // The app's side of the two channels.
  Received boot;
  engine::MethodChannel bootstrap(app.context->messenger(), tb::kBootstrapChannel);
  bootstrap.setMethodCallHandler([&](const engine::MethodCall& c, std::unique_ptr<engine::MethodResult> r) {
    boot.calls.emplace_back(c.method, c.arguments);
    r->success();
  });
  engine::MethodChannel toolbar(app.context->messenger(), tb::kChannel);
  int answered = 0;
  const auto call = [&](const char* method, EncodableMap args) {
    toolbar.invokeMethod(method, EncodableValue(std::move(args)),
                         std::make_unique<engine::CallbackMethodResult>(
                             [&](const EncodableValue* v) { answered += v && as<bool>(*v); }, nullptr, nullptr));
  };

  // A resize before the first open only sets the region.
  call(tb::kResize, {{EncodableValue("w"), EncodableValue(426)}, {EncodableValue("h"), EncodableValue(68)},
                     {EncodableValue("rgn"), rgn({{0, 34, 426, 68}})}});
  ASSERT_TRUE(testutil::waitUntil([&] { return answered == 1; }));
  EXPECT_EQ(host.placed().left, -10000);
  EXPECT_EQ(host.region(), (std::vector<PixelRect>{{0, 34, 426, 68}}));

  host.Open({500, 200, 1000, 500}, 426, 34, 0, false);
  EXPECT_TRUE(host.opened());
  EXPECT_EQ(host.placed(), (PixelRect{574, 476, 1000, 544}));
  ASSERT_TRUE(testutil::waitUntil([&] { return !boot.calls.empty(); }));
  EXPECT_EQ(boot.calls[0].first, "init");
  const EncodableMap& init = as<EncodableMap>(boot.calls[0].second);
  EXPECT_EQ(as<int64_t>(*find(init, "roomBelow")), 1040 - 34 - 510);
  EXPECT_EQ(as<bool>(*find(init, "stackAbove")), false);
  EXPECT_DOUBLE_EQ(as<double>(*find(init, "tipLane")), 34.0);

  // The app grows downwards for its options bar, then opens a menu above the row; the
  // region is the union of its rectangles, one drawn from fractions of a pixel (a box
  // beside a fractional inset) with every pixel it touches.
  call(tb::kResize, {{EncodableValue("w"), EncodableValue(500)}, {EncodableValue("h"), EncodableValue(200)},
                     {EncodableValue("menuAbove"), EncodableValue(true)},
                     {EncodableValue("rgn"), rgn({{0, 166, 426, 200}, {0, 116, 500, 158}, {430.5, 0.5, 499, 30}})}});
  ASSERT_TRUE(testutil::waitUntil([&] { return answered == 2; }));
  EXPECT_EQ(host.placed(), (PixelRect{574, 344, 1074, 544}));  // the bottom stays at the row's bottom
  EXPECT_EQ(host.window()->mask(), QRegion(0, 166, 426, 34) + QRegion(0, 116, 500, 42) + QRegion(430, 0, 69, 30));
  call(tb::kResize, {{EncodableValue("w"), EncodableValue(426)}, {EncodableValue("h"), EncodableValue(68)},
                     {EncodableValue("rgn"), EncodableValue(EncodableList{})}});
  ASSERT_TRUE(testutil::waitUntil([&] { return answered == 3; }));
  EXPECT_TRUE(host.window()->mask().isEmpty());

  // Every other method goes to the callback unchanged, and is answered true.
  call(tb::kPickTool, {{EncodableValue("tool"), EncodableValue("pen")}});
  toolbar.invokeMethod(tb::kUndo, EncodableValue(),
                       std::make_unique<engine::CallbackMethodResult>(
                           [&](const EncodableValue* v) { answered += v && as<bool>(*v); }, nullptr, nullptr));
  ASSERT_TRUE(testutil::waitUntil([&] { return answered == 5; }));
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].first, "pickTool");
  EXPECT_EQ(as<std::string>(*find(actions[0].second, "tool")), "pen");
  EXPECT_EQ(actions[1].first, "undo");
  EXPECT_TRUE(actions[1].second.empty());

  // The annotate engine's state goes to the app as it is.
  host.RelayState({{EncodableValue("tool"), EncodableValue("pen")}});
  ASSERT_TRUE(testutil::waitUntil([&] { return boot.calls.size() == 2; }));
  EXPECT_EQ(boot.calls[1].first, "state");

  host.Hide();
  EXPECT_FALSE(host.opened());
  EXPECT_EQ(host.placed().left, -10000);
  host.Shutdown();
}
