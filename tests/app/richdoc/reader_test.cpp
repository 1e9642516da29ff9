// deltaToDocument: the documented reading rules and edge cases, and the lenient
// handling of bad input (a bad operation or attribute is dropped, the rest is read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richdoc_test_util.h"

namespace app::richdoc {
namespace {

TEST(DeltaReader, TextsWithoutContentReadAsTheEmptyDocument) {
  // None of these has content: empty text, JSON that is no array, an operation dropped because its
  // insert is a number, and lines of blanks only. The bold on the single space doesn't make it
  // content.
  const std::vector<std::string> texts = {
      "",
      "null",
      "{}",
      "[]",
      R"([{"insert":5}])",
      R"([{"insert":"\n"}])",
      // Only blank lines, ideographic space and a no-break space included.
      "[{\"insert\":\"  \\n\\t\\n\xE3\x80\x80\\n\xC2\xA0\\n\"}]",
      R"([{"insert":" ","attributes":{"bold":true}},{"insert":"\n\n"}])",
  };
  for (const std::string& t : texts) {
    EXPECT_TRUE(deltaToDocument(t).isEmptyDocument()) << t;
  }
}

TEST(DeltaReader, ReadableTellsTextThatIsNoDeltaFromAnEmptyOne) {
  // Empty or blank text and null count as readable though they are no arrays, while a valid object
  // or string does not. 1e400 is too large for a double but well-formed, so only the missing
  // bracket makes the last text unreadable.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},          {"  \n", true},           {"null", true},  {"[]", true},
      {"not json", false}, {"{\"ops\":[]}", false}, {"\"x\"", false}, {"[1,2", false},
      {"[1e400]", true},   {"[1e400", false},
  };
  for (const auto& [text, readable] : cases) {
    DeltaReadInfo info;
    deltaToDocument(text, &info);
    EXPECT_EQ(info.readable, readable) << text;
  }
}

TEST(DeltaReader, BlankHeadingIsNotTheEmptyDocument) {
  // The line break carries the heading and also closes it; what follows the break is a new, empty
  // paragraph. That is why expected documents whose text ends in a line break have a bare
  // paragraph as their last node.
  RichDoc doc = deltaToDocument(R"([{"insert":"\n","attributes":{"header":1}}])");
  EXPECT_EQ(doc, docOf({DocNode::paragraph({}, BlockType::header1), DocNode::paragraph()}));
}

TEST(DeltaReader, HeadingWithAlignment) {
  // Block attributes sit on the line break and apply to the line it ends, here "a"; header and
  // align are taken together.
  RichDoc doc = deltaToDocument(R"([{"insert":"a"},{"insert":"\n","attributes":{"header":1,"align":"center"}}])");
  DocNode h = DocNode::paragraph(RichText("a"), BlockType::header1);
  h.align = TextAlign::center;
  EXPECT_EQ(doc, docOf({h, DocNode::paragraph()}));
}

TEST(DeltaReader, HeaderLevels) {
  // Integers outside the levels give header6, below as well as above: 0 and -3 do the same as a
  // number too big for int64. A value that isn't an integer leaves the line a paragraph, even 2.0
  // and the text "2".
  const std::vector<std::pair<std::string, BlockType>> cases = {
      {"1", BlockType::header1}, {"6", BlockType::header6},
      {"0", BlockType::header6}, {"-3", BlockType::header6},
      {"9223372036854775808", BlockType::header6},  // beyond int64
      {"2.0", BlockType::paragraph},                // not an integer: nothing
      {"\"2\"", BlockType::paragraph},
  };
  for (const auto& [value, type] : cases) {
    RichDoc doc = deltaToDocument(R"([{"insert":"h"},{"insert":"\n","attributes":{"header":)" + value + "}}]");
    ASSERT_EQ(doc.nodes.size(), 2u) << value;
    EXPECT_EQ(doc.nodes[0].blockType, type) << value;
  }
}

TEST(DeltaReader, ConsecutiveCodeLinesFormOneBlockWithTheFirstTitle) {
  // The two lines join with a line break between them. The first line's "x" becomes the title and
  // "y" is dropped; it doesn't start a second block.
  RichDoc doc = deltaToDocument(
      R"([{"insert":"a"},{"insert":"\n","attributes":{"code-block":"x"}},)"
      R"({"insert":"b"},{"insert":"\n","attributes":{"code-block":"y"}}])");
  DocNode code = DocNode::paragraph(RichText("a\nb"), BlockType::code);
  code.codeTitle = "x";
  EXPECT_EQ(doc, docOf({code, DocNode::paragraph()}));
}

TEST(DeltaReader, OneMultiLineCodeInsertIsOneUntitledBlock) {
  // Unlike the test above, text and line breaks come in one insert with the attribute. The value
  // "plain" then gives no title, and the last line break closes the block instead of adding an
  // empty code line.
  RichDoc doc = deltaToDocument(R"([{"insert":"l1\nl2\n","attributes":{"code-block":"plain","bold":true}}])");
  // The pieces of a multi-line code insert are read as plain text.
  EXPECT_EQ(doc, docOf({DocNode::paragraph(RichText("l1\nl2"), BlockType::code), DocNode::paragraph()}));
}

TEST(DeltaReader, QuoteLinesJoinButAQuoteAfterOtherBlocksStaysApart) {
  // q1 and q2 are joined into one block; the paragraph "p" in between makes q3 a block of its own.
  RichDoc doc = deltaToDocument(
      R"([{"insert":"q1"},{"insert":"\n","attributes":{"blockquote":true}},)"
      R"({"insert":"q2","attributes":{"bold":true}},{"insert":"\n","attributes":{"blockquote":true}},)"
      R"({"insert":"p\n"},{"insert":"q3"},{"insert":"\n","attributes":{"blockquote":true}}])");
  RichText joined("q1\n");
  joined.append("q2", boldStyle());
  EXPECT_EQ(doc, docOf({DocNode::paragraph(joined, BlockType::blockquote), DocNode::paragraph(RichText("p")),
                        DocNode::paragraph(RichText("q3"), BlockType::blockquote), DocNode::paragraph()}));
}

TEST(DeltaReader, OneLineBreakInsertWithListAttributesMakesTwoItems) {
  // The first break ends the line "x" and the second an empty line, and both take the attributes:
  // two ordered items with indent 2, the second without text.
  RichDoc doc = deltaToDocument(
      R"([{"insert":"x"},{"insert":"\n\n","attributes":{"list":"ordered","indent":2,"numeral":"chinese"}}])");
  EXPECT_EQ(doc, docOf({DocNode::listItem(ListKind::ordered, RichText("x"), 2, ListNumeralStyle::chinese),
                        DocNode::listItem(ListKind::ordered, {}, 2, ListNumeralStyle::chinese), DocNode::paragraph()}));
}

TEST(DeltaReader, ListKindsTasksAndNumerals) {
  // An unknown numeral is dropped and the bullet stays. The checked task loses its indent of 3,
  // whereas the unchecked one keeps its alignment.
  RichDoc doc = deltaToDocument(
      R"([{"insert":"b"},{"insert":"\n","attributes":{"list":"bullet","numeral":"nope"}},)"
      R"({"insert":"m"},{"insert":"\n","attributes":{"list":"ordered","numeral":"multiLevel"}},)"
      R"({"insert":"d"},{"insert":"\n","attributes":{"list":"checked","indent":3}},)"
      R"({"insert":"u"},{"insert":"\n","attributes":{"list":"unchecked","align":"justify"}}])");
  DocNode open = DocNode::task(false, RichText("u"));
  open.align = TextAlign::justify;
  EXPECT_EQ(doc, docOf({DocNode::listItem(ListKind::bullet, RichText("b")),
                        DocNode::listItem(ListKind::ordered, RichText("m"), 0, ListNumeralStyle::multiLevel),
                        DocNode::task(true, RichText("d")),  // tasks carry no indent
                        open, DocNode::paragraph()}));
}

TEST(DeltaReader, InlineAttributes) {
  RichDoc doc = deltaToDocument(
      R"([{"insert":"x","attributes":{"bold":false,"italic":null,"underline":1,"strike":"y","code":true,)"
      R"("script":"super","color":"#FFaa00","background":"#80112233","size":18.0,"font":"Mono",)"
      R"("link":"https://e.x","height":2}},{"insert":"n","attributes":{"size":"large","script":"other"}},)"
      R"({"insert":"\n"}])");
  ASSERT_EQ(doc.nodes.size(), 2u);
  const auto& segs = doc.nodes[0].text.segments();
  ASSERT_EQ(segs.size(), 2u);
  const TextStyle& s = std::get<TextRun>(segs[0]).style;
  EXPECT_TRUE(s.bold && s.italic && s.underline && s.strike && s.code);  // present counts, whatever the value
  EXPECT_EQ(s.script, Script::super);
  EXPECT_EQ(s.color, 0xFFFFAA00u);  // upper-case hex, opaque
  // With eight digits the first pair is the opacity, here 0x80; six digits get 0xFF.
  EXPECT_EQ(s.background, 0x80112233u);
  // A number is held as a double and a word such as "large" as a text; std::get throws if the
  // reader chose the other kind.
  EXPECT_EQ(std::get<double>(s.size), 18.0);
  EXPECT_EQ(s.font, "Mono");
  EXPECT_EQ(s.link, "https://e.x");
  EXPECT_EQ(s.lineHeight, 2.0);
  // "other" is no known script value, so the run has none; its size is read all the same.
  const TextStyle& n = std::get<TextRun>(segs[1]).style;
  EXPECT_EQ(std::get<std::string>(n.size), "large");
  EXPECT_EQ(n.script, Script::none);
  // "#FFAA00" and "#ffaa00" read the same.
  EXPECT_EQ(deltaToDocument(R"([{"insert":"c","attributes":{"color":"#FFAA00"}},{"insert":"\n"}])"),
            deltaToDocument(R"([{"insert":"c","attributes":{"color":"#ffaa00"}},{"insert":"\n"}])"));
}

TEST(DeltaReader, InlineImageFields) {
  // The fourth image has a number where its picture text should be, so the whole embed goes,
  // reference included; the three others remain as segments.
  RichDoc doc = deltaToDocument(
      R"([{"insert":{"image":"missing","ref":"r1","width":0.5}},)"
      R"({"insert":{"image":"data:image/png;base64,AA==","ref":"","width":7,"rotation":-1,"style":"border",)"
      R"("caption":12,"nw":0,"nh":3.9}},{"insert":{"image":"x","rotation":6.7,"style":["rounded",3,"none"]}},)"
      R"({"insert":{"image":5,"ref":"skipped"}},{"insert":"\n"}])");
  ASSERT_EQ(doc.nodes.size(), 2u);
  const auto& segs = doc.nodes[0].text.segments();
  ASSERT_EQ(segs.size(), 3u);
  const auto& missing = std::get<InlineImagePlaceholder>(segs[0]);
  EXPECT_EQ(missing.dataUri, "missing");
  EXPECT_EQ(missing.ref, "r1");
  EXPECT_EQ(missing.widthPercent, 0.5);
  const auto& second = std::get<InlineImagePlaceholder>(segs[1]);
  EXPECT_EQ(second.ref, std::nullopt);       // empty ref is none
  EXPECT_EQ(second.widthPercent, 7.0);       // not clamped when read
  EXPECT_EQ(second.rotationTurns, 3);        // -1 modulo 4
  EXPECT_EQ(second.styles, std::vector<std::string>{"border"});
  EXPECT_EQ(second.caption, "12");
  EXPECT_EQ(second.naturalWidth, std::nullopt);  // below 1
  // 3.9 is cut to 3, not rounded, and is kept though the width was dropped.
  EXPECT_EQ(second.naturalHeight, 3);
  const auto& third = std::get<InlineImagePlaceholder>(segs[2]);
  // 6.7 is cut to 6, and 6 modulo 4 is 2.
  EXPECT_EQ(third.rotationTurns, 2);
  EXPECT_EQ(third.styles, (std::vector<std::string>{"rounded", "none"}));
  // Written again, the missing image keeps its reference.
  EXPECT_NE(documentToDeltaText(doc)->find(R"({"image":"missing","ref":"r1","width":0.5})"), std::string::npos);
}

TEST(DeltaReader, BlockEmbeds) {
  // Only a horizontal_rule of true makes a rule: false and "yes" are skipped and leave no empty
  // node before "a". In the embed with two keys the video value is no text, so the audio one is
  // used.
  RichDoc doc = deltaToDocument(
      R"([{"insert":{"horizontal_rule":false}},{"insert":{"horizontal_rule":"yes"}},{"insert":{"unknown":1}},)"
      R"({"insert":"a\n"},{"insert":{"horizontal_rule":true}},{"insert":{"video":5,"audio":"s.mp3"}},)"
      R"({"insert":{"file":"f.pdf"}}])");
  EXPECT_EQ(doc, docOf({DocNode::paragraph(RichText("a")), DocNode::horizontalRule(),
                        DocNode::media(NodeKind::audio, "s.mp3"), DocNode::media(NodeKind::file, "f.pdf"),
                        DocNode::paragraph()}));
}

TEST(DeltaReader, BlockAttributesOnATextRunApplyToItsParagraph) {
  // The attributes apply to the paragraph where the insert starts, and a later line
  // break without attributes leaves them.
  RichDoc doc = deltaToDocument(R"([{"insert":"t","attributes":{"header":3}},{"insert":"\nnext\n"}])");
  EXPECT_EQ(doc, docOf({DocNode::paragraph(RichText("t"), BlockType::header3), DocNode::paragraph(RichText("next")),
                        DocNode::paragraph()}));
}

TEST(DeltaReader, RetainAndDeleteChangeNothingAtTheEndOfTheDocument) {
  // The position is at the end of "ab\n", so there is nothing to move over or delete. A retain
  // that added text, or a delete that took back earlier text, would show as a difference.
  EXPECT_EQ(deltaToDocument(R"([{"insert":"ab\n"},{"retain":5},{"delete":3},{"insert":"c\n"}])"),
            deltaToDocument(R"([{"insert":"ab\nc\n"}])"));
}

// Each bad part is dropped; what the text says besides is read. Compared through the
// writer, which gives the canonical text of what was read.
TEST(DeltaReader, BadOperationsAndAttributesAreDroppedAlone) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // Expected texts are in the writer's form, which joins neighbouring inserts of equal style: "a"
  // and a plain "\n" come out as "a\n". A width of 1e300 comes out as 1.0 although the reader
  // doesn't clamp, so the limit is applied in writing. The nh of 5 is within range, yet it goes
  // when its nw is dropped. 18446744073709551615 doesn't fit a signed 64-bit integer and is kept
  // as the nearest double, while -17976931348623159e292 lies just past the largest double and is
  // dropped.
  const std::vector<Case> cases = {
      {"operation not an object", R"([1,"s",null,[],{"insert":"a\n"}])", R"([{"insert":"a\n"}])"},
      {"no insert, retain or delete", R"([{"foo":1},{"insert":"a\n"}])", R"([{"insert":"a\n"}])"},
      {"null insert", R"([{"insert":null},{"insert":"a\n"}])", R"([{"insert":"a\n"}])"},
      {"attributes not an object", R"([{"insert":"a","attributes":[1]},{"insert":"\n"}])", R"([{"insert":"a\n"}])"},
      {"retain not an integer", R"([{"retain":"x"},{"delete":1.5},{"insert":"a\n"}])", R"([{"insert":"a\n"}])"},
      {"null header falls through", R"([{"insert":"a"},{"insert":"\n","attributes":{"header":null,"blockquote":true}}])",
       R"([{"insert":"a"},{"insert":"\n","attributes":{"blockquote":true}}])"},
      {"unknown list value", R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"star","align":"right"}}])",
       R"([{"insert":"a"},{"insert":"\n","attributes":{"align":"right"}}])"},
      {"list not a text", R"([{"insert":"a"},{"insert":"\n","attributes":{"list":1}}])", R"([{"insert":"a\n"}])"},
      {"unknown align word", R"([{"insert":"a"},{"insert":"\n","attributes":{"align":"middle","header":2}}])",
       R"([{"insert":"a"},{"insert":"\n","attributes":{"header":2}}])"},
      {"indent real, negative, huge",
       R"([{"insert":"a"},{"insert":"\n","attributes":{"indent":2.0}},{"insert":"b"},{"insert":"\n","attributes":{"indent":-1}},)"
       R"({"insert":"c"},{"insert":"\n","attributes":{"indent":99999999999}},{"insert":"d"},{"insert":"\n","attributes":{"indent":1e300}}])",
       R"([{"insert":"a\nb\nc\nd\n"}])"},
      {"colour word", R"([{"insert":"a","attributes":{"color":"red","bold":true}},{"insert":"\n"}])",
       R"([{"insert":"a","attributes":{"bold":true}},{"insert":"\n"}])"},
      {"bad colour forms", R"([{"insert":"a","attributes":{"color":"#12345","background":"#gg0000"}},{"insert":"\n"}])",
       R"([{"insert":"a\n"}])"},
      {"script, font, link not texts; size a bool; height a text",
       R"([{"insert":"a","attributes":{"script":1,"font":{},"link":[],"size":true,"height":"1.5","italic":true}},{"insert":"\n"}])",
       R"([{"insert":"a","attributes":{"italic":true}},{"insert":"\n"}])"},
      {"image fields of the wrong kind",
       R"([{"insert":{"image":"missing","ref":"r1","width":"wide","rotation":"1","nw":"4","nh":[]}},{"insert":"\n"}])",
       R"([{"insert":{"image":"missing","ref":"r1"}},{"insert":"\n"}])"},
      {"image fields out of range",
       R"([{"insert":{"image":"missing","ref":"r1","width":1e300,"rotation":1e300,"nw":1e300,"nh":5}},{"insert":"\n"}])",
       R"([{"insert":{"image":"missing","ref":"r1","width":1.0}},{"insert":"\n"}])"},
      {"huge integers", R"([{"insert":"a","attributes":{"size":18446744073709551615}},{"insert":"\n"}])",
       R"([{"insert":"a","attributes":{"size":1.8446744073709552e+19}},{"insert":"\n"}])"},
      {"numbers beyond a double",
       R"([{"insert":"a","attributes":{"size":1e400,"height":-17976931348623159e292,"bold":true}},)"
       R"({"retain":1)" + std::string(400, '0') + R"(},{"insert":{"image":"missing","ref":"r1","nw":2.5e308,"width":0.5}},)"
       R"({"insert":"b","attributes":{"size":1.7976931348623157e308,"font":"1e400"}},{"insert":"\n"}])",
       R"([{"insert":"a","attributes":{"bold":true}},{"insert":{"image":"missing","ref":"r1","width":0.5}},)"
       R"({"insert":"b","attributes":{"size":1.7976931348623157e+308,"font":"1e400"}},{"insert":"\n"}])"},
      {"keys past the bound of one object",
       R"([{"insert":"a","attributes":{"bold":true,)" + [] {
         // 200 keys are enough to push `italic` past the bound, while `bold` stands before them
         // and is kept. The bound is per object: "b" gets its own `italic`.
         std::string junk;
         for (int i = 0; i < 200; ++i) junk += "\"k" + std::to_string(i) + "\":1,";
         return junk;
       }() + R"("italic":true}},{"insert":"b","attributes":{"italic":true}},{"insert":"\n"}])",
       R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b","attributes":{"italic":true}},{"insert":"\n"}])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundTrip(c.text), c.expected) << c.what;
  }
}

