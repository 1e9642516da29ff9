#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "app/core/editor/media/image_payload.h"
#include "app/widgets/editor/media/find_replace.h"
#include "app/widgets/editor/media/image_paste.h"
#include "app/widgets/editor/media/link_widgets.h"
#include "media_fixture.h"
#include "support/memory_image_store.h"
#include "support/qt_test_util.h"

using namespace mediatest;

namespace {

RichText linked(const std::string& before, const std::string& label, const std::string& url,
                const std::string& after = "") {
  RichText t(before);
  TextStyle s;
  s.link = url;
  t.append(label, s);
  t.append(after);
  return t;
}

QRect charRect(QTextEdit& edit, int from, int to) {
  QTextCursor a(edit.document());
  a.setPosition(from);
  QTextCursor b(edit.document());
  b.setPosition(to);
  return edit.cursorRect(a).united(edit.cursorRect(b));
}

}  // namespace

TEST(EditorMediaLinks, ClicksOpenOnlyAllowedSchemes) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(linked("go ", "safe", "https://example.com/x")));
  doc.nodes.push_back(DocNode::paragraph(linked("bad ", "script", "javascript:alert(1)")));
  doc.nodes.push_back(DocNode::paragraph(linked("bad ", "file", "file:///etc/passwd")));
  Editor e(doc);
  QList<QUrl> opened;
  e.media->setLinkOpener([&](const QUrl& u) { opened << u; });
  for (int block = 0; block < 3; ++block) {
    const QTextBlock b = e.widget->document()->findBlockByNumber(block);
    const QString text = b.text();
    const int start = b.position() + int(text.indexOf(' ')) + 1;
    const QRect r = charRect(*e.widget, start, b.position() + int(text.size()));
    const auto link = e.media->linkAt(r.center());
    ASSERT_TRUE(link) << block;
    EXPECT_EQ(link->start, start);
    QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, r.center());
  }
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], QUrl("https://example.com/x"));
  EXPECT_FALSE(e.media->openLinkSafely("javascript:alert(1)"));
  EXPECT_FALSE(e.media->openLinkSafely("file:///etc/passwd"));
}

TEST(EditorMediaLinks, HoverMenuStaysWhileHoveredAndHidesAfterLeaving) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(linked("see ", "this link", "https://example.com", " and more plain text")));
  Editor e(doc);
  const QRect r = charRect(*e.widget, 4, 13);
  QTest::mouseMove(e.widget->viewport(), r.center());
  ASSERT_TRUE(e.media->shownLink());
  EXPECT_TRUE(e.media->linkMenu()->isVisible());
  EXPECT_EQ(e.media->linkMenu()->button(0)->toolTip(), "打开链接");
  // Over plain text the menu stays for a moment, then hides.
  QTest::mouseMove(e.widget->viewport(), charRect(*e.widget, 20, 24).center());
  EXPECT_TRUE(e.media->linkMenu()->isVisible());
  EXPECT_SOON(!e.media->linkMenu()->isVisible());
  EXPECT_FALSE(e.media->shownLink());

  // Copy puts the address, not the label, on the clipboard; remove keeps the text.
  QTest::mouseMove(e.widget->viewport(), r.center());
  ASSERT_TRUE(e.media->shownLink());
  e.media->linkMenu()->button(2)->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.com");
  e.media->linkMenu()->button(3)->click();
  EXPECT_FALSE(e.media->linkMenu()->isVisible());
  const RichDoc back = richDocFrom(*e.widget->document());
  EXPECT_EQ(back.nodes[0].text.plainText(), "see this link and more plain text");
  for (const Segment& s : back.nodes[0].text.segments()) EXPECT_FALSE(std::get<TextRun>(s).style.link);
}

