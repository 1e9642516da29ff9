// Code blocks in the editor: the frame's layout after edits, collapsing, the commands
// of the header and the more menu, leaving a code block that ends the document, and
// input-method composition next to a frame.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <memory>

#include "app/core/richdoc/delta_reader.h"
#include "app/core/richdoc/delta_writer.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/code_block_frame.h"
#include "app/widgets/editor/code_block_layout.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "app/widgets/toast/center_toast.h"
#include "support/qt_test_util.h"
#include "support/qt_print.h"

using namespace app::widgets::editor;


namespace {

// Gives one code line as two ops, the text and then a newline that carries the code-block
// attribute, since Delta keeps a line's kind on its newline. The result ends in a comma, which the
// caller has to cut off before closing the array. The text goes into the JSON unescaped, so a
// quote or a backslash in it would break the document.
QString codeLine(const QString& text, const QString& title = QStringLiteral("cpp")) {
  return QStringLiteral(R"({"insert":"%1"},{"insert":"\n","attributes":{"code-block":"%2"}},)").arg(text, title);
}

// The writer's form of a stored text.
QString canonical(const QString& text) {
  // Reads the text into the document model and writes it back, so that ops put together by hand
  // can be compared directly with what the editor returns.
  return QString::fromStdString(
      app::richdoc::documentToDeltaText(app::richdoc::deltaToDocument(text.toStdString())).value());
}

// Block 0 is "before", blocks 1 to `lines` are the code, and "after" is block lines + 1. With
// `trailing` set there is no "after" and the code block ends the document. Tests address lines by
// these block numbers, so a change to the shape moves them all.
QString codeDocument(int lines, bool trailing = false, const QString& title = QStringLiteral("cpp")) {
  QString text = QStringLiteral(R"([{"insert":"before\n"},)");
  for (int i = 1; i <= lines; ++i) text += codeLine(QStringLiteral("line %1").arg(i), title);
  if (!trailing) text += QStringLiteral(R"({"insert":"after\n"},)");
  // Both kinds of piece end in a comma, so one chop is right whether or not "after" was added.
  text.chop(1);
  return canonical(text + QLatin1Char(']'));
}

// One shown editor per test or per case, with short ways to its document, its frames and its
// lines. Showing it and running the event loop once lets the first layout finish before a test
// reads margins or geometry.
struct Fixture {
  explicit Fixture(const QString& text) {
    editor = std::make_unique<RichTextEditor>(text, QStringLiteral("文档正文"));
    editor->resize(600, 700);
    editor->show();
    testutil::drainEvents(1);
  }
  QTextDocument& doc() { return *editor->document(); }
  CodeBlockFrames& frames() { return *editor->codeBlocks(); }
  QTextBlock line(int number) { return doc().findBlockByNumber(number); }  // block 0 is "before"
  // textCursor() hands out a copy, so the moved cursor has to be set back on the editor to have an
  // effect. This also clears a selection, because setPosition moves the anchor along.
  void moveTo(int position) {
    QTextCursor c = editor->textCursor();
    c.setPosition(position);
    editor->setTextCursor(c);
  }
  // Margins are brought in line after an edit, not during it, so a test that edits lines calls
  // this before it reads their formats.
  void settle() { testutil::drainEvents(1); }
  QString text() { return editor->currentDeltaJson().value_or(QString()); }

  std::unique_ptr<RichTextEditor> editor;
};

}  // namespace

TEST(CodeBlockLayout, GutterWidensAtTheTenthLineAndTitlesFallBack) {
  // The width depends on the number of digits: counts 1 to 9 share one width, and 10 is the first
  // that needs more room.
  EXPECT_DOUBLE_EQ(codeGutterWidth(1), codeGutterWidth(9));
  EXPECT_GT(codeGutterWidth(10), codeGutterWidth(9));
  EXPECT_DOUBLE_EQ(codeGutterWidth(9), lineNumberWidth(9) + 5 + 20);
  // A missing title and an empty one show the same fallback text, while a real title is shown as
  // it is.
  EXPECT_EQ(codeBlockDisplayTitle(std::nullopt), QStringLiteral("代码块"));
  EXPECT_EQ(codeBlockDisplayTitle(QString()), QStringLiteral("代码块"));
  EXPECT_EQ(codeBlockDisplayTitle(QStringLiteral("cpp")), QStringLiteral("cpp"));
}

