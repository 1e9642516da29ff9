#include "app/widgets/editor/editor_stylesheet.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/core/editor/list_numeral_style.h"
#include "app/widgets/editor/block_context.h"
#include "app/widgets/editor/rich_doc_adapter.h"

namespace app::widgets::editor {

using namespace app::richdoc;

namespace {

bool isListItem(const QTextBlock& b) { return b.blockFormat().intProperty(prop::kind) == int(NodeKind::listItem); }

// The numeral widths of list items, one run of neighbouring list items at a time (a
// block that is no list item ends every count), built when an ordered item of the run
// is restyled.
class Numerals {
 public:
  qreal widthOf(const QTextBlock& block) {
    if (!isListItem(block)) return 0;
    if (!(block.blockNumber() >= first_ && block.blockNumber() < first_ + int(widths_.size()))) build(block);
    return widths_[std::size_t(block.blockNumber() - first_)];
  }

 private:
  void build(const QTextBlock& block) {
    QTextBlock start = block;
    while (start.previous().isValid() && isListItem(start.previous())) start = start.previous();
    std::vector<app::editor::ListEntry> entries;
    std::vector<ListNumeralStyle> styles;
    for (QTextBlock b = start; b.isValid() && isListItem(b); b = b.next()) {
      const QTextBlockFormat f = b.blockFormat();
      entries.push_back({true, f.intProperty(prop::listKind) == int(ListKind::ordered), f.intProperty(prop::indent)});
      styles.push_back(static_cast<ListNumeralStyle>(f.intProperty(prop::numeral)));
    }
    first_ = start.blockNumber();
    widths_ = numeralWidths(entries, styles);
  }
  int first_ = 0;
  std::vector<qreal> widths_;
};

bool isCodeLine(const QTextBlock& b) {
  const QTextBlockFormat f = b.blockFormat();
  return f.intProperty(prop::kind) == int(NodeKind::paragraph) && f.intProperty(prop::blockType) == int(BlockType::code);
}

// The lines of the code block a code line belongs to.
int codeLinesAround(const QTextBlock& block) {
  int lines = 1;
  for (QTextBlock b = block.previous(); b.isValid() && isCodeLine(b); b = b.previous()) ++lines;
  for (QTextBlock b = block.next(); b.isValid() && isCodeLine(b); b = b.next()) ++lines;
  return lines;
}

// The format changes a restyle makes, gathered before any is made so that a pass that
// finds nothing to change touches neither the document nor its undo history. Neighbouring
// blocks that take the same format take it in one change (the lines of a paste): one
// step of the document's own rather than one per block.
struct FormatChanges {
  struct Chars {
    int start;
    int end;  // -1: the block's own character format (text typed at its end), `start` its block
    QTextCharFormat format;
    int next = -1;  // for a block's own format: the position of the block after it
  };
  struct Block {
    int position;
    int next;  // the position of the block after it
    QTextBlockFormat format;
  };
  std::vector<Block> blocks;
  std::vector<Chars> chars;

  bool empty() const { return blocks.empty() && chars.empty(); }
  void apply(QTextCursor& cursor) const {
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const Chars& c = chars[i];
      cursor.setPosition(c.start);
      if (c.end < 0) {
        std::size_t last = i;
        while (last + 1 < chars.size() && chars[last + 1].end < 0 && chars[last + 1].start == chars[last].next &&
               chars[last + 1].format == c.format)
          ++last;
        if (last > i) cursor.setPosition(chars[last].start, QTextCursor::KeepAnchor);
        cursor.setBlockCharFormat(c.format);
        i = last;
        continue;
      }
      cursor.setPosition(c.end, QTextCursor::KeepAnchor);
      cursor.setCharFormat(c.format);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      std::size_t last = i;
      while (last + 1 < blocks.size() && blocks[last + 1].position == blocks[last].next &&
             blocks[last + 1].format == blocks[i].format)
        ++last;
      cursor.setPosition(blocks[i].position);
      if (last > i) cursor.setPosition(blocks[last].position, QTextCursor::KeepAnchor);
      cursor.setBlockFormat(blocks[i].format);
      i = last;
    }
  }
};

// A block image's block holds its picture as an object character. A line split off it
// (Enter before or after the picture) copies the block format but not the picture: it is
// a paragraph, reads back as one, and takes a paragraph's look.
bool lostItsPicture(const QTextBlock& block) {
  if (block.blockFormat().intProperty(prop::kind) != int(NodeKind::blockImage)) return false;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.charFormat().objectType() == blockImageObjectType &&
        fragment.text().contains(QChar::ObjectReplacementCharacter))
      return false;
  }
  return true;
}

DocNode nodeOfBlock(const QTextBlock& block) {
  return lostItsPicture(block) ? DocNode::paragraph() : nodeOf(block.blockFormat());
}

// A node's alignment and indent as a line of it carries them.
struct NodeSettings {
  TextAlign align = TextAlign::none;
  int indent = 0;
  bool operator==(const NodeSettings&) const = default;
};

NodeSettings settingsOf(const DocNode& node) { return {node.align, node.indent}; }

