#pragma once
// The bounds the delta reader, the writer and DeltaImage put on JSON text, over the
// shared JSON helpers (common/json.h: the Json type, parse, dump and textForm).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace app::richdoc {

using vorlenta::json::Json;

// Values nested deeper than this (the document array being depth 0) are dropped while
// parsing. Real documents nest four levels; the bound keeps encoding and copying, which
// recurse, safe from hostile input.
inline constexpr int kMaxJsonDepth = 64;

// Objects of a rich-text text never hold more than a few dozen keys. Keys past this
// many in one object are dropped while parsing a delta: a lookup in a key-ordered
// object walks its keys, and the reader looks up several keys in every object.
inline constexpr std::size_t kMaxDeltaObjectKeys = 128;

// Parses a JSON text; none when it is not JSON. Never throws.
std::optional<Json> parseJsonBounded(std::string_view text);

// Parses a delta text with both bounds: values nested deeper than kMaxJsonDepth and
// keys past kMaxDeltaObjectKeys in one object are dropped, so that time stays linear
// in the length of the text. None when it is not JSON. Never throws.
std::optional<Json> parseDeltaJson(std::string_view text);

// A number as a finite real, none for anything else.
std::optional<double> jsonReal(const Json& value);

}  // namespace app::richdoc
