// Recording a shortcut on keyboards other than the US one: both recorders (the phrase
// shortcut field and the screenshot capture dialog) read the pressed key through a
// keyboard map; here a table stands in for the X server's.
#include "app/core/hotkey/hotkey_key.h"
#include "app/modules/phrase/logic/shortcut.h"
#include "app/modules/screenshot/settings/screenshot_hotkey.h"
#include "table_keyboard_layout.h"

#include <gtest/gtest.h>

namespace {

using app::hotkey::KeyLevels;
using testutil::TableKeyboardLayout;

// Keysyms off the ASCII range.
constexpr quint32 kAgrave = 0xe0, kEacute = 0xe9, kUgrave = 0xf9, kSection = 0xa7, kF5 = 0xffc2, kKpEnd = 0xff9c,
                  kKp1 = 0xffb1, kCyrillicEf = 0x6c6, kCyrillicEF = 0x6e6, kNumeroSign = 0x6b0;

const TableKeyboardLayout& us() {
  static const TableKeyboardLayout m{
      {10, {{'1', '!'}}}, {24, {{'q', 'Q'}}},   {38, {{'a', 'A'}}},       {61, {{'/', '?'}}},
      {65, {{' ', ' '}}}, {71, {{kF5, kF5}}},   {87, {{kKpEnd, kKp1}}},
  };
  return m;
}

const TableKeyboardLayout& azerty() {
  static const TableKeyboardLayout m{
      {10, {{'&', '1'}}},     {11, {{kEacute, '2'}}}, {15, {{'-', '6'}}}, {19, {{kAgrave, '0'}}},
      {24, {{'a', 'A'}}},     {38, {{'q', 'Q'}}},     {48, {{kUgrave, '%'}}}, {61, {{'!', kSection}}},
  };
  return m;
}

const TableKeyboardLayout& qwertz() {
  static const TableKeyboardLayout m{
      {15, {{'6', '&'}}}, {16, {{'7', '/'}}}, {17, {{'8', '('}}}, {29, {{'z', 'Z'}}},
  };
  return m;
}

// Two groups, US first and Russian second.
const TableKeyboardLayout& usRu() {
  static const TableKeyboardLayout m{
      {12, {{'3', '#'}, {'3', kNumeroSign}}},
      {38, {{'a', 'A'}, {kCyrillicEf, kCyrillicEF}}},
  };
  return m;
}

TEST(KeyboardLayoutRecordingTest, BothRecordersNameThePhysicalKey) {
  const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier, K = Qt::KeypadModifier;
  struct Case {
    const char* name;
    const TableKeyboardLayout& layout;
    int group;
    quint32 keycode;
    int qtKey;  // as the toolkit reports the press (the shifted symbol under Shift)
    Qt::KeyboardModifiers mods;
    const char* text;
    const char* phrase;      // the phrase field's canonical string; nullptr: refused as unsupported
    const char* screenshot;  // the capture dialog's result; nullptr: key left alone
  };
  const Case cases[] = {
      {"US shift+ctrl+1", us(), 0, 10, Qt::Key_Exclam, C | S, "!", "ctrl+shift+1", "ctrl+shift+1"},
      {"US ctrl+1", us(), 0, 10, Qt::Key_1, C, "1", "ctrl+1", "ctrl+1"},
      {"US shift+alt+a", us(), 0, 38, Qt::Key_A, A | S, "A", "alt+shift+a", "alt+shift+a"},
      {"US shift+ctrl+/ is no main key", us(), 0, 61, Qt::Key_Question, C | S, "?", nullptr, nullptr},
      {"US ctrl+space", us(), 0, 65, Qt::Key_Space, C, " ", "ctrl+space", nullptr},
      {"US ctrl+f5", us(), 0, 71, Qt::Key_F5, C, "", "ctrl+f5", "ctrl+f5"},
      {"US keypad 1 stays refused", us(), 0, 87, Qt::Key_1, C | K, "1", nullptr, nullptr},
      // French AZERTY: the digits need Shift; the unshifted row holds & é " ' ( - è _ ç à.
      {"AZERTY shift+ctrl on &/1", azerty(), 0, 10, Qt::Key_1, C | S, "1", "ctrl+shift+1", "ctrl+shift+1"},
      {"AZERTY ctrl on &/1", azerty(), 0, 10, Qt::Key_Ampersand, C, "&", "ctrl+1", "ctrl+1"},
      {"AZERTY shift+alt on é/2", azerty(), 0, 11, Qt::Key_2, A | S, "2", "alt+shift+2", "alt+shift+2"},
      {"AZERTY ctrl on -/6", azerty(), 0, 15, Qt::Key_Minus, C, "-", "ctrl+6", "ctrl+6"},
      {"AZERTY ctrl on à/0", azerty(), 0, 19, Qt::Key_Agrave, C, "à", "ctrl+0", "ctrl+0"},
      {"AZERTY ctrl+a on the US q key", azerty(), 0, 24, Qt::Key_A, C, "a", "ctrl+a", "ctrl+a"},
      {"AZERTY shift+ctrl on ù/% is no 5", azerty(), 0, 48, Qt::Key_Percent, C | S, "%", nullptr, nullptr},
      {"AZERTY shift+ctrl on !/§", azerty(), 0, 61, Qt::Key_section, C | S, "§", nullptr, nullptr},
      // German QWERTZ: the shifted symbols sit one key left of the US ones.
      {"QWERTZ shift+ctrl on 8/( is no 9", qwertz(), 0, 17, Qt::Key_ParenLeft, C | S, "(", "ctrl+shift+8",
       "ctrl+shift+8"},
      {"QWERTZ shift+ctrl on 7//", qwertz(), 0, 16, Qt::Key_Slash, C | S, "/", "ctrl+shift+7", "ctrl+shift+7"},
      {"QWERTZ shift+ctrl on 6/& is no 7", qwertz(), 0, 15, Qt::Key_Ampersand, C | S, "&", "ctrl+shift+6",
       "ctrl+shift+6"},
      {"QWERTZ ctrl+z", qwertz(), 0, 29, Qt::Key_Z, C, "z", "ctrl+z", "ctrl+z"},
      // In the second group: a key without a Latin symbol keeps the toolkit's key (which
      // under Ctrl is the Latin one), a digit key is read in that group.
      {"us,ru Russian group ctrl on ф", usRu(), 1, 38, Qt::Key_A, C, "ф", "ctrl+a", "ctrl+a"},
      {"us,ru Russian group shift+ctrl on 3/№", usRu(), 1, 12, Qt::Key_NumberSign, C | S, "№", "ctrl+shift+3",
       "ctrl+shift+3"},
      {"us,ru Russian group wraps past its groups", usRu(), 3, 12, Qt::Key_NumberSign, C | S, "№", "ctrl+shift+3",
       "ctrl+shift+3"},
  };
  for (const Case& c : cases) {
    const KeyLevels levels = c.layout.levels(c.keycode, c.group);
    ASSERT_TRUE(levels.known()) << c.name;

    app::phrase::ShortcutKeyEvent e;
    e.key = c.qtKey;
    e.unshiftedKeysym = levels.unshifted;
    e.shiftedKeysym = levels.shifted;
    e.modifiers = c.mods;
    e.text = QString::fromUtf8(c.text);
    const auto phrase = app::phrase::parseShortcutKey(e, {});
    if (c.phrase) {
      ASSERT_TRUE(phrase.result) << c.name;
      EXPECT_EQ(phrase.result->canonical, QString::fromLatin1(c.phrase)) << c.name;
    } else {
      EXPECT_FALSE(phrase.result) << c.name;
      EXPECT_TRUE(phrase.unsupported) << c.name;
    }

    // The capture dialog also gets the event's own keysym: the shifted one under Shift.
    const quint32 eventSym = (c.mods & Qt::ShiftModifier) && levels.shifted ? levels.shifted : levels.unshifted;
    const auto shot = app::screenshot::captureDialogKey(c.qtKey, eventSym, c.mods, false, levels);
    EXPECT_EQ(shot.handled, c.screenshot != nullptr) << c.name;
    EXPECT_EQ(shot.result, c.screenshot ? std::optional<QString>(QString::fromLatin1(c.screenshot)) : std::nullopt)
        << c.name;
  }
}

TEST(KeyboardLayoutRecordingTest, WithoutAModifierNothingIsRecorded) {
  // The map names the key, but a bare key press is still no shortcut.
  const KeyLevels levels = azerty().levels(10, 0);
  app::phrase::ShortcutKeyEvent e;
  e.key = Qt::Key_Ampersand;
  e.unshiftedKeysym = levels.unshifted;
  e.shiftedKeysym = levels.shifted;
  e.text = QStringLiteral("&");
  const auto phrase = app::phrase::parseShortcutKey(e, {});
  EXPECT_FALSE(phrase.result);
  EXPECT_FALSE(phrase.unsupported);
  const auto shot = app::screenshot::captureDialogKey(Qt::Key_Ampersand, '&', Qt::NoModifier, false, levels);
  EXPECT_TRUE(shot.handled);  // a main key without a modifier keeps the dialog open
  EXPECT_FALSE(shot.result);
}

}  // namespace
