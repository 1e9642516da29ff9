/*
 * Pulls one string member out of a hotkey payload by plain text search, undoing backslash escapes
 * as it copies.
 */
#include "host/hotkeys/canonical_hotkey.h"

namespace host {

std::string ExtractPayloadField(std::string_view payload, std::string_view field) {
  const std::string needle = "\"" + std::string(field) + "\":\"";
  const size_t at = payload.find(needle);
  if (at == std::string_view::npos) return {};
  std::string out;
  for (size_t i = at + needle.size(); i < payload.size(); ++i) {
    const char c = payload[i];
    if (c == '"') break;
    if (c == '\\') {
      // A backslash that ends the payload has nothing to escape and is kept.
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
