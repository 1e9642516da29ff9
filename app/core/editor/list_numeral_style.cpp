/*
 * Turns the place of an ordered item in a list into its numeral, either as text or as a width.
 * listOrdinal and ancestorOrdinals answer for one entry by walking backwards; listNumeralTexts and
 * listNumeralWidths cover a whole sequence in one forward pass. Both passes take the item's own
 * ordinal from OrdinalCounter and keep a record per indent of the last ordered items, from which
 * multi-level prefixes come. They must reset and update that record at the same points, or the
 * widths no longer belong to the texts.
 */
#include "app/core/editor/list_numeral_style.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace app::editor {

std::string cnNumeral(int n) {
  // The table starts at 1, so n is looked up at n - 1 after the range test: 20 gives "二十", while 0
  // and 21 give "0" and "21".
  static const char* const kTable[] = {"一",   "二",   "三",   "四",   "五",   "六",   "七",
                                       "八",   "九",   "十",   "十一", "十二", "十三", "十四",
                                       "十五", "十六", "十七", "十八", "十九", "二十"};
  return n >= 1 && n <= 20 ? std::string(kTable[n - 1]) : std::to_string(n);
}

std::string romanNumeral(int n) {
  static const char* const kTable[] = {"i",  "ii",  "iii",  "iv",  "v",   "vi", "vii",
                                       "viii", "ix", "x",   "xi",  "xii", "xiii", "xiv",
                                       "xv", "xvi", "xvii", "xviii", "xix", "xx"};
  return n >= 1 && n <= 20 ? std::string(kTable[n - 1]) : std::to_string(n);
}

std::string alphaNumeral(int n) {
  // Counts on from 'a': 3 gives "c", 26 gives "z" and 27 falls back to "27".
  return n >= 1 && n <= 26 ? std::string(1, static_cast<char>('a' + n - 1)) : std::to_string(n);
}

std::string listNumeralText(std::span<const int> ancestorOrdinals, int depth, int ordinal,
                            ListNumeralStyle style) {
  if (style == ListNumeralStyle::multiLevel) {
    // Depth plays no part in this style: ancestors 1 and 2 with ordinal 3 give "1.2.3.", and
    // without ancestors the result is "3.".
    std::string out;
    for (int a : ancestorOrdinals) out += std::to_string(a) + '.';
    return out + std::to_string(ordinal) + '.';
  }
  // A negative depth counts as 0, since % would otherwise give a negative level that lands in the
  // default case. The styles repeat every three levels: depth 4 is level 1, so ordinal 2 reads
  // "b." in the western style.
  const int level = (depth < 0 ? 0 : depth) % 3;
  if (style == ListNumeralStyle::chinese) {
    switch (level) {
      case 0: return cnNumeral(ordinal) + "、";
      case 1: return "（" + cnNumeral(ordinal) + "）";
      default: return std::to_string(ordinal) + '.';
    }
  }
  switch (level) {
    case 0: return std::to_string(ordinal) + '.';
    case 1: return alphaNumeral(ordinal) + '.';
    default: return romanNumeral(ordinal) + '.';
  }
}

int listOrdinal(std::span<const ListEntry> entries, std::size_t index) {
  if (index >= entries.size()) return 0;
  const ListEntry& item = entries[index];
  if (!item.isListItem || !item.ordered) return 0;
  int count = 1;
  // The test runs before the decrement, so the loop visits index - 1 down to 0 and ends there
  // although i is unsigned.
  for (std::size_t i = index; i-- > 0;) {
    const ListEntry& e = entries[i];
    if (!e.isListItem || e.indent < item.indent) break;
    // Tested before the bullet check, so a deeper bullet does not end the count: ordered at 0,
    // bullet at 1, ordered at 0 gives the last one ordinal 2.
    if (e.indent > item.indent) continue;
    if (!e.ordered) break;
    ++count;
  }
  return count;
}

