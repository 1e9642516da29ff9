#pragma once
// The text of a global hotkey ("ctrl+shift+a"), as the app stores it and sends it to
// the host and as the host reads it: zero or more modifier names in the order ctrl,
// meta, alt, shift, each followed by "+", then the main key; all lower case, no
// blanks, compared byte for byte. Main keys: a-z, 0-9, f1-f12, "space", "enter".
//
// The one home of that format: the app's recorders build it here, the host parses it
// here.

#include <Qt>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlenta::hotkey_text {

// Modifier flags (the values of the Windows hotkey flags, kept so that a combination
// reads the same on every platform).
enum Modifier : uint32_t {
  kModAlt = 0x0001,
  kModControl = 0x0002,
  kModShift = 0x0004,
  kModMeta = 0x0008,
};

// The modifier with this canonical name ("ctrl", "meta", "alt", "shift"); none for
// any other text.
std::optional<Modifier> modifierOfName(std::string_view name);

// The modifiers held in a toolkit key event (keypad and other flags are not modifiers
// of a hotkey).
uint32_t modifiersOf(Qt::KeyboardModifiers modifiers);

// Main keys as virtual-key codes: F1..F12 0x70..0x7B, A..Z 0x41..0x5A, 0..9
// 0x30..0x39, space 0x20, enter 0x0D. None for any other name (case-sensitive).
std::optional<uint32_t> mainKeyCode(std::string_view name);
inline bool isMainKeyName(std::string_view name) { return mainKeyCode(name).has_value(); }

// The names of `modifiers` in canonical order, each followed by "+", then `mainKey`
// as given.
std::string buildText(uint32_t modifiers, std::string_view mainKey);
// The same for a list of modifiers in any order: put into canonical order, a modifier
// listed twice is written twice.
std::string buildText(std::vector<Modifier> modifiers, std::string_view mainKey);

struct Combination {
  uint32_t modifiers = 0;  // never empty for an accepted text
  uint32_t virtualKey = 0;
  bool operator==(const Combination&) const = default;
};

// A hotkey text → its modifier set and key; none when refused. The text after the
// last "+" is the main key; before it, "+"-separated modifier names in any order
// (repeats allowed, one empty name right before the key ignored: "ctrl++a").
std::optional<Combination> parseText(std::string_view text);

}  // namespace vorlenta::hotkey_text
