// Engines torn down at awkward moments: from inside a handler of their own
// messenger, from inside a reply or a frame callback, with messages in flight both
// ways. Built under AddressSanitizer too (engine_tests_asan).
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <memory>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "support/qt_test_util.h"

using namespace engine;
using testutil::drainEvents;
using testutil::waitUntil;

namespace {

// An app whose engines answer "app/echo" and, on "ping", call the host on "host/h".
class Instance : public AppInstance {
 public:
  explicit Instance(EngineContext& ctx) : echo_(ctx.messenger(), "app/echo"), toHost_(ctx.messenger(), "host/h") {
    echo_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> r) {
      if (call.method == "ping") {
        for (int i = 0; i < 3; ++i) toHost_.invokeMethod("fromApp", EncodableValue(i), std::make_unique<CallbackMethodResult>(nullptr, nullptr, nullptr));
      }
      r->success(call.arguments);
    });
    label_ = new QLabel(QStringLiteral("content"), ctx.view());
    ctx.scheduleFrame();
  }
  ~Instance() override { delete label_.data(); }

 private:
  MethodChannel echo_;
  MethodChannel toHost_;
  QPointer<QLabel> label_;
};

class TestApp : public AppLibrary {
 public:
  int abiVersion() const override { return kAppAbiVersion; }
  bool hasEntrypoint(const std::string& name) const override { return name == kEntryMain; }
  std::unique_ptr<AppInstance> start(const std::string&, EngineContext& ctx) override {
    return std::make_unique<Instance>(ctx);
  }
};

std::unique_ptr<Engine> startEngine() {
  static TestApp app;
  QString error;
  auto e = Engine::create(app, kEntryMain, {}, &error);
  EXPECT_NE(e, nullptr) << error.toStdString();
  return e;
}

}  // namespace

TEST(EngineLifetime, DestroyedFromInsideAHandlerOfItsMessenger) {
  auto e = startEngine();
  ASSERT_NE(e, nullptr);
  auto toApp = std::make_unique<MethodChannel>(e->hostMessenger(), "app/echo");
  auto fromApp = std::make_unique<MethodChannel>(e->hostMessenger(), "host/h");
  int appAnswers = 0;
  bool closed = false;
  fromApp->setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    // The first call from the app closes the engine and everything the host kept for it.
    e.reset();
    r->success();
    toApp->invokeMethod("afterClose");
    toApp.reset();
    fromApp.reset();
    closed = true;
  });
  for (int i = 0; i < 5; ++i)
    toApp->invokeMethod("ping", EncodableValue(i), std::make_unique<CallbackMethodResult>(
        [&](const EncodableValue*) { ++appAnswers; }, nullptr, nullptr));
  ASSERT_TRUE(waitUntil([&] { return closed; }));
  drainEvents();
  EXPECT_LE(appAnswers, 1) << "answers that arrive after the engine closed are dropped";
}

TEST(EngineLifetime, DestroyedFromInsideAReplyOrTheFrameCallback) {
  {
    auto e = startEngine();
    ASSERT_NE(e, nullptr);
    MethodChannel toApp(e->hostMessenger(), "app/echo");
    int later = 0;
    toApp.invokeMethod("first", {}, std::make_unique<CallbackMethodResult>(
        [&](const EncodableValue*) { e.reset(); }, nullptr, nullptr));
    for (int i = 0; i < 3; ++i)
      toApp.invokeMethod("next", {}, std::make_unique<CallbackMethodResult>(
          [&](const EncodableValue*) { ++later; }, nullptr, nullptr));
    ASSERT_TRUE(waitUntil([&] { return e == nullptr; }));
    drainEvents();
    EXPECT_EQ(later, 0);
  }
  {
    auto e = startEngine();
    ASSERT_NE(e, nullptr);
    MethodChannel toApp(e->hostMessenger(), "app/echo");
    toApp.invokeMethod("inFlight");
    e->setNextFrameCallback([&] { e.reset(); });
    e->forceRedraw();
    ASSERT_TRUE(waitUntil([&] { return e == nullptr; }));
    drainEvents();
  }
}

TEST(EngineLifetime, ViewDeletedByItsHostWindowBeforeTheEngine) {
  auto e = startEngine();
  ASSERT_NE(e, nullptr);
  auto window = std::make_unique<QWidget>();
  e->takeView()->setParent(window.get());
  window.reset();  // the view and the app's widgets in it go with the window
  EXPECT_EQ(e->view(), nullptr);
  e.reset();
  drainEvents();
}
