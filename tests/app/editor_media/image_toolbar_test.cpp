// The image toolbar over a page with a popup layer: it follows the selection, its
// buttons change the selected image as undoable edits, the size menu keeps the aspect,
// it hides when scrolled too close to the top and comes back; and the image file picker.
#include <gtest/gtest.h>

#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/core/editor/media/image_metrics.h"
#include "app/widgets/dialogs/dialog_parts.h"
#include "app/widgets/editor/editor_menus.h"
#include "app/widgets/editor/media/image_paste.h"
#include "app/widgets/editor/media/image_picker.h"
#include "app/widgets/editor/media/image_size_menu.h"
#include "app/widgets/editor/media/image_toolbar.h"
#include "app/widgets/popup/anchored_popup_layer.h"
#include "app/widgets/popup/anchored_popup_store.h"
#include "media_fixture.h"
#include "support/memory_image_store.h"
#include "support/qt_test_util.h"
#include "support/screenshot.h"

using namespace mediatest;
using app::widgets::AnchoredPopupData;
using app::widgets::AnchoredPopupLayer;
using app::widgets::AnchoredPopupStore;

namespace {

// Work that one pass schedules, such as a zero timer, can run in a later pass. The number of
// passes is fixed, so a timer with a real delay is not waited for; use EXPECT_SOON for that.
void drain() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A page with an editor, its media, the image toolbar and a popup layer. The toolbar and the layer
// are given the same store: the toolbar's popups appear there as tagged entries, and the layer
// holds the widget drawn for each. Tests therefore look in the store for what is open and in the
// layer for what is on screen.
struct Page {
  QWidget page;
  AnchoredPopupStore store;
  RichTextEditor* editor = nullptr;
  EditorMedia* media = nullptr;
  ImageToolbar* toolbar = nullptr;
  AnchoredPopupLayer* layer = nullptr;

  explicit Page(const RichDoc& doc, QSize size = QSize(820, 600)) {
    auto* column = new QVBoxLayout(&page);
    // Puts the viewport 40 below the top of the page, so an anchor left in viewport coordinates
    // would not equal the page coordinates the tests expect.
    column->setContentsMargins(0, 40, 0, 0);
    editor = new RichTextEditor(QString(), QString(), nullptr, &page);
    column->addWidget(editor);
    media = new EditorMedia(editor);
    toolbar = new ImageToolbar(media, &store);
    // Undo is off while the document loads, so loading leaves no undo step and the first undo in a
    // test takes back an edit.
    editor->document()->setUndoRedoEnabled(false);
    loadRichDoc(*editor->document(), doc);
    editor->document()->setUndoRedoEnabled(true);
    layer = new AnchoredPopupLayer(&store, &page);
    page.resize(size);
    page.show();
    settle();
  }
  // The order matters: decoded pictures must arrive before the layout is measured. Asking for
  // documentSize makes the layout finish, and the second drain delivers whatever that set off.
  void settle() {
    media->images()->waitForDecodes();
    drain();
    editor->document()->documentLayout()->documentSize();
    drain();
  }
  // The result points into the store's own list. Look it up again after each action that can open,
  // close or move a popup, and do not keep the pointer.
  const AnchoredPopupData* tagged(const char* tag) const {
    for (const AnchoredPopupData& e : store.entries()) {
      if (e.tag == QString::fromLatin1(tag)) return &e;
    }
    return nullptr;
  }
  template <typename T>
  T* popupChild(const char* tag) {
    // Goes from tag to entry, then by popupKey to the drawn widget. The result is null when the
    // popup is not open, is not drawn or holds no child of type T.
    const AnchoredPopupData* e = tagged(tag);
    QWidget* w = e ? layer->popupWidget(e->popupKey) : nullptr;
    return w ? w->findChild<T*>() : nullptr;
  }
  // An image that is not found reads as an empty map, so a missing key then gives 0 or an empty
  // string.
  QVariantMap props(const QString& id) { return media->imageProperties(id).value_or(QVariantMap()); }
  // The buttons by index are 0 rotate, 1 size, 2 caption, 3 alignment and 4 style. A failed
  // ASSERT_TRUE leaves only this method, and the calling test goes on.
  void click(int button) {
    ASSERT_TRUE(toolbar->row());
    toolbar->row()->button(button)->click();
    drain();
  }
  // Searches the open popups in store order and returns the first match. Tooltip and accessible
  // name are compared as well, so a button that shows no text can be found.
  QAbstractButton* popupButton(const QString& text) {
    for (const AnchoredPopupData& e : store.entries()) {
      if (QWidget* w = layer->popupWidget(e.popupKey)) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
          if (b->text() == text || b->toolTip() == text || b->accessibleName() == text) return b;
        }
      }
    }
    return nullptr;
  }
};

