/*
 * Renders an SVG file into an image at device resolution, recolours it and remembers the result.
 * tintedSvg does the work; the icon and painter entry points find the pixel ratio to use and go
 * through it, so they share one cache. That cache has no lock, so calls must not run at the same
 * time on several threads.
 */
#include "app/widgets/controls/tinted_svg.h"

#include <QCache>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <cmath>

namespace app::widgets {
namespace {

QString cacheKey(const QString& path, QSizeF size, const QColor& tint, qreal dpr) {
  return QStringLiteral("%1|%2x%3|%4|%5")
      .arg(path)
      .arg(size.width())
      .arg(size.height())
      .arg(tint.isValid() ? tint.name(QColor::HexArgb) : QStringLiteral("-"))
      .arg(dpr);
}

// Each image is inserted at the default cost of 1, so the limit of 256 counts images, not bytes.
QCache<QString, QImage>& cache() {
  static QCache<QString, QImage> images(256);
  return images;
}

}  // namespace

QImage tintedSvg(const QString& path, QSizeF size, const QColor& tint, qreal devicePixelRatio) {
  if (size.isEmpty() || devicePixelRatio <= 0) return {};
  const QString key = cacheKey(path, size, tint, devicePixelRatio);
  if (const QImage* hit = cache().object(key)) return *hit;

  QSvgRenderer renderer(path);
  // A failed load is not cached, so the next call tries the file again.
  if (!renderer.isValid()) return {};
  // Rounded up so that a partial pixel keeps its room: 15 logical pixels at a ratio of 1.25 are
  // 18.75, which gives 19.
  const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    if (tint.isValid()) {
      // The fill replaces the colour of what was drawn and scales with its alpha, so transparent
      // pixels stay transparent.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(image.rect(), tint);
    }
  }
  image.setDevicePixelRatio(devicePixelRatio);
  // The cache takes ownership of this copy and may delete it later, which is why callers get
  // images by value.
  cache().insert(key, new QImage(image));
  return image;
}

QIcon tintedSvgIcon(const QString& path, const QColor& tint, int size) {
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap = QPixmap::fromImage(tintedSvg(path, QSizeF(size, size), tint, ratio));
  pixmap.setDevicePixelRatio(ratio);
  return QIcon(pixmap);
}

void drawTintedSvg(QPainter& painter, const QString& path, const QRectF& target, const QColor& tint) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QImage image = tintedSvg(path, target.size(), tint, dpr);
  if (!image.isNull()) painter.drawImage(target.topLeft(), image);
}

}  // namespace app::widgets
