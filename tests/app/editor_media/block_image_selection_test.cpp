// Block images in the editor: a click on the picture selects it (no resize handles, the
// image toolbar opens above it), a double click opens the viewer and leaves nothing
// selected, edits never change it, the editor writes it when it saves, typing around
// it neither copies nor drops the picture, and a line split off it looks like a
// paragraph right away.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/core/editor/media/image_metrics.h"
#include "app/core/richdoc/delta_reader.h"
#include "app/widgets/editor/media/image_handles.h"
#include "app/widgets/editor/media/image_toolbar.h"
#include "app/widgets/editor/media/image_viewer.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "media_fixture.h"
#include "support/screenshot.h"

using namespace mediatest;

namespace {

const QString kPicture = QStringLiteral("1");  // the block image's name: its block number

RichDoc pictureBetweenParagraphs(const std::string& address) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("第一段文字")));
  doc.nodes.push_back(DocNode::media(NodeKind::blockImage, address));
  doc.nodes.push_back(DocNode::paragraph(RichText("后文")));
  return doc;
}

// Sets image properties on the object character of a block image block.
void setBlockProps(QTextDocument& doc, int block, const std::function<void(QTextCharFormat&)>& change) {
  const QTextBlock b = doc.findBlockByNumber(block);
  QTextCursor c(&doc);
  c.setPosition(b.position());
  c.setPosition(b.position() + 1, QTextCursor::KeepAnchor);
  QTextCharFormat f = c.charFormat();
  ASSERT_EQ(f.objectType(), blockImageObjectType);
  change(f);
  c.setCharFormat(f);
}

void closeViewers(QWidget* window) {
  for (ImageViewer* v : window->findChildren<ImageViewer*>()) v->close();
  QCoreApplication::processEvents();
}

ImageHandle* anyHandle(Editor& e) { return e.widget->viewport()->findChildren<ImageHandle*>().front(); }

}  // namespace

TEST(EditorMediaBlockImageSelection, ClicksSelectAndTheSecondClickOnlyOpensTheViewer) {
  Editor e(pictureBetweenParagraphs(pngUri(300, 150)));
  const std::optional<QRectF> box = e.media->imageBoxRect(kPicture);
  ASSERT_TRUE(box);
  // 300 x 150 fits half of the available width and 200 high: natural size, centred.
  EXPECT_NEAR(box->width(), 300, 0.5);
  EXPECT_NEAR(box->height(), 150, 0.5);
  const double available = e.media->images()->availableWidth();
  const QRectF block = e.widget->document()->documentLayout()->blockBoundingRect(e.widget->document()->findBlockByNumber(1));
  EXPECT_NEAR(box->left(), block.left() + e.widget->document()->findBlockByNumber(1).blockFormat().leftMargin() +
                               (available - 300) / 2,
              1.0);
  EXPECT_GE(box->top(), block.top());
  EXPECT_LE(box->bottom(), block.bottom() + 0.5);

  // Hit tests: the picture's corners inside, the free space beside it and the text outside.
  EXPECT_EQ(e.media->imageIdAt(box->center()), kPicture);
  EXPECT_EQ(e.media->imageIdAt(box->topLeft() + QPointF(1, 1)), kPicture);
  EXPECT_EQ(e.media->imageIdAt(box->bottomRight() - QPointF(1, 1)), kPicture);
  EXPECT_EQ(e.media->imageIdAt(QPointF(box->left() - 20, box->center().y())), "");
  EXPECT_EQ(e.media->imageIdAt(QPointF(box->right() + 20, box->center().y())), "");

  QSignalSpy viewer(e.media, &EditorMedia::viewerOpened);
  QSignalSpy selection(e.media, &EditorMedia::imageSelectionChanged);
  qint64 clockMs = 1'000'000;
  e.media->setClock([&] { return clockMs; });
  const int caret = e.widget->textCursor().position();
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, box->center().toPoint());
  EXPECT_EQ(e.media->selectedImageId(), kPicture);
  EXPECT_EQ(e.widget->textCursor().position(), caret);  // the caret does not move
  EXPECT_FALSE(anyHandle(e)->isVisible());               // block images have no handles
  EXPECT_EQ(viewer.count(), 0);

  // The second press of a double click clears the selection, then opens the viewer.
  clockMs += 200;
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, box->center().toPoint());
  EXPECT_EQ(viewer.count(), 1);
  EXPECT_EQ(viewer.at(0).at(0).toString(), kPicture);
  EXPECT_TRUE(e.media->selectedImageId().isEmpty());
  ASSERT_EQ(e.widget->window()->findChildren<ImageViewer*>().size(), 1);
  // The viewer shows the picture as stored.
  EXPECT_EQ(e.widget->window()->findChildren<ImageViewer*>().front()->pictureRect().size(), QSizeF(300, 150));
  closeViewers(e.widget->window());

  // A later click selects again; a click on text deselects and places the caret.
  clockMs += 400;  // no longer a double click
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, box->center().toPoint());
  EXPECT_EQ(e.media->selectedImageId(), kPicture);
  const QRectF firstLine = e.widget->document()->documentLayout()->blockBoundingRect(e.widget->document()->begin());
  QTest::mouseClick(e.widget->viewport(), Qt::LeftButton, {}, QPoint(40, int(firstLine.center().y())));
  EXPECT_TRUE(e.media->selectedImageId().isEmpty());
  EXPECT_EQ(e.widget->textCursor().blockNumber(), 0);
  EXPECT_EQ(viewer.count(), 1);
  EXPECT_EQ(selection.count(), 4);  // selected, cleared, selected, cleared
}

