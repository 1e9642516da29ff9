/*
 * Drives a real annotate page with synthetic mouse and key events and checks its selection, its
 * element history, the exported PNG and the painted pixels. The fixture builds the page over a
 * generated capture and records what its finish and exit callbacks receive. Mouse events are
 * delivered synchronously, so most results can be checked right after a drag; what the page does
 * on a later turn, such as becoming ready or building mosaic cells, has to be waited for. The
 * toolbar tests follow the fade, once on a manual clock stepped by the test and once on the real
 * one.
 */
#include "app/modules/screenshot/ui/annotate_page.h"
#include "app/modules/screenshot/ui/tool_row.h"

#include "support/qt_test_util.h"
#include "support/screenshot.h"
#include "app/widgets/theme/theme_colors.h"
#include "common/clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTest>

using namespace app::screenshot;

namespace {

// The squares cover the whole image, which a new QImage needs because its pixels start undefined.
// The result depends on the size alone within a run, so a second call gives the reference pixels
// for what lies under the annotations.
QImage capture(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  for (int y = 0; y < h; y += 40)
    for (int x = 0; x < w; x += 40) p.fillRect(x, y, 40, 40, ((x + y) / 40) % 2 ? QColor(0xF5, 0xF5, 0xF5) : QColor(0xCF, 0xD8, 0xDC));
  p.setPen(Qt::black);
  QFont f = p.font();
  f.setPixelSize(28);
  p.setFont(f);
  p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QStringLiteral("Sample document 示例文档"));
  return img;
}

// Bytes that are not a readable PNG give a null image, whose size of 0 x 0 then fails the size
// checks.
QImage decode(const QByteArray& png) {
  QBuffer b;
  b.setData(png);
  b.open(QIODevice::ReadOnly);
  return QImageReader(&b, "png").read();
}

struct PageFixture : ::testing::Test {
  struct Finished {
    QString what;
    QByteArray png;
    int w = 0, h = 0;
    // Kept and not called on arrival: the page stays busy until a test calls it, which is how the
    // busy state is held open.
    std::function<void()> done;
  };
  std::vector<Finished> finished;
  int exits = 0;
  // Declared last so that it is destroyed first: the page's callbacks write to the members above.
  std::unique_ptr<AnnotatePage> page;

  AnnotatePage::FinishFn record(const QString& what) {
    return [this, what](const QByteArray& png, int w, int h, std::function<void()> done) {
      finished.push_back({what, png, w, h, std::move(done)});
    };
  }
  // The page gets the size of the image, so in normal mode a widget position is also an image
  // position. Calling this again replaces the previous page.
  void make(QRectF selection, bool pin = false, QSize imageSize = QSize(1600, 900)) {
    AnnotatePage::Inputs in{capture(imageSize.width(), imageSize.height()), selection, pin, 1, 14, {}};
    AnnotatePage::Callbacks cb{record("copy"), record("save"), record("paste"), record("pinDone"), [this] { ++exits; }, {}, {}, {}, {}};
    page = std::make_unique<AnnotatePage>(std::move(in), std::move(cb));
    page->resize(imageSize);
    page->show();
  }
  // The last argument is the button state after the event: a press includes the left button, a
  // release no longer does, and a move has no button of its own but carries the held one.
  void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), page->mapToGlobal(QPointF(p)), button, buttons, {});
    QApplication::sendEvent(page.get(), &e);
  }
  void drag(QPoint a, QPoint b) {
    send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, a + (b - a) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
  }
};

}  // namespace

