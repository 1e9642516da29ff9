#pragma once
// Layout guards: a rendered widget compared with a committed reference PNG under
// tests/reference/, pixel by pixel with a tolerance per colour channel and a largest
// share of pixels allowed to differ beyond it (font rasterising differs slightly
// between machines; a moved or resized element changes far more pixels).
//
// On a mismatch (or a missing reference) the rendered image is saved beside the
// reference as "<name>.actual.png" so that it can be looked at. With the environment
// variable VORLENTA_UPDATE_REFERENCES=1 the reference itself is (re)written and the
// comparison passes: look at the new image before committing it.
//
//   EXPECT_TRUE(testutil::matchesReference(widget.grab().toImage(), "widgets/app_tab_light"));
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace testutil {

struct ReferenceTolerance {
  int channel = 24;           // largest difference of one channel (0..255) that still counts as equal
  double maxShare = 0.01;     // largest share of pixels that may differ beyond `channel`
};

struct ImageDifference {
  bool sameSize = false;
  qint64 differing = 0;       // pixels with a channel beyond the tolerance
  qint64 total = 0;
  int largestChannelDelta = 0;
  double share() const { return total ? double(differing) / double(total) : 0.0; }
};

// Compares two images of the same size channel by channel (alpha included), after
// converting both to premultiplied-free ARGB32.
inline ImageDifference compareImages(const QImage& actual, const QImage& expected, int channelTolerance) {
  ImageDifference d;
  if (actual.size() != expected.size()) return d;
  d.sameSize = true;
  const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
  const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
  d.total = qint64(a.width()) * a.height();
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* le = reinterpret_cast<const QRgb*>(e.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int delta = std::max({std::abs(qRed(la[x]) - qRed(le[x])), std::abs(qGreen(la[x]) - qGreen(le[x])),
                                  std::abs(qBlue(la[x]) - qBlue(le[x])), std::abs(qAlpha(la[x]) - qAlpha(le[x]))});
      d.largestChannelDelta = std::max(d.largestChannelDelta, delta);
      if (delta > channelTolerance) ++d.differing;
    }
  }
  return d;
}

inline QString referenceRoot() { return testSourceDir() + QStringLiteral("/tests/reference"); }

inline QString referencePath(const QString& name, const QString& root = referenceRoot()) {
  return root + '/' + name + QStringLiteral(".png");
}

// `name` is relative to tests/reference/ without ".png" (e.g. "widgets/app_tab_light").
inline ::testing::AssertionResult matchesReference(const QImage& rendered, const QString& name,
                                                   ReferenceTolerance tolerance = {},
                                                   const QString& root = referenceRoot()) {
  // Compare at one device pixel per logical pixel whatever the screen's ratio.
  QImage actual = rendered;
  actual.setDevicePixelRatio(1.0);
  const QString path = referencePath(name, root);
  const QString actualPath = QString(path).replace(QStringLiteral(".png"), QStringLiteral(".actual.png"));
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (qEnvironmentVariable("VORLENTA_UPDATE_REFERENCES") == QStringLiteral("1")) {
    if (!actual.save(path)) return ::testing::AssertionFailure() << "cannot write " << path.toStdString();
    QFile::remove(actualPath);
    return ::testing::AssertionSuccess() << "reference written: " << path.toStdString();
  }
  const QImage expected(path);
  if (expected.isNull()) {
    actual.save(actualPath);
    return ::testing::AssertionFailure() << "no reference image " << path.toStdString() << "; rendered image saved as "
                                         << actualPath.toStdString()
                                         << " (run with VORLENTA_UPDATE_REFERENCES=1 to accept it)";
  }
  const ImageDifference d = compareImages(actual, expected, tolerance.channel);
  if (d.sameSize && d.share() <= tolerance.maxShare) {
    QFile::remove(actualPath);
    return ::testing::AssertionSuccess();
  }
  actual.save(actualPath);
  auto failure = ::testing::AssertionFailure() << name.toStdString() << ": ";
  if (!d.sameSize) {
    failure << "size " << actual.width() << "x" << actual.height() << " differs from the reference's "
            << expected.width() << "x" << expected.height();
  } else {
    failure << d.differing << " of " << d.total << " pixels (" << d.share() * 100 << " %, allowed "
            << tolerance.maxShare * 100 << " %) differ by more than " << tolerance.channel << " per channel";
  }
  return failure << "; rendered image saved as " << actualPath.toStdString();
}

// A widget as it draws itself, at one device pixel per logical pixel.
inline ::testing::AssertionResult matchesReference(QWidget& widget, const QString& name,
                                                   ReferenceTolerance tolerance = {}) {
  return matchesReference(widget.grab().toImage(), name, tolerance);
}

}  // namespace testutil
