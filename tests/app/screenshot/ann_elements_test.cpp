/*
 * Checks annotation elements against hand-computed numbers: arrow geometry, text measuring and
 * copying, brush points and painted pixels. The head and style tests lay the arrow along the x
 * axis, so lengths can be read from x and widths from y. The painting tests draw into a small
 * image and then sample pixels inside and outside the expected ink. The last test paints the same
 * text with glyph images switched on and off and compares the two pictures channel by channel.
 */
#include "app/modules/screenshot/model/ann_elements.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>

using namespace app::screenshot;

namespace {

ArrowAnn arrow(QPointF s, QPointF e, double w, ArrowStyle style = ArrowStyle::solidThick) {
  ArrowAnn a;
  a.start = s;
  a.end = e;
  a.width = w;
  a.style = style;
  return a;
}

// The fill is required: a QImage created by size has undefined pixels, and the tests read alpha 0
// as proof that nothing was painted there.
QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

}  // namespace

// Lookup is case-sensitive, so "Pen" counts as unknown. An unknown name falls back to a fixed
// value instead of failing.
TEST(AnnEnums, NamesRoundTripAndUnknownGivesFirst) {
  EXPECT_EQ(annotationToolName(AnnotationTool::pen), "pen");
  EXPECT_EQ(annotationToolFromName("eraser"), AnnotationTool::eraser);
  EXPECT_EQ(annotationToolFromName("Pen"), AnnotationTool::none);
  EXPECT_EQ(arrowStyleFromName("hollow"), ArrowStyle::hollow);
  EXPECT_EQ(arrowStyleFromName("x"), ArrowStyle::solidThick);
  EXPECT_EQ(arrowStyleName(ArrowStyle::line), "line");
}

