// The one JSON text helper: texts come back as written (member order, integer vs real),
// parse and dump never throw, and the text form's null rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/json.h"

namespace json = vorlenta::json;
using json::Json;

TEST(Json, ParseAndDumpKeepTheTextAsWritten) {
  struct Case {
    const char* text;
    std::optional<std::string> dumped;  // none: not JSON
  };
  // A real stays a real (1.0), while -0 is read as an integer and loses its sign.
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit integer, and must not turn into
  // a rounded real. Text after the first value, a trailing comma and a byte that is not UTF-8 each
  // refuse the whole text.
  const Case cases[] = {
      {R"({"b":1,"a":[true,null]})", R"({"b":1,"a":[true,null]})"},
      {R"( { "z" : 1.0 , "y" : -0 } )", R"({"z":1.0,"y":0})"},
      {"18446744073709551615", "18446744073709551615"},
      {R"("文本")", R"("文本")"},
      {"null", "null"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"{", std::nullopt},
      {"[1,]", std::nullopt},
      {"1 2", std::nullopt},
      {"\"\xff\"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Json> v = json::parse(c.text);
    ASSERT_EQ(v.has_value(), c.dumped.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(json::dump(*v), *c.dumped) << c.text;
    }
  }
}

// The value is built directly from a string because parse would refuse the byte 0xFF. The dump
// holds EF BF BD in its place, the UTF-8 form of U+FFFD.
TEST(Json, DumpReplacesBytesThatAreNotUtf8InsteadOfThrowing) {
  EXPECT_EQ(json::dump(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, ParseCallbackDropsValues) {
  // At a key event the parsed value is the member's name; returning false there drops the member
  // together with its value.
  const auto v = json::parse(R"({"keep":1,"drop":2})", [](int, Json::parse_event_t event, Json& parsed) {
    return !(event == Json::parse_event_t::key && parsed == "drop");
  });
  ASSERT_TRUE(v);
  EXPECT_EQ(json::dump(*v), R"({"keep":1})");
}

// Wraps the inner text in that many arrays: nested(2) is [[1]].
std::string nested(int levels, const std::string& inner = "1") {
  return std::string(static_cast<std::size_t>(levels), '[') + inner + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(Json, ParseRefusesTooDeepOrTooLongText) {
  struct Case {
    std::string name;
    std::string text;
    bool parsed;
  };
  const std::string atBound = nested(json::kMaxDepth);
  // Arrays and objects share one depth count: kMaxDepth - 1 arrays around two objects make
  // kMaxDepth + 1 levels. The length bound includes white space: kMaxTextBytes - 2 blanks plus the
  // two bytes of [] land exactly on it.
  const Case cases[] = {
      {"at the depth bound", atBound, true},
      {"one level past it", nested(json::kMaxDepth + 1), false},
      {"objects past it", nested(json::kMaxDepth - 1, R"({"a":{"b":1}})"), false},
      {"140000 levels", nested(140000), false},
      {"at the length bound", std::string(json::kMaxTextBytes - 2, ' ') + "[]", true},
      {"one byte past it", std::string(json::kMaxTextBytes - 1, ' ') + "[]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(json::parse(c.text).has_value(), c.parsed) << c.name;
  // A value at the bound survives the recursive operations the bound protects.
  const Json deep = *json::parse(atBound);
  const Json copy = deep;
  EXPECT_EQ(json::dump(copy), atBound);
}

TEST(Json, WhatTheCallbackDropsCountsTowardsNoDepth) {
  const std::string text = R"({"keep":1,"drop":)" + nested(140000) + "}";
  // The outer object is at depth 0 and the first array under "drop" at depth 1, so both stay. The
  // second array, at depth 2, is dropped with all it holds, leaving []. Without the callback this
  // many levels would be refused.
  const auto v = json::parse(text, [](int depth, Json::parse_event_t, Json&) { return depth < 2; });
  ASSERT_TRUE(v);
  EXPECT_EQ(json::dump(*v), R"({"keep":1,"drop":[]})");
}

TEST(Json, RepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  struct Case {
    std::string text;
    std::string dumped;
  };
  // Forty members test the rule on a wide object too. The input ends with a second k3, so the
  // expected text has "last" in the fourth place, where k3 first stood, and no member at the end.
  std::string wideIn = "{";
  std::string wideOut = "{";
  for (int i = 0; i < 40; ++i) {
    wideIn += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    wideOut += "\"k" + std::to_string(i) + "\":" + (i == 3 ? std::string("\"last\"") : std::to_string(i)) + ",";
  }
  wideIn += R"("k3":"last"})";
  // Turns the comma left by the loop into the closing brace.
  wideOut.back() = '}';
  const Case cases[] = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":{"x":1},"a":[2],"b":{"c":1,"c":{"d":1,"d":2}}})", R"({"a":[2],"b":{"c":{"d":2}}})"},
      {wideIn, wideOut},
  };
  for (const Case& c : cases) {
    const auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(json::dump(*v), c.dumped);
    // The member count must match as well, so a replaced member may not linger in the object.
    EXPECT_EQ(v->size(), json::parse(c.dumped)->size());
  }
}

// A string gives its bare characters, without quotes or escapes; other values give their JSON
// text. The null rule applies to the value itself only: a null inside an object is still written
// as null under NullText::Empty.
TEST(Json, TextForm) {
  struct Case {
    Json value;
    json::NullText null;
    std::string text;
  };
  const Case cases[] = {
      {Json(nullptr), json::NullText::Empty, ""},
      {Json(nullptr), json::NullText::Literal, "null"},
      {Json("a\"b"), json::NullText::Empty, "a\"b"},
      {Json(""), json::NullText::Literal, ""},
      {Json(2), json::NullText::Empty, "2"},
      {Json(2.5), json::NullText::Empty, "2.5"},
      {Json(true), json::NullText::Empty, "true"},
      {*json::parse(R"({"b":null,"a":"x"})"), json::NullText::Empty, R"({"b":null,"a":"x"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::textForm(c.value, c.null), c.text) << json::dump(c.value);
}
