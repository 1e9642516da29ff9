#pragma once
// The editor toolbar's entries as data, and the rules that decide how many of them the
// row shows and what the overflow popup offers. Pure; the row widget lays out what
// these answer.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace app::editor {

enum class ToolbarEntryKind : std::uint8_t { button, dropdown, divider, spacer, splitButton };

// What each entry does; the row binds these to commands.
enum class ToolbarCommand : std::uint8_t {
  none,
  undo,
  redo,
  clearFormat,
  header,
  fontSize,
  bold,
  italic,
  strikethrough,
  underline,
  moreTextStyles,
  textColor,
  backgroundColor,
  alignment,
  bulletList,
  numberedList,
  indent,
  lineHeight,
  emoji,
  link,
  image,
  attachment,
  quote,
  divider,
  codeBlock,
  find,
};

struct ToolbarEntry {
  ToolbarEntryKind kind = ToolbarEntryKind::button;
  std::u16string_view label;  // empty: not offered in the overflow popup
  char16_t icon = 0;          // icon-font code point; 0: none
  double width = 48;          // estimated width before the entry is laid out
  ToolbarCommand command = ToolbarCommand::none;

  bool isSeparator() const { return kind == ToolbarEntryKind::divider || kind == ToolbarEntryKind::spacer; }
  bool isDivider() const { return kind == ToolbarEntryKind::divider; }
};

// The 31 entries of the row, in order.
const std::vector<ToolbarEntry>& toolbarEntries();

// Room kept free at the right end for the "more" button.
inline constexpr double kMoreButtonReserve = 40;

// The number of leading entries whose running sum of widths stays at or below
// maxWidth - 40; counting stops at the first entry that does not fit.
int visibleEntryCount(const std::vector<double>& widths, double maxWidth);

// The visible count of the row over time: estimated from the entries' estimates until
// a measurement after layout replaces it; a width change of more than 0.5 px forgets
// the measurement.
class ToolbarVisibleCount {
 public:
  // The count to show at `maxWidth`; none when the row shows nothing (a width that is
  // not finite or not above 0).
  std::optional<int> countFor(double maxWidth, const std::vector<double>& estimates);
  // The count from the laid-out widths (estimates for entries not laid out); true when
  // it changed the count, so the row must be laid out again. The first measurement at a
  // width sets the count; later ones at that width may only lower it, so that repeated
  // measurements reach a count that stays.
  bool measured(double maxWidth, const std::vector<double>& widths);
  std::optional<int> measuredCount() const { return measured_; }

 private:
  double lastWidth_ = 0;
  std::optional<int> measured_;
  int shown_ = -1;
};

// One control of the overflow popup: an entry (its index among the hidden entries) or
// a divider line between groups.
struct OverflowItem {
  int hiddenIndex = -1;  // -1: a divider line
  bool isDivider() const { return hiddenIndex < 0; }
};

// The popup's controls for the hidden entries: every labelled non-separator entry, with
// one divider line where a group boundary lies between two of them (never first or last).
std::vector<OverflowItem> overflowItems(const std::vector<ToolbarEntry>& hidden);

}  // namespace app::editor
