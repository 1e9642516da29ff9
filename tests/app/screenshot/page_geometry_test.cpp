/*
 * Checks the geometry of selecting part of a captured image and the rendering of the result.
 * Mappings convert view positions to image positions, a handle hit decides which edge a drag
 * changes, and move and adjust keep the selection inside the image. Crop functions then turn it
 * into whole pixels, and renderAnnotated() draws the annotations over that crop for encodePng().
 * The pixel tests cover clipping, erasing and the two ways of drawing an arrow shaft.
 */
#include "app/modules/screenshot/model/page_geometry.h"
#include "app/modules/screenshot/model/page_render.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QBuffer>
#include <QPainter>

using namespace app::screenshot;

TEST(PageGeometry, Mapping) {
  // The smaller ratio wins: min(200 / 100, 100 / 100) = 1. The 100 px left over in width are split
  // evenly, so x = 60 maps to 60 - 50 = 10.
  const PageMapping fit = fitMapping(QSizeF(200, 100), QSizeF(100, 100));
  EXPECT_DOUBLE_EQ(fit.scale, 1);
  EXPECT_EQ(fit.toImage(QPointF(60, 10)), QPointF(10, 10));  // letterboxed
  const PageMapping half = fitMapping(QSizeF(1920, 1080), QSizeF(3840, 2160));
  EXPECT_EQ(half.toImage(QPointF(100, 100)), QPointF(200, 200));
  // An empty view falls back to scale 1, which keeps toImage() from dividing by zero.
  EXPECT_DOUBLE_EQ(fitMapping(QSizeF(0, 0), QSizeF(10, 10)).scale, 1);
  // 228 is 100 * 2 plus a margin of 14 on both sides, so 214 maps to (214 - 14) / 2 = 100.
  const PageMapping pin = pinMapping(QSizeF(228, 228), QSizeF(100, 100), 2, 14);
  EXPECT_EQ(pin.toImage(QPointF(14, 14)), QPointF(0, 0));
  EXPECT_EQ(pin.toImage(QPointF(214, 214)), QPointF(100, 100));
}

