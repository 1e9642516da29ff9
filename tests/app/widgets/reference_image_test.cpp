/*
 * Tests comparing a rendered image with a stored reference. The comparison counts the pixels that
 * differ by more than a channel tolerance. The matcher accepts a limited share of such pixels and
 * saves the rendered image when it fails.
 */
#include "support/reference_image.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QImage square(QColor fill, QColor dot, int dots) {
  QImage img(10, 10, QImage::Format_ARGB32);
  img.fill(fill);
  // Dots fill the image row by row from the top left, so at most 100 fit.
  for (int i = 0; i < dots; ++i) img.setPixelColor(i % 10, i / 10, dot);
  return img;
}

TEST(ReferenceImage, ComparesWithChannelToleranceAndDifferingShare) {
  struct Case {
    const char* what;
    QImage actual;
    int channel;
    qint64 differing;
  };
  const QImage base = square(QColor(100, 100, 100), QColor(100, 100, 100), 0);
  // Where the dot count is 0 the black is never painted. A shift from 100 to 110 or 90 is exactly
  // the tolerance of 10 and passes, while 111 is one too far and counts all 100 pixels.
  const Case cases[] = {
      {"equal", base, 0, 0},
      {"small shift within tolerance", square(QColor(110, 100, 90), Qt::black, 0), 10, 0},
      {"small shift beyond tolerance", square(QColor(111, 100, 100), Qt::black, 0), 10, 100},
      {"three pixels off", square(QColor(100, 100, 100), Qt::white, 3), 10, 3},
      {"alpha counts", square(QColor(100, 100, 100, 0), Qt::black, 0), 10, 100},
  };
  for (const Case& c : cases) {
    const testutil::ImageDifference d = testutil::compareImages(c.actual, base, c.channel);
    EXPECT_TRUE(d.sameSize) << c.what;
    EXPECT_EQ(d.differing, c.differing) << c.what;
  }
  // A tolerance of 255 accepts any colour, so only the size can fail here.
  EXPECT_FALSE(testutil::compareImages(QImage(10, 11, QImage::Format_ARGB32), base, 255).sameSize);
}

TEST(ReferenceImage, MismatchFailsAndSavesTheRenderedImageBesideTheReference) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString name = QStringLiteral("widgets/probe");
  const QString path = testutil::referencePath(name, root.path());
  const QString actualPath = root.path() + QStringLiteral("/widgets/probe.actual.png");
  // Saving an image does not create folders.
  QDir().mkpath(root.path() + QStringLiteral("/widgets"));
  ASSERT_TRUE(square(Qt::white, Qt::white, 0).save(path));

  // One dot in 100 pixels is a share of 0.01, exactly the limit, and passes. Two dots make 0.02
  // and fail.
  EXPECT_TRUE(testutil::matchesReference(square(Qt::white, Qt::black, 1), name, {24, 0.01}, root.path()));
  EXPECT_FALSE(QFile::exists(actualPath));
  EXPECT_FALSE(testutil::matchesReference(square(Qt::white, Qt::black, 2), name, {24, 0.01}, root.path()));
  EXPECT_TRUE(QFile::exists(actualPath));
  EXPECT_FALSE(testutil::matchesReference(QImage(12, 10, QImage::Format_ARGB32), name, {}, root.path()));

  const QString missing = QStringLiteral("widgets/missing");
  // A missing reference is a failure, yet the rendered image is saved all the same.
  EXPECT_FALSE(testutil::matchesReference(square(Qt::white, Qt::black, 1), missing, {}, root.path()));
  EXPECT_TRUE(QFile::exists(root.path() + QStringLiteral("/widgets/missing.actual.png")));
}

}  // namespace