TEST(EditorMediaBlockImageSelection, CaptionLineAlignmentAndTurnsCountAsThePicture) {
  Editor e(pictureBetweenParagraphs(pngUri(300, 150)));
  setBlockProps(*e.widget->document(), 1, [](QTextCharFormat& f) {
    f.setProperty(prop::imageCaption, QStringLiteral("块图片的说明"));
    f.setProperty(prop::imageAlign, 1);
    f.setProperty(prop::imageRotation, 1);
    f.setProperty(prop::imageWidth, 0.25);
  });
  e.settle();
  const double available = e.media->images()->availableWidth();
  const QRectF box = e.media->imageBoxRect(kPicture).value();
  // A quarter of the width, turned (twice as high as wide), at the right edge.
  EXPECT_NEAR(box.width(), available * 0.25, 0.5);
  EXPECT_NEAR(box.height(), available * 0.5, 0.5);
  EXPECT_NEAR(box.right(), e.widget->viewport()->width() - 10, 1.5);
  EXPECT_EQ(e.media->imageIdAt(QPointF(box.center().x(), box.bottom() + 10)), kPicture);  // the caption line
  EXPECT_EQ(e.media->imageIdAt(QPointF(box.left() - 10, box.center().y())), "");

  const QVariantMap props = e.media->imageProperties(kPicture).value();
  EXPECT_DOUBLE_EQ(props.value("ulmImageWidth").toDouble(), 0.25);
  EXPECT_EQ(props.value("ulmImageRotation").toInt(), 1);
  EXPECT_EQ(props.value("ulmImageCaption").toString(), "块图片的说明");
  EXPECT_EQ(props.value("ulmImageAlign").toString(), "right");
  EXPECT_NEAR(e.media->imageWidthFraction(kPicture), 0.25, 1e-9);
  EXPECT_EQ(e.media->imageNaturalSize(kPicture), QSizeF(300, 150));
}

TEST(EditorMediaBlockImageSelection, EditsAndResizingLeaveBlockImagesUnchanged) {
  Editor e(pictureBetweenParagraphs(pngUri(300, 150)));
  e.media->selectImage(kPicture);
  ASSERT_EQ(e.media->selectedImageId(), kPicture);
  const QTextCharFormat before = e.formatAt(1, 0);
  const struct {
    const char* key;
    QVariant value;
  } changes[] = {{"ulmImageWidth", 0.5},
                 {"ulmImageRotation", 3},
                 {"ulmImageCaption", QStringLiteral("新说明")},
                 {"ulmImageStyle", QStringList{"border"}},
                 {"ulmImageAlign", QStringLiteral("left")}};
  for (const auto& c : changes) {
    EXPECT_FALSE(e.media->setImageProperties(kPicture, {{QString::fromLatin1(c.key), c.value}})) << c.key;
  }
  e.media->beginResize(kPicture);
  EXPECT_FALSE(e.media->resizing());
  e.media->resizeBy(200);
  e.media->endResize();
  EXPECT_EQ(e.formatAt(1, 0), before);
  EXPECT_FALSE(e.widget->document()->isUndoAvailable());
  EXPECT_EQ(e.media->selectedImageId(), kPicture);
}

