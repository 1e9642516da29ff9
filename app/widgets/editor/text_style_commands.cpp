/*
 * Carries out the inline style, font size and heading commands on an editor's document and answers
 * the questions they depend on. A piece's TextStyle is read from its character format, changed by
 * a callback and written back, and then its look is made anew for its block and the theme.
 * Commands that take the editor settle caret and focus through ensureSelection first; with a
 * selection they change the text inside one edit block, so one undo takes the command back.
 * Without a selection, a style flag other than code and the font size go to the typing style
 * instead, while clearing does nothing.
 */
#include "app/widgets/editor/text_style_commands.h"

#include <algorithm>

#include "app/core/editor/style_menus.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/editor_stylesheet.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"

namespace app::widgets::editor {

using namespace app::richdoc;

namespace {

bool isTextBlock(const QTextBlock& block) { return nodeOf(block.blockFormat()).isText(); }

// Calls `visit` for every text fragment piece inside [start, end), in document order.
template <typename Visit>
void forEachTextPiece(const QTextDocument& document, int start, int end, Visit visit) {
  if (start >= end) return;
  for (QTextBlock b = document.findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
    if (!isTextBlock(b)) continue;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const int s = std::max(start, f.position());
      const int e = std::min(end, f.position() + f.length());
      if (s >= e) continue;
      const QTextCharFormat format = f.charFormat();
      if (format.objectType() == imageObjectType) continue;
      visit(b, s, e, format);
    }
  }
}

// Superscript and subscript share one field: turning one on replaces the other, and turning one
// off leaves the other as it is.
void setStyleFlag(TextStyle& s, InlineStyle style, bool on) {
  switch (style) {
    case InlineStyle::bold: s.bold = on; break;
    case InlineStyle::italic: s.italic = on; break;
    case InlineStyle::strikethrough: s.strike = on; break;
    case InlineStyle::underline: s.underline = on; break;
    case InlineStyle::code: s.code = on; break;
    case InlineStyle::superscript:
      if (on) s.script = Script::super;
      else if (s.script == Script::super) s.script = Script::none;
      break;
    case InlineStyle::subscript:
      if (on) s.script = Script::sub;
      else if (s.script == Script::sub) s.script = Script::none;
      break;
  }
}

bool hasStyleFlag(const TextStyle& s, InlineStyle style) {
  switch (style) {
    case InlineStyle::bold: return s.bold;
    case InlineStyle::italic: return s.italic;
    case InlineStyle::strikethrough: return s.strike;
    case InlineStyle::underline: return s.underline;
    case InlineStyle::code: return s.code;
    case InlineStyle::superscript: return s.script == Script::super;
    case InlineStyle::subscript: return s.script == Script::sub;
  }
  return false;
}

// The typing style at the caret: the inline style text typed next takes.
void editTypingStyle(QTextEdit& editor, const std::function<void(TextStyle&)>& edit) {
  const QTextCursor caret = editor.textCursor();
  QTextCharFormat format = caret.charFormat();
  // Beside an image the caret can carry the image's format; starting from an empty one keeps typed
  // text from being marked as an image object.
  if (format.objectType() == imageObjectType) format = QTextCharFormat();
  TextStyle style = textStyleOf(format);
  edit(style);
  setTextStyle(format, style);
  styleCharFormat(format, nodeOf(caret.block().blockFormat()), editorIsDark(editor));
  editor.setCurrentCharFormat(format);
}

}  // namespace

// A RichTextEditor answers the theme its document was styled for, which can differ from the
// current one; other widgets answer their current theme.
bool editorIsDark(const QWidget& editor) {
  if (const auto* rich = qobject_cast<const RichTextEditor*>(&editor)) return rich->looksDark();
  return isDark(themeOf(&editor));
}

void ensureSelection(QTextEdit& editor) {
  QTextCursor caret = editor.textCursor();
  // A caret the user left on a divider line while working (the editor has the focus)
  // stays: commands there do what they do on a divider.
  if (!editor.hasFocus() && !caret.hasSelection() && !isTextBlock(caret.block())) {
    const QTextDocument& document = *editor.document();
    QTextBlock target;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
      if (isTextBlock(b)) {
        target = b;
        break;
      }
    }
    if (target.isValid()) caret.setPosition(target.position());
    else caret.movePosition(QTextCursor::End);
    editor.setTextCursor(caret);
  }
  // Focus comes last because the test above relies on the editor not having it yet.
  editor.setFocus(Qt::OtherFocusReason);
}

