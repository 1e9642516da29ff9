/*
 * Turns key presses into shortcut strings and checks which calls ScreenshotCapture sends over the
 * hotkey channel when the switch or shortcut changes. The key table needs only plain functions.
 * The fixture plays the host end of a messenger link, logs each incoming call as text and answers
 * registrations from a flag the test can set. Calls arrive later than the code that causes them,
 * so tests wait for the log and clear it between steps.
 */
#include "app/modules/screenshot/settings/screenshot_hotkey.h"

#include "common/channels/hotkey.h"

#include "support/qt_test_util.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace app::screenshot;
namespace hk = vorlenta::channels::hotkey;
using engine::EncodableValue;

TEST(ScreenshotShortcut, KeyTable) {
  struct Case { int key; quint32 sym; Qt::KeyboardModifiers mods; std::optional<QString> out; };
  const Case cases[] = {
      {Qt::Key_5, '5', Qt::NoModifier, std::nullopt},
      {Qt::Key_A, 'a', Qt::ControlModifier | Qt::ShiftModifier, QString("ctrl+shift+a")},
      {Qt::Key_F12, 0, Qt::ControlModifier | Qt::AltModifier, QString("ctrl+alt+f12")},
      {Qt::Key_Tab, 0xff09, Qt::ControlModifier, std::nullopt},
      {Qt::Key_Space, ' ', Qt::ControlModifier, std::nullopt},
      {Qt::Key_Return, 0xff0d, Qt::ControlModifier, std::nullopt},
      {Qt::Key_Exclam, '1', Qt::ControlModifier | Qt::ShiftModifier, QString("ctrl+shift+1")},
      {Qt::Key_Z, 0, Qt::MetaModifier | Qt::AltModifier, QString("meta+alt+z")},
      {Qt::Key_Control, 0xffe3, Qt::ControlModifier, std::nullopt},
  };
  for (const Case& c : cases) {
    // Two stages, and a key must pass both: without a main key the modifiers are not looked at.
    // Key_Exclam with keysym '1' under Ctrl+Shift comes out as ctrl+shift+1.
    const auto main = screenshotMainKey(c.key, c.sym);
    const auto out = main ? screenshotShortcut(c.mods, *main) : std::nullopt;
    EXPECT_EQ(out, c.out) << c.key;
  }
  EXPECT_EQ(formatShortcut("ctrl+f5"), "ctrl+F5");
  EXPECT_EQ(formatShortcut("ctrl+alt+a"), "ctrl+alt+A");
}

namespace {

struct HotkeyFixture : ::testing::Test {
  engine::MessengerLink link;
  // Built from the link, so the link must be declared first.
  engine::MethodChannel host{link.hostSide(), hk::kScreenshotChannel};
  std::vector<std::string> calls;
  bool answer = true;
  std::unique_ptr<app::SharedPreferences> prefs = app::SharedPreferences::load(QString());
  void SetUp() override {
    host.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      // The shortcut is appended only when the call carries an argument map, so unregisterAll is
      // logged bare and a registration as "register ctrl+1".
      std::string entry = call.method;
      if (const auto* m = call.argumentsMap()) entry += " " + engine::GetStringArg(m, hk::kArgCanonical, "");
      calls.push_back(entry);
      r->success(EncodableValue(call.method == hk::kRegister ? answer : false));
    });
  }
};

}  // namespace

TEST_F(HotkeyFixture, DefaultsAndSwitch) {
  ScreenshotCapture capture(link.engineSide(), *prefs);
  EXPECT_TRUE(capture.isEnabled());
  EXPECT_EQ(capture.getShortcut(), "ctrl+1");
  capture.init();
  EXPECT_SOON_EQ(calls, (std::vector<std::string>{"unregisterAll", "register ctrl+1"}));
  calls.clear();
  capture.setEnabled(false);
  EXPECT_SOON_EQ(calls, (std::vector<std::string>{"unregisterAll"}));
  calls.clear();
  capture.setShortcut("ctrl+alt+f2");  // off: stored, not registered
  // Gives a wrongly sent call time to arrive; an immediate check would pass regardless.
  QTest::qWait(50);
  EXPECT_TRUE(calls.empty());
  capture.setEnabled(true);
  EXPECT_SOON_EQ(calls, (std::vector<std::string>{"unregisterAll", "register ctrl+alt+f2"}));
  prefs->setString(kPrefHotkeyShortcut, "");
  EXPECT_EQ(capture.getShortcut(), "ctrl+1");
}

TEST_F(HotkeyFixture, RefusalIsReported) {
  answer = false;
  ScreenshotCapture capture(link.engineSide(), *prefs);
  QStringList refused;
  capture.onRegisterFailed = [&](const QString& c) { refused << c; };
  capture.registerHotkey();
  EXPECT_SOON_EQ(refused, QStringList{"ctrl+1"});
}
