/*
 * Checks list numbering on three layers: the numeral text for one item, the ordinal and ancestor
 * rules that pick its numbers, and the single pass that numbers a whole document. Hand-written
 * tables fix the expected texts first. Seeded random documents then hold the single pass to the
 * per-item functions, and hold partial texts and widths to the full pass. The last cases use
 * extreme indents and nesting, where work or memory per level would show. Entries and styles are
 * parallel lists throughout, one style per entry, and an entry without a numeral yields an empty
 * text.
 */
#include "app/core/editor/list_numeral_style.h"

#include <gtest/gtest.h>

#include <random>

using namespace app::editor;

namespace {

const ListEntry kNotList{false, false, 0};
ListEntry ordered(int indent) { return {true, true, indent}; }
ListEntry bullet(int indent) { return {true, false, indent}; }

// The numbering takes one style per entry, so the single style is repeated to the length of the
// entries.
std::vector<std::string> numeralsOf(const std::vector<ListEntry>& entries, ListNumeralStyle style) {
  return listNumeralTexts(entries, std::vector<ListNumeralStyle>(entries.size(), style));
}

}  // namespace

TEST(ListNumeralText, NumeralsByStyleDepthAndOrdinal) {
  struct Case {
    ListNumeralStyle style;
    int depth;
    int ordinal;
    // Ordinals of the enclosing levels, outermost first: {1, 2} with ordinal 1 gives "1.2.1.".
    // They are filled in only for multi-level rows.
    std::vector<int> ancestors;
    std::string expected;
  };
  // Western and Chinese forms repeat every three depths, so western depth 4 is lettered like depth
  // 1 and ordinal 2 gives "b.". The rows also pin where a form runs out and plain digits take
  // over: after 26 for letters, and after 20 for Roman and Chinese numerals, while the punctuation
  // of the level stays.
  const std::vector<Case> cases = {
      {ListNumeralStyle::western, 0, 3, {}, "3."},
      {ListNumeralStyle::western, 1, 3, {}, "c."},
      {ListNumeralStyle::western, 2, 3, {}, "iii."},
      {ListNumeralStyle::western, 3, 3, {}, "3."},
      {ListNumeralStyle::western, 1, 26, {}, "z."},
      {ListNumeralStyle::western, 1, 27, {}, "27."},
      {ListNumeralStyle::western, 2, 20, {}, "xx."},
      {ListNumeralStyle::western, 2, 21, {}, "21."},
      {ListNumeralStyle::western, 4, 2, {}, "b."},
      {ListNumeralStyle::chinese, 0, 2, {}, "二、"},
      {ListNumeralStyle::chinese, 1, 2, {}, "（二）"},
      {ListNumeralStyle::chinese, 2, 2, {}, "2."},
      {ListNumeralStyle::chinese, 0, 20, {}, "二十、"},
      {ListNumeralStyle::chinese, 0, 21, {}, "21、"},
      {ListNumeralStyle::chinese, 3, 11, {}, "十一、"},
      {ListNumeralStyle::multiLevel, 0, 1, {}, "1."},
      {ListNumeralStyle::multiLevel, 2, 1, {1, 2}, "1.2.1."},
      {ListNumeralStyle::multiLevel, 1, 12, {3}, "3.12."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listNumeralText(c.ancestors, c.depth, c.ordinal, c.style), c.expected)
        << int(c.style) << " depth " << c.depth << " ordinal " << c.ordinal;
  }
}

TEST(ListNumbering, DocumentsNumberAsTheListRulesSay) {
  struct Case {
    const char* name;
    std::vector<ListEntry> entries;
    ListNumeralStyle style;
    std::vector<std::string> expected;
  };
  // Ancestors are found by walking back from the item. In "the walk ends at indent 0" the last
  // item, at indent 2, meets the second indent 0 item first and stops there, so the earlier indent
  // 1 item adds nothing and the text is "2.1." rather than one with three parts.
  const std::vector<Case> cases = {
      {"multi-level nesting", {ordered(0), ordered(1), ordered(1), ordered(2)}, ListNumeralStyle::multiLevel,
       {"1.", "1.1.", "1.2.", "1.2.1."}},
      {"a bullet of the same indent restarts the count",
       {ordered(0), ordered(0), bullet(0), ordered(0)}, ListNumeralStyle::western, {"1.", "2.", "", "1."}},
      {"deeper items are passed over", {ordered(0), ordered(1), bullet(1), ordered(0)}, ListNumeralStyle::western,
       {"1.", "a.", "", "2."}},
      {"a lower indent ends the count of the deeper level",
       {ordered(1), ordered(1), ordered(0), ordered(1)}, ListNumeralStyle::western, {"a.", "b.", "1.", "a."}},
      {"a block that is no list item ends every count", {ordered(0), kNotList, ordered(0)},
       ListNumeralStyle::chinese, {"一、", "", "一、"}},
      {"a bullet parent contributes nothing", {bullet(0), ordered(1), ordered(1)}, ListNumeralStyle::multiLevel,
       {"", "1.", "2."}},
      {"the first ordered item per lower level wins, over a bullet of that level",
       {ordered(0), ordered(1), bullet(1), ordered(2)}, ListNumeralStyle::multiLevel, {"1.", "1.1.", "", "1.1.1."}},
      {"the walk ends at indent 0", {ordered(0), ordered(1), ordered(0), ordered(2)}, ListNumeralStyle::multiLevel,
       {"1.", "1.1.", "2.", "2.1."}},
      {"chinese levels", {ordered(0), ordered(1), ordered(1), ordered(2), ordered(0)}, ListNumeralStyle::chinese,
       {"一、", "（一）", "（二）", "1.", "二、"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numeralsOf(c.entries, c.style), c.expected) << c.name;
  }
}

// The one-pass numbering of a whole document gives what the per-item rules give.
TEST(ListNumbering, OnePassAgreesWithThePerItemRules) {
  // A fixed seed makes the same documents on every run, so the round and item in a failure message
  // are enough to find the case again.
  std::mt19937 rng(22);
  for (int round = 0; round < 300; ++round) {
    std::vector<ListEntry> entries;
    std::vector<ListNumeralStyle> styles;
    const int n = 1 + int(rng() % 30);
    for (int i = 0; i < n; ++i) {
      const unsigned r = rng() % 10;
      // Of ten draws, 0 gives a block outside any list, 1 to 3 a bullet and 4 to 9 an ordered
      // item. Indents stay within 0 to 3 so that levels often meet and restart.
      entries.push_back(r == 0 ? kNotList : ListEntry{true, r > 3, int(rng() % 4)});
      styles.push_back(static_cast<ListNumeralStyle>(rng() % 3));
    }
    const std::vector<std::string> fast = listNumeralTexts(entries, styles);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Stays empty for bullets and blocks outside lists, which must still hold a place in the
      // result.
      std::string expected;
      if (entries[i].isListItem && entries[i].ordered) {
        const std::vector<int> ancestors =
            styles[i] == ListNumeralStyle::multiLevel ? ancestorOrdinals(entries, i) : std::vector<int>{};
        expected = listNumeralText(ancestors, entries[i].indent, listOrdinal(entries, i), styles[i]);
      }
      ASSERT_EQ(fast[i], expected) << "round " << round << " item " << i;
    }
  }
}