// Collects the block's format; answers its alignment and indent as this pass leaves them.
// A further line of a quote or code node takes those of the line before it, `before` (as
// this pass leaves that line): the node is stored with its first line's, and a line an
// edit joined to it (a deletion between two quotes, a paragraph turned into a code line
// next to a code block) shows it so. `retook` tells whether that changed the line.
NodeSettings collectBlockFormat(FormatChanges& changes, const QTextBlock& block, bool dark, Numerals& numerals,
                                const std::optional<NodeSettings>& before, bool* retook = nullptr) {
  DocNode previous;
  BlockContext context = blockContextOf(block, dark, previous);
  if (block.previous().isValid() && lostItsPicture(block.previous())) previous = DocNode::paragraph();
  DocNode node = nodeOfBlock(block);
  if (node.kind == NodeKind::listItem && node.listKind == ListKind::ordered) context.numeralWidth = numerals.widthOf(block);
  if (node.kind == NodeKind::paragraph && node.blockType == BlockType::code) context.codeLines = codeLinesAround(block);
  QTextBlockFormat format = block.blockFormat();
  if (lostItsPicture(block)) {
    format = QTextBlockFormat();
    setNode(format, node);
  }
  const bool takes = before && context.previous && continuesNode(context.previous, node) && settingsOf(node) != *before;
  if (retook) *retook = takes;
  if (takes) {
    node.align = before->align;
    node.indent = before->indent;
    format.setProperty(prop::align, int(node.align));
    format.setProperty(prop::indent, node.indent);
  }
  styleBlockFormat(format, node, context);
  if (format != block.blockFormat()) changes.blocks.push_back({block.position(), block.position() + block.length(), format});
  return settingsOf(node);
}

void collectCharacters(FormatChanges& changes, const QTextBlock& block, bool dark) {
  const DocNode node = nodeOfBlock(block);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    QTextCharFormat format = fragment.charFormat();
    if (format.objectType() == imageObjectType) continue;
    styleCharFormat(format, node, dark);
    if (format == fragment.charFormat()) continue;
    changes.chars.push_back({fragment.position(), fragment.position() + fragment.length(), format});
  }
  // The format new text at the end of the block takes (never the lost picture's).
  QTextCharFormat blockChars = block.charFormat();
  if (lostItsPicture(block) && blockChars.objectType() != QTextFormat::NoObject) blockChars = QTextCharFormat();
  styleCharFormat(blockChars, node, dark);
  if (blockChars != block.charFormat())
    changes.chars.push_back({block.position(), -1, blockChars, block.position() + block.length()});
}

FormatChanges collectBlocks(const QTextBlock& first, const QTextBlock& last, bool dark) {
  FormatChanges changes;
  if (!first.isValid()) return changes;
  const int lastNumber = last.isValid() ? last.blockNumber() : first.blockNumber();
  Numerals numerals;
  std::optional<NodeSettings> before;
  if (first.previous().isValid()) before = settingsOf(nodeOfBlock(first.previous()));
  QTextBlock b = first;
  for (; b.isValid() && b.blockNumber() <= lastNumber; b = b.next()) {
    collectCharacters(changes, b, dark);
    before = collectBlockFormat(changes, b, dark, numerals, before);
  }
  // The block after, and the further lines of its node while they take new settings.
  for (bool retook = true; b.isValid() && retook; b = b.next()) {
    before = collectBlockFormat(changes, b, dark, numerals, before, &retook);
  }
  return changes;
}

}  // namespace

void restyleBlockCharacters(QTextCursor& cursor, const QTextBlock& block, bool dark) {
  FormatChanges changes;
  collectCharacters(changes, block, dark);
  changes.apply(cursor);
}

void restyleBlocks(QTextCursor& cursor, const QTextBlock& first, const QTextBlock& last, bool dark) {
  collectBlocks(first, last, dark).apply(cursor);
}

bool restyleAfterEdit(QTextDocument& document, int from, int to, bool dark) {
  // Between an undo and a redo the document shows a state it already had; a change
  // now would also drop the redo steps.
  if (document.isRedoAvailable()) return false;
  const int end = document.characterCount() - 1;
  const FormatChanges changes =
      collectBlocks(document.findBlock(std::clamp(from, 0, end)), document.findBlock(std::clamp(to, 0, end)), dark);
  if (changes.empty()) return false;
  QTextCursor cursor(&document);
  cursor.joinPreviousEditBlock();
  changes.apply(cursor);
  cursor.endEditBlock();
  return true;
}

void restyleDocument(QTextDocument& document, bool dark) {
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  restyleBlocks(cursor, document.begin(), document.lastBlock(), dark);
  cursor.endEditBlock();
}

QStringList familiesWithColourEmoji(const QStringList& families) {
  const bool installed = std::any_of(families.begin(), families.end(),
                                     [](const QString& family) { return QFontDatabase::hasFamily(family); });
  if (!installed) return {};
  return families + QStringList{QString::fromLatin1(kColourEmojiFamily)};
}

QFont editorBodyFont(const QStringList& appFamilies) {
  // The app's list stays whole, families that are not installed included: the toolkit
  // shares font fallbacks between lists that begin alike, and a shortened list was seen
  // to be drawn with those of the app's own text font, which has no emoji fallback.
  QStringList families = familiesWithColourEmoji(appFamilies);
  if (families.isEmpty()) families = familiesWithColourEmoji(QStringList{QFontInfo(QFont()).family()} + appFamilies);
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(15);
  return font;
}

void applyFirstBlockInset(QTextDocument& document) {
  QTextFrame* root = document.rootFrame();
  QTextFrameFormat format = root->frameFormat();
  const qreal top = document.documentMargin() + document.firstBlock().blockFormat().topMargin();
  if (format.topMargin() == top) return;
  format.setTopMargin(top);
  root->setFrameFormat(format);
}

}  // namespace app::widgets::editor
