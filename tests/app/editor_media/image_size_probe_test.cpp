/*
 * Checks that a picture's size is found from its leading bytes alone, for PNG, GIF and JPEG, and
 * that other or broken data gives no size. The helpers build small headers byte by byte, and the
 * table feeds them to the probe beside one real PNG.
 */
#include "app/core/editor/media/image_size_probe.h"

#include <gtest/gtest.h>

#include "support/png_bytes.h"
#include <QImage>

using app::editor::peekImageSize;

namespace {

// Takes ints because values such as 0x89 would be a narrowing error in a list of signed chars.
// Zero bytes are kept, too.
QByteArray bytes(std::initializer_list<int> list) {
  QByteArray b;
  for (int v : list) b.append(char(v));
  return b;
}

QByteArray padded(QByteArray b, int to = 32) {
  while (b.size() < to) b.append('\0');
  return b;
}

// Width and height follow as big-endian 32-bit numbers, which makes 24 bytes before the padding.
// The short-data case cuts the result to 23 and so loses the last byte of the height.
QByteArray pngHeader(quint32 w, quint32 h) {
  QByteArray b = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  for (quint32 v : {w, h}) b.append(bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)}));
  return padded(b);
}

// A JPEG with an APP1 segment (holding a fake thumbnail frame header) before the real frame.
QByteArray jpegWithApp1(int w, int h) {
  QByteArray b = bytes({0xFF, 0xD8});
  QByteArray app1 = bytes({0xFF, 0xC0, 0, 17, 8, 0, 10, 0, 20});  // a thumbnail's SOF inside the segment
  app1 = padded(app1, 40);
  // A JPEG segment length counts its own two bytes, hence 40 + 2. A reader that searched for FF C0
  // instead of skipping by this length would find the 20 x 10 thumbnail.
  b += bytes({0xFF, 0xE1, 0, int(app1.size() + 2)}) + app1;
  // The frame header holds the height before the width.
  b += bytes({0xFF, 0xC2, 0, 17, 8, h >> 8, h & 0xFF, w >> 8, w & 0xFF});
  return padded(b, int(b.size()) + 16);
}

}  // namespace

TEST(EditorMediaImageSizeProbe, Table) {
  QImage real(37, 21, QImage::Format_RGB32);
  real.fill(Qt::red);
  const QByteArray realPng = toPngBytes(real);

  struct Case {
    const char* name;
    QByteArray data;
    std::optional<QSize> expected;
  };
  // GIF sizes are little-endian: 2C 01 is 0x012C = 300 and C8 00 is 200.
  const Case cases[] = {
      {"real png", realPng, QSize(37, 21)},
      {"png header", pngHeader(3840, 2160), QSize(3840, 2160)},
      {"png zero sizes are taken as they are", pngHeader(0, 0), QSize(0, 0)},
      {"png larger than a QSize", pngHeader(0xFFFFFFFF, 5), std::nullopt},
      {"jpeg frame after APP1", jpegWithApp1(1920, 1080), QSize(1920, 1080)},
      {"jpeg zero size", jpegWithApp1(0, 1080), std::nullopt},
      {"jpeg without frame", padded(bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0}), 40), std::nullopt},
      {"gif", padded(bytes({'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0xC8, 0x00})), QSize(300, 200)},
      {"gif zero width", padded(bytes({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0xC8, 0})), std::nullopt},
      {"short data", pngHeader(10, 10).left(23), std::nullopt},
      {"svg has no size fields", padded("<svg xmlns='http://www.w3.org/2000/svg'></svg>"), std::nullopt},
      {"webp is not read", padded(QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16)), std::nullopt},
      {"empty", QByteArray(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(peekImageSize(c.data), c.expected) << c.name;
}

TEST(EditorMediaImageSizeProbe, JpegSegmentLengthRunningPastTheEndStops) {
  // The length FF FF claims 65535 bytes, but only 64 are there.
  QByteArray b = bytes({0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF});
  EXPECT_EQ(peekImageSize(padded(b, 64)), std::nullopt);
}
