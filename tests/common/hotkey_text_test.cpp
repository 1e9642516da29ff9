// The text of a global hotkey: built by the app's recorders, parsed by the host.
#include "common/hotkey_text.h"

#include <gtest/gtest.h>

using namespace vorlenta::hotkey_text;

// A hotkey needs at least one modifier and exactly one main key, all in lower case. Modifiers are
// collected as bits, so "ctrl+ctrl+a" gives the same mask as "ctrl+a". An empty part between plus
// signs is passed over, which is why "ctrl++a" parses, while "+a" still fails for want of a
// modifier and "ctrl+" for want of a key. Function keys count up from 0x70 for f1, so f12 is 0x70
// + 11 = 0x7B; f0 and f13 fall outside.
TEST(HotkeyText, ParseAcceptsAndRefuses) {
  struct Case { const char* text; bool ok; uint32_t mods; uint32_t vk; } cases[] = {
      {"ctrl+shift+a", true, kModControl | kModShift, 0x41},
      {"alt+ctrl+enter", true, kModAlt | kModControl, 0x0D},
      {"ctrl+1", true, kModControl, 0x31},
      {"meta+space", true, kModMeta, 0x20},
      {"ctrl+f1", true, kModControl, 0x70},
      {"shift+f12", true, kModShift, 0x7B},
      {"alt+z", true, kModAlt, 0x5A},
      {"ctrl+ctrl+a", true, kModControl, 0x41},
      {"ctrl++a", true, kModControl, 0x41},
      {"ctrl+-+a", false, 0, 0},
      {"ctrl+tab", false, 0, 0},
      {"Ctrl+A", false, 0, 0},
      {"ctrl+A", false, 0, 0},
      {"a", false, 0, 0},
      {"+a", false, 0, 0},
      {"ctrl+", false, 0, 0},
      {"ctrl+shift", false, 0, 0},
      {"", false, 0, 0},
      {"ctrl+f13", false, 0, 0},
      {"ctrl+f0", false, 0, 0},
      {"ctrl+ab", false, 0, 0},
      {"super+a", false, 0, 0},
      {"ctrl+ +a", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto r = parseText(c.text);
    // Stops the test on a mismatch, so the reads of r below never touch an empty result. The zeros
    // in the refused rows are not compared.
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->modifiers, c.mods) << c.text;
      EXPECT_EQ(r->virtualKey, c.vk) << c.text;
    }
  }
}

// The order is ctrl, meta, alt, shift, whatever order the bits or the list came in.
TEST(HotkeyText, BuildPutsModifiersInCanonicalOrder) {
  struct Case { uint32_t mods; const char* key; const char* text; } cases[] = {
      {kModControl | kModShift, "a", "ctrl+shift+a"},
      {kModShift | kModAlt | kModMeta | kModControl, "f12", "ctrl+meta+alt+shift+f12"},
      {kModAlt, "space", "alt+space"},
      {kModMeta | kModAlt, "z", "meta+alt+z"},
      {0, "a", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildText(c.mods, c.key), c.text) << c.text;
    // What the recorders build, the host reads back as the same combination.
    if (c.mods == 0) continue;
    // A bare key is built but skipped here, since the parser refuses text without a modifier.
    const auto parsed = parseText(buildText(c.mods, c.key));
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->modifiers, c.mods) << c.text;
    EXPECT_EQ(parsed->virtualKey, *mainKeyCode(c.key)) << c.text;
  }
  // A list of modifiers is sorted, not merged: a repeat is written again.
  EXPECT_EQ(buildText(std::vector<Modifier>{kModShift, kModMeta, kModMeta, kModControl}, "1"),
            "ctrl+meta+meta+shift+1");
  EXPECT_EQ(buildText(std::vector<Modifier>{}, "x"), "x");
}

// Keypad and group-switch bits are dropped, so a key event carrying only those yields an empty
// mask.
TEST(HotkeyText, ModifiersOfAKeyEvent) {
  EXPECT_EQ(modifiersOf(Qt::ControlModifier | Qt::ShiftModifier), uint32_t(kModControl | kModShift));
  EXPECT_EQ(modifiersOf(Qt::MetaModifier | Qt::AltModifier | Qt::KeypadModifier), uint32_t(kModMeta | kModAlt));
  EXPECT_EQ(modifiersOf(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0u);
  for (const char* name : {"ctrl", "meta", "alt", "shift"}) EXPECT_TRUE(modifierOfName(name).has_value()) << name;
  for (const char* name : {"control", "Ctrl", "cmd", "super", ""}) EXPECT_FALSE(modifierOfName(name).has_value()) << name;
}
