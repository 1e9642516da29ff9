#include "app/core/richdoc/delta_json.h"

#include <cmath>
#include <vector>

namespace app::richdoc {
namespace {

struct TextShape {
  int deepest = 0;            // nesting of arrays and objects, the outermost being 1
  std::size_t mostKeys = 0;   // keys of the largest object within the depth bound
};

// How deep the text nests and how many keys its largest object holds, looking past
// strings.
TextShape shapeOf(std::string_view text) {
  constexpr int kTracked = kMaxJsonDepth + 2;
  std::size_t keys[kTracked] = {};
  bool isObject[kTracked] = {};
  TextShape shape;
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > shape.deepest) shape.deepest = depth;
        if (depth < kTracked) {
          keys[depth] = 0;
          isObject[depth] = c == '{';
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case ':':  // one per key of the object it stands in
        if (depth > 0 && depth < kTracked && isObject[depth] && ++keys[depth] > shape.mostKeys) {
          shape.mostKeys = keys[depth];
        }
        break;
      default: break;
    }
  }
  return shape;
}

std::optional<Json> parseWithBounds(std::string_view text, std::size_t maxKeys) {
  const TextShape shape = shapeOf(text);
  // The parser counts the outermost container as depth 0, shapeOf as 1.
  const bool tooDeep = shape.deepest > kMaxJsonDepth + 1;
  const bool tooWide = shape.mostKeys > maxKeys;
  Json::parser_callback_t bound = nullptr;
  // keysAt[d]: keys so far of the object whose keys the parser reports at depth d.
  std::vector<std::size_t> keysAt;
  if (tooDeep || tooWide) {
    keysAt.assign(kMaxJsonDepth + 2, 0);
    bound = [&keysAt, maxKeys](int depth, Json::parse_event_t event, Json&) {
      bool keep = true;
      switch (event) {
        case Json::parse_event_t::object_start:
          keep = depth <= kMaxJsonDepth;
          if (keep) keysAt[static_cast<std::size_t>(depth) + 1] = 0;
          break;
        case Json::parse_event_t::key:
          keep = depth <= kMaxJsonDepth && ++keysAt[static_cast<std::size_t>(depth)] <= maxKeys;
          break;
        case Json::parse_event_t::array_start:
        case Json::parse_event_t::value:
          keep = depth <= kMaxJsonDepth;
          break;
        default:
          break;
      }
      return keep;
    };
  }
  return vorlenta::json::parse(text, bound);
}

}  // namespace

std::optional<Json> parseJsonBounded(std::string_view text) {
  return parseWithBounds(text, static_cast<std::size_t>(-1));
}

std::optional<Json> parseDeltaJson(std::string_view text) {
  return parseWithBounds(text, kMaxDeltaObjectKeys);
}

std::optional<double> jsonReal(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace app::richdoc
