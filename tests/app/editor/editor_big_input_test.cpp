// Stored texts far bigger than usual: the editor loads them, draws them, takes a
// keystroke and gives back the same text. Nothing here is timed; a freeze shows up as the
// test's time-out.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <memory>

#include "app/core/richdoc/delta_writer.h"
#include "app/widgets/editor/code_block_frame.h"
#include "app/widgets/editor/code_block_layout.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/qt_test_util.h"

using namespace app::richdoc;
using namespace app::widgets::editor;

namespace {

// Gives the text in the writer's own form, which exercise() needs because it compares the editor's
// output with its input character by character.
QString written(const RichDoc& doc) { return QString::fromStdString(documentToDeltaText(doc).value()); }

// Kind and indent repeat with periods of 3 and 4, so neighbours keep differing and all twelve
// combinations that occur come round. Item 5, for example, is ordered at indent 1.
RichDoc listItems(int count) {
  RichDoc doc;
  for (int i = 0; i < count; ++i) {
    doc.nodes.push_back(DocNode::listItem(i % 3 == 0 ? ListKind::bullet : ListKind::ordered,
                                          RichText("item " + std::to_string(i)), i % 4));
  }
  return doc;
}

RichDoc codeBlock(int lines) {
  std::string text;
  // The newline goes before each line but the first, so the text does not end in one and the node
  // has exactly `lines` lines.
  for (int i = 0; i < lines; ++i) text += (i ? "\n" : "") + std::string("int x") + std::to_string(i) + " = 0;";
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("before")));
  DocNode code = DocNode::paragraph(RichText(text), BlockType::code);
  code.codeTitle = "cpp";
  doc.nodes.push_back(std::move(code));
  doc.nodes.push_back(DocNode::paragraph(RichText("after")));
  return doc;
}

// Blocks 0 to depth - 1 are list items, and the next `depth` blocks are paragraphs. Each group
// goes one level deeper at every step.
RichDoc deepIndents(int depth) {
  RichDoc doc;
  for (int i = 0; i < depth; ++i) {
    doc.nodes.push_back(DocNode::listItem(ListKind::ordered, RichText("level " + std::to_string(i)), i));
  }
  for (int i = 0; i < depth; ++i) {
    DocNode p = DocNode::paragraph(RichText("indented " + std::to_string(i)));
    p.indent = i;
    doc.nodes.push_back(std::move(p));
  }
  return doc;
}

// About 25 MB: mostly one inline picture as a data URI, as pasted screenshots give.
RichDoc hugeDocument() {
  RichDoc doc;
  RichText text("a picture: ");
  InlineImagePlaceholder image;
  // This gives 25,165,824 characters. The paragraphs below add 2,000 times 480, or 960,000 more,
  // which takes the text past the 25,000,000 that the test asks for.
  image.dataUri = "data:image/png;base64," + std::string(24 * 1024 * 1024, 'A');
  text.appendImage(image);
  doc.nodes.push_back(DocNode::paragraph(std::move(text)));
  for (int i = 0; i < 2000; ++i) {
    doc.nodes.push_back(DocNode::paragraph(RichText(std::string(480, char('a' + i % 26)))));
  }
  return doc;
}

// Loads, draws, edits and undoes on one stored text. `keystrokeBlock` counts from zero and must
// name an existing block, as the key goes to the start of that one.
void exercise(const QString& stored, int keystrokeBlock) {
  RichTextEditor editor(stored, QString());
  editor.resize(700, 500);
  editor.show();
  testutil::drainEvents(1);
  EXPECT_EQ(editor.currentDeltaJson(), stored);
  EXPECT_FALSE(editor.grab().isNull());
  // The first grab draws only the top of the document, so a second one is taken at the very end.
  editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
  EXPECT_FALSE(editor.grab().isNull());
  QTextCursor c(editor.document()->findBlockByNumber(keystrokeBlock));
  editor.setTextCursor(c);
  QTest::keyClick(&editor, 'z');
  testutil::drainEvents(1);
  const QString edited = editor.currentDeltaJson().value_or(QString());
  EXPECT_NE(edited, stored);
  // The letter joins text that is already there and needs no escaping, so the stored form grows by
  // exactly one character and no new op appears.
  EXPECT_EQ(edited.size(), stored.size() + 1);
  editor.undoEdit();
  testutil::drainEvents(1);
  EXPECT_EQ(editor.currentDeltaJson(), stored);
}

}  // namespace

TEST(EditorBigInput, TenThousandListItems) { exercise(written(listItems(10'000)), 9'999); }

TEST(EditorBigInput, ACodeBlockOfFiveThousandLines) {
  const QString stored = written(codeBlock(5'000));
  // Block 0 is "before", so block 2,500 lies in the middle of the code and holds "int x2499 = 0;".
  exercise(stored, 2'500);
  RichTextEditor editor(stored, QString());
  editor.resize(700, 500);
  const QTextBlock line = editor.document()->findBlockByNumber(1);
  ASSERT_EQ(codeBlockLineCount(line), 5'000);
  editor.codeBlocks()->setCollapsed(line, true);
  EXPECT_FALSE(editor.grab().isNull());
  // Collapsed, the height must no longer depend on the 5,000 lines. Expanded again, each of them
  // has to count for more than 15 on average, 75,000 in all.
  EXPECT_LT(editor.document()->size().height(), 300);
  editor.codeBlocks()->setCollapsed(line, false);
  EXPECT_GT(editor.document()->size().height(), 5'000 * 15);
  EXPECT_EQ(editor.currentDeltaJson(), stored);
}

TEST(EditorBigInput, FiftyLevelsOfIndent) {
  const QString stored = written(deepIndents(50));
  // Block 49 is the last and deepest of the list items. The Tab further down goes to the deepest
  // paragraph instead.
  exercise(stored, 49);
  RichTextEditor editor(stored, QString());
  editor.resize(400, 500);
  QTextCursor c(editor.document()->lastBlock());
  editor.setTextCursor(c);
  QTest::keyClick(&editor, Qt::Key_Tab);  // a 51st level: still no trouble
  EXPECT_FALSE(editor.grab().isNull());
}

TEST(EditorBigInput, ATwentyFiveMegabyteDocument) {
  const QString stored = written(hugeDocument());
  // Stops the test if the text came out smaller than its name claims, since the run would then
  // prove little.
  ASSERT_GT(stored.size(), 25 * 1000 * 1000);
  exercise(stored, 1'000);
}
