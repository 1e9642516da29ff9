/*
 * Paints screenshot annotations with QPainter and works out the geometry and text layout they
 * need. paintElementList is the way in for a whole list: it sends each element to paintElement,
 * which picks the painter by kind, and goes through a separate layer when the list contains an
 * erase. Text takes the longest path: TextAnn::layout() places shared glyph outlines, and
 * fillGlyphs draws them in up to three passes, from cached images where it can. The glyph, image
 * and layout caches are static and shared by all texts, each guarded by a mutex.
 */
#include "app/modules/screenshot/model/ann_elements.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace app::screenshot {
namespace {

// Indexed by the int value of AnnotationTool, so the order must follow the enum.
// annotationToolFromName walks the same 8 entries; a new tool needs its name here and a higher
// limit there.
constexpr const char* kToolNames[] = {"none", "shape", "arrow", "pen", "marker", "mosaic", "text", "eraser"};
constexpr const char* kArrowNames[] = {"solidThick", "solidThin", "hollow", "line"};

// A quarter turn that keeps the length: (1, 0) becomes (0, 1), which points down on the screen.
QPointF normal(const QPointF& u) { return {-u.y(), u.x()}; }

QPen roundPen(QRgb color, double width) {
  QPen pen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  return pen;
}

// Guards g_textLocale, which is read whenever a text style is made. It is not recursive: code
// holding it must not call annotationTextLocale().
std::mutex g_localeMutex;
std::optional<QLocale> g_textLocale;

// The CJK family matching the text locale, so that shared ideographs take the
// locale's glyph variants; simplified Chinese when no locale says otherwise.
QString cjkFallbackFamily() {
  const std::optional<QLocale> locale = annotationTextLocale();
  if (locale) {
    switch (locale->language()) {
      case QLocale::Japanese: return QStringLiteral("Noto Sans CJK JP");
      case QLocale::Korean: return QStringLiteral("Noto Sans CJK KR");
      case QLocale::Chinese:
        if (locale->script() == QLocale::TraditionalChineseScript || locale->territory() == QLocale::Taiwan)
          return QStringLiteral("Noto Sans CJK TC");
        if (locale->territory() == QLocale::HongKong) return QStringLiteral("Noto Sans CJK HK");
        break;
      default: break;
    }
  }
  return QStringLiteral("Noto Sans CJK SC");
}

void paintShape(QPainter& p, const ShapeAnn& s) {
  if (s.filled) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(s.color));
  } else {
    // Square caps and mitred joins keep the corners of a rectangle sharp. The stroke is centred on
    // the edge, so half of its width lies outside s.rect.
    p.setPen(QPen(QColor::fromRgba(s.color), s.strokeWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
  }
  if (s.oval)
    p.drawEllipse(s.rect);
  else
    p.drawRect(s.rect);
}

// A straight line with round caps. The anti-aliased rasterizer takes milliseconds for
// one long round-capped stroke, so an opaque line is drawn flat-capped (the painter's
// fast line path) with a disc at each end; a translucent one keeps the single stroke,
// where overlapping parts would show darker.
void drawRoundLine(QPainter& p, const QLineF& l, QRgb color, double width) {
  // A line whose ends coincide has no length for a flat cap to show, so it takes the round pen as
  // well and comes out as a dot.
  if (qAlpha(color) != 255 || l.p1() == l.p2()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(roundPen(color, width));
    p.drawLine(l);
    return;
  }
  p.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(l);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(color));
  p.drawEllipse(l.p1(), width / 2, width / 2);
  p.drawEllipse(l.p2(), width / 2, width / 2);
}

void paintArrow(QPainter& p, const ArrowAnn& a) {
  const ArrowGeometry g = arrowGeometry(a);
  if (g.empty) return;
  const QColor color = QColor::fromRgba(a.color);
  for (const QLineF& l : g.shaftLines) drawRoundLine(p, l, a.color, g.shaftPenWidth);
  // drawRoundLine leaves its own pen and brush set, so each part below sets both again.
  p.setBrush(Qt::NoBrush);
  if (!g.shaftPolygon.isEmpty()) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(g.shaftPolygon);
  }
  if (!g.hasHead) return;
  if (g.headFilled) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
  } else {
    p.setPen(roundPen(a.color, g.headPenWidth));
    p.setBrush(Qt::NoBrush);
  }
  p.drawPolygon(g.head);
}

