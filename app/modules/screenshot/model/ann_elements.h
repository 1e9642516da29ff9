#pragma once
// Annotation elements drawn over a captured image. Geometry is in image pixels
// (doubles, origin top-left, y down); angles are radians, positive turns clockwise on
// screen; colours are ARGB. Elements are values shared by the engine's list and its
// undo snapshots (std::shared_ptr); only the mosaic images, assigned when they are
// built, and a smudge stroke that is still being drawn change after creation.

#include <QColor>
#include <QFont>
#include <QLineF>
#include <QImage>
#include <QLocale>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace app::screenshot {

// The drawing tools; the string form is the value's name. Unknown names give the
// first value.
enum class AnnotationTool { none, shape, arrow, pen, marker, mosaic, text, eraser };
enum class ArrowStyle { solidThick, solidThin, hollow, line };

QString annotationToolName(AnnotationTool tool);
AnnotationTool annotationToolFromName(const QString& name);
QString arrowStyleName(ArrowStyle style);
ArrowStyle arrowStyleFromName(const QString& name);

struct AnnElement {
  enum class Kind { shape, arrow, pen, mosaic, mosaicSmudge, text, erase };
  virtual ~AnnElement() = default;
  virtual Kind kind() const = 0;
};
using AnnPtr = std::shared_ptr<AnnElement>;
using AnnList = std::vector<AnnPtr>;

struct ShapeAnn final : AnnElement {
  QRectF rect;  // normalised
  QRgb color = 0xFFE53935;
  double strokeWidth = 3;
  bool filled = false;
  bool oval = false;
  Kind kind() const override { return Kind::shape; }
};

struct ArrowAnn final : AnnElement {
  QPointF start;
  QPointF end;
  QRgb color = 0xFFE53935;
  double width = 3;
  ArrowStyle style = ArrowStyle::solidThick;
  Kind kind() const override { return Kind::arrow; }
};

struct PenAnn final : AnnElement {
  QVector<QPointF> points;
  QRgb color = 0xFFE53935;
  double strokeWidth = 3;
  bool isMarker = false;
  Kind kind() const override { return Kind::pen; }
};

struct MosaicAnn final : AnnElement {
  QRectF rect;   // clamped to the image
  QImage image;  // null until the pixelated cells are built
  Kind kind() const override { return Kind::mosaic; }
};

struct MosaicSmudgeAnn final : AnnElement {
  QVector<QPointF> points;
  double brushSize = 10;  // side of the square brush and the mosaic cell size
  QImage image;           // null until built
  std::optional<QRectF> imageRect;

  // The box the stroke covers: the points' extent grown by brushSize / 2; empty
  // without points.
  QRectF bounds() const;
  // Appends p when it is the first point or at least 0.7 · brushSize away from the
  // last appended point.
  bool addPoint(const QPointF& p);
  Kind kind() const override { return Kind::mosaicSmudge; }
};

struct EraseAnn final : AnnElement {
  QPainterPath path;  // closed, image coordinates
  Kind kind() const override { return Kind::erase; }
};

// One glyph's outline at its origin on the baseline, shared by every text that uses
// the glyph, with its outlines for stroke widths made on first use.
struct GlyphShape {
  QPainterPath outline;
  // The area a round-joined pen of `width` covers along the outline.
  QPainterPath stroke(double width) const;

 private:
  mutable std::vector<std::pair<double, QPainterPath>> strokes_;
};

struct PlacedGlyph {
  QPointF origin;  // relative to the layout box's top-left
  std::shared_ptr<const GlyphShape> shape;
};

// Text measured and outlined once per element: lines at a fixed height of 1.5 · size
// with the leading split evenly above and below the glyphs. Glyphs are painted one by
// one: a long text as one path would be rasterised as a whole, which costs seconds
// for an outlined line of a few hundred characters.
struct TextAnnLayout {
  // What the layout was made from.
  QString text;
  double fontSize = 0;
  std::optional<QString> fontFamily;
  bool bold = false, italic = false;
  QSizeF size;
  std::vector<PlacedGlyph> glyphs;
};

