#pragma once
// The canonical shortcut string as the host reads it ("ctrl+shift+a"): one or more
// modifier names, each followed by "+", then the main key; all lower case, compared
// byte for byte. Also the reader of the two payload members the host uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// Modifier flags of a parsed combination (the values of the Windows hotkey flags,
// kept so that a combination reads the same on every platform).
enum HotkeyModifier : uint32_t {
  kModAlt = 0x0001,
  kModControl = 0x0002,
  kModShift = 0x0004,
  kModMeta = 0x0008,
};

// Main keys as virtual-key codes: F1..F12 0x70..0x7B, A..Z 0x41..0x5A, 0..9
// 0x30..0x39, space 0x20, enter 0x0D.
struct HotkeyCombination {
  uint32_t modifiers = 0;  // never empty for an accepted string
  uint32_t virtualKey = 0;
  bool operator==(const HotkeyCombination&) const = default;
};

// Accepted: the modifier set and the key; refused: nullopt.
std::optional<HotkeyCombination> parseCanonicalHotkey(std::string_view canonical);

// The text of member `field` of a hotkey payload ({"text":"…","html":"…",…}): the
// first `"field":"` with nothing between, then bytes up to an unescaped quote; a
// backslash + n gives a line feed, a backslash + any other byte that byte. Empty
// when the member is missing. No other JSON is read.
std::string ExtractPayloadField(std::string_view payload, std::string_view field);

}  // namespace host
