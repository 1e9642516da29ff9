#pragma once
// The character and heading commands of the editor toolbar: the inline style toggles
// (bold, italics, strikethrough, underline, superscript, subscript, inline code), font
// sizes, heading levels and clear format, and what the header and font-size boxes show
// for the caret. Each command that changes the document is one undoable step; the look
// of the changed text is computed again in the same step.

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <functional>
#include <vector>

#include "app/core/richdoc/rich_doc.h"

namespace app::widgets::editor {

enum class InlineStyle { bold, italic, strikethrough, underline, superscript, subscript, code };

// Makes sure the editor has a usable caret and the keyboard focus: while the editor does
// not have the focus, a caret on a block without text (a divider line, a file block)
// goes to the start of the first text block, or to the end of the document when there
// is none.
void ensureSelection(QTextEdit& editor);

// Whether the document's looks are made for the dark theme (the editor's theme for an
// editor that is no RichTextEditor).
bool editorIsDark(const QWidget& editor);

// Applies `edit` to the inline style of every text character in the document positions
// [start, end) (inline images keep theirs) and restyles them. No edit block of its
// own: the caller groups. True when anything changed.
bool editInlineStyles(QTextDocument& document, int start, int end, bool dark,
                      const std::function<void(richdoc::TextStyle&)>& edit);

// Whether every text character in [start, end) has `test` true; false when there is
// none.
bool allInlineStyles(const QTextDocument& document, int start, int end,
                     const std::function<bool(const richdoc::TextStyle&)>& test);

// The inline style of the character at `offset` of a block; none for an inline image
// or an offset outside the text.
std::optional<richdoc::TextStyle> inlineStyleAt(const QTextBlock& block, int offset);

// Toggles a style over the selection: added to all selected text unless all of it has
// it, then removed. At a caret, toggles it for the text typed next.
void toggleInlineStyle(QTextEdit& editor, InlineStyle style);

// Toggles inline code over [anchor, position) of one text block: removed when every
// character has it, else given to all. A caret toggles the character after it (the last
// one at the end of the block). Nothing happens across blocks, in a block without text
// or in an empty block. One undoable step; true when the document changed.
bool toggleInlineCode(QTextDocument& document, int anchor, int position, bool dark);

// The font sizes (px) at the ends of a selection: the start block from the start
// offset to its end and the end block up to the end offset; blocks in between are not
// examined. Sorted, without repeats.
std::vector<double> existingFontSizes(const QTextDocument& document, int anchor, int position);

// Applies a font size (see the toolbar's rules): at a caret it becomes the size of the
// text typed next; over a selection, the sizes found are removed and `size` is given
// unless it is 15 or the one size already there. Answers the size the box shows.
double applyFontSize(QTextEdit& editor, double size);

// The font size the box shows for a caret or selection extent: the size of the
// character before it (the first character at a block start), else 15.
double fontSizeAt(const QTextCursor& extent);

// The header level of a block: 1..6 for a heading, 0 for any other block.
int headerLevelOf(const QTextBlock& block);

// Makes a paragraph block (body text, heading, quote or code) a heading of `level`, or
// body text at 0. Other blocks do not change. One undoable step; true when changed.
bool applyHeader(QTextDocument& document, const QTextBlock& block, int level, bool dark);

// Removes every inline style from the selected text (bold ... links, colours, sizes,
// line heights); inline images, block kinds, alignment and indentation stay. A caret
// changes nothing. True when the document changed.
bool clearFormat(QTextEdit& editor);

}  // namespace app::widgets::editor