TEST(PageGeometry, HandlesInOrder) {
  const QRectF sel(100, 100, 200, 100);
  struct Case { QPointF p; std::optional<SelHandle> h; QString cursor; };
  // The reach ends between 10 and 11 px: (200, 210) still hits the bottom handle, (300, 211)
  // misses the corner. Opposite corners share a cursor, so bl reports "tr" and br reports "tl".
  const Case cases[] = {
      {{100, 100}, SelHandle::tl, "tl"}, {{200, 95}, SelHandle::t, "ud"},  {{308, 106}, SelHandle::tr, "tr"},
      {{91, 150}, SelHandle::l, "lr"},   {{300, 150}, SelHandle::r, "lr"}, {{100, 200}, SelHandle::bl, "tr"},
      {{200, 210}, SelHandle::b, "ud"},  {{300, 200}, SelHandle::br, "tl"}, {{150, 150}, std::nullopt, ""},
      {{300, 211}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto h = hitHandle(sel, c.p);
    EXPECT_EQ(h, c.h) << c.p.x() << "," << c.p.y();
    if (h) {
      EXPECT_EQ(handleCursorKind(*h), c.cursor);
    }
  }
  // a tiny selection: the first handle in order wins
  EXPECT_EQ(hitHandle(QRectF(0, 0, 4, 4), QPointF(2, 2)), SelHandle::tl);
}

TEST(PageGeometry, MoveKeepsSizeAgainstBorders) {
  const QSizeF image(1000, 500);
  const QRectF from(100, 100, 200, 100);
  // The drag distance is (10.4, -10.4), and the moved corner (110.4, 89.6) is rounded to whole
  // pixels. At the far border the limit is image minus selection: 1000 - 200 = 800 and 500 - 100 =
  // 400.
  EXPECT_EQ(applyMove(from, {150, 150}, {160.4, 139.6}, image), QRectF(110, 90, 200, 100));
  EXPECT_EQ(applyMove(from, {150, 150}, {-500, -500}, image), QRectF(0, 0, 200, 100));
  EXPECT_EQ(applyMove(from, {150, 150}, {5000, 5000}, image), QRectF(800, 400, 200, 100));
  // a selection wider than the image: the lower bound wins
  EXPECT_EQ(applyMove(QRectF(0, 0, 2000, 100), {0, 0}, {50, 0}, image).left(), 0);
}

TEST(PageGeometry, AdjustClampsInOrder) {
  const QSizeF image(1000, 500);
  const QRectF from(100, 100, 200, 100);
  struct Case { SelHandle h; QPointF to; QRectF out; const char* what; };
  // Left and top are first held to at least 16 px before the opposite edge. With the right edge
  // dragged to 110, left goes to 110 - 16 = 94, so the fixed side gives way. With the top dragged
  // to 300, it stops at 200 - 16 = 184 and the bottom stays.
  const Case cases[] = {
      {SelHandle::r, {150, 150}, QRectF(100, 100, 50, 100), "right edge leftwards"},
      {SelHandle::r, {110, 150}, QRectF(94, 100, 16, 100), "past the left edge: 16 px, left clamped first"},
      {SelHandle::r, {2000, 150}, QRectF(100, 100, 900, 100), "right edge stops at the image"},
      {SelHandle::tl, {-500, -500}, QRectF(0, 0, 300, 200), "top-left stops at the image"},
      {SelHandle::b, {300, 90}, QRectF(100, 74, 200, 16), "bottom over the top"},
      {SelHandle::t, {300, 300.4}, QRectF(100, 184, 200, 16), "top over the bottom"},
      {SelHandle::br, {310.6, 210.2}, QRectF(QPointF(100, 100), QPointF(311, 210)), "rounded"},
  };
  for (const Case& c : cases) EXPECT_EQ(applyAdjust(c.h, from, handlePoint(from, c.h), c.to, image), c.out) << c.what;
  // a tiny selection at the border stays inside the image
  const QRectF tiny = applyAdjust(SelHandle::r, QRectF(0, 0, 4, 4), {4, 2}, {2, 2}, QSizeF(10, 10));
  EXPECT_GE(tiny.left(), 0);
  EXPECT_LE(tiny.right(), 10);
}

TEST(PageGeometry, SelectionsAndCrops) {
  // Edges are made whole, not the size: 10.4 becomes 10 and 10.4 + 20.3 = 30.7 becomes 31, giving
  // a height of 21 where rounding 20.3 would give 20.
  EXPECT_EQ(wholePixelSelection(QRectF(-20, 10.4, 100, 20.3), QSizeF(50, 50)), QRectF(0, 10, 50, 21));
  EXPECT_EQ(wholePixelSelection(QRectF(60, 60, 10, 10), QSizeF(50, 50)), QRectF(50, 50, 0, 0));
  struct Case { QRectF src; QSize size; };
  // An export is at least 1 x 1, even for an empty selection. Sizes are rounded, 3.6 x 2.4 to 4 x
  // 2, and parts outside the image are cut off.
  const Case cases[] = {
      {QRectF(1, 1, 3.6, 2.4), {4, 2}}, {QRectF(5, 5, 0, 0), {1, 1}}, {QRectF(0, 0, 1, 1), {1, 1}},
      {QRectF(-5, -5, 500, 500), {100, 80}},
  };
  for (const Case& c : cases) EXPECT_EQ(exportCrop(c.src, QSizeF(100, 80)).size, c.size);
  // a window frame left of and wider than the image
  EXPECT_EQ(quickCopyRect(QRectF(-8, -8, 1936, 1096), QSize(1920, 1080)), QRect(0, 0, 1920, 1080));
  // 1900 + 100 passes the right border, so 20 px remain, and the zero height is raised to 1.
  EXPECT_EQ(quickCopyRect(QRectF(1900, 10, 100, 0), QSize(1920, 1080)), QRect(1900, 10, 20, 1));
  EXPECT_TRUE(quickCopyRect(QRectF(0, 0, 5, 5), QSize()).isEmpty());
}

TEST(PageRender, ExportKeepsCapturedPixelsAndClipsAnnotations) {
  QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
  // Red and green encode the position, so a shifted or swapped pixel shows up in the comparisons.
  // The largest values, 190 and 180, still fit a byte.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgba(254, x * 10, y * 20, 255));
  image.setPixel(0, 0, 0);  // not covered by any monitor
  auto shape = std::make_shared<ShapeAnn>();
  shape->rect = QRectF(8, 0, 20, 10);
  shape->filled = true;
  shape->color = 0xFF0000FF;
  auto pen = std::make_shared<PenAnn>();
  pen->points = {{0, 8}, {20, 8}};
  pen->strokeWidth = 2;
  auto erase = std::make_shared<EraseAnn>();
  erase->path.addRect(QRectF(0, 6, 4, 4));
  // The height of 6.4 is rounded to 6 rows. The pen line at y = 8 lies below them and must leave
  // no trace.
  const QImage out = renderAnnotated(image, QRectF(0, 0, 10, 6.4), {shape, pen, erase});
  ASSERT_EQ(out.size(), QSize(10, 6));
  EXPECT_EQ(out.pixel(0, 0), 0u);
  EXPECT_EQ(out.pixel(3, 2), image.pixel(3, 2));     // 254 stays 254
  EXPECT_EQ(out.pixel(9, 2), 0xFF0000FFu);           // annotation inside
  const QByteArray png = encodePng(out);
  // QBuffer wants a non-const array; the cast is acceptable since the buffer is only read from.
  QBuffer buffer(const_cast<QByteArray*>(&png));
  QImageReader reader(&buffer, "png");
  const QImage back = reader.read();
  EXPECT_EQ(back.size(), QSize(10, 6));
  EXPECT_EQ(back.pixel(3, 2), image.pixel(3, 2));
  // the element reaching beyond the selection is cut at its border
  const QImage wide = renderAnnotated(image, QRectF(0, 0, 20, 10), {shape});
  EXPECT_EQ(wide.pixel(12, 2), 0xFF0000FFu);
  // The crop begins at x = 10, so output column 0 has to show image column 10.
  const QImage narrow = renderAnnotated(image, QRectF(10, 0, 5, 10), {});
  EXPECT_EQ(narrow.pixel(0, 2), image.pixel(10, 2));
}

TEST(PageRender, ErasedStrokeStaysErased) {
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(10, 20, 30));
  auto pen = std::make_shared<PenAnn>();
  pen->points = {{0, 10}, {20, 10}};
  pen->strokeWidth = 4;
  pen->color = 0xFFFF0000;
  auto erase = std::make_shared<EraseAnn>();
  erase->path.addEllipse(QPointF(10, 10), 4, 4);
  // The list order matters: the eraser comes after the stroke it cuts. Where it passed, the
  // captured colour must show, not a transparent hole, while (2, 10) lies outside its circle from
  // 6 to 14 and stays red.
  const QImage out = renderAnnotated(image, QRectF(0, 0, 20, 20), {pen, erase});
  EXPECT_EQ(out.pixelColor(10, 10), QColor(10, 20, 30));
  EXPECT_EQ(out.pixelColor(2, 10), QColor(255, 0, 0));
  // The counter-check: without the eraser the same pixel is red, so it was the eraser that cleared
  // it.
  EXPECT_EQ(renderAnnotated(image, QRectF(0, 0, 20, 20), {pen}).pixelColor(10, 10), QColor(255, 0, 0));
}