// The picture stands in the second paragraph, so the tests address it as 1#2: block 1, offset 2.
RichDoc oneImage(const InlineImagePlaceholder& img = image(pngUri(300, 200))) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("第一段")));
  doc.nodes.push_back(DocNode::paragraph(textWithImage(img)));
  return doc;
}

QString key(const char* k) { return QString::fromLatin1(k); }

}  // namespace

TEST(EditorMediaToolbar, FollowsTheSelectionAndStandsAboveThePicture) {
  Page p(oneImage());
  // Nothing is selected yet, so loading a page with a picture must not open the toolbar.
  EXPECT_FALSE(p.tagged(ImageToolbar::kToolbarTag));
  p.media->selectImage("1#2");
  drain();
  const AnchoredPopupData* e = p.tagged(ImageToolbar::kToolbarTag);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->above);
  EXPECT_FALSE(e->barrier);
  const QRectF box = *p.media->imageBoxRect("1#2");
  // The image box is in viewport coordinates and the anchor in page coordinates; the mapped
  // viewport origin makes up the difference.
  EXPECT_EQ(e->anchorOffset, box.topLeft() + QPointF(p.editor->viewport()->mapTo(&p.page, QPoint(0, 0))));
  // The toolbar's bottom stands 10 above the picture.
  QWidget* drawn = p.layer->popupWidget(e->popupKey);
  ASSERT_TRUE(drawn);
  const QPoint pictureTop = p.editor->viewport()->mapTo(&p.page, box.topLeft().toPoint());
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge. The
  // tolerance absorbs rounding to whole pixels.
  EXPECT_NEAR(drawn->geometry().bottom() + 1, pictureTop.y() - 10, 1.5);
  EXPECT_EQ(p.toolbar->row()->button(0)->toolTip(), "逆时针旋转90度");

  p.media->deselectImage();
  drain();
  EXPECT_FALSE(p.tagged(ImageToolbar::kToolbarTag));

  // The toolbar leaves the page's popup list with its editor.
  p.media->selectImage("1#2");
  drain();
  ASSERT_TRUE(p.tagged(ImageToolbar::kToolbarTag));
  // Deleting a child widget also takes it out of its parent, so the page does not delete it a
  // second time. The editor pointer must not be used after this.
  delete p.editor;
  drain();
  EXPECT_FALSE(p.tagged(ImageToolbar::kToolbarTag));
}

TEST(EditorMediaToolbar, RotateStepsBackAQuarterTurnEachAnUndoStep) {
  Page p(oneImage());
  p.media->selectImage("1#2");
  drain();
  // Counter-clockwise from 0 wraps to 3, and four clicks return to 0.
  for (int expected : {3, 2, 1, 0}) {
    p.click(0);
    EXPECT_EQ(p.props("1#2").value(key(app::editor::kImageRotationKey)).toInt(), expected);
  }
  // One undo takes back only the fourth click, from 0 to 1. Had the clicks been merged into one
  // step, this would not give 1.
  p.editor->document()->undo();
  EXPECT_EQ(p.props("1#2").value(key(app::editor::kImageRotationKey)).toInt(), 1);
  EXPECT_TRUE(p.tagged(ImageToolbar::kToolbarTag));  // still shown after the edits
}

