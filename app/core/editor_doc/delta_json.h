#pragma once
// JSON plumbing shared by the delta reader, the writer and DeltaImage. Key order is
// kept (ordered_json) and integers stay apart from reals, so texts come back as written.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace app::richdoc {

using Json = nlohmann::ordered_json;

// Values nested deeper than this (the document array being depth 0) are dropped while
// parsing. Real documents nest four levels; the bound keeps encoding and copying, which
// recurse, safe from hostile input.
inline constexpr int kMaxJsonDepth = 64;

// Objects of a rich-text text never hold more than a few dozen keys. Keys past this
// many in one object are dropped while parsing a delta: every key added to a
// key-ordered object is first looked up among those before it.
inline constexpr std::size_t kMaxDeltaObjectKeys = 128;

// Parses a JSON text; none when it is not JSON. Never throws.
std::optional<Json> parseJsonBounded(std::string_view text);

// Parses a delta text with both bounds: values nested deeper than kMaxJsonDepth and
// keys past kMaxDeltaObjectKeys in one object are dropped, so that time stays linear
// in the length of the text. None when it is not JSON. Never throws.
std::optional<Json> parseDeltaJson(std::string_view text);

// Compact JSON text of a value (no spaces, non-ASCII kept as UTF-8). Never throws.
std::string encodeJson(const Json& value);

// The text form of a value: a string as it is, null as "", a number in decimal,
// true/false, and containers as compact JSON.
std::string jsonTextForm(const Json& value);

// A number as a finite real, none for anything else.
std::optional<double> jsonReal(const Json& value);

}  // namespace app::richdoc