std::vector<int> ancestorOrdinals(std::span<const ListEntry> entries, std::size_t index) {
  if (index >= entries.size()) return {};
  const int depth = entries[index].indent;
  // Sorted by indent, so the ordinals come out from the outermost level inwards although they are
  // found in the opposite order.
  std::map<int, int> byLevel;
  for (std::size_t i = index; i-- > 0;) {
    const ListEntry& e = entries[i];
    if (!e.isListItem) break;
    // The nearest ordered item of an indent wins, as later finds are turned away by contains(). A
    // level that has only bullets adds nothing: ordered at 0, bullet at 1, then an item at 2 gives
    // just the ordinal of the first.
    if (e.ordered && e.indent < depth && !byLevel.contains(e.indent)) byLevel[e.indent] = listOrdinal(entries, i);
    // Comes after the recording, so that an ordered item at indent 0 still contributes before the
    // walk stops.
    if (e.indent == 0) break;
  }
  std::vector<int> out;
  for (const auto& [level, ordinal] : byLevel) out.push_back(ordinal);
  return out;
}

namespace {

// The ordinals of one pass over the entries: open counts, innermost last (indent,
// ordinal of the last ordered item; 0 after a bullet).
class OrdinalCounter {
 public:
  // Must be fed every list item in order, bullets too, with clear() at each non-list entry.
  // Dropping the deeper counts first keeps the indents in counts_ strictly increasing and makes a
  // nested list start again under its next parent: ordered items at indents 0, 1, 1, 0, 1 get 1,
  // 1, 2, 2, 1.
  int next(const ListEntry& e) {
    const int d = e.indent;
    while (!counts_.empty() && counts_.back().first > d) counts_.pop_back();
    if (!counts_.empty() && counts_.back().first == d) {
      // A bullet sets the count to 0, so the next ordered item of this indent is 1 again, just as
      // listOrdinal stops at that bullet.
      counts_.back().second = e.ordered ? counts_.back().second + 1 : 0;
      return counts_.back().second;
    }
    const int ordinal = e.ordered ? 1 : 0;
    counts_.emplace_back(d, ordinal);
    return ordinal;
  }
  void clear() { counts_.clear(); }

