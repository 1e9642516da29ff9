// Text and paragraph style commands on a live editor: what the stored text becomes,
// that each command is one undo step, and the carets the commands leave.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBlock>

#include "app/widgets/editor/paragraph_style_commands.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_style_commands.h"

using namespace app::widgets::editor;

namespace {

// Holds an editor built straight from a delta literal, without a controller. Positions passed to
// it are text document positions: a character, an inline image and a block's end take one each, so
// in "one\ntwo\n" the "t" of "two" is at 4.
struct Doc {
  explicit Doc(const char* delta) : editor(QString::fromUtf8(delta), QString()) { editor.resize(500, 400); }
  // The first setPosition moves both ends of the cursor, the second only the free end, so a
  // position below the anchor gives a backward selection. textCursor() returns a copy, so nothing
  // changes in the editor until setTextCursor.
  void select(int anchor, int position) {
    QTextCursor c = editor.textCursor();
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
  }
  void caret(int position) { select(position, position); }
  QString json() { return editor.currentDeltaJson().value_or(QStringLiteral("<none>")); }
  void undo() { editor.document()->undo(); }
  int caretPosition() const { return editor.textCursor().position(); }
  QTextBlock block(int n) const { return editor.document()->findBlockByNumber(n); }
  RichTextEditor editor;
};

// A macro, so that a failure is reported at the test's own line and a message can still be
// appended with <<. Both sides become std::string so that a mismatch prints as plain text.
#define EXPECT_JSON(doc, expected) EXPECT_EQ((doc).json().toStdString(), std::string(expected))

}  // namespace

// ---- font sizes -----------------------------------------------------------------

TEST(TextStyleCommands, FontSizeMatrix) {
  // "aaa" covers positions 0 to 3 and "bbb" 3 to 6, so the selection (0, 6) used below holds two
  // different sizes.
  const char* mixed = R"([{"insert":"aaa","attributes":{"size":19}},{"insert":"bbb","attributes":{"size":24}},{"insert":"\n"}])";
  struct Case {
    const char* name;
    std::vector<double> choices;
    // What the last applyFontSize call returns. It is 15 once the size attribute is gone, which is
    // the size reported for text that stores none.
    double shown;
    const char* expected;
  } cases[] = {
      {"19 over 19 and 24 gives all 19", {19}, 19, R"([{"insert":"aaabbb","attributes":{"size":19}},{"insert":"\n"}])"},
      {"19 twice removes the size", {19, 19}, 15, R"([{"insert":"aaabbb\n"}])"},
      {"15 only removes", {15}, 15, R"([{"insert":"aaabbb\n"}])"},
      {"24 then 32", {24, 32}, 32, R"([{"insert":"aaabbb","attributes":{"size":32}},{"insert":"\n"}])"},
  };
  for (const Case& c : cases) {
    Doc doc(mixed);
    doc.select(0, 6);
    double shown = 0;
    // The choices run one after another on the same selection. With {19, 19} the first call makes
    // all six characters 19; the second finds 19 everywhere and removes it, so 15 is returned.
    for (const double size : c.choices) shown = applyFontSize(doc.editor, size);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_JSON(doc, c.expected) << c.name;
    // Undoes exactly as many times as there were choices. A command that left two undo steps would
    // stop short of the mixed text here.
    for (std::size_t i = 0; i < c.choices.size(); ++i) doc.undo();
    EXPECT_JSON(doc, mixed) << c.name << ": each choice is one undo step";
  }
}

TEST(TextStyleCommands, FontSizeAtACaretIsForTheTextTypedNext) {
  Doc doc(R"([{"insert":"ab\n"}])");
  // The caret stands between "a" and "b". With nothing selected the size waits for the next typed
  // character, so only "x" gets 24 and its neighbours stay as they were.
  doc.caret(1);
  EXPECT_EQ(applyFontSize(doc.editor, 24), 24);
  QTest::keyClicks(&doc.editor, QStringLiteral("x"));
  EXPECT_JSON(doc, R"([{"insert":"a"},{"insert":"x","attributes":{"size":24}},{"insert":"b\n"}])");
}

TEST(TextStyleCommands, FontSizeShownForTheCaret) {
  // "big" fills 0 to 3, "small" 3 to 8, the first block ends at 8 and the empty block starts at 9.
  // On the border at 3 the character before the caret decides, giving 24; at 0 there is none
  // before, so the one after it counts.
  Doc doc(R"([{"insert":"big","attributes":{"size":24}},{"insert":"small\n\n"}])");
  struct Case {
    int position;
    double size;
  } cases[] = {{0, 24}, {1, 24}, {3, 24}, {4, 15}, {9, 15} /* empty block */};
  for (const Case& c : cases) {
    doc.caret(c.position);
    EXPECT_EQ(fontSizeAt(doc.editor.textCursor()), c.size) << c.position;
  }
}

