#include "app/modules/screenshot/model/page_render.h"

#include "app/modules/screenshot/model/page_geometry.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace app::screenshot {

QImage renderAnnotated(const QImage& image, const QRectF& source, const AnnList& elements) {
  const ExportCrop crop = exportCrop(source, image.size());
  const QRect whole(QPoint(int(crop.source.left()), int(crop.source.top())), crop.size);
  QImage out;
  if (QRectF(whole) == crop.source && image.format() == QImage::Format_ARGB32_Premultiplied) {
    out = image.copy(whole);  // whole pixels: one copy of the rows
  } else {
    out = QImage(crop.size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter copy(&out);
    copy.setCompositionMode(QPainter::CompositionMode_Source);
    copy.drawImage(-crop.source.topLeft(), image);
  }
  QPainter p(&out);
  p.translate(-crop.source.topLeft());
  p.setClipRect(crop.source);
  paintElementList(p, elements, out.rect());
  p.end();
  return out;
}

QByteArray encodePng(const QImage& image, int compression) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // The PNG writer takes the zlib level through its quality: level = (100 - q) · 9 / 91.
  const int level = std::clamp(compression, 0, 9);
  writer.setQuality(100 - (level * 91 + 8) / 9);
  if (!writer.write(image)) return {};
  return bytes;
}

}  // namespace app::screenshot
