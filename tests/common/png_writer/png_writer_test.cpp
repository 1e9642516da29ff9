/*
 * Encodes generated images with encodeArgb32 and takes the resulting PNG apart again to check it
 * on two levels. The pixels are decoded by the toolkit's own PNG reader and compared with the
 * source, while the chunk walk and zlib expose what a decoder hides: checksums, header fields,
 * compression class and row filters. The source pixels reach the encoder through a view that
 * borrows them from a QImage, so each image has to stay alive and unchanged while its view is in
 * use. Unusable views are expected to give an empty result.
 */
#include "common/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <QtEndian>

#include <random>

using vorlenta::png::Argb32View;
using vorlenta::png::encodeArgb32;

namespace {

Argb32View viewOf(const QImage& image) {
  Argb32View v;
  // constBits does not detach the image, so the view points at the pixels the image really holds.
  v.bits = image.constBits();
  v.width = image.width();
  v.height = image.height();
  v.bytesPerLine = image.bytesPerLine();
  v.premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
  return v;
}

// Pixels that exercise every channel: noise with a mix of opaque, translucent and
// transparent pixels.
QImage noise(int w, int h, QImage::Format format, unsigned seed) {
  // Drawn in straight alpha first, because setPixel stores the given value as it is and a
  // premultiplied image would then hold invalid colours. The conversion at the end does the
  // multiplying.
  QImage img(w, h, QImage::Format_ARGB32);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The low two bits choose the kind of pixel: 0 is transparent, 1 takes its alpha from bits 8
      // to 15, 2 and 3 are opaque. For r = 0x80402001 the pick is 1, alpha 0x20 = 32, red 0x80 =
      // 128 and green 0x40 = 64; blue needs a second draw.
      const quint32 r = rng();
      const int pick = int(r % 4);
      const int a = pick == 0 ? 0 : pick == 1 ? int((r >> 8) & 0xff) : 255;
      img.setPixel(x, y, qRgba(int(r >> 24), int((r >> 16) & 0xff), int(rng() & 0xff), a));
    }
  return img.convertToFormat(format);
}

struct PngParts {
  quint32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  QByteArray idat;  // all IDAT data, joined
  bool ended = false;
};

// Without the PNG signature the parts keep their defaults, so the callers' checks fail. Otherwise
// the walk starts after the 8 signature bytes; a bad checksum is reported but does not end it.
PngParts chunks(const QByteArray& png) {
  PngParts parts;
  if (!png.startsWith("\x89PNG\r\n\x1a\n")) return parts;
  qsizetype at = 8;
  while (at + 12 <= png.size()) {
    const quint32 len = qFromBigEndian<quint32>(png.constData() + at);
    const QByteArray type = png.mid(at + 4, 4);
    const QByteArray data = png.mid(at + 8, len);
    const quint32 crc = qFromBigEndian<quint32>(png.constData() + at + 8 + len);
    // The checksum covers type and data but not the length, so the CRC of the four type bytes
    // seeds the one over the data.
    const uLong computed = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.constData()), 4),
                                 reinterpret_cast<const Bytef*>(data.constData()), uInt(len));
    EXPECT_EQ(crc, computed) << type.constData();
    if (type == "IHDR") {
      parts.width = qFromBigEndian<quint32>(data.constData());
      parts.height = qFromBigEndian<quint32>(data.constData() + 4);
      parts.bitDepth = uchar(data[8]);
      parts.colorType = uchar(data[9]);
      parts.interlace = uchar(data[12]);
    } else if (type == "IDAT") {
      // The compressed stream may be split across several IDAT chunks at any byte; only the joined
      // data can be inflated.
      parts.idat += data;
    } else if (type == "IEND") {
      parts.ended = true;
    }
    // Length, type and checksum take 4 bytes each around the data. An IHDR with its 13 data bytes
    // thus moves the walk from 8 to 33.
    at += 12 + len;
  }
  return parts;
}

QByteArray inflateAll(const QByteArray& z, qsizetype expected) {
  // The 16 spare bytes let a slightly too long stream show up as a wrong size. One that overruns
  // even those makes uncompress fail and gives an empty array, which the caller's size check also
  // catches.
  QByteArray out(expected + 16, '\0');
  uLongf size = uLongf(out.size());
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(z.constData()),
                 uLong(z.size())) != Z_OK)
    return {};
  out.resize(qsizetype(size));
  return out;
}

}  // namespace

