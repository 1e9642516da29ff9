// A stand-in app library for host tests: it answers on "test/echo" (echoes the
// call's argument), "test/fail" (answers an error) and records what it received.
//
// The main engine also plays the app's side of the host channels:
// - "vorlenta/app_lifecycle": `beforeExit` is answered as the mode says ("answer":
//   true, "error", "never": kept unanswered, "busy": `exitBusy` to the host at once
//   and every kExitBusyReportMs, true after twice the host's kBeforeExitWaitMs, "none":
//   no handler at all, so not implemented). The mode starts from VL_FAKE_LIFECYCLE ("none" when unset) and is
//   changed with "lifecycleMode" on test/echo.
// - "plugin/window_manager": the host's events are recorded.
// - test/echo "call" {channel, method, args} calls the host and answers
//   {"kind": "success"|"error"|"notImplemented", "value": answer or error code};
//   "beforeExitCount" and "events" answer what was recorded.
// With VL_FAKE_EVENT_LOG set, each `beforeExit` and window event is also appended as
// a line to that file (for tests that watch the host from outside).
// - "vorlenta/reminder_main": the host's calls (`action`, `update_action`) are
//   recorded; test/echo "reminderMainCalls" answers them as a list of
//   {"method", "args"}.
//
// The reminder and update window engines play the window apps' side: at start they
// ask their bootstrap channel for `getInit` (up to 20 attempts, 100 ms apart), then
// record what the host sends on their per-window channel (answered true). test/echo
// "init" answers the start data (null before it came), "initAttempts" the number of
// `getInit` calls, "received" the host's calls as {"method", "args"}, and "call"
// works as on the main engine.
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <stdexcept>
#include <QVBoxLayout>

#include "common/channels/app_lifecycle.h"
#include "engine/app_interface.h"
#include "engine/method_channel.h"

namespace {

// Holds the GUI thread (as a long save or the last exit steps would) until the file
// `path` exists; a limit only ends a test that never makes it.
void holdUntilFileExists(const QString& path) {
  QElapsedTimer held;
  held.start();
  while (!QFile::exists(path) && !held.hasExpired(120000)) QThread::msleep(10);
}

void appendEventLog(const std::string& line) {
  const QString path = qEnvironmentVariable("VL_FAKE_EVENT_LOG");
  if (path.isEmpty()) return;
  QFile f(path);
  if (f.open(QIODevice::Append)) f.write(QByteArray::fromStdString(line + "\n"));
}

// Calls the host on any channel {channel, method, args} and hands the outcome to `r`
// as {"kind": ..., "value": ...}.
void callHost(engine::BinaryMessenger& messenger, const engine::EncodableMap* args, std::unique_ptr<engine::MethodResult> r) {
  auto channel = std::make_shared<engine::MethodChannel>(messenger, engine::GetStringArg(args, "channel", ""));
  const engine::EncodableValue* a = engine::FindArg(args, "args");
  std::shared_ptr<engine::MethodResult> out(std::move(r));
  auto answer = [out, channel](const char* kind, engine::EncodableValue v) {
    out->success(engine::EncodableValue(engine::EncodableMap{{"kind", kind}, {"value", std::move(v)}}));
  };
  channel->invokeMethod(engine::GetStringArg(args, "method", ""), a ? *a : engine::EncodableValue(),
                        std::make_unique<engine::CallbackMethodResult>(
                            [answer](const engine::EncodableValue* v) { answer("success", v ? *v : engine::EncodableValue()); },
                            [answer](const std::string& code, const std::string&, const engine::EncodableValue*) { answer("error", code); },
                            [answer] { answer("notImplemented", {}); }));
}

// Host calls received on one channel, as {"method", "args"} maps.
class CallRecorder {
 public:
  CallRecorder(engine::BinaryMessenger& m, const std::string& channel, engine::EncodableValue answer = {})
      : channel_(m, channel) {
    channel_.setMethodCallHandler([this, answer](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      calls_.emplace_back(engine::EncodableMap{{"method", call.method}, {"args", call.arguments}});
      r->success(answer);
    });
  }
  engine::EncodableList calls() const { return calls_; }

