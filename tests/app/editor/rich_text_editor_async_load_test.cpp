// RichTextEditor::loadDeltaAsync: the text is read on a worker and loaded on the GUI
// thread; the last requested load wins and an editor deleted meanwhile is left alone.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "app/widgets/editor/rich_text_controller.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/pool_gate.h"
#include "support/qt_test_util.h"

using namespace app::widgets::editor;

namespace {

const QString kFormatted = QStringLiteral(
    R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":2}},{"insert":"bold","attributes":{"bold":true}},)"
    R"({"insert":" and plain\none"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"two"},)"
    R"({"insert":"\n","attributes":{"list":"ordered","indent":1}},{"insert":"picture "},)"
    R"({"insert":{"image":"data:image/png;base64,iVBORw0KGgo=","ref":"r1","nw":640,"nh":480,"width":0.5,)"
    R"("caption":"图一"}},{"insert":"\n"}])");
const QString kOther = QStringLiteral(R"([{"insert":"second text\n"}])");

bool finishes(const QFuture<bool>& f) {
  return testutil::waitUntil([&] { return f.isFinished(); }, 20000);
}

// A text of many large pictures, slow enough to read that a later load can overtake it.
QString largeText() {
  QString text = QStringLiteral("[");
  const QString payload(400000, QLatin1Char('A'));
  for (int i = 0; i < 10; ++i) {
    text += QStringLiteral(R"({"insert":{"image":"data:image/png;base64,iVBORw0KGgo)") + payload +
            QString::number(i) + QStringLiteral(R"("}},{"insert":"\n"},)");
  }
  text += QStringLiteral(R"({"insert":"large\n"}])");
  return text;
}

// Large pictures that differ only in the middle (their start and end are equal), one of
// them twice: each keeps its own data.
QString middleDifferingText() {
  QString text = QStringLiteral("[");
  const QString half(200000, QLatin1Char('A'));
  for (const char* middle : {"B", "C", "B"}) {
    text += QStringLiteral(R"({"insert":{"image":"data:image/png;base64,iVBORw0KGgo)") + half +
            QLatin1String(middle) + half + QStringLiteral(R"("}},{"insert":"\n"},)");
  }
  text += QStringLiteral(R"({"insert":"end\n"}])");
  return text;
}

}  // namespace

