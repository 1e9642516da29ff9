#include "app/widgets/editor/rich_text_editor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <memory>

#include "app/widgets/editor/rich_text_controller.h"
#include "support/qt_test_util.h"

using namespace app::widgets::editor;

namespace {

constexpr int kTestInterval = 150;  // the editor's quiet time, shortened for the tests

const QString kHello = QStringLiteral(R"([{"insert":"hello\n"}])");

struct EditorFixture {
  explicit EditorFixture(const QString& text = kHello) : controller(text) {
    editor = std::make_unique<RichTextEditor>(text, QStringLiteral("文档正文"), &controller);
    editor->setChangeDebounceInterval(kTestInterval);
    editor->resize(400, 300);
    QObject::connect(editor.get(), &RichTextEditor::changed, [this] { ++changes; });
    QObject::connect(editor.get(), &RichTextEditor::deltaEmitted, [this](const QString& t) { emitted << t; });
  }
  void moveTo(int position) {
    QTextCursor c = editor->textCursor();
    c.setPosition(position);
    editor->setTextCursor(c);
  }

  RichTextController controller;
  std::unique_ptr<RichTextEditor> editor;
  int changes = 0;
  QStringList emitted;
};

}  // namespace

TEST(RichTextEditor, ThreeKeystrokesGiveTheTextEachTimeAndOneEmissionAfterTheQuietTime) {
  EditorFixture f;
  f.moveTo(5);
  const char* expected[] = {R"([{"insert":"hellox\n"}])", R"([{"insert":"helloxy\n"}])",
                            R"([{"insert":"helloxyz\n"}])"};
  const char keys[] = {'x', 'y', 'z'};
  QElapsedTimer sinceLastKey;
  for (int i = 0; i < 3; ++i) {
    const int changesBefore = f.changes;
    QTest::keyClick(f.editor.get(), keys[i]);
    sinceLastKey.start();
    EXPECT_EQ(f.controller.currentDeltaJson(), QString::fromUtf8(expected[i]));
    testutil::drainEvents(1);
    EXPECT_GT(f.changes, changesBefore) << "a change report per keystroke";
  }
  EXPECT_TRUE(f.emitted.isEmpty());
  ASSERT_TRUE(testutil::waitUntil([&] { return !f.emitted.isEmpty(); }));
  EXPECT_GE(sinceLastKey.elapsed(), kTestInterval * 9 / 10);
  QTest::qWait(kTestInterval * 2);
  EXPECT_EQ(f.emitted, QStringList{QString::fromUtf8(expected[2])});
  EXPECT_EQ(f.editor->lastText(), QString::fromUtf8(expected[2]));
  EXPECT_EQ(f.controller.lastText(), QString::fromUtf8(expected[2]));
}

TEST(RichTextEditor, ControllerKeepsTheLastChangeAfterTheEditorIsGone) {
  EditorFixture f;
  f.moveTo(0);
  QTest::keyClick(f.editor.get(), 'A');
  f.editor.reset();  // before the quiet time is over
  EXPECT_EQ(f.controller.attachedEditor(), nullptr);
  EXPECT_EQ(f.controller.currentDeltaJson(), QStringLiteral(R"([{"insert":"Ahello\n"}])"));
}

// A stored text that is no delta is answered unchanged, also after the quiet time and
// after the editor is gone, until the user edits.
TEST(RichTextEditor, UnreadableStoredTextIsKeptUntilTheUserEdits) {
  const QString raw = QStringLiteral("plain notes, not JSON {");
  {
    EditorFixture f(raw);
    EXPECT_TRUE(f.editor->keepsUnreadableText());
    f.moveTo(0);
    QTest::keyClick(f.editor.get(), Qt::Key_End);  // caret moves are no edits
    QTest::qWait(kTestInterval * 2);
    EXPECT_TRUE(f.emitted.isEmpty());
    EXPECT_EQ(f.controller.currentDeltaJson(), raw);
  }
  RichTextController controller(raw);
  { RichTextEditor editor(raw, QString(), &controller); }
  EXPECT_EQ(controller.currentDeltaJson(), raw);

  EditorFixture f(raw);
  QTest::keyClick(f.editor.get(), 'x');
  EXPECT_FALSE(f.editor->keepsUnreadableText());
  EXPECT_EQ(f.controller.currentDeltaJson(), QStringLiteral(R"([{"insert":"x\n"}])"));
}

TEST(RichTextEditor, RebuildWithItsOwnTextKeepsTheHistoryAnotherTextReloads) {
  EditorFixture f;
  f.moveTo(5);
  QTest::keyClicks(f.editor.get(), "ab");
  ASSERT_TRUE(f.editor->document()->isUndoAvailable());

  f.editor->setInitialText(f.controller.currentDeltaJson());  // before the emission
  EXPECT_TRUE(f.editor->document()->isUndoAvailable());
  EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("helloab\n"));

  f.editor->setInitialText(QStringLiteral(R"([{"insert":"other\n"}])"));
  EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("other\n"));
  EXPECT_FALSE(f.editor->document()->isUndoAvailable());
  EXPECT_EQ(f.controller.currentDeltaJson(), QStringLiteral(R"([{"insert":"other\n"}])"));
}

TEST(RichTextEditor, PlaceholderShowsWhileEveryBlockIsBlank) {
  EditorFixture f(QStringLiteral(R"([{"insert":"\n \n"},{"insert":"\n","attributes":{"header":1}}])"));
  EXPECT_TRUE(f.editor->isEmptyForPlaceholder());
  f.editor->loadDelta(QStringLiteral(R"([{"insert":"\n\n"},{"insert":{"horizontal_rule":true}}])"));
  EXPECT_FALSE(f.editor->isEmptyForPlaceholder());

  f.editor->loadDelta(QStringLiteral(R"([{"insert":"\n"}])"));
  EXPECT_TRUE(f.editor->isEmptyForPlaceholder());
  QTest::keyClick(f.editor.get(), 'k');
  testutil::drainEvents(1);
  EXPECT_FALSE(f.editor->isEmptyForPlaceholder());
  EXPECT_TRUE(f.editor->canUndo());
}
