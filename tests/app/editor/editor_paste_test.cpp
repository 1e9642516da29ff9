// A plain-text paste into the editor: the lines it brings come in with the looks the
// editor's restyle after an edit gives them (the block they join, the new lines, the
// code block or list they cut, the block after), with the same stored text, as one undo
// step. The toolkit's own insertion followed by the editor's settling on a later turn is
// the reference each paste is held to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextFragment>
#include <functional>

#include "app/widgets/editor/rich_doc_adapter.h"
#include "app/widgets/editor/rich_text_editor.h"
#include "support/qt_print.h"
#include "support/qt_test_util.h"

using namespace app::widgets::editor;

namespace {

class PasteProbe : public RichTextEditor {
 public:
  explicit PasteProbe(const QString& text) : RichTextEditor(text, QString()) {
    resize(500, 400);
    show();
  }
  // The editor's paste, as the paste command and a drop reach it.
  void paste(const QString& text) {
    QMimeData data;
    data.setText(text);
    insertFromMimeData(&data);
  }
  // The toolkit's insertion alone; the editor settles it on a later turn.
  void pasteAsToolkit(const QString& text) {
    QMimeData data;
    data.setText(text);
    QTextEdit::insertFromMimeData(&data);
  }
  QString stored() { return currentDeltaJson().value_or(QString()); }
};

QString properties(const QTextFormat& format) {
  QString out;
  const QMap<int, QVariant> props = format.properties();
  for (auto it = props.begin(); it != props.end(); ++it) out += QStringLiteral(" %1=%2").arg(it.key()).arg(it.value().toString());
  return out;
}

// Every block's format, its own character format and its runs with their formats.
QStringList looks(const QTextDocument& doc) {
  QStringList lines;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    lines << QStringLiteral("block %1 \"%2\":%3 | chars:%4").arg(b.blockNumber()).arg(b.text().left(20),
                                                                                  properties(b.blockFormat()),
                                                                                  properties(b.charFormat()));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      lines << QStringLiteral("  run %1+%2:%3").arg(f.position()).arg(f.length()).arg(properties(f.charFormat()));
    }
  }
  return lines;
}

QString firstDifference(const QStringList& a, const QStringList& b) {
  for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return QStringLiteral("pasted:    %1\nreference: %2").arg(a[i], b[i]);
  return QStringLiteral("%1 lines against %2").arg(a.size()).arg(b.size());
}

QString lines(int count, const QString& stem) {
  QStringList out;
  for (int i = 1; i <= count; ++i) out << QStringLiteral("%1 %2 of the pasted text").arg(stem).arg(i);
  return out.join(QLatin1Char('\n'));
}

void select(QTextEdit& editor, int block, int offset, int toBlock = -1, int toOffset = 0) {
  QTextCursor c(editor.document()->findBlockByNumber(block));
  c.setPosition(c.position() + offset);
  if (toBlock >= 0) {
    const QTextBlock end = editor.document()->findBlockByNumber(toBlock);
    c.setPosition(end.position() + toOffset, QTextCursor::KeepAnchor);
  }
  editor.setTextCursor(c);
}

}  // namespace

