#pragma once
// nlohmann/json.hpp without its two string-literal operators ("..."_json and
// "..."_json_pointer). They are the header's only non-template functions, so every
// translation unit that sees them instantiates the whole parser (input adapters, lexer,
// SAX builder) of nlohmann::json, the std::map flavour this tree never uses, a third of
// the cost of an empty unit built with the precompiled headers. Here their bodies
// become templates nobody instantiates; the operators stay declared, without a
// definition. Include this header (or common/json.h), never <nlohmann/json.hpp> itself:
// the first inclusion decides (a later one is empty), and the precompiled headers
// include this one.
//
// The literals are renamed at their one place in json.hpp: the identifier after
// `operator ""` closes the declaration and opens an unused template of the body.
#include <cstddef>

#ifndef JSON_USE_GLOBAL_UDLS
#define JSON_USE_GLOBAL_UDLS 0  // the global using-declarations of the literals
#endif
#define _json \
  _json(const char*, std::size_t);  \
  template <class VorlentaUnused>   \
  nlohmann::json vorlentaUnusedJsonLiteral
#define _json_pointer                      \
  _json_pointer(const char*, std::size_t); \
  template <class VorlentaUnused>          \
  nlohmann::json::json_pointer vorlentaUnusedJsonPointerLiteral
#include <nlohmann/json.hpp>
#undef _json
#undef _json_pointer