void paintPen(QPainter& p, const PenAnn& s) {
  // A single point gives no segment, so nothing is drawn for it.
  if (s.points.size() < 2) return;
  QRgb color = s.color;
  // A marker replaces the colour's own alpha by round(0.45 * 255) = round(114.75) = 115. All
  // points go into one path below, so a marker that crosses itself is blended once and does not
  // get darker at the crossing.
  if (s.isMarker) color = qRgba(qRed(color), qGreen(color), qBlue(color), qRound(0.45 * 255));
  QPainterPath path(s.points.front());
  for (qsizetype i = 1; i < s.points.size(); ++i) path.lineTo(s.points[i]);
  p.setBrush(Qt::NoBrush);
  p.setPen(roundPen(color, s.strokeWidth));
  p.drawPath(path);
}

void paintMosaic(QPainter& p, const MosaicAnn& m) {
  if (m.image.isNull()) return;
  // Without smoothing the blocks of the mosaic keep hard edges when the image is scaled up to the
  // rectangle.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(m.rect, m.image, QRectF(0, 0, m.image.width(), m.image.height()));
}

void paintSmudge(QPainter& p, const MosaicSmudgeAnn& s) {
  if (s.image.isNull()) return;
  // The area that the whole image stands for. The stamps below are cut from it by position, so it
  // has to be the area the image was made for.
  const QRectF r = s.imageRect ? *s.imageRect : s.bounds();
  // Also keeps the two divisions below from dividing by zero.
  if (r.left() >= r.right() || r.top() >= r.bottom()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const double half = s.brushSize / 2;
  // Image pixels per unit of the area: an image 50 wide over an area 200 wide gives 0.25, so a
  // stamp 40 wide reads 10 pixels.
  const double sx = s.image.width() / r.width();
  const double sy = s.image.height() / r.height();
  for (const QPointF& pt : s.points) {
    // Each point stamps a square of side brushSize, cut off at the edges of the area. Every stamp
    // shows the part of the image that belongs to its own place, so overlapping stamps agree with
    // each other.
    const double l = std::max(pt.x() - half, r.left());
    const double t = std::max(pt.y() - half, r.top());
    const double rr = std::min(pt.x() + half, r.right());
    const double b = std::min(pt.y() + half, r.bottom());
    // Slivers under one unit, and points whose square lies outside the area, are left out.
    if (rr - l < 1 || b - t < 1) continue;
    const QRectF dst(l, t, rr - l, b - t);
    const QRectF src((l - r.left()) * sx, (t - r.top()) * sy, dst.width() * sx, dst.height() * sy);
    p.drawImage(dst, s.image, src);
  }
}

// The glyphs' area for a stroke `width` (0: the glyphs themselves), in one colour.
void fillGlyphPaths(QPainter& p, const TextAnnLayout& layout, const QPointF& origin, QRgb color, double width) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(color));
  const QTransform base = p.transform();
  for (const PlacedGlyph& g : layout.glyphs) {
    // The left factor of a QTransform product applies first: the glyph moves to its place in the
    // text, then base maps it as before. Building on base each time keeps the moves from adding
    // up.
    p.setTransform(QTransform::fromTranslate(origin.x() + g.origin.x(), origin.y() + g.origin.y()) * base);
    p.drawPath(width > 0 ? g.shape->stroke(width) : g.shape->outline);
  }
  // The caller may paint a further pass over the same glyphs and expects its own transform back.
  p.setTransform(base);
}

// Rendered glyphs. Filling a glyph's outline costs tens of microseconds; a glyph
// rendered once into a small image costs a blit afterwards, which keeps typing into a
// long outlined text cheap. An image holds one glyph in one colour for one stroke
// width, one device scale and turn, and one sub-pixel offset (in 1/64 px), so it is
// blitted at whole device pixels. The offset is as fine as the rasteriser's own grid, so
// a blitted glyph differs from a filled one by the rounding of the blend only.
constexpr int kSubPixel = 64;
// At 4 bytes a pixel, the largest image of 262144 pixels takes 1 MiB, a 64th of the budget below.
constexpr qsizetype kMaxSpritePixels = 512 * 512;
constexpr qsizetype kSpriteBudgetBytes = qsizetype(64) << 20;

// The device position is not in the key, only its sub-pixel part fx, fy. The same letter at x =
// 10.25 and x = 57.25 therefore shares one image. The matrix values and the width are compared
// exactly.
struct SpriteKey {
  const GlyphShape* shape;
  double width;
  QRgb color;
  double m11, m12, m21, m22;
  int fx, fy;
  bool operator==(const SpriteKey&) const = default;
};

struct SpriteKeyHash {
  size_t operator()(const SpriteKey& k) const {
    return qHashMulti(0, quintptr(k.shape), k.width, k.color, k.m11, k.m12, k.m21, k.m22, k.fx, k.fy);
  }
};

struct GlyphSprite {
  std::shared_ptr<const GlyphShape> shape;  // keeps the key's address from being reused
  QImage image;                             // empty: too large, the outline is filled instead
  QPoint offset;                            // of the image's top-left from the glyph's whole pixel
};

