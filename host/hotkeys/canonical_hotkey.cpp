#include "host/hotkeys/canonical_hotkey.h"

namespace host {

namespace {

std::optional<uint32_t> modifierFlag(std::string_view part) {
  if (part == "ctrl") return kModControl;
  if (part == "meta") return kModMeta;
  if (part == "alt") return kModAlt;
  if (part == "shift") return kModShift;
  return std::nullopt;
}

std::optional<uint32_t> keyCode(std::string_view key) {
  for (uint32_t i = 1; i <= 12; ++i) {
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

}  // namespace

std::optional<HotkeyCombination> parseCanonicalHotkey(std::string_view canonical) {
  if (canonical.empty()) return std::nullopt;
  const size_t last = canonical.rfind('+');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const std::string_view key = canonical.substr(last + 1);
  std::string_view mods = canonical.substr(0, last);
  // A "+" at the very end of the modifier text ends the walk ("ctrl++a").
  if (!mods.empty() && mods.back() == '+') mods.remove_suffix(1);
  HotkeyCombination combo;
  size_t start = 0;
  while (true) {
    const size_t plus = mods.find('+', start);
    const std::string_view part = mods.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const auto flag = modifierFlag(part);
    if (!flag) return std::nullopt;
    combo.modifiers |= *flag;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const auto vk = keyCode(key);
  if (!vk) return std::nullopt;
  combo.virtualKey = *vk;
  return combo;
}

std::string ExtractPayloadField(std::string_view payload, std::string_view field) {
  const std::string needle = "\"" + std::string(field) + "\":\"";
  const size_t at = payload.find(needle);
  if (at == std::string_view::npos) return {};
  std::string out;
  for (size_t i = at + needle.size(); i < payload.size(); ++i) {
    const char c = payload[i];
    if (c == '"') break;
    if (c == '\\') {
      if (i + 1 >= payload.size()) {
        out.push_back(c);
        break;
      }
      const char next = payload[++i];
      out.push_back(next == 'n' ? '\n' : next);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace host
