#pragma once
// Geometry of the annotate page and the capture overlay: the mapping from the canvas
// to image pixels, the selection's eight handles, moving and resizing the selection,
// and the crops of the exported and quick-copied images.

#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace app::screenshot {

enum class SelHandle { tl, t, tr, l, r, bl, b, br };

inline constexpr double kHandleReach = 10;
inline constexpr double kMinSelectionSide = 16;

// The rectangle spanned by two points, sides ordered.
QRectF rectFromPoints(const QPointF& a, const QPointF& b);

struct PageMapping {
  double scale = 1;  // logical pixels per image pixel
  QPointF offset;    // where the image's top-left lies on the canvas
  QPointF toImage(const QPointF& logical) const { return (logical - offset) / scale; }
  QPointF toLogical(const QPointF& image) const { return image * scale + offset; }
};
// Normal mode: the image fitted and centred; a canvas or image without area gives scale 1.
PageMapping fitMapping(const QSizeF& canvas, const QSizeF& image);
// Pin mode: drawn at pinScale, centred horizontally, its top at pinPadY.
PageMapping pinMapping(const QSizeF& canvas, const QSizeF& image, double pinScale, double pinPadY);

QPointF handlePoint(const QRectF& sel, SelHandle h);
// The first handle, in the order tl, t, tr, l, r, bl, b, br, within 10 image pixels of p.
std::optional<SelHandle> hitHandle(const QRectF& sel, const QPointF& p);
// "ud" for t and b, "lr" for l and r, "tr" for tr and bl, "tl" for tl and br.
QString handleCursorKind(SelHandle h);

// The selection moved by p − origin, kept inside the image with its size; whole pixels.
QRectF applyMove(const QRectF& from, const QPointF& origin, const QPointF& p, const QSizeF& image);
// The selection resized through a handle, at least 16 x 16 and inside the image; whole pixels.
QRectF applyAdjust(SelHandle h, const QRectF& from, const QPointF& origin, const QPointF& p, const QSizeF& image);

// A chosen region limited to the image and rounded to whole pixels (a window frame may
// reach past the capture's edges).
QRectF wholePixelSelection(const QRectF& r, const QSizeF& image);

struct ExportCrop {
  QRectF source;  // the part of the image, in image pixels
  QSize size;     // the output image, at least 1 x 1
};
// The crop of an exported image: the source's left and top inside the image, its width
// and height 1..image size, the output round(width) x round(height), each 1..65536.
ExportCrop exportCrop(const QRectF& source, const QSizeF& image);
// The crop of a quick copy: the region limited to the image, whole pixels, at least
// 1 x 1; empty for an empty image.
QRect quickCopyRect(const QRectF& r, const QSize& image);

}  // namespace app::screenshot