std::mutex g_spriteMutex;
std::atomic<bool> g_spritesEnabled{true};

// Images pay off from the second paint under the same scale and turn. A text turned by
// its knob gets a new turn every frame: those frames fill the outlines, as the images
// would be used once.
bool seenLinearTransform(const QTransform& device) {
  // A ring of the last six matrices: a seventh new one overwrites the oldest. Texts with a few
  // different turns can thus alternate within a frame and all still be found in the next.
  static std::array<std::array<double, 4>, 6> seen{};
  static size_t next = 0;
  // Translation is left out, so moving or scrolling a text does not count as a new transform.
  const std::array<double, 4> m{device.m11(), device.m12(), device.m21(), device.m22()};
  std::lock_guard lock(g_spriteMutex);
  if (std::find(seen.begin(), seen.end(), m) != seen.end()) return true;
  seen[next] = m;
  next = (next + 1) % seen.size();
  return false;
}

// Looks up the image under the lock, renders a missing one without it, then locks again to store
// it. Two threads may render the same glyph at once; emplace keeps the first image, and both
// callers return an equal one.
GlyphSprite glyphSprite(const std::shared_ptr<const GlyphShape>& shape, double width, QRgb color,
                        const QTransform& device, int fx, int fy) {
  static std::unordered_map<SpriteKey, GlyphSprite, SpriteKeyHash> cache;
  static qsizetype bytes = 0;
  const SpriteKey key{shape.get(), width, color, device.m11(), device.m12(), device.m21(), device.m22(), fx, fy};
  {
    std::lock_guard lock(g_spriteMutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  GlyphSprite sprite;
  sprite.shape = shape;
  const QPainterPath path = width > 0 ? shape->stroke(width) : shape->outline;
  const QTransform linear(device.m11(), device.m12(), device.m21(), device.m22(), double(fx) / kSubPixel,
                          double(fy) / kSubPixel);
  // One extra pixel on each side leaves room for the soft edge, and toAlignedRect rounds outward
  // to whole pixels.
  const QRect area = linear.mapRect(path.boundingRect()).adjusted(-1, -1, 1, 1).toAlignedRect();
  // A blank or too large glyph keeps a null image. That result is cached too, and fillGlyphs draws
  // the outline for it.
  if (!area.isEmpty() && qsizetype(area.width()) * area.height() <= kMaxSpritePixels) {
    sprite.offset = area.topLeft();
    sprite.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    sprite.image.fill(Qt::transparent);
    QPainter sp(&sprite.image);
    sp.setRenderHint(QPainter::Antialiasing, true);
    // Moves the top-left of the area to pixel (0, 0); sprite.offset keeps what was taken away, and
    // the blit adds it back.
    sp.setTransform(linear * QTransform::fromTranslate(-area.x(), -area.y()));
    sp.setPen(Qt::NoPen);
    sp.setBrush(QColor::fromRgba(color));
    sp.drawPath(path);
  }
  std::lock_guard lock(g_spriteMutex);
  // Checked before adding, so the total can pass the budget once before everything is dropped.
  // Images already handed out stay valid, as each caller holds its own copy of the sprite.
  if (bytes > kSpriteBudgetBytes) {
    cache.clear();
    bytes = 0;
  }
  // Counted only when the entry is new. The extra 64 makes entries with a null image count as
  // well, so they too lead to a clear in the end.
  if (cache.emplace(key, sprite).second) bytes += sprite.image.sizeInBytes() + 64;
  return sprite;
}

void fillGlyphs(QPainter& p, const TextAnnLayout& layout, const QPointF& origin, QRgb color, double width) {
  const QTransform base = p.transform();
  const QTransform device = p.deviceTransform();
  bool baseInvertible = false, deviceInvertible = false;
  // the painter's own mapping from world to device (view, pixel ratio)
  const QTransform fromDevice = (base.inverted(&baseInvertible) * device).inverted(&deviceInvertible);
  // seenLinearTransform comes last because it records the matrix it is asked about: the other
  // tests first rule out the transforms that could not use images anyway. The inverse is needed
  // for the blit, hence the two flags.
  if (!g_spritesEnabled.load(std::memory_order_relaxed) || !baseInvertible || !deviceInvertible ||
      !device.isAffine() || device.determinant() == 0 || !seenLinearTransform(device)) {
    fillGlyphPaths(p, layout, origin, color, width);
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(color));
  for (const PlacedGlyph& g : layout.glyphs) {
    const QPointF at = device.map(origin + g.origin);
    // llround has no defined result for infinite or NaN input, and the limit keeps the whole pixel
    // plus the image offset within int. Glyphs that far out are not visible anyway.
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()) || std::abs(at.x()) > 1e8 || std::abs(at.y()) > 1e8) continue;
    const qint64 qx = std::llround(at.x() * kSubPixel), qy = std::llround(at.y() * kSubPixel);
    // Division rounding down, so that the remainder is 0 to 63 for negative positions too. For x =
    // 10.3, qx is 659, ix 10 and the remainder 19; for x = -0.25, qx is -16, ix is -(79 / 64) = -1
    // and the remainder 48. Plain division would give 0 and -16.
    const qint64 ix = qx >= 0 ? qx / kSubPixel : -((-qx + kSubPixel - 1) / kSubPixel);
    const qint64 iy = qy >= 0 ? qy / kSubPixel : -((-qy + kSubPixel - 1) / kSubPixel);
    const GlyphSprite sprite =
        glyphSprite(g.shape, width, color, device, int(qx - ix * kSubPixel), int(qy - iy * kSubPixel));
    // No image for this glyph: fill its outline in place, as fillGlyphPaths does.
    if (sprite.image.isNull()) {
      p.setTransform(QTransform::fromTranslate(origin.x() + g.origin.x(), origin.y() + g.origin.y()) * base);
      p.drawPath(width > 0 ? g.shape->stroke(width) : g.shape->outline);
      continue;
    }
    // world = translation · fromDevice, so the device sees a pure translation: a blit
    p.setTransform(QTransform::fromTranslate(double(ix + sprite.offset.x()), double(iy + sprite.offset.y())) *
                   fromDevice);
    p.drawImage(QPointF(0, 0), sprite.image);
  }
  p.setTransform(base);
}

