/*
 * Works out and corrects the margins that make room for a code block's header, gutter and insets.
 * A code block is found by walking neighbouring blocks while isCodeLine holds, and its line count
 * sets the gutter width, so one line more or less can shift the whole run. After an edit,
 * fixCodeBlockLayout compares the runs around the changed range with the stylesheet's formats,
 * collects the differences and writes them in one edit block. Only the font metrics are cached;
 * the margins live in the document's block formats.
 */
#include "app/widgets/editor/code_block_layout.h"

#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

#include "app/widgets/editor/block_context.h"
#include "app/widgets/editor/rich_doc_adapter.h"

namespace app::widgets::editor {

using namespace app::richdoc;

QFont lineNumberFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Menlo"), QStringLiteral("monospace"), QStringLiteral("Courier New")});
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(15);
  return font;
}

qreal lineNumberWidth(int lineCount) {
  // Built on the first call, so the QGuiApplication must exist by then. A count of 0 is measured
  // as 1, and 120 lines take the width of the text "120".
  static const QFontMetricsF metrics(lineNumberFont());
  return metrics.horizontalAdvance(QString::number(std::max(1, lineCount)));
}

qreal codeGutterWidth(int lineCount) { return lineNumberWidth(lineCount) + 5 + kCodeGutterGap; }

QString codeBlockDisplayTitle(const std::optional<QString>& title) {
  return title && !title->isEmpty() ? *title : QStringLiteral("代码块");
}

bool isCodeLine(const QTextBlock& block) {
  // An invalid block is no code line, which stops the walks below at both ends of the document.
  if (!block.isValid()) return false;
  const QTextBlockFormat f = block.blockFormat();
  return f.intProperty(prop::kind) == int(NodeKind::paragraph) &&
         f.intProperty(prop::blockType) == int(BlockType::code);
}

// `line` must itself be a code line: only its neighbours are tested, so a plain paragraph right
// below a code block would give that block's first line.
QTextBlock codeBlockFirstLine(QTextBlock line) {
  while (isCodeLine(line.previous())) line = line.previous();
  return line;
}

QTextBlock codeBlockLastLine(QTextBlock line) {
  while (isCodeLine(line.next())) line = line.next();
  return line;
}

// Counts downwards only: a line from the middle gives just the rest of the run, and a block that
// is no code line gives 0.
int codeBlockLineCount(const QTextBlock& firstLine) {
  int n = 0;
  for (QTextBlock b = firstLine; isCodeLine(b); b = b.next()) ++n;
  return n;
}

std::optional<QString> codeBlockTitle(const QTextBlock& line) {
  const QTextBlockFormat f = line.blockFormat();
  if (!f.hasProperty(prop::codeTitle)) return std::nullopt;
  return f.stringProperty(prop::codeTitle);
}

void applyCodeLineMargins(QTextBlockFormat& f, qreal top, bool firstLine, int lineCount, int indent) {
  const qreal frameLeft = kCodeFrameSide + 30.0 * std::max(0, indent);
  f.setTopMargin(firstLine ? top + kCodeHeaderHeight + kCodeBodyInset : top);
  f.setBottomMargin(0);
  // With indent 1 this is 10 + 30 for the frame, 8 for the inset, then the number width + 5 + 20.
  // A negative indent counts as 0.
  f.setLeftMargin(frameLeft + kCodeHeaderInset + codeGutterWidth(lineCount));
  f.setRightMargin(kCodeFrameSide + kCodeBodyInset);
  // The frame paints the body; a block background would cover only the text.
  f.clearBackground();
}

namespace {

// The stylesheet's format for `block` among its neighbours.
QTextBlockFormat styledFormat(const QTextBlock& block, bool dark, int codeLines) {
  DocNode previous;
  BlockContext context = blockContextOf(block, dark, previous);
  context.codeLines = codeLines;
  QTextBlockFormat format = block.blockFormat();
  styleBlockFormat(format, nodeOf(format), context);
  return format;
}

// The added 1 keeps qFuzzyCompare usable for margins of 0, since its tolerance is relative. A
// leftover background counts as a difference too.
bool sameMargins(const QTextBlockFormat& a, const QTextBlockFormat& b) {
  return qFuzzyCompare(a.topMargin() + 1, b.topMargin() + 1) && qFuzzyCompare(a.bottomMargin() + 1, b.bottomMargin() + 1) &&
         qFuzzyCompare(a.leftMargin() + 1, b.leftMargin() + 1) && qFuzzyCompare(a.rightMargin() + 1, b.rightMargin() + 1) &&
         a.background() == b.background();
}

}  // namespace

bool fixCodeBlockLayout(QTextDocument& document, int from, int to, bool dark, bool join) {
  QTextBlock block = document.findBlock(std::max(0, from));
  if (!block.isValid()) return false;
  // Start at the block before: its code block may have lost or gained a line.
  if (block.previous().isValid()) block = block.previous();
  if (isCodeLine(block)) block = codeBlockFirstLine(block);
  const int startNumber = document.findBlock(std::max(0, from)).blockNumber();
  const int stopNumber = document.findBlock(std::clamp(to, 0, document.characterCount() - 1)).blockNumber();
  std::vector<std::pair<int, QTextBlockFormat>> changes;  // block number, new format
  while (block.isValid()) {
    if (!isCodeLine(block)) {
      // Only a block outside a code block ends the walk, so a run once entered is corrected to its
      // last line.
      if (block.blockNumber() > stopNumber) break;
      block = block.next();
      continue;
    }
    const int lines = codeBlockLineCount(block);
    // Lines away from the edit keep their margins unless the gutter changed width.
    const bool gutterChanged =
        !qFuzzyCompare(styledFormat(block, dark, lines).leftMargin() + 1, block.blockFormat().leftMargin() + 1);
    QTextBlock line = block;
    QTextBlock last = block;
    for (int i = 0; i < lines; ++i, line = line.next()) {
      last = line;
      const int number = line.blockNumber();
      // The first and last lines are checked every time, since an edit may have given that role to
      // another line. When 9 lines become 10 the gutter widens, gutterChanged is true and no line
      // is skipped.
      if (!gutterChanged && i > 0 && i + 1 < lines && (number < startNumber - 1 || number > stopNumber + 1)) continue;
      QTextBlockFormat wanted = styledFormat(line, dark, lines);
      // With no block after it to hold the bottom inset, the document's last line carries it
      // itself.
      if (!line.next().isValid()) wanted.setBottomMargin(kCodeBodyInset);
      if (!sameMargins(wanted, line.blockFormat())) changes.emplace_back(number, wanted);
    }
    block = last.next();
    if (block.isValid()) {
      // The block after: its top margin holds the body's bottom inset and the gap.
      QTextBlockFormat current = block.blockFormat();
      const QTextBlockFormat wanted = styledFormat(block, dark, 0);
      if (!qFuzzyCompare(current.topMargin() + 1, wanted.topMargin() + 1)) {
        current.setTopMargin(wanted.topMargin());
        changes.emplace_back(block.blockNumber(), current);
      }
    }
  }
  if (changes.empty()) return false;
  QTextCursor cursor(&document);
  if (join) cursor.joinPreviousEditBlock();
  else cursor.beginEditBlock();
  // Changing formats adds and removes no blocks, so the collected block numbers still fit here.
  for (const auto& [number, format] : changes) {
    cursor.setPosition(document.findBlockByNumber(number).position());
    cursor.setBlockFormat(format);
  }
  cursor.endEditBlock();
  return true;
}

}  // namespace app::widgets::editor