TEST(CodeBlockLayout, NewLinesGetTheLineMarginsAndUndoTakesTheFixBackInOneStep) {
  // Nine lines, so that a single Enter makes ten. The one edit then needs two corrections: the
  // header margin goes to the new first line, and the gutter widens on every line of the block.
  const QString stored = codeDocument(9);
  Fixture f(stored);
  const qreal narrow = f.line(1).blockFormat().leftMargin();
  const qreal headerTop = f.line(1).blockFormat().topMargin();
  EXPECT_GE(headerTop, kCodeHeaderHeight + kCodeBodyInset);
  // Enter at the start of the first line: the new first line carries the header, the old one moves down.
  f.moveTo(f.line(1).position());
  QTest::keyClick(f.editor.get(), Qt::Key_Return);
  f.settle();
  ASSERT_EQ(codeBlockLineCount(f.line(1)), 10);
  EXPECT_DOUBLE_EQ(f.line(1).blockFormat().topMargin(), headerTop);
  for (int i = 2; i <= 10; ++i) EXPECT_DOUBLE_EQ(f.line(i).blockFormat().topMargin(), 0) << i;
  for (int i = 1; i <= 10; ++i) EXPECT_GT(f.line(i).blockFormat().leftMargin(), narrow) << "ten lines, wider gutter";

  // One undo has to take back both the new line and the margin changes. A fix recorded as a step
  // of its own would leave the tenth line in place here, and undo would still be available below.
  f.editor->undoEdit();
  f.settle();
  EXPECT_EQ(codeBlockLineCount(f.line(1)), 9);
  EXPECT_DOUBLE_EQ(f.line(1).blockFormat().leftMargin(), narrow);
  EXPECT_DOUBLE_EQ(f.line(2).blockFormat().topMargin(), 0);
  EXPECT_EQ(f.text(), stored);
  EXPECT_FALSE(f.doc().isUndoAvailable()) << "the margin fix made no undo step of its own";
  ASSERT_TRUE(f.doc().isRedoAvailable()) << "settling after an undo must not clear the redo stack";
  // The redo brings back the tenth line, and the wide gutter has to come back with it.
  f.editor->redoEdit();
  f.settle();
  EXPECT_EQ(codeBlockLineCount(f.line(1)), 10);
  EXPECT_GT(f.line(5).blockFormat().leftMargin(), narrow);
}

TEST(CodeBlockCollapse, HidesTheBodyKeepsTheCaretOutAndChangesNothingStored) {
  const QString stored = codeDocument(4);
  Fixture f(stored);
  const qreal expandedHeight = f.doc().size().height();
  // The caret starts inside the body, so collapsing has to move it somewhere visible.
  f.moveTo(f.line(2).position() + 2);
  f.frames().setCollapsed(f.line(3), true);
  EXPECT_TRUE(f.frames().isCollapsed(f.line(1)));
  for (int i = 2; i <= 4; ++i) EXPECT_FALSE(f.line(i).isVisible()) << i;
  EXPECT_LT(f.doc().size().height(), expandedHeight);
  EXPECT_EQ(f.editor->textCursor().block().text(), QStringLiteral("after")) << "the caret moved to the next text";
  EXPECT_EQ(f.editor->textCursor().positionInBlock(), 0);
  // Collapsing is a matter of the view: it makes no undo step and leaves the stored text alone.
  EXPECT_FALSE(f.doc().isUndoAvailable());
  EXPECT_EQ(f.text(), stored);

  // Arrow keys pass over the hidden lines in both directions.
  QTest::keyClick(f.editor.get(), Qt::Key_Up);
  EXPECT_EQ(f.editor->textCursor().block().text(), QStringLiteral("before"));
  // From the end of "before", one step to the right would normally enter the first code line. With
  // the block collapsed it lands in "after".
  QTest::keyClick(f.editor.get(), Qt::Key_End);
  QTest::keyClick(f.editor.get(), Qt::Key_Right);
  EXPECT_EQ(f.editor->textCursor().block().text(), QStringLiteral("after"));
  // Placing the caret inside by code is refused as well.
  f.moveTo(f.line(3).position() + 1);
  EXPECT_FALSE(f.frames().isCollapsed(f.editor->textCursor().block()));

  f.frames().setCollapsed(f.line(1), false);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(f.line(i).isVisible()) << i;
  // The exact height from before the collapse shows that expanding leaves no block hidden and no
  // margin changed.
  EXPECT_DOUBLE_EQ(f.doc().size().height(), expandedHeight);
  EXPECT_EQ(f.text(), stored);
}

