#include "app/modules/screenshot/options/option_panels.h"
#include "app/modules/screenshot/options/tool_options_bar.h"
#include "app/modules/screenshot/ui/annotate_page.h"
#include "app/modules/screenshot/ui/more_colors_dialog.h"
#include "app/modules/screenshot/ui/tool_row.h"

#include "support/screenshot.h"
#include "support/qt_test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

using namespace app::screenshot;

namespace {

QImage backdrop(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  for (int y = 0; y < h; y += 40)
    for (int x = 0; x < w; x += 40)
      p.fillRect(x, y, 40, 40, ((x + y) / 40) % 2 ? QColor(0xF5, 0xF5, 0xF5) : QColor(0xCF, 0xD8, 0xDC));
  return img;
}

struct OptionsPage : ::testing::Test {
  std::unique_ptr<AnnotatePage> page;
  int fontRequests = 0;
  int exits = 0;
  std::function<void(const QStringList&)> fontAnswer;
  std::vector<bool> mosaicModes;  // as reported by the page

  void make(QRectF selection, QSize size = QSize(1600, 900), QSize image = QSize(1600, 900)) {
    AnnotatePage::Inputs in{backdrop(image.width(), image.height()), selection, false, 1, 14, {}};
    AnnotatePage::Callbacks cb;
    cb.onCopy = cb.onSave = cb.onPaste = cb.onPinDone = [](const QByteArray&, int, int, std::function<void()> done) {
      done();
    };
    cb.onExit = [this] { ++exits; };
    cb.listFonts = [this](std::function<void(const QStringList&)> done) {
      ++fontRequests;
      fontAnswer = std::move(done);
    };
    cb.onMosaicModeChanged = [this](bool smudge) { mosaicModes.push_back(smudge); };
    page = std::make_unique<AnnotatePage>(std::move(in), std::move(cb));
    page->resize(size);
    page->show();
    EXPECT_SOON(page->ready());
  }
  void send(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons, QWidget* to = nullptr) {
    // to the widget under the point, as the window system would deliver it
    QWidget* w = to ? to : page.get();
    if (!to) {
      if (QWidget* child = page->childAt(p.toPoint())) {
        p = child->mapFrom(page.get(), p);
        w = child;
      }
    }
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, {});
    QApplication::sendEvent(w, &e);
  }
  void click(QPointF p) {
    send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  void drag(QPointF a, QPointF b, int steps = 4) {
    send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) send(QEvent::MouseMove, a + (b - a) * i / steps, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
  }
  static void wheel(QWidget* w, int angleY) {
    QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, angleY), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
  }
  QRect inPage(QWidget* w) const { return QRect(w->mapTo(page.get(), QPoint(0, 0)), w->size()); }
  std::shared_ptr<TextAnn> text(int i) const { return std::static_pointer_cast<TextAnn>(page->engine().elements()[i]); }
};

TEST_F(OptionsPage, TheOptionBarFollowsTheToolAndChangesTheStyle) {
  make(QRectF(200, 100, 900, 500));
  ASSERT_TRUE(page->optionBar());
  EXPECT_FALSE(page->optionBar()->isVisible());  // no tool
  page->pickTool(AnnotationTool::shape);
  ASSERT_TRUE(page->optionBar()->isVisible());
  // 5 px under the toolbar, which is 10 px under the selection and at its left edge
  const QRect toolbar = inPage(page->toolRow());
  EXPECT_EQ(inPage(page->optionBar()).top(), 600 + 10 + 34 + 5);
  EXPECT_EQ(inPage(page->optionBar()).left(), toolbar.left());
  QTest::mouseClick(page->optionBar()->buttonWithLabel("实心"), Qt::LeftButton);
  EXPECT_TRUE(page->style().shapeFilled);
  EXPECT_TRUE(page->optionBar()->buttonWithLabel("实心")->selected());
  // the wheel over "空心" thickens the outline and keeps the shape filled
  wheel(page->optionBar()->buttonWithLabel("空心"), -120);
  EXPECT_DOUBLE_EQ(page->style().shapeStroke, 3.5);
  EXPECT_TRUE(page->style().shapeFilled);
  QTest::mouseClick(page->optionBar()->swatches()[8], Qt::LeftButton);
  EXPECT_EQ(page->style().paintColor, 0xFF4FC3F7u);
  page->pickTool(AnnotationTool::shape);
  EXPECT_FALSE(page->optionBar()->isVisible());
}

