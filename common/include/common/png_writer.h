#pragma once
// PNG encoding of 32-bit pixels with libpng: 8-bit RGBA, one fixed row filter for
// every row and an explicit zlib level. Adaptive per-row filtering costs more time
// than it saves bytes on screen content, so it is never used here.

#include <QByteArray>
#include <QtGlobal>

namespace vorlenta::png {

// Pixels as 32-bit words 0xAARRGGBB in native byte order (the layout of the toolkit's
// ARGB32 images), rows `bytesPerLine` apart.
struct Argb32View {
  const uchar* bits = nullptr;
  int width = 0;
  int height = 0;
  qsizetype bytesPerLine = 0;
  bool premultiplied = true;  // colour channels multiplied by alpha; stored un-multiplied
};

struct PngOptions {
  int zlibLevel = 1;  // 0..9, clamped
};

// The PNG file of the pixels; empty when the view is unusable (no bits, a side below 1
// or above 65536, rows shorter than the width) or libpng fails.
QByteArray encodeArgb32(const Argb32View& view, const PngOptions& options = {});

}  // namespace vorlenta::png
