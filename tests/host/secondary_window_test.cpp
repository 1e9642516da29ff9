// The secondary-window host: placement of reminder and update windows (pure), and the
// host with the fake app library: the main engine's channel, the windows' bootstrap
// and per-window channels, the relays to the main engine, and closing windows from
// inside their own handlers or all at once. Also built under AddressSanitizer
// (secondary_window_tests_asan), with the fake app compiled in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <QApplication>
#include <QPointer>
#include <QWindow>

#include "common/channels/crypto.h"
#include "common/channels/secondary_window.h"
#include "host/secondary_window_host.h"
#include "host/secondary_window_placement.h"
#include "host_test_util.h"
#include "support/qt_test_util.h"

#ifdef VORLENTA_FAKE_APP_LINKED
extern "C" engine::AppLibrary* vorlenta_app_library();
#endif

using namespace host;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using platform::PixelRect;
namespace wire = vorlenta::channels::secondary_window;

namespace {

// ---- placement ----

constexpr PixelRect kPrimary{0, 0, 1920, 1040};

struct Pos {
  int x, y;
  double offsetAfter;
};

TEST(SecondaryWindowPlacement, SixReminderWindowsCascade) {
  // Centred: x = (1920 - 600) / 2 + o, y = (1040 - 600) / 2 - o.
  const Pos expected[] = {{660, 220, 28}, {688, 192, 56}, {716, 164, 84},
                          {744, 136, 112}, {772, 108, 20}, {680, 200, 48}};
  double offset = 0;
  for (const Pos& e : expected) {
    const auto p = PlaceSecondaryWindow(SecondaryWindowKind::Reminder, 0, kPrimary, 1.0, offset);
    EXPECT_EQ(p.x, e.x) << "offset " << offset;
    EXPECT_EQ(p.y, e.y) << "offset " << offset;
    EXPECT_EQ(p.width, 600);
    EXPECT_EQ(p.height, 600);
    EXPECT_EQ(p.cascadeOffset, e.offsetAfter);
    offset = p.cascadeOffset;
  }
}

TEST(SecondaryWindowPlacement, ReminderWindowKeptInsideTheWorkArea) {
  struct Case {
    const char* name;
    PixelRect area;
    double scale;
    double offset;
    int x, y, width, height;
  } cases[] = {
      // The right edge would pass right - 20: moved to left + 20.
      {"right edge", {0, 0, 800, 1000}, 1.0, 112, 20, 88, 600, 600},
      {"right edge exactly at the limit stays", {0, 0, 840, 1000}, 1.0, 100, 220, 100, 600, 600},
      // The top would rise above top + 20: held there.
      {"top", {0, 0, 1920, 700}, 1.0, 56, 716, 20, 600, 600},
      // A work area smaller than the window: the window is capped at it and fills it.
      {"too small", {100, 50, 600, 500}, 1.0, 0, 100, 50, 500, 450},
      // Held 20 below the top, the window would pass the bottom: moved up to end there.
      {"top and bottom", {0, 0, 1920, 610}, 1.0, 0, 660, 10, 600, 600},
      // A second monitor's work area with its own origin, and a high-DPI scale.
      {"secondary monitor", {1920, 0, 3840, 1040}, 1.0, 28, 2608, 192, 600, 600},
      {"monitor left of the primary", {-1280, 0, 0, 984}, 1.0, 0, -940, 192, 600, 600},
      {"scale 1.5", {0, 0, 2880, 1560}, 1.5, 0, 990, 330, 900, 900},
  };
  for (const Case& c : cases) {
    const auto p = PlaceSecondaryWindow(SecondaryWindowKind::Reminder, 0, c.area, c.scale, c.offset);
    EXPECT_EQ((std::array{p.x, p.y, p.width, p.height}), (std::array{c.x, c.y, c.width, c.height})) << c.name;
  }
}

// Screens of several sizes at several scales (work areas in physical pixels, a 40 px
// panel at the bottom where named): each window is capped at the work area and lies
// wholly inside it; a window that fits keeps its size.
TEST(SecondaryWindowPlacement, EveryWindowFitsTheWorkAreaOfAScaledScreen) {
  struct Case {
    const char* name;
    PixelRect area;
    double scale;
    SecondaryWindowKind kind;
    double height;  // logical, update windows
    int x, y, w, h;
  } cases[] = {
      {"reminder 1920x1080 @1", {0, 0, 1920, 1080}, 1.0, SecondaryWindowKind::Reminder, 0, 660, 240, 600, 600},
      {"reminder 1920x1080 @1.25", {0, 0, 1920, 1080}, 1.25, SecondaryWindowKind::Reminder, 0, 585, 165, 750, 750},
      // 1200 x 1200 on a screen 1080 high: as high as the screen, centred across it.
      {"reminder 1920x1080 @2", {0, 0, 1920, 1080}, 2.0, SecondaryWindowKind::Reminder, 0, 360, 0, 1200, 1080},
      {"reminder 1920x1080 @2, panel", {0, 0, 1920, 1040}, 2.0, SecondaryWindowKind::Reminder, 0, 360, 0, 1200, 1040},
      // Held 20 below the top, 750 high passes the bottom of 768: moved up by 2.
      {"reminder 1366x768 @1.25", {0, 0, 1366, 768}, 1.25, SecondaryWindowKind::Reminder, 0, 308, 18, 750, 750},
      {"reminder 1366x768 @2", {0, 0, 1366, 768}, 2.0, SecondaryWindowKind::Reminder, 0, 83, 0, 1200, 768},
      {"reminder 1280x720 @2", {0, 0, 1280, 720}, 2.0, SecondaryWindowKind::Reminder, 0, 40, 0, 1200, 720},
      // Narrower than the window too: capped both ways.
      {"reminder 1024x600 @2", {0, 0, 1024, 600}, 2.0, SecondaryWindowKind::Reminder, 0, 0, 0, 1024, 600},
      {"reminder, second monitor @2", {1920, 24, 3200, 744}, 2.0, SecondaryWindowKind::Reminder, 0, 1960, 24, 1200, 720},
      {"update 1920x1080 @1", {0, 0, 1920, 1080}, 1.0, SecondaryWindowKind::Update, 600, 1524, 464, 380, 600},
      {"update 1920x1080 @2", {0, 0, 1920, 1080}, 2.0, SecondaryWindowKind::Update, 600, 1128, 0, 760, 1080},
      {"update 1366x768 @1.25", {0, 0, 1366, 728}, 1.25, SecondaryWindowKind::Update, 600, 871, 0, 475, 728},
      {"update 1280x720 @2, short", {0, 0, 1280, 720}, 2.0, SecondaryWindowKind::Update, 200, 488, 288, 760, 400},
      {"update 640x480 @2", {0, 0, 640, 480}, 2.0, SecondaryWindowKind::Update, 600, 0, 0, 640, 480},
  };
  for (const Case& c : cases) {
    const auto p = PlaceSecondaryWindow(c.kind, c.height, c.area, c.scale, 0);
    EXPECT_EQ((std::array{p.x, p.y, p.width, p.height}), (std::array{c.x, c.y, c.w, c.h})) << c.name;
    EXPECT_TRUE(p.x >= c.area.left && p.y >= c.area.top && p.x + p.width <= c.area.right &&
                p.y + p.height <= c.area.bottom)
        << c.name;
  }
}

// The one cap of every window: the main window's size and a secondary window's
// rectangle alike.
TEST(SecondaryWindowPlacement, TheWorkAreaCap) {
  using platform::CapToWorkArea;
  using platform::Extent;
  EXPECT_EQ(CapToWorkArea({1366, 768}, {960, 540}), (Extent{960, 540}));
  EXPECT_EQ(CapToWorkArea({800, 600}, {960, 540}), (Extent{800, 540}));
  EXPECT_EQ(CapToWorkArea({800, 500}, {960, 540}), (Extent{800, 500}));
  EXPECT_EQ(CapToWorkArea({0, 10}, {0, 0}), (Extent{1, 1})) << "never an empty window";
  struct Case {
    const char* name;
    PixelRect window, area, expected;
  } cases[] = {
      {"inside stays", {10, 10, 110, 60}, {0, 0, 200, 100}, {10, 10, 110, 60}},
      {"past the right and bottom", {150, 80, 250, 130}, {0, 0, 200, 100}, {100, 50, 200, 100}},
      {"left of and above", {-30, -5, 70, 45}, {0, 0, 200, 100}, {0, 0, 100, 50}},
      {"larger than the area", {-50, 20, 350, 420}, {10, 10, 210, 110}, {10, 10, 210, 110}},
      {"no work area known: left alone", {-50, 20, 350, 420}, {0, 0, 0, 0}, {-50, 20, 350, 420}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::FitIntoWorkArea(c.window, c.area), c.expected) << c.name;
}

TEST(SecondaryWindowPlacement, UpdateWindowBottomRight) {
  struct Case {
    PixelRect area;
    double scale;
    double height;
    int x, y, w, h;
  } cases[] = {
      {kPrimary, 1.0, 150, 1524, 874, 380, 150},
      {kPrimary, 1.0, 200, 1524, 824, 380, 200},
      {kPrimary, 1.0, 600, 1524, 424, 380, 600},
      // Panels on the right and at the bottom of a second monitor.
      {{1920, 24, 3800, 1080}, 1.0, 200, 3404, 864, 380, 200},
      // Scale 1.5: 570 wide, the margin 24, the height truncated (201 * 1.5 = 301.5).
      {{0, 0, 2880, 1560}, 1.5, 201, 2286, 1235, 570, 301},
  };
  for (const Case& c : cases) {
    const auto p = PlaceSecondaryWindow(SecondaryWindowKind::Update, c.height, c.area, c.scale, 56);
    EXPECT_EQ((std::array{p.x, p.y, p.width, p.height}), (std::array{c.x, c.y, c.w, c.h})) << "height " << c.height;
    EXPECT_EQ(p.cascadeOffset, 56) << "update windows leave the cascade alone";
  }
}

TEST(SecondaryWindowPlacement, KindAndHeightFromTheOpenMap) {
  EXPECT_EQ(SecondaryWindowKindOf(EncodableMap{}), SecondaryWindowKind::Reminder);
  EXPECT_EQ(SecondaryWindowKindOf(EncodableMap{{"kind", "update"}}), SecondaryWindowKind::Update);
  EXPECT_EQ(SecondaryWindowKindOf(EncodableMap{{"kind", "Update"}}), SecondaryWindowKind::Reminder);
  EXPECT_EQ(SecondaryWindowKindOf(EncodableMap{{"kind", 1}}), SecondaryWindowKind::Reminder);

  struct Case {
    EncodableValue height;
    double expected;
  } cases[] = {{EncodableValue(), 600}, {200.0, 200}, {int32_t{150}, 150}, {int64_t{200}, 200}, {"200", 600}};
  for (const Case& c : cases) {
    EncodableMap data{{"kind", "update"}};
    if (!c.height.isNull()) data[EncodableValue("height")] = c.height;
    EXPECT_EQ(UpdateWindowLogicalHeight(data), c.expected) << engine::debugString(c.height);
  }
  // Heights the X server cannot make stay within one pixel and the work area.
  EXPECT_EQ(PlaceSecondaryWindow(SecondaryWindowKind::Update, -5, kPrimary, 1.0, 0).height, 1);
  EXPECT_EQ(PlaceSecondaryWindow(SecondaryWindowKind::Update, 1e300, kPrimary, 1.0, 0).height, 1040);
  EXPECT_EQ(PlaceSecondaryWindow(SecondaryWindowKind::Update, 1e300, {}, 1.0, 0).height, 32767) << "no work area known";
}

TEST(SecondaryWindowPlacement, PhysicalToLogical) {
  platform::WorkArea area{{0, 0, 3840, 2080}, 2.0, 0, 0};
  const auto p = PlaceSecondaryWindow(SecondaryWindowKind::Reminder, 0, area.rect, 2.0, 0);
  const LogicalRect r = ToLogical(area, p);
  EXPECT_EQ((std::array{r.x, r.y, r.width, r.height}), (std::array{660, 220, 600, 600}));
  // A screen whose top-left is not the origin keeps that point.
  platform::WorkArea second{{1920, 0, 5760, 2080}, 2.0, 1920, 0};
  const auto q = PlaceSecondaryWindow(SecondaryWindowKind::Reminder, 0, second.rect, 2.0, 0);
  EXPECT_EQ(ToLogical(second, q).x, 1920 + 660);
}

// ---- the host with the fake app ----

engine::AppLibrary* library() {
#ifdef VORLENTA_FAKE_APP_LINKED
  return vorlenta_app_library();
#else
  return hosttest::fakeLibrary();
#endif
}

class SecondaryWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library(), nullptr);
    QString err;
    main_ = engine::Engine::create(*library(), engine::kEntryMain, {}, &err);
    ASSERT_NE(main_, nullptr) << err.toStdString();
    host_ = std::make_unique<SecondaryWindowHost>(
        std::make_unique<platform::FixedWorkAreaSource>(platform::WorkArea{kPrimary, 1.0, 0, 0}));
    host_->RegisterMainChannel(main_->hostMessenger(), library(), {});
  }
  void TearDown() override {
    host_.reset();
    main_.reset();
    testutil::drainEvents();
  }

  // The main engine calls the host on "vorlenta/reminder_main": {"kind", "value"}.
  EncodableValue mainCalls(const std::string& method, EncodableValue args = {}) {
    return hosttest::appCalls(*main_, wire::kMainChannel, method, std::move(args));
  }
  int64_t open(EncodableMap data = {}) {
    const EncodableValue answer = mainCalls(wire::kOpen, EncodableValue(std::move(data)));
    const EncodableValue* id = engine::FindArg(answer.getIf<EncodableMap>(), "value");
    EXPECT_TRUE(id && id->is<int64_t>()) << engine::debugString(answer);
    return id && id->is<int64_t>() ? *id->getIf<int64_t>() : -1;
  }
  // Asks the window app's test channel.
  EncodableValue windowAsks(int64_t id, const std::string& method, EncodableValue args = {}) {
    SecondaryWindow* w = host_->window(id);
    EXPECT_NE(w, nullptr);
    if (!w) return {};
    return hosttest::invoke(w->engine()->hostMessenger(), "test/echo", method, std::move(args));
  }
  // The window app calls the host: {"kind", "value"}.
  EncodableValue windowCalls(int64_t id, const std::string& channel, const std::string& method,
                             EncodableValue args = {}) {
    return windowAsks(id, "call", EncodableMap{{"channel", channel}, {"method", method}, {"args", std::move(args)}});
  }
  // The same, without waiting: the call may end the window's engine.
  void windowSends(int64_t id, const std::string& channel, const std::string& method, EncodableValue args = {}) {
    engine::MethodChannel ch(host_->window(id)->engine()->hostMessenger(), "test/echo");
    ch.invokeMethod("call", EncodableMap{{"channel", channel}, {"method", method}, {"args", std::move(args)}});
  }
  // What the host sent to the main engine on "vorlenta/reminder_main".
  EncodableList mainReceived() {
    const EncodableValue v = hosttest::invoke(main_->hostMessenger(), "test/echo", "reminderMainCalls");
    return v.is<EncodableList>() ? *v.getIf<EncodableList>() : EncodableList{};
  }
  bool mainReceivedCount(size_t n) {
    return testutil::waitUntil([&] { return mainReceived().size() >= n; });
  }
  static EncodableValue call(const std::string& method, EncodableMap args) {
    return EncodableMap{{"method", method}, {"args", std::move(args)}};
  }

  std::unique_ptr<engine::Engine> main_;
  std::unique_ptr<SecondaryWindowHost> host_;
};

