#include "app/core/hotkey/hotkey_key.h"

#include <gtest/gtest.h>

using app::hotkey::recordedKey;
using app::hotkey::unshiftedKey;

namespace {

// The US layout's shifted symbols and the keys that carry them.
struct UsShift { int shifted, key; };
const UsShift kUsShifts[] = {
    {Qt::Key_Exclam, Qt::Key_1},          {Qt::Key_At, Qt::Key_2},
    {Qt::Key_NumberSign, Qt::Key_3},      {Qt::Key_Dollar, Qt::Key_4},
    {Qt::Key_Percent, Qt::Key_5},         {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},       {Qt::Key_Asterisk, Qt::Key_8},
    {Qt::Key_ParenLeft, Qt::Key_9},       {Qt::Key_ParenRight, Qt::Key_0},
    {Qt::Key_Underscore, Qt::Key_Minus},  {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft}, {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_Bar, Qt::Key_Backslash},     {Qt::Key_Colon, Qt::Key_Semicolon},
    {Qt::Key_QuoteDbl, Qt::Key_Apostrophe}, {Qt::Key_Less, Qt::Key_Comma},
    {Qt::Key_Greater, Qt::Key_Period},    {Qt::Key_Question, Qt::Key_Slash},
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
};

}  // namespace

TEST(HotkeyKeyTest, UsShiftedSymbolsGiveTheirKey) {
  for (const UsShift& c : kUsShifts) {
    EXPECT_EQ(unshiftedKey(c.shifted), c.key) << std::hex << c.shifted;
    EXPECT_EQ(unshiftedKey(c.key), c.key) << std::hex << c.key;  // an unshifted key stays
  }
}

TEST(HotkeyKeyTest, RecordedKeyUnshiftsOnlyUnderShift) {
  const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier;
  struct Case { const char* name; int key; Qt::KeyboardModifiers mods; int out; };
  const Case cases[] = {
      {"shift+ctrl+1", Qt::Key_Exclam, S | C, Qt::Key_1},
      {"shift+alt+0", Qt::Key_ParenRight, S | A, Qt::Key_0},
      {"shift+ctrl+/", Qt::Key_Question, S | C, Qt::Key_Slash},
      {"shift+ctrl+a", Qt::Key_A, S | C, Qt::Key_A},
      {"shift+f5", Qt::Key_F5, S, Qt::Key_F5},
      {"ctrl+1", Qt::Key_1, C, Qt::Key_1},
      {"a symbol without shift stays", Qt::Key_Exclam, C, Qt::Key_Exclam},
      {"keypad * without shift", Qt::Key_Asterisk, C | Qt::KeypadModifier, Qt::Key_Asterisk},
  };
  for (const Case& c : cases) EXPECT_EQ(recordedKey(c.key, c.mods), c.out) << c.name;
}

TEST(HotkeyKeyTest, TheUsKeyboardMapGivesTheTableKeys) {
  // The US map of a symbol key: its ASCII keysyms, which Qt's keys share.
  const auto C = Qt::ControlModifier, S = Qt::ShiftModifier;
  for (const UsShift& c : kUsShifts) {
    const app::hotkey::KeyLevels levels{quint32(c.key), quint32(c.shifted)};
    EXPECT_EQ(recordedKey(c.shifted, S | C, levels), c.key) << std::hex << c.shifted;
    EXPECT_EQ(recordedKey(c.key, C, levels), c.key) << std::hex << c.key;
  }
  // A letter key's keysyms are small and capital; Qt names it by the capital.
  EXPECT_EQ(recordedKey(Qt::Key_A, S | C, {'a', 'A'}), Qt::Key_A);
  // Keys without a Latin-1 symbol keep the toolkit's key.
  EXPECT_EQ(recordedKey(Qt::Key_F5, S, {0xffc2, 0xffc2}), Qt::Key_F5);
  EXPECT_EQ(recordedKey(Qt::Key_Return, C, {0xff0d, 0xff0d}), Qt::Key_Return);
  // The keypad keeps its own symbol whatever the map says.
  EXPECT_EQ(recordedKey(Qt::Key_Asterisk, S | C | Qt::KeypadModifier, {0xffaa, 0xffaa}), Qt::Key_Asterisk);
}