TEST(TextStyleCommands, SizesAreReadAtTheEndsOfASelectionInEitherDirection) {
  // Positions: "a" 0, "b" 1, block end 2, "c" 3, block end 4, "d" 5, "e" 6. The range 1 to 6 stops
  // before "e", so 19 is not reported, and the 40 of the middle block is left out too.
  Doc doc(R"([{"insert":"a","attributes":{"size":12}},{"insert":"b","attributes":{"size":13}},{"insert":"\n"},)"
          R"({"insert":"c","attributes":{"size":40}},{"insert":"\n"},)"
          R"({"insert":"d","attributes":{"size":16}},{"insert":"e","attributes":{"size":19}},{"insert":"\n"}])");
  // From "b" in the first block to after "d" in the third: the middle block is not examined.
  const std::vector<double> expected = {13, 16};
  EXPECT_EQ(existingFontSizes(*doc.editor.document(), 1, 6), expected);
  // Swapped ends give the same list in document order, not {16, 13}.
  EXPECT_EQ(existingFontSizes(*doc.editor.document(), 6, 1), expected);
}

// ---- inline styles ----------------------------------------------------------------

TEST(TextStyleCommands, ToggleAddsUnlessAllSelectedTextHasTheStyle) {
  Doc doc(R"([{"insert":"ab","attributes":{"bold":true}},{"insert":"cd\n"}])");
  // The selection mixes bold "ab" with plain "cd", so the first toggle adds bold to all four. The
  // second then finds bold everywhere and removes it.
  doc.select(0, 4);
  toggleInlineStyle(doc.editor, InlineStyle::bold);
  EXPECT_JSON(doc, R"([{"insert":"abcd","attributes":{"bold":true}},{"insert":"\n"}])");
  toggleInlineStyle(doc.editor, InlineStyle::bold);
  EXPECT_JSON(doc, R"([{"insert":"abcd\n"}])");
  doc.select(1, 3);
  toggleInlineStyle(doc.editor, InlineStyle::superscript);
  // Superscript and subscript share the single "script" attribute, so the second toggle replaces
  // the first value instead of adding to it.
  toggleInlineStyle(doc.editor, InlineStyle::subscript);
  EXPECT_JSON(doc, R"([{"insert":"a"},{"insert":"bc","attributes":{"script":"sub"}},{"insert":"d\n"}])");
}

TEST(TextStyleCommands, ToggleAtACaretStylesTheTextTypedNext) {
  Doc doc(R"([{"insert":"ab\n"}])");
  doc.caret(2);
  toggleInlineStyle(doc.editor, InlineStyle::italic);
  QTest::keyClicks(&doc.editor, QStringLiteral("c"));
  EXPECT_JSON(doc, R"([{"insert":"ab"},{"insert":"c","attributes":{"italic":true}},{"insert":"\n"}])");
}

// The ends go directly to toggleInlineCode, not through a selection. Equal ends widen to one
// character: 1, 1 takes "b", the one after the caret, while 5, 5 has none after it and takes "e".
// Ranges with no text or reaching into a second block return false and leave the text alone.
TEST(TextStyleCommands, InlineCodeToggleTable) {
  const char* plain = R"([{"insert":"abcde\n"}])";
  const char* allCode = R"([{"insert":"abcde","attributes":{"code":true}},{"insert":"\n"}])";
  struct Case {
    const char* name;
    const char* start;
    int anchor;
    int position;
    bool changes;
    const char* expected;
  } cases[] = {
      {"caret between the first and second character toggles the second", plain, 1, 1, true,
       R"([{"insert":"a"},{"insert":"b","attributes":{"code":true}},{"insert":"cde\n"}])"},
      {"caret at the end toggles the last character", plain, 5, 5, true,
       R"([{"insert":"abcd"},{"insert":"e","attributes":{"code":true}},{"insert":"\n"}])"},
      {"the middle three of a code run become plain", allCode, 1, 4, true,
       R"([{"insert":"a","attributes":{"code":true}},{"insert":"bcd"},{"insert":"e","attributes":{"code":true}},{"insert":"\n"}])"},
      {"a backward selection is the same range", allCode, 4, 1, true,
       R"([{"insert":"a","attributes":{"code":true}},{"insert":"bcd"},{"insert":"e","attributes":{"code":true}},{"insert":"\n"}])"},
      {"an empty block", R"([{"insert":"\n"}])", 0, 0, false, R"([{"insert":"\n"}])"},
      {"a selection across two blocks", R"([{"insert":"ab\ncd\n"}])", 1, 4, false, R"([{"insert":"ab\ncd\n"}])"},
  };
  for (const Case& c : cases) {
    Doc doc(c.start);
    EXPECT_EQ(toggleInlineCode(*doc.editor.document(), c.anchor, c.position, false), c.changes) << c.name;
    EXPECT_JSON(doc, c.expected) << c.name;
  }
}

