#include "app/modules/screenshot/model/ann_elements.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace app::screenshot {
namespace {

constexpr const char* kToolNames[] = {"none", "shape", "arrow", "pen", "marker", "mosaic", "text", "eraser"};
constexpr const char* kArrowNames[] = {"solidThick", "solidThin", "hollow", "line"};

QPointF normal(const QPointF& u) { return {-u.y(), u.x()}; }

QPen roundPen(QRgb color, double width) {
  QPen pen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  return pen;
}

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
    p.setPen(QPen(QColor::fromRgba(s.color), s.strokeWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
  }
  if (s.oval)
    p.drawEllipse(s.rect);
  else
    p.drawRect(s.rect);
}

void paintArrow(QPainter& p, const ArrowAnn& a) {
  const ArrowGeometry g = arrowGeometry(a);
  if (g.empty) return;
  const QColor color = QColor::fromRgba(a.color);
  p.setBrush(Qt::NoBrush);
  if (!g.shaftLines.empty()) {
    p.setPen(roundPen(a.color, g.shaftPenWidth));
    for (const QLineF& l : g.shaftLines) p.drawLine(l);
  }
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
  if (s.points.size() < 2) return;
  QRgb color = s.color;
  if (s.isMarker) color = qRgba(qRed(color), qGreen(color), qBlue(color), qRound(0.45 * 255));
  QPainterPath path(s.points.front());
  for (qsizetype i = 1; i < s.points.size(); ++i) path.lineTo(s.points[i]);
  p.setBrush(Qt::NoBrush);
  p.setPen(roundPen(color, s.strokeWidth));
  p.drawPath(path);
}

void paintMosaic(QPainter& p, const MosaicAnn& m) {
  if (m.image.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(m.rect, m.image, QRectF(0, 0, m.image.width(), m.image.height()));
}

void paintSmudge(QPainter& p, const MosaicSmudgeAnn& s) {
  if (s.image.isNull()) return;
  const QRectF r = s.imageRect ? *s.imageRect : s.bounds();
  if (r.left() >= r.right() || r.top() >= r.bottom()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const double half = s.brushSize / 2;
  const double sx = s.image.width() / r.width();
  const double sy = s.image.height() / r.height();
  for (const QPointF& pt : s.points) {
    const double l = std::max(pt.x() - half, r.left());
    const double t = std::max(pt.y() - half, r.top());
    const double rr = std::min(pt.x() + half, r.right());
    const double b = std::min(pt.y() + half, r.bottom());
    if (rr - l < 1 || b - t < 1) continue;
    const QRectF dst(l, t, rr - l, b - t);
    const QRectF src((l - r.left()) * sx, (t - r.top()) * sy, dst.width() * sx, dst.height() * sy);
    p.drawImage(dst, s.image, src);
  }
}

void strokeGlyphs(QPainter& p, const QPainterPath& glyphs, QRgb color, double width) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(glyphs);
}

void paintText(QPainter& p, const TextAnn& t) {
  const QRectF box = t.textBounds();
  if (t.rotation != 0) {
    const QPointF c = box.center();
    p.translate(c);
    p.rotate(t.rotation * 180.0 / M_PI);
    p.translate(-c);
  }
  const QPainterPath glyphs = t.layout().glyphs.translated(t.position);
  if (t.bold && hasCjkText(t.text)) {
    const TextAnnStyle bs = textAnnBoldStrokeStyle(t.bold, t.color, t.fontFamily, t.italic, t.fontSize);
    strokeGlyphs(p, glyphs, bs.color, bs.strokeWidth);
  }
  if (t.stroke) {
    const TextAnnStyle ss = textAnnStrokeStyle(t.bold, t.fontFamily, t.italic, t.text, t.fontSize);
    strokeGlyphs(p, glyphs, ss.color, ss.strokeWidth);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(t.color));
  p.drawPath(glyphs);
}

}  // namespace

QString annotationToolName(AnnotationTool tool) { return QString::fromLatin1(kToolNames[int(tool)]); }
AnnotationTool annotationToolFromName(const QString& name) {
  for (int i = 0; i < 8; ++i)
    if (name == QLatin1String(kToolNames[i])) return AnnotationTool(i);
  return AnnotationTool::none;
}
QString arrowStyleName(ArrowStyle style) { return QString::fromLatin1(kArrowNames[int(style)]); }
ArrowStyle arrowStyleFromName(const QString& name) {
  for (int i = 0; i < 4; ++i)
    if (name == QLatin1String(kArrowNames[i])) return ArrowStyle(i);
  return ArrowStyle::solidThick;
}

QRectF MosaicSmudgeAnn::bounds() const {
  if (points.isEmpty()) return {};
  double l = points[0].x(), r = l, t = points[0].y(), b = t;
  for (const QPointF& p : points) {
    l = std::min(l, p.x());
    r = std::max(r, p.x());
    t = std::min(t, p.y());
    b = std::max(b, p.y());
  }
  const double h = brushSize / 2;
  return QRectF(QPointF(l - h, t - h), QPointF(r + h, b + h));
}

bool MosaicSmudgeAnn::addPoint(const QPointF& p) {
  if (!points.isEmpty()) {
    const QPointF d = p - points.back();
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
  families << cjkFallbackFamily();
  s.font.setFamilies(families);
  s.font.setPixelSize(std::max(1, int(std::lround(std::isfinite(size) ? std::min(size, 4096.0) : 1.0))));
  s.font.setWeight(bold ? QFont::ExtraBold : QFont::DemiBold);
  s.font.setItalic(italic);
  s.font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  s.font.setWordSpacing(0);
  s.font.setStyleStrategy(QFont::PreferAntialias);
  s.color = color.value_or(0xFF000000);
  s.lineHeight = 1.5 * s.font.pixelSize();
  return s;
}

TextAnnStyle textAnnStrokeStyle(bool bold, const std::optional<QString>& family, bool italic, const QString& text,
                                double size) {
  TextAnnStyle s = textAnnTextStyle(bold, family, italic, size);
  s.color = 0xFFFFFFFF;
  s.strokeWidth = std::max(0.12 * size, 1.5);
  if (bold && hasCjkText(text)) s.strokeWidth += std::max(0.03 * size, 0.8);
  return s;
}

TextAnnStyle textAnnBoldStrokeStyle(bool bold, QRgb color, const std::optional<QString>& family, bool italic,
                                    double size) {
  TextAnnStyle s = textAnnTextStyle(bold, family, italic, size, color);
  s.strokeWidth = std::max(0.03 * size, 0.8);
  return s;
}

TextAnnLayout layoutAnnotationText(const QString& text, const TextAnnStyle& style) {
  TextAnnLayout out;
  const QFontMetricsF fm(style.font);
  const double lineHeight = style.lineHeight;
  const double ascent = fm.ascent();
  const double leadTop = (lineHeight - (fm.ascent() + fm.descent())) / 2;
  QString normalized = text;
  normalized.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  const QStringList lines = normalized.split(QLatin1Char('\n'));
  double width = 0;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    width = std::max(width, fm.horizontalAdvance(line));
    if (!line.isEmpty()) out.glyphs.addText(QPointF(0, i * lineHeight + leadTop + ascent), style.font, line);
  }
  out.size = QSizeF(width, lines.size() * lineHeight);
  return out;
}

const TextAnnLayout& TextAnn::layout() const {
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

QPointF TextAnn::rotatePoint(const QPointF& p, const QPointF& c, double angle) {
  const double cs = std::cos(angle), sn = std::sin(angle);
  const double dx = p.x() - c.x(), dy = p.y() - c.y();
  return {c.x() + dx * cs - dy * sn, c.y() + dx * sn + dy * cs};
}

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
  if (!(L >= 1)) return g;
  g.empty = false;
  const double w = a.width;
  const QPointF u = v / L, n = normal(u);
  const double h = std::max(4.2 * w, 12.0), k = std::max(1.5 * w, 6.0);
  g.headLength = h;
  g.headHalfWidth = k;
  const QPointF B = E - u * h;
  const double e = 0.35 * h;
  g.base = B;
  g.notch = B - u * (0.55 * e);
  g.wing1 = B + n * k - u * e;
  g.wing2 = B - n * k - u * e;
  g.head = QPolygonF({E, g.wing1, g.notch, g.wing2});
  g.shaftPenWidth = w;
  switch (a.style) {
    case ArrowStyle::line:
      g.shaftLines.push_back(QLineF(S, E));
      break;
    case ArrowStyle::solidThick:
      g.shaftLines.push_back(QLineF(S, B));
      g.hasHead = true;
      break;
    case ArrowStyle::solidThin: {
      const double t = std::max(0.15 * w, 1.0);
      g.shaftPolygon = QPolygonF({S + n * (t / 2), B + n * (0.9 * w), B - n * (0.9 * w), S - n * (t / 2)});
      g.hasHead = true;
      break;
    }
    case ArrowStyle::hollow: {
      const double t = std::max(0.1 * w, 0.8);
      g.shaftPenWidth = 0.8 * w;
      g.shaftLines.push_back(QLineF(S + n * (t / 2), B + n * (1.1 * w)));
      g.shaftLines.push_back(QLineF(S - n * (t / 2), B - n * (1.1 * w)));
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
    case AnnElement::Kind::erase: break;
  }
  p.restore();
}

bool containsErase(const AnnList& elements) {
  return std::any_of(elements.begin(), elements.end(),
                     [](const AnnPtr& e) { return e && e->kind() == AnnElement::Kind::erase; });
}

void paintElementList(QPainter& p, const AnnList& elements, const QRect& deviceArea) {
  if (!containsErase(elements)) {
    for (const AnnPtr& e : elements)
      if (e) paintElement(p, *e);
    return;
  }
  if (deviceArea.isEmpty()) return;
  QImage layer(deviceArea.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter lp(&layer);
    lp.setRenderHints(p.renderHints());
    lp.setTransform(p.deviceTransform() * QTransform::fromTranslate(-deviceArea.x(), -deviceArea.y()));
    if (p.hasClipping()) lp.setClipPath(p.clipPath());
    for (const AnnPtr& e : elements) {
      if (!e) continue;
      if (e->kind() == AnnElement::Kind::erase) {
        lp.save();
        lp.setRenderHint(QPainter::Antialiasing, true);
        lp.setCompositionMode(QPainter::CompositionMode_Clear);
        lp.fillPath(static_cast<const EraseAnn&>(*e).path, Qt::black);
        lp.restore();
      } else {
        paintElement(lp, *e);
      }
    }
  }
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  layer.setDevicePixelRatio(dpr);
  p.save();
  p.resetTransform();
  p.drawImage(QPointF(deviceArea.x() / dpr, deviceArea.y() / dpr), layer);
  p.restore();
}

}  // namespace app::screenshot
