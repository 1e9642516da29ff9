#pragma once
// SVG icons drawn in one colour: every drawn pixel of the drawing takes the tint's
// colour and keeps its coverage (source-in), rendered at the target's device pixel
// ratio. Rendered images are cached by path, size, tint and ratio.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace app::widgets {

// The SVG at `path` rendered to `size` logical pixels; tinted when `tint` is valid.
// A null image when the file cannot be read.
QImage tintedSvg(const QString& path, QSizeF size, const QColor& tint, qreal devicePixelRatio = 1.0);

// The SVG as an icon of `size` logical pixels in one colour, at the application's
// device pixel ratio.
QIcon tintedSvgIcon(const QString& path, const QColor& tint, int size);

// Draws the SVG into `target` (logical pixels) at the painter's device pixel ratio.
void drawTintedSvg(QPainter& painter, const QString& path, const QRectF& target, const QColor& tint);

}  // namespace app::widgets