void paintText(QPainter& p, const TextAnn& t) {
  const QRectF box = t.textBounds();
  if (t.rotation != 0) {
    // Turns the painter about the centre of the unrotated box, the same centre rotatedBounds()
    // uses. rotation is in radians, QPainter takes degrees. paintElement's restore undoes the
    // turn.
    const QPointF c = box.center();
    p.translate(c);
    p.rotate(t.rotation * 180.0 / M_PI);
    p.translate(-c);
  }
  const TextAnnLayout& layout = t.layout();
  if (t.bold && hasCjkText(t.text)) {
    const TextAnnStyle bs = textAnnBoldStrokeStyle(t.bold, t.color, t.fontFamily, t.italic, t.fontSize);
    fillGlyphs(p, layout, t.position, bs.color, bs.strokeWidth);
  }
  if (t.stroke) {
    const TextAnnStyle ss = textAnnStrokeStyle(t.bold, t.fontFamily, t.italic, t.text, t.fontSize);
    fillGlyphs(p, layout, t.position, ss.color, ss.strokeWidth);
  }
  // The fill comes last: a stroke is centred on the outline, so half of its width lies inside the
  // glyph and would cover the fill.
  fillGlyphs(p, layout, t.position, t.color, 0);
}

}  // namespace

QString annotationToolName(AnnotationTool tool) { return QString::fromLatin1(kToolNames[int(tool)]); }
AnnotationTool annotationToolFromName(const QString& name) {
  for (int i = 0; i < 8; ++i)
    if (name == QLatin1String(kToolNames[i])) return AnnotationTool(i);
  // Unknown names, such as an empty one, select no tool.
  return AnnotationTool::none;
}
QString arrowStyleName(ArrowStyle style) { return QString::fromLatin1(kArrowNames[int(style)]); }
ArrowStyle arrowStyleFromName(const QString& name) {
  for (int i = 0; i < 4; ++i)
    if (name == QLatin1String(kArrowNames[i])) return ArrowStyle(i);
  // An unknown style name falls back to the first style, so the arrow stays drawable.
  return ArrowStyle::solidThick;
}

QRectF MosaicSmudgeAnn::bounds() const {
  // Without points the null rectangle makes paintSmudge stop before it divides by the width.
  if (points.isEmpty()) return {};
  double l = points[0].x(), r = l, t = points[0].y(), b = t;
  for (const QPointF& p : points) {
    l = std::min(l, p.x());
    r = std::max(r, p.x());
    t = std::min(t, p.y());
    b = std::max(b, p.y());
  }
  // A point stands for the middle of a stamp, so the box grows by half a brush: one point at (50,
  // 50) with a brush of 20 gives 40 to 60 both ways.
  const double h = brushSize / 2;
  return QRectF(QPointF(l - h, t - h), QPointF(r + h, b + h));
}

