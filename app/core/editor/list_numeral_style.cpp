#include "app/core/editor/list_numeral_style.h"

#include <map>

namespace app::editor {

std::string cnNumeral(int n) {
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
  return n >= 1 && n <= 26 ? std::string(1, static_cast<char>('a' + n - 1)) : std::to_string(n);
}

std::string listNumeralText(std::span<const int> ancestorOrdinals, int depth, int ordinal,
                            ListNumeralStyle style) {
  if (style == ListNumeralStyle::multiLevel) {
    std::string out;
    for (int a : ancestorOrdinals) out += std::to_string(a) + '.';
    return out + std::to_string(ordinal) + '.';
  }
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
  for (std::size_t i = index; i-- > 0;) {
    const ListEntry& e = entries[i];
    if (!e.isListItem || e.indent < item.indent) break;
    if (e.indent > item.indent) continue;
    if (!e.ordered) break;
    ++count;
  }
  return count;
}

std::vector<int> ancestorOrdinals(std::span<const ListEntry> entries, std::size_t index) {
  if (index >= entries.size()) return {};
  const int depth = entries[index].indent;
  std::map<int, int> byLevel;
  for (std::size_t i = index; i-- > 0;) {
    const ListEntry& e = entries[i];
    if (!e.isListItem) break;
    if (e.ordered && e.indent < depth && !byLevel.contains(e.indent)) byLevel[e.indent] = listOrdinal(entries, i);
    if (e.indent == 0) break;
  }
  std::vector<int> out;
  for (const auto& [level, ordinal] : byLevel) out.push_back(ordinal);
  return out;
}

std::vector<std::string> listNumeralTexts(std::span<const ListEntry> entries,
                                          std::span<const ListNumeralStyle> styles) {
  std::vector<std::string> out(entries.size());
  // Open counts, innermost last: (indent, ordinal of the last ordered item; 0 after a bullet).
  std::vector<std::pair<int, int>> counts;
  // Since the last indent-0 item (inclusive): the last ordered item's ordinal per indent.
  std::map<int, int> lastOrdered;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ListEntry& e = entries[i];
    if (!e.isListItem) {
      counts.clear();
      lastOrdered.clear();
      continue;
    }
    const int d = e.indent;
    std::vector<int> ancestors;
    const ListNumeralStyle style = i < styles.size() ? styles[i] : ListNumeralStyle::western;
    if (e.ordered && style == ListNumeralStyle::multiLevel) {
      for (const auto& [level, ordinal] : lastOrdered) {
        if (level >= d) break;
        ancestors.push_back(ordinal);
      }
    }
    while (!counts.empty() && counts.back().first > d) counts.pop_back();
    int ordinal = 0;
    if (!counts.empty() && counts.back().first == d) {
      counts.back().second = e.ordered ? counts.back().second + 1 : 0;
      ordinal = counts.back().second;
    } else {
      ordinal = e.ordered ? 1 : 0;
      counts.emplace_back(d, ordinal);
    }
    if (d == 0) lastOrdered.clear();
    if (e.ordered) {
      lastOrdered[d] = ordinal;
      out[i] = listNumeralText(ancestors, d, ordinal, style);
    }
  }
  return out;
}

}  // namespace app::editor
