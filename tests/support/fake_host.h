#pragma once
// A stand-in for the host around one engine of the app, for app tests that run an
// entry point in process: the engine's context (messenger pair, view, arguments)
// and recording host sides of the main engine's window-manager and lifecycle
// channels. Header only; link vorlenta_engine and Qt6::Widgets.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/channels/app_lifecycle.h"
#include "common/channels/launch_args.h"
#include "common/channels/window_manager.h"
#include "engine/app_interface.h"
#include "engine/method_channel.h"

namespace testhost {

// The context an engine gets from the host. The host's side of the messenger is
// hostMessenger().
class FakeEngineContext : public engine::EngineContext {
 public:
  explicit FakeEngineContext(std::string entrypoint = engine::kEntryMain, std::vector<std::string> args = {})
      : entrypoint_(std::move(entrypoint)), args_(std::move(args)) {}

  engine::BinaryMessenger& hostMessenger() { return link_.hostSide(); }
  int framesRequested() const { return frames_; }
  const UncaughtErrorHandler& uncaughtErrorHandler() const { return uncaught_; }

  engine::BinaryMessenger& messenger() override { return link_.engineSide(); }
  QWidget* view() override { return &view_; }
  const std::string& entrypoint() const override { return entrypoint_; }
  const std::vector<std::string>& entrypointArgs() const override { return args_; }
  std::string assetsPath() const override { return {}; }
  std::string hostVersion() const override { return "1.2.3"; }
  void scheduleFrame() override { ++frames_; }
  void setUncaughtErrorHandler(UncaughtErrorHandler handler) override { uncaught_ = std::move(handler); }

 private:
  std::string entrypoint_;
  std::vector<std::string> args_;
  engine::MessengerLink link_;
  QWidget view_;
  int frames_ = 0;
  UncaughtErrorHandler uncaught_;
};

namespace wm = vorlenta::channels::window_manager;
namespace lifecycle = vorlenta::channels::app_lifecycle;

// The host's launch-argument channel: answers its command-line arguments.
class FakeLaunchArgs {
 public:
  FakeLaunchArgs(engine::BinaryMessenger& host, std::vector<std::string> args)
      : channel_(host, vorlenta::channels::launch_args::kChannel) {
    channel_.setMethodCallHandler([args](const engine::MethodCall&, std::unique_ptr<engine::MethodResult> result) {
      engine::EncodableList list;
      for (const auto& a : args) list.emplace_back(a);
      result->success(list);
    });
  }

 private:
  engine::MethodChannel channel_;
};

// The host's window manager as a record of the calls it got and the window state
// they leave. Every call is answered at once (null, or the state for isMaximized).
class FakeWindowManager {
 public:
  struct Call {
    std::string method;
    engine::EncodableValue arguments;
  };

  explicit FakeWindowManager(engine::BinaryMessenger& host) : channel_(host, wm::kChannel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      calls.push_back({call.method, call.arguments});
      if (call.method == wm::kShow) visible = true;
      else if (call.method == wm::kHide) visible = false;
      else if (call.method == wm::kMaximize) maximized = true;
      else if (call.method == wm::kUnmaximize) maximized = false;
      else if (call.method == wm::kSetPreventClose)
        preventClose = engine::GetBoolArg(call.argumentsMap(), wm::kArgPreventClose, false);
      else if (call.method == wm::kIsMaximized) {
        result->success(maximized);
        return;
      }
      result->success();
    });
  }

  // The names of the calls so far, in order.
  QStringList methods() const {
    QStringList out;
    for (const auto& c : calls) out << QString::fromStdString(c.method);
    return out;
  }
  // The arguments of the first call of `method` as a map; null when there was none.
  const engine::EncodableMap* argumentsOf(const std::string& method) const {
    for (const auto& c : calls)
      if (c.method == method) return c.arguments.getIf<engine::EncodableMap>();
    return nullptr;
  }

  // A close request of the user: with prevent-close on, only the app hears of it.
  void userCloses() {
    if (preventClose) sendEvent(wm::kEventClose);
    else visible = false;
  }
  void sendEvent(const std::string& name) {
    channel_.invokeMethod(wm::kOnEvent, engine::EncodableMap{{wm::kArgEventName, name}});
  }

  std::vector<Call> calls;
  bool visible = false;
  bool maximized = false;
  bool preventClose = false;

 private:
  engine::MethodChannel channel_;
};

// The host's side of the lifecycle channel: records the app's quit requests and busy
// reports, and asks the app `beforeExit`, collecting every answer it gets.
class FakeLifecycleHost {
 public:
  struct Answer {
    enum Kind { success, error, notImplemented } kind;
    engine::EncodableValue value;
  };

  explicit FakeLifecycleHost(engine::BinaryMessenger& host) : channel_(host, lifecycle::kChannel) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
      if (call.method == lifecycle::kQuit) ++quitRequests;
      else if (call.method == lifecycle::kExitBusy) ++busyReports;
      else return result->notImplemented();
      result->success();
    });
  }

  // Sends `method` (normally beforeExit) to the app; its answers land in `answers`.
  void ask(const std::string& method = lifecycle::kBeforeExit) {
    channel_.invokeMethod(method, engine::EncodableValue(),
                          std::make_unique<engine::CallbackMethodResult>(
                              [this](const engine::EncodableValue* v) {
                                answers.push_back({Answer::success, v ? *v : engine::EncodableValue()});
                              },
                              [this](const std::string&, const std::string&, const engine::EncodableValue*) {
                                answers.push_back({Answer::error, {}});
                              },
                              [this] { answers.push_back({Answer::notImplemented, {}}); }));
  }

  int quitRequests = 0;
  int busyReports = 0;
  std::vector<Answer> answers;

 private:
  engine::MethodChannel channel_;
};

}  // namespace testhost
