// serializeDocForSave: the documented writing rules, a byte-exact corpus of stored
// texts (write(read(t)) == t) and generated documents (read(write(d)) == d).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "richdoc_test_util.h"

namespace app::richdoc {
namespace {

// A failed write becomes a marker that matches no expected JSON, so the case fails in the
// comparison and not on reading an empty optional.
std::string write(const RichDoc& doc) { return documentToDeltaText(doc).value_or("<unwritable>"); }

RichText boldMiddle() {
  RichText t("a");
  t.append("b", boldStyle());
  t.append("c");
  return t;
}

TEST(DeltaWriter, DocumentedCases) {
  DocNode centred = DocNode::paragraph(RichText("T"), BlockType::header2);
  centred.align = TextAlign::center;
  DocNode left = DocNode::paragraph(RichText("L"));
  left.align = TextAlign::left;
  // An empty code block at the end still gets its line break written, unlike an empty paragraph or
  // heading there. Untitled it carries the value "plain"; a title such as "sh" takes that place.
  DocNode emptyCode = DocNode::paragraph({}, BlockType::code);
  DocNode titledCode = DocNode::paragraph({}, BlockType::code);
  titledCode.codeTitle = "sh";
  const DocNode item = DocNode::listItem(ListKind::ordered, {}, 1, ListNumeralStyle::chinese);

  struct Case {
    const char* what;
    RichDoc doc;
    std::string expected;
  };
  // A plain paragraph's line break has no attributes, so it joins unstyled text beside it: "c" and
  // its break become one insert "c\n". A break with block attributes stays an insert of its own,
  // as after the heading "T". Consecutive breaks with equal attributes and no text between them
  // share one insert, which is how two empty items give "\n\n".
  const std::vector<Case> cases = {
      {"empty document", RichDoc::emptyDocument(), R"([{"insert":"\n"}])"},
      {"trailing empty paragraph left out", docOf({DocNode::paragraph(RichText("abc")), DocNode::paragraph()}),
       R"([{"insert":"abc\n"}])"},
      {"trailing empty heading left out too",
       docOf({DocNode::paragraph(RichText("abc")), DocNode::paragraph({}, BlockType::header1)}),
       R"([{"insert":"abc\n"}])"},
      {"bold middle letter", docOf({DocNode::paragraph(boldMiddle())}),
       R"([{"insert":"a"},{"insert":"b","attributes":{"bold":true}},{"insert":"c\n"}])"},
      {"centred heading, left paragraph", docOf({centred, left}),
       R"([{"insert":"T"},{"insert":"\n","attributes":{"header":2,"align":"center"}},)"
       R"({"insert":"L"},{"insert":"\n","attributes":{"align":"left"}}])"},
      {"two empty items merge their line breaks", docOf({item, item, DocNode::paragraph()}),
       R"([{"insert":"\n\n","attributes":{"list":"ordered","indent":1,"numeral":"chinese"}}])"},
      {"empty code block at the end", docOf({DocNode::paragraph(RichText("x")), emptyCode}),
       R"([{"insert":"x\n"},{"insert":"\n","attributes":{"code-block":"plain"}}])"},
      {"empty titled code block at the end", docOf({DocNode::paragraph(RichText("x")), titledCode}),
       R"([{"insert":"x\n"},{"insert":"\n","attributes":{"code-block":"sh"}}])"},
      {"code block with an empty line", docOf({DocNode::paragraph(RichText("a\n\nb"), BlockType::code)}),
       R"([{"insert":"a"},{"insert":"\n\n","attributes":{"code-block":"plain"}},)"
       R"({"insert":"b"},{"insert":"\n","attributes":{"code-block":"plain"}}])"},
      {"quote lines", docOf({DocNode::paragraph(RichText("q1\nq2"), BlockType::blockquote), DocNode::paragraph(RichText("p"))}),
       R"([{"insert":"q1"},{"insert":"\n","attributes":{"blockquote":true}},)"
       R"({"insert":"q2"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"p\n"}])"},
      {"tasks and paragraph indent",
       docOf({DocNode::task(true, RichText("d")), DocNode::task(false, RichText("u")),
              [] { DocNode p = DocNode::paragraph(RichText("i")); p.indent = 4; return p; }()}),
       R"([{"insert":"d"},{"insert":"\n","attributes":{"list":"checked"}},{"insert":"u"},)"
       R"({"insert":"\n","attributes":{"list":"unchecked"}},{"insert":"i"},{"insert":"\n","attributes":{"indent":4}}])"},
      {"block embeds stand alone",
       docOf({DocNode::horizontalRule(), DocNode::media(NodeKind::video, "v"), DocNode::media(NodeKind::audio, "a"),
              DocNode::media(NodeKind::file, "f"), DocNode::paragraph()}),
       R"([{"insert":{"horizontal_rule":true}},{"insert":{"video":"v"}},{"insert":{"audio":"a"}},{"insert":{"file":"f"}}])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(c.doc), c.expected) << c.what;
  }
}

TEST(DeltaWriter, EveryInlineAttributeInOrder) {
  TextStyle s;
  s.bold = s.italic = s.underline = s.strike = s.code = true;
  s.script = Script::sub;
  s.color = 0x80AB12CDu;  // alpha is not written
  s.background = 0xFF000000u;
  s.size = 19.0;
  s.font = "Noto Sans";
  s.link = "https://e.x/?a=\"b\"";
  s.lineHeight = 2.0;
  TextStyle fractional;
  fractional.size = 15.5;
  TextStyle named;
  named.size = std::string("large");
  RichText t("x", s);
  t.append("y", fractional);
  t.append("z", named);
  EXPECT_EQ(write(docOf({DocNode::paragraph(t)})),
            R"([{"insert":"x","attributes":{"bold":true,"italic":true,"underline":true,"strike":true,"code":true,)"
            R"("script":"sub","color":"#ab12cd","background":"#000000","size":19,"font":"Noto Sans",)"
            R"("link":"https://e.x/?a=\"b\"","height":2.0}},{"insert":"y","attributes":{"size":15.5}},)"
            R"({"insert":"z","attributes":{"size":"large"}},{"insert":"\n"}])");
}

// Values outside the written ranges are brought into them: width 1.5 becomes 1.0 and 0.1 becomes
// 0.2, and a rotation of 5 wraps to 1. Rotation 0, an empty ref or caption and the style "none"
// are left out. The second image has a natural width of 10 but no height, so neither nw nor nh is
// written.
TEST(DeltaWriter, InlineImageFields) {
  InlineImagePlaceholder wide{"data:image/png;base64,AA==", "r1", 1.5, 5, {"none"}, "", 640, 480};
  InlineImagePlaceholder narrow{"missing", "", 0.1, 0, {"shadow", "none", "border"}, "cap", 10, std::nullopt};
  RichText t;
  t.appendImage(wide);
  t.append("mid");
  t.appendImage(narrow);
  EXPECT_EQ(write(docOf({DocNode::paragraph(t)})),
            R"([{"insert":{"image":"data:image/png;base64,AA==","ref":"r1","nw":640,"nh":480,"width":1.0,"rotation":1}},)"
            R"({"insert":"mid"},{"insert":{"image":"missing","width":0.2,"style":["shadow","border"],"caption":"cap"}},)"
            R"({"insert":"\n"}])");
}

TEST(DeltaWriter, ZeroWidthSpacesGoOnlyWhenAnEmptyCodeLineWasWritten) {
  // The bytes E2 80 8B are U+200B in UTF-8. The literal is split before "b" because b is a hex
  // digit and would otherwise be taken into the \x8B escape.
  const RichText typed("a\xE2\x80\x8B" "b");
  EXPECT_EQ(write(docOf({DocNode::paragraph(typed)})), "[{\"insert\":\"a\xE2\x80\x8B" "b\\n\"}]");
  // The removal is not confined to the code block: the empty code line comes second, yet the space
  // goes from the paragraph ahead of it.
  EXPECT_EQ(write(docOf({DocNode::paragraph(typed), DocNode::paragraph({}, BlockType::code), DocNode::paragraph(RichText("c"))})),
            R"([{"insert":"ab\n"},{"insert":"\n","attributes":{"code-block":"plain"}},{"insert":"c\n"}])");
}

// A block image is written as a line holding one inline image of its address; the reader
// reads that line as a paragraph with the image, and writing what it read gives the same
// text again.
TEST(DeltaWriter, BlockImagesAreWrittenAsImageLinesAndReadBackStably) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  const auto block = [](const std::string& address, TextAlign align = TextAlign::none) {
    DocNode n = DocNode::media(NodeKind::blockImage, address);
    n.align = align;
    return n;
  };
  // Builds what the reader makes of a block image: a paragraph holding one inline image. The
  // alignment has to survive the change of node kind, so it is a parameter here as in the builder
  // above.
  const auto imageLine = [](const std::string& address, TextAlign align = TextAlign::none) {
    RichText t;
    InlineImagePlaceholder image;
    image.dataUri = address;
    t.appendImage(image);
    DocNode n = DocNode::paragraph(std::move(t));
    n.align = align;
    return n;
  };
  const DocNode quote = DocNode::paragraph(RichText("q"), BlockType::blockquote);
  const DocNode code = DocNode::paragraph(RichText("x"), BlockType::code);
  const DocNode item = DocNode::listItem(ListKind::bullet, RichText("i"));
  // The writer leaves out an empty last paragraph and the reader puts one back. Each expected
  // document below therefore ends in this node, even where the document written had none.
  const DocNode p = DocNode::paragraph();

  struct Case {
    const char* what;
    RichDoc doc;
    std::string expected;
    RichDoc read;
  };
  const std::vector<Case> cases = {
      {"alone", docOf({block(png)}), R"([{"insert":{"image":")" + png + R"("}},{"insert":"\n"}])",
       docOf({imageLine(png), p})},
      {"between paragraphs, a web address",
       docOf({DocNode::paragraph(RichText("a")), block("https://x/y.png"), DocNode::paragraph(RichText("b"))}),
       R"([{"insert":"a\n"},{"insert":{"image":"https://x/y.png"}},{"insert":"\nb\n"}])",
       docOf({DocNode::paragraph(RichText("a")), imageLine("https://x/y.png"), DocNode::paragraph(RichText("b")), p})},
      {"two in a row after a rule, a bare file name, then a code block",
       docOf({DocNode::horizontalRule(), block(png), block("photo.png"), code}),
       R"([{"insert":{"horizontal_rule":true}},{"insert":{"image":")" + png +
           R"("}},{"insert":"\n"},{"insert":{"image":"photo.png"}},)"
           R"({"insert":"\nx"},{"insert":"\n","attributes":{"code-block":"plain"}}])",
       docOf({DocNode::horizontalRule(), imageLine(png), imageLine("photo.png"), code, p})},
      {"after a quote and a list item, centred, last before an empty paragraph",
       docOf({quote, block(png), item, block(png, TextAlign::center), p}),
       R"([{"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":{"image":")" + png +
           R"("}},{"insert":"\ni"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":{"image":")" + png +
           R"("}},{"insert":"\n","attributes":{"align":"center"}}])",
       docOf({quote, imageLine(png), item, imageLine(png, TextAlign::center), p})},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> text = documentToDeltaText(c.doc);
    // Fatal, unlike the comparisons, because the optional is dereferenced right after.
    ASSERT_TRUE(text) << c.what;
    EXPECT_EQ(*text, c.expected) << c.what;
    ASSERT_TRUE(serializeDocForSave(c.doc)) << c.what;
    // The text writer and the operations array are two ways to the same bytes, so the array is
    // dumped and compared too.
    EXPECT_EQ(vorlenta::json::dump(*serializeDocForSave(c.doc)), *text) << c.what;
    const RichDoc read = deltaToDocument(*text);
    EXPECT_EQ(read, c.read) << c.what;
    EXPECT_EQ(write(read), *text) << c.what;
    // The first pass may turn a block image into an image paragraph; from then on a further write
    // and read must change nothing.
    EXPECT_EQ(deltaToDocument(write(read)), read) << c.what;
  }
}

