/*
 * Builds one rich document in memory and returns it as delta text, taking each paragraph's block
 * kind and inline runs purely from its index, so callers get identical input on each run.
 */
#pragma once
// The large document the editor benchmarks work on.
#include <QString>

#include "app/core/richdoc/delta_writer.h"
#include "app/core/richdoc/rich_doc.h"

// About 1 MB: 10,000 paragraphs of ~100 bytes, mixing the block kinds and inline styles.
inline QString largeEditorDocument() {
  using namespace app::richdoc;
  RichDoc doc;
  TextStyle bold;
  bold.bold = true;
  TextStyle link;
  link.link = "https://example.com/some/page";
  const std::string words = "段落 text ";
  for (int i = 0; i < 10'000; ++i) {
    RichText text;
    text.append(words + std::to_string(i) + " ");
    if (i % 2 == 0) text.append("bold", bold);
    if (i % 8 == 0) text.append("a link", link);
    text.append(" end.");
    switch (i % 8) {
      case 0: doc.nodes.push_back(DocNode::paragraph(std::move(text), BlockType::header2)); break;
      // The nesting level cycles through 1, 0, 2 as i goes 1, 9, 17.
      case 1: doc.nodes.push_back(DocNode::listItem(ListKind::ordered, std::move(text), i % 3)); break;
      case 2: doc.nodes.push_back(DocNode::listItem(ListKind::bullet, std::move(text))); break;
      case 3: doc.nodes.push_back(DocNode::task(i % 2 == 0, std::move(text))); break;
      case 4: doc.nodes.push_back(DocNode::paragraph(std::move(text), BlockType::blockquote)); break;
      default: doc.nodes.push_back(DocNode::paragraph(std::move(text))); break;
    }
    // Each of the 1,250 quotes gets a plain paragraph after it, so with the closing empty one the
    // document holds 11,251 nodes.
    if (i % 8 == 4) doc.nodes.push_back(DocNode::paragraph(RichText("between")));
  }
  doc.nodes.push_back(DocNode::paragraph());
  return QString::fromStdString(documentToDeltaText(doc).value());
}

