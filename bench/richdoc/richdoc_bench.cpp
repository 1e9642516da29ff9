// Reading and writing a large stored rich-text document: about 1 MB of delta text
// holding 10,000 lines (paragraphs with bold, italic, colour, size and link runs,
// headings, quotes, 20 lists, 50 code lines and some inline images).
#include <benchmark/benchmark.h>

#include <string>

#include "app/core/richdoc/delta_reader.h"
#include "app/core/richdoc/delta_writer.h"

namespace {

using namespace app::richdoc;

// Builds the same document on every run. The counter tracks text lines, not nodes: each branch
// advances it by the number of lines it adds, and the special blocks sit at offsets that never
// step over a heading at a multiple of 100.
RichDoc largeDocument() {
  TextStyle bold;
  bold.bold = true;
  TextStyle italicColour;
  italicColour.italic = true;
  italicColour.color = 0xFF3B6EE8u;
  TextStyle sized;
  sized.size = 19.0;
  sized.lineHeight = 1.5;
  TextStyle link;
  link.link = "https://example.com/notes/page";
  link.underline = true;

  RichDoc doc;
  int line = 0;
  while (line < 10000) {
    const int block = line / 100;
    if (line % 100 == 0) {
      doc.nodes.push_back(DocNode::paragraph(RichText("Section " + std::to_string(block)),
                                             headerBlockType(1 + block % 3)));
      ++line;
    } else if (line % 500 == 10) {  // a list of ten items
      for (int i = 0; i < 10; ++i) {
        doc.nodes.push_back(DocNode::listItem(block % 2 ? ListKind::ordered : ListKind::bullet,
                                              RichText("list entry number " + std::to_string(i) + " with some words"),
                                              i % 3, block % 4 ? ListNumeralStyle::western : ListNumeralStyle::chinese));
      }
      line += 10;
    } else if (line % 2000 == 50) {  // ten code lines in one block
      std::string code;
      // The newline goes before every line but the first, so the block has ten lines and no empty
      // one at the end.
      for (int i = 0; i < 10; ++i) code += (i ? "\n" : "") + std::string("    let value = compute(") + std::to_string(i) + ");";
      DocNode n = DocNode::paragraph(RichText(code), BlockType::code);
      n.codeTitle = "js";
      doc.nodes.push_back(std::move(n));
      line += 10;
    } else if (line % 50 == 25) {
      doc.nodes.push_back(DocNode::paragraph(RichText("A quoted remark about the plan\nand its second line"),
                                             BlockType::blockquote));
      // One node, but its text holds a newline, hence two lines.
      line += 2;
    } else {
      // Mostly plain text; every few lines a bold word, a coloured phrase, a size or a link.
      RichText t("Line " + std::to_string(line) + " of the notes, 记录今天的工作安排");
      if (line % 3 == 0) t.append(" important", bold);
      if (line % 5 == 0) t.append(" coloured words", italicColour);
      if (line % 11 == 0) t.append(" larger", sized);
      if (line % 13 == 0) t.append(" link", link);
      t.append(" and the rest of it.");
      if (line % 400 == 7) {
        InlineImagePlaceholder img;
        img.dataUri = "missing";
        img.ref = "0f8fad5b-d9cb-469f-a165-" + std::to_string(100000000000 + line);
        img.widthPercent = 0.5;
        t.appendImage(img);
      }
      DocNode p = DocNode::paragraph(std::move(t));
      if (line % 17 == 0) p.align = TextAlign::center;
      doc.nodes.push_back(std::move(p));
      ++line;
    }
  }
  // An empty paragraph closes the document, on top of the 10,000 counted lines.
  doc.nodes.push_back(DocNode::paragraph());
  return doc;
}

const RichDoc& document() {
  static const RichDoc doc = largeDocument();
  return doc;
}

// Written from the shared document once, so the read benchmark parses exactly what the write
// benchmark produces.
const std::string& text() {
  static const std::string t = *documentToDeltaText(document());
  return t;
}

void BM_ReadDelta1MB(benchmark::State& state) {
  // Fetched before the loop, which keeps building the document and its text out of the timing.
  const std::string& t = text();
  for (auto _ : state) {
    // The document is also destroyed within each pass, so freeing its nodes counts towards the
    // read time.
    RichDoc doc = deltaToDocument(t);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.size()));
  // A plain value rather than a rate: the size of the input in bytes, to check it against the
  // intended 1 MB.
  state.counters["bytes"] = static_cast<double>(t.size());
}
BENCHMARK(BM_ReadDelta1MB)->Unit(benchmark::kMillisecond);

void BM_WriteDelta1MB(benchmark::State& state) {
  const RichDoc& doc = document();
  for (auto _ : state) {
    std::optional<std::string> written = documentToDeltaText(doc);
    benchmark::DoNotOptimize(written);
  }
  // The throughput uses the size of the stored text, which comes from the same document. If this
  // benchmark runs alone, that text is first made here, after the timed loop.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text().size()));
}
BENCHMARK(BM_WriteDelta1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
