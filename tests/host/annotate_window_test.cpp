// The annotate window over an app of the test: the start-up warm-up builds window and engine
// without showing anything or touching the hotkeys, `ready` of the warm-up shows
// nothing, `overlayReady` shows the window once per session and the session's end
// hides it again (each callback once), a display change rebuilds only at the next use,
// and a capture without a screen to grab ends its session at once.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include "common/channels/annotate.h"
#include "host/capture/annotate_window_host.h"
#include "host/native_log.h"
#include "host/pin/pin_toolbar_host.h"
#include "host/pin/pinned_image_manager.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace host;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// An app with the annotate entry point only; it draws at once.
class AnnotateApp : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string& name) const override { return name == engine::kEntryAnnotateWindow; }
  std::unique_ptr<engine::AppInstance> start(const std::string&, engine::EngineContext& ctx) override {
    ctx.scheduleFrame();
    return std::make_unique<engine::AppInstance>();
  }
};

// The app's side of "vorlenta/annotate": records what the host sends, calls the host.
struct AppSide {
  explicit AppSide(engine::Engine& e) : channel(e.messenger(), "vorlenta/annotate") {
    channel.setMethodCallHandler([this](const engine::MethodCall& c, std::unique_ptr<engine::MethodResult> r) {
      received.push_back(c.method);
      if (c.method == "open") lastOpen = c.arguments;
      r->success();
    });
  }
  void call(const std::string& method, EncodableValue args = EncodableValue()) {
    bool done = false;
    channel.invokeMethod(method, std::move(args),
                         std::make_unique<engine::CallbackMethodResult>([&](const EncodableValue*) { done = true; },
                                                                        nullptr, nullptr));
    ASSERT_TRUE(testutil::waitUntil([&] { return done; })) << method;
  }
  engine::MethodChannel channel;
  std::vector<std::string> received;
  EncodableValue lastOpen;
};

// Pins made without windows, all on one 1920 × 1080 monitor, kept in memory only.
pin::PinEnv memoryPins() {
  const platform::MonitorRecord monitor{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
  pin::PinEnv env;
  env.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
  env.monitorAtCursor = [monitor] { return monitor; };
  env.monitorAt = [monitor](platform::PixelPoint) { return monitor; };
  env.virtualScreen = [] { return platform::PixelRect{0, 0, 1920, 1080}; };
  env.cursor = [] { return platform::PixelPoint{400, 300}; };
  env.showWindows = false;
  return env;
}

// The "[ANNOTATE]" messages the host log gained since construction, in order.
class AnnotateLog {
 public:
  AnnotateLog() : start_(QFileInfo(host::nativeLogPath()).size()) {}
  QStringList messages() const {
    QFile f(host::nativeLogPath());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(start_)) return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
      const qsizetype at = line.indexOf(QStringLiteral("[ANNOTATE] "));
      if (at >= 0) out << line.mid(at);
    }
    return out;
  }

 private:
  qint64 start_;
};

struct HostFixture {
  HostFixture() {
    host.SetProject(&app, {});
    host.SetOpenCloseCallbacks([this] { ++opens; }, [this] { ++closes; });
  }
  ~HostFixture() { host.Shutdown(); }
  AnnotateApp app;
  pin::PinToolbarHost toolbar;
  pin::PinnedImageManager pins{memoryPins()};
  AnnotateWindowHost host{toolbar, pins};
  int opens = 0, closes = 0;
};

}  // namespace