bool MosaicSmudgeAnn::addPoint(const QPointF& p) {
  if (!points.isEmpty()) {
    const QPointF d = p - points.back();
    // Thins out the pointer's path: with a brush of 20, a point nearer than 14 to the last kept
    // one is dropped. False tells the caller that nothing changed. The first point is always
    // taken.
    if (std::hypot(d.x(), d.y()) < 0.7 * brushSize) return false;
  }
  points.push_back(p);
  return true;
}

void setAnnotationTextLocale(const std::optional<QLocale>& locale) {
  std::lock_guard lock(g_localeMutex);
  g_textLocale = locale;
}
std::optional<QLocale> annotationTextLocale() {
  std::lock_guard lock(g_localeMutex);
  return g_textLocale;
}

// One matching character is enough. Kana and CJK punctuation lie inside the first range, and
// fullwidth and halfwidth forms count as well.
bool hasCjkText(const QString& text) {
  for (const char32_t c : text.toUcs4()) {
    if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF) ||
        (c >= 0x3400 && c <= 0x4DBF))
      return true;
  }
  return false;
}

TextAnnStyle textAnnTextStyle(bool bold, const std::optional<QString>& family, bool italic, double size,
                              std::optional<QRgb> color) {
  TextAnnStyle s;
  QStringList families;
  if (family && !family->isEmpty()) families << *family;
  else families << QGuiApplication::font().family();
  // Comes after the chosen family, so it supplies only the glyphs that family lacks.
  families << cjkFallbackFamily();
  s.font.setFamilies(families);
  // The pixel size is a whole number from 1 to 4096, as QFont refuses sizes of 0 and below: 18.5
  // gives 19, 0.2 gives 1, and NaN or infinity gives 1.
  s.font.setPixelSize(std::max(1, int(std::lround(std::isfinite(size) ? std::min(size, 4096.0) : 1.0))));
  s.font.setWeight(bold ? QFont::ExtraBold : QFont::DemiBold);
  s.font.setItalic(italic);
  s.font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  s.font.setWordSpacing(0);
  s.font.setStyleStrategy(QFont::PreferAntialias);
  s.color = color.value_or(0xFF000000);
  // Taken from the rounded size, not from the size asked for: 18.5 gives 1.5 * 19 = 28.5.
  s.lineHeight = 1.5 * s.font.pixelSize();
  return s;
}

TextAnnStyle textAnnStrokeStyle(bool bold, const std::optional<QString>& family, bool italic, const QString& text,
                                double size) {
  TextAnnStyle s = textAnnTextStyle(bold, family, italic, size);
  s.color = 0xFFFFFFFF;
  // Half of the width shows outside the glyph. At size 20 it is 2.4; bold CJK text adds max(0.6,
  // 0.8) = 0.8, giving 3.2, because those glyphs are themselves thickened. At size 10 the floor of
  // 1.5 applies.
  s.strokeWidth = std::max(0.12 * size, 1.5);
  if (bold && hasCjkText(text)) s.strokeWidth += std::max(0.03 * size, 0.8);
  return s;
}

TextAnnStyle textAnnBoldStrokeStyle(bool bold, QRgb color, const std::optional<QString>& family, bool italic,
                                    double size) {
  TextAnnStyle s = textAnnTextStyle(bold, family, italic, size, color);
  // At size 40 this gives 1.2; below about 27 the floor of 0.8 holds.
  s.strokeWidth = std::max(0.03 * size, 0.8);
  return s;
}

namespace {
// Glyph outlines by font and glyph, shared by all texts. Painting may run off the GUI
// thread (the export), so the cache and the stroke outlines are guarded.
std::mutex g_glyphMutex;

// The outlines of a run's glyphs; the font's key is made once per run.
std::vector<std::shared_ptr<const GlyphShape>> glyphShapes(const QRawFont& font, const QVector<quint32>& indexes) {
  // Fonts that agree in these five values share outlines, even when they come from different
  // QRawFont objects.
  const QString fontKey = QStringLiteral("%1|%2|%3|%4|%5")
                              .arg(font.familyName(), font.styleName())
                              .arg(font.pixelSize())
                              .arg(font.weight())
                              .arg(int(font.style()));
  static QHash<QString, QHash<quint32, std::shared_ptr<GlyphShape>>> cache;
  static qsizetype count = 0;
  std::vector<std::shared_ptr<const GlyphShape>> out;
  out.reserve(size_t(indexes.size()));
  std::lock_guard<std::mutex> lock(g_glyphMutex);
  // Dropping the cache does not touch existing layouts, which hold their shapes by shared_ptr. A
  // glyph asked for again gets a new shape, and with it a new address in the image cache.
  if (count > 50000) {
    cache.clear();
    count = 0;
  }
  // The reference stays good through the loop because the lock is held and nothing else is added
  // to the outer hash.
  QHash<quint32, std::shared_ptr<GlyphShape>>& shapes = cache[fontKey];
  for (const quint32 index : indexes) {
    auto it = shapes.constFind(index);
    if (it == shapes.constEnd()) {
      auto shape = std::make_shared<GlyphShape>();
      shape->outline = font.pathForGlyph(index);
      // With winding fill, contours that overlap within a glyph merge instead of leaving holes.
      shape->outline.setFillRule(Qt::WindingFill);
      it = shapes.insert(index, shape);
      ++count;
    }
    out.push_back(*it);
  }
  return out;
}
}  // namespace