// Each tap on "涂抹" or "拉框", and each mode the pin toolbar sets, is reported with the
// new mode (any value but the boolean true sets the box mode); other keys are not.
TEST_F(OptionsPage, MosaicModeChangesAreReported) {
  make(QRectF(200, 100, 900, 500));
  page->pickTool(AnnotationTool::mosaic);
  ASSERT_TRUE(page->optionBar()->isVisible());
  QTest::mouseClick(page->optionBar()->buttonWithLabel("涂抹"), Qt::LeftButton);
  EXPECT_TRUE(page->style().mosaicSmudge);
  QTest::mouseClick(page->optionBar()->buttonWithLabel("拉框"), Qt::LeftButton);
  EXPECT_FALSE(page->style().mosaicSmudge);
  page->applyToolbarStyle("mosaicSmudge", engine::EncodableValue(true));
  page->applyToolbarStyle("mosaicSmudge", engine::EncodableValue(std::string("yes")));  // not the boolean true
  page->applyToolbarStyle("eraserBox", engine::EncodableValue(true));
  EXPECT_EQ(mosaicModes, (std::vector<bool>{true, false, true, false}));
}

TEST_F(OptionsPage, ABarWiderThanTheRoomIsPulledBackFromTheRightEdge) {
  make(QRectF(1000, 100, 590, 500));
  page->pickTool(AnnotationTool::text);
  const QRect bar = inPage(page->optionBar());
  ASSERT_GT(inPage(page->toolRow()).left() + bar.width(), 1600);
  EXPECT_EQ(bar.right() + 1, 1600);
  page->pickTool(AnnotationTool::pen);  // narrower: starts at the toolbar's left again
  EXPECT_EQ(inPage(page->optionBar()).left(), inPage(page->toolRow()).left());
}

TEST_F(OptionsPage, ArrowMenuPicksTheStyleAndStaysAcrossTools) {
  make(QRectF(200, 100, 900, 500));
  page->pickTool(AnnotationTool::arrow);
  QTest::mouseClick(page->optionBar()->arrowButton(), Qt::LeftButton);
  ASSERT_TRUE(page->arrowMenu() && page->arrowMenu()->isVisible());
  EXPECT_EQ(inPage(page->arrowMenu()).left(), inPage(page->toolRow()).left() + 38);
  page->pickTool(AnnotationTool::pen);  // not closed by a tool change
  EXPECT_TRUE(page->arrowMenu()->isVisible());
  page->pickTool(AnnotationTool::arrow);
  // rows: line, solidThick, solidThin, hollow
  auto* panel = page->arrowMenu()->findChild<ArrowStylePanel*>();
  ASSERT_TRUE(panel);
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(28, 3 * 32 + 16));
  EXPECT_EQ(page->style().arrowStyle, ArrowStyle::hollow);
  EXPECT_FALSE(page->arrowMenu()->isVisible());
}