TEST(TextStyleCommands, InlineCodeToggleIsUndoableAndTogglesBack) {
  Doc doc(R"([{"insert":"abcde","attributes":{"code":true}},{"insert":"\n"}])");
  const QString before = doc.json();
  doc.select(1, 4);
  toggleInlineStyle(doc.editor, InlineStyle::code);
  // Without this check a toggle that did nothing would also pass the comparison after the undo.
  EXPECT_NE(doc.json(), before);
  EXPECT_TRUE(doc.editor.document()->isUndoAvailable());
  doc.undo();
  EXPECT_EQ(doc.json(), before);
  // The redo makes "bcd" plain again. The next toggle takes its range from the editor, so it
  // relies on those three characters still being selected after the undo and redo.
  doc.editor.document()->redo();
  toggleInlineStyle(doc.editor, InlineStyle::code);
  EXPECT_EQ(doc.json(), before) << "toggling the same three again makes all five code";
}

TEST(TextStyleCommands, InlineCodeKeepsAnInlineImageInItsPlace) {
  Doc doc(R"([{"insert":"a"},{"insert":{"image":"data:image/png;base64,AAAA"}},{"insert":"b\n"}])");
  // The image takes position 1, so 0 to 3 spans "a", the image and "b". The text on both sides
  // gets the code attribute, the image gets none.
  EXPECT_TRUE(toggleInlineCode(*doc.editor.document(), 0, 3, false));
  EXPECT_JSON(doc, R"([{"insert":"a","attributes":{"code":true}},{"insert":{"image":"data:image/png;base64,AAAA"}},)"
                   R"({"insert":"b","attributes":{"code":true}},{"insert":"\n"}])");
}

// ---- headings and clear format --------------------------------------------------------

TEST(TextStyleCommands, HeaderLevelsApplyToParagraphBlocksOnly) {
  Doc doc(R"([{"insert":"title\nitem"},{"insert":"\n","attributes":{"list":"bullet"}}])");
  // The target is the block passed in, not the block of the caret. Level 0 further down turns the
  // heading back into a plain paragraph.
  EXPECT_TRUE(applyHeader(*doc.editor.document(), doc.block(0), 3, false));
  EXPECT_EQ(headerLevelOf(doc.block(0)), 3);
  EXPECT_JSON(doc, R"([{"insert":"title"},{"insert":"\n","attributes":{"header":3}},{"insert":"item"},{"insert":"\n","attributes":{"list":"bullet"}}])");
  EXPECT_TRUE(applyHeader(*doc.editor.document(), doc.block(0), 0, false));
  EXPECT_FALSE(applyHeader(*doc.editor.document(), doc.block(1), 2, false)) << "a list item keeps its kind";
  EXPECT_JSON(doc, R"([{"insert":"title\nitem"},{"insert":"\n","attributes":{"list":"bullet"}}])");
}

TEST(TextStyleCommands, ClearFormatRemovesInlineStylesAndKeepsImagesAndBlocks) {
  Doc doc(R"([{"insert":"go","attributes":{"link":"https://example.com","bold":true}},)"
          R"({"insert":{"image":"data:image/png;base64,AAAA"}},{"insert":"big","attributes":{"size":24,"color":"#ff0000"}},)"
          R"({"insert":"\n","attributes":{"header":2,"align":"center"}}])");
  // "go" takes 0 to 2, the image 2 to 3 and "big" 3 to 6, so this selects the whole line. Header
  // and alignment are stored on the line break, outside the inline styles, and stay.
  doc.select(0, 6);
  EXPECT_TRUE(clearFormat(doc.editor));
  EXPECT_JSON(doc, R"([{"insert":"go"},{"insert":{"image":"data:image/png;base64,AAAA"}},{"insert":"big"},)"
                   R"({"insert":"\n","attributes":{"header":2,"align":"center"}}])");
  doc.caret(1);
  EXPECT_FALSE(clearFormat(doc.editor)) << "a caret examines no character";
}