TEST(RichTextEditorAsyncLoad, LoadsTheSameDocumentAsTheSynchronousLoad) {
  struct Case {
    const char* name;
    QString text;
  };
  const Case cases[] = {
      {"formatted text, list and picture", kFormatted},
      {"empty text", QString()},
      {"not a delta (kept as it is)", QStringLiteral("plain words, not JSON")},
      {"large pictures", largeText()},
      {"large pictures that differ only in the middle", middleDifferingText()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichTextEditor sync(QStringLiteral("[]"), QString());
    sync.loadDelta(c.text);

    RichTextController controller(QStringLiteral("[]"));
    RichTextEditor async(QStringLiteral("[]"), QString(), &controller);
    const QFuture<bool> done = async.loadDeltaAsync(c.text);
    ASSERT_TRUE(finishes(done));
    EXPECT_TRUE(done.result());
    EXPECT_FALSE(async.isLoading());
    EXPECT_EQ(async.toPlainText(), sync.toPlainText());
    EXPECT_EQ(async.currentDeltaJson(), sync.currentDeltaJson());
    EXPECT_EQ(async.keepsUnreadableText(), sync.keepsUnreadableText());
    EXPECT_EQ(async.isEmptyForPlaceholder(), sync.isEmptyForPlaceholder());
    EXPECT_EQ(async.lastText(), c.text);
    EXPECT_EQ(controller.lastText(), c.text);
    EXPECT_FALSE(async.canUndo());
  }
}

TEST(RichTextEditorAsyncLoad, WhileReadingTheEditorIsEmptyAnswersTheTextAndDropsEdits) {
  RichTextController controller(kOther);
  RichTextEditor editor(kOther, QStringLiteral("正文"), &controller);
  editor.setChangeDebounceInterval(50);
  editor.resize(400, 300);
  QStringList emitted;
  QObject::connect(&editor, &RichTextEditor::deltaEmitted, [&](const QString& t) { emitted << t; });

  auto gate = std::make_unique<PoolGate>();
  const QFuture<bool> done = editor.loadDeltaAsync(kFormatted);
  ASSERT_TRUE(editor.isLoading());
  EXPECT_TRUE(editor.toPlainText().isEmpty()) << "no stale document while reading";
  EXPECT_TRUE(editor.isEmptyForPlaceholder());
  // A save now keeps the text being loaded, not the empty document on screen.
  EXPECT_EQ(editor.currentDeltaJson(), kFormatted);
  EXPECT_EQ(controller.currentDeltaJson(), kFormatted);

  QTest::keyClicks(&editor, QStringLiteral("typed"));
  QTest::qWait(200);  // well past the quiet time
  EXPECT_TRUE(emitted.isEmpty()) << "nothing is emitted while reading";
  EXPECT_EQ(editor.currentDeltaJson(), kFormatted);

  gate->release();
  ASSERT_TRUE(finishes(done));
  EXPECT_TRUE(done.result());
  RichTextEditor sync(kFormatted, QString());
  EXPECT_EQ(editor.currentDeltaJson(), sync.currentDeltaJson());
  EXPECT_FALSE(editor.toPlainText().contains(QStringLiteral("typed")));
  QTest::qWait(200);
  EXPECT_TRUE(emitted.isEmpty()) << "the load itself is no change";
}

TEST(RichTextEditorAsyncLoad, TheLastRequestedLoadWins) {
  struct Case {
    const char* name;
    bool secondIsSynchronous;
    bool gated;  // both workers wait, so their finishing order is the pool's
  };
  const Case cases[] = {
      {"two asynchronous loads, both still reading", false, true},
      {"a large text overtaken by a small one", false, false},
      {"an asynchronous load overtaken by loadDelta", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichTextController controller(QStringLiteral("[]"));
    RichTextEditor editor(QStringLiteral("[]"), QString(), &controller);
    auto gate = c.gated ? std::make_unique<PoolGate>() : nullptr;
    const QFuture<bool> first = editor.loadDeltaAsync(largeText());
    QFuture<bool> second;
    if (c.secondIsSynchronous) {
      editor.loadDelta(kOther);
      EXPECT_FALSE(editor.isLoading());
    } else {
      second = editor.loadDeltaAsync(kOther);
    }
    gate.reset();
    ASSERT_TRUE(finishes(first));
    EXPECT_FALSE(first.result()) << "the older load is dropped";
    if (!c.secondIsSynchronous) {
      ASSERT_TRUE(finishes(second));
      EXPECT_TRUE(second.result());
    }
    testutil::drainEvents();
    EXPECT_EQ(editor.toPlainText(), RichTextEditor(kOther, QString()).toPlainText());
    EXPECT_EQ(editor.lastText(), kOther);
    EXPECT_EQ(controller.lastText(), kOther);
    EXPECT_EQ(editor.currentDeltaJson(), kOther);
  }
}

TEST(RichTextEditorAsyncLoad, AnEditorDeletedWhileReadingIsLeftAlone) {
  RichTextController controller(QStringLiteral("[]"));
  auto editor = std::make_unique<RichTextEditor>(QStringLiteral("[]"), QString(), &controller);
  auto gate = std::make_unique<PoolGate>();
  const QFuture<bool> done = editor->loadDeltaAsync(kFormatted);
  editor.reset();
  // The owner's save after the editor went away keeps the text that was opened.
  EXPECT_EQ(controller.lastText(), kFormatted);
  gate.reset();
  ASSERT_TRUE(finishes(done));
  EXPECT_FALSE(done.result());
  testutil::drainEvents();
  EXPECT_EQ(controller.lastText(), kFormatted);
}

// A reload of a newer form of the shown text keeps the shown document, answering the
// newer text, until it is read; the caret then keeps its place in the new text. An
// edit made while it is read wins: the reload is dropped and the edit stays.
TEST(RichTextEditorAsyncLoad, AReloadKeepsTheShownTextUntilReadAndAnEditMeanwhileWins) {
  const QString newer = QStringLiteral(R"([{"insert":"added above\nsecond text\n"}])");
  struct Case {
    const char* name;
    bool editWhileReading;
  };
  for (const Case& c : {Case{"no edit: the newer text, the caret kept on its line", false},
                        Case{"an edit while reading wins", true}}) {
    SCOPED_TRACE(c.name);
    RichTextEditor editor(kOther, QString());
    QTextCursor caret(editor.document());
    caret.setPosition(3);
    editor.setTextCursor(caret);
    auto gate = std::make_unique<PoolGate>();
    const QFuture<bool> done = editor.reloadDeltaAsync(newer);
    EXPECT_FALSE(editor.isLoading());
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("second text")) << "the shown text stays while reading";
    EXPECT_EQ(editor.currentDeltaJson(), newer);
    if (c.editWhileReading) {
      QTest::keyClicks(&editor, QStringLiteral("X"));
      EXPECT_TRUE(editor.currentDeltaJson()->contains(QStringLiteral("secXond"))) << "a save takes the edit";
    }
    gate.reset();
    ASSERT_TRUE(finishes(done));
    EXPECT_EQ(done.result(), !c.editWhileReading);
    if (c.editWhileReading) {
      EXPECT_EQ(editor.toPlainText(), QStringLiteral("secXond text"));
    } else {
      EXPECT_EQ(editor.toPlainText(), QStringLiteral("added above\nsecond text"));
      EXPECT_EQ(editor.textCursor().blockNumber(), 1);
      EXPECT_EQ(editor.textCursor().positionInBlock(), 3);
    }
  }
}