TEST(EditorMediaBlockImageSelection, NamesThatNoLongerHoldABlockImageSelectNothing) {
  Editor e(pictureBetweenParagraphs(pngUri(300, 150)));
  for (const char* id : {"0", "2", "7", "", "-1", "1#0", "01x"}) {
    e.media->selectImage(QString::fromLatin1(id));
    EXPECT_TRUE(e.media->selectedImageId().isEmpty()) << id;
    EXPECT_FALSE(e.media->imageBoxRect(QString::fromLatin1(id))) << id;
    EXPECT_FALSE(e.media->imageProperties(QString::fromLatin1(id))) << id;
  }
  // A paragraph put before the picture moves it to block 2: the selection of block 1 goes.
  e.media->selectImage(kPicture);
  ASSERT_EQ(e.media->selectedImageId(), kPicture);
  QTextCursor c(e.widget->document());
  c.insertBlock();
  e.settle();
  EXPECT_TRUE(e.media->selectedImageId().isEmpty());
  EXPECT_TRUE(e.media->imageBoxRect("2"));
}

TEST(EditorMediaBlockImageSelection, AddressesAndUndecodablePicturesOpenNoViewer) {
  const std::string garbage = "data:image/png;base64," + QByteArray(64, 'x').toBase64().toStdString();
  const struct {
    std::string address;
    bool selectable;  // something is drawn that a click can hit
  } cases[] = {{"photo.png", true}, {"https://example.com/a.png", true}, {garbage, false}, {"data:,", false}};
  for (const auto& c : cases) {
    Editor e(pictureBetweenParagraphs(c.address));
    QSignalSpy viewer(e.media, &EditorMedia::viewerOpened);
    const std::optional<QRectF> box = e.media->imageBoxRect(kPicture);
    ASSERT_TRUE(box) << c.address;
    EXPECT_EQ(!box->isEmpty() && e.media->imageIdAt(box->center()) == kPicture, c.selectable) << c.address;
    e.media->selectImage(kPicture);
    EXPECT_EQ(e.media->selectedImageId(), kPicture) << c.address;
    e.media->viewImage(kPicture);
    EXPECT_EQ(viewer.count(), 0) << c.address;
    EXPECT_TRUE(e.widget->window()->findChildren<ImageViewer*>().isEmpty()) << c.address;
  }
}

TEST(EditorMediaBlockImageSelection, TheEditorSavesABlockImageAsAnImageLine) {
  const std::string png = pngUri(64, 32);
  RichTextEditor editor{QString(), QString()};
  editor.loadDelta(QStringLiteral("[]"));
  editor.document()->setUndoRedoEnabled(false);
  loadRichDoc(*editor.document(), pictureBetweenParagraphs(png));
  editor.document()->setUndoRedoEnabled(true);
  // An edit after the picture appeared reaches the saved text as well.
  QTextCursor c(editor.document()->lastBlock());
  c.movePosition(QTextCursor::EndOfBlock);
  c.insertText(QStringLiteral("！"));
  QCoreApplication::processEvents();
  const std::optional<QString> saved = editor.currentDeltaJson();
  ASSERT_TRUE(saved);
  const RichDoc read = deltaToDocument(saved->toStdString());
  ASSERT_EQ(read.nodes.size(), 4u) << saved->left(200).toStdString();
  ASSERT_EQ(read.nodes[1].text.segments().size(), 1u);
  EXPECT_EQ(std::get<InlineImagePlaceholder>(read.nodes[1].text.segments()[0]).dataUri, png);
  EXPECT_EQ(read.nodes[2].text.plainText(), "后文！");
}

// ---- screens -------------------------------------------------------------------------