TEST(AnnotateWindow, TheWarmUpShowsNothingAndKeepsTheHotkeys) {
  HostFixture f;
  const AnnotateLog log;
  ASSERT_TRUE(f.host.EnsureEngine());
  QStringList steps = log.messages();
  steps.removeIf([](const QString& m) { return m.startsWith(QStringLiteral("[ANNOTATE] create window")); });
  EXPECT_EQ(steps, (QStringList{"[ANNOTATE] ensure engine (prewarm)", "[ANNOTATE] 2nd engine ok",
                                "[ANNOTATE] pre-rendered warmup done", "[ANNOTATE] engine prewarmed"}));
  QWidget* window = f.host.window();
  engine::Engine* engine = f.host.engine();
  ASSERT_TRUE(window && engine);
  AppSide app(*engine);
  ASSERT_TRUE(testutil::waitUntil([&] { return app.received.size() >= 2; }));
  EXPECT_EQ(app.received, (std::vector<std::string>{"open", "hide"}));
  const EncodableMap& open = *app.lastOpen.getIf<EncodableMap>();
  EXPECT_EQ(open.at(EncodableValue("warmup")), EncodableValue(true));
  EXPECT_EQ(open.count(EncodableValue("mode")), 0u);
  const auto& png = *open.at(EncodableValue("png")).getIf<std::vector<uint8_t>>();
  const QImage pixel = QImage::fromData(png.data(), int(png.size()), "PNG");
  ASSERT_EQ(pixel.size(), QSize(1, 1));
  EXPECT_EQ(qAlpha(pixel.pixel(0, 0)), 0);

  // The app answers the warm-up with `ready`: still nothing is shown.
  app.call("ready");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(f.opens, 0);
  // A second EnsureEngine keeps the same window and engine, and warms nothing again.
  const AnnotateLog again;
  EXPECT_TRUE(f.host.EnsureEngine());
  EXPECT_EQ(f.host.window(), window);
  EXPECT_EQ(f.host.engine(), engine);
  EXPECT_TRUE(again.messages().isEmpty()) << again.messages().join('\n').toStdString();
}

TEST(AnnotateWindow, OverlayReadyShowsTheWindowAndTheSessionsEndHidesItOnce) {
  HostFixture f;
  ASSERT_TRUE(f.host.EnsureEngine());
  AppSide app(*f.host.engine());
  app.call("overlayReady");
  app.call("overlayReady");
  EXPECT_TRUE(f.host.window()->isVisible());
  testutil::drainEvents();
  EXPECT_FALSE(testutil::saveScreenshot("annotate_window_shown", *f.host.window()).isEmpty());
  EXPECT_EQ(f.opens, 1);  // hotkeys suspended once, so one resume balances it
  app.received.clear();
  app.call("captureCancelled");
  EXPECT_FALSE(f.host.window()->isVisible());
  EXPECT_EQ(f.closes, 1);
  ASSERT_TRUE(testutil::waitUntil([&] { return !app.received.empty(); }));
  EXPECT_EQ(app.received.front(), "hide");
  app.call("exit");  // hidden already: the hotkeys are not resumed twice
  EXPECT_EQ(f.closes, 1);
  // A close request hides instead of closing.
  app.call("overlayReady");
  f.host.window()->close();
  EXPECT_FALSE(f.host.window()->isVisible());
  EXPECT_EQ(f.closes, 2);
}

TEST(AnnotateWindow, ADisplayChangeRebuildsOnlyAtTheNextUse) {
  HostFixture f;
  ASSERT_TRUE(f.host.EnsureEngine());
  engine::Engine* before = f.host.engine();
  f.host.MarkForRebuild();
  EXPECT_EQ(f.host.engine(), before);
  ASSERT_TRUE(f.host.EnsureEngine());
  EXPECT_NE(f.host.engine(), nullptr);
  EXPECT_FALSE(f.host.window()->isVisible());
  EXPECT_EQ(f.opens, 0);
}

TEST(AnnotateWindow, ACaptureWithNothingToGrabEndsItsSession) {
  HostFixture f;
  f.host.BeginCapture();  // the offscreen platform has no screen to grab
  EXPECT_FALSE(f.host.captureActive());
  EXPECT_TRUE(f.host.hasWindow());
  EXPECT_FALSE(f.host.window()->isVisible());
}

