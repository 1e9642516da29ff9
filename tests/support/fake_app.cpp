// A stand-in app library for host tests: it answers on "test/echo" (echoes the
// call's argument), "test/fail" (answers an error) and records what it received.
#include <QLabel>
#include <QPointer>
#include <stdexcept>
#include <QVBoxLayout>

#include "engine/app_interface.h"
#include "engine/method_channel.h"

namespace {

class FakeInstance : public engine::AppInstance {
 public:
  explicit FakeInstance(engine::EngineContext& ctx) : echo_(ctx.messenger(), "test/echo"), fail_(ctx.messenger(), "test/fail") {
    echo_.setMethodCallHandler([&ctx](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (call.method == "throw") {  // an exception escaping this handler
        r->success();
        throw std::runtime_error("boom from the fake app");
      }
      if (call.method == "catchErrors") {  // take uncaught errors from now on
        ctx.setUncaughtErrorHandler([](const std::string& e) { return e == "boom from the fake app"; });
        r->success();
        return;
      }
      if (call.method == "draw") {
        ctx.scheduleFrame();
        r->success();
        return;
      }
      if (call.method == "args") {
        engine::EncodableList list;
        for (const auto& a : ctx.entrypointArgs()) list.emplace_back(a);
        r->success(engine::EncodableValue(std::move(list)));
        return;
      }
      r->success(call.arguments);
    });
    fail_.setMethodCallHandler([](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> r) {
      r->error("bad_args", "always fails");
    });
    label_ = new QLabel(QString::fromStdString("fake " + ctx.entrypoint()), ctx.view());
    // The update window draws only when told to ("draw" on test/echo).
    if (ctx.entrypoint() != "updateWindowMain") ctx.scheduleFrame();
  }
  ~FakeInstance() override { delete label_.data(); }  // gone already when its view was deleted first

 private:
  engine::MethodChannel echo_;
  engine::MethodChannel fail_;
  QPointer<QLabel> label_;
};

class FakeApp : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string& name) const override { return name == "main" || name == "reminderWindowMain" || name == "updateWindowMain"; }
  std::unique_ptr<engine::AppInstance> start(const std::string& ep, engine::EngineContext& ctx) override {
    if (!hasEntrypoint(ep)) return nullptr;
    return std::make_unique<FakeInstance>(ctx);
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) engine::AppLibrary* vorlenta_app_library() {
  static FakeApp app;
  return &app;
}