struct TextAnnChanges {
  std::optional<QString> text;
  std::optional<QPointF> position;
  std::optional<QRgb> color;
  std::optional<std::optional<QString>> fontFamily;
  std::optional<bool> bold, italic, stroke;
  std::optional<double> rotation;
};

struct TextAnn final : AnnElement {
  QString text;
  QPointF position;  // top-left of the layout box
  QRgb color = 0xFFE53935;
  double fontSize = 18;
  std::optional<QString> fontFamily;  // none: the default family
  bool bold = false;
  bool italic = false;
  bool stroke = false;
  double rotation = 0;

  // The unrotated layout box.
  QRectF textBounds() const;
  // The axis-aligned box of the layout box turned by `rotation` about its centre.
  QRectF rotatedBounds() const;
  static QPointF rotatePoint(const QPointF& p, const QPointF& centre, double angle);
  std::shared_ptr<TextAnn> copyWith(double newFontSize, const TextAnnChanges& changes = {}) const;
  const TextAnnLayout& layout() const;
  Kind kind() const override { return Kind::text; }

 private:
  mutable std::shared_ptr<TextAnnLayout> layout_;
};

// Text styles of annotation text.
struct TextAnnStyle {
  QFont font;
  QRgb color = 0xFF000000;
  double lineHeight = 0;  // 1.5 · size
  double strokeWidth = 0; // 0: a fill
};
TextAnnStyle textAnnTextStyle(bool bold, const std::optional<QString>& family, bool italic, double size,
                              std::optional<QRgb> color = std::nullopt);
TextAnnStyle textAnnStrokeStyle(bool bold, const std::optional<QString>& family, bool italic, const QString& text,
                                double size);
TextAnnStyle textAnnBoldStrokeStyle(bool bold, QRgb color, const std::optional<QString>& family, bool italic,
                                    double size);
bool hasCjkText(const QString& text);
// The process-wide locale used to choose CJK glyph variants; none at start.
void setAnnotationTextLocale(const std::optional<QLocale>& locale);
std::optional<QLocale> annotationTextLocale();
// Lays out `text` with the font of `style` without a width limit. The last few layouts
// are kept, so asking again for the same text and font is cheap.
TextAnnLayout layoutAnnotationText(const QString& text, const TextAnnStyle& style);

// Arrow shapes: everything `paintElement` draws for an ArrowAnn.
struct ArrowGeometry {
  bool empty = true;  // the ends are less than 1 px apart
  double headLength = 0, headHalfWidth = 0;
  QPointF base, notch, wing1, wing2;
  bool hasHead = false;
  QPolygonF head;                          // E, W1, N, W2 (closed)
  std::vector<QLineF> shaftLines;          // stroked with the shaft pen
  double shaftPenWidth = 0;
  QPolygonF shaftPolygon;                  // filled (solidThin)
  bool headFilled = true;                  // false: stroked with headPenWidth
  double headPenWidth = 0;
};
ArrowGeometry arrowGeometry(const ArrowAnn& a);

// Draws one element; an EraseAnn draws nothing by itself.
void paintElement(QPainter& p, const AnnElement& e);
// Draws a list in order. With an EraseAnn in it, the list is drawn into one offscreen
// layer covering `deviceArea` (device pixels of the painter) where each EraseAnn clears
// what came before it; the layer is then drawn over what the painter already holds.
void paintElementList(QPainter& p, const AnnList& elements, const QRect& deviceArea);
bool containsErase(const AnnList& elements);
// Text glyphs are blitted from images rendered once per glyph, colour, stroke width,
// device scale and turn, and 1/64 px offset (on by default). Off, every glyph's outline
// is filled each time: the painting the images must match.
void setTextGlyphImagesEnabled(bool enabled);

}  // namespace app::screenshot