// Runs a table of selections against a collapse. The outcome depends on two things: whether either
// end of the selection lies in the block, and whether a text line follows that can take the caret.
TEST(CodeBlockCollapse, ASelectionInTheBlockMovesToTheNextTextLineOrIsCleared) {
  enum class Where { before, code };
  struct Case {
    const char* name;
    bool textFollows;
    Where anchorIn, caretIn;
    QString caretLine;  // where the caret is afterwards
    int caretColumn;
    // Focus is given up only in the cases where the selection had to be cleared for want of a
    // following text line.
    bool keepsSelection, keepsFocus;
  };
  const Case cases[] = {
      {"a text line follows: its start", true, Where::code, Where::code, QStringLiteral("after"), 0, false, true},
      {"only the anchor inside: its start as well", true, Where::code, Where::before, QStringLiteral("after"), 0, false,
       true},
      {"no text line follows: cleared, the caret out of the hidden lines", false, Where::code, Where::code,
       QStringLiteral("before"), 6, false, false},
      {"no text line follows, the caret outside: cleared where it is", false, Where::code, Where::before,
       QStringLiteral("before"), 2, false, false},
      {"a selection elsewhere stays", false, Where::before, Where::before, QStringLiteral("before"), 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument asks for a code block at the end of the document, hence the negation.
    Fixture f(codeDocument(3, !c.textFollows));
    f.editor->activateWindow();
    f.editor->setFocus();
    // The window's activation comes back from the platform in a later turn.
    const bool focused = testutil::waitUntil([&] { return f.editor->hasFocus(); });
    auto at = [&](Where w, int column) { return (w == Where::code ? f.line(2) : f.line(0)).position() + column; };
    QTextCursor selection(&f.doc());
    // Anchor and caret get different columns, so the selection is not empty even when both are in
    // one line: 3 and 2 in the code, 1 and 2 in "before". The order of the calls matters, as the
    // first places both ends and KeepAnchor then moves only the caret.
    selection.setPosition(at(c.anchorIn, c.anchorIn == Where::code ? 3 : 1));
    selection.setPosition(at(c.caretIn, 2), QTextCursor::KeepAnchor);
    f.editor->setTextCursor(selection);
    const int undoSteps = f.doc().availableUndoSteps();

    f.frames().setCollapsed(f.line(1), true);
    ASSERT_TRUE(f.frames().isCollapsed(f.line(3)));
    const QTextCursor caret = f.editor->textCursor();
    EXPECT_EQ(caret.hasSelection(), c.keepsSelection);
    if (c.keepsSelection) EXPECT_EQ(caret.anchor(), selection.anchor());
    EXPECT_EQ(caret.block().text(), c.caretLine);
    // Column 6 in the table is the end of "before", the nearest visible place ahead of the block.
    // Column 2 is where the caret already was.
    EXPECT_EQ(caret.positionInBlock(), c.caretColumn);
    EXPECT_FALSE(f.frames().isCollapsed(caret.block())) << "no caret in the hidden lines";
    // Some platforms do not give the window focus in a test run. The check is then skipped,
    // because a missing focus would say nothing about the collapse.
    if (focused) EXPECT_EQ(f.editor->hasFocus(), c.keepsFocus);
    EXPECT_EQ(f.doc().availableUndoSteps(), undoSteps);
  }
}

TEST(CodeBlockCollapse, AHeaderPressTogglesWithoutMovingTheCaret) {
  Fixture f(codeDocument(3));
  f.moveTo(2);
  const CodeBlockGeometry g = f.frames().geometry(f.line(1));
  // The geometry is in document coordinates while mouse events use those of the viewport, so the
  // scroll offset is taken off.
  const QPoint arrow = (g.arrow.center() - QPointF(0, f.editor->verticalScrollBar()->value())).toPoint();
  QTest::mouseClick(f.editor->viewport(), Qt::LeftButton, {}, arrow);
  EXPECT_TRUE(f.frames().isCollapsed(f.line(1)));
  EXPECT_EQ(f.editor->textCursor().position(), 2);
  // The same point is pressed again without asking for the geometry anew, so the arrow must stay
  // in place when the block collapses.
  QTest::mouseClick(f.editor->viewport(), Qt::LeftButton, {}, arrow);
  EXPECT_FALSE(f.frames().isCollapsed(f.line(1)));
  // A right press in the header does nothing at all.
  QTest::mouseClick(f.editor->viewport(), Qt::RightButton, {}, arrow);
  EXPECT_FALSE(f.frames().isCollapsed(f.line(1)));
  EXPECT_EQ(f.editor->textCursor().position(), 2);
}

TEST(CodeBlockCommands, ToggleKeepsTheTitleForTheWayBack) {
  Fixture f(codeDocument(2));
  f.moveTo(f.line(2).position());
  // On a code line the toggle turns the whole block into plain text, not just the caret's line.
  f.frames().toggleCodeBlock();
  f.settle();
  EXPECT_FALSE(isCodeLine(f.line(1)));
  EXPECT_FALSE(isCodeLine(f.line(2)));
  // The former code lines join their neighbours in a single insert, so no trace of the code
  // attribute is left in the stored text.
  EXPECT_EQ(f.text(), QStringLiteral(R"([{"insert":"before\nline 1\nline 2\nafter\n"}])"));
  f.frames().toggleCodeBlock();
  f.settle();
  EXPECT_TRUE(isCodeLine(f.line(2)));
  EXPECT_FALSE(isCodeLine(f.line(1))) << "only the caret's line becomes code";
  // The title is no longer in the document at this point, so it has to come from what the frames
  // remembered at the first toggle.
  EXPECT_EQ(codeBlockTitle(f.line(2)), QStringLiteral("cpp"));
  // Each toggle is one undo step, so two of them lead back to the original text with its title.
  f.editor->undoEdit();
  f.editor->undoEdit();
  f.settle();
  EXPECT_EQ(f.text(), codeDocument(2));
}

TEST(CodeBlockCommands, RenameTrimsAndBlanksRemoveTheTitle) {
  // The attribute value "plain" stands for a block without a title: it is read as no title, and it
  // is written again when a title is removed.
  Fixture f(codeDocument(2, false, QStringLiteral("plain")));
  EXPECT_EQ(codeBlockTitle(f.line(1)), std::nullopt);
  struct Case {
    QString typed;
    std::optional<QString> stored;
    QString attribute;
  };
  // The cases run on one document, each on the result of the one before, so the blank input really
  // has "Rust" to remove. The last case types the fallback text itself, which is stored as a true
  // title and not taken for a missing one.
  const Case cases[] = {{QStringLiteral("  Rust  "), QStringLiteral("Rust"), QStringLiteral("Rust")},
                        {QStringLiteral("   "), std::nullopt, QStringLiteral("plain")},
                        {QStringLiteral("代码块"), QStringLiteral("代码块"), QStringLiteral("代码块")}};
  for (const Case& c : cases) {
    f.frames().renameCodeBlock(f.line(2), c.typed);
    EXPECT_EQ(codeBlockTitle(f.line(1)), c.stored) << c.typed.toStdString();
    EXPECT_EQ(codeBlockTitle(f.line(2)), c.stored) << c.typed.toStdString();
    EXPECT_EQ(f.text(), codeDocument(2, false, c.attribute));
  }
}

TEST(CodeBlockCommands, TitleFieldCommitsOnEnterAndEscapeKeepsTheOldTitle) {
  Fixture f(codeDocument(2));
  f.frames().startTitleEditing(f.line(1));
  ASSERT_NE(f.frames().titleField(), nullptr);
  EXPECT_EQ(f.frames().titleField()->text(), QStringLiteral("cpp"));
  f.frames().titleField()->setText(QStringLiteral("go"));
  // Escape closes the field at once and drops its text. If the closing field committed, the title
  // would be "go" here.
  QTest::keyClick(f.frames().titleField(), Qt::Key_Escape);
  EXPECT_EQ(f.frames().titleField(), nullptr);
  EXPECT_EQ(codeBlockTitle(f.line(1)), QStringLiteral("cpp"));

  f.frames().startTitleEditing(f.line(2));
  ASSERT_NE(f.frames().titleField(), nullptr);
  // The blanks around the text show that the field's commit trims in the same way as a direct
  // rename.
  f.frames().titleField()->setText(QStringLiteral(" go "));
  QTest::keyClick(f.frames().titleField(), Qt::Key_Return);
  EXPECT_EQ(f.frames().titleField(), nullptr);
  EXPECT_EQ(codeBlockTitle(f.line(1)), QStringLiteral("go"));
  // Four blocks are "before", two code lines and "after". A key press passed on to the editor
  // would make it five.
  EXPECT_EQ(f.doc().blockCount(), 4) << "Enter in the title field adds no line to the document";

  // A read-only editor shows the title but cannot rename.
  f.editor->setReadOnly(true);
  f.frames().startTitleEditing(f.line(1));
  EXPECT_EQ(f.frames().titleField(), nullptr);
}

TEST(CodeBlockCommands, DeleteMovesTheCaretOutOrLeavesOneEmptyParagraph) {
  {
    Fixture f(codeDocument(3));
    f.moveTo(f.line(2).position() + 1);
    // Text follows the block, so the caret goes to the start of "after", although "before" is
    // there too.
    f.frames().deleteCodeBlock(f.line(2));
    EXPECT_EQ(f.text(), QStringLiteral(R"([{"insert":"before\nafter\n"}])"));
    EXPECT_EQ(f.editor->textCursor().block().text(), QStringLiteral("after"));
    EXPECT_EQ(f.editor->textCursor().positionInBlock(), 0);
  }
  {
    Fixture f(codeDocument(3, true));
    f.moveTo(f.line(3).position());
    f.frames().deleteCodeBlock(f.line(1));
    EXPECT_EQ(f.text(), QStringLiteral(R"([{"insert":"before\n"}])"));
    // Nothing follows the block, so the caret goes back instead. "before" has six characters,
    // which makes 6 its end.
    EXPECT_EQ(f.editor->textCursor().position(), 6) << "the end of the line before";
  }
  {
    Fixture f(QStringLiteral("[") + codeLine(QStringLiteral("only")).chopped(1) + QStringLiteral("]"));
    f.frames().deleteCodeBlock(f.doc().begin());
    // A document cannot be without a block, so deleting its only content leaves one empty line,
    // which must have lost its code format.
    EXPECT_EQ(f.text(), QStringLiteral(R"([{"insert":"\n"}])"));
    EXPECT_FALSE(isCodeLine(f.doc().begin()));
    EXPECT_EQ(f.doc().blockCount(), 1);
  }
  {
    // A code block first in the document: the line after keeps its own kind.
    Fixture f(QStringLiteral("[") + codeLine(QStringLiteral("x")) + QStringLiteral(R"({"insert":"quote"},{"insert":"\n","attributes":{"blockquote":true}}])"));
    // "x" and its line end take positions 0 and 1, so "quote" starts at 2 and the caret stands at
    // 4. Deleting the block removes two positions, which brings the caret to 2 with the same text
    // around it.
    f.moveTo(f.line(1).position() + 2);
    f.frames().deleteCodeBlock(f.doc().begin());
    EXPECT_EQ(f.text(), canonical(QStringLiteral(R"([{"insert":"quote"},{"insert":"\n","attributes":{"blockquote":true}}])")));
    EXPECT_EQ(f.editor->textCursor().position(), 2) << "a selection elsewhere stays on its text";
    f.editor->undoEdit();
    EXPECT_TRUE(isCodeLine(f.doc().begin())) << "one undo step brings the block back";
  }
}

TEST(CodeBlockCommands, CopyPutsTheLinesJoinedWithNewlinesAndOnlyTheEditorConfirmsIt) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "editable");
    Fixture f(codeDocument(3));
    f.editor->setReadOnly(readOnly);
    // Without this, the second pass could succeed on the text that the first one left on the
    // clipboard.
    QGuiApplication::clipboard()->clear();
    f.frames().copyCodeBlockText(f.line(2));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line 1\nline 2\nline 3"));
    const QList<app::widgets::CenterToast*> toasts = f.editor->findChildren<app::widgets::CenterToast*>();
    if (readOnly) {
      EXPECT_TRUE(toasts.isEmpty());
      continue;
    }
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.front()->message(), QStringLiteral("已复制代码"));
    // Over the block, once shown.
    QPointer<app::widgets::CenterToast> toast = toasts.front();
    f.settle();
    ASSERT_FALSE(toast.isNull());
    // Moves the frame from document to viewport coordinates, so that its centre can be compared
    // with the toast's. The check allows two pixels either way.
    const QRectF frame = f.frames().geometry(f.line(1)).frame.translated(0, -f.editor->verticalScrollBar()->value());
    EXPECT_NEAR(toast->geometry().center().y(), frame.center().y(), 2);
  }
}

