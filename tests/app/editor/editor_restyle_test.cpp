// The editor after edits and commands: the look of the blocks around an edit follows
// their new neighbours within the edit's own undo step, a theme switch changes looks
// and nothing else, the one caret rule every command starts with, and the toolbar's
// code-block entry.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <functional>

#include "app/core/editor/toolbar_layout.h"
#include "app/widgets/controls/theme_scope.h"
#include "app/widgets/editor/editor_frame.h"
#include "app/widgets/editor/editor_toolbar.h"
#include "app/widgets/editor/paragraph_style_commands.h"
#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "support/qt_print.h"

using namespace app::widgets::editor;


namespace {

// An editor that is shown and settled before the test touches it. The baseline kept in stored is
// the editor's own export after opening, not the delta passed in, so comparing against it after an
// undo is not upset by a different spelling of the same document.
struct Shown {
  explicit Shown(const char* delta) : editor(QString::fromUtf8(delta), QString()) {
    editor.resize(500, 400);
    editor.show();
    testutil::drainEvents(1);
    stored = editor.currentDeltaJson().value_or(QString());
  }
  QTextDocument& doc() { return *editor.document(); }
  // A number past the last block gives an invalid block rather than an error, so tests check the
  // block count first where an edit changes it.
  QTextBlock block(int n) { return doc().findBlockByNumber(n); }
  qreal top(int n) { return block(n).blockFormat().topMargin(); }
  void caret(int position) {
    QTextCursor c = editor.textCursor();
    c.setPosition(position);
    editor.setTextCursor(c);
  }
  // Looks are brought up to date on a later turn of the event loop, so call this between an edit
  // and any check of margins or colours.
  void settle() { testutil::drainEvents(1); }
  QString text() { return editor.currentDeltaJson().value_or(QString()); }

  RichTextEditor editor;
  QString stored;
};

// Block 0 is the heading "one" at positions 0 to 2, "two" starts at 4 and "three" at 8.
constexpr const char* kHeadingThenTwoLines =
    R"([{"insert":"one"},{"insert":"\n","attributes":{"header":1}},{"insert":"two\nthree\n"}])";

}  // namespace

