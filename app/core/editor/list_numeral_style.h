#pragma once
// Ordered-list numbering of the editor: the numeral of an ordered list item in one of
// the three numeral styles (western 1. a. i., Chinese 一、（一） 1., multi-level
// 1. 1.1. 1.2.1.), and the ordinals the numerals are made from.
//
// The list is seen as a sequence of entries, one per block of the document: list
// items (ordered or bullet, with an indent) and anything else. Pure functions, no Qt.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/core/richdoc/rich_doc.h"

namespace app::editor {

using richdoc::ListNumeralStyle;

struct ListEntry {
  bool isListItem = false;  // false: any block that is not a list item
  bool ordered = false;     // list items: ordered or bullet
  int indent = 0;           // list items, >= 0
};

// Numerals for 1..20 (一 … 二十), 1..20 (i … xx) and 1..26 (a … z); any other number in
// decimal digits.
std::string cnNumeral(int n);
std::string romanNumeral(int n);
std::string alphaNumeral(int n);

// The numeral text of an ordered item: multi-level joins the ancestor ordinals and the
// ordinal with "." and ends with "."; the other styles pick by depth modulo 3.
std::string listNumeralText(std::span<const int> ancestorOrdinals, int depth, int ordinal,
                            ListNumeralStyle style);

// The ordinal of entry `index`: 1 plus the ordered items of the same indent directly
// before it (deeper items are passed over; a lower indent, a bullet of the same indent
// or a non-list entry ends the count). 0 for a bullet item or a non-list entry.
int listOrdinal(std::span<const ListEntry> entries, std::size_t index);

// The ordinals of the ordered items above entry `index` that a multi-level numeral
// shows, in increasing order of indent: walking backwards through list items, the
// first ordered item met per lower indent contributes; the walk ends after an item of
// indent 0.
std::vector<int> ancestorOrdinals(std::span<const ListEntry> entries, std::size_t index);

// The numeral text of every entry from `from` on in one pass (empty for bullets,
// non-list entries and the entries before `from`); `styles[i]` is entry i's numeral
// style. Same result as listNumeralText with listOrdinal and ancestorOrdinals per
// entry. The entries before `from` are counted but get no text: a multi-level numeral
// holds one part per level above it, so the texts of a list nested one level deeper per
// item grow with the square of its length.
std::vector<std::string> listNumeralTexts(std::span<const ListEntry> entries,
                                          std::span<const ListNumeralStyle> styles, std::size_t from = 0);

// The width of every entry's numeral text (0 for bullets and non-list entries), in the
// units of `measure`, which gives the width of a piece of numeral text. A multi-level
// numeral is measured part by part ("1.", "2.", one per level and the item's own) and
// its parts' widths added, so no numeral text is built; any other numeral is measured
// whole. Takes time in proportion to n log n for n entries, however deep the list;
// `measure` is asked once per distinct piece.
std::vector<std::int64_t> listNumeralWidths(std::span<const ListEntry> entries,
                                            std::span<const ListNumeralStyle> styles,
                                            const std::function<std::int64_t(const std::string&)>& measure);

}  // namespace app::editor
