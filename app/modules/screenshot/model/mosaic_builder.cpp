/*
 * Shrinks part of an image to a small grid of cells: the grid is counted first, then QPainter
 * samples the source into it without smoothing.
 */
#include "app/modules/screenshot/model/mosaic_builder.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace app::screenshot {

QSize mosaicGrid(const QRectF& area, double cell) {
  // Written as a negation so that NaN falls back to 1 too.
  if (!(std::isfinite(cell) && cell > 0)) cell = 1;
  auto count = [cell](double side) {
    const double n = std::isfinite(side) ? std::ceil(side / cell) : 1;
    // Limited before the cast: 95 / 10 gives 10 cells, 5000 / 10 stops at 256.
    return int(std::clamp(n, 1.0, 256.0));
  };
  return QSize(count(area.width()), count(area.height()));
}

QImage buildMosaicImage(const QImage& source, const QRectF& area, double cell) {
  if (source.isNull()) return {};
  const QSize grid = mosaicGrid(area, cell);
  QImage out(grid, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QRectF(0, 0, grid.width(), grid.height()), source, area);
  return out;
}

}  // namespace app::screenshot