TEST(EditorMediaToolbar, SizeMenuKeepsTheAspectAndCommitsTheWidthFraction) {
  Page p(oneImage(image(pngUri(800, 600))), QSize(1020, 1040));
  // Fixes the size that fractions refer to at 1000, so the numbers below do not depend on margins
  // or a scroll bar. Without a stored fraction the 800 x 600 picture is shown at half of that, 500
  // x 375.
  p.media->images()->setAvailableSize(1000, 1000);
  p.media->selectImage("1#2");
  drain();
  p.click(1);
  ImageSizeMenu* menu = p.popupChild<ImageSizeMenu>(ImageToolbar::kSizeMenuTag);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->widthField()->text(), "500");
  EXPECT_EQ(menu->heightField()->text(), "375");
  menu->widthField()->setFocus();
  // The typed digits must replace the 500, not join it. The height follows at once, 400 x 600 /
  // 800 = 300, and Return stores 400 / 1000 = 0.4.
  menu->widthField()->selectAll();
  QTest::keyClicks(menu->widthField(), "400");
  EXPECT_EQ(menu->heightField()->text(), "300");
  QTest::keyClick(menu->widthField(), Qt::Key_Return);
  drain();
  EXPECT_DOUBLE_EQ(p.props("1#2").value(key(app::editor::kImageWidthKey)).toDouble(), 0.4);
  EXPECT_FALSE(p.tagged(ImageToolbar::kSizeMenuTag));

  // The height steers the width; the 100 % preset is the natural width (800 of 1000).
  p.click(1);
  // The first menu closed when it committed, so the pointer is fetched anew for each opening.
  menu = p.popupChild<ImageSizeMenu>(ImageToolbar::kSizeMenuTag);
  ASSERT_TRUE(menu);
  menu->heightField()->selectAll();
  QTest::keyClicks(menu->heightField(), "900");
  // 900 x 800 / 600 = 1200. This is only what the field shows; nothing is stored yet.
  EXPECT_EQ(menu->widthField()->text(), "1200");
  // The preset does not use the typed 1200: it stores 800 / 1000 = 0.8 and closes the menu.
  menu->preset(3)->click();
  drain();
  EXPECT_DOUBLE_EQ(p.props("1#2").value(key(app::editor::kImageWidthKey)).toDouble(), 0.8);
  EXPECT_FALSE(p.tagged(ImageToolbar::kSizeMenuTag));

  // The size button closes an open menu; a field without a number commits nothing.
  p.click(1);
  menu = p.popupChild<ImageSizeMenu>(ImageToolbar::kSizeMenuTag);
  ASSERT_TRUE(menu);
  menu->widthField()->setText("abc");
  // Called directly, so the text in the field is judged without a key press. The fraction stays at
  // the 0.8 stored before.
  menu->commitCurrent();
  EXPECT_DOUBLE_EQ(p.props("1#2").value(key(app::editor::kImageWidthKey)).toDouble(), 0.8);
  p.click(1);
  EXPECT_FALSE(p.tagged(ImageToolbar::kSizeMenuTag));
  EXPECT_TRUE(p.tagged(ImageToolbar::kToolbarTag));
}

TEST(EditorMediaToolbar, AlignmentAndStylePickersChangeTheImage) {
  Page p(oneImage());
  p.media->selectImage("1#2");
  drain();
  p.click(3);
  QAbstractButton* right = p.popupButton("右对齐");
  ASSERT_TRUE(right);
  right->click();
  drain();
  // The whole paragraph is aligned.
  EXPECT_EQ(p.editor->document()->findBlockByNumber(1).blockFormat().alignment() &
                (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter),
            Qt::AlignRight);
  // The choice is kept in two places, the paragraph's block format and the image's own property,
  // and both must agree.
  EXPECT_EQ(p.props("1#2").value(key(app::editor::kImageAlignKey)).toString(), "right");

  p.click(4);
  QAbstractButton* border = p.popupButton("边框");
  ASSERT_TRUE(border);
  border->click();
  drain();
  EXPECT_EQ(p.props("1#2").value(key(app::editor::kImageStyleKey)).toStringList(), QStringList{"border"});
  QAbstractButton* shadow = p.popupButton("阴影");
  ASSERT_TRUE(shadow);
  shadow->click();  // the menu stays open; every tap applies at once
  drain();
  // The second tap adds to the list and does not replace the first style.
  EXPECT_EQ(p.props("1#2").value(key(app::editor::kImageStyleKey)).toStringList(),
            (QStringList{"border", "shadow"}));
}