// ---- byte-exact corpus ------------------------------------------------------------

std::vector<std::string> corpus() {
  // Holds one stored text per line. A file that can't be opened gives an empty vector and no
  // error, which is why the corpus test first asserts that there are texts.
  std::ifstream in(RICHDOC_CORPUS);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST(DeltaCorpus, WriteOfReadGivesTheStoredTextBack) {
  const std::vector<std::string> texts = corpus();
  ASSERT_FALSE(texts.empty());
  for (const std::string& t : texts) {
    DeltaReadInfo info;
    RichDoc doc = deltaToDocument(t, &info);
    EXPECT_TRUE(info.readable) << t;
    // A document that reads as empty is accepted only for the one text that stands for an empty
    // document; for others it would mean that content was lost.
    EXPECT_FALSE(doc.isEmptyDocument() && t != R"([{"insert":"\n"}])") << t;
    EXPECT_EQ(write(doc), t);
  }
}

// ---- generated documents ----------------------------------------------------------

// Documents as the editor holds them: no neighbouring quote or code blocks (they would
// be one block), line breaks only inside quote and code blocks, opaque colours, image
// fields in their written ranges, no U+200B, and an empty paragraph at the end.
class DocGenerator {
 public:
  // The seed fixes the whole document, so the seed printed by a failing test brings it back. This
  // holds for one compiler and standard library: the results of uniform_int_distribution differ
  // between implementations.
  explicit DocGenerator(unsigned seed) : rng_(seed) {}

  RichDoc document() {
    for (;;) {
      RichDoc doc;
      const int count = pick(1, 12);
      // The previous node goes in so that node() can avoid two adjoining quote or code blocks. The
      // pointer is read before push_back runs, so it doesn't matter that push_back may move the
      // elements.
      for (int i = 0; i < count; ++i) doc.nodes.push_back(node(doc.nodes.empty() ? nullptr : &doc.nodes.back()));
      // Needed for equality: the writer drops this paragraph and the reader adds it again, so a
      // document without it would come back one node longer.
      doc.nodes.push_back(DocNode::paragraph());
      // A blank draw is thrown away. The generator carries on from its current state, so the next
      // attempt draws other content under the same seed.
      if (!allBlank(doc)) return doc;
    }
  }

 private:
  // Both bounds are included. chance(30) is thus true for the draws 1 to 30 out of 100.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  // The vector must not be empty, since the range would then be 0 to -1. The result refers into
  // `v`; callers that pass a braced list must copy the value within the same expression, before
  // the temporary vector is gone.
  template <class T>
  const T& oneOf(const std::vector<T>& v) { return v[static_cast<std::size_t>(pick(0, static_cast<int>(v.size()) - 1))]; }

  // Blank means plain paragraphs whose runs hold nothing but spaces and tabs, or no text at all. A
  // heading, a list item or an image makes the document count as filled. Alignment, indent and
  // text style are not looked at, so a centred paragraph of two spaces is still blank.
  static bool allBlank(const RichDoc& d) {
    for (const DocNode& n : d.nodes) {
      if (n.kind != NodeKind::paragraph || n.blockType != BlockType::paragraph) return false;
      for (const Segment& s : n.text.segments()) {
        if (!std::holds_alternative<TextRun>(s)) return false;
        for (char c : std::get<TextRun>(s).text) {
          if (c != ' ' && c != '\t') return false;
        }
      }
    }
    return true;
  }

  TextStyle style() {
    TextStyle s;
    if (chance(50)) return s;
    s.bold = chance(30);
    s.italic = chance(20);
    s.underline = chance(15);
    s.strike = chance(10);
    s.code = chance(10);
    if (chance(10)) s.script = chance(50) ? Script::super : Script::sub;
    // The alpha byte is fixed at FF because the writer drops it: a colour with another alpha could
    // not be told from the opaque one after reading.
    if (chance(20)) s.color = 0xFF000000u | static_cast<std::uint32_t>(pick(0, 0xFFFFFF));
    if (chance(10)) s.background = 0xFF000000u | static_cast<std::uint32_t>(pick(0, 0xFFFFFF));
    if (chance(15)) s.size = oneOf<double>({12, 15.5, 19, 48});
    // Overrides a number drawn just above, so both forms of the size occur but not together.
    if (chance(5)) s.size = std::string("huge");
    // An empty font name is still a set value and has to come back as one, not as a missing font.
    if (chance(10)) s.font = oneOf<std::string>({"Mono", "", "思源黑体"});
    if (chance(10)) s.link = oneOf<std::string>({"https://e.x/a?b=1", "mailto:a@b.c"});
    if (chance(10)) s.lineHeight = oneOf<double>({1.0, 1.5, 2.25});
    return s;
  }

  InlineImagePlaceholder image() {
    InlineImagePlaceholder img;
    img.dataUri = chance(70) ? "data:image/png;base64,iVBORw0KGgo=" : "missing";
    if (chance(70)) img.ref = "ref-" + std::to_string(pick(1, 99));
    // These lie within 0.2 to 1.0, the limits the writer clamps to; a width beyond them would come
    // back changed.
    if (chance(50)) img.widthPercent = oneOf<double>({0.2, 0.35, 0.5, 1.0});
    img.rotationTurns = pick(0, 3);
    // "none" is not among the styles, because the writer drops it and the image read back would
    // differ.
    const std::vector<std::string> all = {"rounded", "border", "shadow"};
    for (const std::string& s : all) {
      if (chance(30)) img.styles.push_back(s);
    }
    if (chance(30)) img.caption = oneOf<std::string>({"cap", "图 1", "\"q\""});
    // Both sizes are set or neither, as the writer leaves out a width that has no height.
    if (chance(50)) {
      img.naturalWidth = pick(1, 4000);
      img.naturalHeight = pick(1, 4000);
    }
    return img;
  }

  RichText text(bool multiLine) {
    // Mixes characters that JSON must escape (quote, backslash, tab), multi-byte UTF-8 and runs of
    // pure whitespace, which must not be trimmed or joined.
    static const std::vector<std::string> words = {"a", "word", " ", "中文", "😀", "\"", "\\", "\t", "x y", "  "};
    RichText t;
    const int parts = pick(0, 5);
    for (int i = 0; i < parts; ++i) {
      // One part in ten is an image and, in multi-line text, one in ten a line break. In
      // single-line text a draw of 2 falls through to a word. With no parts the text is empty, so
      // empty blocks occur too.
      const int what = pick(1, 10);
      if (what == 1) {
        t.appendImage(image());
      } else if (what == 2 && multiLine) {
        t.append("\n");
      } else {
        t.append(oneOf(words), style());
      }
    }
    return t;
  }

  DocNode node(const DocNode* previous) {
    // No previous node, or one that is not a paragraph, counts as a plain paragraph, which puts no
    // limit on the next type.
    auto blockTypeOf = [](const DocNode* n) {
      return n && n->kind == NodeKind::paragraph ? n->blockType : BlockType::paragraph;
    };
    // Draws 1 to 4 each give one special kind; the other five of nine go on to the paragraph types
    // below. Block images are not generated, because they come back as paragraphs with an inline
    // image and would break the equality.
    switch (pick(1, 9)) {
      case 1: return DocNode::horizontalRule();
      case 2: return DocNode::media(oneOf<NodeKind>({NodeKind::video, NodeKind::audio, NodeKind::file}), "m.bin");
      case 3: {
        DocNode n = DocNode::listItem(chance(50) ? ListKind::ordered : ListKind::bullet, text(false), pick(0, 6),
                                      oneOf<ListNumeralStyle>({ListNumeralStyle::western, ListNumeralStyle::chinese,
                                                               ListNumeralStyle::multiLevel}));
        n.align = oneOf<TextAlign>({TextAlign::none, TextAlign::left, TextAlign::right});
        return n;
      }
      case 4: {
        DocNode n = DocNode::task(chance(50), text(false));
        if (chance(30)) n.align = TextAlign::center;
        return n;
      }
      default: break;
    }
    std::vector<BlockType> types = {BlockType::paragraph, BlockType::paragraph, BlockType::header1,
                                    BlockType::header4,   BlockType::header6,   BlockType::blockquote,
                                    BlockType::code};
    BlockType type;
    // Draws again while a quote would follow a quote or code would follow code; a quote next to
    // code is allowed. The loop can end because the list also holds types that are accepted after
    // any node.
    do {
      type = oneOf(types);
    } while ((type == BlockType::blockquote || type == BlockType::code) && blockTypeOf(previous) == type);
    const bool multiLine = type == BlockType::blockquote || type == BlockType::code;
    DocNode n = DocNode::paragraph(text(multiLine), type);
    // "plain" is not among the titles: the writer uses that value for an untitled block, so the
    // text could not tell the two apart.
    if (type == BlockType::code && chance(50)) n.codeTitle = oneOf<std::string>({"js", "bash", "标题"});
    if (chance(20)) n.indent = pick(1, 9);
    if (chance(30)) n.align = oneOf<TextAlign>({TextAlign::left, TextAlign::center, TextAlign::justify});
    return n;
  }

  // Every draw advances this state, so adding, removing or reordering a draw changes the documents
  // that the existing seeds stand for.
  std::mt19937 rng_;
};

TEST(DeltaProperty, ReadOfWriteGivesTheDocumentBack) {
  // The assertions are fatal, so the run stops at the first seed that fails and prints it.
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    DocGenerator gen(seed);
    const RichDoc doc = gen.document();
    const std::optional<std::string> text = documentToDeltaText(doc);
    ASSERT_TRUE(text) << "seed " << seed;
    const RichDoc back = deltaToDocument(*text);
    ASSERT_EQ(back, doc) << "seed " << seed << "\n" << *text;
    // And the text is already in its canonical form.
    ASSERT_EQ(write(back), *text) << "seed " << seed;
  }
}

