/*
 * Checks how an area is divided into mosaic cells and how each cell gets one colour from the
 * source image. mosaicGrid() yields the cell counts, and buildMosaicImage() returns an image with
 * one pixel per cell.
 */
#include "app/modules/screenshot/model/mosaic_builder.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <limits>

using namespace app::screenshot;

TEST(MosaicBuilder, Grid) {
  struct Case { QRectF area; double cell; QSize grid; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Counts round up and stay within 1 to 256 per axis: 21 / 10 gives 3, 5000 / 10 = 500 becomes
  // 256, and an empty area gives 1 x 1. A cell size of zero, NaN or below zero counts as 1.
  const Case cases[] = {
      {QRectF(0, 0, 10, 10), 16, {1, 1}},     {QRectF(0, 0, 5000, 40), 10, {256, 4}},
      {QRectF(0, 0, 3840, 2160), 10, {256, 216}}, {QRectF(0, 0, 21, 20), 10, {3, 2}},
      {QRectF(0, 0, 0, 0), 10, {1, 1}},       {QRectF(0, 0, 30, 30), 0, {30, 30}},
      {QRectF(0, 0, 30, 30), nan, {30, 30}},  {QRectF(0, 0, 30, 30), -4, {30, 30}},
  };
  for (const Case& c : cases) EXPECT_EQ(mosaicGrid(c.area, c.cell), c.grid) << c.area.width() << "x" << c.area.height();
}

TEST(MosaicBuilder, CellsAreSingleColouredSamplesOfTheArea) {
  // Four quadrants of different colours; a 2 x 2 mosaic keeps one colour per cell.
  QImage src(40, 40, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&src);
  p.fillRect(0, 0, 20, 20, Qt::red);
  p.fillRect(20, 0, 20, 20, Qt::green);
  p.fillRect(0, 20, 20, 20, Qt::blue);
  p.fillRect(20, 20, 20, 20, Qt::yellow);
  p.end();
  const QImage m = buildMosaicImage(src, QRectF(0, 0, 40, 40), 20);
  ASSERT_EQ(m.size(), QSize(2, 2));
  EXPECT_EQ(m.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(m.pixelColor(1, 0), QColor(Qt::green));
  EXPECT_EQ(m.pixelColor(0, 1), QColor(Qt::blue));
  EXPECT_EQ(m.pixelColor(1, 1), QColor(Qt::yellow));
  // an offset area samples only inside it
  const QImage q = buildMosaicImage(src, QRectF(20, 20, 20, 20), 10);
  ASSERT_EQ(q.size(), QSize(2, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(q.pixelColor(x, y), QColor(Qt::yellow));
  EXPECT_TRUE(buildMosaicImage(QImage(), QRectF(0, 0, 4, 4), 2).isNull());
}
