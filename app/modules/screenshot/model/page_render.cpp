/*
 * Produces the final picture in two steps, cropping with the annotations painted on top and then
 * PNG encoding. Both work on 32-bit pixel words and convert or redraw just when the input does not
 * fit.
 */
#include "app/modules/screenshot/model/page_render.h"

#include "app/modules/screenshot/model/page_geometry.h"
#include "common/png_writer.h"

#include <QPainter>

namespace app::screenshot {

QImage renderAnnotated(const QImage& image, const QRectF& source, const AnnList& elements) {
  const ExportCrop crop = exportCrop(source, image.size());
  const QRect whole(QPoint(int(crop.source.left()), int(crop.source.top())), crop.size);
  QImage out;
  // The two rectangles are equal just when the crop lies on whole pixels; a left of 10.5 is cut to
  // 10 in `whole` and takes the painter path.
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
  // Set after translate(), so the clip is given in image coordinates like the elements.
  p.setClipRect(crop.source);
  paintElementList(p, elements, out.rect());
  p.end();
  return out;
}

QByteArray encodePng(const QImage& image, int compression) {
  if (image.isNull()) return {};
  // RGB32 words carry alpha 255, so all three formats are 0xAARRGGBB words.
  const QImage::Format f = image.format();
  const QImage pixels = f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32 ||
                                f == QImage::Format_RGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  vorlenta::png::Argb32View view;
  // The view holds a bare pointer, so `pixels` must outlive the encoding call.
  view.bits = pixels.constBits();
  view.width = pixels.width();
  view.height = pixels.height();
  view.bytesPerLine = pixels.bytesPerLine();
  // ARGB32 and RGB32 words go in as straight alpha.
  view.premultiplied = pixels.format() == QImage::Format_ARGB32_Premultiplied;
  return vorlenta::png::encodeArgb32(view, {compression});
}

}  // namespace app::screenshot
