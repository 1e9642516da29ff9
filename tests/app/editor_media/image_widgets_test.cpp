#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "app/core/editor/media/image_metrics.h"
#include "app/core/editor/media/image_size_probe.h"
#include "app/widgets/editor/media/image_caption_editor.h"
#include "app/widgets/editor/media/image_handles.h"
#include "media_fixture.h"
#include "support/screenshot.h"

using namespace mediatest;

namespace {

QPoint centerOf(const QRectF& r) { return r.center().toPoint(); }

}  // namespace

TEST(EditorMediaImages, GeometryFollowsRotationFrameCaptionAndMissingPictures) {
  Editor e(RichDoc::emptyDocument());
  InlineImageObject& images = *e.media->images();
  images.setAvailableSize(800, 600);
  InlineImageView v;
  v.key = "k";
  v.dataUri = "data:image/png;base64,xx";
  v.storedNatural = QSizeF(300, 200);
  v.widthPercent = 0.5;  // 400 x 266.7
  auto g = images.geometryOf(v);
  EXPECT_DOUBLE_EQ(g.picture.width(), 400);
  v.rotationTurns = 1;
  g = images.geometryOf(v);
  EXPECT_DOUBLE_EQ(g.picture.height(), 400);  // turned: width and height swap
  EXPECT_NEAR(g.picture.width(), 266.67, 0.01);
  v.styles = QStringList{"rounded", "border"};
  g = images.geometryOf(v);
  EXPECT_DOUBLE_EQ(g.box.height(), 410);  // the frame lies outside the picture
  EXPECT_EQ(g.total, g.box);
  v.caption = "cap";
  g = images.geometryOf(v);
  EXPECT_GT(g.total.height(), g.box.height() + 3);

  InlineImageView missing;
  missing.key = "m";
  missing.dataUri = "missing";
  missing.caption = "x";
  g = images.geometryOf(missing);
  EXPECT_TRUE(g.missing);
  EXPECT_EQ(g.box, QSizeF(200, 200));
  EXPECT_EQ(g.total.width(), 240);  // the caption line: 800 x 0.4 limited to 240
}

TEST(EditorMediaImages, BadPicturesEndAsMissingWithoutBlockingLayout) {
  // Not an image at all, an empty payload, and a large URI that decodes to garbage.
  const std::string garbage = "data:image/png;base64," + QByteArray(64, 'x').toBase64().toStdString();
  const std::string big = "data:image/png;base64," + std::string(30 * 1024 * 1024, 'A');
  RichDoc doc;
  std::vector<std::string> uris{garbage, std::string("data:image/png;base64,"), big};
  for (const std::string& uri : uris) {
    InlineImagePlaceholder img = image(uri);
    img.widthPercent = 0.1;  // all three in view
    doc.nodes.push_back(DocNode::paragraph(textWithImage(img)));
  }
  Editor e(doc);
  e.widget->viewport()->grab();  // paints, which starts the decodes
  e.settle();
  const QTextDocument& d = *e.widget->document();
  for (int block = 0; block < int(uris.size()); ++block) {
    const InlineImageView v = InlineImageView::of(d, e.formatAt(block, 2));
    EXPECT_TRUE(e.media->images()->decodeFailed(v.key)) << block;
    EXPECT_FALSE(e.media->images()->knownNaturalSize(v.key)) << block;
  }
  EXPECT_EQ(e.media->images()->pendingDecodes(), 0);
}

