/*
 * Holds the toolbar's entries and works out how many fit and what goes into the overflow popup.
 * ToolbarVisibleCount runs in a loop with the layout: countFor gives a count for a width, the row
 * is laid out, and measured takes the real widths and says whether to lay out again. countFor must
 * come first for a width, since it records the width that measured compares with. overflowItems
 * then turns the hidden entries into popup controls.
 */
#include "app/core/editor/toolbar_layout.h"

#include <cmath>

namespace app::editor {

using K = ToolbarEntryKind;
using C = ToolbarCommand;

// Labels are views of string literals, which live as long as the program, so copied entries stay
// valid.
const std::vector<ToolbarEntry>& toolbarEntries() {
  static const std::vector<ToolbarEntry> entries = {
      {K::button, u"撤销", 0xE166, 48, C::undo},
      {K::button, u"重做", 0xE15A, 48, C::redo},
      {K::button, u"清除格式", 0xE239, 48, C::clearFormat},
      {K::divider, u"", 0, 9, C::none},
      {K::dropdown, u"标题", 0xE264, 88, C::header},
      {K::spacer, u"", 0, 4, C::none},
      {K::dropdown, u"字号", 0xE245, 92, C::fontSize},
      {K::spacer, u"", 0, 4, C::none},
      {K::button, u"加粗", 0xE238, 48, C::bold},
      {K::button, u"斜体", 0xE23F, 48, C::italic},
      {K::button, u"删除线", 0xE246, 48, C::strikethrough},
      {K::button, u"下划线", 0xE249, 48, C::underline},
      {K::dropdown, u"更多文本样式", 0xE262, 48, C::moreTextStyles},
      {K::divider, u"", 0, 9, C::none},
      {K::dropdown, u"字体颜色", 0xE23C, 48, C::textColor},
      {K::dropdown, u"背景颜色", 0xE23A, 48, C::backgroundColor},
      {K::divider, u"", 0, 9, C::none},
      {K::dropdown, u"对齐方式", 0xE236, 48, C::alignment},
      {K::button, u"无序列表", 0xE241, 48, C::bulletList},
      {K::splitButton, u"有序列表", 0xE242, 48, C::numberedList},
      {K::dropdown, u"缩进", 0xE23E, 48, C::indent},
      {K::dropdown, u"行高", 0xE240, 48, C::lineHeight},
      {K::divider, u"", 0, 9, C::none},
      {K::dropdown, u"插入表情", 0xF8DC, 48, C::emoji},
      {K::dropdown, u"插入链接", 0xE157, 48, C::link},
      {K::button, u"插入图片", 0xE251, 48, C::image},
      {K::button, u"插入附件", 0xE226, 48, C::attachment},
      {K::button, u"插入引用", 0xE244, 48, C::quote},
      {K::button, u"插入分割线", 0xF108, 48, C::divider},
      {K::button, u"代码块", 0xE86F, 48, C::codeBlock},
      {K::button, u"查找替换", 0xE881, 48, C::find},
  };
  return entries;
}

int visibleEntryCount(const std::vector<double>& widths, double maxWidth) {
  // The reserve is taken off even when all entries would fit. Widths 48, 48, 48, 9 in 190 leave
  // room for 150: the sums 48, 96 and 144 fit, 153 does not, so the count is 3.
  const double room = maxWidth - kMoreButtonReserve;
  double sum = 0;
  int count = 0;
  for (const double w : widths) {
    sum += w;
    if (sum > room) break;
    ++count;
  }
  return count;
}

std::optional<int> ToolbarVisibleCount::countFor(double maxWidth, const std::vector<double>& estimates) {
  if (!std::isfinite(maxWidth) || maxWidth <= 0) return std::nullopt;
  // lastWidth_ moves only on a real change, so small steps add up: 800, 800.4, 800.8 forgets the
  // measurement at the third.
  if (std::abs(maxWidth - lastWidth_) > 0.5) {
    lastWidth_ = maxWidth;
    measured_.reset();
  }
  // A measured count larger than the present number of entries cannot apply, so the estimates are
  // used instead.
  shown_ = measured_ && *measured_ <= int(estimates.size()) ? *measured_ : visibleEntryCount(estimates, maxWidth);
  return shown_;
}

bool ToolbarVisibleCount::measured(double maxWidth, const std::vector<double>& widths) {
  // A measurement taken for another width than the one shown is stale.
  if (std::abs(maxWidth - lastWidth_) > 0.5) return false;
  const int count = visibleEntryCount(widths, maxWidth);
  if (measured_ == count) return false;
  // At one width a later measurement may only lower the count: a row whose entries
  // were wider shown than hidden would otherwise swing between two counts for ever.
  if (measured_ && count > *measured_) return false;
  measured_ = count;
  // A measurement that confirms the shown count needs no new layout. With 12 shown and 10 measured
  // this is true; a later 11 at the same width is ignored above.
  return shown_ != count;
}

std::vector<OverflowItem> overflowItems(const std::vector<ToolbarEntry>& hidden) {
  std::vector<OverflowItem> items;
  bool dividerPending = false;
  bool anyControl = false;
  for (int i = 0; i < int(hidden.size()); ++i) {
    const ToolbarEntry& e = hidden[std::size_t(i)];
    if (!e.isSeparator() && !e.label.empty()) {
      // The line is added only once another control follows, so none ends the list, and several
      // dividers in a row give one line. Bold, divider, spacer, text colour, divider gives index
      // 0, a line, index 3.
      if (anyControl && dividerPending) items.push_back({});
      items.push_back({i});
      anyControl = true;
      dividerPending = false;
    } else if (e.isDivider() && anyControl) {
      dividerPending = true;
    }
  }
  return items;
}

}  // namespace app::editor