// Returns a copy of the path, since strokes_ may change as soon as the lock is released. It takes
// the lock that glyphShapes holds, so it must not be called from there.
QPainterPath GlyphShape::stroke(double width) const {
  std::lock_guard<std::mutex> lock(g_glyphMutex);
  // Exact comparison is enough: the widths come from the same formulas each time, so an unchanged
  // font size gives the same double.
  for (const auto& [w, path] : strokes_)
    if (w == width) return path;
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setCapStyle(Qt::RoundCap);
  // simplified (with its own fill rule): the stroker leaves many overlapping pieces,
  // slow to fill every frame
  QPainterPath path = stroker.createStroke(outline).simplified();
  // Drops the oldest width first. At most nine stay per glyph, which bounds the list while a text
  // is being resized.
  if (strokes_.size() > 8) strokes_.erase(strokes_.begin());
  strokes_.emplace_back(width, path);
  return path;
}

namespace {
TextAnnLayout makeTextLayout(const QString& text, const TextAnnStyle& style) {
  TextAnnLayout out;
  const QFontMetricsF fm(style.font);
  const double lineHeight = style.lineHeight;
  const double ascent = fm.ascent();
  // Centres the font in its line: with a line height of 30, ascent 18 and descent 6 it is 3, so
  // the baselines lie at 21, 51, 81. It is negative for a font taller than the line.
  const double leadTop = (lineHeight - (fm.ascent() + fm.descent())) / 2;
  QString normalized = text;
  normalized.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  const QStringList lines = normalized.split(QLatin1Char('\n'));
  double width = 0;
  QTextOption option;
  // Only one QTextLine is taken per line of text, so with wrapping the rest of a long line would
  // be lost.
  option.setWrapMode(QTextOption::NoWrap);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    width = std::max(width, fm.horizontalAdvance(line));
    // An empty line has no glyphs but still counts in the height below. Empty text splits into one
    // empty line and so has width 0 and the height of one line.
    if (line.isEmpty()) continue;
    QTextLayout tl(line, style.font);
    tl.setTextOption(option);
    tl.beginLayout();
    QTextLine l = tl.createLine();
    tl.endLayout();
    if (!l.isValid()) continue;
    const double baseline = i * lineHeight + leadTop + ascent;
    for (const QGlyphRun& run : l.glyphRuns()) {
      const QRawFont font = run.rawFont();
      const QVector<quint32> indexes = run.glyphIndexes();
      const QVector<QPointF> positions = run.positions();
      std::vector<std::shared_ptr<const GlyphShape>> shapes = glyphShapes(font, indexes);
      for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
        auto shape = std::move(shapes[size_t(g)]);
        // Spaces and other blank glyphs need no painting; their advance is already in the
        // positions of the glyphs after them.
        if (shape->outline.isEmpty()) continue;
        // Glyph run positions are measured from the top of the Qt line, whose baseline lies at
        // l.ascent(). Taking that away keeps the baseline even when a fallback font with a larger
        // ascent pushes the line down.
        out.glyphs.push_back({QPointF(positions[g].x(), baseline + positions[g].y() - l.ascent()), std::move(shape)});
      }
    }
  }
  out.size = QSizeF(width, lines.size() * lineHeight);
  return out;
}
}  // namespace

// The last few layouts are kept: while a text is edited, every look at the edited
// element (painting, box, caret, input method) asks for the layout of the same text.
TextAnnLayout layoutAnnotationText(const QString& text, const TextAnnStyle& style) {
  // The colour is not part of the entry, as a layout holds only outlines and places: texts that
  // differ in colour alone share one.
  struct Entry {
    QString text;
    QFont font;
    double lineHeight;
    std::shared_ptr<const TextAnnLayout> layout;
  };
  static std::mutex mutex;
  static std::vector<Entry> recent;
  {
    std::lock_guard lock(mutex);
    for (const Entry& e : recent)
      if (e.text == text && e.lineHeight == style.lineHeight && e.font == style.font) return *e.layout;
  }
  // Made outside the lock, so a slow layout does not hold up other threads. Two of them may make
  // the same one, which costs time but changes nothing.
  auto made = std::make_shared<const TextAnnLayout>(makeTextLayout(text, style));
  std::lock_guard lock(mutex);
  recent.insert(recent.begin(), Entry{text, style.font, style.lineHeight, made});
  // A hit does not move its entry forward, so the layout made longest ago leaves first, even if it
  // was used just now.
  if (recent.size() > 8) recent.pop_back();
  return *made;
}