 private:
  engine::MethodChannel channel_;
  engine::EncodableList calls_;
};

// The window apps' side of a reminder or update window: the start data from the
// bootstrap channel, then the host's calls on the per-window channel.
class FakeWindowClient {
 public:
  FakeWindowClient(engine::BinaryMessenger& m, bool update)
      : messenger_(m), update_(update), bootstrap_(m, update ? "vorlenta/update_bootstrap" : "vorlenta/reminder_bootstrap") {
    askInit();
  }

  engine::EncodableValue init() const { return init_; }
  int attempts() const { return attempts_; }
  engine::EncodableList received() const { return window_ ? window_->calls() : engine::EncodableList{}; }

 private:
  void askInit() {
    ++attempts_;
    std::weak_ptr<bool> alive = alive_;
    auto retry = [this, alive] {
      if (alive.expired() || attempts_ >= 20) return;
      QTimer::singleShot(100, &timerContext_, [this] { askInit(); });
    };
    bootstrap_.invokeMethod("getInit", {}, std::make_unique<engine::CallbackMethodResult>(
        [this, alive, retry](const engine::EncodableValue* v) {
          if (alive.expired()) return;
          if (!v || !v->is<engine::EncodableMap>()) return retry();
          init_ = *v;
          const int64_t id = engine::GetInt64Arg(v->getIf<engine::EncodableMap>(), "windowId", 0);
          window_ = std::make_unique<CallRecorder>(messenger_, std::string(update_ ? "vorlenta/update/" : "vorlenta/reminder/") + std::to_string(id), engine::EncodableValue(true));
        },
        [retry](const std::string&, const std::string&, const engine::EncodableValue*) { retry(); },
        [retry] { retry(); }));
  }

  engine::BinaryMessenger& messenger_;
  bool update_;
  engine::MethodChannel bootstrap_;
  engine::EncodableValue init_;
  int attempts_ = 0;
  std::unique_ptr<CallRecorder> window_;
  QObject timerContext_;  // pending retries end with the client
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The app's side of the host channels (main engine only).
class FakeHostClients {
 public:
  explicit FakeHostClients(engine::BinaryMessenger& m) : messenger_(m), lifecycle_(m, "vorlenta/app_lifecycle"), wm_(m, "plugin/window_manager"), reminderMain_(m, "vorlenta/reminder_main") {
    const QString mode = qEnvironmentVariable("VL_FAKE_LIFECYCLE");
    setLifecycleMode(mode.isEmpty() ? "none" : mode.toStdString());
    wm_.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      const std::string name = engine::GetStringArg(call.argumentsMap(), "eventName", call.method);
      events_.emplace_back(name);
      appendEventLog("event " + name);
      r->success();
    });
  }

  void setLifecycleMode(const std::string& mode) {
    if (mode == "none") {
      lifecycle_.setMethodCallHandler(nullptr);
      return;
    }
    lifecycle_.setMethodCallHandler([this, mode](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (call.method != "beforeExit") return r->success();
      ++beforeExitCount_;
      appendEventLog("beforeExit");
      if (mode == "answer") r->success(engine::EncodableValue(true));
      else if (mode == "error") r->error("failed", "beforeExit failed");
      else if (mode == "busy") answerWhenNoLongerBusy(std::move(r));
      else held_.push_back(std::move(r));  // "never"
    });
  }

  // Busy for longer than the host waits for a word, saying so all along.
  void answerWhenNoLongerBusy(std::unique_ptr<engine::MethodResult> r) {
    namespace wire = vorlenta::channels::app_lifecycle;
    auto busy = [this] { lifecycle_.invokeMethod(wire::kExitBusy); };
    busy();
    busyReports_.setInterval(wire::kExitBusyReportMs);
    QObject::connect(&busyReports_, &QTimer::timeout, &busyReports_, busy);
    busyReports_.start();
    std::shared_ptr<engine::MethodResult> answer(std::move(r));
    QTimer::singleShot(2 * wire::kBeforeExitWaitMs, &busyReports_, [this, answer] {
      busyReports_.stop();
      answer->success(engine::EncodableValue(true));
    });
  }

