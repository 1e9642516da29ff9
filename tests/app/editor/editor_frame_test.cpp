// The editor frame's layout and first caret, and screenshots of code blocks and of the
// frame for people to look at.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTextBlock>

#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/code_block_frame.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace app::widgets::editor;

namespace {

// The label has no parent yet, so the caller must hand it on to something that owns it. Its fixed
// height is what lets the geometry checks below use exact pixel numbers.
QWidget* bar(const QString& text, int height) {
  auto* label = new QLabel(text);
  label->setFixedHeight(height);
  return label;
}

// Opens as a divider with an empty line after it, two blocks in all; the caret test removes the
// second one itself.
const QString kRuleOnly = QStringLiteral(R"([{"insert":{"horizontal_rule":true}},{"insert":"\n"}])");

}  // namespace

TEST(EditorFrame, LaysOutToolbarFindBarDocumentAndAttachmentBand) {
  EditorFrame frame(new RichTextEditor(QStringLiteral(R"([{"insert":"text\n"}])"), QString()));
  EXPECT_EQ(frame.availableSize(), QSizeF(400, 400)) << "before the first layout";
  frame.setToolbar(bar(QStringLiteral("toolbar"), 40));
  frame.setFindBar(bar(QStringLiteral("find"), 30));
  frame.resize(800, 600);
  frame.show();
  EXPECT_EQ(frame.availableSize(), QSizeF(800, 600));
  // The 40 px toolbar and 1 px border put the editor's top at 41, which leaves 600 - 41 = 559 for
  // its height.
  EXPECT_EQ(frame.editor()->geometry(), QRect(0, 41, 800, 559)) << "below the toolbar and its border";
  frame.setFindBarOpen(true);
  // Opening the find bar adds its 30 px: top 40 + 1 + 30 = 71, height 600 - 71 = 529.
  EXPECT_EQ(frame.editor()->geometry(), QRect(0, 71, 800, 529));

  QWidget* attachments = bar(QStringLiteral("attachments"), 50);
  frame.setAttachmentSection(attachments);
  EXPECT_DOUBLE_EQ(frame.reservedAttachmentHeight(), 50);
  // QRect::bottom() is top + height - 1, hence the final 1. The 50 px section and 4 px more come
  // off the frame's 600, so the last editor row is 545.
  EXPECT_EQ(frame.editor()->geometry().bottom(), 600 - 50 - 4 - 1);
  // The section is hidden directly, without telling the frame, and the editor must have its full
  // 529 px back by the next lines, with no event loop turn in between.
  attachments->hide();
  EXPECT_DOUBLE_EQ(frame.reservedAttachmentHeight(), 50) << "no section keeps the last measured band";
  EXPECT_EQ(frame.editor()->geometry(), QRect(0, 71, 800, 529));
}

TEST(EditorFrame, EnsureSelectionPutsTheCaretIntoText) {
  {
    // Only a divider (its trailing line removed): the end of the document.
    EditorFrame frame(new RichTextEditor(kRuleOnly, QString()));
    // Anchors at the end of the divider's block and extends to the end of the document, so the
    // selection holds only the block separator and the empty line. Starting at the block's
    // beginning would delete the divider as well.
    QTextCursor trailing(frame.editor()->document()->firstBlock());
    trailing.movePosition(QTextCursor::EndOfBlock);
    trailing.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    trailing.removeSelectedText();
    ASSERT_EQ(frame.editor()->document()->blockCount(), 1);
    frame.ensureSelection();
    QTextCursor end(frame.editor()->document());
    end.movePosition(QTextCursor::End);
    EXPECT_EQ(frame.editor()->textCursor().position(), end.position());
  }
  {
    EditorFrame frame(new RichTextEditor(
        QStringLiteral(R"([{"insert":{"horizontal_rule":true}},{"insert":"text\n"}])"), QString()));
    frame.ensureSelection();
    // A divider holds no text, so the caret belongs at the start of the first block that does,
    // here the second one.
    EXPECT_EQ(frame.editor()->textCursor().block().text(), QStringLiteral("text"));
    EXPECT_EQ(frame.editor()->textCursor().positionInBlock(), 0);
  }
  {
    EditorFrame frame(new RichTextEditor(QStringLiteral(R"([{"insert":"abc\n"}])"), QString()));
    QTextCursor c = frame.editor()->textCursor();
    c.setPosition(2);
    frame.editor()->setTextCursor(c);
    frame.ensureSelection();
    EXPECT_EQ(frame.editor()->textCursor().position(), 2) << "a caret in text stays";
  }
}