TEST_F(OptionsPage, FontAndSizeMenus) {
  make(QRectF(200, 100, 900, 500));
  page->pickTool(AnnotationTool::text);
  TextCombo* fontBox = page->optionBar()->fontCombo();
  QTest::mouseClick(fontBox, Qt::LeftButton);
  ASSERT_TRUE(page->fontMenu() && page->fontMenu()->isVisible());
  EXPECT_EQ(fontRequests, 1);
  auto* fonts = page->fontMenu()->findChild<FontListPanel*>();
  ASSERT_TRUE(fonts);
  EXPECT_EQ(fonts->rowCount(), 1);  // "默认" until the host answers
  fontAnswer({"DejaVu Sans", "Noto Serif CJK SC"});
  EXPECT_EQ(fonts->rowCount(), 3);  // shown without reopening
  // opens 6 px below the box, and ends 4 px above the page bottom
  const QRect box = inPage(fontBox), menu = inPage(page->fontMenu());
  EXPECT_EQ(menu.top(), box.bottom() + 1 + 6);
  EXPECT_EQ(menu.left(), box.left());
  EXPECT_EQ(menu.bottom() + 1, std::min(900 - 4, box.bottom() + 1 + 6 + 300));
  // opening the size menu closes the font menu
  QTest::mouseClick(page->optionBar()->sizeCombo(), Qt::LeftButton);
  EXPECT_FALSE(page->fontMenu()->isVisible());
  ASSERT_TRUE(page->sizeMenu() && page->sizeMenu()->isVisible());
  auto* sizes = page->sizeMenu()->findChild<FontSizePanel*>();
  QTest::mouseClick(sizes->viewport(), Qt::LeftButton, {}, QPoint(30, 4 + 32 * 14 + 10));
  EXPECT_DOUBLE_EQ(page->style().textFontSize, 72);
  EXPECT_FALSE(page->sizeMenu()->isVisible());
  wheel(page->optionBar()->sizeCombo(), -120);  // up: stays 72
  EXPECT_DOUBLE_EQ(page->style().textFontSize, 72);
  wheel(page->optionBar()->sizeCombo(), 120);
  EXPECT_DOUBLE_EQ(page->style().textFontSize, 71);
  EXPECT_EQ(page->optionBar()->sizeCombo()->text(), "71");
  // a tap beside the open menu closes it and reaches nothing below
  QTest::mouseClick(fontBox, Qt::LeftButton);
  ASSERT_TRUE(page->fontMenu()->isVisible());
  click(QPointF(400, 300));
  EXPECT_FALSE(page->fontMenu()->isVisible());
  EXPECT_FALSE(page->textEditorOpen());
  // a second opening asks the host no more
  QTest::mouseClick(fontBox, Qt::LeftButton);
  EXPECT_EQ(fontRequests, 1);
  QTest::mouseClick(fonts->viewport(), Qt::LeftButton, {}, QPoint(50, 4 + 32 * 2 + 10));
  EXPECT_EQ(page->style().textFontFamily, QString("Noto Serif CJK SC"));
  EXPECT_EQ(page->optionBar()->fontCombo()->text(), "Noto Serif CJK SC");
}

TEST_F(OptionsPage, MoreColoursDialog) {
  make(QRectF(200, 100, 900, 500));
  page->style().paintColor = 0x80E53935;  // half transparent
  page->applyToolbarStyle("moreColors", engine::EncodableValue(true));
  EXPECT_FALSE(page->moreColorsDialog());  // after the next frame
  EXPECT_SOON(page->moreColorsDialog());
  auto* dialog = static_cast<MoreColorsDialog*>(page->moreColorsDialog());
  EXPECT_EQ(dialog->hexField()->text(), "#E53935");
  // moving on the slider keeps the alpha
  dialog->setHsv(240, 1, 1);
  EXPECT_EQ(dialog->state().pending, 0x800000FFu);
  EXPECT_EQ(dialog->hexField()->text(), "#0000FF");
  // typing gives an opaque colour; text that is not a number changes nothing
  QTest::keyClicks(dialog->hexField(), "x");
  EXPECT_EQ(dialog->state().pending, 0x800000FFu);
  dialog->hexField()->clear();
  QTest::keyClicks(dialog->hexField(), "FFF");
  EXPECT_EQ(dialog->state().pending, 0xFF000FFFu);
  EXPECT_EQ(dialog->hexField()->text(), "FFF");  // kept as typed
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  EXPECT_EQ(page->style().paintColor, 0xFF000FFFu);
  EXPECT_SOON(!page->moreColorsDialog());

  // a tap outside the dialog keeps the colour
  page->openMoreColors();
  dialog = static_cast<MoreColorsDialog*>(page->moreColorsDialog());
  dialog->setHsv(120, 1, 1);
  send(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, dialog);
  EXPECT_EQ(page->style().paintColor, 0xFF000FFFu);
}