TEST_F(PageFixture, ElementThresholds) {
  make(QRectF(100, 100, 1000, 600));
  struct Case { AnnotationTool tool; QPoint a, b; std::size_t added; const char* what; };
  // One side of 2 px is enough for a shape, even with no height. An arrow needs a length of 4.
  const Case cases[] = {
      {AnnotationTool::shape, {300, 300}, {301, 301}, 0, "1 x 1 rectangle"},
      {AnnotationTool::shape, {300, 300}, {302, 300}, 1, "2 px wide rectangle"},
      {AnnotationTool::arrow, {300, 300}, {303, 300}, 0, "3 px arrow"},
      {AnnotationTool::arrow, {300, 300}, {304, 300}, 1, "4 px arrow"},
      {AnnotationTool::pen, {300, 300}, {340, 320}, 1, "pen stroke"},
  };
  for (const Case& c : cases) {
    page->pickTool(c.tool);
    const std::size_t before = page->engine().count();
    drag(c.a, c.b);
    EXPECT_EQ(page->engine().count() - before, c.added) << c.what;
    // Without this the next row with the same tool, such as the second rectangle, would switch the
    // tool off instead of on and its drag would add nothing.
    page->pickTool(c.tool);  // the same tool again: back to none
    EXPECT_EQ(page->tool(), AnnotationTool::none);
  }
}

TEST_F(PageFixture, MosaicBoxAndEraserBox) {
  make(QRectF(100, 100, 1000, 600));
  // The style is set before the tool is picked, so the drag below makes a mosaic box and not a
  // smudge.
  page->style().mosaicSmudge = false;
  page->pickTool(AnnotationTool::mosaic);
  drag({300, 300}, {303, 310});
  ASSERT_EQ(page->engine().count(), 1u);  // 3 x 10 is added
  auto mosaic = std::static_pointer_cast<MosaicAnn>(page->engine().elements()[0]);
  // The element is in the list at once, but its picture arrives later.
  EXPECT_SOON(!mosaic->image.isNull());
  page->style().eraserBox = true;
  page->pickTool(AnnotationTool::eraser);
  drag({500, 500}, {504, 504});  // 4 x 4 away from everything: a point erase that hits nothing
  EXPECT_EQ(page->engine().count(), 1u);
  drag({295, 295}, {300, 296});  // 5 x 1 touching the mosaic: the box eraser
  ASSERT_EQ(page->engine().count(), 2u);
  EXPECT_EQ(page->engine().elements()[1]->kind(), AnnElement::Kind::erase);
}