// ---- paragraph styles -----------------------------------------------------------------

TEST(ParagraphStyleCommands, AlignmentChangesOnlyTheExtentBlock) {
  Doc doc(R"([{"insert":"one\ntwo\n"}])");
  // The anchor is in "one" and the free end, 5, is after the "t" of "two". Only the block holding
  // the free end is aligned.
  doc.select(1, 5);
  EXPECT_TRUE(applyAlignment(doc.editor, app::richdoc::TextAlign::center));
  EXPECT_JSON(doc, R"([{"insert":"one\ntwo"},{"insert":"\n","attributes":{"align":"center"}}])");
}

TEST(ParagraphStyleCommands, LineHeightReplacesAndDefaultRemovesEveryFactor) {
  // The height is stored on the characters, not on the line break. Two factors, 2 and 3, show that
  // one call replaces both, after which the equal runs merge into "abcd".
  Doc doc(R"([{"insert":"ab","attributes":{"height":2}},{"insert":"cd","attributes":{"height":3}},{"insert":"\n"}])");
  doc.select(0, 4);
  EXPECT_TRUE(applyLineHeight(doc.editor, 1.5));
  EXPECT_JSON(doc, R"([{"insert":"abcd","attributes":{"height":1.5}},{"insert":"\n"}])");
  EXPECT_TRUE(clearLineHeight(doc.editor));
  EXPECT_JSON(doc, R"([{"insert":"abcd\n"}])");
}

TEST(ParagraphStyleCommands, QuoteToggleMakesAHeadingAQuoteAndThenBodyText) {
  Doc doc(R"([{"insert":"head"},{"insert":"\n","attributes":{"header":2}}])");
  doc.caret(1);
  EXPECT_TRUE(toggleBlockquote(doc.editor));
  EXPECT_JSON(doc, R"([{"insert":"head"},{"insert":"\n","attributes":{"blockquote":true}}])");
  // Switching the quote off does not bring the heading back, since the first toggle replaced it.
  // Level 2 returns only through the two undos below.
  EXPECT_TRUE(toggleBlockquote(doc.editor));
  EXPECT_JSON(doc, R"([{"insert":"head\n"}])");
  doc.undo();
  doc.undo();
  EXPECT_JSON(doc, R"([{"insert":"head"},{"insert":"\n","attributes":{"header":2}}])");
}

TEST(ParagraphStyleCommands, DividerLineInsertion) {
  // Spliced into the expected texts. A divider is a block of its own but is stored without a "\n"
  // after it.
  const char* rule = R"({"insert":{"horizontal_rule":true}})";
  struct Case {
    const char* name;
    const char* start;
    int caret;
    std::string expected;
    // The divider counts as a block. Splitting "abcdef" at 3 gives "abc" as 0, the divider as 1
    // and "def" as 2, so the caret ends in 2. Where no text follows the caret, as on the empty
    // line or at the end of "abc", it ends in the divider's own block, 1.
    int caretBlock;  // the block the caret ends in
    int caretOffset;
  } cases[] = {
      {"an empty line becomes the line", R"([{"insert":"a\n\nb\n"}])", 2,
       std::string(R"([{"insert":"a\n"},)") + rule + R"(,{"insert":"b\n"}])", 1, 0},
      {"after the third of six letters", R"([{"insert":"abcdef\n"}])", 3,
       std::string(R"([{"insert":"abc\n"},)") + rule + R"(,{"insert":"def\n"}])", 2, 0},
      {"at offset 0 before the line", R"([{"insert":"abc\n"}])", 0,
       std::string("[") + rule + R"(,{"insert":"abc\n"}])", 1, 0},
      {"at the end after the line", R"([{"insert":"abc\n"}])", 3,
       std::string(R"([{"insert":"abc\n"},)") + rule + "]", 1, 0},
      {"a heading split: the second part is body text", R"([{"insert":"abcd"},{"insert":"\n","attributes":{"header":1}}])",
       2, std::string(R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":1}},)") + rule + R"(,{"insert":"cd\n"}])", 2, 0},
  };
  for (const Case& c : cases) {
    Doc doc(c.start);
    doc.caret(c.caret);
    const QString before = doc.json();
    EXPECT_TRUE(insertHorizontalRule(doc.editor)) << c.name;
    EXPECT_EQ(doc.json().toStdString(), c.expected) << c.name;
    const QTextCursor caret = doc.editor.textCursor();
    EXPECT_EQ(caret.blockNumber(), c.caretBlock) << c.name;
    EXPECT_EQ(caret.positionInBlock(), c.caretOffset) << c.name;
    // An insertion may split a block, add the divider and turn the second part into body text. One
    // undo has to take all of that back.
    doc.undo();
    EXPECT_EQ(doc.json(), before) << c.name << ": one undo step";
  }
}