TEST(EditorMediaBlockImageSelection, ScreensOfASelectedBlockImageAndItsViewer) {
  using app::widgets::AnchoredPopupData;
  using app::widgets::AnchoredPopupLayer;
  using app::widgets::AnchoredPopupStore;
  QWidget page;
  AnchoredPopupStore store;
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(0, 40, 0, 0);
  auto* editor = new RichTextEditor(QString(), QString(), nullptr, &page);
  column->addWidget(editor);
  auto* media = new EditorMedia(editor);
  auto* toolbar = new ImageToolbar(media, &store);
  RichDoc doc = pictureBetweenParagraphs(pngUri(600, 300));
  editor->document()->setUndoRedoEnabled(false);
  loadRichDoc(*editor->document(), doc);
  setBlockProps(*editor->document(), 1, [](QTextCharFormat& f) {
    f.setProperty(prop::imageCaption, QStringLiteral("选中的块图片"));
  });
  editor->document()->setUndoRedoEnabled(true);
  new AnchoredPopupLayer(&store, &page);
  page.resize(820, 560);
  page.show();
  const auto settle = [&] {
    media->images()->waitForDecodes();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    editor->document()->documentLayout()->documentSize();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  settle();
  const QRectF box = media->imageBoxRect(kPicture).value();
  qint64 clockMs = 1'000'000;
  media->setClock([&] { return clockMs; });
  QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, box.center().toPoint());
  settle();
  ASSERT_EQ(media->selectedImageId(), kPicture);
  // The toolbar opens above the picture; its edits leave the block image as it is.
  const AnchoredPopupData* bar = nullptr;
  for (const AnchoredPopupData& entry : store.entries()) {
    if (entry.tag == QString::fromLatin1(ImageToolbar::kToolbarTag)) bar = &entry;
  }
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->anchorOffset, box.topLeft() + QPointF(editor->viewport()->mapTo(&page, QPoint(0, 0))));
  ASSERT_TRUE(toolbar->row());
  toolbar->row()->button(0)->click();  // rotate
  settle();
  EXPECT_EQ(media->imageProperties(kPicture).value().value("ulmImageRotation").toInt(), 0);
  EXPECT_EQ(media->imageBoxRect(kPicture), box);
  EXPECT_FALSE(editor->document()->isUndoAvailable());
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_block_image_selected", page).isEmpty());

  clockMs += 200;  // the second click of a double click
  QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, box.center().toPoint());
  settle();
  ASSERT_EQ(page.findChildren<ImageViewer*>().size(), 1);
  EXPECT_TRUE(media->selectedImageId().isEmpty());
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_block_image_viewer", page).isEmpty());
  closeViewers(&page);
}

TEST(EditorMediaBlockImageSelection, TypingAroundABlockImageKeepsOnePictureAndTheText) {
  const std::string png = pngUri(300, 150);
  struct Case {
    const char* what;
    bool atStart;  // the caret before the picture's character, else after it
    std::vector<int> keys;
    bool staysBlock = true;  // else the picture now stands in the text above
  };
  const Case cases[] = {{"Enter after the picture, then typing", false, {Qt::Key_Return}},
                        {"typing after the picture", false, {}},
                        {"Enter before the picture, then typing", true, {Qt::Key_Return}},
                        {"Backspace before the picture joins it to the paragraph above", true, {Qt::Key_Backspace}, false}};
  for (const Case& c : cases) {
    Editor e(pictureBetweenParagraphs(png));
    QTextCursor caret(e.widget->document()->findBlockByNumber(1));
    if (!c.atStart) caret.movePosition(QTextCursor::EndOfBlock);
    e.widget->setTextCursor(caret);
    e.widget->setFocus();
    for (int key : c.keys) QTest::keyClick(e.widget.get(), Qt::Key(key));
    QTest::keyClicks(e.widget.get(), QStringLiteral("xy"));
    e.settle();
    const RichDoc back = richDocFrom(*e.widget->document());
    int pictures = 0;
    int blockPictures = 0;
    std::string text;
    for (const DocNode& n : back.nodes) {
      if (n.kind == NodeKind::blockImage) {
        ++pictures;
        ++blockPictures;
        EXPECT_EQ(n.address, png) << c.what;
      }
      if (!n.isText()) continue;
      text += n.text.plainText() + "|";
      for (const Segment& segment : n.text.segments()) {
        if (const auto* inlined = std::get_if<InlineImagePlaceholder>(&segment)) {
          ++pictures;  // a picture that moved into text stays a picture
          EXPECT_EQ(inlined->dataUri, png) << c.what;
        }
      }
    }
    EXPECT_EQ(pictures, 1) << c.what;
    EXPECT_EQ(blockPictures, c.staysBlock ? 1 : 0) << c.what;
    EXPECT_NE(text.find("xy"), std::string::npos) << c.what << ": " << text;
  }
}

