// The X server's keyboard map read through XKB, on a private X server whose layout the
// tests set with setxkbmap: the keysyms of keys in one and in two groups, and real key
// presses (XTest) reaching both recorders with the map of the group they were typed in.
#include "app/modules/phrase/logic/shortcut.h"
#include "app/modules/screenshot/settings/screenshot_hotkey.h"
#include "app/platform/keyboard/key_event_levels.h"
#include "app/platform/keyboard/x11_keyboard_layout.h"
#include "support/private_xvfb.h"
#include "support/qt_test_util.h"
#include "support/x11_test_util.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QWindow>

#include <initializer_list>
#include <optional>
#include <vector>

// Last: Xlib's macros (None, KeyPress, ...) would clash with the toolkit's names.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using app::hotkey::KeyLevels;

// Keycodes of the evdev rules (the X server's default).
constexpr unsigned kKey1 = 10, kKey2 = 11, kKey0 = 19, kKeyQ = 24, kKeyA = 38, kKeyApostrophe = 48, kKeyF5 = 71;

struct Press {
  int key = 0;
  Qt::KeyboardModifiers mods;
  quint32 keysym = 0;
  QString text;
  KeyLevels levels;
};

bool isModifierKey(int key) {
  return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
}

// A window that keeps what each key press brought, the keyboard map looked up while
// the press is handled, as a recorder does.
class KeyWindow : public QWindow {
 public:
  std::vector<Press> presses;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (isModifierKey(e->key())) return;
    presses.push_back({e->key(), e->modifiers(), e->nativeVirtualKey(), e->text(), app::platform::keyLevelsOf(*e)});
  }
};

class KeyboardMapX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty() ||
        !QFileInfo::exists(QStringLiteral("/usr/share/X11/xkb/symbols/fr")))
      GTEST_SKIP() << "setxkbmap or the XKB data is missing (Debian packages x11-xkb-utils and xkb-data): "
                      "the keyboard layouts these tests need cannot be set";
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11 && x11->display());
    display = x11->display();
    driver = XOpenDisplay(nullptr);
    ASSERT_NE(driver, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(driver, &event, &error, &major, &minor));
  }
  void TearDown() override {
    if (!driver) return;
    XkbLockGroup(driver, XkbUseCoreKbd, 0);
    XSync(driver, False);
    XCloseDisplay(driver);
  }

  // Fails with what setxkbmap printed (the X server prints the keymap compiler's errors
  // to its own stderr, the test's output).
  static ::testing::AssertionResult setLayout(std::initializer_list<const char*> args) {
    QStringList list;
    for (const char* a : args) list << QString::fromLatin1(a);
    return x11test::run(QStringLiteral("setxkbmap"), list);
  }
  void lockGroup(int group) {
    XkbLockGroup(driver, XkbUseCoreKbd, unsigned(group));
    XSync(driver, False);
  }

  void typeKey(unsigned keycode, std::initializer_list<KeySym> modifiers) {
    std::vector<KeyCode> held;
    for (KeySym m : modifiers) held.push_back(XKeysymToKeycode(driver, m));
    for (KeyCode m : held) XTestFakeKeyEvent(driver, m, True, 0);
    XTestFakeKeyEvent(driver, keycode, True, 0);
    XTestFakeKeyEvent(driver, keycode, False, 0);
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(driver, *it, False, 0);
    XSync(driver, False);
  }

  // The press of `keycode` with `modifiers` as the window got it; none within 10 s.
  std::optional<Press> press(KeyWindow& w, unsigned keycode, std::initializer_list<KeySym> modifiers) {
    const size_t before = w.presses.size();
    typeKey(keycode, modifiers);
    if (!testutil::waitUntil([&] { return w.presses.size() > before; }, 10000)) return std::nullopt;
    return w.presses[before];
  }

  // Types the first digit key until the toolkit reads it with the new map (it hears of
  // a layout change through an event of its own).
  bool settle(KeyWindow& w, quint32 unshiftedKeysym) {
    return testutil::waitUntil(
        [&] {
          const auto p = press(w, kKey1, {});
          return p && p->keysym == unshiftedKeysym;
        },
        20000);
  }

  Display* display = nullptr;  // the toolkit's connection
  Display* driver = nullptr;   // this test's own, for typing and for the group lock
};

TEST_F(KeyboardMapX11Test, ReadsTheLevelsOfTheFrenchAndTheUsMap) {
  struct Case { unsigned keycode; quint32 unshifted, shifted; };
  ASSERT_TRUE(setLayout({"fr"}));
  const app::platform::X11KeyboardLayout layout(display);
  const Case french[] = {
      {kKey1, XK_ampersand, XK_1},   {kKey2, XK_eacute, XK_2}, {kKey0, XK_agrave, XK_0},
      {kKeyQ, XK_a, XK_A},           {kKeyA, XK_q, XK_Q},      {kKeyApostrophe, XK_ugrave, XK_percent},
  };
  for (const Case& c : french) {
    const KeyLevels l = layout.levels(c.keycode, 0);
    EXPECT_EQ(l.unshifted, c.unshifted) << "fr " << c.keycode;
    EXPECT_EQ(l.shifted, c.shifted) << "fr " << c.keycode;
  }
  EXPECT_EQ(layout.levels(kKeyF5, 0).unshifted, quint32(XK_F5));
  EXPECT_FALSE(layout.levels(0, 0).known());
  EXPECT_FALSE(layout.levels(300, 0).known());

  // A layout change is seen by the next lookup.
  ASSERT_TRUE(setLayout({"us"}));
  const Case us[] = {{kKey1, XK_1, XK_exclam}, {kKeyQ, XK_q, XK_Q}, {kKeyApostrophe, XK_apostrophe, XK_quotedbl}};
  for (const Case& c : us) {
    const KeyLevels l = layout.levels(c.keycode, 0);
    EXPECT_EQ(l.unshifted, c.unshifted) << "us " << c.keycode;
    EXPECT_EQ(l.shifted, c.shifted) << "us " << c.keycode;
  }
}