TEST(ColorPick, HexAndSliderRules) {
  ColorPickState s(0xFF1E88E5);
  EXPECT_EQ(s.hexText, "#1E88E5");
  EXPECT_FALSE(s.typeHex("#zz"));
  EXPECT_EQ(s.pending, 0xFF1E88E5u);
  EXPECT_TRUE(s.typeHex("12345678"));
  EXPECT_EQ(s.pending, 0xFF345678u);
  EXPECT_TRUE(s.typeHex("#808080"));  // a grey keeps the hue
  EXPECT_NEAR(s.hue, QColor(0x34, 0x56, 0x78).hsvHueF() * 360, 1e-3);
}

TEST_F(OptionsPage, TypingCommittingAndReopeningAText) {
  make(QRectF(200, 100, 900, 500));
  page->pickTool(AnnotationTool::text);
  click(QPointF(100, 50));  // outside the selection: nothing
  EXPECT_FALSE(page->textEditorOpen());
  click(QPointF(300.4, 200.6));
  ASSERT_TRUE(page->textEditorOpen());
  EXPECT_EQ(*page->textEdit().anchor, QPointF(300, 201));
  QTest::keyClicks(page.get(), "Hi");
  QTest::keyClick(page.get(), Qt::Key_Return);  // a line break, not the copy action
  QTest::keyClicks(page.get(), "there ");
  QInputMethodEvent ime(QString(), {});
  ime.setCommitString(QStringLiteral("你好"));
  QApplication::sendEvent(page.get(), &ime);
  QTest::keyClick(page.get(), Qt::Key_Escape);  // commits, the page stays
  EXPECT_FALSE(page->textEditorOpen());
  EXPECT_EQ(exits, 0);
  ASSERT_EQ(page->engine().count(), 1u);
  EXPECT_EQ(text(0)->text, "Hi\nthere 你好");
  EXPECT_EQ(text(0)->position, QPointF(300, 201));

  // a click on the text reopens it; the size box restyles it on commit
  click(QPointF(310, 215));
  ASSERT_TRUE(page->textEditorOpen());
  EXPECT_TRUE(page->textEdit().editingExisting);
  page->setTextFontSize(30);
  EXPECT_DOUBLE_EQ(text(0)->fontSize, 18);  // open in the editor: takes the size on commit
  // undo while open commits first, then undoes that commit
  page->undo();
  EXPECT_FALSE(page->textEditorOpen());
  EXPECT_DOUBLE_EQ(text(0)->fontSize, 18);
  // a selected text that is not open changes size at once
  EXPECT_EQ(page->textEdit().selectedIndex, 0);
  page->setTextFontSize(40.4);
  EXPECT_DOUBLE_EQ(text(0)->fontSize, 40);
  // picking a tool drops the selection
  page->pickTool(AnnotationTool::pen);
  EXPECT_EQ(page->textEdit().selectedIndex, -1);
}