// The hover menu's "编辑" confirmed with the link's own text and address is no edit: the
// document is not touched (nothing to save); a changed text or address is written.
TEST(EditorMediaLinks, EditingALinkConfirmedUnchangedChangesNothing) {
  struct Case {
    const char* what;
    const char* text;  // none: as shown
    const char* url;
    bool changes;
  };
  const Case cases[] = {
      {"unchanged", nullptr, nullptr, false},
      {"new address", nullptr, "https://other.example", true},
      {"new text", "that link", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RichDoc doc;
    doc.nodes.push_back(DocNode::paragraph(linked("see ", "this link", "https://example.com", " and more")));
    Editor e(doc);
    // The pointer comes from the plain text (the last case may have left it on the link).
    QTest::mouseMove(e.widget->viewport(), charRect(*e.widget, 0, 2).center());
    QTest::mouseMove(e.widget->viewport(), charRect(*e.widget, 4, 13).center());
    ASSERT_TRUE(e.media->shownLink());
    QSignalSpy edits(e.widget->document(), &QTextDocument::contentsChange);
    e.media->linkMenu()->button(1)->click();
    LinkInputPopup* popup = nullptr;
    ASSERT_TRUE(testutil::waitUntil([&] { return (popup = e.widget->findChild<LinkInputPopup*>()) != nullptr; }));
    EXPECT_EQ(popup->textField()->text(), "this link");
    EXPECT_EQ(popup->urlField()->text(), "https://example.com");
    if (c.text) popup->textField()->setText(QString::fromUtf8(c.text));
    if (c.url) popup->urlField()->setText(QString::fromUtf8(c.url));
    popup->okButton()->click();
    EXPECT_EQ(!edits.isEmpty(), c.changes);
    const RichDoc back = richDocFrom(*e.widget->document());
    EXPECT_EQ(back.nodes[0].text.plainText(), std::string("see ") + (c.text ? c.text : "this link") + " and more");
    const auto& runs = back.nodes[0].text.segments();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(std::get<TextRun>(runs[1]).style.link, std::string(c.url ? c.url : "https://example.com"));
  }
}

TEST(EditorMediaLinks, InsertLinkTextReplacesASelectionInOneBlock) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("abcdefg")));
  doc.nodes.push_back(DocNode::paragraph(RichText("second")));
  Editor e(doc);
  QTextCursor c(e.widget->document());
  c.setPosition(2);
  c.setPosition(5, QTextCursor::KeepAnchor);  // "cde"
  e.widget->setTextCursor(c);
  e.media->insertLinkText("WXYZ", "https://a.example");
  EXPECT_EQ(e.widget->textCursor().position(), 6);
  RichDoc back = richDocFrom(*e.widget->document());
  ASSERT_EQ(back.nodes[0].text.segments().size(), 3u);
  EXPECT_EQ(std::get<TextRun>(back.nodes[0].text.segments()[1]).text, "WXYZ");
  EXPECT_EQ(std::get<TextRun>(back.nodes[0].text.segments()[1]).style.link, "https://a.example");

  // Across two blocks the selection itself is linked and the text is not used.
  c.setPosition(7);
  c.setPosition(e.widget->document()->lastBlock().position() + 3, QTextCursor::KeepAnchor);
  e.widget->setTextCursor(c);
  e.media->insertLinkText("ignored", "https://b.example");
  back = richDocFrom(*e.widget->document());
  EXPECT_EQ(back.nodes[1].text.plainText(), "second");
  EXPECT_EQ(std::get<TextRun>(back.nodes[1].text.segments()[0]).style.link, "https://b.example");

  // The popup's confirm button stays disabled while a field holds only blanks.
  LinkInputPopup popup("链接", "   ");
  EXPECT_FALSE(popup.okButton()->isEnabled());
  popup.urlField()->setText("https://x");
  EXPECT_TRUE(popup.okButton()->isEnabled());
}