TEST(EditorMediaToolbar, CaptionDialogStoresTheTrimmedTextAndAnEmptyOneRemovesIt) {
  Page p(oneImage());
  p.media->selectImage("1#2");
  drain();
  QSignalSpy finished(p.toolbar, &ImageToolbar::captionDialogFinished);
  // Plays one round of the dialog: opens it with the caption button, sets the text, presses the
  // named button and waits for the end. The assertions return from this lambda only, so the checks
  // after a failed round still run.
  const auto answer = [&](const QString& text, const QString& button) {
    p.click(2);
    // The dialog now open (one that closed before may not be deleted yet).
    app::widgets::DialogTextField* field = nullptr;
    for (auto* candidate : p.page.findChildren<app::widgets::DialogTextField*>()) {
      if (candidate->isVisible()) field = candidate;
    }
    ASSERT_TRUE(field);
    field->edit()->setText(text);
    QAbstractButton* b = nullptr;
    for (auto* candidate : p.page.findChildren<app::widgets::DialogButton*>()) {
      if (candidate->text() == button && candidate->isVisible()) b = candidate;
    }
    ASSERT_TRUE(b);
    b->click();
    // The dialog's end is awaited because it need not come within the click. The signal is
    // expected after a cancel as well, and clearing the spy lets the next round wait for its own
    // signal.
    EXPECT_SOON(finished.size() > 0);
    finished.clear();
    drain();
  };
  answer("  一行说明  ", "确定");
  EXPECT_EQ(p.props("1#2").value(key(app::editor::kImageCaptionKey)).toString(), "一行说明");
  // Cancelling leaves the stored caption as it was.
  answer("别的", "取消");
  EXPECT_EQ(p.props("1#2").value(key(app::editor::kImageCaptionKey)).toString(), "一行说明");
  // Blanks alone are trimmed to nothing, which clears the caption.
  answer("   ", "确定");
  EXPECT_EQ(p.props("1#2").value(key(app::editor::kImageCaptionKey)).toString(), "");
  EXPECT_TRUE(p.tagged(ImageToolbar::kToolbarTag));
}

// A picture on a later line of a quote aligns the whole quote, as the quote is stored;
// a picture in a paragraph of its own still aligns only that paragraph.
TEST(EditorMediaToolbar, APictureInAQuoteAlignsTheWholeQuote) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("第一段")));
  // The line break makes the quote two text blocks, 1 and 2, but it stays one stored node. The
  // picture in the quote is therefore 2#2 and the one after it 3#2, while the stored nodes count
  // 0, 1 and 2.
  RichText quoted("引文\n");
  quoted.append(textWithImage(image(pngUri(300, 200))));
  doc.nodes.push_back(DocNode::paragraph(quoted, BlockType::blockquote));
  doc.nodes.push_back(DocNode::paragraph(textWithImage(image(pngUri(300, 200)))));
  Page p(doc);
  const auto aligned = [&](int block) {
    return p.editor->document()->findBlockByNumber(block).blockFormat().alignment() &
           (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
  };
  ASSERT_TRUE(p.media->setImageProperties("2#2", {{key(app::editor::kImageAlignKey), QStringLiteral("center")}}));
  // Reading the document back shows what would be stored. The quote must still be a single node,
  // and its neighbours must have gained no alignment.
  const RichDoc stored = richDocFrom(*p.editor->document());
  ASSERT_EQ(stored.nodes.size(), 3u);
  EXPECT_EQ(stored.nodes[1].align, TextAlign::center);
  EXPECT_EQ(aligned(1), Qt::AlignHCenter) << "the quote's first line, as stored";
  EXPECT_EQ(aligned(2), Qt::AlignHCenter);
  EXPECT_EQ(stored.nodes[0].align, TextAlign::none);
  EXPECT_EQ(stored.nodes[2].align, TextAlign::none);

  // The other direction: aligning the separate picture must leave the quote centred, both on
  // screen and as stored.
  ASSERT_TRUE(p.media->setImageProperties("3#2", {{key(app::editor::kImageAlignKey), QStringLiteral("right")}}));
  EXPECT_EQ(aligned(3), Qt::AlignRight);
  EXPECT_EQ(aligned(2), Qt::AlignHCenter);
  EXPECT_EQ(richDocFrom(*p.editor->document()).nodes[1].align, TextAlign::center);
}