TEST(CodeBlockCommands, APressFarBelowATrailingCodeBlockAddsOneParagraph) {
  Fixture f(codeDocument(2, true));
  ASSERT_TRUE(isCodeLine(f.doc().lastBlock()));
  const QTextBlock last = f.doc().lastBlock();
  // The lower edge of the last code line's text in document coordinates. The distances pressed
  // below are counted from here.
  const qreal bottom = last.layout()->position().y() + last.layout()->boundingRect().height();
  auto press = [&](qreal docY) {
    QTest::mouseClick(f.editor->viewport(), Qt::LeftButton, {},
                      QPoint(100, int(docY - f.editor->verticalScrollBar()->value())));
    f.settle();
  };
  const int blocks = f.doc().blockCount();
  // 30 below is still too near to count as leaving the block, while 60 is far enough. The limit
  // lies somewhere between the two, so a change to the space under the code can upset either
  // check.
  press(bottom + 30);
  EXPECT_EQ(f.doc().blockCount(), blocks);
  press(bottom + 60);
  ASSERT_EQ(f.doc().blockCount(), blocks + 1);
  EXPECT_FALSE(isCodeLine(f.doc().lastBlock()));
  EXPECT_EQ(f.editor->textCursor().block(), f.doc().lastBlock());
  // The document now ends in a plain paragraph, so even a far press has no reason to add another.
  press(bottom + 200);
  EXPECT_EQ(f.doc().blockCount(), blocks + 1) << "a node now follows the block";
}