// A rub of the point eraser over a stroke, 200 pointer moves: one element, one undo
// step; the earlier steps stay in the history.
TEST_F(PageFixture, OneEraserDragIsOneElementAndOneUndoStep) {
  make(QRectF(100, 100, 1000, 600));
  page->pickTool(AnnotationTool::pen);
  drag({200, 300}, {900, 300});
  page->pickTool(AnnotationTool::pen);
  page->pickTool(AnnotationTool::shape);
  drag({300, 400}, {500, 500});
  ASSERT_EQ(page->engine().count(), 2u);
  page->style().eraserBox = false;
  page->pickTool(AnnotationTool::eraser);
  send(QEvent::MouseButtonPress, {250, 300}, Qt::LeftButton, Qt::LeftButton);
  // Four sweeps of 50 moves, x from 250 to 740, with y shaking between 299 and 301. Were each move
  // an element of its own, the count below would be far above 3.
  for (int i = 0; i < 200; ++i)
    send(QEvent::MouseMove, {250 + (i % 50) * 10, 300 + (i % 3) - 1}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {250, 300}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(page->engine().count(), 3u);
  EXPECT_EQ(page->engine().elements()[2]->kind(), AnnElement::Kind::erase);
  page->engine().undo();
  EXPECT_EQ(page->engine().count(), 2u);
  page->engine().undo();
  EXPECT_EQ(page->engine().count(), 1u);  // the shape's step is still there
  page->engine().undo();
  EXPECT_EQ(page->engine().count(), 0u);

  // A second drag is a step of its own.
  page->engine().redo();
  page->engine().redo();
  page->engine().redo();
  // The eraser is still the current tool. The first drag already passed (550, 300), yet rubbing
  // there again still adds an element.
  send(QEvent::MouseButtonPress, {550, 300}, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, {552, 300}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {552, 300}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(page->engine().count(), 4u);
}

TEST_F(PageFixture, HandlesResizeAndMoveTheSelection) {
  make(QRectF(100, 100, 400, 300));
  page->pickTool(AnnotationTool::pen);  // handles win over a drawing tool
  // (500, 250) is the middle of the right edge. Dragging it to x = 200 leaves the left edge at
  // 100, so the width becomes 100.
  drag({500, 250}, {200, 250});
  EXPECT_EQ(page->selection(), QRectF(100, 100, 100, 300));
  EXPECT_EQ(page->engine().count(), 0u);
  // Picking the pen a second time drops it. With a drawing tool active, a drag inside the
  // selection would draw instead of moving it.
  page->pickTool(AnnotationTool::pen);
  // The drag asks for a shift of (-650, -700), but the selection stops at the image's corner
  // instead of being cut off.
  drag({150, 200}, {-500, -500});  // move against the border keeps the size
  EXPECT_EQ(page->selection(), QRectF(0, 0, 100, 300));
}

TEST_F(PageFixture, PinModeHasNoHandlesAndExportsTheWholeImage) {
  // The small selection passed in has no effect in pin mode: the whole 300 x 200 image is selected
  // from the start, and the drag below must not change that.
  make(QRectF(10, 10, 20, 20), true, QSize(300, 200));
  EXPECT_EQ(page->toolRow(), nullptr);
  page->resize(328, 228);
  drag({14, 14}, {100, 100});  // a handle position in normal mode
  EXPECT_EQ(page->selection(), QRectF(0, 0, 300, 200));
  QTest::keyClick(page.get(), Qt::Key_Return);
  ASSERT_EQ(finished.size(), 1u);
  // Return means copy in pin mode too, not the callback for a finished pin.
  EXPECT_EQ(finished[0].what, "copy");
  EXPECT_EQ(decode(finished[0].png).size(), QSize(300, 200));
}

TEST_F(PageFixture, FinishOnlyOnceWhileBusy) {
  make(QRectF(100, 100, 401, 301));
  QTest::keyClick(page.get(), Qt::Key_Return);
  // The first export has not been reported as done, so this key press must not start another.
  QTest::keyClick(page.get(), Qt::Key_Return);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].w, 401);
  EXPECT_EQ(decode(finished[0].png).size(), QSize(401, 301));
  finished[0].done();
  EXPECT_FALSE(page->busy());
  QTest::keyClick(page.get(), Qt::Key_Escape);
  EXPECT_EQ(exits, 1);
  // A right press asks to exit just as Escape does. The page leaves closing to the callback, so it
  // is still there for this second request.
  QTest::mousePress(page.get(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(exits, 2);
}

TEST_F(PageFixture, TinySelectionsExportAtLeastOnePixel) {
  // An empty selection would give an image without pixels, which cannot be written as a PNG; both
  // sizes must come out as 1 x 1.
  for (const QRectF& sel : {QRectF(10, 10, 0, 0), QRectF(10, 10, 1, 1)}) {
    finished.clear();
    make(sel);
    page->finish(AnnotationAction::save);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(decode(finished[0].png).size(), QSize(1, 1));
  }
}

TEST_F(PageFixture, OneOfEachElement) {
  make(QRectF(200, 100, 1100, 650));
  AnnotationEngine& e = page->engine();
  auto shape = std::make_shared<ShapeAnn>();
  shape->rect = QRectF(250, 150, 200, 120);
  auto oval = std::make_shared<ShapeAnn>();
  oval->rect = QRectF(500, 150, 200, 120);
  oval->oval = true;
  oval->color = 0xFF1E88E5;
  auto filled = std::make_shared<ShapeAnn>();
  filled->rect = QRectF(750, 150, 120, 120);
  filled->filled = true;
  filled->color = 0xFF43A047;
  e.addElement(shape);
  e.addElement(oval);
  e.addElement(filled);
  const ArrowStyle styles[] = {ArrowStyle::solidThick, ArrowStyle::solidThin, ArrowStyle::hollow, ArrowStyle::line};
  for (int i = 0; i < 4; ++i) {
    auto a = std::make_shared<ArrowAnn>();
    a->start = QPointF(260, 330 + i * 40);
    a->end = QPointF(480, 310 + i * 40);
    a->style = styles[i];
    a->width = 4;
    e.addElement(a);
  }
  auto pen = std::make_shared<PenAnn>();
  // Forty-one points of a sine wave, 5 px apart, to show a curved stroke.
  for (int i = 0; i <= 40; ++i) pen->points.push_back(QPointF(520 + i * 5, 360 + 30 * std::sin(i / 4.0)));
  e.addElement(pen);
  auto marker = std::make_shared<PenAnn>();
  marker->points = {{520, 440}, {720, 440}};
  marker->isMarker = true;
  marker->strokeWidth = 16;
  marker->color = 0xFFFDD835;
  e.addElement(marker);
  auto mosaic = std::make_shared<MosaicAnn>();
  mosaic->rect = QRectF(830, 425, 160, 50);
  e.addElement(mosaic);
  page->style().mosaicSmudge = false;
  page->pickTool(AnnotationTool::mosaic);
  page->pickTool(AnnotationTool::mosaic);
  auto text = std::make_shared<TextAnn>();
  text->text = QStringLiteral("批注 Note");
  text->position = QPointF(260, 520);
  text->fontSize = 32;
  text->stroke = true;
  text->bold = true;
  e.addElement(text);
  auto rotated = std::make_shared<TextAnn>();
  rotated->text = QStringLiteral("rotated");
  rotated->position = QPointF(520, 560);
  rotated->fontSize = 24;
  rotated->rotation = -0.3;
  rotated->color = 0xFF8E24AA;
  e.addElement(rotated);
  auto rub = std::make_shared<PenAnn>();
  // The stroke runs from x = 900 to 1150. The erase is centred on 1020, so the check at 950, 70 px
  // away, still finds ink.
  for (int x = 900; x <= 1150; x += 10) rub->points.push_back(QPointF(x, 520));
  rub->strokeWidth = 10;
  e.addElement(rub);
  e.erase(QPointF(1020, 520), 14);
  // the mosaic cells, built as the page does
  const QImage src = capture(1600, 900);
  // 16 x 5 pixels for a rect of 160 x 50: one pixel becomes one 10 x 10 cell when painted.
  QImage cells(16, 5, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&cells);
    p.drawImage(QRectF(0, 0, 16, 5), src, mosaic->rect);
  }
  mosaic->image = cells;
  // The mosaic is at index 9: three shapes, four arrows, the pen and the marker come before it.
  // Adding an element ahead of it means changing this number.
  e.updateAt(9, mosaic);
  // the tool row appears once the page is ready
  ASSERT_TRUE(testutil::waitUntil([&] { return page->toolRow()->isVisible(); }));
  const QImage shot = page->grab().toImage();
  testutil::saveScreenshot("screenshot_annotate_page", page->grab());
  EXPECT_EQ(shot.pixelColor(800, 200), QColor(0x43, 0xA0, 0x47));  // filled shape
  // The erased spot must equal the capture itself, not just differ from the stroke's colour.
  EXPECT_EQ(shot.pixelColor(1020, 520), src.pixelColor(1020, 520));  // erased
  EXPECT_NE(shot.pixelColor(950, 520), src.pixelColor(950, 520));    // the rest of the stroke
  const ToolRow* row = page->toolRow();
  EXPECT_EQ(row->width(), 460);
  // The selection ends at 200 + 1100 = 1300, so a 470 px place starts at 830, and the 460 px row
  // ends at 1290. QRect::right() is one less than that, hence the + 1.
  EXPECT_EQ(row->geometry().right() + 1, 1290);  // the 470 px placement right-aligned with the selection
  EXPECT_EQ(row->y(), 760);                                            // 10 px below it
}

// The toolbar appears only when the page is ready, fading in over 160 ms from the
// canvas beneath to its own colours, and fades in again when it is shown again.
TEST_F(PageFixture, ToolbarFadesInWhenReadyAndAgainWhenShownAgain) {
  make(QRectF(400, 200, 600, 400));
  vorlenta::ManualClock clock(10'000);
  ToolRow* row = page->toolRow();
  ASSERT_TRUE(row);
  // Must come before the wait for ready below, as the fade begins then and would otherwise run on
  // real time.
  row->setFadeClock(&clock);
  // a point of the row's background (the first button's corner), in page coordinates
  const auto probe = [&] { return page->grab(QRect(row->pos() + QPoint(1, 1), QSize(1, 1))).toImage().pixelColor(0, 0); };
  // Taken before the wait, while the row is still hidden; the next check makes sure that this
  // really was the bare canvas.
  const QColor canvas = probe();  // not ready: only the canvas shows there
  ASSERT_FALSE(page->ready());
  ASSERT_TRUE(testutil::waitUntil([&] { return page->ready(); }));
  const QColor surface = app::widgets::ThemeColors::light().surface;
  ASSERT_NE(canvas, surface);
  // For a channel going from 100 to 200 the margin is 20, so 120 to 180 passes. Channels less than
  // 10 apart are skipped as too close to judge, and if that leaves none the answer is false.
  const auto between = [](const QColor& c, const QColor& a, const QColor& b) {
    // strictly between the two, at least a fifth of the way from each
    const int ch[3][3] = {{c.red(), a.red(), b.red()}, {c.green(), a.green(), b.green()}, {c.blue(), a.blue(), b.blue()}};
    bool moved = false;
    for (const auto& v : ch) {
      const int lo = std::min(v[1], v[2]), hi = std::max(v[1], v[2]), margin = (hi - lo) / 5;
      if (hi - lo < 10) continue;
      if (v[0] < lo + margin || v[0] > hi - margin) return false;
      moved = true;
    }
    return moved;
  };
  for (int round = 0; round < 2; ++round) {
    // The clock stands still between the row appearing and this line, so this is the start of the
    // fade: 10000 in the first round, 15000 in the second.
    const int64_t start = clock.nowMs();
    EXPECT_TRUE(row->fading()) << round;
    EXPECT_EQ(probe(), canvas) << round;  // the first frame: fully transparent
    clock.setMs(start + 80);
    const QColor half = probe();
    EXPECT_TRUE(between(half, canvas, surface)) << round << ": " << half.name().toStdString();
    if (round == 0) testutil::saveScreenshot("screenshot_annotate_toolbar_fading", page->grab(row->geometry().adjusted(-20, -20, 20, 20)));
    clock.setMs(start + 160);
    // Reaching 160 ms on the clock is not enough by itself: the row ends its fade on a later turn
    // of the event loop.
    EXPECT_TRUE(testutil::waitUntil([&] { return !row->fading(); })) << round;
    EXPECT_EQ(probe(), surface) << round;  // ends fully opaque
    if (round == 0) testutil::saveScreenshot("screenshot_annotate_toolbar_shown", page->grab(row->geometry().adjusted(-20, -20, 20, 20)));
    // Much later the row must still be opaque. This also moves the clock on, so a second fade that
    // kept the old start time would show up as already finished.
    clock.setMs(start + 5000);
    EXPECT_EQ(probe(), surface) << round;
    // hidden and shown again: it fades in again
    row->hide();
    EXPECT_EQ(probe(), canvas) << round;
    row->show();
  }
}

// On the real clock the fade runs by itself and ends fully opaque.
TEST_F(PageFixture, ToolbarFadeEndsOpaqueOnItsOwn) {
  make(QRectF(400, 200, 600, 400));
  ToolRow* row = page->toolRow();
  ASSERT_TRUE(row);
  // Not fading alone would prove little, since it does not tell a finished fade from a row that
  // has not appeared; ready and visible rule that out.
  ASSERT_TRUE(testutil::waitUntil([&] { return page->ready() && row->isVisible() && !row->fading(); }));
  EXPECT_EQ(row->opacity(), 1.0);
  EXPECT_EQ(page->grab(QRect(row->pos() + QPoint(1, 1), QSize(1, 1))).toImage().pixelColor(0, 0),
            app::widgets::ThemeColors::light().surface);
}
