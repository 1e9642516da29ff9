// The host's windows that take a size, a region or a place from the app, on an X server
// of the test's own, at the scale the toolkit runs at: run again with QT_SCALE_FACTOR
// 1.25 and 2 and with "Xft.dpi: 192" (tests/host/CMakeLists.txt). For each window what
// the app draws lies inside the window (and its region) on the screen, and a real click
// there reaches the app: the pin toolbar with its real app, the annotate window over a
// pin, the capture overlay and a reminder pop-up. (The pins are placed by the same
// mapping; PinX11Scaled runs their X11 test at a scale of 2.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <xcb/xcb.h>

#include "app/modules/screenshot/pin_toolbar_window/pin_toolbar_app.h"
#include "app/modules/screenshot/ui/tool_row.h"
#include "common/channels/annotate.h"
#include "host/capture/annotate_window_host.h"
#include "host/pin/pin_toolbar_host.h"
#include "host/pin/pinned_image_manager.h"
#include "host/secondary_window.h"
#include "host/secondary_window_host.h"
#include "host/secondary_window_placement.h"
#include "host/platform/linux/x11_connection.h"
#include "host/platform/screen_mapping.h"
#include "host_test_util.h"
#include "support/crash_trace_listener.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "support/xvfb_server.h"

using namespace host;
using engine::EncodableMap;
using engine::EncodableValue;
using platform::PixelRect;

namespace {

// The ratio the toolkit applies on the test's screen.
double ratio() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }

// A window's rectangle on the X server (physical pixels).
PixelRect serverRect(QWidget* w) {
  xcb_connection_t* c = platform::x11::display().connection;
  const xcb_window_t id = xcb_window_t(w->winId());
  PixelRect r;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, id, platform::x11::display().root, 0, 0), nullptr);
  if (g && t) r = {t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
  std::free(g);
  std::free(t);
  return r;
}

// A widget's rectangle on the screen in physical pixels, as the toolkit maps it.
PixelRect physicalRect(QWidget* w) {
  const QRect g(w->mapToGlobal(QPoint(0, 0)), w->size());
  const platform::ScreenMapping s = platform::mappingAtLogical(g.x(), g.y(), platform::toolkitScreens());
  const platform::PixelPoint a = platform::toPhysical(g.left(), g.top(), s);
  const platform::PixelPoint b = platform::toPhysical(g.left() + g.width(), g.top() + g.height(), s);
  return {a.x, a.y, b.x, b.y};
}

bool inside(const PixelRect& inner, const PixelRect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom && inner.right > inner.left && inner.bottom > inner.top;
}

// Two rectangles that differ by less than one logical pixel on each side.
bool nearly(const PixelRect& a, const PixelRect& b) {
  const int t = int(std::ceil(ratio())) - 1;
  return std::abs(a.left - b.left) <= t && std::abs(a.top - b.top) <= t && std::abs(a.right - b.right) <= t &&
         std::abs(a.bottom - b.bottom) <= t;
}

std::string text(const PixelRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// A real click at a screen point (physical pixels).
void clickAt(int x, int y) {
  hosttest::runTool("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"});
}

// The annotate engine's app: one page over the whole view that counts the presses.
class Page : public QWidget {
 public:
  Page() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(200, 30, 160));
    setPalette(pal);
  }
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

struct AnnotateInstance : engine::AppInstance {
  explicit AnnotateInstance(engine::EngineContext& ctx) : channel(ctx.messenger(), "vorlenta/annotate") {
    channel.setMethodCallHandler([](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) { r->success(); });
    page = new Page;
    auto* layout = new QVBoxLayout(ctx.view());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    ctx.scheduleFrame();
  }
  engine::MethodChannel channel;
  Page* page = nullptr;
};

// The annotate engine with the page above and the pin toolbar's engine with its real app.
class Apps : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string& name) const override {
    return name == engine::kEntryAnnotateWindow || name == engine::kEntryPinToolbar ||
           name == engine::kEntryReminderWindow || name == engine::kEntryMain;
  }
  std::unique_ptr<engine::AppInstance> start(const std::string& name, engine::EngineContext& ctx) override {
    if (name == engine::kEntryPinToolbar) return app::screenshot::runPinToolbarWindow(ctx);
    if (name == engine::kEntryMain) return std::make_unique<engine::AppInstance>();
    auto a = std::make_unique<AnnotateInstance>(ctx);
    (name == engine::kEntryReminderWindow ? reminder : annotate) = a.get();
    return a;
  }
  AnnotateInstance* annotate = nullptr;
  AnnotateInstance* reminder = nullptr;
};

