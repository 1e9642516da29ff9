#include "app/widgets/editor/rich_doc_adapter.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QFontMetricsF>
#include <QTextCursor>
#include <fstream>

#include "app/core/richdoc/delta_reader.h"
#include "app/core/richdoc/delta_writer.h"
#include "app/widgets/editor/editor_stylesheet.h"

using namespace app::richdoc;
using namespace app::widgets::editor;

namespace {

std::vector<std::string> corpus() {
  std::ifstream in(RICHDOC_CORPUS);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

RichDoc throughQt(const RichDoc& doc) {
  QTextDocument qt;
  loadRichDoc(qt, doc);
  return richDocFrom(qt);
}

}  // namespace

// Every stored text of the corpus comes back as the same document, and as the same
// bytes, after a trip through the editor's QTextDocument.
TEST(RichDocAdapter, CorpusRoundTripsThroughTheTextDocument) {
  const std::vector<std::string> texts = corpus();
  ASSERT_GT(texts.size(), 10u);
  for (const std::string& text : texts) {
    const RichDoc doc = deltaToDocument(text);
    const RichDoc back = throughQt(doc);
    EXPECT_EQ(back, doc) << text;
    EXPECT_EQ(documentToDeltaText(back).value_or("<none>"), text);
  }
}

TEST(RichDocAdapter, EdgeDocumentsRoundTrip) {
  InlineImagePlaceholder image;
  image.dataUri = "data:image/png;base64,AAAA";
  image.ref = "r1";
  TextStyle bold;
  bold.bold = true;
  RichText twoImages;
  twoImages.append("a");
  twoImages.appendImage(image);
  twoImages.appendImage(image);  // equal neighbours share one fragment in Qt
  twoImages.append("b", bold);
  RichText objectChar("x\xEF\xBF\xBCy");  // a typed U+FFFC is text, not an image
  DocNode code = DocNode::paragraph(RichText("\n\nline 3"), BlockType::code);
  code.codeTitle = "";
  DocNode centred = DocNode::listItem(ListKind::bullet, RichText("deep"), 6);
  centred.align = TextAlign::center;
  const std::vector<RichDoc> docs = {
      RichDoc{{DocNode::paragraph(twoImages), DocNode::paragraph()}},
      RichDoc{{DocNode::paragraph(objectChar)}},
      RichDoc{{code, DocNode::paragraph(RichText("after"))}},
      RichDoc{{DocNode::horizontalRule(), DocNode::task(true), centred,
               DocNode::media(NodeKind::file, "f.pdf")}},
      RichDoc{{DocNode::paragraph(RichText("q"), BlockType::blockquote), DocNode::paragraph(),
               DocNode::paragraph(RichText("\n"), BlockType::blockquote)}},
  };
  for (std::size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(throughQt(docs[i]), docs[i]) << "document " << i;
  }
}

// Block kind and metadata live in the block format: a split block keeps them, and
// changing them is one undoable step.
TEST(RichDocAdapter, BlockMetadataIsCopiedOnSplitAndUndoable) {
  QTextDocument qt;
  loadRichDoc(qt, deltaToDocument(
                      R"([{"insert":"abcd"},{"insert":"\n","attributes":{"list":"ordered","numeral":"chinese"}}])"));
  QTextCursor cursor(&qt);
  cursor.setPosition(2);
  cursor.insertBlock();
  const RichDoc split = richDocFrom(qt);
  ASSERT_GE(split.nodes.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(split.nodes[i].kind, NodeKind::listItem);
    EXPECT_EQ(split.nodes[i].numeral, ListNumeralStyle::chinese);
  }
  EXPECT_EQ(split.nodes[1].text.plainText(), "cd");

  QTextBlockFormat format = qt.begin().blockFormat();
  format.setProperty(prop::numeral, int(ListNumeralStyle::multiLevel));
  cursor.setPosition(0);
  cursor.setBlockFormat(format);
  EXPECT_EQ(richDocFrom(qt).nodes[0].numeral, ListNumeralStyle::multiLevel);
  qt.undo();
  EXPECT_EQ(richDocFrom(qt).nodes[0].numeral, ListNumeralStyle::chinese);
}

// The look is derived from the stored style and never read back: a heading's size and
// weight do not turn into inline size or bold.
TEST(RichDocAdapter, HeadingLookIsNotReadBackAsInlineStyle) {
  QTextDocument qt;
  const RichDoc doc = deltaToDocument(R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}}])");
  loadRichDoc(qt, doc);
  const QTextCharFormat shown = qt.begin().begin().fragment().charFormat();
  EXPECT_EQ(shown.fontWeight(), QFont::Bold);
  EXPECT_EQ(shown.property(QTextFormat::FontPixelSize).toInt(), 30);
  EXPECT_EQ(richDocFrom(qt), doc);
}