TEST(CodeBlockCommands, APressBelowATrailingCodeBlockOfAReadOnlyEditorIsAnOrdinaryPress) {
  Fixture f(codeDocument(2, true));
  f.editor->setReadOnly(true);
  const QTextBlock last = f.doc().lastBlock();
  ASSERT_TRUE(isCodeLine(last));
  // The caret starts at the other end of the document, so finding it in the last line afterwards
  // proves that the press moved it.
  f.moveTo(0);
  const int blocks = f.doc().blockCount();
  const int undoSteps = f.doc().availableUndoSteps();
  const qreal bottom = last.layout()->position().y() + last.layout()->boundingRect().height();
  // 200 below the text is a distance at which an editable editor would have added a paragraph.
  QTest::mouseClick(f.editor->viewport(), Qt::LeftButton, {},
                    QPoint(100, int(bottom + 200 - f.editor->verticalScrollBar()->value())));
  f.settle();
  EXPECT_EQ(f.doc().blockCount(), blocks);
  EXPECT_EQ(f.doc().availableUndoSteps(), undoSteps);
  EXPECT_EQ(f.editor->textCursor().block(), last) << "the press reached the text: the caret went to the end";
}

// A read-only view restyled by its host (the reader's own spacing, a theme change) is
// not edited: the looks it was given stay, and no history starts.
TEST(CodeBlockLayout, ARestyleWithoutHistoryIsNoEditToSettle) {
  for (const bool themeFirst : {false, true}) {
    SCOPED_TRACE(themeFirst ? "after a theme change" : "the host's spacing");
    Fixture f(codeDocument(3));
    f.editor->setReadOnly(true);
    f.frames().setCollapsed(f.line(1), true);
    QTextDocument& doc = f.doc();
    // Taken before any restyling, to show later that the code lines kept their own margin.
    const qreal codeMargin = f.line(2).blockFormat().leftMargin();
    if (themeFirst) {
      app::widgets::setThemeBrightness(f.editor.get(), app::widgets::Brightness::dark);
      f.settle();
      ASSERT_TRUE(f.editor->looksDark());
    }
    // Switching undo off also drops the history, and the format changes that follow are not
    // recorded. Undo is switched on again before the events run, so a settling pass that took the
    // restyle for an edit would show up as an undo step.
    doc.setUndoRedoEnabled(false);
    QTextCursor cursor(&doc);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      if (isCodeLine(b)) continue;
      // setBlockFormat replaces the whole format, so the margins are changed on a copy to keep the
      // block's other properties.
      QTextBlockFormat format = b.blockFormat();
      format.setLeftMargin(12);
      format.setRightMargin(12);
      cursor.setPosition(b.position());
      cursor.setBlockFormat(format);
    }
    doc.setUndoRedoEnabled(true);
    f.settle();
    // With three code lines, blocks 0 and 4 are "before" and "after", the two that were restyled.
    for (const int number : {0, 4}) {
      EXPECT_DOUBLE_EQ(f.line(number).blockFormat().leftMargin(), 12) << number;
      EXPECT_DOUBLE_EQ(f.line(number).blockFormat().rightMargin(), 12) << number;
    }
    EXPECT_DOUBLE_EQ(f.line(2).blockFormat().leftMargin(), codeMargin);
    EXPECT_FALSE(doc.isUndoAvailable());
    EXPECT_TRUE(f.frames().isCollapsed(f.line(1)));
    EXPECT_FALSE(f.line(2).isVisible());
  }
}