 private:
  std::vector<std::pair<int, int>> counts_;
};

ListNumeralStyle styleAt(std::span<const ListNumeralStyle> styles, std::size_t i) {
  return i < styles.size() ? styles[i] : ListNumeralStyle::western;
}

// Has to be the same piece that listNumeralText joins for each level, because the widths are
// summed from it.
std::string multiLevelPart(int ordinal) { return std::to_string(ordinal) + '.'; }

// Sums over positions 0..n-1 with point updates (a Fenwick tree), and a reset that
// costs only what was set since the last one.
class PrefixSums {
 public:
  // The tree counts from 1, so position pos lives at slot pos + 1 and slot 0 stays unused.
  explicit PrefixSums(std::size_t n) : tree_(n + 1, 0), value_(n, 0) {}
  void set(std::size_t pos, std::int64_t value) {
    if (value_[pos] == 0 && value != 0) touched_.push_back(pos);
    // The tree takes differences, so the old value must still be in value_ here: changing 5 to 8
    // adds 3.
    add(pos, value - value_[pos]);
    value_[pos] = value;
  }
  // The sum of positions 0..pos-1.
  std::int64_t before(std::size_t pos) const {
    std::int64_t sum = 0;
    // i & (~i + 1) is the lowest set bit of i, the number of positions that slot sums. before(6)
    // adds slot 6 (positions 4 and 5) and slot 4 (positions 0 to 3).
    for (std::size_t i = pos; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  void reset() {
    for (const std::size_t pos : touched_) {
      // A position set to 0 and then set again is in touched_ twice; the second visit finds 0 and
      // takes nothing off.
      if (value_[pos] != 0) add(pos, -value_[pos]);
      value_[pos] = 0;
    }
    touched_.clear();
  }

 private:
  void add(std::size_t pos, std::int64_t delta) {
    // Climbs to each slot whose range holds pos: for pos 2 these are slots 3, 4, 8 and so on.
    for (std::size_t i = pos + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  std::vector<std::int64_t> tree_;
  std::vector<std::int64_t> value_;
  std::vector<std::size_t> touched_;
};

}  // namespace

std::vector<std::string> listNumeralTexts(std::span<const ListEntry> entries,
                                          std::span<const ListNumeralStyle> styles, std::size_t from) {
  std::vector<std::string> out(entries.size());
  OrdinalCounter counter;
  // Since the last indent-0 item (inclusive): the last ordered item's ordinal per indent.
  std::map<int, int> lastOrdered;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ListEntry& e = entries[i];
    if (!e.isListItem) {
      counter.clear();
      lastOrdered.clear();
      continue;
    }
    const int d = e.indent;
    const int ordinal = counter.next(e);
    if (e.ordered && i >= from) {
      const ListNumeralStyle style = styleAt(styles, i);
      std::vector<int> ancestors;
      if (style == ListNumeralStyle::multiLevel) {
        // Levels deeper than this item may still be recorded, and the sorted map lets the loop
        // stop at the first of them. They stay because ancestorOrdinals also looks past shallower
        // items: ordered items at indents 0, 2, 1, 3 give the last one "1.1.1.1.".
        for (const auto& [level, value] : lastOrdered) {
          if (level >= d) break;
          ancestors.push_back(value);
        }
      }
      out[i] = listNumeralText(ancestors, d, ordinal, style);
    }
    // Clearing has to come before the recording below, or an ordered item at indent 0 would wipe
    // its own ordinal and its children would lose their first part. A bullet at indent 0 leaves
    // the record empty.
    if (d == 0) lastOrdered.clear();
    if (e.ordered) lastOrdered[d] = ordinal;
  }
  return out;
}

std::vector<std::int64_t> listNumeralWidths(std::span<const ListEntry> entries,
                                            std::span<const ListNumeralStyle> styles,
                                            const std::function<std::int64_t(const std::string&)>& measure) {
  std::vector<std::int64_t> out(entries.size(), 0);
  // The indents in use, in order: a level's place among them.
  std::vector<int> levels;
  for (const ListEntry& e : entries) {
    if (e.isListItem) levels.push_back(e.indent);
  }
  // std::unique drops only neighbouring repeats, hence the sort. Indents 0, 5 and 9 become places
  // 0, 1 and 2, so the tree's size follows the number of distinct indents and not the largest.
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::unordered_map<std::string, std::int64_t> measured;
  const auto widthOf = [&](const std::string& text) {
    auto it = measured.find(text);
    if (it == measured.end()) it = measured.emplace(text, measure(text)).first;
    return it->second;
  };
  OrdinalCounter counter;
  // Since the last indent-0 item (inclusive): the width of the multi-level part of the
  // last ordered item per indent, as listNumeralTexts keeps their ordinals.
  PrefixSums lastOrdered(levels.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ListEntry& e = entries[i];
    if (!e.isListItem) {
      counter.clear();
      lastOrdered.reset();
      continue;
    }
    const int d = e.indent;
    // Always an exact hit, since the indent of every list item was collected above.
    const std::size_t level = std::size_t(std::lower_bound(levels.begin(), levels.end(), d) - levels.begin());
    const int ordinal = counter.next(e);
    if (e.ordered) {
      const ListNumeralStyle style = styleAt(styles, i);
      // before(level) leaves out the item's own level and deeper ones, like the break in
      // listNumeralTexts. The other styles do not read the ancestors, so an empty span will do.
      out[i] = style == ListNumeralStyle::multiLevel ? lastOrdered.before(level) + widthOf(multiLevelPart(ordinal))
                                                     : widthOf(listNumeralText({}, d, ordinal, style));
    }
    if (d == 0) lastOrdered.reset();
    // Recorded whatever the item's own style, as a multi-level item further down may need this
    // part.
    if (e.ordered) lastOrdered.set(level, widthOf(multiLevelPart(ordinal)));
  }
  return out;
}

}  // namespace app::editor