// A composition that shows when the editor closes is kept as text where it shows,
// whatever closes the editor; a composition sent after the close changes nothing.
TEST_F(OptionsPage, AShownCompositionIsKeptWhenTheEditorCloses) {
  struct Case {
    const char* closedBy;
    std::function<void()> close;
  } cases[] = {
      {"another tool", [&] { page->pickTool(AnnotationTool::pen); }},
      // undo takes back the commit it made first; redo brings the kept text back
      {"undo", [&] {
         page->undo();
         EXPECT_EQ(page->engine().count(), 0u);
         page->redo();
       }},
      {"redo", [&] { page->redo(); }},
      {"copy", [&] { page->finish(AnnotationAction::copy); }},
      {"save", [&] { page->finish(AnnotationAction::save); }},
      {"pin", [&] { page->finish(AnnotationAction::paste); }},
      {"a click beside the text", [&] { click(QPointF(900, 500)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closedBy);
    make(QRectF(200, 100, 900, 500));
    page->pickTool(AnnotationTool::text);
    click(QPointF(300, 200));
    ASSERT_TRUE(page->textEditorOpen());
    QTest::keyClicks(page.get(), "ab");
    QTest::keyClick(page.get(), Qt::Key_Left);
    QInputMethodEvent composing(QStringLiteral("ni hao"), {});
    QApplication::sendEvent(page.get(), &composing);
    QInputMethodEvent chosen(QStringLiteral("你好"), {});
    QApplication::sendEvent(page.get(), &chosen);
    c.close();
    EXPECT_FALSE(page->textEditorOpen());
    ASSERT_EQ(page->engine().count(), 1u);
    EXPECT_EQ(text(0)->text, QStringLiteral("a你好b"));
    QInputMethodEvent late(QString(), {});
    late.setCommitString(QStringLiteral("你好"));
    QApplication::sendEvent(page.get(), &late);
    EXPECT_EQ(text(0)->text, QStringLiteral("a你好b"));
  }
  // An existing text opened again keeps a composition the same way.
  click(QPointF(310, 212));
  ASSERT_TRUE(page->textEditorOpen());
  QInputMethodEvent more(QStringLiteral("吗"), {});
  QApplication::sendEvent(page.get(), &more);
  page->pickTool(AnnotationTool::pen);
  ASSERT_EQ(page->engine().count(), 1u);
  EXPECT_EQ(text(0)->text, QStringLiteral("a你好b吗"));
}

TEST_F(OptionsPage, EditorControlsMoveResizeTurnAndDelete) {
  make(QRectF(200, 100, 900, 500));
  page->pickTool(AnnotationTool::text);
  click(QPointF(400, 300));
  QTest::keyClicks(page.get(), "Move me");
  const QRectF frame0 = textEditorRects(*page->textEdit().anchor, "Move me",
                                        textAnnTextStyle(false, AnnotatePage::themeFontFamily(), false, 18), 1)
                            .frame;
  // dragging the box moves the text by whole pixels
  drag(QPointF(420, 310), QPointF(470, 340));
  EXPECT_EQ(*page->textEdit().anchor, QPointF(450, 330));
  EXPECT_TRUE(page->textEditorOpen());
  // the bottom-right handle dragged down by the frame's height doubles the size
  const QPointF br = frame0.bottomRight() + QPointF(50, 30);
  drag(br, br + QPointF(0, frame0.height()), 8);
  EXPECT_DOUBLE_EQ(page->style().textFontSize, 36);
  // the knob turns the text a quarter turn when dragged from above the centre to its right
  const TextEditorRects r = textEditorRects(*page->textEdit().anchor, "Move me",
                                            textAnnTextStyle(false, AnnotatePage::themeFontFamily(), false, 36), 1);
  const QPointF knob = r.knob.center();
  const double radius = r.centre.y() - knob.y();
  drag(knob, r.centre + QPointF(radius, 0), 12);
  EXPECT_NEAR(page->textEdit().rotation, -std::atan2(knob.y() - r.centre.y(), knob.x() - r.centre.x()), 1e-6);
  // the delete button discards the never committed text without a history step
  const double rot = page->textEdit().rotation;
  const QPointF del = TextAnn::rotatePoint(r.deleteButton.center(), r.centre, rot);
  click(del);
  EXPECT_FALSE(page->textEditorOpen());
  EXPECT_EQ(page->engine().count(), 0u);
  EXPECT_FALSE(page->engine().canUndo());
}

TEST_F(OptionsPage, HandlesOfATurnedTextFollowTheTextsOwnHeight) {
  make(QRectF(200, 100, 900, 500));
  page->pickTool(AnnotationTool::text);
  click(QPointF(400, 300));
  QTest::keyClicks(page.get(), "Turned");
  page->textEdit().rotation = M_PI / 2;  // a quarter turn clockwise: the text's "down" is the screen's left
  const TextEditorRects r = textEditorRects(*page->textEdit().anchor, "Turned",
                                            textAnnTextStyle(false, AnnotatePage::themeFontFamily(), false, 18), 1);
  const QPointF br = TextAnn::rotatePoint(r.handleBottomRight.center(), r.centre, M_PI / 2);
  drag(br, br + QPointF(0, 40), 8);  // along the screen's vertical: across the text, no change
  EXPECT_DOUBLE_EQ(page->style().textFontSize, 18);
  drag(br, br - QPointF(r.frame.height(), 0), 8);
  EXPECT_DOUBLE_EQ(page->style().textFontSize, 36);
}

TEST_F(OptionsPage, AVeryLongTextIsTypedCommittedAndPainted) {
  make(QRectF(200, 100, 900, 500));
  page->pickTool(AnnotationTool::text);
  click(QPointF(300, 300));
  QString typed;
  for (int i = 0; i < 1000; ++i) typed += QStringLiteral("长文本 long! ");
  page->textEdit().buffer.insert(typed);  // 10,000 characters on one line
  QImage frame(page->size(), QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&frame);
    page->paintCanvas(p);
  }
  QTest::keyClick(page.get(), Qt::Key_Escape);
  ASSERT_EQ(page->engine().count(), 1u);
  EXPECT_EQ(text(0)->text.size(), 9999);  // the trailing blank is trimmed
  // painted from x = 300 across the selection's right edge and clipped there
  EXPECT_GT(text(0)->textBounds().width(), 10000);
  QPainter p(&frame);
  page->paintCanvas(p);
  EXPECT_EQ(QImage::fromData(page->renderPng()).size(), QSize(900, 500));
}

// Screens for people: the option bar of every tool on the page, the text menus, the
// palette's dialog and a turned text being edited.
TEST_F(OptionsPage, Screens) {
  make(QRectF(200, 100, 900, 420), QSize(1400, 800), QSize(1400, 800));
  const AnnotationTool tools[] = {AnnotationTool::shape,  AnnotationTool::arrow, AnnotationTool::pen,
                                  AnnotationTool::marker, AnnotationTool::mosaic, AnnotationTool::text,
                                  AnnotationTool::eraser};
  for (AnnotationTool t : tools) {
    page->pickTool(t);
    const QRect bar = inPage(page->optionBar()).united(inPage(page->toolRow())).adjusted(-6, -6, 6, 6);
    EXPECT_FALSE(testutil::saveScreenshot("screenshot_page_options_" + annotationToolName(t), page->grab(bar)).isEmpty());
    page->pickTool(t);
  }
  page->pickTool(AnnotationTool::text);
  QTest::mouseClick(page->optionBar()->fontCombo(), Qt::LeftButton);
  fontAnswer({"DejaVu Sans", "DejaVu Serif", "Noto Sans CJK SC", "Noto Serif CJK SC", "Liberation Mono"});
  EXPECT_FALSE(testutil::saveScreenshot("screenshot_page_font_menu", *page).isEmpty());
  QTest::mouseClick(page->optionBar()->sizeCombo(), Qt::LeftButton);
  EXPECT_FALSE(testutil::saveScreenshot("screenshot_page_size_menu", *page).isEmpty());
  click(QPointF(10, 10));  // closes the menu
  page->applyToolbarStyle("textBold", engine::EncodableValue(true));
  page->applyToolbarStyle("textStroke", engine::EncodableValue(true));
  click(QPointF(500, 300));
  QTest::keyClicks(page.get(), "Turned text");
  QInputMethodEvent ime(QString(), {});
  ime.setCommitString(QStringLiteral(" 旋转文字"));
  QApplication::sendEvent(page.get(), &ime);
  page->textEdit().rotation = -0.35;
  page->update();
  EXPECT_FALSE(testutil::saveScreenshot("screenshot_page_text_editing", *page).isEmpty());
  page->openMoreColors();
  EXPECT_FALSE(testutil::saveScreenshot("screenshot_page_more_colors", *page).isEmpty());

  // the text layers close up: CJK bold stroke, white outline and fill
  QImage layers(720, 150, QImage::Format_ARGB32_Premultiplied);
  layers.fill(QColor(0x45, 0x4B, 0x52));
  TextAnn t;
  t.text = QStringLiteral("Bold 描边 note\nöe 批注 Ag");
  t.position = QPointF(12, 6);
  t.fontSize = 44;
  t.bold = t.stroke = true;
  {
    QPainter p(&layers);
    p.setRenderHint(QPainter::Antialiasing);
    paintElement(p, t);
  }
  EXPECT_FALSE(testutil::saveScreenshot("screenshot_text_layers", QPixmap::fromImage(layers)).isEmpty());
}

}  // namespace
