/*
 * Checks the editor's keyboard rules at two levels: first the plain predicates that sort a key
 * into undo, redo or neither, then real key events sent to a live editor. The event tests share a
 * fixture that places the selection, delivers one press synchronously and reports whether it came
 * back accepted, so text, indent and undo state can be read straight afterwards. Positions run
 * through the whole document and count one for each line break: in "one\ntwo\nthree", "two" starts
 * at 4 and "three" at 8.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTextBlock>

#include "app/widgets/editor/editor_key_actions.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"

using namespace app::widgets::editor;

TEST(EditorKeys, UndoAndRedoShortcuts) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool press;
    bool undo;
    bool redo;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  // Alt does not stop Ctrl+Z from being undo, but Shift turns it into redo. Shift has the opposite
  // effect on Y: Ctrl+Y is redo, while Ctrl+Shift+Y is neither.
  const std::vector<Case> cases = {
      {Qt::Key_Z, ctrl, true, true, false},
      {Qt::Key_Z, ctrl | Qt::AltModifier, true, true, false},
      {Qt::Key_Z, ctrl, false, false, false},  // key release
      {Qt::Key_Z, Qt::NoModifier, true, false, false},
      {Qt::Key_Y, ctrl, true, false, true},
      {Qt::Key_Z, ctrlShift, true, false, true},
      {Qt::Key_Y, ctrlShift, true, false, false},
      {Qt::Key_Y, Qt::ShiftModifier, true, false, false},
  };
  for (const Case& c : cases) {
    const KeyInput k{c.key, c.modifiers, c.press};
    EXPECT_EQ(isUndoShortcut(k), c.undo) << c.key << " " << c.modifiers;
    EXPECT_EQ(isRedoShortcut(k), c.redo) << c.key << " " << c.modifiers;
  }
}

namespace {

struct KeyFixture {
  explicit KeyFixture(const char* text) : editor(QString::fromUtf8(text), QString()) { editor.resize(400, 300); }
  // Sends a key press; true when the editor consumed it.
  bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString()) {
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack. A QKeyEvent starts out accepted; a false result means that a handler ignored it.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&editor, &event);
    return event.isAccepted();
  }
  // Equal arguments give a plain caret. Otherwise the caret ends at the second position, whichever
  // of the two is larger.
  void select(int anchor, int position) {
    QTextCursor c = editor.textCursor();
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
  }
  int indentOf(int block) const {
    // intProperty returns 0 when the property is not set, so a block that was never indented reads
    // as 0.
    return editor.document()->findBlockByNumber(block).blockFormat().intProperty(prop::indent);
  }
  QString text() const { return editor.toPlainText(); }
  RichTextEditor editor;
};

}  // namespace

TEST(EditorKeys, UndoWithNothingToUndoIsConsumedAndChangesNothing) {
  KeyFixture f(R"([{"insert":"abc\n"}])");
  f.select(2, 2);  // a caret move is nothing to undo
  EXPECT_TRUE(f.press(Qt::Key_Z, Qt::ControlModifier));
  EXPECT_EQ(f.text(), QStringLiteral("abc"));
  EXPECT_FALSE(f.editor.document()->isUndoAvailable());
}

TEST(EditorKeys, RedoVariants) {
  KeyFixture f(R"([{"insert":"abc\n"}])");
  f.select(3, 3);
  // The text argument is what gets typed; the key code alone would insert nothing.
  f.press(Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
  ASSERT_EQ(f.text(), QStringLiteral("abcd"));
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool redoes;
  };
  // Each round starts from "abcd" with one step to undo. Ctrl+Z takes it to "abc", then the
  // shortcut under test either brings the "d" back or is left unconsumed.
  for (const Case& c : {Case{Qt::Key_Y, Qt::ControlModifier, true}, Case{Qt::Key_Z, ctrlShift, true},
                        Case{Qt::Key_Y, ctrlShift, false}}) {
    EXPECT_TRUE(f.press(Qt::Key_Z, Qt::ControlModifier));
    ASSERT_EQ(f.text(), QStringLiteral("abc"));
    const bool consumed = f.press(c.key, c.modifiers);
    EXPECT_EQ(consumed, c.redoes) << c.key << " " << c.modifiers;
    EXPECT_EQ(f.text(), c.redoes ? QStringLiteral("abcd") : QStringLiteral("abc")) << c.key << " " << c.modifiers;
    // Puts the "d" back through the document when the shortcut did not, so that the redo stack is
    // empty for the check after the loop.
    if (!c.redoes) f.editor.document()->redo();
  }
  // Nothing left to redo: the shortcut is consumed and changes nothing.
  EXPECT_TRUE(f.press(Qt::Key_Y, Qt::ControlModifier));
  EXPECT_EQ(f.text(), QStringLiteral("abcd"));
}

TEST(EditorKeys, TabIndentsAtBlockStartAndInsertsSpacesInside) {
  KeyFixture f(R"([{"insert":"one\ntwo\nthree\n"}])");
  f.select(4, 4);  // start of "two"
  EXPECT_TRUE(f.press(Qt::Key_Tab));
  EXPECT_EQ(f.indentOf(1), 1);
  // At a block start Tab changes only the block's format; the text stays as it was.
  EXPECT_EQ(f.text(), QStringLiteral("one\ntwo\nthree"));
  f.editor.document()->undo();
  EXPECT_EQ(f.indentOf(1), 0) << "one undo step";

  f.select(5, 5);  // inside "two"
  EXPECT_TRUE(f.press(Qt::Key_Tab));
  EXPECT_EQ(f.text(), QStringLiteral("one\nt\u3000\u3000wo\nthree"));
  EXPECT_EQ(f.indentOf(1), 0);

  // The range begins at a block start, yet Tab does not indent here: the two wide spaces go in at
  // position 2, after "on".
  f.select(0, 2);  // a range: the spaces go in at the extent, the selected text stays
  EXPECT_TRUE(f.press(Qt::Key_Tab));
  EXPECT_TRUE(f.text().startsWith(QStringLiteral("on\u3000\u3000e\n")));
}

TEST(EditorKeys, ShiftTabUnindentsNestedItemsButNotTopLevelOnes) {
  KeyFixture f(R"([{"insert":"top"},{"insert":"\n","attributes":{"list":"bullet"}},)"
               R"({"insert":"nested"},{"insert":"\n","attributes":{"list":"bullet","indent":2}}])");
  // An item with no indent has nothing to give up. The key is still consumed, but the line stays a
  // list item and no undo step appears.
  f.select(0, 0);
  EXPECT_TRUE(f.press(Qt::Key_Backtab, Qt::ShiftModifier));
  EXPECT_EQ(f.indentOf(0), 0);
  EXPECT_EQ(f.editor.document()->findBlockByNumber(0).blockFormat().intProperty(prop::kind),
            int(app::richdoc::NodeKind::listItem));
  EXPECT_FALSE(f.editor.document()->isUndoAvailable());

  f.select(4, 4);  // start of "nested"
  EXPECT_TRUE(f.press(Qt::Key_Backtab, Qt::ShiftModifier));
  EXPECT_EQ(f.indentOf(1), 1);

  f.select(6, 6);  // inside a line: passed on, nothing changes
  f.press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(f.indentOf(1), 1);
  EXPECT_EQ(f.text(), QStringLiteral("top\nnested"));

  f.select(4, 4);
  // The indent is 1 at this point, so eight more would make 9 without the limit. Indenting adds no
  // text, so the caret stays at the block start and every press is an indent.
  for (int i = 0; i < 8; ++i) f.press(Qt::Key_Tab);
  EXPECT_EQ(f.indentOf(1), 6) << "list items indent up to 6";
}
