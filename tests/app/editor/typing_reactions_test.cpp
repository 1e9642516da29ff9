// The editor's reactions to typed text, typed as key presses into a shown editor: what
// each reaction makes of the block, and that one undo gives back the text as typed
// (a link ended by Enter: the line break is undone first, the link is a step of its own).
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBlock>
#include <functional>

#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/editor/text_style_commands.h"
#include "support/key_typing.h"
#include "support/qt_test_util.h"
#include "support/qt_print.h"

using namespace app::widgets::editor;
using app::richdoc::BlockType;
using app::richdoc::ListKind;
using app::richdoc::NodeKind;


namespace {

// "text|kind" per block: kind "p", "h1".."h6", "quote", "code", "bullet", "ordered",
// "rule"; a linked run shows as "[text](target)".
QString describe(const QTextDocument& doc) {
  QStringList blocks;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const app::richdoc::DocNode node = nodeOf(b.blockFormat());
    QString kind;
    switch (node.kind) {
      case NodeKind::paragraph:
        if (node.blockType == BlockType::blockquote) kind = QStringLiteral("quote");
        else if (node.blockType == BlockType::code) kind = QStringLiteral("code");
        else if (node.blockType == BlockType::paragraph) kind = QStringLiteral("p");
        else kind = QStringLiteral("h%1").arg(int(node.blockType) - int(BlockType::header1) + 1);
        break;
      case NodeKind::listItem: kind = node.listKind == ListKind::ordered ? "ordered" : "bullet"; break;
      case NodeKind::horizontalRule: kind = QStringLiteral("rule"); break;
      default: kind = QStringLiteral("other"); break;
    }
    QString text;
    const QString raw = b.text();
    for (int i = 0; i < raw.size();) {
      const auto style = inlineStyleAt(b, i);
      if (style && style->link) {
        int j = i;
        while (j < raw.size() && inlineStyleAt(b, j) && inlineStyleAt(b, j)->link == style->link) ++j;
        text += QStringLiteral("[%1](%2)").arg(raw.mid(i, j - i), QString::fromStdString(*style->link));
        i = j;
      } else {
        text += raw.at(i++);
      }
    }
    blocks << text + "|" + kind;
  }
  return blocks.join(QStringLiteral(" / "));
}

// A document loaded from a delta shows its lines and no empty paragraph after them; plain
// typing is one undo step.
struct Case {
  const char* name;
  const char* delta;
  int caret;
  std::function<void(QWidget*)> type;
  QString after;
  QString undone;  // after one undo
};

std::function<void(QWidget*)> keys(const char* text) {
  return [text](QWidget* w) { testutil::typeChars(w, QString::fromUtf8(text)); };
}

}  // namespace

TEST(TypingReactions, EachReactionAndItsUndo) {
  const char* empty = R"([{"insert":"\n"}])";
  const Case cases[] = {
      {"heading", empty, 0, keys("## "), "|h2", "## |p"},
      {"six marks are a heading, seven are not", empty, 0, keys("####### x"), "####### x|p", "|p"},
      {"bullet with -", empty, 0, keys("- "), "|bullet", "- |p"},
      {"bullet with *", empty, 0, keys("* "), "|bullet", "* |p"},
      {"bullet with •", empty, 0, keys("• "), "|bullet", "• |p"},
      {"ordered with 1.", empty, 0, keys("1. "), "|ordered", "1. |p"},
      {"ordered with 12)", empty, 0, keys("12) "), "|ordered", "12) |p"},
      {"marker before existing text", R"([{"insert":"abc\n"}])", 0, keys("- "), "abc|bullet", "- abc|p"},
      {"quote", empty, 0, keys("> "), "|quote", "> |p"},
      {"divider line, typing goes on below", empty, 0, keys("--- x"), "|rule / x|p", "|rule / |p"},
      {"dash pair", empty, 0, keys("a--"), QStringLiteral("a\u2014|p"), "a--|p"},
      {"web address ended by a space", empty, 0, keys("see https://example.com/a, "),
       "see [https://example.com/a](https://example.com/a), |p", "see https://example.com/a, |p"},
      {"www address ended by Enter", empty, 0,
       [](QWidget* w) {
         testutil::typeChars(w, QStringLiteral("www.example.com"));
         QTest::keyClick(w, Qt::Key_Return);
       },
       "[www.example.com](https://www.example.com)|p / |p", "[www.example.com](https://www.example.com)|p"},
      {"no reaction inside a list item", R"([{"insert":"\n","attributes":{"list":"bullet"}}])", 0, keys("## "),
       "## |bullet", "|bullet"},
      {"not at the start of the paragraph", R"([{"insert":"ab\n"}])", 2, keys("- "), "ab- |p", "ab|p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichTextEditor editor(QString::fromUtf8(c.delta), QString());
    editor.resize(500, 300);
    editor.show();
    editor.setFocus();
    testutil::drainEvents(1);
    QTextCursor caret = editor.textCursor();
    caret.setPosition(c.caret);
    editor.setTextCursor(caret);
    c.type(&editor);
    testutil::drainEvents(1);
    EXPECT_EQ(describe(*editor.document()), c.after);
    editor.undoEdit();
    testutil::drainEvents(1);
    EXPECT_EQ(describe(*editor.document()), c.undone);
  }
}

// What a reaction made reaches the stored text: the heading and the link are in the
// editor's delta.
TEST(TypingReactions, ReachTheStoredText) {
  RichTextEditor editor(QStringLiteral(R"([{"insert":"\n"}])"), QString());
  editor.resize(500, 300);
  editor.show();
  editor.setFocus();
  testutil::drainEvents(1);
  testutil::typeChars(&editor, QStringLiteral("# 标题 https://a.example "));
  const QString json = editor.currentDeltaJson().value_or(QString());
  EXPECT_TRUE(json.contains(QStringLiteral(R"("header":1)"))) << json.toStdString();
  EXPECT_TRUE(json.contains(QStringLiteral(R"("link":"https://a.example")"))) << json.toStdString();
}