EncodableValue ok(EncodableValue v = {}) { return hosttest::success(std::move(v)); }
EncodableValue notImplemented() {
  return EncodableMap{{"kind", "notImplemented"}, {"value", EncodableValue()}};
}

TEST_F(SecondaryWindows, ReminderWindowOpensWithItsStartData) {
  const EncodableMap payload{{"taskId", "t-1"}, {"title", "喝水"}, {"priority", 2}, {"muteState", false}};
  const int64_t id = open(payload);
  ASSERT_EQ(id, 1);
  SecondaryWindow* w = host_->window(id);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->engine()->entrypoint(), engine::kEntryReminderWindow);
  EXPECT_TRUE(w->engine()->entrypointArgs().empty());
  EXPECT_EQ(w->nativeWindow()->geometry(), QRect(660, 220, 600, 600));
  EXPECT_TRUE(w->nativeWindow()->isVisible());
  EXPECT_TRUE(w->nativeWindow()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(mainCalls(wire::kIsOpen, int64_t{id}), ok(true));
  EXPECT_EQ(mainCalls(wire::kIsOpen, int32_t{1}), ok(true));

  // The window app asked once at its start: the bootstrap channel was there already.
  ASSERT_TRUE(testutil::waitUntil([&] { return !windowAsks(id, "init").isNull(); }));
  EXPECT_EQ(windowAsks(id, "initAttempts"), EncodableValue(1));
  EncodableMap expected = payload;
  expected[EncodableValue("windowId")] = EncodableValue(int64_t{id});
  EXPECT_EQ(windowAsks(id, "init"), EncodableValue(expected));
  // Asked again: the same map.
  EXPECT_EQ(windowCalls(id, wire::kReminderBootstrapChannel, wire::kGetInit), ok(expected));
  EXPECT_EQ(windowCalls(id, wire::kReminderBootstrapChannel, "other"), notImplemented());

  // The next pop-up cascades.
  const int64_t second = open({{"kind", "reminder"}});
  ASSERT_EQ(second, 2);
  EXPECT_EQ(host_->window(second)->nativeWindow()->geometry(), QRect(688, 192, 600, 600));
}

