/*
 * Drives the screenshot settings page through real widgets, from a tap or key press to the stored
 * preference and the resulting calls on the hotkey channel. A table first checks the dialog's key
 * decision on its own. The fixture then joins in-memory preferences, a ScreenshotCapture and a
 * page in a shown window, with a host that logs calls and accepts them all. Each test has to call
 * open() before it touches the page, and preferences meant to show at the start are written before
 * that. Closing the dialog and the channel calls take effect through the event loop, so checks
 * wait first.
 */
#include "app/modules/screenshot/settings/screenshot_page.h"

#include "app/widgets/controls/theme_scope.h"
#include "common/channels/hotkey.h"
#include "support/screenshot.h"
#include "support/qt_test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

using namespace app::screenshot;
namespace hk = vorlenta::channels::hotkey;
using engine::EncodableValue;

TEST(CaptureDialogKeyTest, KeyTable) {
  // The flags combine: handled with neither cancel nor result means the key is taken and the
  // dialog stays open, as for a lone 5. Ctrl+Tab is not handled at all, and Escape is handled with
  // cancel set.
  struct Case {
    const char* name;
    int key;
    quint32 sym;
    Qt::KeyboardModifiers mods;
    bool repeat;
    bool handled, cancel;
    std::optional<QString> result;
  };
  const Case cases[] = {
      {"escape", Qt::Key_Escape, 0xff1b, Qt::NoModifier, false, true, true, std::nullopt},
      {"digit alone stays open", Qt::Key_5, '5', Qt::NoModifier, false, true, false, std::nullopt},
      {"modifier alone", Qt::Key_Control, 0xffe3, Qt::ControlModifier, false, false, false, std::nullopt},
      {"ctrl+tab", Qt::Key_Tab, 0xff09, Qt::ControlModifier, false, false, false, std::nullopt},
      {"ctrl+enter", Qt::Key_Return, 0xff0d, Qt::ControlModifier, false, false, false, std::nullopt},
      {"shift+ctrl+a", Qt::Key_A, 0, Qt::ShiftModifier | Qt::ControlModifier, false, true, false,
       QString("ctrl+shift+a")},
      {"alt+ctrl+f12", Qt::Key_F12, 0xffc9, Qt::AltModifier | Qt::ControlModifier, false, true, false,
       QString("ctrl+alt+f12")},
      {"repeat ignored", Qt::Key_A, 'a', Qt::ControlModifier, true, true, false, std::nullopt},
      // X11 under Shift: the shifted symbol and its keysym; the digit key is recorded.
      {"shift+ctrl+1", Qt::Key_Exclam, '!', Qt::ShiftModifier | Qt::ControlModifier, false, true, false,
       QString("ctrl+shift+1")},
      {"shift+alt+0", Qt::Key_ParenRight, ')', Qt::ShiftModifier | Qt::AltModifier, false, true, false,
       QString("alt+shift+0")},
      {"shift+ctrl+a, upper-case keysym", Qt::Key_A, 'A', Qt::ShiftModifier | Qt::ControlModifier, false, true,
       false, QString("ctrl+shift+a")},
      {"ctrl+1", Qt::Key_1, '1', Qt::ControlModifier, false, true, false, QString("ctrl+1")},
      {"shift+ctrl+/ has no main key", Qt::Key_Question, '?', Qt::ShiftModifier | Qt::ControlModifier, false, false,
       false, std::nullopt},
      {"ctrl+keypad 1", Qt::Key_1, 0xffb1, Qt::ControlModifier | Qt::KeypadModifier, false, false, false,
       std::nullopt},
      {"shift+ctrl+keypad 1", Qt::Key_1, 0xffb1, Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier,
       false, false, false, std::nullopt},
      {"shift+ctrl+keypad *", Qt::Key_Asterisk, 0xffaa,
       Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier, false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The keysym separates keys that share a Qt code: Key_1 with '1' under Ctrl gives ctrl+1, but
    // Key_1 with the keypad's keysym and modifier is not handled. A repeat of ctrl+a is handled
    // yet gives no result, so holding the keys down records nothing.
    const CaptureDialogKey r = captureDialogKey(c.key, c.sym, c.mods, c.repeat);
    EXPECT_EQ(r.handled, c.handled) << c.name;
    EXPECT_EQ(r.cancel, c.cancel) << c.name;
    EXPECT_EQ(r.result, c.result) << c.name;
  }
}

namespace {

struct SettingsPageFixture : ::testing::Test {
  engine::MessengerLink link;
  engine::MethodChannel host{link.hostSide(), hk::kScreenshotChannel};
  std::vector<std::string> calls;
  std::unique_ptr<app::SharedPreferences> prefs = app::SharedPreferences::load(QString());
  // Declaration order matters on teardown: the window, and the page inside it, goes before the
  // capture the page points to, and the capture goes before the preferences it was built on.
  std::unique_ptr<ScreenshotCapture> capture;
  std::unique_ptr<QWidget> window;
  // Owned by the window through Qt's parent link, so it dangles after window.reset() until a new
  // page is assigned.
  ScreenshotPage* page = nullptr;

  void SetUp() override {
    host.setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> r) {
      std::string entry = call.method;
      if (const auto* m = call.argumentsMap()) entry += " " + engine::GetStringArg(m, hk::kArgCanonical, "");
      calls.push_back(entry);
      // Registration succeeds here whatever the shortcut.
      r->success(EncodableValue(true));
    });
    capture = std::make_unique<ScreenshotCapture>(link.engineSide(), *prefs);
  }
  // Returns void because ASSERT_TRUE can only be used in functions without a return value.
  void open(app::widgets::Brightness brightness = app::widgets::Brightness::light) {
    window = std::make_unique<QWidget>();
    app::widgets::setThemeBrightness(window.get(), brightness);
    window->resize(900, 640);
    page = new ScreenshotPage(capture.get(), window.get());
    page->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // Searches the window's whole child tree, so null means no dialog exists, including one that is
  // still waiting to be deleted.
  ShortcutCaptureDialog* dialog() const { return window->findChild<ShortcutCaptureDialog*>(); }
  void tapRow() {
    QTest::mouseClick(page->shortcutRow(), Qt::LeftButton, {}, QPoint(40, 20));
  }
  // Settles the channel traffic and the dialog's closing.
  void settle() {
    QTest::qWait(30);
    QApplication::processEvents();
  }
};

}  // namespace