TEST(ListNumbering, DeepIndentsNeedNoMemoryPerLevel) {
  // One billion leaves remainder 1 when divided by three, hence the letters. Storage with one int
  // per level would need about 4 GB here, so counts have to be kept only for levels in use.
  const std::vector<ListEntry> entries = {ordered(1'000'000'000), ordered(1'000'000'000), ordered(0)};
  EXPECT_EQ(numeralsOf(entries, ListNumeralStyle::western), (std::vector<std::string>{"a.", "b.", "1."}));
}

// Texts from a given entry on, and the widths, agree with the whole numbering: a text is
// what the full pass gives (none before `from`), a width is the measure of that text
// (a byte count adds up like the widths of a font without kerning).
TEST(ListNumbering, PartialTextsAndWidthsAgreeWithTheFullTexts) {
  const auto bytes = [](const std::string& s) { return std::int64_t(s.size()); };
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<ListEntry> entries;
    std::vector<ListNumeralStyle> styles;
    const int n = 1 + int(rng() % 40);
    for (int i = 0; i < n; ++i) {
      const unsigned r = rng() % 10;
      // Up and down by steps, as deep lists are, and now and then a jump.
      const int indent = r == 9 ? int(rng() % 30) : int(rng() % 5);
      // A draw of 9 is both the indent jump and an ordered item, so every jump, up to indent 29,
      // lands on an item that gets a numeral.
      entries.push_back(r == 0 ? kNotList : ListEntry{true, r > 2, indent});
      styles.push_back(static_cast<ListNumeralStyle>(rng() % 3));
    }
    const std::vector<std::string> full = listNumeralTexts(entries, styles);
    // There is at least one entry, so the remainder is defined and the start is a valid index.
    const std::size_t from = rng() % entries.size();
    const std::vector<std::string> partial = listNumeralTexts(entries, styles, from);
    const std::vector<std::int64_t> widths = listNumeralWidths(entries, styles, bytes);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // The partial result keeps the full length, with empty texts before the start, so indexes
      // match the entries in both lists.
      ASSERT_EQ(partial[i], i >= from ? full[i] : std::string()) << "round " << round << " item " << i;
      ASSERT_EQ(widths[i], std::int64_t(full[i].size())) << "round " << round << " item " << i << ": " << full[i];
    }
  }
}

// A multi-level list nested one level deeper per item: each width holds every level above
// the item, and the last item's text is made alone.
TEST(ListNumbering, AListNestedOneLevelPerItemIsMeasuredWithoutItsTexts) {
  constexpr int kItems = 6'000;
  std::vector<ListEntry> entries;
  for (int i = 0; i < kItems; ++i) entries.push_back(ordered(i));
  const std::vector<ListNumeralStyle> styles(kItems, ListNumeralStyle::multiLevel);
  // Writing out every text would take 2 + 4 + ... + 12,000 bytes, about 36 MB, while the widths
  // need one number per item.
  const std::vector<std::int64_t> widths =
      listNumeralWidths(entries, styles, [](const std::string& s) { return std::int64_t(s.size()); });
  // Item i has i + 1 levels, each "1." and two bytes long, so item 99 measures 200.
  for (const int i : {0, 1, 99, kItems - 1}) EXPECT_EQ(widths[std::size_t(i)], 2 * (i + 1)) << "item " << i;
  const std::vector<std::string> last = listNumeralTexts(entries, styles, kItems - 1);
  std::string expected;
  for (int i = 0; i < kItems; ++i) expected += "1.";
  EXPECT_EQ(last.back(), expected);
  EXPECT_TRUE(last[kItems - 2].empty());
}