TEST(EditorPaste, PastedLinesTakeTheLooksOfTheRestyleInOneUndoStepAndStoreTheSameText) {
  struct Case {
    const char* name;
    const char* delta;
    std::function<void(QTextEdit&)> place;
    QString text;
    // The blocks from this one on, to the end of the pasted text, take its block format
    // after the toolkit's insertion (the lines a paste brings into a list item stay items).
    int keepsKindOf = -1;
  };
  const Case cases[] = {
      {"into the middle of a paragraph, with empty lines",
       R"([{"insert":"alpha beta\nsecond\n"}])", [](QTextEdit& e) { select(e, 0, 6); },
       QStringLiteral("one\ntwo\n\n\nthree")},
      {"into a heading, the rest of it going to the last pasted line",
       R"([{"insert":"Title text"},{"insert":"\n","attributes":{"header":1}},{"insert":"two\nthree\n"}])",
       [](QTextEdit& e) { select(e, 0, 5); }, lines(12, QStringLiteral("line"))},
      {"into a titled code block, which the paragraphs cut in two",
       R"([{"insert":"before\nint a = 0;"},{"insert":"\n","attributes":{"code-block":"cpp"}},)"
       R"({"insert":"int b = 1;"},{"insert":"\n","attributes":{"code-block":"cpp"}},)"
       R"({"insert":"int c = 2;"},{"insert":"\n","attributes":{"code-block":"cpp"}},{"insert":"after\n"}])",
       [](QTextEdit& e) { select(e, 2, 4); }, lines(15, QStringLiteral("code"))},
      {"at the end of an ordered list item",
       R"([{"insert":"first"},{"insert":"\n","attributes":{"list":"ordered"}},)"
       R"({"insert":"second"},{"insert":"\n","attributes":{"list":"ordered"}},)"
       R"({"insert":"third"},{"insert":"\n","attributes":{"list":"ordered"}}])",
       [](QTextEdit& e) { select(e, 0, 5); }, QStringLiteral("a\nb\n"), 0},
      {"over a selection from inside a link to inside a bold word",
       R"([{"insert":"see "},{"insert":"the page","attributes":{"link":"https://example.com"}},)"
       R"({"insert":" here\nand "},{"insert":"bold words","attributes":{"bold":true}},{"insert":" end\n"}])",
       [](QTextEdit& e) { select(e, 0, 6, 1, 7); }, QStringLiteral("p\nq\nr")},
      {"after an inline picture, before a quote",
       R"([{"insert":"a"},{"insert":{"image":"data:image/png;base64,AAAA"}},{"insert":"b\n"},)"
       R"({"insert":"quoted"},{"insert":"\n","attributes":{"blockquote":true}}])",
       [](QTextEdit& e) { select(e, 0, 2); }, lines(40, QStringLiteral("row"))},
      {"at the end, after a divider",
       R"([{"insert":{"horizontal_rule":true}},{"insert":"abc\n"}])", [](QTextEdit& e) { select(e, 1, 3); },
       QStringLiteral("x\ny\nz\n")},
      {"a text far taller than the view", R"([{"insert":"start\n"}])", [](QTextEdit& e) { select(e, 0, 5); },
       lines(3000, QStringLiteral("tall"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasteProbe pasted(QString::fromUtf8(c.delta));
    PasteProbe reference(QString::fromUtf8(c.delta));
    const QString before = pasted.stored();
    // The reference settles on the turn before its change report: the report of the
    // caret's move first, then the one of the paste.
    QSignalSpy placed(&reference, &RichTextEditor::changed);
    c.place(pasted);
    c.place(reference);
    ASSERT_TRUE(testutil::waitUntil([&] { return placed.count() > 0; }));
    QSignalSpy reported(&reference, &RichTextEditor::changed);

    pasted.paste(c.text);
    reference.pasteAsToolkit(c.text);
    if (c.keepsKindOf >= 0) {
      const QTextBlockFormat item = reference.document()->findBlockByNumber(c.keepsKindOf).blockFormat();
      QTextCursor line(reference.document());
      line.joinPreviousEditBlock();
      for (QTextBlock b = reference.document()->findBlockByNumber(c.keepsKindOf + 1);
           b.isValid() && b.position() <= reference.textCursor().position(); b = b.next()) {
        line.setPosition(b.position());
        line.setBlockFormat(item);
      }
      line.endEditBlock();
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return reported.count() > 0; }));
    EXPECT_TRUE(looks(*pasted.document()) == looks(*reference.document()))
        << firstDifference(looks(*pasted.document()), looks(*reference.document())).toStdString();
    EXPECT_EQ(pasted.stored(), reference.stored());
    EXPECT_NE(pasted.stored(), before);
    EXPECT_EQ(pasted.textCursor().position(), reference.textCursor().position());
    EXPECT_EQ(pasted.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(pasted.viewport()->rect().contains(pasted.cursorRect().center())) << "the caret is in view";

    const QStringList settled = looks(*pasted.document());
    pasted.undoEdit();
    EXPECT_EQ(pasted.stored(), before);
    EXPECT_FALSE(pasted.document()->isUndoAvailable()) << "the paste and its looks are one undo step";
    pasted.redoEdit();
    EXPECT_EQ(looks(*pasted.document()), settled);
    EXPECT_EQ(pasted.stored(), reference.stored());
  }
}

namespace {

// The text a stored document holds: its inserts one after the other.
QString storedText(const QString& delta) {
  QString out;
  for (const QJsonValue& op : QJsonDocument::fromJson(delta.toUtf8()).array()) out += op.toObject().value("insert").toString();
  return out;
}

}  // namespace

// A clipboard that offers rich formats, Markdown first among them, is pasted as the plain
// text it offers: nothing is rendered, every blank line, list mark, link address and fence
// is stored as it was.
TEST(EditorPaste, RichClipboardsPasteTheirPlainText) {
  const QString markdown = QStringLiteral("Intro\n\n- item one\n- see docs (https://example.com/x)\n\n```\nint a;\n```");
  struct Case {
    const char* name;
    std::vector<std::pair<QString, QByteArray>> formats;  // in the order offered
    QString text;                                          // what goes in
  };
  const Case cases[] = {
      {"Markdown first, then plain text",
       {{"text/markdown", "Intro\n\n- item **one**\n- see [docs](https://example.com/x)\n\n```\nint a;\n```"},
        {"text/plain", markdown.toUtf8()}},
       markdown},
      {"Markdown first, then HTML and plain text",
       {{"text/markdown", "# Title\n\n1. first\n2. *second*"},
        {"text/html", "<h1>Title</h1><ol><li>first</li><li><i>second</i></li></ol>"},
        {"text/plain", "# Title\n\n1. first\n2. second"}},
       QStringLiteral("# Title\n\n1. first\n2. second")},
      {"Markdown alone: its own text", {{"text/markdown", markdown.toUtf8()}}, markdown},
      {"HTML first, then plain text",
       {{"text/html", "<p>Intro</p><ul><li>item one</li></ul><a href=\"https://example.com/x\">docs</a>"},
        {"text/plain", "Intro\n\n- item one\ndocs (https://example.com/x)"}},
       QStringLiteral("Intro\n\n- item one\ndocs (https://example.com/x)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasteProbe editor(QStringLiteral(R"([{"insert":"\n"}])"));
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : c.formats) data->setData(format, bytes);
    QApplication::clipboard()->setMimeData(data);
    QFuture<bool> pasted = editor.clipboardOp(QStringLiteral("paste"));
    ASSERT_TRUE(testutil::waitUntil([&] { return pasted.isFinished(); }));
    EXPECT_TRUE(pasted.result());
    EXPECT_EQ(editor.toPlainText(), c.text);
    EXPECT_EQ(storedText(editor.stored()), c.text + QLatin1Char('\n'));
    EXPECT_EQ(editor.document()->blockCount(), c.text.count(QLatin1Char('\n')) + 1) << "one paragraph per line";
  }
}

namespace {

// Each block's node and the margins it is shown with.
QStringList shownNodes(const QTextDocument& doc) {
  QStringList out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const app::richdoc::DocNode n = nodeOf(b.blockFormat());
    const QTextBlockFormat f = b.blockFormat();
    out << QStringLiteral("\"%1\" kind %2 type %3 list %4 indent %5 numeral %6 done %7 margins %8 %9")
               .arg(b.text())
               .arg(int(n.kind))
               .arg(int(n.blockType))
               .arg(int(n.listKind))
               .arg(n.indent)
               .arg(int(n.numeral))
               .arg(n.done)
               .arg(f.leftMargin())
               .arg(f.topMargin());
  }
  return out;
}

}  // namespace

// Lines pasted into a list item or a task, and the rest of the item after them, stay
// items of its kind (with its indent, numeral style and done flag), as lines made with
// Enter do; the paste and their looks are one undo step. A paragraph still takes plain
// lines, and a block at the start of the document keeps its kind.
TEST(EditorPaste, LinesPastedIntoAnItemStayItemsOfItsKind) {
  struct Case {
    const char* name;
    const char* delta;
    int offset;  // the caret in the first line
    QString text;
    const char* stored;
  };
  const Case cases[] = {
      {"task", R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"unchecked"}}])", 1, QStringLiteral("x\ny"),
       R"([{"insert":"ax"},{"insert":"\n","attributes":{"list":"unchecked"}},{"insert":"yb"},)"
       R"({"insert":"\n","attributes":{"list":"unchecked"}}])"},
      {"done task, the text ending with a line break",
       R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"checked"}},{"insert":"after\n"}])", 1,
       QStringLiteral("x\n"),
       R"([{"insert":"ax"},{"insert":"\n","attributes":{"list":"checked"}},{"insert":"b"},)"
       R"({"insert":"\n","attributes":{"list":"checked"}},{"insert":"after\n"}])"},
      {"nested ordered item in the Chinese style",
       R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"ordered","indent":2,"numeral":"chinese"}}])", 2,
       QStringLiteral("x\n\ny"),
       R"([{"insert":"abx"},{"insert":"\n\n","attributes":{"list":"ordered","indent":2,"numeral":"chinese"}},)"
       R"({"insert":"y"},{"insert":"\n","attributes":{"list":"ordered","indent":2,"numeral":"chinese"}}])"},
      {"bullet item, at its start", R"([{"insert":"ab"},{"insert":"\n","attributes":{"list":"bullet"}}])", 0,
       QStringLiteral("x\ny"),
       R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"yab"},)"
       R"({"insert":"\n","attributes":{"list":"bullet"}}])"},
      {"paragraph", R"([{"insert":"ab\n"}])", 1, QStringLiteral("x\ny"), R"([{"insert":"ax\nyb\n"}])"},
      {"heading at the start of the document, one line",
       R"([{"insert":"ab"},{"insert":"\n","attributes":{"header":2}}])", 0, QStringLiteral("x"),
       R"([{"insert":"xab"},{"insert":"\n","attributes":{"header":2}}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasteProbe editor(QString::fromUtf8(c.delta));
    const QString before = editor.stored();
    select(editor, 0, c.offset);
    editor.paste(c.text);
    EXPECT_EQ(editor.stored(), QString::fromUtf8(c.stored));
    EXPECT_EQ(editor.textCursor().position(), c.offset + c.text.size()) << "the caret after the pasted text";
    // Shown as the stored text opens.
    PasteProbe reopened(editor.stored());
    EXPECT_TRUE(testutil::waitUntil([&] { return shownNodes(*editor.document()) == shownNodes(*reopened.document()); }))
        << firstDifference(shownNodes(*editor.document()), shownNodes(*reopened.document())).toStdString();
    editor.undoEdit();
    EXPECT_EQ(editor.stored(), before);
    EXPECT_FALSE(editor.document()->isUndoAvailable()) << "the paste and its looks are one undo step";
  }
}