TEST(EditorRestyle, EditsRestyleTheirNeighboursInTheirOwnUndoStep) {
  struct Case {
    const char* name;
    std::function<void(Shown&)> edit;
    // The number is counted after the edit, so it may name a line that had another number before.
    int block;       // the block whose space above the edit changes
    qreal topAfter;  // that space once the edit has settled
    int blocksAdded;
  };
  // The first case turns one, two, three into one, empty, two, three: "two" is now block 2 and its
  // space goes from 8 to 10. The second gives "onetwo", three: "three" is now block 1 and its
  // space goes from 10 to 8.
  const Case cases[] = {
      // A new empty line right after the heading: "two" now follows a paragraph.
      {"Enter at the start of the line after a heading",
       [](Shown& s) {
         s.caret(s.block(1).position());
         QTest::keyClick(&s.editor, Qt::Key_Return);
       },
       2, 10, 1},
      // "two" joins the heading: "three" now follows the heading (its 8 below, no gap).
      {"a line joined to the heading",
       [](Shown& s) {
         s.caret(s.block(1).position());
         QTest::keyClick(&s.editor, Qt::Key_Backspace);
       },
       1, 8, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s(kHeadingThenTwoLines);
    ASSERT_EQ(s.top(1), 8) << "a paragraph after a heading: only the heading's 8 below";
    ASSERT_EQ(s.top(2), 10);
    const int blocks = s.doc().blockCount();
    c.edit(s);
    s.settle();
    ASSERT_EQ(s.doc().blockCount(), blocks + c.blocksAdded);
    EXPECT_EQ(s.top(c.block), c.topAfter);

    // One undo has to bring back both the text and the spacing. If the restyle were a step of its
    // own, the first undo would take back only the spacing and the text check would fail.
    s.editor.undoEdit();
    s.settle();
    EXPECT_EQ(s.text(), s.stored);
    EXPECT_EQ(s.top(1), 8);
    EXPECT_EQ(s.top(2), 10);
    EXPECT_FALSE(s.doc().isUndoAvailable()) << "the restyle made no undo step of its own";
    // A new step made after an undo discards whatever could be redone, so the settling above must
    // not record one.
    ASSERT_TRUE(s.doc().isRedoAvailable()) << "settling after an undo keeps the redo stack";
    s.editor.redoEdit();
    s.settle();
    EXPECT_EQ(s.top(c.block), c.topAfter);
    EXPECT_FALSE(s.doc().isRedoAvailable());
    s.editor.undoEdit();
    s.settle();
    EXPECT_EQ(s.text(), s.stored) << "edit and restyle are still one step after a redo";
  }
}

TEST(EditorRestyle, TypingAddsNoUndoStepsOfItsOwn) {
  Shown s(kHeadingThenTwoLines);
  // Five characters into "three" is its end, so the typed letters are appended.
  s.caret(s.block(2).position() + 5);
  s.editor.setFocus();
  // Three separate key presses arrive before the editor settles, and they must merge into a single
  // step.
  QTest::keyClicks(&s.editor, QStringLiteral("abc"));
  s.settle();
  EXPECT_EQ(s.block(2).text(), QStringLiteral("threeabc"));
  s.editor.undoEdit();
  s.settle();
  EXPECT_EQ(s.text(), s.stored) << "the three characters are one step";
  EXPECT_FALSE(s.doc().isUndoAvailable());
}

TEST(EditorRestyle, EnsureSelectionKeepsAFocusedCaretOnADivider) {
  const char* delta = R"([{"insert":{"horizontal_rule":true}},{"insert":"abc\n"}])";
  // Unfocused (a freshly opened editor): the caret goes to the first text line.
  {
    EditorFrame frame(new RichTextEditor(QString::fromUtf8(delta), QString()));
    // A new cursor on a document stands at position 0, which here is the divider.
    QTextCursor c(frame.editor()->document());
    frame.editor()->setTextCursor(c);
    ASSERT_FALSE(frame.editor()->hasFocus());
    frame.ensureSelection();
    EXPECT_EQ(frame.editor()->textCursor().blockNumber(), 1);
  }
  // Focused: the user put the caret on the divider, and it stays there.
  {
    EditorFrame frame(new RichTextEditor(QString::fromUtf8(delta), QString()));
    frame.resize(400, 300);
    frame.show();
    frame.activateWindow();
    // A widget reports focus only while its window is active, so setFocus alone is not enough and
    // the test waits for the activation as well.
    frame.editor()->setFocus();
    // The window's activation comes back from the platform in a later turn.
    if (!testutil::waitUntil([&] { return frame.editor()->hasFocus(); }))
      GTEST_SKIP() << "no keyboard focus on this platform";
    // Set only once focus has arrived, so that the caret is on the divider at the moment
    // ensureSelection looks at both.
    frame.editor()->setTextCursor(QTextCursor(frame.editor()->document()));
    frame.ensureSelection();
    EXPECT_EQ(frame.editor()->textCursor().blockNumber(), 0);
  }
}

TEST(EditorToolbarCodeBlock, TheEntryTogglesTheCaretsLineInOneUndoStep) {
  int entry = -1;
  const auto& entries = app::editor::toolbarEntries();
  // The entry is looked up by its command, so reordering the toolbar does not break the test. With
  // no match the index stays -1 and the assertion below stops the test before it is used.
  for (int i = 0; i < int(entries.size()); ++i) {
    if (entries[std::size_t(i)].command == app::editor::ToolbarCommand::codeBlock) entry = i;
  }
  ASSERT_GE(entry, 0);
  // The caret on a divider of an editor without focus: the command first moves it into text.
  Shown s(R"([{"insert":{"horizontal_rule":true}},{"insert":"abc\ndef\n"}])");
  EditorToolbar toolbar(&s.editor, nullptr);
  s.caret(0);
  s.editor.clearFocus();
  toolbar.runEntry(entry);
  s.settle();
  // Only "abc" becomes code. The divider the caret stood on is untouched, and so is "def", because
  // the command works on the caret's line alone.
  EXPECT_EQ(s.text().toStdString(),
            R"([{"insert":{"horizontal_rule":true}},{"insert":"abc"},{"insert":"\n","attributes":{"code-block":"plain"}},)"
            R"({"insert":"def\n"}])");
  s.editor.undoEdit();
  s.settle();
  EXPECT_EQ(s.text(), s.stored);
  EXPECT_FALSE(s.doc().isUndoAvailable()) << "the toggle and its layout are one step";
  // Block 1 is "abc". From here the line is toggled on and off by two presses instead of an undo,
  // so the text returns to the baseline while the history keeps its steps.
  s.caret(s.block(1).position());
  toolbar.runEntry(entry);
  s.settle();
  toolbar.runEntry(entry);
  s.settle();
  EXPECT_EQ(s.text(), s.stored) << "pressed again, the line is body text again";
}

namespace {

// The theme is set on the page while the editor is only its child, so these tests also cover a
// switch reaching the editor from an ancestor. The page owns the editor, which is why the raw
// pointer is never deleted here.
struct ThemedPage {
  explicit ThemedPage(const QString& text) {
    page.resize(500, 400);
    editor = new RichTextEditor(text, QString(), nullptr, &page);
    editor->resize(500, 400);
    page.show();
    testutil::drainEvents(1);
  }
  // Reads the first run of the first block, so the document has to open with a quote that is not
  // empty.
  QColor quoteText() const { return editor->document()->firstBlock().begin().fragment().charFormat().foreground().color(); }
  // Reads the first run of the second block, which has to be the inline code.
  QColor codeBackground() const {
    return editor->document()->firstBlock().next().begin().fragment().charFormat().background().color();
  }
  QWidget page;
  RichTextEditor* editor = nullptr;
};

const QString kQuoteAndInlineCode = QStringLiteral(
    R"([{"insert":"quote"},{"insert":"\n","attributes":{"blockquote":true}},)"
    R"({"insert":"code","attributes":{"code":true}},{"insert":"\n"}])");

}  // namespace

TEST(EditorTheme, ASwitchRestylesWithoutAnUndoStepOrAChange) {
  ThemedPage p(kQuoteAndInlineCode);
  const QString stored = p.editor->currentDeltaJson().value_or(QString());
  EXPECT_EQ(p.quoteText(), QColor(0x9A, 0xA0, 0xA6));
  EXPECT_EQ(p.codeBackground(), QColor(0xE7, 0xE9, 0xEB));
  // Both spies start after the page has settled, so nothing from opening the document is counted.
  QSignalSpy changed(p.editor, &RichTextEditor::changed);
  QSignalSpy emitted(p.editor, &RichTextEditor::deltaEmitted);
  // Shortens the quiet time to 10 ms so that the 50 ms wait below outlasts it. With a longer
  // interval, the zero counts could just mean that a report was still on its way.
  p.editor->setChangeDebounceInterval(10);
  app::widgets::setThemeBrightness(&p.page, app::widgets::Brightness::dark);
  // The new colours arrive on a later turn, so these checks poll instead of reading once.
  EXPECT_SOON_EQ(p.quoteText(), QColor(0x7B, 0x7B, 0x80));
  EXPECT_SOON_EQ(p.codeBackground(), QColor(0x26, 0x26, 0x2A));
  EXPECT_SOON_EQ(p.editor->palette().color(QPalette::Base), app::widgets::themeOf(p.editor).pageBackground);
  QTest::qWait(50);  // past the change report's quiet time: the switch reports nothing
  EXPECT_FALSE(p.editor->document()->isUndoAvailable());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(emitted.count(), 0);
  EXPECT_EQ(p.editor->currentDeltaJson().value_or(QString()), stored);
  EXPECT_FALSE(testutil::saveScreenshot(QStringLiteral("editor_theme_switched_dark"), p.page).isEmpty());
}

TEST(EditorTheme, AKeptUnreadableTextStaysKeptAcrossASwitch) {
  // This is not JSON, so the editor keeps the raw string and hands it back unchanged. A restyle
  // must not count as an edit, or the export would be made from the document and the original
  // string lost.
  const QString raw = QStringLiteral("plain words, no delta {");
  ThemedPage p(raw);
  ASSERT_TRUE(p.editor->keepsUnreadableText());
  app::widgets::setThemeBrightness(&p.page, app::widgets::Brightness::dark);
  testutil::drainEvents(1);
  EXPECT_TRUE(p.editor->keepsUnreadableText());
  EXPECT_EQ(p.editor->currentDeltaJson().value_or(QString()), raw);
}

TEST(EditorTheme, ASwitchKeepsTheUndoHistory) {
  ThemedPage p(kQuoteAndInlineCode);
  const QString stored = p.editor->currentDeltaJson().value_or(QString());
  // The end of the document is just after "code", so the typing extends the second block and
  // leaves the quote alone.
  QTextCursor end(p.editor->document());
  end.movePosition(QTextCursor::End);
  p.editor->setTextCursor(end);
  QTest::keyClicks(p.editor, QStringLiteral("xy"));
  testutil::drainEvents(1);
  // The switch comes while there is already a step to undo. Unlike the test with no history, the
  // document must then keep both its steps and its light colours.
  app::widgets::setThemeBrightness(&p.page, app::widgets::Brightness::dark);
  testutil::drainEvents(1);
  ASSERT_TRUE(p.editor->document()->isUndoAvailable());
  // Enter and more typing after the switch: the new line takes the looks of the others.
  QTest::keyClick(p.editor, Qt::Key_Return);
  QTest::keyClicks(p.editor, QStringLiteral("z"));
  testutil::drainEvents(1);
  EXPECT_EQ(p.codeBackground(), QColor(0xE7, 0xE9, 0xEB)) << "the document keeps one look while it has a history";
  // Three undos cover the typing before the switch, the Enter and the typing after it. Reaching
  // the stored text with nothing left to undo shows that the switch added no step.
  for (int i = 0; i < 3; ++i) p.editor->undoEdit();
  testutil::drainEvents(1);
  EXPECT_EQ(p.editor->currentDeltaJson().value_or(QString()), stored);
  EXPECT_FALSE(p.editor->document()->isUndoAvailable());
  EXPECT_TRUE(p.editor->document()->isRedoAvailable());
}

TEST(EditorRestyle, TextTypedAfterEnterInAHeadingIsOneStep) {
  Shown s(kHeadingThenTwoLines);
  // Position 3 is the end of the heading "one", so Enter opens an empty block 1 below it.
  s.caret(3);
  s.editor.setFocus();
  QTest::keyClick(&s.editor, Qt::Key_Return);
  // Settling here lets the restyle of the new line run apart from the typing. It must still not
  // become a third step: the two undos below have to reach the stored text.
  s.settle();
  QTest::keyClicks(&s.editor, QStringLiteral("ab"));
  s.settle();
  ASSERT_EQ(s.block(1).text(), QStringLiteral("ab"));
  const QString typed = s.text();
  s.editor.undoEdit();
  s.settle();
  EXPECT_EQ(s.block(1).text(), QString()) << "the two characters are one step";
  s.editor.undoEdit();
  s.settle();
  EXPECT_EQ(s.text(), s.stored);
  EXPECT_FALSE(s.doc().isUndoAvailable());
  // Two redos in a row, with no turn between them, have to restore the line and then its letters.
  s.editor.redoEdit();
  s.editor.redoEdit();
  s.settle();
  EXPECT_EQ(s.text(), typed);
}

namespace {

// Each block's node settings and the look they give: text, indent, alignment, left margin.
QStringList nodeLooks(const QTextDocument& doc) {
  QStringList out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    // The node's settings and the margin and alignment really applied are listed side by side, so
    // a line with the right settings but a stale look still makes two documents differ.
    const app::richdoc::DocNode n = nodeOf(b.blockFormat());
    out << QStringLiteral("%1 indent %2 align %3 margin %4 shown %5")
               .arg(b.text())
               .arg(n.indent)
               .arg(int(n.align))
               .arg(b.blockFormat().leftMargin())
               .arg(int(b.blockFormat().alignment()));
  }
  return out;
}

// Gives two operations without brackets or a trailing comma, for the caller to join. The
// attributes go in as a bare JSON object and the text goes inside quotes, so the text must be
// ASCII with nothing that needs escaping.
QString line(const char* text, const char* attributes) {
  return QStringLiteral(R"({"insert":"%1"},{"insert":"\n","attributes":%2})").arg(QLatin1String(text), QLatin1String(attributes));
}

}  // namespace

