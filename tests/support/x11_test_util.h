#pragma once
// Helpers for tests on the X11 test display: running the command-line tools that
// drive it (xdotool, xclip) without blocking the event loop, another X client holding
// a key grab, and the paste target program brought to the front.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "support/qt_test_util.h"

namespace x11test {

// Runs `program` to its end, feeding it `in` (when not null) and keeping its output in
// `out`; success when it ended with exit code 0 (a tool that hangs is given up after
// 30 s). A failure names the command and how it ended, with what it printed (as the
// message of ASSERT_TRUE(run(...))). The event loop keeps running: the clipboard the tool
// reads or writes may belong to this process.
inline ::testing::AssertionResult run(const QString& program, const QStringList& args, QByteArray* out = nullptr,
                                      const QByteArray& in = {}) {
  const QString command = (QStringList{program} + args).join(QLatin1Char(' '));
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(5000))
    return ::testing::AssertionFailure() << qPrintable(command) << ": did not start: " << qPrintable(p.errorString());
  if (!in.isNull()) {
    p.write(in);
    p.closeWriteChannel();
  }
  const bool done = testutil::waitUntil([&] { return p.state() == QProcess::NotRunning; });
  if (!done) {
    p.kill();
    p.waitForFinished(5000);
  }
  const QByteArray output = p.readAllStandardOutput();
  if (out) *out = output;
  if (done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return ::testing::AssertionSuccess();
  const QString ending = !done ? QStringLiteral("did not end within 30 s")
                         : p.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                 : QStringLiteral("exit code %1").arg(p.exitCode());
  return ::testing::AssertionFailure() << qPrintable(command) << ": " << qPrintable(ending)
                                       << "; stderr: \"" << p.readAllStandardError().trimmed().constData()
                                       << "\"; stdout: \"" << output.trimmed().constData() << "\"";
}

// Another X client holding a grab of keysym + modifiers on the root window for as long
// as it lives.
class ForeignGrab {
 public:
  ForeignGrab(uint32_t keysym, uint16_t mods) {
    c_ = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c_);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    free(codes);
    xcb_key_symbols_free(syms);
    xcb_generic_error_t* e =
        xcb_request_check(c_, xcb_grab_key_checked(c_, 1, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ok_ = e == nullptr && code != 0;
    free(e);
  }
  ~ForeignGrab() { xcb_disconnect(c_); }
  ForeignGrab(const ForeignGrab&) = delete;
  ForeignGrab& operator=(const ForeignGrab&) = delete;
  bool ok() const { return ok_; }

 private:
  xcb_connection_t* c_;
  bool ok_ = false;
};

// Starts the paste target (tests/host/paste_target, a window titled "paste-target"
// with a text field that prints what it receives) and activates its window; false when
// it never comes up.
inline bool startPasteTarget(QProcess& target) {
  target.start(testBinaryDir() + "/tests/host/paste_target", {"paste-target"});
  if (!testutil::waitUntil([&] { return target.readAllStandardOutput().contains("ready"); })) return false;
  return testutil::waitUntil([] {
    return static_cast<bool>(
        run("xdotool", {"search", "--sync", "--name", "^paste-target$", "windowactivate", "--sync"}));
  });
}

}  // namespace x11test