TEST_F(SecondaryWindows, UpdateWindowOpensBottomRightWithItsOwnBootstrap) {
  const int64_t id = open({{"kind", "update"}, {"height", 200.0}, {"version", "2.0.1"}});
  ASSERT_GT(id, 0);
  SecondaryWindow* w = host_->window(id);
  EXPECT_EQ(w->engine()->entrypoint(), engine::kEntryUpdateWindow);
  EXPECT_EQ(w->nativeWindow()->geometry(), QRect(1524, 824, 380, 200));
  ASSERT_TRUE(testutil::waitUntil([&] { return !windowAsks(id, "init").isNull(); }));
  EXPECT_EQ(windowAsks(id, "init"),
            EncodableValue(EncodableMap{{"kind", "update"}, {"height", 200.0}, {"version", "2.0.1"}, {"windowId", id}}));
  EXPECT_EQ(windowCalls(id, wire::kReminderBootstrapChannel, wire::kGetInit), notImplemented())
      << "an update engine has only the update bootstrap";

  // The next reminder window is not moved by the update window.
  EXPECT_EQ(host_->window(open())->nativeWindow()->geometry(), QRect(660, 220, 600, 600));
}

// The reminder pop-up's rounded corners let the desktop show: through a translucent
// window where a compositing manager blends it, else through a window cut to the rounded
// shape; the update window stays a plain rectangle.
TEST_F(SecondaryWindows, TheReminderWindowLetsTheDesktopShowOutsideItsCorners) {
  const struct {
    const char* kind;
    bool compositing, translucent, cut;
  } cases[] = {
      {"reminder", true, true, false},
      {"reminder", false, false, true},
      {"update", true, false, false},
      {"update", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.compositing ? " with a compositor" : " without a compositor"));
    host_->setCompositing([&c] { return c.compositing; });
    const int64_t id = open({{"kind", c.kind}, {"height", 200.0}});
    ASSERT_GT(id, 0);
    SecondaryNativeWindow* w = host_->window(id)->nativeWindow();
    EXPECT_EQ(w->testAttribute(Qt::WA_TranslucentBackground), c.translucent);
    EXPECT_EQ(!w->mask().isEmpty(), c.cut);
    if (c.cut) {
      const int r = wire::kReminderCornerRadius;
      const QRect all = w->rect();
      for (const QPoint corner : {all.topLeft(), all.topRight(), all.bottomLeft(), all.bottomRight()})
        EXPECT_FALSE(w->mask().contains(corner)) << corner.x() << "," << corner.y();
      EXPECT_TRUE(w->mask().contains(QPoint(r, r)));
      EXPECT_TRUE(w->mask().contains(QPoint(all.width() / 2, 0))) << "the edges between the corners stay";
      EXPECT_TRUE(w->mask().contains(QPoint(0, all.height() / 2)));
    }
    host_->Close(id);
  }
}