TEST_F(SettingsPageFixture, ShowsStoredValuesOrDefaults) {
  open();
  EXPECT_TRUE(page->enabled());
  EXPECT_TRUE(page->hotkeySwitch()->isChecked());
  EXPECT_EQ(page->chip()->text(), "ctrl+1");
  testutil::saveScreenshot("screenshot_settings_page", *window);
  // Deletes the page along with its window; the pointer is set again below.
  window.reset();
  // Built outside the window, like the frame does, then joined to a dark window: the
  // texts take the dark theme's colours, and the light ones again when it turns light.
  window = std::make_unique<QWidget>();
  app::widgets::setThemeBrightness(window.get(), app::widgets::Brightness::dark);
  window->resize(900, 640);
  page = new ScreenshotPage(capture.get());
  // Hands ownership to the window, which the constructor without a parent did not do.
  page->setParent(window.get());
  page->setGeometry(window->rect());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Finds the title by its exact text. If no label matches, the invalid colour returned makes the
  // comparison fail instead of crashing.
  auto titleColor = [&] {
    for (QLabel* l : page->findChildren<QLabel*>())
      if (l->text() == QStringLiteral("全局截图快捷键")) return l->palette().color(QPalette::WindowText);
    return QColor();
  };
  using app::widgets::AppTheme;
  EXPECT_EQ(titleColor(), AppTheme::dark().palette.textPrimary);
  testutil::saveScreenshot("screenshot_settings_page_dark", *window);
  // The same page is kept and read straight after the switch, so the labels must recolour without
  // being rebuilt.
  app::widgets::setThemeBrightness(window.get(), app::widgets::Brightness::light);
  EXPECT_EQ(titleColor(), AppTheme::light().palette.textPrimary);
  window.reset();

  // Written straight to the preferences, past the capture's setters, so any call logged later
  // could only come from opening the page.
  prefs->setBool(kPrefHotkeyEnabled, false);
  prefs->setString(kPrefHotkeyShortcut, "ctrl+alt+a");
  open();
  EXPECT_FALSE(page->hotkeySwitch()->isChecked());
  EXPECT_EQ(page->shortcut(), "ctrl+alt+a");
  EXPECT_EQ(page->chip()->text(), "ctrl+alt+A");
  settle();
  EXPECT_TRUE(calls.empty());  // showing the page registers nothing
}

TEST_F(SettingsPageFixture, SwitchStoresAndRegisters) {
  open();
  // The switch starts on, so the first click turns it off and only unregisters; the second
  // unregisters again and then registers the default.
  QTest::mouseClick(page->hotkeySwitch(), Qt::LeftButton);
  EXPECT_FALSE(page->enabled());
  EXPECT_EQ(prefs->getBool(kPrefHotkeyEnabled), false);
  EXPECT_SOON_EQ(calls, (std::vector<std::string>{"unregisterAll"}));
  calls.clear();
  QTest::mouseClick(page->hotkeySwitch(), Qt::LeftButton);
  EXPECT_EQ(prefs->getBool(kPrefHotkeyEnabled), true);
  EXPECT_SOON_EQ(calls, (std::vector<std::string>{"unregisterAll", "register ctrl+1"}));
}