// Wraps `inner` in `depth` pairs of brackets: nested(2, "1") is "[[1]]".
std::string nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(DeltaReader, DeeplyNestedValuesAreDroppedAndTheRestIsRead) {
  // 200000 levels, put in three places: an attribute value, an image field and an operation of its
  // own. Only the value that is too deep goes; bold and the reference beside it stay. A parser
  // that recursed once per level could run out of stack here.
  const std::string deep = nested(200000, "1");
  const std::string text = R"([{"insert":"a","attributes":{"font":)" + deep + R"(,"bold":true}},)" +
                           R"({"insert":{"image":"missing","ref":"r1","width":)" + deep + R"(}},)" + deep +
                           R"(,{"insert":"\n"}])";
  EXPECT_EQ(roundTrip(text),
            R"([{"insert":"a","attributes":{"bold":true}},{"insert":{"image":"missing","ref":"r1"}},{"insert":"\n"}])");
  // This text and the one below both give the empty document, so the result alone doesn't show a
  // failed parse; `readable` does, for the one whose brackets are left open.
  EXPECT_TRUE(deltaToDocument(nested(1000000, "")).isEmptyDocument());
  DeltaReadInfo info;
  EXPECT_TRUE(deltaToDocument(std::string(1000000, '['), &info).isEmptyDocument());
  EXPECT_FALSE(info.readable);
}