TEST(EditorMediaImages, HeaderSizeIsFoundWhereverTheFrameLiesInTheHeader) {
  // A JPEG start whose frame header follows `metadata` bytes of an APP segment chain.
  const auto jpegWithFrameAfter = [](int metadata) {
    QByteArray b("\xFF\xD8", 2);
    while (metadata > 0) {
      const int body = std::min(metadata, 60000);
      b += QByteArray("\xFF\xE1", 2) + char((body + 2) >> 8) + char((body + 2) & 0xFF) + QByteArray(body, 'm');
      metadata -= body;
    }
    b += QByteArray("\xFF\xC0\x00\x11\x08\x04\x38\x07\x80", 9);  // 1920 x 1080
    return b + QByteArray(64, '\0');
  };
  struct Case {
    const char* name;
    int metadata;
    std::optional<QSizeF> expected;
  };
  const Case cases[] = {
      {"frame at the start", 0, QSizeF(1920, 1080)},
      {"frame after 40 KB of metadata", 40 * 1024, QSizeF(1920, 1080)},
      {"frame past the header limit", 300 * 1024, std::nullopt},
  };
  Editor e(RichDoc::emptyDocument());
  for (const Case& c : cases) {
    InlineImageView v;
    v.key = QString::fromLatin1(c.name);
    v.dataUri = "data:image/jpeg;base64," + jpegWithFrameAfter(c.metadata).toBase64();
    EXPECT_EQ(e.media->images()->naturalSizeOf(v), c.expected) << c.name;
  }
}

TEST(EditorMediaImages, SizeComesFromTheDecodedPictureWhenTheHeaderHasNone) {
  // A GIF-less, PNG-less format: the probe knows nothing, the decoder does.
  QImage bmp(120, 60, QImage::Format_RGB32);
  bmp.fill(Qt::red);
  QByteArray bytes;
  QBuffer b(&bytes);
  b.open(QIODevice::WriteOnly);
  bmp.save(&b, "BMP");
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(textWithImage(image("data:image/bmp;base64," + bytes.toBase64().toStdString()))));
  Editor e(doc);
  const InlineImageView v = InlineImageView::of(*e.widget->document(), e.formatAt(0, 2));
  EXPECT_FALSE(app::editor::peekImageSize(bytes));
  e.widget->viewport()->grab();
  e.settle();
  EXPECT_EQ(e.media->images()->knownNaturalSize(v.key), QSizeF(120, 60));
}

TEST(EditorMediaImages, ClicksSelectDeselectAndTheSecondClickOpensTheViewer) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("first line of text")));
  doc.nodes.push_back(DocNode::paragraph(textWithImage(image(pngUri(300, 200)))));
  Editor e(doc);
  const QString id = "1#2";
  const auto box = e.media->imageBoxRect(id);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->width(), 300, 0.5);  // natural size fits half of 800 x 600
  EXPECT_EQ(e.media->imageIdAt(box->center()), id);
  // The right half of the picture is nearer the position after the image.
  EXPECT_EQ(e.media->imageIdAt(QPointF(box->right() - 3, box->center().y())), id);

  QSignalSpy viewer(e.media, &EditorMedia::viewerOpened);
  qint64 clockMs = 1'000'000;
  e.media->setClock([&] { return clockMs; });
  const int caret = e.widget->textCursor().position();
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, centerOf(*box));
  EXPECT_EQ(e.media->selectedImageId(), id);
  EXPECT_EQ(e.widget->textCursor().position(), caret);  // the caret does not move
  clockMs += 200;
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, centerOf(*box));
  EXPECT_EQ(viewer.count(), 1);
  EXPECT_EQ(e.media->selectedImageId(), id);
  for (QWidget* w : e.widget->window()->findChildren<QWidget*>()) {
    if (w->inherits("app::widgets::editor::ImageViewer")) w->close();
  }
  // Handles sit on the picture's corners.
  const auto* tl = e.widget->viewport()->findChildren<ImageHandle*>().front();
  EXPECT_TRUE(tl->isVisible());

  // A click on the text deselects and the handles go away.
  const QRectF firstLine = e.widget->document()->documentLayout()->blockBoundingRect(e.widget->document()->begin());
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, QPoint(40, int(firstLine.center().y())));
  EXPECT_TRUE(e.media->selectedImageId().isEmpty());
  EXPECT_FALSE(tl->isVisible());
}