TEST_F(SettingsPageFixture, CaptureDialogTakesAModifiedKeyAndIgnoresTheRest) {
  open();
  tapRow();
  ASSERT_NE(dialog(), nullptr);
  // One target serves all three ignored keys, since none of them may close the dialog.
  QWidget* target = dialog()->keyTarget();
  EXPECT_EQ(window->focusWidget(), target);  // the content takes the keys
  testutil::saveScreenshot("screenshot_settings_capture_dialog", *window);
  QTest::keyClick(target, Qt::Key_5);                        // no modifier: stays open
  QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);  // no main key
  QTest::keyClick(target, Qt::Key_Space, Qt::ControlModifier);
  tapRow();  // a second tap while open opens no second dialog
  settle();
  ASSERT_EQ(window->findChildren<ShortcutCaptureDialog*>().size(), 1);
  EXPECT_EQ(page->shortcut(), "ctrl+1");
  QTest::keyClick(dialog()->keyTarget(), Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
  // Waits for both the dialog's end and the new shortcut, so the checks below don't read a
  // half-finished change.
  testutil::waitUntilDeleted([&] { return dialog() == nullptr && page->shortcut() == "ctrl+shift+a"; });
  settle();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(page->shortcut(), "ctrl+shift+a");
  EXPECT_EQ(page->chip()->text(), "ctrl+shift+A");
  EXPECT_EQ(prefs->getString(kPrefHotkeyShortcut), "ctrl+shift+a");
  // The exact list also shows that the ignored keys registered nothing: only the accepted
  // combination reaches the host.
  EXPECT_SOON_EQ(calls, (std::vector<std::string>{"unregisterAll", "register ctrl+shift+a"}));
}

TEST_F(SettingsPageFixture, CaptureDialogRecordsShiftCtrlDigitByItsKey) {
  open();
  tapRow();
  ASSERT_NE(dialog(), nullptr);
  // As X11 delivers Shift+Ctrl+1: the shifted symbol, its keysym and text.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier, 10, 0x21,
                  0x5, QStringLiteral("!"));
  // The press is built by hand because QTest::keyClick takes no native key codes, and the digit
  // has to be recovered although the Qt key says "!".
  QApplication::sendEvent(dialog()->keyTarget(), &press);
  testutil::waitUntilDeleted([&] { return dialog() == nullptr && page->shortcut() == "ctrl+shift+1"; });
  settle();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(page->shortcut(), "ctrl+shift+1");
  EXPECT_EQ(page->chip()->text(), "ctrl+shift+1");
  EXPECT_EQ(prefs->getString(kPrefHotkeyShortcut), "ctrl+shift+1");
  EXPECT_SOON_EQ(calls, (std::vector<std::string>{"unregisterAll", "register ctrl+shift+1"}));
}

TEST_F(SettingsPageFixture, SameComboEscapeAndCancelChangeNothing) {
  prefs->setString(kPrefHotkeyShortcut, "ctrl+alt+f12");
  open();
  struct Case { const char* name; std::function<void(ShortcutCaptureDialog*)> act; };
  const Case cases[] = {
      {"same combination",
       [](ShortcutCaptureDialog* d) {
         QTest::keyClick(d->keyTarget(), Qt::Key_F12, Qt::AltModifier | Qt::ControlModifier);
       }},
      {"escape", [](ShortcutCaptureDialog* d) { QTest::keyClick(d->keyTarget(), Qt::Key_Escape); }},
      {"cancel button",
       [](ShortcutCaptureDialog* d) {
         // Takes the first DialogButton found, so this relies on the cancel button coming first in
         // the dialog's child tree.
         auto* cancel = d->findChild<app::widgets::DialogButton*>();
         // A failure here leaves only the lambda; the loop goes on, and its check for a closed
         // dialog fails too.
         ASSERT_NE(cancel, nullptr);
         QTest::mouseClick(cancel, Qt::LeftButton);
       }},
  };
  // All cases share one page, so each must really close its dialog before the next tap can open a
  // fresh one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tapRow();
    ASSERT_NE(dialog(), nullptr);
    c.act(dialog());
    // The shortcut already has this value, so the wait in fact depends on the dialog going away.
    testutil::waitUntilDeleted([&] { return dialog() == nullptr && page->shortcut() == "ctrl+alt+f12"; });
    settle();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(page->shortcut(), "ctrl+alt+f12");
    EXPECT_EQ(prefs->getString(kPrefHotkeyShortcut), "ctrl+alt+f12");
  }
  settle();
  // Checked once after all three cases: even confirming the same combination must not register it
  // again.
  EXPECT_TRUE(calls.empty());
}