// Opaque arrow shafts take a faster path (flat line and two discs); they must look like
// the single round-capped stroke that translucent shafts still get. Colour alpha 254 vs
// 255 forces the two paths over the same geometry, in every style, at page scales.
TEST(PageRender, FastArrowShaftMatchesTheRoundCappedStroke) {
  auto draw = [](ArrowStyle style, QRgb color, double scale, QPointF end) {
    QImage img(160, 120, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    ArrowAnn a;
    a.start = QPointF(10.3, 12.6);
    a.end = end;
    a.style = style;
    a.width = 6;
    a.color = color;
    QPainter p(&img);
    p.scale(scale, scale);
    paintElement(p, a);
    return img;
  };
  // The three end points give a slanted, a level and an upright arrow, since two of them share a
  // coordinate with the start.
  for (ArrowStyle style : {ArrowStyle::line, ArrowStyle::solidThick, ArrowStyle::hollow})
    for (double scale : {1.0, 0.5})
      for (QPointF end : {QPointF(150, 100), QPointF(140.5, 12.6), QPointF(10.3, 110)}) {
        SCOPED_TRACE(testing::Message() << arrowStyleName(style).toStdString() << " scale " << scale << " end "
                                        << end.x() << "," << end.y());
        const QImage fast = draw(style, 0xFFE53935, scale, end);
        // Alpha 254 over white changes a channel by at most about 1, so larger differences come
        // from the shape of the shaft and not from its colour.
        const QImage stroke = draw(style, 0xFEE53935, scale, end);
        int worst = 0;
        for (int y = 0; y < fast.height(); ++y)
          for (int x = 0; x < fast.width(); ++x) {
            const QRgb f = fast.pixel(x, y), s = stroke.pixel(x, y);
            // Keeps the largest difference of a single channel at a single pixel. An average would
            // hide a missing cap among the many equal pixels.
            worst = std::max({worst, std::abs(qRed(f) - qRed(s)), std::abs(qGreen(f) - qGreen(s)),
                              std::abs(qBlue(f) - qBlue(s))});
          }
        EXPECT_LE(worst, 64);  // anti-aliasing at the seams only; a missing cap differs by > 150
      }
}
