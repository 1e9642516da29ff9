/*
 * Parses JSON with a bound on nesting and turns values back into text or numbers. A scan of the
 * raw text decides first whether a depth filter is needed, so ordinary texts are parsed without a
 * callback. Failures come back as an empty optional instead of an exception.
 */
#include "app/core/editor_doc/delta_json.h"

#include <cmath>

namespace app::richdoc {
namespace {

// Deepest nesting of arrays and objects in the text, looking past strings.
int maxNesting(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skipping the escaped character keeps \" from ending the string.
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
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not push the depth below zero, or later openings would be
        // undercounted.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

std::optional<Json> parseJsonBounded(std::string_view text) {
  // maxNesting counts the outermost container as 1, the parser as depth 0.
  const bool tooDeep = maxNesting(text) > kMaxJsonDepth + 1;
  Json::parser_callback_t keepShallow = nullptr;
  if (tooDeep) {
    keepShallow = [](int depth, Json::parse_event_t event, Json&) {
      switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
        case Json::parse_event_t::value:
        case Json::parse_event_t::key:
          return depth <= kMaxJsonDepth;
        default:
          return true;
      }
    };
  }
  // With exceptions off, a syntax error or an empty text gives a discarded value, which becomes
  // none below.
  Json value = Json::parse(text.begin(), text.end(), keepShallow, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string encodeJson(const Json& value) {
  // The replace handler puts U+FFFD in place of invalid UTF-8; the library's default handler would
  // throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string jsonTextForm(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return encodeJson(value);
}

std::optional<double> jsonReal(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  // A number set in code can be infinite or NaN, which JSON cannot express.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace app::richdoc