// Sizes down to 1 x 1, odd widths, a row padding (RGB32 from a sub-image) and both
// alpha layouts: decoded back, every pixel is the original (premultiplied pixels
// compared after the round trip through straight alpha, as the toolkit does it).
TEST(PngWriter, DecodesBackToTheSamePixels) {
  struct Case { int w, h; QImage::Format format; };
  const Case cases[] = {
      {1, 1, QImage::Format_ARGB32},
      {1, 1, QImage::Format_ARGB32_Premultiplied},
      {3, 7, QImage::Format_ARGB32},
      {17, 5, QImage::Format_ARGB32_Premultiplied},
      {255, 3, QImage::Format_ARGB32},
      {1023, 2, QImage::Format_RGB32},
      {2, 333, QImage::Format_ARGB32_Premultiplied},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << int(c.format));
    const QImage src = noise(c.w, c.h, c.format, seed++);
    const QByteArray png = encodeArgb32(viewOf(src));
    ASSERT_FALSE(png.isEmpty());
    const PngParts parts = chunks(png);
    EXPECT_EQ(parts.width, quint32(c.w));
    EXPECT_EQ(parts.height, quint32(c.h));
    EXPECT_EQ(parts.bitDepth, 8);
    EXPECT_EQ(parts.colorType, 6);  // RGBA
    EXPECT_EQ(parts.interlace, 0);
    EXPECT_TRUE(parts.ended);
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "PNG"));
    // The reader chooses its own image format, so both sides are brought to straight ARGB32 before
    // comparing.
    back = back.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = src.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), src.size());
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const QRgb e = expected.pixel(x, y), b = back.pixel(x, y);
        // Premultiplying by zero wipes out the colour, so for a fully transparent pixel only the
        // alpha can be compared.
        if (qAlpha(e) == 0) {
          ASSERT_EQ(qAlpha(b), 0) << x << "," << y;
          continue;
        }
        ASSERT_EQ(qAlpha(b), qAlpha(e)) << x << "," << y;
        // Un-multiplying is rounded here and in the toolkit; they may differ by one.
        const int tol = src.format() == QImage::Format_ARGB32_Premultiplied && qAlpha(e) != 255 ? 1 : 0;
        ASSERT_NEAR(qRed(b), qRed(e), tol) << x << "," << y;
        ASSERT_NEAR(qGreen(b), qGreen(e), tol) << x << "," << y;
        ASSERT_NEAR(qBlue(b), qBlue(e), tol) << x << "," << y;
      }
  }
}

// Every row carries the same filter ("up", type 2), and the zlib header names the level's
// class: fastest for 0 and 1, default for 6, maximum for 9.
TEST(PngWriter, FixedRowFilterAndChosenZlibLevel) {
  const QImage src = noise(64, 40, QImage::Format_ARGB32_Premultiplied, 9);
  struct Case { int level; int flevel; };
  // Levels outside the range fall to the nearest end: 42 must show the class of 9, and -5 that of
  // 0.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{6, 2}, Case{9, 3}, Case{42, 3}, Case{-5, 0}}) {
    SCOPED_TRACE(c.level);
    const QByteArray png = encodeArgb32(viewOf(src), {c.level});
    const PngParts parts = chunks(png);
    ASSERT_GE(parts.idat.size(), 2);
    // The class sits in the top two bits of the second header byte: 0x9C is binary 10011100, which
    // gives 2.
    EXPECT_EQ((uchar(parts.idat[1]) >> 6) & 3, c.flevel);
    // One filter byte precedes 64 pixels of 4 bytes, 257 in all, so row 2 starts at 514 with its
    // filter type.
    const qsizetype rowBytes = 1 + 64 * 4;
    const QByteArray raw = inflateAll(parts.idat, rowBytes * 40);
    ASSERT_EQ(raw.size(), rowBytes * 40);
    for (int y = 0; y < 40; ++y) ASSERT_EQ(int(raw[y * rowBytes]), 2) << "row " << y;
  }
}

TEST(PngWriter, RefusesUnusableViews) {
  const QImage img(4, 4, QImage::Format_ARGB32);
  struct Case { const char* name; Argb32View view; };
  Argb32View ok = viewOf(img);
  // Works on a copy, so each case differs from the usable view only by its own change.
  auto with = [&](auto change) { Argb32View v = ok; change(v); return v; };
  // Four pixels need 16 bytes, so rows of 12 are too short. The too wide case raises bytesPerLine
  // as well, leaving the width as the only reason to refuse; the buffer still holds just 4 x 4
  // pixels, so the refusal has to come before any pixel is read.
  const Case cases[] = {
      {"no bits", with([](Argb32View& v) { v.bits = nullptr; })},
      {"zero width", with([](Argb32View& v) { v.width = 0; })},
      {"negative height", with([](Argb32View& v) { v.height = -1; })},
      {"rows too short", with([](Argb32View& v) { v.bytesPerLine = 12; })},
      {"too wide", with([](Argb32View& v) { v.width = 65537; v.bytesPerLine = 65537 * 4; })},
  };
  for (const Case& c : cases) EXPECT_TRUE(encodeArgb32(c.view).isEmpty()) << c.name;
  // The unchanged view must still encode, which ties the refusals above to the changes.
  EXPECT_FALSE(encodeArgb32(ok).isEmpty());
}
