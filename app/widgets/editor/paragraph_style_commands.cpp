/*
 * Carries out the toolbar's block and spacing commands on a QTextEdit. A block command reads the
 * node from the block format with nodeOf, changes it, writes it back with setNode and then has
 * restyleBlocks derive the look again. Line height takes another path: it is an inline style of
 * the selected characters. Writing and restyling share one edit block, so a single undo takes back
 * both. The commands answer false, or zero counts, when the block's kind does not allow the
 * change.
 */
#include "app/widgets/editor/paragraph_style_commands.h"

#include <QTextCursor>
#include <functional>

#include "app/core/foundation/debug_log.h"
#include "app/widgets/editor/editor_stylesheet.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/text_style_commands.h"

namespace app::widgets::editor {

using namespace app::richdoc;

namespace {

// Replaces a block's node (kind and metadata) in one step and restyles it and the
// block after it.
void setBlockNode(QTextDocument& document, const QTextBlock& block, const DocNode& node, bool dark) {
  // The new format starts as a copy of the block's own, so properties that setNode does not write
  // survive.
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  QTextBlockFormat format = block.blockFormat();
  setNode(format, node);
  cursor.setPosition(block.position());
  cursor.setBlockFormat(format);
  restyleBlocks(cursor, block, block, dark);
  cursor.endEditBlock();
}

// Applies `edit` to the inline style of the selected text in one undo step. True when
// anything changed.
bool editSelectionStyles(QTextEdit& editor, const std::function<void(TextStyle&)>& edit) {
  ensureSelection(editor);
  const QTextCursor selection = editor.textCursor();
  QTextDocument& document = *editor.document();
  QTextCursor step(&document);
  // Edit blocks nest in Qt, so edits made inside the call below join this step.
  step.beginEditBlock();
  const bool changed =
      editInlineStyles(document, selection.selectionStart(), selection.selectionEnd(), editorIsDark(editor), edit);
  step.endEditBlock();
  return changed;
}

}  // namespace

bool applyAlignment(QTextEdit& editor, TextAlign align) {
  ensureSelection(editor);
  // The node the block is a line of: a quote or code block is aligned whole, as it is
  // stored.
  const QTextBlock first = nodeFirstLine(editor.textCursor().block());
  const QTextBlock last = nodeLastLine(first);
  // The first line speaks for the whole node: richDocFrom keeps its metadata and takes just the
  // text of the lines that continue it.
  const DocNode node = nodeOf(first.blockFormat());
  if (!node.isText() || node.align == align) return false;
  QTextDocument& document = *editor.document();
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  for (QTextBlock line = first;; line = line.next()) {
    QTextBlockFormat format = line.blockFormat();
    format.setProperty(prop::align, int(align));
    cursor.setPosition(line.position());
    cursor.setBlockFormat(format);
    // The test stands after the write so that the last line is written too, and a node of one line
    // runs through once.
    if (line == last) break;
  }
  restyleBlocks(cursor, first, last, editorIsDark(editor));
  cursor.endEditBlock();
  return true;
}

// The factor is stored on the characters, not on the block. When a document is loaded, the largest
// factor in a node sets its line height, with 1.5 for text that has none.
bool applyLineHeight(QTextEdit& editor, double factor) {
  return editSelectionStyles(editor, [factor](TextStyle& s) { s.lineHeight = factor; });
}

bool clearLineHeight(QTextEdit& editor) {
  // An empty optional removes the property altogether, which differs from storing the default
  // factor: the text then follows whatever its block uses.
  return editSelectionStyles(editor, [](TextStyle& s) { s.lineHeight.reset(); });
}

bool toggleBlockquote(QTextEdit& editor) {
  ensureSelection(editor);
  const QTextBlock block = editor.textCursor().block();
  DocNode node = nodeOf(block.blockFormat());
  if (node.kind != NodeKind::paragraph) return false;
  // A heading or code line turns into a quote, and a second toggle gives body text, not the former
  // kind. The caret's own line alone changes, even inside a longer quote.
  node.blockType = node.blockType == BlockType::blockquote ? BlockType::paragraph : BlockType::blockquote;
  // A code line may carry a title, which must not stay behind on a quote or a paragraph.
  node.codeTitle.reset();
  setBlockNode(*editor.document(), block, node, editorIsDark(editor));
  return true;
}

bool insertHorizontalRule(QTextEdit& editor) {
  ensureSelection(editor);
  QTextCursor selection = editor.textCursor();
  QTextDocument& document = *editor.document();
  const bool dark = editorIsDark(editor);
  const QTextBlock block = selection.block();
  const DocNode node = nodeOf(block.blockFormat());
  if (node.kind != NodeKind::paragraph) return false;
  // The anchor lies in another block when the selection spans blocks, and then nothing is
  // inserted.
  if (document.findBlock(selection.anchor()) != block) return false;

  QTextBlockFormat rule;
  setNode(rule, DocNode::horizontalRule());
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  const int start = block.position();
  int caret = start;
  // A block's length counts its separator, so an empty line has length 1 and "ab" has length 3.
  if (block.length() == 1) {
    // An empty line becomes the divider line.
    cursor.setPosition(start);
    cursor.setBlockFormat(rule);
  } else {
    // insertBlock splits at the cursor: the part in front keeps its formats, the part
    // after it takes the given ones.
    const int offset = selection.position() - start;
    const int length = block.length() - 1;
    // Splitting at the block's start leaves an empty block in front, which becomes the divider,
    // while the text moves into a new block given the original formats. The text then begins one
    // position later, hence start + 1.
    if (offset == 0) {
      cursor.setPosition(start);
      cursor.insertBlock(block.blockFormat(), block.charFormat());
      cursor.setPosition(start);
      cursor.setBlockFormat(rule);
      cursor.setBlockCharFormat(QTextCharFormat());
      caret = start + 1;
    } else if (offset == length) {
      // The caret ends on the divider itself. With "abc" at position 10, the separator is at 13
      // and the divider's block starts at 14, which is start + length + 1.
      cursor.setPosition(start + length);
      cursor.insertBlock(rule, QTextCharFormat());
      caret = start + length + 1;
    } else {
      // The first part keeps the block's kind; the line follows; the rest is body text.
      QTextBlockFormat paragraph = block.blockFormat();
      setNode(paragraph, DocNode::paragraph());
      cursor.setPosition(start + offset);
      cursor.insertBlock(rule, QTextCharFormat());
      cursor.insertBlock(paragraph, QTextCharFormat());
      // Two separators now stand before the rest. With "abcd" at 10 split after "ab", the divider
      // is at 13 and "cd" starts at 14, which is 10 + 2 + 2.
      caret = start + offset + 2;
    }
  }
  // Blocks are looked up again by position because the splits moved text between them. The start
  // still holds, as nothing was inserted in front of it. One block past the caret is included
  // because a block's top margin depends on the block before it.
  const QTextBlock firstChanged = document.findBlock(start);
  QTextBlock last = document.findBlock(caret);
  if (last.next().isValid()) last = last.next();
  restyleBlocks(cursor, firstChanged, last, dark);
  cursor.endEditBlock();
  QTextCursor moved = editor.textCursor();
  moved.setPosition(caret);
  editor.setTextCursor(moved);
  return true;
}

bool toggleList(QTextEdit& editor, ListKind kind) {
  ensureSelection(editor);
  const QTextBlock block = editor.textCursor().block();
  const DocNode node = nodeOf(block.blockFormat());
  if (!node.isText()) return false;
  DocNode next = node;
  // Pressing the button of the item's own kind takes the list away; the other button switches the
  // kind. An ordered item at indent 2 becomes a bullet at indent 2 and keeps its numeral style,
  // while a paragraph starts at indent 0 with western numerals.
  if (node.kind == NodeKind::listItem && node.listKind == kind) {
    next = DocNode::paragraph();
    next.align = node.align;
  } else {
    next = DocNode::listItem(kind, {}, node.kind == NodeKind::listItem ? node.indent : 0,
                             node.kind == NodeKind::listItem ? node.numeral : ListNumeralStyle::western);
    next.align = node.align;
  }
  setBlockNode(*editor.document(), block, next, editorIsDark(editor));
  return true;
}

QString listNumeralStyleLogLine(ListNumeralStyle style, int blockItems, int written) {
  // The name is a string view, which need not end in a null character, so its size is passed
  // along.
  const std::string_view name = listNumeralStyleName(style);
  return QStringLiteral("[EDITOR] 列表编号样式 → %1（整块 %2 项，其中已写 %3 项 ✓）")
      .arg(QString::fromUtf8(name.data(), qsizetype(name.size())))
      .arg(blockItems)
      .arg(written);
}

ListNumeralStyle listNumeralStyleOf(const QTextBlock& block) {
  if (!block.isValid()) return ListNumeralStyle::western;
  const DocNode node = nodeOf(block.blockFormat());
  return node.kind == NodeKind::listItem ? node.numeral : ListNumeralStyle::western;
}

NumeralStyleResult applyListNumeralStyle(QTextEdit& editor, const QTextBlock& target, ListNumeralStyle style,
                                         bool fromToolbar) {
  QTextDocument& document = *editor.document();
  QTextBlock block = target;
  if (fromToolbar) {
    ensureSelection(editor);
    block = editor.textCursor().block();
  }
  // A block of another document has positions that mean nothing to this cursor.
  if (!block.isValid() || block.document() != &document) return {};
  const bool dark = editorIsDark(editor);
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  DocNode node = nodeOf(block.blockFormat());
  // The conversion happens inside the edit block already open, so undo takes back the new item and
  // its numerals together.
  if (fromToolbar && node.kind == NodeKind::paragraph && node.blockType != BlockType::code) {
    DocNode item = DocNode::listItem(ListKind::ordered, {}, 0, style);
    item.align = node.align;
    QTextBlockFormat format = block.blockFormat();
    setNode(format, item);
    cursor.setPosition(block.position());
    cursor.setBlockFormat(format);
    // The check below must see the new kind, or it would reject the block just converted.
    node = item;
  }
  if (node.kind != NodeKind::listItem || node.listKind != ListKind::ordered) {
    // The edit block must be closed on this way out as well, or later edits would stay grouped
    // with it.
    cursor.endEditBlock();
    return {};
  }
  // The block before the first or after the last one is invalid, which ends the walks below at the
  // document's edges.
  auto isItem = [](const QTextBlock& b) {
    return b.isValid() && b.blockFormat().intProperty(prop::kind) == int(NodeKind::listItem);
  };
  QTextBlock first = block;
  while (isItem(first.previous())) first = first.previous();
  QTextBlock last = block;
  while (isItem(last.next())) last = last.next();
  NumeralStyleResult result;
  // Bullets are counted but not written: a run of ordered, bullet, ordered gives blockItems 3 and
  // written 2. The bullet does not end the run.
  for (QTextBlock b = first;; b = b.next()) {
    ++result.blockItems;
    QTextBlockFormat format = b.blockFormat();
    if (format.intProperty(prop::listKind) == int(ListKind::ordered)) {
      format.setProperty(prop::numeral, int(style));
      cursor.setPosition(b.position());
      cursor.setBlockFormat(format);
      ++result.written;
    }
    if (b == last) break;
  }
  // Numerals change width with the style.
  restyleBlocks(cursor, first, last, dark);
  cursor.endEditBlock();
  dlog(listNumeralStyleLogLine(style, result.blockItems, result.written));
  return result;
}

}  // namespace app::widgets::editor