TEST(EditorMediaFind, ScanNavigateReplace) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("aaa xxy")));
  doc.nodes.push_back(DocNode::paragraph(RichText("Aaa ab")));
  doc.nodes.push_back(DocNode::paragraph(RichText("cd xy")));
  Editor e(doc);
  FindReplaceBar bar(e.widget.get());
  bar.queryField()->setText("a");
  EXPECT_EQ(bar.counter()->text(), "0/6");  // case-sensitive: "A" is no match
  QTest::keyClick(bar.queryField(), Qt::Key_Return);
  EXPECT_EQ(bar.counter()->text(), "1/6");
  EXPECT_EQ(e.widget->textCursor().selectedText(), "a");
  bar.queryField()->setText("aa");
  EXPECT_EQ(bar.find().matches().size(), 2u);  // "aaa" holds one, "Aaa" one
  bar.queryField()->setText("bc");            // "ab" + "cd" across blocks: nothing
  EXPECT_EQ(bar.counter()->text(), "无结果");

  // Replace-all of "xy" by "y": "xxy" -> "xy", which the new scan finds and makes current.
  bar.queryField()->setText("xy");
  bar.replacementField()->setText("y");
  bar.find().replaceAll();
  EXPECT_EQ(e.widget->document()->begin().text(), "aaa xy");
  EXPECT_EQ(e.widget->document()->lastBlock().text(), "cd y");
  EXPECT_EQ(bar.find().matches().size(), 1u);
  EXPECT_EQ(bar.find().current(), 0);
  // Each replacement is its own undo step.
  e.widget->document()->undo();
  EXPECT_EQ(e.widget->document()->begin().text(), "aaa xxy");
  EXPECT_EQ(e.widget->document()->lastBlock().text(), "cd y");
}

TEST(EditorMediaFind, StaleMatchIsNotReplacedAndReplacementIsPlain) {
  RichDoc doc;
  RichText styled;
  TextStyle bold;
  bold.bold = true;
  styled.append("one ");
  styled.append("two", bold);
  styled.append(" two");
  doc.nodes.push_back(DocNode::paragraph(styled));
  Editor e(doc);
  DocumentFind find(e.widget.get());
  find.setQuery("two");
  find.setReplacement("2");
  find.replaceCurrent();  // no current match: selects the first, replaces nothing
  EXPECT_EQ(e.widget->document()->begin().text(), "one two two");
  EXPECT_EQ(find.current(), 0);
  // The user edits the first match away while the bar is open.
  QTextCursor c(e.widget->document());
  c.setPosition(4);
  c.setPosition(5, QTextCursor::KeepAnchor);
  c.insertText("T");
  find.replaceCurrent();
  EXPECT_EQ(e.widget->document()->begin().text(), "one Two two");  // nothing replaced
  find.replaceCurrent();  // the rescan made the remaining match current
  EXPECT_EQ(e.widget->document()->begin().text(), "one Two 2");
  find.setQuery("Two");
  find.next();
  find.replaceCurrent();
  const RichDoc back = richDocFrom(*e.widget->document());
  EXPECT_EQ(back.nodes[0].text.plainText(), "one 2 2");
  for (const Segment& s : back.nodes[0].text.segments()) {
    const auto& run = std::get<TextRun>(s);
    if (run.text.find('2') != std::string::npos) EXPECT_FALSE(run.style.bold) << run.text;
  }
}

namespace {

using testutil::MemoryImageStore;

struct PasteSetup {
  Editor editor;
  std::shared_ptr<MemoryImageStore> store = std::make_shared<MemoryImageStore>(QStringLiteral("new-"));
  std::optional<QByteArray> clipboardPng;
  int pngReads = 0;
  ImagePaste* paste;
  explicit PasteSetup(const RichDoc& doc) : editor(doc) {
    // The store shrinks: what it keeps is a small picture.
    store->keptInstead = QString::fromStdString(pngUri(8, 8));
    paste = new ImagePaste(editor.media, store, [this] {
      ++pngReads;
      return QtFuture::makeReadyFuture(clipboardPng);
    });
    QTextCursor c(editor.widget->document());
    c.setPosition(1);
    editor.widget->setTextCursor(c);
  }
  std::optional<std::string> refAt(int block, int offset) {
    const QTextCharFormat f = editor.formatAt(block, offset);
    if (f.objectType() != imageObjectType) return std::nullopt;
    return f.stringProperty(prop::imageRef).toStdString();
  }
};

RichDoc twoParagraphs() {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("ab")));
  doc.nodes.push_back(DocNode::listItem(ListKind::bullet, RichText("item")));
  return doc;
}

}  // namespace