// A quote or code block is one stored node: an indent or an alignment given on any of its
// lines, or a line an edit joins to it, shows as the reopened text shows it, in one undo
// step. A block of its own still changes alone.
TEST(EditorJoinedNode, WhatALineOfAQuoteOrCodeBlockShowsIsWhatIsStored) {
  using app::richdoc::TextAlign;
  struct Case {
    const char* name;
    QString delta;
    std::function<void(Shown&)> edit;
    // Must be as long as aligns: one loop over this size indexes both.
    std::vector<int> indents;  // of the first blocks, after the edit
    std::vector<TextAlign> aligns;
    // The cases that join lines into a quote turn this off and are compared only once settled.
    bool atOnce = true;  // the first three lines (one block) show alike before the next turn
  };
  // The inner lambda captures the block number by value because it runs after tabAt has returned.
  // The caret goes to the block's start, since Tab further inside inserts spaces instead of
  // indenting.
  const auto tabAt = [](int block) {
    return [block](Shown& s) {
      s.caret(s.block(block).position());
      QTest::keyClick(&s.editor, Qt::Key_Tab);
    };
  };
  // The ASSERT ends only this lambda, so after a failure the checks in the loop still run.
  const auto centreAt = [](int block) {
    return [block](Shown& s) {
      s.caret(s.block(block).position() + 1);
      s.editor.setFocus();
      ASSERT_TRUE(applyAlignment(s.editor, TextAlign::center));
    };
  };
  // Blocks 0 to 2 are the quote and block 3 is a plain paragraph, there to show that changes stop
  // at the quote's end.
  const QString quote = QStringLiteral("[") + line("q1", R"({"blockquote":true})") + "," +
                        line("q2", R"({"blockquote":true})") + "," + line("q3", R"({"blockquote":true})") +
                        R"(,{"insert":"after\n"}])";
  const QString code = QStringLiteral("[") + line("c1", R"({"code-block":"plain"})") + "," +
                       line("c2", R"({"code-block":"plain"})") + "," + line("c3", R"({"code-block":"plain"})") +
                       R"(,{"insert":"after\n"}])";
  const TextAlign none = TextAlign::none;
  const TextAlign mid = TextAlign::center;
  // In the first case Tab on q2 alone gives 1, 1, 1, 0: all three quote lines move together and
  // the paragraph stays. Tab on block 3 gives 0, 0, 0, 1, since a paragraph is a node by itself.
  const Case cases[] = {
      {"Tab on the second line of a quote", quote, tabAt(1), {1, 1, 1, 0}, {none, none, none, none}},
      {"Tab on the last line of a code block", code, tabAt(2), {1, 1, 1, 0}, {none, none, none, none}},
      {"Tab on the first line of a quote", quote, tabAt(0), {1, 1, 1, 0}, {none, none, none, none}},
      {"centring the second line of a quote", quote, centreAt(1), {0, 0, 0, 0}, {mid, mid, mid, none}},
      {"centring the second line of a code block", code, centreAt(1), {0, 0, 0, 0}, {mid, mid, mid, none}},
      {"Tab on the paragraph after a quote moves only it", quote, tabAt(3), {0, 0, 0, 1}, {none, none, none, none}},
      {"centring the paragraph after a code block centres only it", code, centreAt(3), {0, 0, 0, 0},
       {none, none, none, mid}},
      {"a paragraph turned into a quote line takes the quote's settings",
       QStringLiteral("[") + line("q1", R"({"blockquote":true})") + "," + line("p", R"({"indent":2,"align":"right"})") +
           "]",
       [](Shown& s) {
         // "p" comes in with indent 2 and right alignment. Once it is a quote line below q1 it
         // belongs to q1's node, so it ends with indent 0 and no alignment of its own.
         s.caret(s.block(1).position());
         ASSERT_TRUE(toggleBlockquote(s.editor));
       },
       {0, 0}, {none, none}, false},
      {"two quotes joined by deleting the line between them",
       QStringLiteral("[") + line("q1", R"({"blockquote":true})") + R"(,{"insert":"\n"},)" +
           line("q2", R"({"blockquote":true,"indent":1,"align":"center"})") + "," +
           line("q3", R"({"blockquote":true,"indent":1,"align":"center"})") + "]",
       [](Shown& s) {
         // Backspace on the empty block 1 removes it, so q1 and the indented, centred q2 and q3
         // become neighbours and form one quote. The first line's settings win, which is why 0 and
         // none are expected for all three.
         s.caret(s.block(1).position());
         s.editor.setFocus();
         QTest::keyClick(&s.editor, Qt::Key_Backspace);
       },
       {0, 0, 0}, {none, none, none}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary bytes live until the end of this statement, and Shown converts them to a
    // string within it.
    Shown s(c.delta.toUtf8().constData());
    ASSERT_NE(s.stored, QString()) << c.delta.toStdString();
    QSignalSpy reported(&s.editor, &RichTextEditor::changed);
    c.edit(s);
    if (c.atOnce) {
      for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(s.block(i).blockFormat().leftMargin(), s.block(0).blockFormat().leftMargin()) << "line " << i;
        EXPECT_EQ(s.block(i).blockFormat().alignment(), s.block(0).blockFormat().alignment()) << "line " << i;
      }
    }
    // Settled: the looks no longer change once the edit's report is out.
    ASSERT_TRUE(testutil::waitUntil([&] { return reported.count() > 0; }));
    QStringList shown;
    // Each try opens the current export in a new editor of the same size and compares the looks.
    // Polling allows for a restyle that needs another turn, and shown keeps the last attempt for
    // the failure message.
    EXPECT_TRUE(testutil::waitUntil([&] {
      shown = nodeLooks(s.doc());
      RichTextEditor reopened(s.text(), QString());
      reopened.resize(500, 400);
      return shown == nodeLooks(*reopened.document());
    })) << shown.join(QLatin1Char('\n')).toStdString();
    for (std::size_t i = 0; i < c.indents.size(); ++i) {
      const app::richdoc::DocNode n = nodeOf(s.block(int(i)).blockFormat());
      EXPECT_EQ(n.indent, c.indents[i]) << "block " << i;
      EXPECT_EQ(n.align, c.aligns[i]) << "block " << i;
    }
    // Makes sure the edit changed the stored text; without this, an edit that did nothing would
    // pass the undo check below.
    EXPECT_NE(s.text(), s.stored);
    s.editor.undoEdit();
    EXPECT_TRUE(testutil::waitUntil([&] { return s.text() == s.stored; })) << "one undo step takes it all back";
  }
}