// The resize handles belong to the editor's media: they go when it goes, also while the
// editor stays, and an editor taken apart with its media in place takes them along.
TEST(EditorMediaImages, TheResizeHandlesGoWithTheirMedia) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(textWithImage(image(pngUri(60, 40)))));
  Editor e(doc);
  e.media->selectImage("0#2");
  EXPECT_EQ(e.widget->viewport()->findChildren<ImageHandle*>().size(), 4);
  delete e.media;
  e.media = nullptr;
  EXPECT_TRUE(e.widget->viewport()->findChildren<ImageHandle*>().isEmpty());

  Editor other(doc);
  other.media->selectImage("0#2");
  QPointer<ImageHandle> handle = other.widget->viewport()->findChildren<ImageHandle*>().value(0);
  ASSERT_TRUE(handle);
  other.widget.reset();
  EXPECT_FALSE(handle);
}

TEST(EditorMediaImages, ResizeDragStepsAreUndoableWidthChanges) {
  RichDoc doc;
  InlineImagePlaceholder img = image(pngUri(300, 200));
  img.widthPercent = 0.5;
  doc.nodes.push_back(DocNode::paragraph(textWithImage(img)));
  Editor e(doc);
  const double w = e.media->images()->availableWidth();
  ASSERT_GT(w, 0);
  e.media->selectImage("0#2");
  e.media->beginResize("0#2");
  e.media->resizeBy(w * 0.1);
  e.media->resizeBy(-w * 0.2);
  e.media->endResize();
  EXPECT_NEAR(e.formatAt(0, 2).doubleProperty(prop::imageWidth), 0.4, 1e-9);
  e.widget->document()->undo();
  EXPECT_NEAR(e.formatAt(0, 2).doubleProperty(prop::imageWidth), 0.6, 1e-9);
  e.widget->document()->undo();
  EXPECT_NEAR(e.formatAt(0, 2).doubleProperty(prop::imageWidth), 0.5, 1e-9);
  // Far to the left stops at 0.05, far to the right at 1.0.
  e.media->beginResize("0#2");
  e.media->resizeBy(-10 * w);
  EXPECT_NEAR(e.formatAt(0, 2).doubleProperty(prop::imageWidth), 0.05, 1e-9);
  e.media->resizeBy(30 * w);
  EXPECT_NEAR(e.formatAt(0, 2).doubleProperty(prop::imageWidth), 1.0, 1e-9);
  e.media->endResize();
  // The document text is unchanged by all of it.
  EXPECT_EQ(e.widget->document()->begin().text(), QStringLiteral("ab\uFFFCcd"));
}

TEST(EditorMediaImages, PropertyEditsAndStaleIds) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(textWithImage(image(pngUri(40, 30)))));
  Editor e(doc);
  EXPECT_TRUE(e.media->setImageProperties("0#2", {{"ulmImageRotation", 5},
                                                  {"ulmImageStyle", QStringList{"border", "glow", "border"}},
                                                  {"ulmImageCaption", QStringLiteral("说明")}}));
  const QTextCharFormat f = e.formatAt(0, 2);
  EXPECT_EQ(f.intProperty(prop::imageRotation), 1);
  EXPECT_EQ(f.property(prop::imageStyles).toStringList(), QStringList{"border"});
  EXPECT_EQ(f.stringProperty(prop::imageCaption), "说明");
  // Alignment aligns the whole paragraph and applies nothing else.
  EXPECT_TRUE(e.media->setImageProperties("0#2", {{"ulmImageAlign", "right"}, {"ulmImageCaption", ""}}));
  EXPECT_EQ(nodeOf(e.widget->document()->begin().blockFormat()).align, TextAlign::right);
  EXPECT_EQ(e.formatAt(0, 2).stringProperty(prop::imageCaption), "说明");
  // The saved document carries the changes.
  const RichDoc back = richDocFrom(*e.widget->document());
  const auto& saved = std::get<InlineImagePlaceholder>(back.nodes[0].text.segments()[1]);
  EXPECT_EQ(saved.rotationTurns, 1);
  EXPECT_EQ(saved.caption, "说明");
  // Text typed before the image moves it; the old id names text now and edits nothing.
  QTextCursor c(e.widget->document());
  c.insertText("x");
  EXPECT_FALSE(e.media->setImageProperties("0#2", {{"ulmImageRotation", 2}}));
  EXPECT_FALSE(e.media->imageProperties("0#2"));
  EXPECT_FALSE(e.media->setImageProperties("9#0", {{"ulmImageRotation", 2}}));
  EXPECT_FALSE(e.media->setImageProperties("nonsense", {{"ulmImageRotation", 2}}));
}