TEST(EditorMediaBlockImageSelection, ALineSplitOffABlockImageLooksLikeAParagraphAtOnce) {
  const std::string png = pngUri(300, 150);
  struct Case {
    const char* what;
    bool atStart;      // the caret before the picture's character, else after it
    int newLine;       // the block number of the split-off line
    int pictureBlock;  // the block number that holds the picture afterwards
  };
  const Case cases[] = {{"Enter before the picture", true, 1, 2}, {"Enter after the picture", false, 2, 1}};
  for (const Case& c : cases) {
    Editor e(pictureBetweenParagraphs(png));
    QTextDocument& doc = *e.widget->document();
    std::vector<QTextBlockFormat> original;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) original.push_back(b.blockFormat());
    QTextCursor caret(doc.findBlockByNumber(1));
    if (!c.atStart) caret.movePosition(QTextCursor::EndOfBlock);
    e.widget->setTextCursor(caret);
    e.widget->setFocus();
    QTest::keyClick(e.widget.get(), Qt::Key_Return);
    e.settle();
    ASSERT_EQ(doc.blockCount(), 4) << c.what;

    // Every block looks as it does when the edited document is loaded again: the new line
    // as a paragraph (kind, margins, alignment, line height), the picture still as a block
    // image, and the neighbours spaced for their new neighbours.
    QTextDocument reloaded;
    loadRichDoc(reloaded, richDocFrom(doc));
    ASSERT_EQ(reloaded.blockCount(), 4) << c.what;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(doc.findBlockByNumber(i).blockFormat(), reloaded.findBlockByNumber(i).blockFormat())
          << c.what << ", block " << i;
    }
    const QTextBlockFormat line = doc.findBlockByNumber(c.newLine).blockFormat();
    EXPECT_EQ(line.intProperty(prop::kind), int(NodeKind::paragraph)) << c.what;
    EXPECT_EQ(line.topMargin(), reloaded.findBlockByNumber(0).blockFormat().topMargin()) << c.what;
    EXPECT_FALSE(line.hasProperty(QTextFormat::BlockAlignment)) << c.what;
    const QTextBlock picture = doc.findBlockByNumber(c.pictureBlock);
    EXPECT_EQ(picture.blockFormat().intProperty(prop::kind), int(NodeKind::blockImage)) << c.what;
    EXPECT_EQ(picture.text(), QString(QChar::ObjectReplacementCharacter)) << c.what;

    // Text typed into the new line is body text, not the picture's.
    e.widget->setTextCursor(QTextCursor(doc.findBlockByNumber(c.newLine)));
    QTest::keyClicks(e.widget.get(), QStringLiteral("xy"));
    e.settle();
    const RichDoc typed = richDocFrom(doc);
    ASSERT_EQ(typed.nodes.size(), 4u) << c.what;
    EXPECT_EQ(typed.nodes[std::size_t(c.newLine)].kind, NodeKind::paragraph) << c.what;
    EXPECT_EQ(typed.nodes[std::size_t(c.newLine)].text.plainText(), "xy") << c.what;
    EXPECT_EQ(typed.nodes[std::size_t(c.pictureBlock)].kind, NodeKind::blockImage) << c.what;
    const QTextBlock typedLine = doc.findBlockByNumber(c.newLine);
    for (auto it = typedLine.begin(); !it.atEnd(); ++it) {
      EXPECT_EQ(it.fragment().charFormat().objectType(), QTextFormat::NoObject) << c.what;
    }
    EXPECT_EQ(typedLine.charFormat().objectType(), QTextFormat::NoObject) << c.what;

    // Undo takes the typing back, then the Enter and the new line's look in one step.
    QTest::keyClick(e.widget.get(), Qt::Key_Z, Qt::ControlModifier);
    e.settle();
    ASSERT_EQ(doc.blockCount(), 4) << c.what;
    QTest::keyClick(e.widget.get(), Qt::Key_Z, Qt::ControlModifier);
    e.settle();
    ASSERT_EQ(doc.blockCount(), 3) << c.what;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(doc.findBlockByNumber(i).blockFormat(), original[std::size_t(i)]) << c.what << ", block " << i;
    }
    EXPECT_EQ(doc.findBlockByNumber(1).text(), QString(QChar::ObjectReplacementCharacter)) << c.what;
  }
}