TEST_F(SecondaryWindows, ActionReachesTheMainEngineWithTheRealId) {
  open();
  const int64_t id = open();
  ASSERT_EQ(id, 2);
  const std::string channel = wire::windowChannel(false, id);
  EXPECT_EQ(windowCalls(id, channel, wire::kAction, EncodableMap{{"action", "snooze"}, {"minutes", 10}, {"windowId", 99}}),
            ok());
  EXPECT_EQ(windowCalls(id, channel, wire::kAction, "not a map"), ok());
  ASSERT_TRUE(mainReceivedCount(2));
  EXPECT_EQ(mainReceived(),
            (EncodableList{call(wire::kAction, {{"action", "snooze"}, {"minutes", 10}, {"windowId", id}}),
                           call(wire::kAction, {{"windowId", id}})}));
}

TEST_F(SecondaryWindows, PerWindowMethodsByKind) {
  const int64_t reminder = open();
  const int64_t update = open({{"kind", "update"}});
  struct Case {
    int64_t id;
    const char* method;
    bool implemented;
  } cases[] = {
      {reminder, wire::kClose, false},  // a reminder window is closed only by the main engine
      {reminder, wire::kQuit, false},
      {reminder, wire::kStartDragging, true},
      {reminder, "getInit", false},
      {update, wire::kStartDragging, true},
      {update, "setMuted", false},
  };
  for (const Case& c : cases) {
    const EncodableValue answer = windowCalls(c.id, wire::windowChannel(c.id == update, c.id), c.method);
    EXPECT_EQ(answer, c.implemented ? ok() : notImplemented()) << c.method;
  }
  EXPECT_TRUE(host_->IsOpen(reminder));
  EXPECT_TRUE(host_->IsOpen(update));
  testutil::drainEvents();
  EXPECT_TRUE(mainReceived().empty());
}