// Objects with a great many keys are read in linear time: only the first keys of
// each are kept.
TEST(DeltaReader, VeryWideObjectsAreCutAndTheRestIsRead) {
  std::string junk;
  for (int i = 0; i < 1000000; ++i) junk += "\"k" + std::to_string(i) + "\":1,";
  // `italic` and `width` stand behind a million keys and are lost; `bold`, `image` and `ref` come
  // first and survive. Key order in the input thus decides what is kept.
  const std::string text = R"([{"insert":"a","attributes":{"bold":true,)" + junk + R"("italic":true}},)" +
                           R"({"insert":{"image":"missing","ref":"r1",)" + junk + R"("width":0.5}},{"insert":"\n"}])";
  EXPECT_EQ(roundTrip(text), R"([{"insert":"a","attributes":{"bold":true}},{"insert":{"image":"missing","ref":"r1"}},)"
                             R"({"insert":"\n"}])");
}

// Twenty megabytes: images, many short paragraphs, one long line and junk operations.
TEST(DeltaReader, LargeDocumentIsReadWhole) {
  std::string text = "[";
  // Five pictures of 2 MiB and the 6 MiB line at the end make about 17 million bytes; the list
  // lines bring the total past 20 million.
  const std::string picture = "data:image/png;base64," + std::string(2 * 1024 * 1024, 'A');
  for (int i = 0; i < 5; ++i) text += R"({"insert":{"image":")" + picture + R"(","ref":"r)" + std::to_string(i) + R"("}},)";
  for (int i = 0; i < 100000; ++i) {
    text += R"({"insert":"line )" + std::to_string(i) + R"("},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":5},)";
  }
  text += R"({"insert":")" + std::string(6 * 1024 * 1024, 'x') + R"(\n"}])";
  ASSERT_GT(text.size(), 20u * 1000 * 1000);

  RichDoc doc = deltaToDocument(text);
  // 100000 list items, the long line and the empty paragraph after the last break. The nodes are
  // indexed below, so a wrong count must stop the test.
  ASSERT_EQ(doc.nodes.size(), 100002u);
  EXPECT_EQ(doc.nodes[0].text.segments().size(), 6u);  // five images and "line 0"
  EXPECT_EQ(doc.nodes[99999].text.plainText(), "line 99999");
  EXPECT_EQ(doc.nodes[100000].text.plainText().size(), 6u * 1024 * 1024);
  // Written back, nothing is lost but the junk.
  std::optional<std::string> written = documentToDeltaText(doc);
  ASSERT_TRUE(written);
  EXPECT_EQ(deltaToDocument(*written), doc);
}

}  // namespace
}  // namespace app::richdoc