// The text is written directly, not by dumping the JSON array: both must agree byte for byte.
TEST(DeltaProperty, TextEqualsTheDumpedOperations) {
  for (const std::string& t : corpus()) {
    const RichDoc doc = deltaToDocument(t);
    ASSERT_EQ(write(doc), vorlenta::json::dump(*serializeDocForSave(doc))) << t;
  }
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    const RichDoc doc = DocGenerator(seed).document();
    ASSERT_EQ(write(doc), vorlenta::json::dump(*serializeDocForSave(doc))) << "seed " << seed;
  }
  // Bytes the generator doesn't produce: a control character, DEL, a lone FF and a surrogate
  // encoded as ED A0 80, the last two not valid UTF-8, followed by a proper emoji and a Chinese
  // character. Only the agreement of both outputs is asserted here, not what becomes of the
  // invalid bytes.
  RichDoc controls;
  controls.nodes.push_back(DocNode::paragraph(RichText(std::string("quote \" back\\ tab\t ctl\x01 del\x7f bad\xff end \xed\xa0\x80 \xf0\x9f\x98\x80 \xe4\xb8\xad"))));
  ASSERT_EQ(write(controls), vorlenta::json::dump(*serializeDocForSave(controls)));
}

}  // namespace
}  // namespace app::richdoc