TEST_F(KeyboardMapX11Test, ReadsTheGroupAsked) {
  ASSERT_TRUE(setLayout({"-layout", "us,fr"}));
  const app::platform::X11KeyboardLayout layout(display);
  EXPECT_EQ(layout.levels(kKey1, 0).unshifted, quint32(XK_1));
  EXPECT_EQ(layout.levels(kKey1, 1).unshifted, quint32(XK_ampersand));
  EXPECT_EQ(layout.levels(kKey1, 1).shifted, quint32(XK_1));
  // Past the key's groups the group wraps around.
  EXPECT_EQ(layout.levels(kKey1, 2).unshifted, quint32(XK_1));
  EXPECT_EQ(layout.levels(kKey1, 3).unshifted, quint32(XK_ampersand));
}

TEST_F(KeyboardMapX11Test, RealKeyPressesAreRecordedInTheirGroup) {
  ASSERT_TRUE(setLayout({"-layout", "us,fr"}));
  KeyWindow w;
  w.resize(200, 100);
  w.show();
  w.requestActivate();
  ASSERT_TRUE(testutil::waitUntil([&] { return QGuiApplication::focusWindow() == &w; }));

  struct Case {
    const char* name;
    unsigned keycode;
    std::initializer_list<KeySym> mods;
    KeyLevels levels;        // the map of the press's group
    const char* recorded;    // both recorders; nullptr: none
  };
  const Case french[] = {
      {"fr shift+ctrl on &/1", kKey1, {XK_Control_L, XK_Shift_L}, {XK_ampersand, XK_1}, "ctrl+shift+1"},
      {"fr ctrl on &/1", kKey1, {XK_Control_L}, {XK_ampersand, XK_1}, "ctrl+1"},
      {"fr shift+alt on é/2", kKey2, {XK_Alt_L, XK_Shift_L}, {XK_eacute, XK_2}, "alt+shift+2"},
      {"fr shift+ctrl on ù/%", kKeyApostrophe, {XK_Control_L, XK_Shift_L}, {XK_ugrave, XK_percent}, nullptr},
      {"fr ctrl+a", kKeyQ, {XK_Control_L}, {XK_a, XK_A}, "ctrl+a"},
  };
  const Case us[] = {
      {"us shift+ctrl+1", kKey1, {XK_Control_L, XK_Shift_L}, {XK_1, XK_exclam}, "ctrl+shift+1"},
      {"us shift+ctrl on '/\"", kKeyApostrophe, {XK_Control_L, XK_Shift_L}, {XK_apostrophe, XK_quotedbl}, nullptr},
      {"us ctrl+q", kKeyQ, {XK_Control_L}, {XK_q, XK_Q}, "ctrl+q"},
  };
  const auto check = [&](const Case& c) {
    const std::optional<Press> p = press(w, c.keycode, c.mods);
    ASSERT_TRUE(p) << c.name << ": no key press arrived";
    EXPECT_EQ(p->levels.unshifted, c.levels.unshifted) << c.name;
    EXPECT_EQ(p->levels.shifted, c.levels.shifted) << c.name;
    const std::optional<QString> want =
        c.recorded ? std::optional<QString>(QString::fromLatin1(c.recorded)) : std::nullopt;
    EXPECT_EQ(app::screenshot::captureDialogKey(p->key, p->keysym, p->mods, false, p->levels).result, want)
        << c.name;
    app::phrase::ShortcutKeyEvent e;
    e.key = p->key;
    e.modifiers = p->mods;
    e.text = p->text;
    e.unshiftedKeysym = p->levels.unshifted;
    e.shiftedKeysym = p->levels.shifted;
    const auto parsed = app::phrase::parseShortcutKey(e, {});
    EXPECT_EQ(parsed.result ? std::optional<QString>(parsed.result->canonical) : std::nullopt, want) << c.name;
  };

  lockGroup(1);
  ASSERT_TRUE(settle(w, XK_ampersand)) << "the French group did not reach the toolkit";
  for (const Case& c : french) check(c);
  lockGroup(0);
  ASSERT_TRUE(settle(w, XK_1)) << "the US group did not reach the toolkit";
  for (const Case& c : us) check(c);
}

}  // namespace

int main(int argc, char** argv) { return testutil::runTestsOnPrivateXvfb(argc, argv, "640x480x24"); }