TEST(ArrowGeometryTest, HeadSizesAndPositions) {
  struct Case { double width, length, headLength, halfWidth; };
  // The rows lie on both sides of the minimum head size. The lengths fit 4.2 · width, at least 12:
  // width 2 gives 8.4, raised to 12, and width 3 gives 12.6. The half widths fit 1.5 · width, at
  // least 6: width 3 gives 4.5, raised to 6, and width 10 gives 15.
  const Case cases[] = {
      {2, 100, 12, 6}, {10, 100, 42, 15}, {1, 1.5, 12, 6}, {3, 200, 12.6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const ArrowGeometry g = arrowGeometry(arrow({0, 0}, {c.length, 0}, c.width));
    ASSERT_FALSE(g.empty);
    EXPECT_NEAR(g.headLength, c.headLength, 1e-9);
    EXPECT_NEAR(g.headHalfWidth, c.halfWidth, 1e-9);
    EXPECT_NEAR(g.base.x(), c.length - c.headLength, 1e-9);
    // the notch lies 0.1925·h and the wings 0.35·h behind the base
    EXPECT_NEAR(g.base.x() - g.notch.x(), 0.1925 * c.headLength, 1e-9);
    // For width 10 and length 100 the base is at 58, the notch at 49.915 and the wings at 43.3, so
    // the wings reach further back than the notch.
    EXPECT_NEAR(g.base.x() - g.wing1.x(), 0.35 * c.headLength, 1e-9);
    EXPECT_NEAR(std::abs(g.wing1.y()), c.halfWidth, 1e-9);
  }
  // a 1.5 px arrow still gets a full head, reaching back past the start
  EXPECT_LT(arrowGeometry(arrow({0, 0}, {1.5, 0}, 2)).base.x(), 0);
}

// The limit applies to the distance from start to end: (0.5, 0.5) is about 0.71 long and gives
// nothing, while a length of exactly 1 is drawn. Equal points have no direction for a head, so
// they must come out empty too.
TEST(ArrowGeometryTest, ShortArrowsDrawNothing) {
  EXPECT_TRUE(arrowGeometry(arrow({5, 5}, {5.5, 5.5}, 3)).empty);
  EXPECT_TRUE(arrowGeometry(arrow({5, 5}, {5, 5}, 3)).empty);
  EXPECT_FALSE(arrowGeometry(arrow({5, 5}, {6, 5}, 3)).empty);
}

TEST(ArrowGeometryTest, Styles) {
  const ArrowGeometry line = arrowGeometry(arrow({0, 0}, {100, 0}, 4, ArrowStyle::line));
  EXPECT_FALSE(line.hasHead);
  ASSERT_EQ(line.shaftLines.size(), 1u);
  EXPECT_EQ(line.shaftLines[0], QLineF(0, 0, 100, 0));

  const ArrowGeometry thick = arrowGeometry(arrow({0, 0}, {100, 0}, 4, ArrowStyle::solidThick));
  ASSERT_EQ(thick.shaftLines.size(), 1u);
  // The shaft ends at the base of the head, 4.2 · 4 = 16.8 before the end point; drawn on to the
  // end it would blunt the tip.
  EXPECT_NEAR(thick.shaftLines[0].p2().x(), 100 - 16.8, 1e-9);
  EXPECT_TRUE(thick.headFilled);

  const ArrowGeometry thin = arrowGeometry(arrow({0, 0}, {100, 0}, 10, ArrowStyle::solidThin));
  // Corners 0 and 3 are at the start, 1 and 2 at the head. The two differences below depend on
  // this order and would change sign if it were reversed.
  ASSERT_EQ(thin.shaftPolygon.size(), 4);
  EXPECT_NEAR(thin.shaftPolygon[0].y() - thin.shaftPolygon[3].y(), 1.5, 1e-9);  // t = max(0.15·w, 1)
  EXPECT_NEAR(thin.shaftPolygon[1].y() - thin.shaftPolygon[2].y(), 18, 1e-9);   // 1.8·w at the head

  const ArrowGeometry hollow = arrowGeometry(arrow({0, 0}, {100, 0}, 4, ArrowStyle::hollow));
  ASSERT_EQ(hollow.shaftLines.size(), 3u);
  // At width 4 a tenth is 0.4, so the minimum of 0.8 decides.
  EXPECT_NEAR(hollow.shaftLines[2].length(), 0.8, 1e-9);  // max(0.1·w, 0.8)
  EXPECT_FALSE(hollow.headFilled);
  EXPECT_NEAR(hollow.headPenWidth, 3.2, 1e-9);
}

TEST(TextAnnTest, CjkDetection) {
  struct Case { QString text; bool cjk; };
  // A full-width Latin letter (U+FF21) and the ideographic comma (U+3001) count as CJK, a Hangul
  // syllable (U+AC00) does not. One matching character in a mixed string is enough.
  const Case cases[] = {
      {"Hello", false}, {QString::fromUtf8("Hi 你"), true}, {QString(QChar(0xFF21)), true},
      {QString(QChar(0xAC00)), false}, {QString(QChar(0x3001)), true}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasCjkText(c.text), c.cjk) << c.text.toStdString();
}

TEST(TextAnnTest, StrokeWidths) {
  // The widths fit 0.12 · size, at least 1.5: size 10 gives 1.2, raised to 1.5, and size 50 gives
  // 6. The second call is bold but gets no extra width, because "abc" has no CJK character.
  EXPECT_DOUBLE_EQ(textAnnStrokeStyle(false, {}, false, "abc", 10).strokeWidth, 1.5);
  EXPECT_DOUBLE_EQ(textAnnStrokeStyle(true, {}, false, "abc", 50).strokeWidth, 6);
  // bold CJK text gets the outline wider by max(0.03·size, 0.8)
  EXPECT_DOUBLE_EQ(textAnnStrokeStyle(true, {}, false, QString::fromUtf8("中"), 50).strokeWidth, 6 + 1.5);
  EXPECT_DOUBLE_EQ(textAnnStrokeStyle(true, {}, false, QString::fromUtf8("中"), 10).strokeWidth, 1.5 + 0.8);
  EXPECT_DOUBLE_EQ(textAnnBoldStrokeStyle(true, 0xFF112233, {}, false, 10).strokeWidth, 0.8);
  EXPECT_EQ(textAnnTextStyle(true, {}, false, 20).font.weight(), QFont::ExtraBold);
  EXPECT_EQ(textAnnTextStyle(false, {}, false, 20).font.weight(), QFont::DemiBold);
}

TEST(TextAnnTest, BoundsLineHeightAndRotation) {
  TextAnn t;
  t.text = "Hello\nWorld";
  t.position = {10, 20};
  t.fontSize = 20;
  const QRectF b = t.textBounds();
  EXPECT_EQ(b.topLeft(), QPointF(10, 20));
  EXPECT_DOUBLE_EQ(b.height(), 2 * 30);  // two lines of 1.5 · size
  EXPECT_GT(b.width(), 20);

  TextAnn r = t;
  // A quarter turn about the centre of the box swaps width and height and leaves the centre in
  // place. Turning about the top left corner would pass the size checks but fail the two on the
  // centre.
  r.rotation = M_PI / 2;
  const QRectF rb = r.rotatedBounds();
  EXPECT_NEAR(rb.width(), b.height(), 1e-6);
  EXPECT_NEAR(rb.height(), b.width(), 1e-6);
  EXPECT_NEAR(rb.center().x(), b.center().x(), 1e-6);
  EXPECT_NEAR(rb.center().y(), b.center().y(), 1e-6);

  const QPointF q = TextAnn::rotatePoint({10, 0}, {0, 0}, M_PI / 2);
  EXPECT_NEAR(q.x(), 0, 1e-9);
  EXPECT_NEAR(q.y(), 10, 1e-9);  // clockwise on screen
}

TEST(TextAnnTest, LongTextStaysOneLine) {
  TextAnn t;
  t.text = QString(10000, QLatin1Char('x'));
  t.fontSize = 12;
  const QRectF b = t.textBounds();
  EXPECT_DOUBLE_EQ(b.height(), 18);
  EXPECT_GT(b.width(), 10000);
}

TEST(TextAnnTest, CopyWithKeepsOtherFields) {
  TextAnn t;
  t.text = "abc";
  t.position = {1, 2};
  t.color = 0xFF00FF00;
  t.fontFamily = QString("Serif");
  t.bold = true;
  t.stroke = true;
  t.rotation = 0.5;
  // A field added to TextAnn needs a check here as well, or a copy that drops it goes unnoticed.
  const auto c = t.copyWith(30);
  EXPECT_EQ(c->text, t.text);
  EXPECT_EQ(c->position, t.position);
  EXPECT_EQ(c->color, t.color);
  EXPECT_EQ(c->fontFamily, t.fontFamily);
  EXPECT_TRUE(c->bold);
  EXPECT_FALSE(c->italic);
  EXPECT_TRUE(c->stroke);
  EXPECT_DOUBLE_EQ(c->rotation, 0.5);
  EXPECT_DOUBLE_EQ(c->fontSize, 30);
  TextAnnChanges ch;
  // A family left out of the changes is kept, as the first copy shows. Set to an empty optional it
  // is cleared, which is why the second copy loses "Serif".
  ch.fontFamily = std::optional<QString>();
  ch.text = QString("new");
  const auto d = t.copyWith(18, ch);
  EXPECT_FALSE(d->fontFamily.has_value());
  EXPECT_EQ(d->text, "new");
}

TEST(SmudgeTest, AddPointAndBounds) {
  MosaicSmudgeAnn s;
  s.brushSize = 10;
  EXPECT_TRUE(s.bounds().isNull());
  EXPECT_TRUE(s.addPoint({0, 0}));
  // The distance counts from the last accepted point, and a rejected point is not stored. (7,
  // 6.99) is nearly 10 away from the first point, but 6.99 from (7, 0), so it is refused.
  EXPECT_FALSE(s.addPoint({6.9, 0}));
  EXPECT_TRUE(s.addPoint({7, 0}));  // exactly 0.7 · brush
  EXPECT_FALSE(s.addPoint({7, 6.99}));
  EXPECT_EQ(s.points.size(), 2);
  // The points span (0, 0) to (7, 0), and half the brush, 5, is added on each side.
  EXPECT_EQ(s.bounds(), QRectF(QPointF(-5, -5), QPointF(12, 5)));
}

TEST(PaintElementTest, MarkerIsTranslucentAndSinglePointPenDrawsNothing) {
  QImage img = blank(40, 40);
  {
    QPainter p(&img);
    PenAnn pen;
    pen.points = {{5, 20}, {35, 20}};
    pen.color = 0xFFFF0000;
    pen.strokeWidth = 6;
    pen.isMarker = true;
    paintElement(p, pen);
    PenAnn dot;
    dot.points = {{20, 5}};
    dot.strokeWidth = 8;
    paintElement(p, dot);
  }
  const QColor c = img.pixelColor(20, 20);
  EXPECT_EQ(c.red(), 255);
  // The pen colour is opaque, so the reduced alpha comes from the marker: about 0.45 · 255.
  EXPECT_NEAR(c.alpha(), 115, 1);
  EXPECT_EQ(img.pixelColor(20, 5).alpha(), 0);
}

TEST(PaintElementTest, FilledShapeIgnoresStrokeAndOutlinedOvalIsRing) {
  QImage img = blank(100, 100);
  {
    QPainter p(&img);
    ShapeAnn filled;
    filled.rect = QRectF(10, 10, 20, 20);
    filled.filled = true;
    // A 30 px stroke centred on the edge would reach 15 px outwards, from x = 10 to -5, and colour
    // the pixel tested at (5, 20).
    filled.strokeWidth = 30;
    filled.color = 0xFF0000FF;
    paintElement(p, filled);
    ShapeAnn oval;
    oval.rect = QRectF(50, 50, 40, 40);
    oval.oval = true;
    oval.strokeWidth = 2;
    oval.color = 0xFF00FF00;
    paintElement(p, oval);
  }
  EXPECT_EQ(img.pixelColor(20, 20), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(5, 20).alpha(), 0);       // the stroke width does not show
  EXPECT_EQ(img.pixelColor(70, 70).alpha(), 0);      // the inside of the oval stays clear
  EXPECT_EQ(img.pixelColor(70, 50), QColor(0, 255, 0));  // top of the circle
  EXPECT_EQ(img.pixelColor(51, 51).alpha(), 0);      // corners of its box are not drawn
}

TEST(PaintElementTest, EraserClearsEarlierElementsOnlyInsideTheLayer) {
  // The ground is opaque here so that erasing too deep shows: an eraser working directly on the
  // image would leave a hole at (25, 10) instead of the ground's colour.
  QImage img(60, 20, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(10, 20, 30));
  auto before = std::make_shared<ShapeAnn>();
  before->rect = QRectF(0, 0, 60, 20);
  before->filled = true;
  before->color = 0xFFFF0000;
  auto erase = std::make_shared<EraseAnn>();
  erase->path.addRect(QRectF(20, 0, 20, 20));
  auto after = std::make_shared<ShapeAnn>();
  after->rect = QRectF(35, 0, 25, 20);
  after->filled = true;
  after->color = 0xFF00FF00;
  {
    QPainter p(&img);
    // List order is paint order. x = 37 lies in both the erased strip (20 to 40) and the later
    // shape (35 to 60), so swapping those two would bare the ground there.
    paintElementList(p, {before, erase, after}, img.rect());
  }
  EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(25, 10), QColor(10, 20, 30));  // the captured image shows again
  EXPECT_EQ(img.pixelColor(37, 10), QColor(0, 255, 0));   // later elements paint over the cleared area
}