// Works in two passes: the changes are collected first and applied afterwards, since setting a
// format can split or merge the fragments being walked. The collected positions stay valid because
// formats move no text. Pieces that `edit` leaves equal are not written, and the result tells
// whether there was a change. It opens no edit block itself, so the caller does, or each piece
// becomes an undo step of its own.
bool editInlineStyles(QTextDocument& document, int start, int end, bool dark,
                      const std::function<void(TextStyle&)>& edit) {
  struct Change {
    int start;
    int end;
    QTextCharFormat format;
  };
  std::vector<Change> changes;
  bool lineHeights = false;
  forEachTextPiece(document, start, end, [&](const QTextBlock& b, int s, int e, const QTextCharFormat& format) {
    TextStyle style = textStyleOf(format);
    const TextStyle before = style;
    edit(style);
    if (style == before) return;
    lineHeights = lineHeights || style.lineHeight != before.lineHeight;
    QTextCharFormat next = format;
    setTextStyle(next, style);
    styleCharFormat(next, nodeOf(b.blockFormat()), dark);
    changes.push_back({s, e, next});
  });
  QTextCursor cursor(&document);
  for (const Change& c : changes) {
    cursor.setPosition(c.start);
    cursor.setPosition(c.end, QTextCursor::KeepAnchor);
    cursor.setCharFormat(c.format);
  }
  // A changed line height changes the line spacing of its block.
  if (lineHeights) restyleBlocks(cursor, document.findBlock(start), document.findBlock(end), dark);
  return !changes.empty();
}

// A range without text pieces answers false, not true, so a toggle over it chooses "on".
bool allInlineStyles(const QTextDocument& document, int start, int end,
                     const std::function<bool(const TextStyle&)>& test) {
  bool any = false;
  bool all = true;
  forEachTextPiece(document, start, end, [&](const QTextBlock&, int, int, const QTextCharFormat& format) {
    any = true;
    if (!test(textStyleOf(format))) all = false;
  });
  return any && all;
}

// Looks up the character that starts at `offset`. There is no style for an image or for an offset
// at or beyond the end of the block's text.
std::optional<TextStyle> inlineStyleAt(const QTextBlock& block, int offset) {
  const int position = block.position() + offset;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (position < f.position() || position >= f.position() + f.length()) continue;
    const QTextCharFormat format = f.charFormat();
    if (format.objectType() == imageObjectType) return std::nullopt;
    return textStyleOf(format);
  }
  return std::nullopt;
}

void toggleInlineStyle(QTextEdit& editor, InlineStyle style) {
  ensureSelection(editor);
  QTextCursor selection = editor.textCursor();
  // Code has its own way because it works within a single block and, with a bare caret, on a
  // neighbouring character instead of the typing style.
  if (style == InlineStyle::code) {
    toggleInlineCode(*editor.document(), selection.anchor(), selection.position(), editorIsDark(editor));
    return;
  }
  if (!selection.hasSelection()) {
    editTypingStyle(editor, [style](TextStyle& s) { setStyleFlag(s, style, !hasStyleFlag(s, style)); });
    return;
  }
  const int start = selection.selectionStart();
  const int end = selection.selectionEnd();
  QTextDocument& document = *editor.document();
  // A mixed selection is turned on as a whole: with two of three pieces bold, the first toggle
  // makes all three bold and the next one makes them all plain.
  const bool on = !allInlineStyles(document, start, end, [style](const TextStyle& s) { return hasStyleFlag(s, style); });
  QTextCursor edit(&document);
  edit.beginEditBlock();
  editInlineStyles(document, start, end, editorIsDark(editor), [&](TextStyle& s) { setStyleFlag(s, style, on); });
  edit.endEditBlock();
}

// Answers false and changes nothing when anchor and position are in different blocks, when the
// block is not text, or when it is empty.
bool toggleInlineCode(QTextDocument& document, int anchor, int position, bool dark) {
  const QTextBlock block = document.findBlock(position);
  if (!block.isValid() || document.findBlock(anchor) != block || !isTextBlock(block)) return false;
  const int n = block.length() - 1;
  int a = std::min(anchor, position) - block.position();
  int e = std::max(anchor, position) - block.position();
  if (a == e) {
    if (n == 0) return false;
    // A bare caret takes the character after it, or the last one at the line's end: with n = 5,
    // offset 2 gives [2, 3) and offset 5 gives [4, 5).
    a = std::clamp(a, 0, n - 1);
    e = a + 1;
  }
  const int start = block.position() + a;
  const int end = block.position() + e;
  const bool allCode = allInlineStyles(document, start, end, [](const TextStyle& s) { return s.code; });
  QTextCursor edit(&document);
  edit.beginEditBlock();
  const bool changed = editInlineStyles(document, start, end, dark, [allCode](TextStyle& s) { s.code = !allCode; });
  edit.endEditBlock();
  return changed;
}