TEST(EditorMediaToolbar, PlacedAgainOnlyAfterResizeStepsStop) {
  Page p(oneImage());
  p.media->selectImage("1#2");
  drain();
  // Copied as a value, because the entry it comes from is expected to change.
  const QPointF before = p.tagged(ImageToolbar::kToolbarTag)->anchorOffset;
  p.editor->document()->findBlockByNumber(1);
  // No events are processed from here to the first check, so a delayed placement has no chance to
  // run in between.
  p.media->beginResize("1#2");
  p.media->resizeBy(200);  // widens the picture; with centre alignment it would move
  p.media->setImageProperties("1#2", {{key(app::editor::kImageAlignKey), QStringLiteral("center")}});
  // Not placed at every step: the timer has not run yet.
  EXPECT_EQ(p.tagged(ImageToolbar::kToolbarTag)->anchorOffset, before);
  p.media->endResize();
  // Keeps checking until the delayed placement has moved the anchor. The box is read only after
  // that, so the last comparison uses the picture's final place.
  EXPECT_SOON(p.tagged(ImageToolbar::kToolbarTag)->anchorOffset != before);
  const QRectF box = *p.media->imageBoxRect("1#2");
  EXPECT_EQ(p.tagged(ImageToolbar::kToolbarTag)->anchorOffset,
            box.topLeft() + QPointF(p.editor->viewport()->mapTo(&p.page, QPoint(0, 0))));
}

TEST(EditorMediaToolbar, HidesWhenScrolledTooCloseToTheTopAndComesBack) {
  RichDoc doc;
  // Twelve paragraphs above and forty below leave enough to scroll in both directions on a page
  // 500 high. They fill blocks 0 to 11, so the picture's block is 12.
  for (int i = 0; i < 12; ++i) doc.nodes.push_back(DocNode::paragraph(RichText("正文 " + std::to_string(i))));
  doc.nodes.push_back(DocNode::paragraph(textWithImage(image(pngUri(300, 200)))));
  for (int i = 0; i < 40; ++i) doc.nodes.push_back(DocNode::paragraph(RichText("后文 " + std::to_string(i))));
  Page p(doc, QSize(820, 500));
  const QString id = "12#2";
  p.media->selectImage(id);
  drain();
  ASSERT_TRUE(p.tagged(ImageToolbar::kToolbarTag));
  QScrollBar* bar = p.editor->verticalScrollBar();
  // Scrolls so that the picture's top stands `y` below the top of the view.
  const auto scrollImageTo = [&](int y) {
    // The box top is relative to the view, so the bar moves by the distance still missing: with
    // the top at 350 and y = 20 it goes 330 further down.
    bar->setValue(bar->value() + int(p.media->imageBoxRect(id)->top()) - y);
    drain();
  };
  scrollImageTo(200);
  ASSERT_TRUE(p.tagged(ImageToolbar::kToolbarTag));
  // 20 below the top: no room for the toolbar above the picture.
  scrollImageTo(20);
  EXPECT_FALSE(p.tagged(ImageToolbar::kToolbarTag));
  // Only the toolbar goes away and the selection stays, which is what lets it return without a
  // click.
  EXPECT_EQ(p.media->selectedImageId(), id);
  // Back in view: shown again, above the picture, without a new click.
  scrollImageTo(150);
  ASSERT_TRUE(p.tagged(ImageToolbar::kToolbarTag));
  // The anchor must belong to the new scroll position, not to the one before hiding.
  EXPECT_EQ(p.tagged(ImageToolbar::kToolbarTag)->anchorOffset,
            p.media->imageBoxRect(id)->topLeft() + QPointF(p.editor->viewport()->mapTo(&p.page, QPoint(0, 0))));
}

// Opens each menu in turn and saves a screenshot of it. The pictures are not compared with
// anything; the test checks only that each save returns something.
TEST(EditorMediaToolbar, ScreensOfTheToolbarAndItsMenus) {
  Page p(oneImage(image(pngUri(800, 600))), QSize(820, 640));
  p.media->selectImage("1#2");
  p.settle();
  drain();
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_image_toolbar", p.page).isEmpty());
  p.click(1);
  p.settle();
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_image_size_menu", p.page).isEmpty());
  // A second click on the size button closes its menu, so that it does not show in the next
  // picture.
  p.click(1);
  p.click(3);
  p.settle();
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_image_align_picker", p.page).isEmpty());
  // Takes away the picker, the popup opened last, and leaves the toolbar for the next click.
  p.store.removeNewest();
  drain();
  p.click(4);
  p.settle();
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_image_style_picker", p.page).isEmpty());
  p.store.removeNewest();
  drain();
  p.click(2);
  p.settle();
  EXPECT_FALSE(testutil::saveScreenshot("editor_media_image_caption_dialog", p.page).isEmpty());
}