  // Calls the host on any channel and hands the outcome to `r`.
  void call(const engine::EncodableMap* args, std::unique_ptr<engine::MethodResult> r) { callHost(messenger_, args, std::move(r)); }

  int beforeExitCount() const { return beforeExitCount_; }
  engine::EncodableList reminderMainCalls() const { return reminderMain_.calls(); }
  engine::EncodableList events() const {
    engine::EncodableList out;
    for (const auto& e : events_) out.emplace_back(e);
    return out;
  }

 private:
  engine::BinaryMessenger& messenger_;
  engine::MethodChannel lifecycle_;
  engine::MethodChannel wm_;
  CallRecorder reminderMain_;
  int beforeExitCount_ = 0;
  std::vector<std::string> events_;
  std::vector<std::unique_ptr<engine::MethodResult>> held_;
  QTimer busyReports_;
};

class FakeInstance : public engine::AppInstance {
 public:
  explicit FakeInstance(engine::EngineContext& ctx) : echo_(ctx.messenger(), "test/echo"), fail_(ctx.messenger(), "test/fail") {
    if (ctx.entrypoint() == "main") {
      clients_ = std::make_unique<FakeHostClients>(ctx.messenger());
      // VL_FAKE_HOLD_UNTIL_FILE: once the loop runs, the GUI thread is held until that
      // file exists; VL_FAKE_STOP_UNTIL_FILE: the same while the main instance goes (the
      // program's last exit steps).
      if (const QString hold = qEnvironmentVariable("VL_FAKE_HOLD_UNTIL_FILE"); !hold.isEmpty()) {
        QTimer::singleShot(0, &holdContext_, [hold] {
          appendEventLog("event holding");
          holdUntilFileExists(hold);
          appendEventLog("event released");
        });
      }
      stopUntil_ = qEnvironmentVariable("VL_FAKE_STOP_UNTIL_FILE");
    }
    if (ctx.entrypoint() == engine::kEntryReminderWindow || ctx.entrypoint() == engine::kEntryUpdateWindow)
      window_ = std::make_unique<FakeWindowClient>(ctx.messenger(), ctx.entrypoint() == engine::kEntryUpdateWindow);
    echo_.setMethodCallHandler([this, &ctx](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      if (clients_) {
        if (call.method == "lifecycleMode") {
          const std::string* mode = call.arguments.getIf<std::string>();
          clients_->setLifecycleMode(mode ? *mode : "none");
          return r->success();
        }
        if (call.method == "call") return clients_->call(call.argumentsMap(), std::move(r));
        if (call.method == "beforeExitCount") return r->success(engine::EncodableValue(clients_->beforeExitCount()));
        if (call.method == "events") return r->success(engine::EncodableValue(clients_->events()));
        if (call.method == "reminderMainCalls") return r->success(engine::EncodableValue(clients_->reminderMainCalls()));
      }
      if (window_) {
        if (call.method == "call") return callHost(ctx.messenger(), call.argumentsMap(), std::move(r));
        if (call.method == "init") return r->success(window_->init());
        if (call.method == "initAttempts") return r->success(engine::EncodableValue(window_->attempts()));
        if (call.method == "received") return r->success(engine::EncodableValue(window_->received()));
      }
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
    if (ctx.entrypoint() != engine::kEntryUpdateWindow) ctx.scheduleFrame();
  }
  ~FakeInstance() override {
    delete label_.data();  // gone already when its view was deleted first
    if (!stopUntil_.isEmpty()) {
      appendEventLog("event stopping");
      holdUntilFileExists(stopUntil_);
    }
  }

 private:
  QObject holdContext_;
  QString stopUntil_;
  std::unique_ptr<FakeHostClients> clients_;
  std::unique_ptr<FakeWindowClient> window_;
  engine::MethodChannel echo_;
  engine::MethodChannel fail_;
  QPointer<QLabel> label_;
};

class FakeApp : public engine::AppLibrary {
 public:
  int abiVersion() const override { return engine::kAppAbiVersion; }
  bool hasEntrypoint(const std::string& name) const override {
    return name == engine::kEntryMain || name == engine::kEntryReminderWindow || name == engine::kEntryUpdateWindow;
  }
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