std::vector<double> existingFontSizes(const QTextDocument& document, int anchor, int position) {
  const int start = std::min(anchor, position);
  const int end = std::max(anchor, position);
  const QTextBlock startBlock = document.findBlock(start);
  const QTextBlock endBlock = document.findBlock(end);
  std::vector<double> sizes;
  auto collect = [&sizes](const QTextBlock&, int, int, const QTextCharFormat& format) {
    const TextStyle style = textStyleOf(format);
    // Text without a size of its own adds nothing, so a selection of 18 px text and unsized text
    // answers just 18.
    if (const auto* px = std::get_if<double>(&style.size)) sizes.push_back(*px);
  };
  if (startBlock == endBlock) {
    forEachTextPiece(document, start, end, collect);
  } else {
    forEachTextPiece(document, start, startBlock.position() + startBlock.length() - 1, collect);
    forEachTextPiece(document, endBlock.position(), end, collect);
  }
  // unique drops only neighbouring duplicates, so the sizes are sorted first.
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

double applyFontSize(QTextEdit& editor, double size) {
  ensureSelection(editor);
  const QTextCursor selection = editor.textCursor();
  if (!selection.hasSelection()) {
    editTypingStyle(editor, [size](TextStyle& s) { s.size = size; });
    return size;
  }
  QTextDocument& document = *editor.document();
  const std::vector<double> existing = existingFontSizes(document, selection.anchor(), selection.position());
  // Choosing the size the selection already has takes it away: with existing sizes {18}, 18 clears
  // it and the body size is answered, while 24 clears the 18 and sets 24. The body size is never
  // written to selected text; it is what remains when no size is set.
  const bool same = existing.size() == 1 && existing.front() == size;
  const bool add = size != app::editor::kBodyFontSize && !same;
  QTextCursor edit(&document);
  edit.beginEditBlock();
  editInlineStyles(document, selection.selectionStart(), selection.selectionEnd(), editorIsDark(editor),
                   [&](TextStyle& s) {
                     if (const auto* px = std::get_if<double>(&s.size);
                         px && std::find(existing.begin(), existing.end(), *px) != existing.end()) {
                       s.size = std::monostate{};
                     }
                     if (add) s.size = size;
                   });
  edit.endEditBlock();
  return same ? app::editor::kBodyFontSize : size;
}

double fontSizeAt(const QTextCursor& extent) {
  const QTextBlock block = extent.block();
  if (!block.isValid() || !isTextBlock(block)) return app::editor::kBodyFontSize;
  const int offset = extent.position() - block.position();
  // The size is that of the character before the caret, as at offset 3 it is character 2; at the
  // start of a block it is the first character's.
  const int k = offset > 0 ? offset - 1 : 0;
  // In an empty block k is 0 and so is length - 1, so the body size is answered without a lookup.
  if (k >= block.length() - 1) return app::editor::kBodyFontSize;
  const std::optional<TextStyle> style = inlineStyleAt(block, k);
  if (!style) return app::editor::kBodyFontSize;
  if (const auto* px = std::get_if<double>(&style->size)) return *px;
  return app::editor::kBodyFontSize;
}

// Answers 0 for an invalid block and for a block that is not of the paragraph kind.
int headerLevelOf(const QTextBlock& block) {
  if (!block.isValid()) return 0;
  const DocNode node = nodeOf(block.blockFormat());
  return node.kind == NodeKind::paragraph ? headerLevel(node.blockType) : 0;
}

bool applyHeader(QTextDocument& document, const QTextBlock& block, int level, bool dark) {
  if (!block.isValid() || block.document() != &document) return false;
  if (block.blockFormat().intProperty(prop::kind) != int(NodeKind::paragraph)) return false;
  // A level outside 1 to 6 makes the block a plain paragraph, so level 0 removes a heading.
  const BlockType type = level >= 1 && level <= 6 ? headerBlockType(level) : BlockType::paragraph;
  // A block that already has the type is left alone, so no empty step enters the undo history.
  if (block.blockFormat().intProperty(prop::blockType) == int(type)) return false;
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  QTextBlockFormat format = block.blockFormat();
  format.setProperty(prop::blockType, int(type));
  // The title belongs to a code block and would otherwise stay in the format of the new heading or
  // paragraph.
  if (type != BlockType::code) format.clearProperty(prop::codeTitle);
  cursor.setPosition(block.position());
  cursor.setBlockFormat(format);
  // The looks follow from the block type just set, so the restyle comes after it and inside the
  // same edit block, to be undone together with it.
  restyleBlocks(cursor, block, block, dark);
  cursor.endEditBlock();
  return true;
}

// Resets every inline property of the selected text at once, size and script included; the block's
// own type, such as a heading, stays.
bool clearFormat(QTextEdit& editor) {
  ensureSelection(editor);
  const QTextCursor selection = editor.textCursor();
  if (!selection.hasSelection()) return false;
  QTextDocument& document = *editor.document();
  QTextCursor edit(&document);
  edit.beginEditBlock();
  const bool changed = editInlineStyles(document, selection.selectionStart(), selection.selectionEnd(),
                                        editorIsDark(editor), [](TextStyle& s) { s = TextStyle{}; });
  edit.endEditBlock();
  return changed;
}

}  // namespace app::widgets::editor