TEST(EditorMediaImages, InsertAtCaretOnlyInParagraphs) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("text")));
  doc.nodes.push_back(DocNode::listItem(ListKind::bullet, RichText("item")));
  Editor e(doc);
  QTextCursor c(e.widget->document());
  c.setPosition(2);
  e.widget->setTextCursor(c);
  ASSERT_TRUE(e.media->insertImageAtCaret(image(pngUri(64, 32))));
  EXPECT_EQ(e.widget->document()->begin().text(), QStringLiteral("te\uFFFCxt"));
  EXPECT_EQ(e.widget->textCursor().position(), 3);
  // The natural size is read from the header.
  EXPECT_EQ(e.formatAt(0, 2).intProperty(prop::imageNaturalWidth), 64);
  c.setPosition(e.widget->document()->lastBlock().position() + 1);
  e.widget->setTextCursor(c);
  EXPECT_FALSE(e.media->insertImageAtCaret(image(pngUri(64, 32))));
  EXPECT_EQ(e.widget->document()->lastBlock().text(), "item");
}

// ---- block images -------------------------------------------------------------------

namespace {

// Sets image properties on the object character of a block image block.
void setBlockImageProps(Editor& e, int block, const std::function<void(QTextCharFormat&)>& change) {
  const QTextBlock b = e.widget->document()->findBlockByNumber(block);
  QTextCursor c(e.widget->document());
  c.setPosition(b.position());
  c.setPosition(b.position() + 1, QTextCursor::KeepAnchor);
  QTextCharFormat f = e.formatAt(block, 0);
  ASSERT_EQ(f.objectType(), blockImageObjectType);
  change(f);
  c.setCharFormat(f);
  e.settle();
}

RichDoc blockImages() {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("块图片：")));
  doc.nodes.push_back(DocNode::media(NodeKind::blockImage, pngUri(300, 150)));
  doc.nodes.push_back(DocNode::paragraph(RichText("旋转并靠右：")));
  doc.nodes.push_back(DocNode::media(NodeKind::blockImage, pngUri(300, 150, QColor(0xE8, 0x6B, 0x3B))));
  doc.nodes.push_back(DocNode::media(NodeKind::blockImage, "photo.png"));
  doc.nodes.push_back(DocNode::paragraph(RichText("后文")));
  return doc;
}

}  // namespace

TEST(EditorMediaBlockImages, LoadLaysOutAndReadsBackWithoutExtraText) {
  const RichDoc doc = blockImages();
  Editor e(doc, QSize(820, 900));
  // The block is as high as its picture (300 x 150 at its natural size), not a fixed line.
  const QTextBlock image = e.widget->document()->findBlockByNumber(1);
  const QRectF r = e.widget->document()->documentLayout()->blockBoundingRect(image);
  EXPECT_GE(r.height(), 150);
  EXPECT_LT(r.height(), 150 + 40);
  const RichDoc back = richDocFrom(*e.widget->document());
  ASSERT_EQ(back.nodes.size(), doc.nodes.size());
  EXPECT_EQ(back.nodes[1].kind, NodeKind::blockImage);
  EXPECT_EQ(back.nodes[1].address, doc.nodes[1].address);
  EXPECT_EQ(back.nodes[4].address, "photo.png");
  EXPECT_EQ(back.nodes[5].text.plainText(), "后文");
}

TEST(EditorMediaBlockImages, TurnedCaptionedAlignedAndUnsupportedScreens) {
  Editor e(blockImages(), QSize(820, 1000));
  setBlockImageProps(e, 1, [](QTextCharFormat& f) {
    f.setProperty(prop::imageCaption, QStringLiteral("居中的块图片和说明"));
  });
  setBlockImageProps(e, 3, [](QTextCharFormat& f) {
    f.setProperty(prop::imageRotation, 1);
    f.setProperty(prop::imageAlign, 1);
    f.setProperty(prop::imageWidth, 0.25);
    f.setProperty(prop::imageCaption, QStringLiteral("转了 90°"));
  });
  e.widget->viewport()->grab();
  e.settle();
  // The turned picture is 0.25 of the width wide and twice as high; the block holds it
  // and its caption line.
  const double w = e.media->images()->availableWidth() * 0.25;
  const QRectF r = e.widget->document()->documentLayout()->blockBoundingRect(
      e.widget->document()->findBlockByNumber(3));
  EXPECT_GE(r.height(), 2 * w + 4 + 15);
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_block_images", *e.widget).isEmpty());
}