TEST(PaintElementTest, SmudgeDrawsOnlyInsideItsImageRect) {
  MosaicSmudgeAnn s;
  s.brushSize = 10;
  s.addPoint({10, 10});
  s.addPoint({30, 10});
  // Two pixels stretched over the image rect: red from x = 5 to 10, blue from 10 to 15. Both
  // samples also lie within the brush radius of 5 around (10, 10).
  s.image = QImage(2, 1, QImage::Format_ARGB32_Premultiplied);
  s.image.setPixel(0, 0, 0xFFFF0000);
  s.image.setPixel(1, 0, 0xFF0000FF);
  s.imageRect = QRectF(5, 5, 10, 10);  // built before the second point
  QImage img = blank(40, 20);
  {
    QPainter p(&img);
    paintElement(p, s);
  }
  EXPECT_EQ(img.pixelColor(7, 10), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(13, 10), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(30, 10).alpha(), 0);
}

namespace {

struct ImageDifference {
  int maxChannel = 0;
  qsizetype inkPixels = 0;  // pixels painted in the reference
};

// Both images must have the same size and a 32-bit format: rows are read as QRgb, and the loops go
// by the size of the first image, which is also the reference for the ink count.
ImageDifference difference(const QImage& a, const QImage& b) {
  ImageDifference d;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int m = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
      d.maxChannel = std::max(d.maxChannel, m);
      if (qAlpha(pa[x]) != 0) ++d.inkPixels;
    }
  }
  return d;
}

}  // namespace

