// Renders a document with every block kind the editor shows, for people to look at.
#include <gtest/gtest.h>

#include "app/widgets/controls/theme_scope.h"
#include <QTextBlock>

#include "app/widgets/editor/rich_text_editor.h"
#include "support/screenshot.h"

using namespace app::widgets::editor;

namespace {
// The document both full-size pictures share, as one Delta JSON array cut into adjacent raw
// literals that the compiler joins. Each piece but the last must end with the comma that parts it
// from the next one. Block attributes sit on the "\n" insert that ends the block, so {"header":1}
// on "\n" styles the heading text before it. The plain paragraphs between the ordered lists part
// the default, chinese and multiLevel numerals.
const QString& blockKinds() {
  static const QString text = QStringLiteral(
      R"([{"insert":"标题一 Heading"},{"insert":"\n","attributes":{"header":1}},)"
      R"({"insert":"Body text with "},{"insert":"bold","attributes":{"bold":true}},{"insert":", "},)"
      R"({"insert":"italic","attributes":{"italic":true}},{"insert":", "},{"insert":"underline","attributes":{"underline":true}},)"
      R"({"insert":", "},{"insert":"strike","attributes":{"strike":true}},{"insert":", "},)"
      R"({"insert":"inline code","attributes":{"code":true}},{"insert":", "},{"insert":"a link","attributes":{"link":"https://example.com"}},)"
      R"({"insert":", "},{"insert":"red","attributes":{"color":"#e53935"}},{"insert":", "},)"
      R"({"insert":"marked","attributes":{"background":"#fff59d"}},{"insert":", 24px","attributes":{"size":24}},)"
      R"({"insert":" and x"},{"insert":"2","attributes":{"script":"super"}},{"insert":".\n"},)"
      R"({"insert":"标题二"},{"insert":"\n","attributes":{"header":2}},)"
      R"({"insert":"居中的正文"},{"insert":"\n","attributes":{"align":"center"}},)"
      R"({"insert":"缩进一级的正文"},{"insert":"\n","attributes":{"indent":1}},)"
      R"({"insert":"引用第一行"},{"insert":"\n","attributes":{"blockquote":true}},)"
      R"({"insert":"引用第二行"},{"insert":"\n","attributes":{"blockquote":true}},)"
      R"({"insert":"第一项"},{"insert":"\n","attributes":{"list":"ordered"}},)"
      R"({"insert":"子项"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},)"
      R"({"insert":"孙项"},{"insert":"\n","attributes":{"list":"ordered","indent":2}},)"
      R"({"insert":"第二项"},{"insert":"\n","attributes":{"list":"ordered"}},)"
      R"({"insert":"另一个列表：\n"},{"insert":"中文编号"},{"insert":"\n","attributes":{"list":"ordered","numeral":"chinese"}},)"
      R"({"insert":"中文子项"},{"insert":"\n","attributes":{"list":"ordered","indent":1,"numeral":"chinese"}},)"
      R"({"insert":"多级列表：\n"},{"insert":"多级"},{"insert":"\n","attributes":{"list":"ordered","numeral":"multiLevel"}},)"
      R"({"insert":"多级子项"},{"insert":"\n","attributes":{"list":"ordered","indent":1,"numeral":"multiLevel"}},)"
      R"({"insert":"多级孙项"},{"insert":"\n","attributes":{"list":"ordered","indent":2,"numeral":"multiLevel"}},)"
      R"({"insert":"无序项"},{"insert":"\n","attributes":{"list":"bullet"}},)"
      R"({"insert":"无序子项"},{"insert":"\n","attributes":{"list":"bullet","indent":1}},)"
      R"({"insert":"已完成的任务"},{"insert":"\n","attributes":{"list":"checked"}},)"
      R"({"insert":"未完成的任务"},{"insert":"\n","attributes":{"list":"unchecked"}},)"
      R"({"insert":{"horizontal_rule":true}},)"
      R"({"insert":"int main() {"},{"insert":"\n","attributes":{"code-block":"cpp"}},)"
      R"({"insert":"  return 0;"},{"insert":"\n","attributes":{"code-block":"cpp"}},)"
      R"({"insert":"}"},{"insert":"\n","attributes":{"code-block":"cpp"}},)"
      R"({"insert":{"file":"report.pdf"}},{"insert":"最后一段\n"}])");
  // The string is a function-local static, so the reference stays valid after the return.
  return text;
}
}  // namespace