TEST(ParagraphStyleCommands, DividerLineNeedsACaretInOneParagraphBlock) {
  Doc list(R"([{"insert":"item"},{"insert":"\n","attributes":{"list":"bullet"}}])");
  list.caret(2);
  EXPECT_FALSE(insertHorizontalRule(list.editor));
  Doc two(R"([{"insert":"ab\ncd\n"}])");
  // Runs from inside "ab" to inside "cd". Both blocks are paragraphs, so the selection across two
  // blocks is what gets refused.
  two.select(1, 4);
  EXPECT_FALSE(insertHorizontalRule(two.editor));
}

TEST(ParagraphStyleCommands, ListButtonsToggleTheExtentBlock) {
  Doc doc(R"([{"insert":"x\n"}])");
  EXPECT_TRUE(toggleList(doc.editor, app::richdoc::ListKind::bullet));
  EXPECT_JSON(doc, R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"bullet"}}])");
  // Choosing the other kind switches the item directly, without passing through a paragraph. Only
  // choosing the kind it already has removes the list.
  EXPECT_TRUE(toggleList(doc.editor, app::richdoc::ListKind::ordered));
  EXPECT_JSON(doc, R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"ordered"}}])");
  EXPECT_TRUE(toggleList(doc.editor, app::richdoc::ListKind::ordered));
  EXPECT_JSON(doc, R"([{"insert":"x\n"}])");
}

// ---- the restyle pass ---------------------------------------------------------------------

TEST(EditorStylesheet, SpacingFollowsTheBlockBefore) {
  Doc doc(R"([{"insert":"one\ntwo\nthree\n"}])");
  // Looks the block up at every call, so each check reads the format as the latest command left
  // it.
  auto top = [&doc](int n) { return doc.block(n).blockFormat().topMargin(); };
  auto bottom = [&doc](int n) { return doc.block(n).blockFormat().bottomMargin(); };
  EXPECT_EQ(top(1), 10);
  // Only block 0 is changed, yet the top margin of block 1 must drop from 10 to 8, so the restyle
  // has to reach the block after the edited one.
  applyHeader(*doc.editor.document(), doc.block(0), 1, false);
  EXPECT_EQ(top(0), 10) << "a first heading starts 10 below the top, not 40";
  EXPECT_EQ(top(1), 8) << "no space above a paragraph after a heading; the heading's 8 below";
  applyHeader(*doc.editor.document(), doc.block(1), 2, false);
  // The level 2 heading's own 32 above plus the 8 that the heading before it leaves below, 40 in
  // total.
  EXPECT_EQ(top(1), 32 + 8);
  EXPECT_EQ(top(2), 8);
  // toggleBlockquote works on the caret's block, unlike applyHeader, so the caret has to be moved
  // first.
  doc.caret(doc.block(2).position());
  toggleBlockquote(doc.editor);
  EXPECT_EQ(top(2), 8 + 12) << "a quote adds its own 12 above";
  EXPECT_EQ(bottom(2), 0) << "the last block has no space below";
  // A second quote line right after the first has no space between them.
  Doc quotes(R"([{"insert":"a\nb\n"}])");
  quotes.caret(0);
  toggleBlockquote(quotes.editor);
  // "a" and its block end take 0 and 1, so 2 is the start of "b". Once both are quotes, the first
  // keeps 10 + 12 = 22 above and the second gets neither part.
  quotes.caret(2);
  toggleBlockquote(quotes.editor);
  EXPECT_EQ(quotes.block(1).blockFormat().topMargin(), 0);
  EXPECT_EQ(quotes.block(0).blockFormat().topMargin(), 10 + 12);
}

