/*
 * Checks that wrapFrame() turns raw four-byte pixels into a QImage that uses the caller's bytes
 * without copying, keeps them alive, and yields nothing for impossible sizes.
 */
#include "app/modules/screenshot/model/frame_image.h"

#include <gtest/gtest.h>

using namespace app::screenshot;

TEST(FrameImage, WrapsWithoutCopy) {
  QByteArray bytes(3 * 2 * 4, '\0');
  // pixel (1, 0): B, G, R, A = 10, 20, 30, 255
  bytes[4] = 10;
  bytes[5] = 20;
  bytes[6] = 30;
  bytes[7] = char(255);
  const auto image = wrapFrame(bytes, 3, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(3, 2));
  EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(image->constBits(), reinterpret_cast<const uchar*>(bytes.constData()));
  EXPECT_EQ(image->pixelColor(1, 0), QColor(30, 20, 10));
  EXPECT_EQ(image->pixelColor(0, 0).alpha(), 0);
}

TEST(FrameImage, OutlivesTheCallersArray) {
  std::optional<QImage> image;
  {
    QByteArray bytes(4, char(255));
    image = wrapFrame(bytes, 1, 1);
  }
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(0, 0), 0xFFFFFFFFu);
}

TEST(FrameImage, RefusesBadSizes) {
  struct Case { qint64 bytes, w, h; };
  // Some entries defeat a plain product check: -2 x -2 x 4 is 16, just the bytes given, and 2^33 x
  // 2^33 x 4 wraps to 0 in 64 bits. 15 bytes are one short for 2 x 2.
  const Case cases[] = {
      {0, 0, 0},    {16, 0, 4},   {16, 4, 0},   {15, 2, 2},  {16, -2, -2},
      {16, 32769, 1}, {16, 1, 32769}, {16, 32768, 32768},
      {16, qint64(1) << 33, qint64(1) << 33},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(wrapFrame(QByteArray(c.bytes, '\0'), c.w, c.h)) << c.w << "x" << c.h;
  }
  EXPECT_TRUE(wrapFrame(QByteArray(20, '\0'), 2, 2));  // a longer array is fine
}