// Takes two pictures: the full document, and an editor holding one empty paragraph, where the text
// passed as second argument has room to show. Only the saving is checked; a wrongly drawn block
// does not fail the test and has to be spotted in the picture.
TEST(EditorScreenshot, EveryBlockKindLightTheme) {
  RichTextEditor editor(blockKinds(), QStringLiteral("文档正文"));
  editor.resize(720, 1300);
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_blocks_light"), editor).isEmpty());

  RichTextEditor empty(QStringLiteral(R"([{"insert":"\n"}])"), QStringLiteral("文档正文"));
  empty.resize(400, 120);
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_placeholder_light"), empty).isEmpty());
}

TEST(EditorScreenshot, EveryBlockKindDarkTheme) {
  // The page is declared before the editor it parents, so the editor is destroyed first and leaves
  // the page's child list. In the other order the page would try to delete an object on the stack.
  QWidget page;
  app::widgets::setThemeBrightness(&page, app::widgets::Brightness::dark);
  RichTextEditor editor(blockKinds(), QStringLiteral("文档正文"), nullptr, &page);
  // No layout joins the two widgets, so page and editor are given the same size by hand.
  page.resize(720, 1300);
  editor.resize(720, 1300);
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_blocks_dark"), editor).isEmpty());
}

namespace {
// A quote and a code block indented from a later line, code lines stored with CR LF, and
// a list nested one level per item.
const QString& movedBlocks() {
  // Built once by the lambda, on the first call. With one block per "\n", the quotes are blocks 0
  // and 1, the text is 2, the code lines are 3 to 5 and the list is 6 to 13; moveBlocks relies on
  // these numbers.
  static const QString text = [] {
    QString t = QStringLiteral(
        R"([{"insert":"引用第一行"},{"insert":"\n","attributes":{"blockquote":true}},)"
        R"({"insert":"引用第二行"},{"insert":"\n","attributes":{"blockquote":true}},)"
        R"({"insert":"正文\n"},)"
        R"({"insert":"int a = 0;\r"},{"insert":"\n","attributes":{"code-block":"plain"}},)"
        R"({"insert":"\r"},{"insert":"\n","attributes":{"code-block":"plain"}},)"
        R"({"insert":"return a;\r"},{"insert":"\n","attributes":{"code-block":"plain"}},)");
    for (int i = 0; i < 8; ++i) {
      // One arg() call fills both %1 markers, so i = 2 gives an item with the text "第 2 层" at
      // indent 2.
      t += QStringLiteral(R"({"insert":"第 %1 层"},{"insert":"\n","attributes":{"list":"ordered","indent":%1,"numeral":"multiLevel"}},)")
               .arg(i);
    }
    // Closes the array; the pieces before it all end with a comma.
    t += QStringLiteral(R"({"insert":"最后一段\n"}])");
    return t;
  }();
  return text;
}

// Puts the caret in the second quote line and indents twice, then in the third code line and
// indents once. The caret goes to a line after the first of each block on purpose. Block numbers
// count from 0 and must match movedBlocks.
void moveBlocks(RichTextEditor& editor) {
  QTextCursor c(editor.document()->findBlockByNumber(1));
  editor.setTextCursor(c);
  (void)editor.clipboardOp(QStringLiteral("indent"));
  (void)editor.clipboardOp(QStringLiteral("indent"));
  // The block is looked up afresh, after the edits to the quote.
  c = QTextCursor(editor.document()->findBlockByNumber(5));
  editor.setTextCursor(c);
  (void)editor.clipboardOp(QStringLiteral("indent"));
}
}  // namespace

TEST(EditorScreenshot, BlocksMovedFromALaterLineBothThemes) {
  // Each pass builds its own page and editor, so the indents of the light pass are not carried
  // into the dark one.
  for (const bool dark : {false, true}) {
    QWidget page;
    if (dark) app::widgets::setThemeBrightness(&page, app::widgets::Brightness::dark);
    RichTextEditor editor(movedBlocks(), QString(), nullptr, &page);
    page.resize(720, 760);
    editor.resize(720, 760);
    moveBlocks(editor);
    EXPECT_FALSE(testutil::saveScreenshot(dark ? QStringLiteral("editor_moved_blocks_dark")
                                               : QStringLiteral("editor_moved_blocks_light"),
                                          editor)
                     .isEmpty());
  }
}