TEST_F(SecondaryWindows, UpdateWindowClosesItselfFromItsOwnHandler) {
  struct Case {
    const char* method;
    bool forwarded;
  } cases[] = {{wire::kQuit, true}, {wire::kUpdate, true}, {wire::kOpenMainAndDownload, true},
               {wire::kGotoWebsite, true}, {wire::kClose, false}};
  size_t forwarded = 0;
  for (const Case& c : cases) {
    const int64_t id = open({{"kind", "update"}, {"height", 150}});
    ASSERT_GT(id, 0);
    QPointer<QWidget> window = host_->window(id)->nativeWindow();
    QPointer<QWidget> view = host_->window(id)->engine()->engineView();
    windowSends(id, wire::windowChannel(true, id), c.method);
    ASSERT_TRUE(testutil::waitUntil([&] { return window.isNull() && view.isNull(); })) << c.method;
    EXPECT_FALSE(host_->IsOpen(id));
    EXPECT_EQ(mainCalls(wire::kIsOpen, int64_t{id}), ok(false));
    if (c.forwarded) {
      ++forwarded;
      ASSERT_TRUE(mainReceivedCount(forwarded)) << c.method;
      EXPECT_EQ(mainReceived().back(), call(wire::kUpdateAction, {{"action", c.method}, {"windowId", id}}));
    }
  }
  testutil::drainEvents();
  EXPECT_EQ(mainReceived().size(), forwarded) << "close forwards nothing";
}

