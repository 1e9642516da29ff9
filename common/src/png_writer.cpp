#include "common/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace vorlenta::png {
namespace {

constexpr int kMaxSide = 65536;

void appendBytes(png_structp png, png_bytep data, size_t length) {
  static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void noFlush(png_structp) {}

// libpng reports errors by jumping back to the setjmp in encodeArgb32; warnings are
// of no use to the caller.
void onWarning(png_structp, png_const_charp) {}

// One row of 0xAARRGGBB words → R, G, B, A bytes with straight alpha.
void convertRow(const quint32* src, uchar* dst, int width, bool premultiplied) {
  for (int x = 0; x < width; ++x) {
    const quint32 p = src[x];
    const quint32 a = p >> 24;
    quint32 r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (premultiplied && a != 255) {
      if (a == 0) {
        r = g = b = 0;
      } else {
        r = std::min<quint32>(255, (r * 255 + a / 2) / a);
        g = std::min<quint32>(255, (g * 255 + a / 2) / a);
        b = std::min<quint32>(255, (b * 255 + a / 2) / a);
      }
    }
    dst[0] = uchar(r);
    dst[1] = uchar(g);
    dst[2] = uchar(b);
    dst[3] = uchar(a);
    dst += 4;
  }
}

// The part of the encoding that libpng may leave by longjmp: only plain data and
// objects created before the setjmp live here.
bool writeImage(png_structp png, png_infop info, const Argb32View& view, int level, std::vector<uchar>& row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, png_uint_32(view.width), png_uint_32(view.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // "Up" for every row: one subtraction per byte, and it turns the long runs of equal
  // rows on screen content into zeros that the fast zlib levels compress well.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, level);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_compression_buffer_size(png, 1 << 17);
  png_write_info(png, info);
  for (int y = 0; y < view.height; ++y) {
    const auto* src = reinterpret_cast<const quint32*>(view.bits + qsizetype(y) * view.bytesPerLine);
    convertRow(src, row.data(), view.width, view.premultiplied);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

QByteArray encodeArgb32(const Argb32View& view, const PngOptions& options) {
  if (!view.bits || view.width < 1 || view.height < 1 || view.width > kMaxSide || view.height > kMaxSide ||
      view.bytesPerLine < qsizetype(view.width) * 4)
    return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, onWarning);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return {};
  }
  QByteArray out;
  out.reserve(qsizetype(view.width) * view.height / 8 + 1024);
  std::vector<uchar> row(size_t(view.width) * 4);
  png_set_write_fn(png, &out, appendBytes, noFlush);
  const bool ok = writeImage(png, info, view, std::clamp(options.zlibLevel, 0, 9), row);
  png_destroy_write_struct(&png, &info);
  if (!ok) return {};
  return out;
}

}  // namespace vorlenta::png