// ---- the image file picker ----------------------------------------------------------

TEST(EditorMediaPicker, ExtensionOfThePickedFile) {
  // Only the file name counts: the dots in the folders a.b and dir.x are not taken for an
  // extension. The result is in lower case, and a name without an extension gives png.
  const std::pair<const char*, const char*> cases[] = {{"photo.JPEG", "jpeg"},
                                                       {"/tmp/a.b/shot.PNG", "png"},
                                                       {"noext", "png"},
                                                       {"/dir.x/noext", "png"},
                                                       {"anim.gif", "gif"}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(pickedImageExtension(name), ext) << name;
}

TEST(EditorMediaPicker, InsertsAGoodFileAndRefusesBadOrHugeOnesBeforeStoring) {
  RichDoc doc;
  doc.nodes.push_back(DocNode::paragraph(RichText("ab")));
  Editor e(doc);
  // Keeps saved images in memory and records each save, so the test can tell a refusal before
  // storing from one after it. The first image saved gets the reference pick-1.
  auto store = std::make_shared<testutil::MemoryImageStore>(QStringLiteral("pick-"));
  auto* paste = new ImagePaste(e.media, store, {});
  auto* picker = new ImageFilePicker(e.media, paste);
  QSignalSpy failed(picker, &ImageFilePicker::failed);
  QTextCursor c(e.widget->document());
  // Puts the caret between a and b, so an inserted picture must land at offset 1.
  c.setPosition(1);
  e.widget->setTextCursor(c);
  QTemporaryDir dir;
  // The file object is destroyed on return, which flushes and closes the file before the picker
  // reads it.
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };

  // Twenty bytes that are no picture, a PNG that breaks off, a missing file.
  const QByteArray png = pngBytes(120, 80);
  // The first 60 bytes of the PNG still hold its signature and size header, so a check of the size
  // alone would not notice that the picture breaks off.
  for (const QString& path : {write("tiny.png", QByteArray(20, 'x')), write("cut.png", png.left(60)),
                              dir.filePath("gone.png")}) {
    EXPECT_FALSE(waitFor(picker->insertFile(path))) << path.toStdString();
  }
  // Each refused file gives exactly one failed signal, whose first argument is the message.
  EXPECT_EQ(failed.size(), 3);
  EXPECT_TRUE(failed[0][0].toString().contains("tiny.png"));
  // Above 50 MB: refused before reading (a sparse file; no byte of it is read).
  QFile huge(dir.filePath("huge.jpg"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // One byte above the limit is the smallest size that must be refused.
  ASSERT_TRUE(huge.resize(ImageFilePicker::kMaxFileBytes + 1));
  huge.close();
  EXPECT_FALSE(waitFor(picker->insertFile(huge.fileName())));
  EXPECT_EQ(failed.last()[0].toString(), "图片过大，无法插入（上限 50 MB）");
  // After four refusals nothing was stored, the text is unchanged and the picker is idle again.
  EXPECT_TRUE(store->saves.isEmpty());
  EXPECT_EQ(e.widget->document()->begin().text(), "ab");
  EXPECT_FALSE(picker->busy());

  // A good file (named with a capital extension) is stored and inserted at the caret.
  QSignalSpy busy(picker, &ImageFilePicker::busyChanged);
  EXPECT_TRUE(waitFor(picker->insertFile(write("photo.PNG", png))));
  EXPECT_EQ(store->saves.size(), 1);
  // The image takes the one position between the two letters, and its format carries the store's
  // reference and the natural size.
  const QTextCharFormat f = e.formatAt(0, 1);
  ASSERT_EQ(f.objectType(), imageObjectType);
  EXPECT_EQ(f.stringProperty(prop::imageRef), "pick-1");
  EXPECT_EQ(f.intProperty(prop::imageNaturalWidth), 120);
  EXPECT_EQ(busy.size(), 2);  // busy, then idle
  EXPECT_FALSE(picker->busy());
}