TEST(EditorStylesheet, HeadingLookIsDerivedAndNotStored) {
  Doc doc(R"([{"insert":"abc\n"}])");
  applyHeader(*doc.editor.document(), doc.block(0), 1, false);
  // Reads the format shown on screen, which carries 30 pixels and bold. The stored text checked
  // below has only the header attribute, with no size or bold on "abc".
  const QTextCharFormat chars = doc.block(0).begin().fragment().charFormat();
  EXPECT_EQ(chars.property(QTextFormat::FontPixelSize).toInt(), 30);
  EXPECT_EQ(chars.fontWeight(), QFont::Bold);
  EXPECT_JSON(doc, R"([{"insert":"abc"},{"insert":"\n","attributes":{"header":1}}])");
}

TEST(TextStyleCommands, ACommandOnAFreshEditorFirstPutsTheCaretIntoText) {
  Doc doc(R"([{"insert":{"horizontal_rule":true}},{"insert":"abc\n"}])");
  doc.caret(0);
  // The test proves nothing unless the caret really starts in the divider, hence the assertion.
  // The command then moves it to "abc" and aligns that block.
  ASSERT_EQ(doc.editor.textCursor().blockNumber(), 0);
  applyAlignment(doc.editor, app::richdoc::TextAlign::right);
  EXPECT_EQ(doc.editor.textCursor().blockNumber(), 1);
  EXPECT_JSON(doc, R"([{"insert":{"horizontal_rule":true}},{"insert":"abc"},{"insert":"\n","attributes":{"align":"right"}}])");
}

TEST(ParagraphStyleCommands, NumeralStyleCoversTheListRunAndOnlyOrderedItems) {
  Doc doc(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},)"
          R"({"insert":"b"},{"insert":"\n","attributes":{"list":"bullet"}},)"
          R"({"insert":"c"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},)"
          R"({"insert":"p\nd"},{"insert":"\n","attributes":{"list":"ordered"}}])");
  // The run is the three list items before the paragraph "p": "a", "b" and "c". All three are
  // counted, but the bullet "b" is not written, which gives 3 and 2. "d" lies beyond the paragraph
  // and keeps its numeral.
  const NumeralStyleResult r =
      applyListNumeralStyle(doc.editor, doc.block(0), app::richdoc::ListNumeralStyle::chinese, false);
  EXPECT_EQ(r.blockItems, 3);
  EXPECT_EQ(r.written, 2);
  EXPECT_JSON(doc, R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered","numeral":"chinese"}},)"
                   R"({"insert":"b"},{"insert":"\n","attributes":{"list":"bullet"}},)"
                   R"({"insert":"c"},{"insert":"\n","attributes":{"list":"ordered","indent":1,"numeral":"chinese"}},)"
                   R"({"insert":"p\nd"},{"insert":"\n","attributes":{"list":"ordered"}}])");
  EXPECT_EQ(listNumeralStyleLogLine(app::richdoc::ListNumeralStyle::chinese, r.blockItems, r.written).toStdString(),
            "[EDITOR] 列表编号样式 → chinese（整块 3 项，其中已写 2 项 ✓）");
  EXPECT_EQ(applyListNumeralStyle(doc.editor, doc.block(1), app::richdoc::ListNumeralStyle::western, false).written, 0)
      << "a bullet item is no target";
  // With false as the last argument a paragraph is left alone; the next test passes true and gets
  // an ordered item from one.
  EXPECT_EQ(applyListNumeralStyle(doc.editor, doc.block(3), app::richdoc::ListNumeralStyle::multiLevel, false).written, 0)
      << "a paragraph from a numeral tap is no list";
}

TEST(ParagraphStyleCommands, NumeralStyleFromTheToolbarMakesAParagraphAnOrderedItem) {
  Doc doc(R"([{"insert":"p\n"},{"insert":"code"},{"insert":"\n","attributes":{"code-block":"plain"}}])");
  doc.caret(0);
  // The empty block argument leaves the choice of target to the caret, here in "p". The paragraph
  // becomes an ordered item with the numeral in the same call, counted as one written.
  EXPECT_EQ(applyListNumeralStyle(doc.editor, {}, app::richdoc::ListNumeralStyle::multiLevel, true).written, 1);
  doc.caret(doc.block(1).position());
  // The caret is now in the code block, which is not converted even with true: nothing is written
  // and its line is stored as before.
  EXPECT_EQ(applyListNumeralStyle(doc.editor, {}, app::richdoc::ListNumeralStyle::multiLevel, true).written, 0);
  EXPECT_JSON(doc, R"([{"insert":"p"},{"insert":"\n","attributes":{"list":"ordered","numeral":"multiLevel"}},)"
                   R"({"insert":"code"},{"insert":"\n","attributes":{"code-block":"plain"}}])");
}