// A paste from the annotate screens becomes a pinned image of the manager the host
// was made with, and the window goes away.
TEST(AnnotateWindow, APasteMakesAPinnedImage) {
  HostFixture f;
  ASSERT_TRUE(f.host.EnsureEngine());
  AppSide app(*f.host.engine());
  app.call("overlayReady");
  ASSERT_TRUE(f.host.window()->isVisible());
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  app.call("paste", EncodableValue(EncodableMap{
                        {EncodableValue("bytes"), EncodableValue(std::vector<uint8_t>(png.begin(), png.end()))},
                        {EncodableValue("w"), EncodableValue(40)},
                        {EncodableValue("h"), EncodableValue(30)}}));
  ASSERT_EQ(f.pins.pins().size(), 1u);
  EXPECT_EQ(f.pins.pins().front()->width, 40);
  EXPECT_EQ(f.pins.pins().front()->height, 30);
  EXPECT_EQ(f.pins.pins().front()->png, png);
  EXPECT_FALSE(f.host.window()->isVisible());
  EXPECT_EQ(f.closes, 1);
}

// The engine's cursor requests show on the window's view; a refused picture leaves
// "rotate" on the four-way arrow, a taken one shows at the next "rotate", and a hide
// gives the next session the default cursor again.
TEST(AnnotateWindow, TheEnginesCursorRequestsShowOnTheView) {
  HostFixture f;
  ASSERT_TRUE(f.host.EnsureEngine());
  AppSide app(*f.host.engine());
  app.call("overlayReady");
  engine::MethodChannel cursor(f.host.engine()->messenger(), "vorlenta/cursor");
  const auto call = [&](const std::string& method, EncodableValue args) {
    std::optional<std::string> error;
    bool done = false;
    cursor.invokeMethod(method, std::move(args),
                        std::make_unique<engine::CallbackMethodResult>(
                            [&](const EncodableValue*) { done = true; },
                            [&](const std::string& code, const std::string&, const EncodableValue*) {
                              error = code;
                              done = true;
                            },
                            [&] { done = true; }));
    EXPECT_TRUE(testutil::waitUntil([&] { return done; })) << method;
    return error;
  };
  // the cursor the pointer sees in the middle of the window
  const auto shown = [&] {
    QWidget* w = f.host.window();
    QWidget* under = w->childAt(w->rect().center());
    return (under ? under : w)->cursor();
  };
  struct Case {
    const char* kind;
    Qt::CursorShape shape;
  } cases[] = {{"tl", Qt::SizeFDiagCursor}, {"lr", Qt::SizeHorCursor}, {"text", Qt::IBeamCursor},
               {"rotate", Qt::SizeAllCursor}, {"spin", Qt::ArrowCursor}, {"default", Qt::ArrowCursor}};
  for (const Case& c : cases) {
    EXPECT_FALSE(call("setResizeCursor", EncodableValue(c.kind))) << c.kind;
    EXPECT_EQ(shown().shape(), c.shape) << c.kind;
  }
  const auto bitmap = [&](int hotX) {
    return call("setCursorBitmap", EncodableValue(EncodableMap{
                                       {EncodableValue("bytes"), EncodableValue(std::vector<uint8_t>(24 * 24 * 4, 0xFF))},
                                       {EncodableValue("width"), EncodableValue(24)},
                                       {EncodableValue("height"), EncodableValue(24)},
                                       {EncodableValue("hotspotX"), EncodableValue(hotX)},
                                       {EncodableValue("hotspotY"), EncodableValue(12)}}));
  };
  EXPECT_EQ(bitmap(-1), std::optional<std::string>("cursor_bitmap"));
  EXPECT_FALSE(call("setResizeCursor", EncodableValue("rotate")));
  EXPECT_EQ(shown().shape(), Qt::SizeAllCursor);
  EXPECT_FALSE(bitmap(12));
  EXPECT_EQ(shown().shape(), Qt::SizeAllCursor);  // shown at the next "rotate"
  EXPECT_FALSE(call("setResizeCursor", EncodableValue("rotate")));
  EXPECT_EQ(shown().shape(), Qt::BitmapCursor);
  EXPECT_EQ(shown().hotSpot(), QPoint(12, 12));
  app.call("exit");
  EXPECT_FALSE(f.host.window()->isVisible());
  EXPECT_EQ(shown().shape(), Qt::ArrowCursor);
}