namespace {

// Built once, on the first call, and kept for the whole run, so the returned reference stays
// valid. Counting one block per line break, block 0 is the heading, 1 the introduction, 2 to 12
// the cpp lines, 14 and 15 the sql lines. The tests below pick caret lines by these numbers, so
// adding a line near the top shifts them.
const QString& codeSample() {
  static const QString text = [] {
    QString t = QStringLiteral(R"([{"insert":"代码块示例"},{"insert":"\n","attributes":{"header":2}},)"
                               R"({"insert":"展开的代码块，带行号：\n"},)");
    // Each entry is put into a JSON string as it is, so a double quote or a backslash in one would
    // break the document. Adjacent literals join, which makes eleven entries: enough for two-digit
    // line numbers, with one line long enough to wrap.
    const char* lines[] = {"#include <cstdio>", "", "int main() {", "  for (int i = 0; i < 3; ++i) {",
                           "    std::printf(value[i]);", "  }", "  // 一个很长的注释行，它会在窄的编辑器里折到下一行去，"
                           "行号只在第一行显示", "  return 0;", "}", "// end", "// 第十一行"};
    for (const char* l : lines) {
      t += QStringLiteral(R"({"insert":"%1"},{"insert":"\n","attributes":{"code-block":"cpp"}},)").arg(QString::fromUtf8(l));
    }
    t += QStringLiteral(R"({"insert":"折叠的代码块：\n"},)");
    for (const char* l : {"SELECT *", "FROM notes;"}) {
      t += QStringLiteral(R"({"insert":"%1"},{"insert":"\n","attributes":{"code-block":"sql"}},)").arg(QString::fromUtf8(l));
    }
    t += QStringLiteral(R"({"insert":"没有标题的代码块：\n"},)");
    t += QStringLiteral(R"({"insert":"echo hello"},{"insert":"\n","attributes":{"code-block":"plain"}},)");
    t += QStringLiteral(R"({"insert":"最后一段\n"}])");
    return t;
  }();
  return text;
}

void shootCodeBlocks(const QString& name, bool dark) {
  QWidget page;
  // The brightness is set on the page before the editor is created inside it, so the editor is
  // built under the theme being shot.
  if (dark) app::widgets::setThemeBrightness(&page, app::widgets::Brightness::dark);
  page.resize(560, 900);
  auto* editor = new RichTextEditor(codeSample(), QStringLiteral("文档正文"), nullptr, &page);
  editor->resize(560, 900);
  // Collapse the second code block, the caret in the first one.
  QTextBlock b = editor->document()->begin();
  QStringList lines;
  // Finds the block by its text rather than its number. If the loop runs out, b is left invalid
  // and the texts gathered so far go into the failure message.
  for (; b.isValid(); b = b.next()) {
    if (b.text() == QStringLiteral("SELECT *")) break;
    lines << b.text();
  }
  // ASSERT leaves only this helper, not the test that called it, and needs the helper to return
  // void.
  ASSERT_TRUE(b.isValid()) << lines.join(QLatin1Char('|')).toStdString();
  editor->codeBlocks()->setCollapsed(b, true);
  QTextCursor caret(editor->document()->findBlockByNumber(4));
  editor->setTextCursor(caret);
  testutil::drainEvents(1);
  EXPECT_FALSE(testutil::saveScreenshot(name, *editor).isEmpty());
}

}  // namespace

TEST(EditorScreenshot, CodeBlocksLightAndDark) {
  shootCodeBlocks(QStringLiteral("editor_code_blocks_light"), false);
  shootCodeBlocks(QStringLiteral("editor_code_blocks_dark"), true);
}

TEST(EditorScreenshot, FrameFocusedAndUnfocused) {
  for (const bool focused : {false, true}) {
    EditorFrame frame(new RichTextEditor(codeSample(), QStringLiteral("文档正文")));
    frame.setToolbar(bar(QStringLiteral("  (toolbar)"), 40));
    frame.resize(520, 420);
    frame.show();
    if (focused) {
      frame.activateWindow();
      frame.ensureSelection();
      // Block 5 is the "for" line of the cpp block, so the focused shot shows a caret inside code.
      // This replaces the position ensureSelection chose.
      QTextCursor c(frame.editor()->document()->findBlockByNumber(5));
      c.movePosition(QTextCursor::EndOfBlock);
      frame.editor()->setTextCursor(c);
    }
    testutil::drainEvents(1);
    EXPECT_FALSE(testutil::saveScreenshot(focused ? QStringLiteral("editor_frame_focused")
                                                  : QStringLiteral("editor_frame_unfocused"),
                                          frame)
                     .isEmpty());
  }
}