class AppScaleX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    apps.annotate = nullptr;
    toolbar.SetProject(&apps, {});
    host.SetProject(&apps, {});
  }
  void TearDown() override {
    host.Shutdown();
    toolbar.Shutdown();
  }
  Apps apps;
  pin::PinToolbarHost toolbar;
  pin::PinnedImageManager pins{[] {
    pin::PinEnv env;
    env.showWindows = false;
    return env;
  }()};
  AnnotateWindowHost host{toolbar, pins};
};

}  // namespace

// The pin toolbar: the window is as large as the app's row at the toolkit's scale, the
// row lies inside the window's region, and a click on its "文字" button reaches the app.
TEST_F(AppScaleX11, ThePinToolbarShowsItsRowInsideItsRegionAndAnswersAClick) {
  const double k = ratio();
  SCOPED_TRACE("device pixel ratio " + std::to_string(k));
  std::vector<std::string> actions;
  toolbar.SetActionCallback([&](const std::string& m, const EncodableMap&) { actions.push_back(m); });
  ASSERT_TRUE(toolbar.Prewarm());
  // Below an image of the first screen, as an edit opens it: the app's row of 426 x 34
  // logical pixels at the toolkit's scale.
  const PixelRect image{100, 100, 100 + int(500 * k), 100 + int(200 * k)};
  toolbar.Open(image, platform::scaledLength(426, k), platform::scaledLength(34, k), 0, false);
  QWidget* window = toolbar.window();
  ASSERT_NE(window, nullptr);
  auto* row = [&]() -> app::screenshot::ToolRow* {
    for (QWidget* w : window->findChildren<QWidget*>())
      if (auto* r = dynamic_cast<app::screenshot::ToolRow*>(w)) return r;
    return nullptr;
  }();
  ASSERT_NE(row, nullptr);
  // The app has measured itself and set its region.
  ASSERT_TRUE(testutil::waitUntil([&] { return !toolbar.region().empty() && !window->mask().isEmpty(); }));
  ASSERT_TRUE(testutil::waitUntil([&] { return window->windowHandle()->isExposed(); }));
  ASSERT_TRUE(testutil::waitUntil([&] { return nearly(serverRect(window), toolbar.placed()); }))
      << "server " << text(serverRect(window)) << " placed " << text(toolbar.placed());

  const PixelRect placed = toolbar.placed();
  EXPECT_GE(placed.right - placed.left, int(std::floor(426 * k)));
  const PixelRect rowOnScreen = physicalRect(row);
  EXPECT_TRUE(inside(rowOnScreen, serverRect(window))) << text(rowOnScreen) << " in " << text(serverRect(window));
  EXPECT_NEAR(rowOnScreen.right - rowOnScreen.left, 426 * k, 1);
  // The region covers the row (the window's mask is in its own logical pixels).
  const QRect rowInWindow(row->mapTo(window, QPoint(0, 0)), row->size());
  EXPECT_EQ(window->mask().intersected(rowInWindow), QRegion(rowInWindow))
      << "mask " << window->mask().boundingRect().x() << "," << window->mask().boundingRect().y() << " "
      << window->mask().boundingRect().width() << "x" << window->mask().boundingRect().height();
  // The region set on the screen's pixels holds the row too.
  bool held = false;
  for (const PixelRect& r : toolbar.region())
    held |= inside({rowOnScreen.left - placed.left, rowOnScreen.top - placed.top, rowOnScreen.right - placed.left,
                    rowOnScreen.bottom - placed.top},
                   {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1});
  EXPECT_TRUE(held);
  testutil::saveScreenshot(QStringLiteral("pin_toolbar_at_%1").arg(k), QGuiApplication::primaryScreen()->grabWindow(
                                                                          0, window->x(), window->y(), window->width(),
                                                                          window->height()));

  QRect textButton;
  for (const auto& item : app::screenshot::ToolRow::layoutItems(true))
    if (item.label == QString::fromUtf8("文字")) textButton = item.box;
  ASSERT_FALSE(textButton.isNull());
  const QPoint at = row->mapToGlobal(textButton.center());
  const platform::PixelPoint p =
      platform::toPhysical(at.x(), at.y(), platform::mappingAtLogical(at.x(), at.y(), platform::toolkitScreens()));
  clickAt(p.x, p.y);
  EXPECT_TRUE(testutil::waitUntil([&] { return std::find(actions.begin(), actions.end(), "pickTool") != actions.end(); }))
      << "a click at (" << p.x << "," << p.y << ") did not reach the toolbar's app";
  toolbar.Hide();
}