TEST(CodeBlockInput, PreeditAndCommitNextToAFrame) {
  Fixture f(codeDocument(2));
  struct Case {
    int block;
    bool atEnd;
    QString expectedLine;
    bool code;
  };
  // The cases share one document and their text adds up, which the final comparison relies on.
  // Composing adds no line, so the block numbers hold throughout. They cover the end of the last
  // code line, the start of the line after the frame and the start of the first code line.
  const Case cases[] = {{2, true, QStringLiteral("line 2中文"), true},
                        {3, false, QStringLiteral("中文after"), false},
                        {1, false, QStringLiteral("中文line 1"), true}};
  for (const Case& c : cases) {
    const QTextBlock block = f.line(c.block);
    f.moveTo(c.atEnd ? block.position() + block.length() - 1 : block.position());
    QInputMethodEvent preedit(QStringLiteral("zhong"), {});
    QCoreApplication::sendEvent(f.editor.get(), &preedit);
    // Text being composed is held by the line's layout and is not yet part of the document.
    EXPECT_EQ(f.line(c.block).layout()->preeditAreaText(), QStringLiteral("zhong"));
    const int cursor = f.editor->inputMethodQuery(Qt::ImCursorPosition).toInt();
    EXPECT_GE(cursor, 0);
    EXPECT_LE(cursor, f.line(c.block).length() - 1);
    // This event has no preedit text, so it ends the composition and puts the committed text in
    // its place.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中文"));
    QCoreApplication::sendEvent(f.editor.get(), &commit);
    f.settle();
    EXPECT_EQ(f.line(c.block).text(), c.expectedLine);
    EXPECT_EQ(isCodeLine(f.line(c.block)), c.code);
    EXPECT_EQ(codeBlockLineCount(f.line(1)), 2);
    // An input method uses the cursor position as an index into the surrounding text, so it must
    // not lie beyond the end of that text.
    const qreal surrounding = f.editor->inputMethodQuery(Qt::ImSurroundingText).toString().size();
    EXPECT_LE(f.editor->inputMethodQuery(Qt::ImCursorPosition).toInt(), surrounding);
  }
  EXPECT_EQ(f.text(), canonical(QStringLiteral(R"([{"insert":"before\n"},{"insert":"中文line 1"},{"insert":"\n","attributes":{"code-block":"cpp"}},)"
                                     R"({"insert":"line 2中文"},{"insert":"\n","attributes":{"code-block":"cpp"}},{"insert":"中文after\n"}])")));
}
