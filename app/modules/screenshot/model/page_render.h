#pragma once
// The picture a finishing action hands on: the selected part of the image with every
// annotation, without on-screen decoration, and its PNG encoding.

#include "app/modules/screenshot/model/ann_elements.h"

#include <QByteArray>
#include <QImage>

namespace app::screenshot {

// The grey shown where the picture is not drawn yet: behind the image on the page and
// in the window before the page is up.
inline constexpr QRgb kBackdropGrey = 0x555555;

// zlib level of exported screenshots: fast, and the size differs little from level 6.
inline constexpr int kPngCompression = 1;

// The crop of `source` (see exportCrop) with the elements over it, clipped to it. The
// image's pixels come out unchanged.
QImage renderAnnotated(const QImage& image, const QRectF& source, const AnnList& elements);
// PNG bytes, 8-bit RGBA; empty when encoding fails.
QByteArray encodePng(const QImage& image, int compression = kPngCompression);

}  // namespace app::screenshot