TEST_F(SecondaryWindows, SystemCloseRequest) {
  const int64_t reminder = open();
  const int64_t update = open({{"kind", "update"}});
  QPointer<QWidget> reminderWindow = host_->window(reminder)->nativeWindow();
  QPointer<QWidget> updateWindow = host_->window(update)->nativeWindow();

  // A reminder window stays and reports "complete".
  EXPECT_FALSE(reminderWindow->close());
  ASSERT_TRUE(mainReceivedCount(1));
  EXPECT_EQ(mainReceived(), (EncodableList{call(wire::kAction, {{"action", "complete"}, {"windowId", reminder}})}));
  EXPECT_TRUE(host_->IsOpen(reminder));
  EXPECT_TRUE(reminderWindow->isVisible());
  // The main engine then closes it.
  EXPECT_EQ(mainCalls(wire::kClose, int64_t{reminder}), ok());
  EXPECT_TRUE(reminderWindow.isNull());

  // An update window closes, from inside its own close event: out of the map and out
  // of sight at once, destroyed on a later turn.
  updateWindow->close();
  EXPECT_FALSE(host_->IsOpen(update));
  ASSERT_FALSE(updateWindow.isNull());
  EXPECT_FALSE(updateWindow->isVisible());
  EXPECT_TRUE(testutil::waitUntil([&] { return updateWindow.isNull(); }));
  testutil::drainEvents();
  EXPECT_EQ(mainReceived().size(), 1u);
}

