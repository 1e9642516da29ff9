/*
 * Builds small documents and turns documents into strings for assertions. PrintTo is the hook
 * GoogleTest finds by argument type, so a failed comparison of two RichDoc values shows the JSON
 * from describe. roundTrip reads a delta text and writes it back, giving a fixed marker where the
 * writer returns nothing.
 */
#pragma once
// Small builders and printers for the rich-text tests.
#include <ostream>
#include <string>

#include "app/core/richdoc/delta_reader.h"
#include "app/core/richdoc/delta_writer.h"
#include "app/core/richdoc/rich_doc.h"

namespace app::richdoc {

// Compact JSON of a document, for readable failure messages.
inline std::string describe(const RichDoc& doc) {
  Json nodes = Json::array();
  for (const DocNode& n : doc.nodes) {
    Json j;
    j["kind"] = static_cast<int>(n.kind);
    if (n.kind == NodeKind::paragraph) j["block"] = static_cast<int>(n.blockType);
    if (n.kind == NodeKind::listItem) {
      j["list"] = n.listKind == ListKind::ordered ? "ordered" : "bullet";
      j["numeral"] = listNumeralStyleName(n.numeral);
    }
    if (n.kind == NodeKind::task) j["done"] = n.done;
    if (n.align != TextAlign::none) j["align"] = textAlignName(n.align);
    if (n.indent) j["indent"] = n.indent;
    if (n.codeTitle) j["title"] = *n.codeTitle;
    if (!n.address.empty()) j["address"] = n.address;
    if (n.isText()) {
      // The writer itself renders the text: wrapped as a plain paragraph in a document of one
      // node, its styles and images show up as delta operations.
      RichDoc one;
      one.nodes.push_back(DocNode::paragraph(n.text));
      j["text"] = documentToDeltaText(one).value_or("?");
    }
    nodes.push_back(j);
  }
  return vorlenta::json::dump(nodes);
}

inline void PrintTo(const RichDoc& doc, std::ostream* os) { *os << describe(doc); }

inline TextStyle boldStyle() {
  TextStyle s;
  s.bold = true;
  return s;
}

inline RichDoc docOf(std::initializer_list<DocNode> nodes) {
  RichDoc d;
  d.nodes.assign(nodes.begin(), nodes.end());
  return d;
}

inline std::string roundTrip(const std::string& text) {
  return documentToDeltaText(deltaToDocument(text)).value_or("<unwritable>");
}

}  // namespace app::richdoc
