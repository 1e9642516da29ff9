#pragma once
// The block and spacing commands of the editor toolbar: alignment, line height, the
// quote toggle, the divider line and the two list buttons. Block commands act on the
// block that holds the selection's extent only. Each change is one undoable step with
// the look of the blocks around it computed again.

#include <QTextBlock>
#include <QTextEdit>

#include "app/core/richdoc/rich_doc.h"

namespace app::widgets::editor {

// Sets the extent block's alignment (text blocks: paragraphs, list items, tasks).
bool applyAlignment(QTextEdit& editor, richdoc::TextAlign align);

// Gives every selected character the line-height factor (replacing the ones there).
bool applyLineHeight(QTextEdit& editor, double factor);
// Removes every line height from the selected characters.
bool clearLineHeight(QTextEdit& editor);

// A quote becomes body text; any other paragraph block (body text, heading, code)
// becomes a quote. Lists, tasks and blocks without text do not change.
bool toggleBlockquote(QTextEdit& editor);

// Inserts a divider line at the caret (see the toolbar's rules): an empty paragraph
// becomes the line; otherwise, inside one paragraph block, the line goes before the
// block (caret at the block start), after it (caret on the line) or splits it (the rest
// becomes body text after the line, caret at its start). A caret in a list item, a task
// or a block without text, or a selection across blocks, inserts nothing.
bool insertHorizontalRule(QTextEdit& editor);

// The list buttons: the extent block becomes a list item of `kind`, or body text when it
// already is one of that kind. Blocks without text do not change.
bool toggleList(QTextEdit& editor, richdoc::ListKind kind);

// The numeral style of the list around a block: every ordered item of the run of list
// items (ordered or bullet, any indent) that holds the block gets `style`. With
// `fromToolbar`, a paragraph that is no code line first becomes an ordered item. The
// block must end as an ordered item, else nothing changes. Answers the run's item
// count and the items written (0 and 0 when nothing changed) and writes the log line.
struct NumeralStyleResult {
  int blockItems = 0;
  int written = 0;
};
NumeralStyleResult applyListNumeralStyle(QTextEdit& editor, const QTextBlock& target, richdoc::ListNumeralStyle style,
                                         bool fromToolbar);
// "[EDITOR] 列表编号样式 → chinese（整块 5 项，其中已写 3 项 ✓）"
QString listNumeralStyleLogLine(richdoc::ListNumeralStyle style, int blockItems, int written);
// The numeral style of a block; western for a block that is no list item.
richdoc::ListNumeralStyle listNumeralStyleOf(const QTextBlock& block);

}  // namespace app::widgets::editor
