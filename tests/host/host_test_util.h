#pragma once
// Helpers of the host tests: the fake app library, the main window over it, calls
// from the host to the fake app and from the fake app to the host, environment
// overrides, command-line tools of the X11 test display.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/host_main_window.h"
#include "support/qt_test_util.h"

namespace hosttest {

inline engine::AppLibrary* fakeLibrary() {
  static engine::AppLibrary* lib = [] {
    QString err;
    engine::AppLibrary* l =
        engine::AppLoader::load(testBinaryDir() + "/fake_dist/data/libapp.so", &err);
    EXPECT_NE(l, nullptr) << err.toStdString();
    return l;
  }();
  return lib;
}

// The main window's project over the fake app library, with `args` for the app and
// without the listener for quit requests.
inline host::HostProject fakeProject(std::vector<std::string> args = {}) {
  host::HostProject project;
  project.library = fakeLibrary();
  project.engineProject.entrypointArgs = std::move(args);
  project.listenForQuitRequests = false;
  return project;
}

// Creates `window` with the main window's title, place and size at start.
inline bool createMainWindow(host::HostMainWindow& window) {
  return window.create("栖木工作台", QPoint(10, 10), QSize(1280, 720));
}

// Runs a command-line tool (xdotool, xprop) to its end (a limit that only ends a hung
// tool); its output.
inline QString runTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Sends `method` on `channel` of `messenger` and waits for the answer; the answer
// value on success, otherwise a map {"error": code} or {"notImplemented": true}.
// `timeoutMs` only ends a hung call: a large request on a loaded machine may need a
// larger one than the default.
inline engine::EncodableValue invoke(engine::BinaryMessenger& messenger, const std::string& channel,
                                     const std::string& method, engine::EncodableValue args = {},
                                     int timeoutMs = 30000) {
  auto out = std::make_shared<engine::EncodableValue>();
  auto done = std::make_shared<bool>(false);
  engine::MethodChannel ch(messenger, channel);
  ch.invokeMethod(method, std::move(args),
                  std::make_unique<engine::CallbackMethodResult>(
                      [out, done](const engine::EncodableValue* v) {
                        if (v) *out = *v;
                        *done = true;
                      },
                      [out, done](const std::string& code, const std::string&, const engine::EncodableValue*) {
                        *out = engine::EncodableValue(engine::EncodableMap{{"error", code}});
                        *done = true;
                      },
                      [out, done] {
                        *out = engine::EncodableValue(engine::EncodableMap{{"notImplemented", true}});
                        *done = true;
                      }));
  EXPECT_TRUE(testutil::waitUntil([&] { return *done; }, timeoutMs)) << channel << " " << method << ": no answer";
  return *out;
}

// The fake app (main engine) calls the host: {"kind": ..., "value": ...}.
inline engine::EncodableValue appCalls(engine::Engine& e, const std::string& channel, const std::string& method,
                                       engine::EncodableValue args = {}) {
  return invoke(e.hostMessenger(), "test/echo", "call",
                engine::EncodableValue(engine::EncodableMap{{"channel", channel}, {"method", method}, {"args", args}}));
}

inline engine::EncodableValue success(engine::EncodableValue v) {
  return engine::EncodableValue(engine::EncodableMap{{"kind", "success"}, {"value", std::move(v)}});
}

}  // namespace hosttest
