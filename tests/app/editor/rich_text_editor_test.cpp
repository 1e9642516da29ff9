#include "app/widgets/editor/rich_text_editor.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>

#include "app/widgets/editor/rich_doc_adapter.h"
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
  EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("helloab"));

  f.editor->setInitialText(QStringLiteral(R"([{"insert":"other\n"}])"));
  EXPECT_EQ(f.editor->toPlainText(), QStringLiteral("other"));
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

// A stored text keeps every character that the text document would take for a line
// break on insertion ("\r", U+2029, U+FDD0, U+FDD1): opened and saved with no edit it is
// the same text, its lines are the stored lines, and an edit elsewhere keeps them. Such
// a character takes no room in its line.
TEST(RichTextEditor, LineBreakLookAlikesInAStoredTextComeBackAsTheyWere) {
  struct Case {
    const char* name;
    const char* text;   // as the writer writes it
    int lines;
    const char* plain;  // the lines as shown, without the kept characters
  };
  const Case cases[] = {
      {"carriage return inside a paragraph", R"([{"insert":"a\rb\n"}])", 1, "ab"},
      {"code lines written with CR LF",
       R"([{"insert":"int a;\r"},{"insert":"\n","attributes":{"code-block":"plain"}},{"insert":"\r"},)"
       R"({"insert":"\n","attributes":{"code-block":"plain"}},{"insert":"b();\r"},)"
       R"({"insert":"\n","attributes":{"code-block":"plain"}}])",
       3, "int a;\n\nb();"},
      {"CR LF inside a paragraph's text", R"([{"insert":"one\r\ntwo\n"}])", 2, "one\ntwo"},
      {"paragraph separator in a bold run",
       "[{\"insert\":\"x\u2029y\",\"attributes\":{\"bold\":true}},{\"insert\":\"\\n\"}]", 1, "xy"},
      {"noncharacters in a quote",
       "[{\"insert\":\"\uFDD0q\uFDD1\"},{\"insert\":\"\\n\",\"attributes\":{\"blockquote\":true}}]", 1, "q"},
      {"around an inline image in a list item",
       R"([{"insert":"\r"},{"insert":{"image":"missing","ref":"r1"}},{"insert":"\r\r"},)"
       R"({"insert":"\n","attributes":{"list":"bullet"}}])",
       1, "\xEF\xBF\xBC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = QString::fromUtf8(c.text);
    EditorFixture f(text);
    EXPECT_EQ(f.editor->currentDeltaJson(), text);
    EXPECT_EQ(f.editor->document()->blockCount(), c.lines);
    QString shown = f.editor->document()->toPlainText();
    shown.remove(QChar(keptCharStandIn));
    EXPECT_EQ(shown, QString::fromUtf8(c.plain));

    // Typed at the start of the document: only that character is new.
    f.moveTo(0);
    QTest::keyClicks(f.editor.get(), QStringLiteral("z"));
    const QString edited = f.editor->currentDeltaJson().value_or(QString());
    EXPECT_EQ(QString(edited).replace(QStringLiteral("\"insert\":\"z"), QStringLiteral("\"insert\":\"")), text)
        << edited.toStdString();
  }
}

// A kept character takes no room: its line is as wide and as high as without it.
TEST(RichTextEditor, AKeptCharacterTakesNoRoom) {
  EditorFixture kept(QString::fromUtf8(R"([{"insert":"ab\r\n"},{"insert":"\r\n"},{"insert":"a\rb\n"}])"));
  EditorFixture plain(QString::fromUtf8(R"([{"insert":"ab\n\nab\n"}])"));
  kept.editor->show();
  plain.editor->show();
  QTextDocument& k = *kept.editor->document();
  QTextDocument& p = *plain.editor->document();
  ASSERT_EQ(k.blockCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const QRectF a = k.documentLayout()->blockBoundingRect(k.findBlockByNumber(i));
    const QRectF b = p.documentLayout()->blockBoundingRect(p.findBlockByNumber(i));
    EXPECT_EQ(a.height(), b.height()) << "line " << i;
    const QTextLine la = k.findBlockByNumber(i).layout()->lineAt(0);
    const QTextLine lb = p.findBlockByNumber(i).layout()->lineAt(0);
    EXPECT_EQ(la.naturalTextWidth(), lb.naturalTextWidth()) << "line " << i;
    EXPECT_EQ(la.ascent(), lb.ascent()) << "line " << i;
  }
}

namespace {

class CopyProbe : public RichTextEditor {
 public:
  using RichTextEditor::RichTextEditor;
  QString copied() {
    selectAll();
    const std::unique_ptr<QMimeData> data(createMimeDataFromSelection());
    return data->text();
  }
};

}  // namespace

// What a copy takes of such a text holds the kept characters, not their stand-ins.
TEST(RichTextEditor, ACopyHoldsTheKeptCharacters) {
  const struct {
    const char* text;
    const char* copied;
  } cases[] = {
      {R"([{"insert":"one\r\ntwo\n"}])", "one\r\ntwo"},
      {"[{\"insert\":\"x\u2029y\\r\",\"attributes\":{\"bold\":true}},{\"insert\":\"\\n\"}]", "x\u2029y\r"},
  };
  for (const auto& c : cases) {
    CopyProbe editor(QString::fromUtf8(c.text), QString());
    EXPECT_EQ(editor.copied(), QString::fromUtf8(c.copied)) << c.text;
  }
}

// A stored text's last line break ends its last line and opens none: loaded at once, on
// a worker, or over a text already shown, the editor shows the stored lines and no more,
// stores them as they were, and Ctrl+End reaches the last line, so what is typed there
// goes on it. A last line that is empty in the stored text is a line of its own; after a
// divider the line the user types in stays.
TEST(RichTextEditor, AStoredTextShowsAndStoresItsLinesAndNoMore) {
  const std::string picture =
      R"({"image":"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="})";
  struct Case {
    const char* name;
    std::string stored;
    int lines;           // the blocks shown
    std::string typed;   // stored after Ctrl+End and "W"
  } cases[] = {
      {"plain lines", R"([{"insert":"one\ntwo\n"}])", 2, R"([{"insert":"one\ntwoW\n"}])"},
      {"ending in a list item", R"([{"insert":"one\ntwo"},{"insert":"\n","attributes":{"list":"bullet"}}])", 2,
       R"([{"insert":"one\ntwoW"},{"insert":"\n","attributes":{"list":"bullet"}}])"},
      {"ending in a heading", R"([{"insert":"one\nTitle"},{"insert":"\n","attributes":{"header":2}}])", 2,
       R"([{"insert":"one\nTitleW"},{"insert":"\n","attributes":{"header":2}}])"},
      {"empty", R"([{"insert":"\n"}])", 1, R"([{"insert":"W\n"}])"},
      {"ending in a picture", R"([{"insert":"one\n"},{"insert":)" + picture + R"(},{"insert":"\n"}])", 2,
       R"([{"insert":"one\n"},{"insert":)" + picture + R"(},{"insert":"W\n"}])"},
      {"ending in an empty line", R"([{"insert":"one\n\n"}])", 2, R"([{"insert":"one\nW\n"}])"},
      {"ending in a divider", R"([{"insert":"one\n"},{"insert":{"horizontal_rule":true}}])", 3,
       R"([{"insert":"one\n"},{"insert":{"horizontal_rule":true}},{"insert":"W\n"}])"},
  };
  enum class Load { atOnce, onWorker, reload };
  for (const Case& c : cases) {
    for (const Load way : {Load::atOnce, Load::onWorker, Load::reload}) {
      SCOPED_TRACE(std::string(c.name) + (way == Load::atOnce     ? ", read at once"
                                          : way == Load::onWorker ? ", read on a worker"
                                                                  : ", a reload of a shown text"));
      const QString stored = QString::fromStdString(c.stored);
      EditorFixture f(way == Load::atOnce ? stored : kHello);
      if (way != Load::atOnce) {
        QFuture<bool> loaded =
            way == Load::onWorker ? f.editor->loadDeltaAsync(stored) : f.editor->reloadDeltaAsync(stored);
        ASSERT_TRUE(testutil::waitUntil([&] { return loaded.isFinished(); }));
      }
      EXPECT_EQ(f.editor->document()->blockCount(), c.lines);
      EXPECT_EQ(f.editor->currentDeltaJson(), stored) << "shown as stored";
      QTest::keyClick(f.editor.get(), Qt::Key_End, Qt::ControlModifier);
      QTest::keyClick(f.editor.get(), 'W');
      EXPECT_EQ(f.editor->currentDeltaJson(), QString::fromStdString(c.typed));
    }
  }
}

// End on the last line and Ctrl+End are one place: what is typed after either lands on
// the last line. A last line the user leaves empty is stored, and shown again.
TEST(RichTextEditor, TheEndsOfTheLastLineAreOneAndAnEmptyLastLineIsKept) {
  EditorFixture f(QStringLiteral(R"([{"insert":"one\ntwo\n"}])"));
  f.moveTo(4);
  QTest::keyClick(f.editor.get(), Qt::Key_End);
  QTest::keyClick(f.editor.get(), 'Z');
  QTest::keyClick(f.editor.get(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(f.editor.get(), 'W');
  EXPECT_EQ(f.editor->currentDeltaJson(), QStringLiteral(R"([{"insert":"one\ntwoZW\n"}])"));

  QTest::keyClick(f.editor.get(), Qt::Key_Return);
  const QString withEmptyLine = f.editor->currentDeltaJson().value_or(QString());
  EXPECT_EQ(withEmptyLine, QStringLiteral(R"([{"insert":"one\ntwoZW\n\n"}])"));
  EditorFixture again(withEmptyLine);
  EXPECT_EQ(again.editor->toPlainText(), QStringLiteral("one\ntwoZW\n"));
  EXPECT_EQ(again.editor->currentDeltaJson(), withEmptyLine);
}