TEST(EditorMediaPaste, PayloadWithAStoredRefGoesInUnderANewRef) {
  PasteSetup s(twoParagraphs());
  s.store->stored.insert("old", QString::fromStdString(pngUri(10, 10)));
  app::editor::ImagePayload p;
  p.url = QString::fromStdString(pngUri(5, 5));
  p.ref = "old";
  p.rotationTurns = 2;
  p.caption = "c";
  EXPECT_TRUE(waitFor(s.paste->pasteImage(app::editor::imagePayloadText(p))));
  ASSERT_EQ(s.store->saves.size(), 1);
  EXPECT_EQ(s.store->saves[0].second, 2097152);
  EXPECT_EQ(s.refAt(0, 1), "new-1");
  EXPECT_EQ(s.editor.formatAt(0, 1).intProperty(prop::imageRotation), 2);
  EXPECT_EQ(s.pngReads, 0);

  // A reference the store no longer holds: the "url" picture without a reference.
  p.ref = "gone";
  EXPECT_TRUE(waitFor(s.paste->pasteImage(app::editor::imagePayloadText(p))));
  EXPECT_EQ(s.store->saves.size(), 1);
  const QTextCharFormat f = s.editor.formatAt(0, s.editor.widget->textCursor().positionInBlock() - 1);
  EXPECT_EQ(f.objectType(), imageObjectType);
  EXPECT_FALSE(f.hasProperty(prop::imageRef));
}

TEST(EditorMediaPaste, TextFallsThroughToTheBitmapAndThenToText) {
  PasteSetup s(twoParagraphs());
  EXPECT_FALSE(waitFor(s.paste->pasteImage("just text")));
  EXPECT_EQ(s.pngReads, 1);
  // A wrongly typed payload is abandoned for the bitmap too.
  EXPECT_FALSE(waitFor(s.paste->pasteImage(R"({"ulmimg":1,"url":"data:x","w":"0.5"})")));
  EXPECT_EQ(s.pngReads, 2);
  EXPECT_EQ(s.editor.widget->document()->begin().text(), "ab");
}

TEST(EditorMediaPaste, LargeBitmapIsStoredWithTheLimitAndInsertedFromTheStore) {
  PasteSetup s(twoParagraphs());
  // 30 MB of bitmap bytes (what they are does not matter to the paste).
  s.clipboardPng = QByteArray(30 * 1024 * 1024, '\x7f');
  EXPECT_TRUE(waitFor(s.paste->pasteImage(QString())));
  ASSERT_EQ(s.store->saves.size(), 1);
  EXPECT_EQ(s.store->saves[0].second, 2097152);
  EXPECT_EQ(s.refAt(0, 1), "new-1");
  // The document holds the stored (shrunk) picture, not the 40 MB data URI.
  const InlineImageView v = InlineImageView::of(*s.editor.widget->document(), s.editor.formatAt(0, 1));
  EXPECT_LT(v.dataUri.size(), 10000);

  // A data URI payload far above the limit is stored (and so shrunk) first.
  app::editor::ImagePayload p;
  p.url = QStringLiteral("data:image/png;base64,") + QString(4 * 1024 * 1024, 'A');
  EXPECT_TRUE(waitFor(s.paste->pasteImage(app::editor::imagePayloadText(p))));
  EXPECT_EQ(s.store->saves.size(), 2);

  // With the caret in a list item the picture is stored but nothing is inserted.
  QTextCursor c(s.editor.widget->document());
  c.setPosition(s.editor.widget->document()->lastBlock().position() + 2);
  s.editor.widget->setTextCursor(c);
  EXPECT_TRUE(waitFor(s.paste->pasteImage(QString())));
  EXPECT_EQ(s.editor.widget->document()->lastBlock().text(), "item");

  // A failing store: nothing inserted, the text paste goes on.
  s.store->failSaves = true;
  EXPECT_FALSE(waitFor(s.paste->pasteImage(QString())));
}
