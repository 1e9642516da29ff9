#pragma once
// JSON for every stored and transmitted format: nlohmann::ordered_json keeps member
// order and the integer/real distinction, so texts come back as written. parse() is the
// one way JSON text from outside (files, stored columns, the network) comes in.
// Free of Qt, so code built on it can be fuzzed with clang.

#include "common/nlohmann_json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorlenta::json {

using Json = nlohmann::ordered_json;

// The bounds parse() puts on text from outside. Copying, comparing and dumping a value
// recurse once per level of nesting, so a deeper value could exhaust the stack.
inline constexpr int kMaxDepth = 256;                            // the outermost container is 1
inline constexpr std::size_t kMaxTextBytes = 64 * 1024 * 1024;  // bytes of text

// Parses a JSON text; none when it is not JSON, longer than kMaxTextBytes, or holds
// a value nested deeper than kMaxDepth (the text "null" gives a null value). Time is
// linear in the length of the text. A key written twice in one object keeps its first
// place and its last value.
// `callback`, when given, sees each parse event as nlohmann's parser callback does and
// may drop values (with their contents: what it drops counts towards no bound but the
// length). Never throws.
std::optional<Json> parse(std::string_view text, const Json::parser_callback_t& callback = nullptr);

// Compact JSON text (no spaces, non-ASCII kept as UTF-8, bytes that are not UTF-8
// replaced by U+FFFD). Never throws.
std::string dump(const Json& value);

// How textForm() writes a null value.
enum class NullText {
  Empty,    // ""     (stored texts: a null caption or reference is no text)
  Literal,  // "null" (preference string lists: each item's own text)
};

// The text form of a value: a string as it is, null as `null` says, anything else as
// compact JSON.
std::string textForm(const Json& value, NullText null = NullText::Empty);

}  // namespace vorlenta::json
