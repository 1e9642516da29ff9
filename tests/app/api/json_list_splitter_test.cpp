// The splitter of streamed answers: elements handed out whole whatever the pieces, the
// rest kept with the list left empty, and its bounds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/api/json_list_splitter.h"
#include "common/json.h"

namespace {

using app::api::JsonListSplitter;

struct Split {
  std::vector<std::string> elements;
  std::string rest;
};

// Feeds `text` in pieces of `piece` bytes.
Split split(const std::string& text, size_t piece, size_t bound = 1 << 20) {
  Split out;
  JsonListSplitter s("entities", bound, bound);
  const auto take = [&](std::string&& e) { out.elements.push_back(std::move(e)); };
  for (size_t at = 0; at < text.size(); at += piece) s.feed(std::string_view(text).substr(at, piece), take);
  s.finish(take);
  out.rest = s.takeRest();
  return out;
}

TEST(JsonListSplitter, ElementsAndRestWhateverThePieces) {
  struct Case {
    const char* text;
    std::vector<std::string> elements;
    const char* rest;
  };
  const Case cases[] = {
      {R"({"server_time":5,"entities":[{"a":1},{"b":[2,{"c":"]}"}]}],"membership":{"server_time":5}})",
       {R"({"a":1})", R"({"b":[2,{"c":"]}"}]})"},
       R"({"server_time":5,"entities":[],"membership":{"server_time":5}})"},
      // scalars, strings with escapes and brackets, white space between elements
      {"{ \"entities\" : [ 5 , \"x\\\"]\" ,null,{\"k\":\"\\\\\"}, -1.5e3 ] }",
       {"5", "\"x\\\"]\"", "null", "{\"k\":\"\\\\\"}", "-1.5e3"},
       "{ \"entities\" : [] }"},
      // a value string and a nested member named like the list stay in the rest
      {R"({"note":"entities","x":{"entities":[1]},"entities":[[1,2]]})",
       {"[1,2]"},
       R"({"note":"entities","x":{"entities":[1]},"entities":[]})"},
      // not a list, no list, not an object: all rest
      {R"({"entities":"none"})", {}, R"({"entities":"none"})"},
      {R"({"server_time":1})", {}, R"({"server_time":1})"},
      {R"([{"entities":[1]}])", {}, R"([{"entities":[1]}])"},
      {R"({"entities":[]})", {}, R"({"entities":[]})"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    for (size_t piece : {size_t(1), size_t(2), size_t(7), text.size()}) {
      SCOPED_TRACE(text + " / " + std::to_string(piece));
      const Split s = split(text, piece);
      EXPECT_EQ(s.elements, c.elements);
      EXPECT_EQ(s.rest, c.rest);
      // every element and the rest are JSON of their own
      for (const std::string& e : s.elements) EXPECT_TRUE(vorlenta::json::parse(e).has_value()) << e;
      EXPECT_TRUE(vorlenta::json::parse(s.rest).has_value());
    }
  }
}

TEST(JsonListSplitter, BoundsOnAnElementAndOnTheRest) {
  const std::string big(100, 'x');
  // many elements, each within the bound: far more than the bound in all
  std::string many = R"({"entities":[)";
  for (int i = 0; i < 50; ++i) many += (i ? "," : "") + std::string("\"") + big + "\"";
  many += "]}";
  EXPECT_EQ(split(many, 13, 200).elements.size(), 50u);
  // one element past it
  EXPECT_THROW(split(R"({"entities":[")" + big + big + R"("]})", 13, 200), JsonListSplitter::TooLarge);
  // a rest past it
  EXPECT_THROW(split(R"({"other":")" + big + big + R"(","entities":[]})", 13, 200), JsonListSplitter::TooLarge);
}

// With a taker for them, elements past the bound (objects, strings, scalars; the last
// one too) are read to their end without being kept: each is handed over as its head
// and its length, in order with the others, and the elements after it come whole.
TEST(JsonListSplitter, ElementsPastTheBoundGoToTheirOwnTaker) {
  const std::string big(300, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> taken;  // an element, or "#<length>:<its first 5 bytes>"
  };
  const std::string object = R"({"id":"a","d":[")" + big + R"(",{"k":"]"}]})";
  const std::string string = "\"" + big + "\"";
  const std::string number(250, '7');
  const Case cases[] = {
      {R"({"entities":[1,)" + object + R"(,{"b":2}],"t":1})",
       {"1", "#" + std::to_string(object.size()) + ":{\"id\"", R"({"b":2})"}},
      {R"({"entities":[)" + string + "," + number + R"(,"s"]})",
       {"#" + std::to_string(string.size()) + ":\"xxxx", "#" + std::to_string(number.size()) + ":77777", "\"s\""}},
      {R"({"entities":[)" + number, {"#" + std::to_string(number.size()) + ":77777"}},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t(1), size_t(13), c.text.size()}) {
      SCOPED_TRACE(c.text.substr(0, 40) + " / " + std::to_string(piece));
      std::vector<std::string> taken;
      JsonListSplitter s("entities", 200, 200);
      s.setOnOversized([&](std::string&& head, std::size_t length) {
        EXPECT_LE(head.size(), 200u);
        taken.push_back("#" + std::to_string(length) + ":" + head.substr(0, 5));
      });
      const auto take = [&](std::string&& e) { taken.push_back(std::move(e)); };
      for (size_t at = 0; at < c.text.size(); at += piece) s.feed(std::string_view(c.text).substr(at, piece), take);
      s.finish(take);
      EXPECT_EQ(taken, c.taken);
    }
  }
}

}  // namespace