const TextAnnLayout& TextAnn::layout() const {
  // Compares every field that shapes the layout, so the public fields can be changed freely
  // without a reset call. The returned reference is good until layout() is called after such a
  // change.
  const bool fresh = layout_ && layout_->text == text && layout_->fontSize == fontSize &&
                     layout_->fontFamily == fontFamily && layout_->bold == bold && layout_->italic == italic;
  if (!fresh) {
    auto l = std::make_shared<TextAnnLayout>(
        layoutAnnotationText(text, textAnnTextStyle(bold, fontFamily, italic, fontSize, color)));
    l->text = text;
    l->fontSize = fontSize;
    l->fontFamily = fontFamily;
    l->bold = bold;
    l->italic = italic;
    layout_ = std::move(l);
  }
  return *layout_;
}

QRectF TextAnn::textBounds() const { return QRectF(position, layout().size); }

// The angle is in radians. With y pointing down, a positive angle turns clockwise on the screen:
// (1, 0) about the origin by a quarter turn becomes (0, 1).
QPointF TextAnn::rotatePoint(const QPointF& p, const QPointF& c, double angle) {
  const double cs = std::cos(angle), sn = std::sin(angle);
  const double dx = p.x() - c.x(), dy = p.y() - c.y();
  return {c.x() + dx * cs - dy * sn, c.y() + dx * sn + dy * cs};
}

// The upright box around the turned text: a box of 100 by 20 turned by a quarter gives 20 by 100
// about the same centre.
QRectF TextAnn::rotatedBounds() const {
  const QRectF b = textBounds();
  if (rotation == 0) return b;
  const QPointF c = b.center();
  const QPointF corners[4] = {rotatePoint(b.topLeft(), c, rotation), rotatePoint(b.topRight(), c, rotation),
                              rotatePoint(b.bottomRight(), c, rotation), rotatePoint(b.bottomLeft(), c, rotation)};
  double l = corners[0].x(), r = l, t = corners[0].y(), bt = t;
  for (const QPointF& q : corners) {
    l = std::min(l, q.x());
    r = std::max(r, q.x());
    t = std::min(t, q.y());
    bt = std::max(bt, q.y());
  }
  return QRectF(QPointF(l, t), QPointF(r, bt));
}

std::shared_ptr<TextAnn> TextAnn::copyWith(double newFontSize, const TextAnnChanges& c) const {
  // A new element starts without a layout, so the first look at it makes one for the new size.
  auto t = std::make_shared<TextAnn>();
  t->text = c.text.value_or(text);
  t->position = c.position.value_or(position);
  t->color = c.color.value_or(color);
  t->fontSize = newFontSize;
  t->fontFamily = c.fontFamily ? *c.fontFamily : fontFamily;
  t->bold = c.bold.value_or(bold);
  t->italic = c.italic.value_or(italic);
  t->stroke = c.stroke.value_or(stroke);
  t->rotation = c.rotation.value_or(rotation);
  return t;
}