TEST_F(SecondaryWindows, MainChannelEdgeCases) {
  EXPECT_EQ(mainCalls(wire::kIsOpen, 0), ok(false));
  EXPECT_EQ(mainCalls(wire::kIsOpen), ok(false));
  EXPECT_EQ(mainCalls(wire::kSetFloating), ok());
  EXPECT_EQ(mainCalls(wire::kClose, int64_t{42}), ok());
  EXPECT_EQ(mainCalls(wire::kNotifyReminder, EncodableMap{{"windowId", 42}, {"method", "setMuted"}}), ok());
  EXPECT_EQ(mainCalls("openWindow"), notImplemented());
  // Anything but a map opens a reminder window with empty start data.
  const EncodableValue answer = mainCalls(wire::kOpen, "x");
  EXPECT_EQ(answer, ok(int64_t{1}));
  ASSERT_TRUE(testutil::waitUntil([&] { return !windowAsks(1, "init").isNull(); }));
  EXPECT_EQ(windowAsks(1, "init"), EncodableValue(EncodableMap{{"windowId", int64_t{1}}}));
  EXPECT_EQ(host_->window(1)->nativeWindow()->size(), QSize(600, 600));
}

TEST_F(SecondaryWindows, FailedOpenUsesUpItsId) {
  host_->RegisterMainChannel(main_->hostMessenger(), nullptr, {});  // no engine can start
  EXPECT_EQ(mainCalls(wire::kOpen, EncodableMap{}), ok(int64_t{0}));
  EXPECT_EQ(host_->openCount(), 0u);
  const QWidgetList tops = QApplication::topLevelWidgets();
  EXPECT_TRUE(std::none_of(tops.begin(), tops.end(), [](QWidget* w) { return dynamic_cast<SecondaryNativeWindow*>(w); }))
      << "a failed open leaves no window behind";
  host_->RegisterMainChannel(main_->hostMessenger(), library(), {});
  EXPECT_EQ(open(), 2);
}