TEST(RichDocAdapter, BlankTestFollowsTheEditorsEmptyRule) {
  struct Case {
    const char* text;
    bool blank;
  };
  const std::vector<Case> cases = {
      {R"([{"insert":"\n"}])", true},
      {R"([{"insert":" \n\u3000\t\n"},{"insert":"\n","attributes":{"header":2}}])", true},
      {R"([{"insert":"\n","attributes":{"blockquote":true}}])", true},
      {R"([{"insert":"\n"},{"insert":{"horizontal_rule":true}}])", false},
      {R"([{"insert":"\n","attributes":{"list":"bullet"}}])", false},
      {R"([{"insert":"\n","attributes":{"list":"unchecked"}}])", false},
      {R"([{"insert":"\n","attributes":{"code-block":"plain"}}])", false},
      {R"([{"insert":{"image":"missing","ref":"r"}},{"insert":"\n"}])", false},
      {R"([{"insert":"  x\n"}])", false},
  };
  for (const Case& c : cases) {
    QTextDocument qt;
    loadRichDoc(qt, deltaToDocument(c.text));
    EXPECT_EQ(isBlankDocument(qt), c.blank) << c.text;
  }
}

// Text that ends up in a block that holds none (a divider line) is not lost.
TEST(RichDocAdapter, TextTypedIntoADividerLineComesBackAsAParagraph) {
  QTextDocument qt;
  loadRichDoc(qt, deltaToDocument(R"([{"insert":"a\n"},{"insert":{"horizontal_rule":true}},{"insert":"b\n"}])"));
  QTextCursor cursor(qt.findBlockByNumber(1));
  cursor.insertText(QStringLiteral("typed"));
  const RichDoc doc = richDocFrom(qt);
  ASSERT_GE(doc.nodes.size(), 4u);
  EXPECT_EQ(doc.nodes[1].kind, NodeKind::horizontalRule);
  EXPECT_EQ(doc.nodes[2], DocNode::paragraph(RichText("typed")));
  EXPECT_EQ(doc.nodes[3].text.plainText(), "b");
}

// An ordered item's numeral column holds its whole numeral, however deep a multi-level
// list goes, and the load gives every block the format the restyle after an edit gives
// it (no change waits for the first edit).
TEST(RichDocAdapter, NumeralColumnsHoldTheirNumeralsAsTheRestyleMakesThem) {
  RichDoc doc;
  for (int i = 0; i < 40; ++i) {
    doc.nodes.push_back(DocNode::listItem(ListKind::ordered, RichText("deep"), i, ListNumeralStyle::multiLevel));
  }
  doc.nodes.push_back(DocNode::paragraph(RichText("between")));
  for (int i = 0; i < 120; ++i) {
    doc.nodes.push_back(
        DocNode::listItem(ListKind::ordered, RichText("long"), i < 110 ? 0 : 1, ListNumeralStyle::multiLevel));
  }
  doc.nodes.push_back(DocNode::listItem(ListKind::bullet, RichText("bullet")));
  for (int i = 0; i < 30; ++i) {
    doc.nodes.push_back(
        DocNode::listItem(ListKind::ordered, RichText("cn"), i % 3, i < 15 ? ListNumeralStyle::chinese : ListNumeralStyle::western));
  }
  QTextDocument qt;
  loadRichDoc(qt, doc);
  QFont font;
  font.setPixelSize(15);
  const QFontMetricsF metrics(font);
  std::vector<app::editor::ListEntry> entries;
  std::vector<ListNumeralStyle> styles;
  for (const DocNode& n : doc.nodes) {
    entries.push_back({n.kind == NodeKind::listItem, n.listKind == ListKind::ordered, n.indent});
    styles.push_back(n.numeral);
  }
  const std::vector<std::string> numerals = app::editor::listNumeralTexts(entries, styles);
  for (QTextBlock b = qt.begin(); b.isValid(); b = b.next()) {
    const std::string& numeral = numerals[std::size_t(b.blockNumber())];
    if (numeral.empty()) continue;
    EXPECT_GE(b.blockFormat().leftMargin() + 0.5, 10 + metrics.horizontalAdvance(QString::fromStdString(numeral)) + 6)
        << "block " << b.blockNumber() << " " << numeral;
  }
  EXPECT_FALSE(restyleAfterEdit(qt, 0, qt.characterCount() - 1, false)) << "the restyle finds the load's formats";
}
