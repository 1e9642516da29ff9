/*
 * Turns an image into base64 PNG text, with an optional badge painted into its corner. The image
 * is scaled and centred on a premultiplied canvas, converted to straight alpha, badged in place
 * and encoded through a memory buffer. The badge has no bitmap of its own size: its arrow is
 * sampled from a fixed cell mask, so one table serves every icon size.
 */
#include "host/platform/icon_png.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace host::platform {
namespace {

// The arrow: 42 × 42 cells, top-left origin; for each row from kFirstRow, its set
// columns as one or two inclusive ranges ({-1, -1} for none).
constexpr int kMaskSide = 42;
constexpr int kFirstRow = 6;
struct Span {
  int from, to;
};
constexpr Span kMask[][2] = {
    {{18, 32}, {-1, -1}}, {{17, 34}, {-1, -1}}, {{16, 35}, {-1, -1}}, {{16, 35}, {-1, -1}},  // 6-9
    {{17, 35}, {-1, -1}}, {{18, 35}, {-1, -1}}, {{25, 35}, {-1, -1}}, {{24, 35}, {-1, -1}},  // 10-13
    {{23, 35}, {-1, -1}}, {{22, 35}, {-1, -1}}, {{21, 35}, {-1, -1}}, {{20, 28}, {30, 35}},  // 14-17
    {{19, 27}, {30, 35}}, {{18, 26}, {30, 35}}, {{17, 25}, {30, 35}}, {{16, 24}, {30, 35}},  // 18-21
    {{15, 23}, {30, 35}}, {{14, 22}, {30, 35}}, {{13, 21}, {30, 34}}, {{12, 20}, {32, 33}},  // 22-25
    {{11, 19}, {-1, -1}}, {{10, 18}, {-1, -1}}, {{9, 17}, {-1, -1}},  {{8, 16}, {-1, -1}},   // 26-29
    {{7, 15}, {-1, -1}},  {{7, 14}, {-1, -1}},  {{7, 13}, {-1, -1}},  {{7, 12}, {-1, -1}},   // 30-33
    {{8, 11}, {-1, -1}},                                                                     // 34
};
constexpr int kMaskRows = int(sizeof(kMask) / sizeof(kMask[0]));

// Cells outside the table's rows (6 to 34) count as unset. The column check also keeps the {-1,
// -1} filler from ever matching.
bool maskSet(int row, int col) {
  if (row < kFirstRow || row >= kFirstRow + kMaskRows || col < 0 || col >= kMaskSide) return false;
  for (const Span& span : kMask[row - kFirstRow])
    if (col >= span.from && col <= span.to) return true;
  return false;
}

}  // namespace

std::string base64Encode(const uint8_t* bytes, size_t count) {
  if (count == 0) return {};
  // fromRawData wraps the caller's bytes without copying them, so they only have to stay valid
  // during this call.
  const QByteArray encoded =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(count)).toBase64();
  return encoded.toStdString();
}

void drawShortcutBadge(uint8_t* bgra, int size) {
  const int side = int(std::lround(size * 0.25));
  if (side < 6) return;
  // The frame never gets thinner than one pixel; 2.4% of the side passes that only from a side of
  // 42.
  const double border = std::max(side * 0.024, 1.0);
  const double cell = side / double(kMaskSide);
  // Sixteen sample points per pixel, four each way, give the arrow's edges their smoothing.
  constexpr double kSamples[] = {0.125, 0.375, 0.625, 0.875};
  constexpr int kArrowB = 255, kArrowG = 104, kArrowR = 7;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      // The badge's row 0 lies `side` rows above the image's bottom: for size 48 the side is 12,
      // so it covers rows 36 to 47 and columns 0 to 11.
      uint8_t* p = bgra + (size_t(size - side + r) * size + c) * 4;
      const bool onBorder = c < border || r < border || c >= side - border || r >= side - border;
      // The plate replaces the icon's pixel outright and is opaque, so the arrow below blends with
      // the plate and not with the icon.
      p[0] = onBorder ? 184 : 255;
      p[1] = onBorder ? 180 : 255;
      p[2] = onBorder ? 176 : 255;
      p[3] = 255;
      int count = 0;
      for (double v : kSamples)
        for (double u : kSamples)
          if (maskSet(int(std::floor((r + v) / cell)), int(std::floor((c + u) / cell)))) ++count;
      // Coverage as an alpha value: 8 of 16 samples give 127, and only all 16 give 255.
      const int a = count * 255 / 16;
      if (a == 0) continue;
      if (a == 255) {
        p[0] = kArrowB;
        p[1] = kArrowG;
        p[2] = kArrowR;
        p[3] = 255;
        continue;
      }
      // With a = 127 over the white plate, red becomes (128 * 255 + 127 * 7) / 255 = 131.
      p[0] = uint8_t(((255 - a) * p[0] + a * kArrowB) / 255);
      p[1] = uint8_t(((255 - a) * p[1] + a * kArrowG) / 255);
      p[2] = uint8_t(((255 - a) * p[2] + a * kArrowR) / 255);
      p[3] = uint8_t(p[3] * (255 - a) / 255 + a);
    }
  }
}

std::string squarePngBase64(const QImage& image, int size, bool badge) {
  if (image.isNull() || size < 1) return {};
  QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage fitted = source.size() == QSize(size, size)
                              ? source
                              : source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The painter lives only in this block, so it is done with the canvas before the conversion
    // below. A 100 × 50 image for size 48 is fitted to 48 × 24 and drawn at (0, 12).
    QPainter painter(&canvas);
    painter.drawImage((size - fitted.width()) / 2, (size - fitted.height()) / 2, fitted);
  }
  // Straight alpha, rows without gaps: 4 × size bytes a row is already 32-bit aligned.
  QImage straight = canvas.convertToFormat(QImage::Format_ARGB32);
  // Drawn after the conversion because the badge code writes straight alpha values.
  if (badge) drawShortcutBadge(straight.bits(), size);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(straight)) return {};
  return base64Encode(reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size()));
}

}  // namespace host::platform
