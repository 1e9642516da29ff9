#pragma once
// A block's place among its neighbours, as styleBlockFormat takes it; every pass that
// computes a block's look (the restyle pass, the editor's indent, the code-block
// layout) reads it the same way.

#include <QTextBlock>
#include <QTextCharFormat>
#include <algorithm>

#include "app/widgets/editor/rich_doc_adapter.h"

namespace app::widgets::editor {

// The block before `block` (its node is kept in `previous`, which must outlive the
// context), whether `block` is the first or the last, the theme, and the largest
// line-height factor among its runs. Numeral width and code lines stay unknown.
inline BlockContext blockContextOf(const QTextBlock& block, bool dark, richdoc::DocNode& previous) {
  BlockContext context;
  const QTextBlock previousBlock = block.previous();
  if (previousBlock.isValid()) {
    previous = nodeOf(previousBlock.blockFormat());
    context.previous = &previous;
  }
  context.first = !previousBlock.isValid();
  context.last = !block.next().isValid();
  context.dark = dark;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextCharFormat f = it.fragment().charFormat();
    if (f.hasProperty(prop::lineHeight)) context.maxLineHeight = std::max(context.maxLineHeight, f.doubleProperty(prop::lineHeight));
  }
  return context;
}

}  // namespace app::widgets::editor