ArrowGeometry arrowGeometry(const ArrowAnn& a) {
  ArrowGeometry g;
  const QPointF S = a.start, E = a.end, v = E - S;
  const double L = std::hypot(v.x(), v.y());
  // Written as a negation so that a NaN length returns the empty geometry as well.
  if (!(L >= 1)) return g;
  g.empty = false;
  const double w = a.width;
  const QPointF u = v / L, n = normal(u);
  // The head grows with the width but has a least size: a width of 2 gives length 12 and half
  // width 6, a width of 10 gives 42 and 15.
  const double h = std::max(4.2 * w, 12.0), k = std::max(1.5 * w, 6.0);
  g.headLength = h;
  g.headHalfWidth = k;
  const QPointF B = E - u * h;
  // The wings lie behind the base by this much and the notch by 0.55 of it, which gives a barbed
  // head: for length 12, 4.2 and 2.31. The notch is behind the base where the shaft ends, so no
  // gap shows between them.
  const double e = 0.35 * h;
  g.base = B;
  g.notch = B - u * (0.55 * e);
  g.wing1 = B + n * k - u * e;
  g.wing2 = B - n * k - u * e;
  g.head = QPolygonF({E, g.wing1, g.notch, g.wing2});
  g.shaftPenWidth = w;
  switch (a.style) {
    case ArrowStyle::line:
      // Has no head, so the shaft runs to the tip itself.
      g.shaftLines.push_back(QLineF(S, E));
      break;
    case ArrowStyle::solidThick:
      g.shaftLines.push_back(QLineF(S, B));
      g.hasHead = true;
      break;
    case ArrowStyle::solidThin: {
      const double t = std::max(0.15 * w, 1.0);
      // A tapering shaft: width t at the tail, 1.8 * w at the base. For w = 4 that is 1 and 7.2,
      // within the head's 12.
      g.shaftPolygon = QPolygonF({S + n * (t / 2), B + n * (0.9 * w), B - n * (0.9 * w), S - n * (t / 2)});
      g.hasHead = true;
      break;
    }
    case ArrowStyle::hollow: {
      const double t = std::max(0.1 * w, 0.8);
      g.shaftPenWidth = 0.8 * w;
      g.shaftLines.push_back(QLineF(S + n * (t / 2), B + n * (1.1 * w)));
      g.shaftLines.push_back(QLineF(S - n * (t / 2), B - n * (1.1 * w)));
      // Closes the tail between the two side lines. The base stays open, since the head's outline
      // is drawn there.
      g.shaftLines.push_back(QLineF(S + n * (t / 2), S - n * (t / 2)));
      g.hasHead = true;
      g.headFilled = false;
      g.headPenWidth = 0.8 * w;
      break;
    }
  }
  return g;
}

void paintElement(QPainter& p, const AnnElement& e) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  switch (e.kind()) {
    case AnnElement::Kind::shape: paintShape(p, static_cast<const ShapeAnn&>(e)); break;
    case AnnElement::Kind::arrow: paintArrow(p, static_cast<const ArrowAnn&>(e)); break;
    case AnnElement::Kind::pen: paintPen(p, static_cast<const PenAnn&>(e)); break;
    case AnnElement::Kind::mosaic: paintMosaic(p, static_cast<const MosaicAnn&>(e)); break;
    case AnnElement::Kind::mosaicSmudge: paintSmudge(p, static_cast<const MosaicSmudgeAnn&>(e)); break;
    case AnnElement::Kind::text: paintText(p, static_cast<const TextAnn&>(e)); break;
    // An erase paints nothing by itself; it works only on the layer in paintElementList.
    case AnnElement::Kind::erase: break;
  }
  p.restore();
}

// Takes effect with the next pass over a text. Images already made stay in the cache.
void setTextGlyphImagesEnabled(bool enabled) { g_spritesEnabled.store(enabled); }

bool containsErase(const AnnList& elements) {
  return std::any_of(elements.begin(), elements.end(),
                     [](const AnnPtr& e) { return e && e->kind() == AnnElement::Kind::erase; });
}

void paintElementList(QPainter& p, const AnnList& elements, const QRect& deviceArea) {
  // Without an erase the elements go straight onto the painter, and deviceArea is not looked at.
  if (!containsErase(elements)) {
    for (const AnnPtr& e : elements)
      if (e) paintElement(p, *e);
    return;
  }
  if (deviceArea.isEmpty()) return;
  // Clearing on the painter itself would also wipe what lies under the annotations. On a layer of
  // their own, the erase reaches only the annotations.
  QImage layer(deviceArea.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter lp(&layer);
    lp.setRenderHints(p.renderHints());
    // The layer starts at the top-left of deviceArea, so a device pixel at that corner becomes (0,
    // 0). The transform has to be set before the clip, which is given in logical coordinates.
    lp.setTransform(p.deviceTransform() * QTransform::fromTranslate(-deviceArea.x(), -deviceArea.y()));
    if (p.hasClipping()) lp.setClipPath(p.clipPath());
    for (const AnnPtr& e : elements) {
      if (!e) continue;
      if (e->kind() == AnnElement::Kind::erase) {
        lp.save();
        lp.setRenderHint(QPainter::Antialiasing, true);
        // Clears what the list has drawn so far, so elements after the erase stay whole. This mode
        // ignores the colour; black only makes the path count as covered.
        lp.setCompositionMode(QPainter::CompositionMode_Clear);
        lp.fillPath(static_cast<const EraseAnn&>(*e).path, Qt::black);
        lp.restore();
      } else {
        paintElement(lp, *e);
      }
    }
  }
  // After resetTransform the painter still scales by the pixel ratio. With a ratio of 2, device x
  // = 100 is drawn at 50, and the layer, marked with the same ratio, lands pixel for pixel.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  layer.setDevicePixelRatio(dpr);
  p.save();
  p.resetTransform();
  p.drawImage(QPointF(deviceArea.x() / dpr, deviceArea.y() / dpr), layer);
  p.restore();
}

}  // namespace app::screenshot