// Glyphs blitted from their rendered images must look like glyphs filled one by one,
// also right after the same glyphs were painted in another colour, size or stroke.
TEST(TextGlyphImagesTest, BlittedTextMatchesFilledOutlines) {
  struct Case {
    const char* name;
    bool bold, stroke;
    double rotation;  // radians
    QPointF position;
    double scale;     // painter scale (a zoomed page)
    qreal ratio;      // device pixel ratio of the target
    QRgb color;
    QRgb warmColor;   // painted first with the same glyphs
    double warmSize;
    bool warmStroke;
  };
  const Case cases[] = {
      {"plain", false, false, 0, QPointF(8, 6), 1, 1, 0xFFE53935, 0xFF1E88E5, 20, false},
      {"bold", true, false, 0, QPointF(8.3, 6.6), 1, 1, 0xFF1E88E5, 0xFFE53935, 20, false},
      {"stroked", false, true, 0, QPointF(8, 6), 1, 1, 0xFF43A047, 0xFF43A047, 20, false},
      {"bold stroked", true, true, 0, QPointF(8.5, 6.25), 1, 1, 0xFF000000, 0xFF000000, 20, false},
      {"bold stroked, outline colour was a fill", true, true, 0, QPointF(8, 6), 1, 1, 0xFFE53935, 0xFFFFFFFF, 20,
       true},
      {"rotated", true, true, 0.4, QPointF(20, 30), 1, 1, 0xFFE53935, 0xFFE53935, 20, false},
      {"scaled page", true, true, 0, QPointF(5.2, 4), 1.37, 1, 0xFFE53935, 0xFFE53935, 20, false},
      {"pixel ratio 2", true, true, -0.25, QPointF(10, 25), 1, 2, 0xFF1E88E5, 0xFF1E88E5, 20, false},
      {"translucent", false, true, 0, QPointF(8, 6), 1, 1, 0x80E53935, 0xFFE53935, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextAnn t;
    t.text = QStringLiteral("Ag 批注 fi\n描边 Ty");
    t.position = c.position;
    t.fontSize = 22;
    t.bold = c.bold;
    t.stroke = c.stroke;
    t.rotation = c.rotation;
    t.color = c.color;
    const auto paint = [&](const TextAnn& text, bool images) {
      const QSize logical(320, 160);
      QImage img(logical * c.ratio, QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(c.ratio);
      img.fill(Qt::transparent);
      setTextGlyphImagesEnabled(images);
      QPainter p(&img);
      p.scale(c.scale, c.scale);
      paintElement(p, text);
      p.end();
      // The switch outlasts this call, so it is turned back on even after a paint without images.
      setTextGlyphImagesEnabled(true);
      return img;
    };
    TextAnnChanges warmChanges;
    warmChanges.color = c.warmColor;
    warmChanges.stroke = c.warmStroke;
    // The warm copy keeps the text, weight, rotation and position but has size 20 against 22. Its
    // picture is thrown away; it is painted with images on so that anything wrongly reused from it
    // shows up in the blitted result.
    const auto warm = t.copyWith(c.warmSize, warmChanges);
    paint(*warm, true);
    const QImage filled = paint(t, false);
    const QImage blitted = paint(t, true);
    const ImageDifference d = difference(filled, blitted);
    // Two blank images would match perfectly, so there must be ink before the comparison means
    // anything.
    ASSERT_GT(d.inkPixels, 500);
    // rounding of the blend only: a shifted, missing or wrongly coloured layer differs by far more
    EXPECT_LE(d.maxChannel, 10);
  }
}