TEST(EditorMediaCaptions, ClickOnTheCaptionEditsItInPlace) {
  InlineImagePlaceholder img = image(pngUri(300, 200));
  img.caption = "旧说明";
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(textWithImage(img)));
  doc.nodes.push_back(DocNode::paragraph(RichText("别处的文字")));
  Editor e(doc);
  const auto caption = [&] { return e.media->imageProperties("0#2").value().value("ulmImageCaption").toString(); };
  // A click on the picture itself (its lower part too, below its text line) selects it
  // and opens no field.
  const QRectF box = *e.media->imageBoxRect("0#2");
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, QPoint(int(box.center().x()), int(box.bottom()) - 5));
  EXPECT_EQ(e.media->selectedImageId(), "0#2");
  EXPECT_FALSE(e.media->captionEditor());
  const std::optional<QRectF> line = e.media->captionRect("0#2");
  ASSERT_TRUE(line);
  EXPECT_GT(line->top(), e.media->imageBoxRect("0#2")->bottom());
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, line->center().toPoint(), 400);
  InlineCaptionEditor* field = e.media->captionEditor();
  ASSERT_TRUE(field);
  EXPECT_EQ(e.media->editingCaptionId(), "0#2");
  EXPECT_EQ(field->text(), "旧说明");
  EXPECT_EQ(field->cursorPosition(), 3);
  e.settle();
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_caption_editor", *e.widget).isEmpty());
  field->setText("  新说明  ");
  QTest::keyClick(field, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(caption(), "新说明");
  EXPECT_TRUE(e.media->editingCaptionId().isEmpty());

  // Cleared, then a click elsewhere (the image is deselected): the caption line goes.
  e.media->selectImage("0#2");
  e.media->editCaption("0#2");
  ASSERT_TRUE(e.media->captionEditor());
  e.media->captionEditor()->clear();
  e.media->deselectImage();
  QCoreApplication::processEvents();
  EXPECT_EQ(caption(), "");
  EXPECT_FALSE(e.media->captionRect("0#2"));
  // One undo step per commit.
  e.widget->document()->undo();
  EXPECT_EQ(caption(), "新说明");
}

TEST(EditorMediaImages, PicturesThatDifferOnlyInTheMiddleKeepTheirOwnData) {
  // Same length, same first 64 KiB and last 4 KiB: the side table must not merge them.
  const std::string head = "data:image/png;base64," + std::string(70 * 1024, 'A');
  const std::string tail(5 * 1024, 'B');
  const std::string a = head + "CCCC" + tail;
  const std::string b = head + "DDDD" + tail;
  RichText t("x");
  t.appendImage(image(a));
  t.appendImage(image(b));
  t.appendImage(image(a));
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(t));
  Editor e(doc);
  const QString keyA = e.formatAt(0, 1).stringProperty(prop::imageKey);
  const QString keyB = e.formatAt(0, 2).stringProperty(prop::imageKey);
  EXPECT_NE(keyA, keyB);
  EXPECT_EQ(e.formatAt(0, 3).stringProperty(prop::imageKey), keyA);  // an equal picture shares its key
  const RichDoc back = richDocFrom(*e.widget->document());
  std::vector<std::string> uris;
  for (const Segment& s : back.nodes[0].text.segments()) {
    if (const auto* img = std::get_if<InlineImagePlaceholder>(&s)) uris.push_back(img->dataUri);
  }
  EXPECT_EQ(uris, (std::vector<std::string>{a, b, a}));
  EXPECT_EQ(imageDataUri(*e.widget->document(), keyB), QString::fromStdString(b));
}