TEST_F(SecondaryWindows, NotifyReminderReachesTheWindow) {
  const int64_t id = open();
  ASSERT_TRUE(testutil::waitUntil([&] { return !windowAsks(id, "init").isNull(); }));
  EXPECT_EQ(mainCalls(wire::kNotifyReminder, EncodableMap{{"windowId", int32_t(id)},
                                                           {"method", "setMuted"},
                                                           {"muted", true},
                                                           {int32_t{5}, "dropped"}}),
            ok());
  EXPECT_EQ(mainCalls(wire::kNotifyReminder, EncodableMap{{"windowId", int64_t{id}}, {"method", "resumeCountdown"}}),
            ok());
  ASSERT_TRUE(testutil::waitUntil([&] {
    const EncodableValue v = windowAsks(id, "received");
    return v.is<EncodableList>() && v.getIf<EncodableList>()->size() == 2;
  }));
  EXPECT_EQ(windowAsks(id, "received"),
            EncodableValue(EncodableList{call("setMuted", {{"muted", true}}), call("resumeCountdown", {})}));
}

TEST_F(SecondaryWindows, SetFloatingTogglesStayOnTop) {
  const int64_t id = open();
  QWidget* w = host_->window(id)->nativeWindow();
  EXPECT_EQ(mainCalls(wire::kSetFloating, EncodableMap{{"windowId", int32_t(id)}, {"floating", false}}), ok());
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(w->isVisible()) << "changing the flag does not hide the window";
  EXPECT_EQ(mainCalls(wire::kSetFloating, EncodableMap{{"windowId", int32_t(id)}}), ok());
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(SecondaryWindows, CryptoOnBothWindowEngines) {
  namespace crypto = vorlenta::channels::crypto;
  const EncodableMap args{{crypto::kArgKey, std::vector<uint8_t>(32, 7)},
                          {crypto::kArgNonce, std::vector<uint8_t>(12, 1)},
                          {crypto::kArgData, std::vector<uint8_t>{1, 2, 3}}};
  for (const int64_t id : {open(), open({{"kind", "update"}})}) {
    const EncodableValue sealed = windowCalls(id, crypto::kChannel, crypto::kEncryptGcm, args);
    const auto* m = sealed.getIf<EncodableMap>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(engine::GetStringArg(m, "kind", ""), "success");
    EXPECT_EQ(engine::GetBytesArg(m, "value").size(), 3u + 16u);
  }
}

TEST_F(SecondaryWindows, CloseAllWithTrafficInFlight) {
  std::vector<QPointer<QWidget>> windows;
  std::vector<int64_t> ids{open(), open({{"kind", "update"}}), open()};
  for (int64_t id : ids) windows.emplace_back(host_->window(id)->nativeWindow());
  // Calls in flight both ways: windows reporting, the main engine notifying.
  for (int64_t id : ids) {
    windowSends(id, wire::windowChannel(id == ids[1], id), wire::kAction, EncodableMap{{"action", "mute"}});
    windowSends(id, wire::kReminderBootstrapChannel, wire::kGetInit);
    host_->NotifyWindow(id, "setMuted", {{"muted", true}});
  }
  host_->CloseAll();  // as the quit sequence does
  EXPECT_EQ(host_->openCount(), 0u);
  for (const auto& w : windows) EXPECT_TRUE(w.isNull()) << "destroyed at once outside their handlers";
  testutil::drainEvents(10);
  EXPECT_EQ(mainCalls(wire::kIsOpen, int64_t{ids[0]}), ok(false));
  // The host goes on: a new window after the others.
  EXPECT_EQ(open(), 4);
}

}  // namespace
