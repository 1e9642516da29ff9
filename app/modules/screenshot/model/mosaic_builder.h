#pragma once
// The pixelated cells of a mosaic: part of the source image sampled without filtering
// into at most 256 x 256 cells, one pixel per cell.

#include <QImage>
#include <QRectF>
#include <QSize>

namespace app::screenshot {

// Cells across and down for an area and a cell size: ceil(side / cell), each 1..256.
// A cell size that is not a positive finite number counts as 1.
QSize mosaicGrid(const QRectF& area, double cell);

// The cells of `area` of `source` (image pixels), columns x rows pixels; a null image
// when the source is null.
QImage buildMosaicImage(const QImage& source, const QRectF& area, double cell);

}  // namespace app::screenshot