// The annotate window over a pin's picture and the capture overlay over the whole
// screen: each covers its rectangle on the screen, and the app's page takes a click at
// its far corner.
TEST_F(AppScaleX11, TheAnnotateWindowCoversItsRectangleAndAnswersAClick) {
  const double k = ratio();
  SCOPED_TRACE("device pixel ratio " + std::to_string(k));
  ASSERT_TRUE(host.EnsureEngine());
  ASSERT_NE(apps.annotate, nullptr);
  QWidget* window = host.window();
  const PixelRect screen = platform::DisplayInfoCache::Instance().VirtualScreenRect();
  const struct {
    const char* what;
    std::optional<PixelRect> rect;
  } cases[] = {
      {"over a pin", PixelRect{200, 150, 200 + 600, 150 + 400}},
      {"a capture", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelRect want = c.rect ? *c.rect : screen;
    host.ShowOverlay(c.rect);
    ASSERT_TRUE(testutil::waitUntil([&] { return window->windowHandle()->isExposed(); }));
    EXPECT_TRUE(testutil::waitUntil([&] { return nearly(serverRect(window), want); }))
        << text(serverRect(window)) << " for " << text(want);
    // The page fills the window.
    EXPECT_TRUE(nearly(physicalRect(apps.annotate->page), want)) << text(physicalRect(apps.annotate->page));
    const int before = apps.annotate->page->presses;
    clickAt(want.right - 3, want.bottom - 3);
    EXPECT_TRUE(testutil::waitUntil([&] { return apps.annotate->page->presses > before; }))
        << "a click at its bottom-right corner did not reach the page";
    host.Hide();
    ASSERT_TRUE(testutil::waitUntil([&] { return !window->isVisible(); }));
  }
}

// A reminder pop-up: 600 x 600 of the app's pixels in the work area at the toolkit's
// scale (capped at the screen), the app's page fills it and takes a click.
TEST_F(AppScaleX11, TheReminderPopUpIsWhereItsPlacementSaysAndAnswersAClick) {
  const double k = ratio();
  SCOPED_TRACE("device pixel ratio " + std::to_string(k));
  QString error;
  std::unique_ptr<engine::Engine> mainEngine = engine::Engine::create(apps, engine::kEntryMain, {}, &error);
  ASSERT_NE(mainEngine, nullptr) << error.toStdString();
  SecondaryWindowHost popups(platform::createWorkAreaSource());
  popups.setCompositing([] { return false; });
  popups.RegisterMainChannel(mainEngine->hostMessenger(), &apps, {});
  const int64_t id = popups.Open({});
  ASSERT_GT(id, 0);
  ASSERT_NE(apps.reminder, nullptr);
  QWidget* window = popups.window(id)->nativeWindow();
  const platform::WorkArea area = platform::createWorkAreaSource()->primaryWorkArea();
  EXPECT_DOUBLE_EQ(area.scale, k);
  const SecondaryWindowPlacement p = PlaceSecondaryWindow(SecondaryWindowKind::Reminder, 0, area.rect, area.scale, 0);
  const PixelRect want{p.x, p.y, p.x + p.width, p.y + p.height};
  EXPECT_EQ(p.width, std::min(platform::scaledLength(600, k), area.rect.right - area.rect.left));
  ASSERT_TRUE(testutil::waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
  EXPECT_TRUE(testutil::waitUntil([&] { return nearly(serverRect(window), want); }))
      << text(serverRect(window)) << " for " << text(want);
  EXPECT_TRUE(inside(physicalRect(apps.reminder->page), serverRect(window))) << text(physicalRect(apps.reminder->page));
  // Inside its rounded corner.
  const int before = apps.reminder->page->presses;
  clickAt(want.right - int(24 * k), want.bottom - int(24 * k));
  EXPECT_TRUE(testutil::waitUntil([&] { return apps.reminder->page->presses > before; }))
      << "a click at its bottom-right corner did not reach the page";
  popups.CloseAll();
}

// On a screen of the test's own; "Xft.dpi" from VORLENTA_TEST_XFT_DPI is set on it
// before the toolkit starts.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testenv::traceCrashes();
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  testutil::PrivateXvfb server("1920x1080x24");
  if (!server.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 2;
  }
  if (const QByteArray dpi = qgetenv("VORLENTA_TEST_XFT_DPI"); !dpi.isEmpty()) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const QByteArray resources = "Xft.dpi:\t" + dpi + "\n";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        uint32_t(resources.size()), resources.constData());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // applied before Qt connects
    xcb_disconnect(c);
  }
  int rc;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
