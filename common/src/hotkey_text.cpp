/*
 * Converts key combinations between text such as "ctrl+shift+a" and modifier flags with a key
 * code. One table fixes both the names and the order of modifiers, so building and parsing agree
 * on them. Parsing accepts modifiers in any order, while building writes them in table order.
 */
#include "common/hotkey_text.h"

#include <algorithm>

namespace vorlenta::hotkey_text {
namespace {

// The canonical order of the modifiers and their names.
struct ModifierName {
  Modifier flag;
  const char* name;
};
constexpr ModifierName kModifierOrder[] = {
    {kModControl, "ctrl"},
    {kModMeta, "meta"},
    {kModAlt, "alt"},
    {kModShift, "shift"},
};

// Position in the table; an unlisted flag gets the table's size, so it sorts after the listed
// ones.
int rank(Modifier m) {
  for (int i = 0; i < int(std::size(kModifierOrder)); ++i)
    if (kModifierOrder[i].flag == m) return i;
  return int(std::size(kModifierOrder));
}

}  // namespace

std::optional<Modifier> modifierOfName(std::string_view name) {
  for (const ModifierName& m : kModifierOrder)
    if (name == m.name) return m.flag;
  return std::nullopt;
}

uint32_t modifiersOf(Qt::KeyboardModifiers modifiers) {
  uint32_t out = 0;
  if (modifiers & Qt::ControlModifier) out |= kModControl;
  if (modifiers & Qt::MetaModifier) out |= kModMeta;
  if (modifiers & Qt::AltModifier) out |= kModAlt;
  if (modifiers & Qt::ShiftModifier) out |= kModShift;
  return out;
}

std::optional<uint32_t> mainKeyCode(std::string_view key) {
  for (uint32_t i = 1; i <= 12; ++i) {
    // "f5" gives 0x70 + 4 = 0x74.
    if (key == "f" + std::to_string(i)) return 0x70 + (i - 1);
  }
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return 0x41 + uint32_t(c - 'a');
    if (c >= '0' && c <= '9') return 0x30 + uint32_t(c - '0');
  }
  if (key == "space") return 0x20;
  if (key == "enter") return 0x0D;
  return std::nullopt;
}

std::string buildText(uint32_t modifiers, std::string_view mainKey) {
  std::string out;
  for (const ModifierName& m : kModifierOrder) {
    if (!(modifiers & m.flag)) continue;
    out += m.name;
    out += '+';
  }
  out += mainKey;
  return out;
}

// Unlike the mask overload, this one writes a modifier twice if the list holds it twice. Unlisted
// flags are skipped.
std::string buildText(std::vector<Modifier> modifiers, std::string_view mainKey) {
  std::stable_sort(modifiers.begin(), modifiers.end(), [](Modifier a, Modifier b) { return rank(a) < rank(b); });
  std::string out;
  for (Modifier m : modifiers) {
    const int r = rank(m);
    if (r >= int(std::size(kModifierOrder))) continue;
    out += kModifierOrder[r].name;
    out += '+';
  }
  out += mainKey;
  return out;
}

// The text after the last '+' is the key and needs at least one modifier before it: "a" and "+a"
// both give nullopt. Names match exactly, in lower case.
std::optional<Combination> parseText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const size_t last = text.rfind('+');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const std::string_view key = text.substr(last + 1);
  std::string_view mods = text.substr(0, last);
  // A "+" at the very end of the modifier text ends the walk ("ctrl++a").
  if (!mods.empty() && mods.back() == '+') mods.remove_suffix(1);
  Combination combo;
  size_t start = 0;
  while (true) {
    const size_t plus = mods.find('+', start);
    const std::string_view part = mods.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const auto flag = modifierOfName(part);
    // An empty part fails here too: "ctrl+++a" leaves "ctrl+" after the trim, whose second part is
    // empty.
    if (!flag) return std::nullopt;
    // A repeated modifier is harmless, as its bit is already set.
    combo.modifiers |= *flag;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const auto vk = mainKeyCode(key);
  if (!vk) return std::nullopt;
  combo.virtualKey = *vk;
  return combo;
}

}  // namespace vorlenta::hotkey_text
